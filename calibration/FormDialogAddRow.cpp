#include "FormDialogAddRow.h"

#include <QLocale>
#include <algorithm>

#include "KalibrContext.h"
#include <QShowEvent>

#include "KalibrMath.h"
#include "NumberText.h"
#include "UiKit.h"

namespace dravo {

TForm_dialog_add_row::TForm_dialog_add_row(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Form_dialog_add_row"));
  setWindowTitle(QStringLiteral("Добавление строки"));
  setFont(ui::PxFont(11));
  setFixedSize(240, 170);
  setModal(true);

  LE_Etalon = ui::MakeLabeledEdit(this, QStringLiteral("LE_Etalon"), QStringLiteral("Эталонный расход"), 16, 24, 97, false);
  // Room for a large flow, «-12345,678».
  LE_Etalon->resize(std::max(97, ui::EditWidthFor(LE_Etalon, QStringLiteral("-12345,678"))), LE_Etalon->height());
  LE_Comment = ui::MakeLabeledEdit(this, QStringLiteral("LE_Comment"), QStringLiteral("Примечание"), 16, 77, 201, false);
  Button_OK = new QPushButton(QStringLiteral("Добавить"), this);
  Button_OK->setObjectName(QStringLiteral("Button_OK"));
  Button_OK->setGeometry(16, 128, 89, 25);
  Button_OK->setDefault(true);
  Button_Cancel = new QPushButton(QStringLiteral("Отмена"), this);
  Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));
  Button_Cancel->setGeometry(128, 128, 89, 25);
  Button_Cancel->setAutoDefault(false);

  connect(Button_OK, &QPushButton::clicked, this, &TForm_dialog_add_row::Button_OKClick);
  connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TForm_dialog_add_row::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  LE_Etalon->setFocus();
}

void TForm_dialog_add_row::Button_OKClick() {
  if (LE_Etalon->text().trimmed().isEmpty()) {
    ui::ShowMessage(this, QStringLiteral("Ошибка: введите эталонный расход!"));
    LE_Etalon->setFocus();
    return;
  }
  const std::string dec = TKalibrContext::DecFor(this).toStdString();
  const std::string text = NormaliseDecimal(LE_Etalon->text().toStdString(), dec);
  LE_Etalon->setText(QString::fromStdString(text));
  const std::optional<float> v = ParseDecimal(text);
  if (!v) {
    ui::ShowMessage(this, QStringLiteral("Ошибка: Значение параметра \"Эталон\" не число!"));
    LE_Etalon->setFocus();
    return;
  }
  FEtalon = *v;
  FComment = LE_Comment->text().trimmed();
  accept();
}

}  // namespace dravo
