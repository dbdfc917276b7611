/*
 * Builds a small modal window that takes a reference flow and a comment by hand and shows two
 * meter averages beside them as plain text. The caller passes those averages in through
 * ShowDeviceValues, which also lays out the lower half of the window. The OK handler parses the
 * flow and accepts only when it is a number, so the getters hold this entry's values only after
 * acceptance.
 */
#include "FormDialogAddRow.h"

#include <QLocale>
#include <algorithm>

#include "KalibrContext.h"
#include <QShowEvent>

#include "KalibrMath.h"
#include "NumberText.h"
#include "UiKit.h"

namespace dravo {

namespace {
// Leaves a 16 px margin on both sides: 300 - 32 = 268 px for the labels.
constexpr int kWidth = 300, kInner = kWidth - 32;
}

TForm_dialog_add_row::TForm_dialog_add_row(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Form_dialog_add_row"));
  setWindowTitle(QStringLiteral("Добавление строки"));
  setFont(ui::PxFont(11));
  setModal(true);

  LE_Etalon = ui::MakeLabeledEdit(this, QStringLiteral("LE_Etalon"), QStringLiteral("Эталонный расход"), 16, 24, 97, false);
  // Room for a large flow, «-12345,678».
  LE_Etalon->resize(std::max(97, ui::EditWidthFor(LE_Etalon, QStringLiteral("-12345,678"))), LE_Etalon->height());
  LE_Comment = ui::MakeLabeledEdit(this, QStringLiteral("LE_Comment"), QStringLiteral("Примечание"), 16, 77, 201, false);
  for (QLabel** l : {&Label_Device_Q, &Label_Device_Ns}) {
    *l = new QLabel(this);
    (*l)->setWordWrap(true);
  }
  Label_Device_Q->setObjectName(QStringLiteral("Label_Device_Q"));
  Label_Device_Ns->setObjectName(QStringLiteral("Label_Device_Ns"));
  Button_OK = new QPushButton(QStringLiteral("Добавить"), this);
  Button_OK->setObjectName(QStringLiteral("Button_OK"));
  Button_OK->setDefault(true);
  Button_Cancel = new QPushButton(QStringLiteral("Отмена"), this);
  Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));
  // Keeps Enter on Button_OK even while the cancel button has the focus.
  Button_Cancel->setAutoDefault(false);
  // Gives labels, buttons and window height their geometry even if no values ever come; it needs
  // all four widgets created above.
  ShowDeviceValues({}, {});
  setFixedWidth(kWidth);

  connect(Button_OK, &QPushButton::clicked, this, &TForm_dialog_add_row::Button_OKClick);
  connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Can be called again at any time: positions are recomputed from the top. With two lines of 13 px,
// y runs 128, 145, 162, the buttons sit at 170 and the window is 211 high.
void TForm_dialog_add_row::ShowDeviceValues(const QString& q, const QString& ns) {
  Label_Device_Q->setText(QStringLiteral("Q средн. прибора: ") + q);
  Label_Device_Ns->setText(QStringLiteral("Δt средн. прибора: ") + ns);
  // The lines wrap: the buttons move below whatever they need.
  int y = 128;
  for (QLabel* l : {Label_Device_Q, Label_Device_Ns}) {
    const int h = std::max(l->heightForWidth(kInner), l->sizeHint().height());
    l->setGeometry(16, y, kInner, h);
    y += h + 4;
  }
  y += 8;
  Button_OK->setGeometry(16, y, 89, 25);
  Button_Cancel->setGeometry(16 + kInner - 89, y, 89, 25);
  setFixedHeight(y + 25 + 16);
}

void TForm_dialog_add_row::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  LE_Etalon->setFocus();
}

// A blank or unparsable flow keeps the window open with the focus back in the field, and the
// stored values stay untouched.
void TForm_dialog_add_row::Button_OKClick() {
  if (LE_Etalon->text().trimmed().isEmpty()) {
    ui::ShowMessage(this, QStringLiteral("Ошибка: введите эталонный расход!"));
    LE_Etalon->setFocus();
    return;
  }
  const std::string dec = TKalibrContext::DecFor(this).toStdString();
  const std::string text = NormaliseDecimal(LE_Etalon->text().toStdString(), dec);
  // The operator sees the text that is actually parsed, also when it is then rejected.
  LE_Etalon->setText(QString::fromStdString(text));
  const std::optional<float> v = ParseDecimal(text);
  if (!v) {
    ui::ShowMessage(this, QStringLiteral("Ошибка: Значение параметра \"Эталон\" не число!"));
    LE_Etalon->setFocus();
    return;
  }
  // Both values are set before accept(), because its signals run connected slots at once and these
  // may read them.
  FEtalon = *v;
  FComment = LE_Comment->text().trimmed();
  accept();
}

}  // namespace dravo
