// What a window must show whole, shared by the whole-text tests and the walker: every
// label, edit, grid cell, header, button and group title shows its text whole (a cell or
// an edit may also cut it with its whole text as the hint); no tool bar hides buttons in
// an overflow; messages are Russian, their counts in the right plural form.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <iterator>

#include "NumberText.h"

namespace dravo::test {

inline bool HintHolds(const QString& tip, const QString& text) { return !tip.isEmpty() && tip.contains(text); }

// The part of `w` its ancestors let be seen, in its own coordinates. What lies in a
// scroll area can be scrolled to: its viewport cuts nothing.
inline QRect Seen(const QWidget* w) {
  const QWidget* win = w->window();
  const QPoint at = w->mapTo(win, QPoint(0, 0));
  QRect r(at, w->size());
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
    if (area && area->viewport() == p) break;
    r &= QRect(p->mapTo(win, QPoint(0, 0)), p->size());
    if (p == win) break;
  }
  return r.translated(-at);
}

// Height of `text` wrapped to `width` (or not), as a label or a cell draws it.
inline QSize TextSize(const QFontMetrics& fm, const QString& text, int width, bool wrap) {
  QString t = text;
  t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return fm.boundingRect(QRect(0, 0, wrap ? width : 100000, 100000), (wrap ? Qt::TextWordWrap : 0) | Qt::AlignLeft | Qt::AlignTop, t)
      .size();
}

inline QString Cut(const QString& what, const QString& text, QSize need, QSize room) {
  return QStringLiteral("%1 '%2': needs %3×%4, has %5×%6")
      .arg(what, text)
      .arg(need.width())
      .arg(need.height())
      .arg(room.width())
      .arg(room.height());
}

// Everything `win` shows cut, one line each.
inline QStringList CutTexts(QWidget* win) {
  QStringList out;
  for (QWidget* w : win->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(win) || w->window() != win || w->width() <= 0) continue;
    const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    if (auto* l = qobject_cast<QLabel*>(w)) {
      const QString text = l->text();
      if (text.isEmpty() || Qt::mightBeRichText(text)) continue;
      // A plain label does not elide: a hint behind a cut text leaves it unreadable. One
      // that draws its text cut short with «…» says so ("elided") and needs the hint.
      if (l->property("elided").toBool()) {
        if (!HintHolds(l->toolTip(), text)) out << Cut(name + QStringLiteral(" (elided, no hint)"), text, {}, {});
        continue;
      }
      if (l->wordWrap()) {  // as high as the label lays it out at its width
        const QRect room = l->rect() & Seen(l);
        const QSize need(l->width(), l->heightForWidth(l->width()));
        if (room.width() < l->width() || need.height() - 2 > room.height()) out << Cut(name, text, need, room.size());
        continue;
      }
      const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin()) & Seen(l);
      const QSize need = TextSize(l->fontMetrics(), text, room.width(), false);
      // A pixel or two of a line's leading may go.
      if (need.width() > room.width() || need.height() - 2 > room.height())
        out << Cut(name, text, need, room.size());
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      const QString text = e->text();
      if (text.isEmpty() || e->echoMode() != QLineEdit::Normal || HintHolds(e->toolTip(), text)) continue;
      QStyleOptionFrame opt;
      opt.initFrom(e);
      opt.rect = e->rect();
      opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
      opt.midLineWidth = 0;
      opt.state |= QStyle::State_Sunken;
      QRect room = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).marginsRemoved(e->textMargins());
      room.adjust(2, 0, -2, 0);  // the edit's own margin beside its text
      room &= Seen(e);
      const int need = e->fontMetrics().horizontalAdvance(text) + 2;  // and its cursor
      if (need > room.width()) out << Cut(name, text, QSize(need, 0), room.size());
    } else if (auto* t = qobject_cast<QTableWidget*>(w)) {
      const int pad = 6;  // a cell's margins beside its text
      for (int r = 0; r < t->rowCount(); ++r)
        for (int c = 0; c < t->columnCount(); ++c) {
          const QTableWidgetItem* it = t->item(r, c);
          if (!it || it->text().isEmpty() || t->isColumnHidden(c) || t->isRowHidden(r)) continue;
          if (HintHolds(it->toolTip(), it->text())) continue;
          const QFontMetrics fm(it->data(Qt::FontRole).isValid() ? it->font() : t->font());
          const QSize room(t->columnWidth(c) - pad, t->rowHeight(r));
          const QSize need = TextSize(fm, it->text(), room.width(), false);
          if (need.width() > room.width() || need.height() > room.height())
            out << Cut(QStringLiteral("%1[%2,%3]").arg(name).arg(r).arg(c), it->text(), need, room);
        }
      for (QHeaderView* h : {t->horizontalHeader(), t->verticalHeader()}) {
        if (!h->isVisibleTo(win)) continue;
        for (int s = 0; s < h->count(); ++s) {
          const QString text = t->model()->headerData(s, h->orientation()).toString();
          if (text.isEmpty() || h->isSectionHidden(s)) continue;
          const int need = h->fontMetrics().horizontalAdvance(text) + 8;
          const int room = h->orientation() == Qt::Horizontal ? h->sectionSize(s) : h->width();
          if (need > room) out << Cut(name + QStringLiteral(" header"), text, QSize(need, 0), QSize(room, 0));
        }
      }
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      const QString text = QString(b->text()).remove(QLatin1Char('&'));
      auto* tb = qobject_cast<QToolButton*>(b);
      if (text.isEmpty() || (tb && tb->toolButtonStyle() == Qt::ToolButtonIconOnly)) continue;
      const QRect room = b->rect() & Seen(b);
      int need = b->fontMetrics().horizontalAdvance(text);
      if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        need = b->style()->sizeFromContents(qobject_cast<QCheckBox*>(b) ? QStyle::CT_CheckBox : QStyle::CT_RadioButton,
                                            &opt, QSize(need, b->fontMetrics().height()), b).width();
      } else {
        // The frame each side; an icon beside the text.
        need += 4 + (b->icon().isNull() || (tb && tb->toolButtonStyle() != Qt::ToolButtonTextBesideIcon)
                         ? 0 : b->iconSize().width() + 4);
      }
      if (need > room.width()) out << Cut(name, text, QSize(need, 0), room.size());
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      const int need = g->fontMetrics().horizontalAdvance(g->title()) + 16;
      if (!g->title().isEmpty() && need > g->width()) out << Cut(name, g->title(), QSize(need, 0), g->size());
    }
  }
  return out;
}

inline void ExpectWhole(QWidget* win, const QString& what) {
  QCoreApplication::processEvents();
  const QStringList cut = CutTexts(win);
  EXPECT_TRUE(cut.isEmpty()) << what.toStdString() << ":\n  " << cut.join(QStringLiteral("\n  ")).toStdString();
}


// Tool bars of `win` whose buttons do not all fit: Qt hides the rest behind «»».
inline QStringList Overflows(QWidget* win) {
  QStringList out;
  for (QToolBar* bar : win->findChildren<QToolBar*>()) {
    if (!bar->isVisibleTo(win) || bar->window() != win) continue;
    auto* ext = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    if (!ext || !ext->isVisibleTo(win)) continue;
    QStringList hidden;
    for (QAction* a : bar->actions())
      if (QWidget* b = bar->widgetForAction(a); b && !b->isVisibleTo(win) && qobject_cast<QToolButton*>(b))
        hidden << b->objectName();
    out << QStringLiteral("%1 (%2 px of %3): «»» overflow hides %4")
               .arg(bar->objectName())
               .arg(bar->width())
               .arg(bar->sizeHint().width())
               .arg(hidden.join(QStringLiteral(", ")));
  }
  return out;
}

// Latin words a Russian message should not have: what is quoted (the operator's own
// entry), paths, file names and identifiers with digits or underscores aside, and words
// in capitals (USB, PDF, COM, SIM) or of the program's own names.
inline QStringList LatinWords(const QString& text) {
  static const QRegularExpression quoted(QStringLiteral(R"('[^'\n]*'|"[^"\n]*"|«[^»]*»)"));
  static const QRegularExpression paths(
      QStringLiteral(R"(\S*[/\\]\S*|\S+\.(json|csv|pdf|png|txt|db|sqlite|log)\b|\w+://\S+)"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression word(QStringLiteral(R"((?<![\w.-])[A-Za-z]{2,}(?![\w-]))"),
                                       QRegularExpression::UseUnicodePropertiesOption);
  static const QStringList ours = {QStringLiteral("Max"), QStringLiteral("Min"), QStringLiteral("DravoLink"),
                                   QStringLiteral("dravolink"), QStringLiteral("dravoctl"),
                                   QStringLiteral("PostgreSQL"), QStringLiteral("SQLite")};
  QString t = text;
  t.replace(quoted, QStringLiteral(" ")).replace(paths, QStringLiteral(" "));
  QStringList out;
  for (auto m = word.globalMatch(t); m.hasNext();) {
    const QString w = m.next().captured();
    if (w == w.toUpper() || ours.contains(w)) continue;
    out << w;
  }
  return out;
}

// Counts whose noun has the wrong form («1 значений», «2 точек», «1 из 1 точек») or a
// hedge instead of a form («значение(ий)»).
inline QStringList BadPlurals(const QString& text) {
  struct TNoun { const char *one, *few, *many; };
  static const TNoun nouns[] = {
      {"значение", "значения", "значений"}, {"точка", "точки", "точек"},      {"строка", "строки", "строк"},
      {"запись", "записи", "записей"},      {"сеанс", "сеанса", "сеансов"},   {"регистр", "регистра", "регистров"},
      {"файл", "файла", "файлов"},          {"поле", "поля", "полей"},        {"коэффициент", "коэффициента", "коэффициентов"},
      {"измерение", "измерения", "измерений"}, {"секунда", "секунды", "секунд"}, {"минута", "минуты", "минут"},
      {"прибор", "прибора", "приборов"},    {"ошибка", "ошибки", "ошибок"},   {"отличие", "отличия", "отличий"}};
  static const QRegularExpression count(QStringLiteral(R"((?<![\w,.])(из\s+)?(\d+)\s+(?=([а-яё]+)))"),
                                        QRegularExpression::CaseInsensitiveOption |
                                            QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression hedge(QStringLiteral(R"([а-яё]\((ов|а|и|ей|ы|ь|я|е|ий)\))"));
  QStringList out;
  if (auto m = hedge.match(text); m.hasMatch()) out << m.captured();
  for (auto it = count.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    const long long n = m.captured(2).toLongLong();
    const QString noun = m.captured(3).toLower();
    for (const TNoun& x : nouns) {
      const QString forms[] = {QString::fromUtf8(x.one), QString::fromUtf8(x.few), QString::fromUtf8(x.many)};
      if (!std::count(std::begin(forms), std::end(forms), noun)) continue;
      // After «из» the noun is genitive: «из 1 точки», «из 5 точек».
      const bool of = !m.captured(1).isEmpty();
      const std::string want(dravo::Plural(n, of ? x.few : x.one, x.few, x.many));
      if (noun != QString::fromStdString(want)) out << m.captured(1) + m.captured(2) + u' ' + m.captured(3);
    }
  }
  return out;
}

// The texts a window says: its labels, and a message box's text.
inline QStringList SaidTexts(QWidget* win) {
  QStringList out;
  if (auto* box = qobject_cast<QMessageBox*>(win)) out << box->text() << box->informativeText();
  for (QLabel* l : win->findChildren<QLabel*>())
    if (l->isVisibleTo(win) && l->window() == win && !l->text().isEmpty()) out << l->text() << l->toolTip();
  out.removeAll(QString());
  out.removeDuplicates();  // a message box's text is its label's too
  return out;
}

// Everything wrong with `win` as the operator sees it, one line each.
inline QStringList Faults(QWidget* win) {
  QStringList out = Overflows(win) + CutTexts(win);
  for (const QString& t : SaidTexts(win)) {
    if (const QStringList bad = BadPlurals(t); !bad.isEmpty())
      out << QStringLiteral("wrong plural %1 in '%2'").arg(bad.join(QStringLiteral(", ")), t);
    if (qobject_cast<QMessageBox*>(win) || win->inherits("dravo::ui::TListMessage")) {
      if (const QStringList latin = LatinWords(t); !latin.isEmpty())
        out << QStringLiteral("Latin words %1 in '%2'").arg(latin.join(QStringLiteral(", ")), t);
      // A list cut short that the operator cannot scroll to the end of.
      if (t.contains(QStringLiteral("… и еще"))) out << QStringLiteral("list cut short: '%1'").arg(t);
    }
  }
  return out;
}

}  // namespace dravo::test
