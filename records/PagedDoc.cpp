/*
 * Lays a document out on a paged device by running the same layout twice: first without a painter
 * to count the pages, then with one to draw, so that the foot can name the total. PdfBytes sets up
 * an A4 writer over a memory buffer and hands it to Paint, which makes both passes. Within a pass
 * one vertical position moves down the page, and a block that would pass the bottom starts a new
 * page first. Both passes must move that position alike, drawn or not, or the printed total goes
 * wrong. Column widths and line breaks both rest on Unbreakable, so they agree on what may be
 * split.
 */
#include "PagedDoc.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <utility>

namespace dravo::paged {

// Words gather in `held` until one does not ask for its successor, then the piece goes out. «не
// более 5 кг/ч, в норме» gives «не более», «5 кг/ч,» and «в норме». Whitespace of any length,
// newlines too, is one separator, so blank text gives an empty list.
QStringList Unbreakable(const QString& text) {
  const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  const auto particle = [](const QString& w) {
    return w.size() <= 2 && std::all_of(w.begin(), w.end(), [](QChar c) { return c.isLetter() || c == u'№'; });
  };
  static const QRegularExpression number(QStringLiteral("^[-+±]?[0-9][0-9.,]*$"));
  // Takes its own copy, since closing punctuation is chopped only for the comparison; the piece
  // put out keeps it.
  const auto unit = [](QString w) {  // "кг/ч,"
    while (!w.isEmpty() && QStringLiteral(",.;:)").contains(w.back())) w.chop(1);
    static const QStringList units = {QStringLiteral("%"),  QStringLiteral("°C"),  QStringLiteral("кг/ч"),
                                      QStringLiteral("нс"), QStringLiteral("с"),   QStringLiteral("МПа"),
                                      QStringLiteral("кг/м³")};
    return units.contains(w);
  };
  QStringList out;
  QString held;
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QString& w = words[i];
    held = held.isEmpty() ? w : held + u' ' + w;
    const bool withNext = particle(w) || (number.match(w).hasMatch() && i + 1 < words.size() && unit(words[i + 1]));
    if (!withNext) out << std::exchange(held, QString());
  }
  // Text that ends in a particle leaves it here with no word to join; without this line it would
  // be lost.
  if (!held.isEmpty()) out << held;
  return out;
}

namespace {

// Lines of `text` no wider than `width`, broken between unbreakable pieces only; a
// piece wider than the line on its own (a long typed note) is cut where it must be.
QStringList Wrap(const QString& text, double width, const QFontMetricsF& m) {
  QStringList lines;
  // Empty parts are kept, so a blank line stays a blank line and empty text still gives one empty
  // line.
  for (const QString& para : text.split(u'\n')) {
    QString line;
    for (QString piece : Unbreakable(para)) {
      const QString joined = line.isEmpty() ? piece : line + u' ' + piece;
      if (m.horizontalAdvance(joined) <= width) {
        line = joined;
        continue;
      }
      if (!line.isEmpty()) lines << std::exchange(line, QString());
      // Each round takes at least one character, even if the width is less than that, so the loop
      // ends. Where 10 characters fit, a piece of 25 gives two full lines, and the last 5 begin a
      // line that the next piece may still join.
      while (m.horizontalAdvance(piece) > width && piece.size() > 1) {
        int n = 1;
        while (n < piece.size() && m.horizontalAdvance(piece.left(n + 1)) <= width) ++n;
        lines << piece.left(n);
        piece = piece.mid(n);
      }
      line = piece;
    }
    lines << line;
  }
  return lines;
}

// One pass of the layout; with `painter` null it only counts pages.
class TLayout {
 public:
  // Measures are in device pixels, so the page size and resolution must be set on `dev`
  // beforehand. At 300 dpi a millimetre is about 11.8 pixels and the margin about 213; an A4 sheet
  // some 2480 wide leaves about 2055 for text. The document is held by reference and must outlive
  // the layout.
  TLayout(const TDocument& d, QPagedPaintDevice* dev, QPainter* painter, int pages)
      : D(d), Dev(dev), P(painter), Pages(pages) {
    Dpmm = dev->logicalDpiX() / 25.4;
    Margin = kMarginMm * Dpmm;
    W = dev->width() - 2 * Margin;
    Body = PointFont(9);
    Small = PointFont(7.5);
    Bold = Body;
    Bold.setBold(true);
    Title = PointFont(14);
    Title.setBold(true);
    const double small = QFontMetricsF(Small, Dev).height();
    Top = Margin + 2 * small;                        // below the running head
    Bottom = dev->height() - Margin - 2 * small;     // above the foot
  }

  // Good for one pass: the page number and position are not reset, so Paint makes a new layout for
  // each.
  int Run() {
    StartPage();
    Text(D.title, Title);
    Y += Gap();
    for (const auto& f : D.fields) Text(f.first + QStringLiteral(": ") + f.second, Body);
    for (const TTable& t : D.tables) Table(t);
    if (!D.conclusion.isEmpty()) {
      Y += Gap();
      Text(D.conclusion, Bold);
    }
    if (!D.signatures.isEmpty()) Y += 2 * Gap();
    // The three blank lines above each signature are room to sign; Text counts them in the height
    // it asks for, so they move to a new page together with the line.
    for (const QString& s : D.signatures)
      Text(s + QStringLiteral("  ____________________  /____________________/   «___» ____________ 20___ г."), Body, 3);
    return Page;
  }

 private:
  // The size is set in pixels from the device's own resolution: 9 pt at 300 dpi is 37.5, rounded
  // to 38.
  QFont PointFont(double pt) const {
    QFont f;
    f.setPixelSize(int(std::lround(pt / 72 * Dev->logicalDpiY())));
    return f;
  }

  double Gap() const { return QFontMetricsF(Body, Dev).height() * 0.6; }

  void StartPage() {
    // A device starts with its first page open, so only later ones are asked for. The counting
    // pass leaves the device alone but still counts the page.
    if (Page > 0 && P) Dev->newPage();
    ++Page;
    Y = Top;
    if (!P) return;
    P->setFont(Small);
    const double h = QFontMetricsF(Small, Dev).height();
    P->drawText(QRectF(Margin, Margin, W, h), Qt::AlignRight, D.runningHead);
    const QRectF foot(Margin, Dev->height() - Margin - h, W, h);
    P->drawText(foot, Qt::AlignLeft, D.footLeft);
    P->drawText(foot, Qt::AlignRight, QStringLiteral("Лист %1 из %2").arg(Page).arg(Pages));
  }

  void Need(double h) {
    if (Y + h > Bottom) StartPage();
  }

  void Text(const QString& s, const QFont& f, int extraLines = 0) {
    const QFontMetricsF m(f, Dev);
    const QString lines = Wrap(s, W, m).join(u'\n');
    // Wrap has already put in the line breaks, so no wrapping flag is passed here or in drawText,
    // and the measured height is the drawn one.
    const double h = m.boundingRect(QRectF(0, 0, W, 1e6), 0, lines).height();
    Need(h + extraLines * m.height());
    Y += extraLines * m.height();
    if (P) {
      P->setFont(f);
      P->drawText(QRectF(Margin, Y, W, h), 0, lines);
    }
    Y += h;
  }

  // Column widths: each at least its widest unbreakable piece, the rest shared by how
  // much text each column holds. A table too wide for the page at the small font is
  // set smaller before any piece would have to be cut.
  std::vector<double> Columns(const TTable& t, QFont& font, double& pad) const {
    const int n = int(t.headings.size());
    std::vector<double> minW, want;
    // `font` and `pad` are results too: they keep the values of the first size that fits, or of
    // the smallest when none does. Headings are measured in bold because they are drawn so.
    for (const double pt : {7.5, 7.0, 6.5, 6.0}) {
      font = PointFont(pt);
      QFont bold = font;
      bold.setBold(true);
      const QFontMetricsF m(font, Dev), mb(bold, Dev);
      pad = m.height() * 0.3;
      minW.assign(size_t(n), 0);
      want.assign(size_t(n), 0);
      const auto measure = [&](const QStringList& row, const QFontMetricsF& fm) {
        for (int i = 0; i < n && i < row.size(); ++i) {
          for (const QString& piece : Unbreakable(row[i]))
            minW[size_t(i)] = std::max(minW[size_t(i)], std::ceil(fm.horizontalAdvance(piece)) + 2 * pad);
          want[size_t(i)] = std::max(want[size_t(i)], std::ceil(fm.horizontalAdvance(row[i])) + 2 * pad);
        }
      };
      measure(t.headings, mb);
      for (const QStringList& r : t.rows) measure(r, m);
      double sumMin = 0;
      for (const double v : minW) sumMin += v;
      if (sumMin <= W) break;
    }
    double sumMin = 0, sumWant = 0;
    for (int i = 0; i < n; ++i) sumMin += minW[size_t(i)], sumWant += want[size_t(i)];
    std::vector<double> w(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const size_t k = size_t(i);
      // The widths add up to the page width. On a page 100 wide, wants of 40 and 40 grow to 50 and
      // 50. With minimums 20 and 30 and wants 40 and 120, the spare 50 is shared in the ratio 20
      // to 90, giving about 29 and 71.
      if (sumWant <= W)
        w[k] = want[k] * W / sumWant;
      else if (sumMin <= W)
        w[k] = minW[k] + (want[k] - minW[k]) * (W - sumMin) / std::max(1.0, sumWant - sumMin);
      else
        w[k] = minW[k] * W / sumMin;  // no fit even at the smallest font: the widest pieces are cut
    }
    return w;
  }

  // The heading row is repeated on each new page.
  void Table(const TTable& t) {
    QFont font;
    double pad = 0;
    const std::vector<double> w = Columns(t, font, pad);
    QFont bold = font;
    bold.setBold(true);
    const QFontMetricsF m(font, Dev), mb(bold, Dev);
    const int n = int(t.headings.size());
    const auto cells = [&](const QStringList& row, const QFontMetricsF& fm) {
      QStringList out;
      // A row shorter than the headings gets empty cells and extra cells are left out, so drawRow
      // can index every column. The padding taken off here is the same that drawRow puts around
      // the text.
      for (int i = 0; i < n; ++i) out << Wrap(row.value(i), w[size_t(i)] - 2 * pad, fm).join(u'\n');
      return out;
    };
    const auto rowHeight = [&](const QStringList& wrapped, const QFontMetricsF& fm) {
      double h = fm.height();
      for (const QString& c : wrapped) h = std::max(h, fm.boundingRect(QRectF(0, 0, 1e6, 1e6), 0, c).height());
      return h + 2 * pad;
    };
    const auto drawRow = [&](const QStringList& wrapped, const QFont& f, double h) {
      if (P) {
        P->setFont(f);
        double x = Margin;
        for (int i = 0; i < n; ++i) {
          const QRectF cell(x, Y, w[size_t(i)], h);
          P->drawRect(cell);
          P->drawText(cell.adjusted(pad, pad, -pad, -pad), 0, wrapped[i]);
          x += w[size_t(i)];
        }
      }
      // Outside the painter check, so that the counting pass breaks pages at the same rows.
      Y += h;
    };
    Y += Gap();
    const QStringList head = cells(t.headings, mb);
    const double hh = rowHeight(head, mb);
    QList<QStringList> rows;
    for (const QStringList& r : t.rows) rows << cells(r, m);
    const double first = rows.isEmpty() ? 0 : rowHeight(rows.front(), m);
    Text(t.title, Bold);  // kept with the heading row and the first row
    if (Y + hh + first > Bottom) {
      StartPage();
      Text(t.title, Bold);
    }
    drawRow(head, bold, hh);
    for (const QStringList& r : rows) {
      const double h = rowHeight(r, m);
      // A row goes over whole, never split between pages.
      if (Y + h > Bottom) {
        StartPage();
        drawRow(head, bold, hh);
      }
      drawRow(r, font, h);
    }
  }

  const TDocument& D;
  QPagedPaintDevice* Dev;
  QPainter* P;
  int Pages;
  int Page = 0;
  double Dpmm = 0, Margin = 0, W = 0, Top = 0, Bottom = 0, Y = 0;
  QFont Body, Small, Bold, Title;
};

}  // namespace

int Paint(const TDocument& d, QPagedPaintDevice* device) {
  const int pages = TLayout(d, device, nullptr, 0).Run();  // count first: «Лист N из M»
  QPainter p(device);
  return TLayout(d, device, &p, pages).Run();
}

QByteArray PdfBytes(const TDocument& d, const QString& pdfTitle) {
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  {
    QPdfWriter pdf(&out);  // the document is complete when the writer goes
    pdf.setPageSize(QPageSize(QPageSize::A4));
    // With margins of the writer's own, its width and height would shrink and the blank edge would
    // be counted twice.
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));  // the layout keeps its own
    pdf.setResolution(300);
    pdf.setTitle(pdfTitle);
    Paint(d, &pdf);
  }
  return bytes;
}

}  // namespace dravo::paged
