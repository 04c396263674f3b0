/*
 * Paints the bulk registered-mail list on A4 portrait pages, each page a complete copy of the
 * printed form. Every part of the form is placed in millimetres through Grid, which converts them
 * to device pixels from the device's logical DPI, so the drawing comes out the same at any
 * resolution. PaintPage stacks Header, ColumnHeads, twenty ruled rows and Footer from the top of
 * the printable area. Header and ColumnHeads return fixed heights rather than measured ones, so
 * the row height is whatever the page has left. Print sets the page layout before the painter
 * begins and paints PageCount pages, and WriteRegisteredMailPdf passes Print to WritePagesPdf as
 * the painting step.
 */
#include "report/registered_mail_form.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <algorithm>

#include "report/label_sheet.h"

namespace duvo::report {
namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr double kMarginMm = 10;
// Millimetres of the form's parts (A4 portrait less the margins: 190 × 277).
constexpr double kHeaderMm = 46;
// Height of the two-tier column heads; each tier is half of it, 7 mm.
constexpr double kHeadMm = 14;
// Room kept under the rows for the notes and receipt: 1.5 + 7 × 3.4 + 2 = 27.3 mm of notes, then
// three 4.5 mm rows, reach 40.8 mm.
constexpr double kFooterMm = 46;
// Side of the square date-stamp box at the header's top right.
constexpr double kStampMm = 32;

// The columns, left to right: sequence, registered-mail number, name, address, return receipt,
// air mail, printed matter, weight, postage, remarks.
constexpr double kColumnMm[] = {8, 20, 36, 62, 9, 9, 9, 11, 13, 13};
// The widths add to 190 mm, the whole printable width, so the last column's right edge meets the
// right margin.
constexpr int kColumns = sizeof kColumnMm / sizeof kColumnMm[0];

// Converts the form's millimetres to the device's pixels inside the printable area.
struct Grid {
  // Device pixels per millimetre: on a 300 dpi device, 300 / 25.4 ≈ 11.81.
  double k;
  QRectF area;
  // X and Y place a form position relative to the printable area's corner; L scales a length only;
  // R builds a rectangle from form millimetres.
  double X(double mm) const { return area.left() + mm * k; }
  double Y(double mm) const { return area.top() + mm * k; }
  double L(double mm) const { return mm * k; }
  QRectF R(double x, double y, double w, double h) const { return {X(x), Y(y), L(w), L(h)}; }
};

// The sum of the widths before column c: the address column, 3, starts at 8 + 20 + 36 = 64 mm, and
// ColumnLeft(kColumns) gives the full 190 mm.
double ColumnLeft(int c) {
  double x = 0;
  for (int i = 0; i < c; ++i) x += kColumnMm[i];
  return x;
}

}  // namespace

// Built on the first call and returned by reference; Footer prints the notes in this order, one
// per 3.4 mm row.
const std::vector<std::string>& RegisteredMailNotes() {
  static const std::vector<std::string> notes = {
      "1. 限時掛號、掛號及快捷郵件等不同種類之函件，不得混列於同一執據內。",
      "2. 函件背面應依本執據之順號逐件編號，並以每二十件為一組，按順號排列交寄。",
      "3. 本埠及外埠函件應分別填列執據交寄。",
      "4. 本執據應由寄件人用複寫紙填寫一式二份，字跡務須清晰。",
      "5. 郵資如已付訖或須證明重量，應由寄件人自行於本執據註明。",
      "6. 查詢函件應於交寄之日起六個月內，檢同本執據辦理，逾期不予受理。",
      "7. 現金及有價證券應按報值函件交寄，不得列入本執據。",
  };
  return notes;
}

// Only a reference to the form is kept, so the form must stay alive while the renderer is used.
RegisteredMailRenderer::RegisteredMailRenderer(const RegisteredMailForm& form) : form_(form) {}

// Rounds up to whole pages of twenty: 25 lines give (25 + 19) / 20 = 2 pages, 40 lines give 2, and
// an empty list still gives one blank form.
int RegisteredMailRenderer::PageCount() const {
  const int lines = static_cast<int>(form_.lines.size());
  return std::max(1, (lines + kMailFormLinesPerPage - 1) / kMailFormLinesPerPage);
}

// Draws from the top of the area and returns the fixed kHeaderMm, whatever was drawn.
double RegisteredMailRenderer::Header(QPainter& p, const QRectF& area) const {
  const Grid g{p.device()->logicalDpiX() / 25.4, area};
  // Printable width in millimetres: 190 on A4 portrait with 10 mm margins.
  const double width = area.width() / g.k;
  // The post office's stamp goes in the box at the top right.
  p.setPen(QPen(Qt::black, g.L(0.3)));
  p.drawRect(g.R(width - kStampMm, 0, kStampMm, kStampMm));
  p.setFont(FormFont(7));
  p.drawText(g.R(width - kStampMm, 1, kStampMm, 4), Qt::AlignHCenter | Qt::AlignTop,
             QStringLiteral("郵局日戳"));
  // Width left of the stamp box, less a 4 mm gap; the title, kinds and date are centred in this
  // band so they stay clear of the box.
  const double free = width - kStampMm - 4;

  p.setFont(FormFont(16, true));
  p.drawText(g.R(0, 0, free, 9), Qt::AlignCenter, QStringLiteral("台灣郵政"));

  // "交寄大宗" and "函件存根" on either side of the three kinds of mail, stacked.
  const QFont big = FormFont(14, true);
  const QFont kinds_font = FormFont(9);
  const QFontMetricsF big_m(big, p.device());
  const QFontMetricsF kinds_m(kinds_font, p.device());
  const QString left = QStringLiteral("交寄大宗");
  const QString right = QStringLiteral("函件存根");
  const QString kinds[] = {QStringLiteral("限時掛號"), QStringLiteral("掛　　號"),
                           QStringLiteral("快捷郵件")};
  // The three kinds share one column as wide as the widest of them, so they line up when stacked.
  double kinds_w = 0;
  for (const QString& k : kinds) kinds_w = std::max(kinds_w, kinds_m.horizontalAdvance(k));
  const double gap = g.L(3);
  const double total =
      big_m.horizontalAdvance(left) + kinds_w + big_m.horizontalAdvance(right) + 2 * gap;
  // Starts the row so that the two large words, the kinds column and both gaps are centred
  // together in the band left of the stamp.
  double x = area.left() + (g.L(free) - total) / 2;
  const double top = g.Y(11);
  const double band = g.L(13);
  p.setFont(big);
  p.drawText(QRectF(x, top, big_m.horizontalAdvance(left), band), Qt::AlignVCenter, left);
  x += big_m.horizontalAdvance(left) + gap;
  p.setFont(kinds_font);
  // Each kind takes a third of the 13 mm band, one above the other.
  for (int i = 0; i < 3; ++i) {
    p.drawText(QRectF(x, top + band / 3 * i, kinds_w, band / 3), Qt::AlignCenter, kinds[i]);
  }
  x += kinds_w + gap;
  p.setFont(big);
  p.drawText(QRectF(x, top, big_m.horizontalAdvance(right), band), Qt::AlignVCenter, right);

  p.setFont(FormFont(10));
  p.drawText(g.R(0, 26, free, 5), Qt::AlignCenter, QStringLiteral("中華民國___年___月___日"));
  p.drawText(g.R(0, 31, free, 5), Qt::AlignVCenter,
             QStringLiteral("寄件人：") + Q(form_.sender_name));
  p.drawText(g.R(0, 36, width, 5), Qt::AlignVCenter,
             QStringLiteral("地 址：") + Q(form_.sender_address));
  // The telephone line splits the full width 60/40, and the extension caption takes the right
  // part.
  p.drawText(g.R(0, 41, width * 0.6, 5), Qt::AlignVCenter,
             QStringLiteral("電話號碼：") + Q(form_.sender_telephone));
  p.drawText(g.R(width * 0.6, 41, width * 0.4, 5), Qt::AlignVCenter, QStringLiteral("分機："));
  return kHeaderMm;
}

// Draws both tiers starting at y, in form millimetres, and returns where the rows begin, y + 14.
double RegisteredMailRenderer::ColumnHeads(QPainter& p, const QRectF& area, double y) const {
  const Grid g{p.device()->logicalDpiX() / 25.4, area};
  const double half = kHeadMm / 2;
  const QFont font = FormFont(8);
  p.setFont(font);
  // Two tiers: a caption over two columns above, the columns' own below.
  auto cell = [&](int first, int last, double top, double height, const QString& text) {
    // Boxes and captions columns first to last inclusive; a caption over several columns spans
    // their summed width.
    const double left = ColumnLeft(first);
    const double w = ColumnLeft(last + 1) - left;
    p.drawRect(g.R(left, top, w, height));
    p.drawText(g.R(left, top, w, height), Qt::AlignCenter | Qt::TextWordWrap, text);
  };
  // The sequence column is narrow: its two captions are set one character under the other.
  cell(0, 0, y, half, QStringLiteral("順\n號"));
  cell(0, 0, y + half, half, QStringLiteral("序\n碼"));
  // A column with a single caption takes the full height of both tiers.
  cell(1, 1, y, kHeadMm, QStringLiteral("掛號號碼"));
  cell(2, 3, y, half, QStringLiteral("收　件　人"));
  cell(2, 2, y + half, half, QStringLiteral("姓名"));
  cell(3, 3, y + half, half, QStringLiteral("寄達地名（或地址）"));
  cell(4, 6, y, half, QStringLiteral("是　否"));
  cell(4, 4, y + half, half, QStringLiteral("回執"));
  cell(5, 5, y + half, half, QStringLiteral("航空"));
  cell(6, 6, y + half, half, QStringLiteral("印刷物"));
  cell(7, 7, y, kHeadMm, QStringLiteral("重量"));
  cell(8, 8, y, kHeadMm, QStringLiteral("郵資"));
  cell(9, 9, y, kHeadMm, QStringLiteral("備考"));
  return y + kHeadMm;
}

// Draws the notes and the receipt block from top, the millimetre just under the twentieth row.
void RegisteredMailRenderer::Footer(QPainter& p, const QRectF& area, double top) const {
  const Grid g{p.device()->logicalDpiX() / 25.4, area};
  const double width = area.width() / g.k;
  double y = top + 1.5;
  p.setFont(FormFont(7));
  for (const std::string& note : RegisteredMailNotes()) {
    p.drawText(g.R(0, y, width, 3.4), Qt::AlignVCenter, Q(note));
    y += 3.4;
  }
  y += 2;
  // The post office's receipt: the kind of mail is marked among the three.
  const QFont font = FormFont(9);
  const QFontMetricsF m(font, p.device());
  p.setFont(font);
  const QString opening = QStringLiteral("上開  ");
  // Indent that puts the second and third kinds directly under the first, after the opening word.
  const double kind_x = area.left() + m.horizontalAdvance(opening);
  p.drawText(QRectF(area.left(), g.Y(y), g.L(width * 0.6), g.L(4.5)), Qt::AlignVCenter,
             QStringLiteral("上開  限時掛號共_＿_＿件照收無誤"));
  p.drawText(QRectF(kind_x, g.Y(y + 4.5), g.L(30), g.L(4.5)), Qt::AlignVCenter,
             QStringLiteral("掛號函件"));
  p.drawText(QRectF(kind_x, g.Y(y + 9), g.L(30), g.L(4.5)), Qt::AlignVCenter,
             QStringLiteral("快捷郵件"));
  p.drawText(g.R(width * 0.6, y, width * 0.4, 4.5), Qt::AlignVCenter,
             QStringLiteral("郵資共計＿＿＿＿＿＿元"));
  p.drawText(g.R(width * 0.6, y + 9, width * 0.4, 4.5), Qt::AlignVCenter,
             QStringLiteral("經辦員簽署＿＿＿＿＿＿"));
}

// Draws one whole page: header, heads, all twenty ruled rows, the form's lines page × 20 through
// page × 20 + 19 where they exist, and the footer.
void RegisteredMailRenderer::PaintPage(QPainter& p, const QRectF& area, int page) const {
  const Grid g{p.device()->logicalDpiX() / 25.4, area};
  p.setPen(QPen(Qt::black, g.L(0.25)));
  p.setBrush(Qt::NoBrush);
  double y = Header(p, area);
  // Header leaves its 0.3 mm stamp pen set; the heads and rows are ruled at 0.25 mm again.
  p.setPen(QPen(Qt::black, g.L(0.25)));
  y = ColumnHeads(p, area, y);
  const double height = area.height() / g.k;
  // Row height is what the fixed parts leave: on A4 portrait, 277 mm inside the margins, (277 − 46
  // − 14 − 46) / 20 = 8.55 mm, so the second row runs from 68.55 to 77.1 mm below the area's top.
  const double row_h = (height - kHeaderMm - kHeadMm - kFooterMm) / kMailFormLinesPerPage;
  const QFont text = FormFont(8.5);
  for (int r = 0; r < kMailFormLinesPerPage; ++r) {
    const std::size_t index = static_cast<std::size_t>(page) * kMailFormLinesPerPage + r;
    const double top = y + r * row_h;
    // Each row's boxes are ruled before the index check, so a page that runs out of lines still
    // shows all twenty rows.
    for (int c = 0; c < kColumns; ++c) p.drawRect(g.R(ColumnLeft(c), top, kColumnMm[c], row_h));
    if (index >= form_.lines.size()) continue;
    const MailFormLine& line = form_.lines[index];
    p.setFont(text);
    const double pad = 0.8;
    p.drawText(g.R(ColumnLeft(0), top, kColumnMm[0], row_h), Qt::AlignCenter, Q(line.sequence));
    p.drawText(g.R(ColumnLeft(1), top, kColumnMm[1], row_h), Qt::AlignCenter, Q(line.mail_number));
    {
      // A long name takes more lines: the type gets smaller until every line fits the row, so
      // no character of the name is lost (as with the address beside it).
      const QRectF name = g.R(ColumnLeft(2) + pad, top, kColumnMm[2] - 2 * pad, row_h);
      const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere;
      QFont name_font = text;
      // Tries sizes from 8.5 points down in quarter points, measuring the name wrapped to the
      // cell's width, and keeps the first size that fits both ways. If none fits, the last size
      // tried, 3.25 points, stays, and the clip rectangle keeps the text inside the cell.
      for (double points = 8.5; points > 3; points -= 0.25) {
        name_font.setPointSizeF(points);
        const QRectF needed = QFontMetricsF(name_font, p.device())
                                  .boundingRect(QRectF(0, 0, name.width(), 1e6), flags,
                                                Q(line.name));
        if (needed.height() <= name.height() && needed.width() <= name.width()) break;
      }
      p.setFont(name_font);
      // save and restore limit the clip to this one drawText.
      p.save();
      p.setClipRect(name);
      p.drawText(name, flags, Q(line.name));
      p.restore();
      p.setFont(text);
    }
    // Long addresses take more lines: the type gets smaller so that every line fits the row.
    const int lines = std::max<int>(1, static_cast<int>(line.address_lines.size()));
    QFont address = text;
    const double line_mm = row_h / lines;
    // Point size from line height: the 1.3 leaves space between lines, and 72 / 25.4 converts
    // millimetres to points. Two lines of an 8.55 mm row get 4.275 mm, about 9.3 points, capped at
    // 8.5; three lines get 2.85 mm, about 6.2 points.
    const double points = std::min(8.5, line_mm / 1.3 / 25.4 * 72);
    address.setPointSizeF(points);
    p.setFont(address);
    const double block = line_mm * lines;
    // block equals row_h here, so the first line starts at the row's top.
    const double first = top + (row_h - block) / 2;
    for (int l = 0; l < static_cast<int>(line.address_lines.size()); ++l) {
      p.drawText(g.R(ColumnLeft(3) + pad, first + l * line_mm, kColumnMm[3] - 2 * pad, line_mm),
                 Qt::AlignLeft | Qt::AlignVCenter, Q(line.address_lines[l]));
    }
  }
  // The footer starts right under the twentieth row, whether or not that row holds a line.
  Footer(p, area, y + kMailFormLinesPerPage * row_h);
}

bool RegisteredMailRenderer::Print(QPagedPaintDevice* device) const {
  // Set before the painter begins, so the first page already has this layout.
  device->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                    QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                    QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0)));
  QPainter p;
  if (!p.begin(device)) return false;
  // The printable rectangle in device pixels, moved to the origin because Grid measures from the
  // printable area's corner.
  const QRectF paint_rect = device->pageLayout().paintRectPixels(device->logicalDpiX());
  const QRectF area(0, 0, paint_rect.width(), paint_rect.height());
  const int pages = PageCount();
  for (int page = 0; page < pages; ++page) {
    // newPage is called only between pages, so page 0 uses the sheet the painter opened.
    if (page > 0) device->newPage();
    PaintPage(p, area, page);
  }
  // The result of end() is returned, so a failure while finishing the output is reported.
  return p.end();
}

// The renderer lives in this frame and the lambda captures it by reference; the lambda is used
// only within the WritePagesPdf call, so the renderer is alive whenever it runs.
bool WriteRegisteredMailPdf(const RegisteredMailForm& form, const QString& path, QString* error) {
  const RegisteredMailRenderer renderer(form);
  return WritePagesPdf(
      QStringLiteral("大宗掛號單"),
      [&renderer](QPagedPaintDevice* device) { return renderer.Print(device); }, path, error);
}

}  // namespace duvo::report
