/*
 * Lays out a ReportDocument on A4 pages, paints it to a paged device and writes it as PDF. Layout
 * tries orientations and body sizes in turn and sizes the columns over every row of the document
 * and its sections. MeasureWith turns that layout into line, header and summary heights, Paginate
 * cuts the rows into pages from those heights, and PaintPage draws one page. Layout and
 * MeasureWith both set the device's page size and orientation, so all measuring happens before a
 * painter begins. A sectioned document is split by Parts into plain documents; each is paginated
 * by its own renderer under one shared layout, so the columns line up across parts.
 */
#include "report/report_renderer.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <QTextLayout>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "core/dates.h"

namespace duvo::report {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Margin on each side, applied by SetPage.
constexpr double kMarginMm = 12.0;
// Space between two columns; Layout subtracts n − 1 of these gaps from the page width.
constexpr double kColumnGapMm = 1.5;

// Latin letters and digits come from DejaVu Sans, Chinese from Noto Sans CJK TC: with the CJK
// font alone, the PDF's text layer loses digits that follow letters (account and customer
// numbers could then not be searched or copied).
QFont ReportFont(double points, QFont::Weight weight = QFont::Normal) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(points);
  font.setWeight(weight);
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK TC")});
  return font;
}

// Maps the column's alignment to Qt flags; each caller adds the vertical alignment.
int AlignOf(const ReportColumn& col) {
  return col.align == Align::kRight    ? Qt::AlignRight
         : col.align == Align::kCenter ? Qt::AlignHCenter
                                       : Qt::AlignLeft;
}

// Called by Layout and MeasureWith, so each leaves the device set to the orientation it measured
// with.
void SetPage(QPagedPaintDevice* device, bool landscape) {
  device->setPageSize(QPageSize(QPageSize::A4));
  device->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  device->setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                         QPageLayout::Millimeter);
}

// The orientations and sizes tried in turn, the first whose columns fit winning: upright pages
// are kept while the text stays at 8 points or more; a wide list turns the page before the text
// shrinks further.
std::vector<std::pair<bool, double>> Candidates(bool landscape_only) {
  // Pairs of (landscape, body points). A document not marked landscape tries portrait at 9 and
  // then 8 points, then landscape from kBodyPoints down to kLeastBodyPoints in half points; the
  // 0.01 keeps the last size despite floating-point steps. A landscape document skips the two
  // portrait candidates.
  std::vector<std::pair<bool, double>> out;
  if (!landscape_only) {
    out.emplace_back(false, 9.0);
    out.emplace_back(false, 8.0);
  }
  for (double pt = kBodyPoints; pt >= kLeastBodyPoints - 0.01; pt -= 0.5) out.emplace_back(true, pt);
  return out;
}

}  // namespace

// Everything a page needs, in device pixels, for one layout; MeasureWith fills it, and Paginate,
// SummaryLines and PaintPage read it.
struct ReportRenderer::Metrics {
  ReportLayout layout;
  double px_per_mm = 1;
  QRectF page;        // the printable area inside the margins
  double title_h = 0;
  double line_h = 0;  // one body line
  double header_h = 0;
  double head_h = 0;  // column heads
  double summary_h = 0;
  int head_lines = 1;
};

// The title font is fixed at 14 points bold, whatever body size the layout picks.
ReportRenderer::ReportRenderer(const ReportDocument& document) : doc_(document) {
  title_font_ = ReportFont(14, QFont::Bold);
}

// Returns the first candidate whose columns fit, leaving the device set to its orientation. When
// even the last candidate does not fit, that one is returned anyway, shrunk as far as it goes,
// with fits set to false.
ReportLayout ReportRenderer::Layout(QPagedPaintDevice* device) const {
  // Every part of the document shares the columns, so they are sized over all of its rows.
  std::vector<const std::vector<std::string>*> rows;
  for (const auto& r : doc_.rows) rows.push_back(&r);
  for (const ReportSection& s : doc_.sections) {
    for (const auto& r : s.rows) rows.push_back(&r);
  }
  const std::size_t n = doc_.columns.size();
  ReportLayout chosen;
  const auto candidates = Candidates(doc_.landscape);
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const bool last = k + 1 == candidates.size();
    ReportLayout layout;
    layout.landscape = candidates[k].first;
    layout.body_points = candidates[k].second;
    layout.body_font = ReportFont(layout.body_points);
    layout.head_font = ReportFont(layout.body_points, QFont::Bold);
    SetPage(device, layout.landscape);
    const double px_per_mm = device->logicalDpiX() / 25.4;
    layout.page_width = device->pageLayout().paintRectPixels(device->logicalDpiX()).width();
    const QFontMetricsF body(layout.body_font, device);
    const QFontMetricsF head(layout.head_font, device);
    // Every width from here on is in device pixels at the device's logical DPI.
    const double gap = kColumnGapMm * px_per_mm;
    // A little air so that a measured width never meets the column's edge exactly.
    const double air = 0.2 * px_per_mm;
    // least is the width a column must have; natural is the width that holds its widest cell and
    // head on one line.
    std::vector<double> least(n), natural(n);
    double sum_least = 0;
    for (std::size_t c = 0; c < n; ++c) {
      const ReportColumn& col = doc_.columns[c];
      const double head_w = std::max(head.horizontalAdvance(Q(col.caption)),
                                     head.horizontalAdvance(Q(col.caption2)));
      double content = 0;
      for (const auto* r : rows) {
        if (c < r->size()) content = std::max(content, body.horizontalAdvance(Q((*r)[c])));
      }
      natural[c] = std::max(head_w, content) + air;
      // A column that never wraps can only take its natural width.
      if (col.wrap_bytes <= 0) {
        least[c] = natural[c];
      } else {
        // A wrapped text keeps room for a few characters a line, whatever its heading.
        const int chars = std::max(2, col.wrap_bytes / 2);
        const double some = body.horizontalAdvance(QString(chars, QChar(0x570B)));  // 國
        least[c] = std::max(head_w, std::min(content, some)) + air;
      }
      sum_least += least[c];
    }
    const double avail = layout.page_width - gap * static_cast<double>(n > 0 ? n - 1 : 0);
    // Too wide: move on to the next candidate. The last candidate is laid out anyway, so the
    // caller still gets a layout.
    if (sum_least > avail && !last) continue;
    std::vector<double> width = least;
    double extra = avail - sum_least;
    if (extra < 0) {
      // Nothing fits: only the wrapping text columns give up room (down to two characters a
      // line); a number, code or date narrowed would overprint its neighbour. When that is not
      // enough the layout says so, and the document is not printed.
      const double two = body.horizontalAdvance(QString(2, QChar(0x570B))) + air;  // 國國
      // Each wrap column can give up whatever it has beyond two characters, and all give the same
      // fraction of it. With 30 px missing and 60 px available, each gives half; with only 20 px
      // available, each gives all of it and the layout is marked as not fitting.
      double can_give = 0;
      for (std::size_t c = 0; c < n; ++c) {
        if (doc_.columns[c].wrap_bytes > 0) can_give += std::max(0.0, least[c] - two);
      }
      const double share = can_give > 0 ? std::min(1.0, -extra / can_give) : 0;
      for (std::size_t c = 0; c < n; ++c) {
        if (doc_.columns[c].wrap_bytes > 0) width[c] -= std::max(0.0, least[c] - two) * share;
      }
      if (can_give < -extra) layout.fits = false;
      extra = 0;
    }
    // Spare room then grows every column toward its natural width by the same fraction: 30 px
    // spare against 60 px wanted gives each column half of what it lacks and leaves nothing over.
    double want = 0;
    for (std::size_t c = 0; c < n; ++c) want += natural[c] - least[c];
    if (want > 0) {
      const double share = std::min(1.0, extra / want);
      for (std::size_t c = 0; c < n; ++c) width[c] += (natural[c] - least[c]) * share;
      extra -= std::min(extra, want);
    }
    // What is left spreads over the columns in the proportions the list asks for, so the list
    // spans the page.
    double shares = 0;
    // A width_mm below 1 counts as 1, so every column gets part of the rest.
    for (const ReportColumn& col : doc_.columns) shares += std::max(col.width_mm, 1.0);
    if (extra > 0 && shares > 0) {
      for (std::size_t c = 0; c < n; ++c) {
        width[c] += extra * std::max(doc_.columns[c].width_mm, 1.0) / shares;
      }
    }
    // Offsets from the printable area's left edge, with a gap after each column.
    double x = 0;
    for (std::size_t c = 0; c < n; ++c) {
      layout.column_x.push_back(x);
      layout.column_width.push_back(width[c]);
      x += width[c] + gap;
    }
    chosen = layout;
    break;
  }
  // Leaves the device set to the chosen orientation for the measuring and painting that follow.
  SetPage(device, chosen.landscape);
  return chosen;
}

// Lines of one cell at the layout's width for that column; an index past the laid-out columns gets
// width 0.
QStringList ReportRenderer::CellLines(const ReportLayout& layout, const ReportColumn& column,
                                      std::size_t index, const QString& text,
                                      QPaintDevice* device) {
  const double width = index < layout.column_width.size() ? layout.column_width[index] : 0;
  const QFontMetricsF body(layout.body_font, device);
  // One line when the column does not wrap, the text is empty or it already fits, so only wrapping
  // columns ever break.
  if (column.wrap_bytes <= 0 || text.isEmpty() || body.horizontalAdvance(text) <= width) {
    return {text};
  }
  QTextLayout lay(text, layout.body_font, device);
  QTextOption option;
  // Breaks at spaces where possible and anywhere otherwise, so a Chinese name with no spaces still
  // wraps.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  lay.setTextOption(option);
  QStringList lines;
  lay.beginLayout();
  for (QTextLine line = lay.createLine(); line.isValid(); line = lay.createLine()) {
    line.setLineWidth(width);
    QString part = text.mid(line.textStart(), line.textLength());
    // A space where the line breaks is not printed.
    while (part.endsWith(QLatin1Char(' '))) part.chop(1);
    lines << part;
  }
  lay.endLayout();
  // Falls back to one line when the layout produced none.
  if (lines.isEmpty()) lines << text;
  return lines;
}

// A detail row's height in lines: the most lines any of its cells needs, and at least 1.
int ReportRenderer::RowLines(const Metrics& m, std::size_t row, QPaintDevice* device) const {
  int lines = 1;
  const auto& cells = doc_.rows[row];
  for (std::size_t c = 0; c < doc_.columns.size() && c < cells.size(); ++c) {
    const int n = static_cast<int>(
        CellLines(m.layout, doc_.columns[c], c, Q(cells[c]), device).size());
    lines = std::max(lines, n);
  }
  return lines;
}

// Packs the items greedily into lines no wider than the page, joined by two full-width spaces. An
// item is never split, and the first item of a line stays there even when it alone is wider.
std::vector<QString> ReportRenderer::SummaryLines(const Metrics& m, QPaintDevice* device) const {
  const QFontMetricsF body(m.layout.body_font, device);
  std::vector<QString> lines;
  QString line;
  for (const SummaryItem& item : doc_.summary) {
    const QString text = Q(item.label) + Q(item.value);
    const QString joined = line.isEmpty() ? text : line + QStringLiteral("　　") + text;
    if (!line.isEmpty() && body.horizontalAdvance(joined) > m.page.width()) {
      lines.push_back(line);
      line = text;
    } else {
      line = joined;
    }
  }
  if (!line.isEmpty()) lines.push_back(line);
  return lines;
}

// Cuts this document's rows into pages, each holding what fits under the header and column heads,
// with the summary on the final page.
std::vector<ReportRenderer::Page> ReportRenderer::Paginate(const Metrics& m,
                                                           QPaintDevice* device) const {
  std::vector<Page> pages;
  const double room = m.page.height() - m.header_h - m.head_h;
  std::vector<double> heights;
  // Each row's height is measured once: its line count times the body line height.
  for (std::size_t r = 0; r < doc_.rows.size(); ++r) {
    heights.push_back(RowLines(m, r, device) * m.line_h);
  }
  Page page;
  double used = 0;
  for (std::size_t r = 0; r < doc_.rows.size(); ++r) {
    const double h = heights[r];
    // A row that does not fit starts a new page, unless the current page is still empty, so a row
    // taller than a page gets a page to itself.
    if (used + h > room && page.end_row > page.first_row) {
      pages.push_back(page);
      page = Page{r, r, false};
      used = 0;
    }
    used += h;
    page.end_row = r + 1;
  }
  // For example, a last page holding rows 40 to 59 (end_row 60) whose summary does not fit becomes
  // rows 40 to 58, followed by a page with row 59 and the summary; a page left with no rows is
  // dropped.
  if (used + m.summary_h > room && page.end_row > page.first_row) {
    // The totals never stand alone on a page: the last row goes over with them.
    const std::size_t moved = page.end_row - 1;
    page.end_row = moved;
    if (page.end_row > page.first_row) pages.push_back(page);
    page = Page{moved, doc_.rows.size(), false};
  }
  // One page is always pushed, so a document with no rows still prints its header and summary.
  page.summary = true;
  pages.push_back(page);
  return pages;
}

// Paints one page top to bottom. The spacing used here is what MeasureWith adds up into header_h,
// head_h and summary_h, so a change on one side must be matched on the other.
void ReportRenderer::PaintPage(QPainter& p, const Metrics& m, const Page& page, int number,
                               int pages) const {
  const QRectF area = m.page;
  const QFont& body_font = m.layout.body_font;
  double y = area.top();
  p.setFont(body_font);
  p.drawText(QRectF(area.left(), y, area.width(), m.line_h), Qt::AlignHCenter | Qt::AlignVCenter,
             Q(doc_.company_name));
  y += m.line_h;
  p.setFont(title_font_);
  p.drawText(QRectF(area.left(), y, area.width(), m.title_h), Qt::AlignHCenter | Qt::AlignVCenter,
             Q(doc_.title));
  y += m.title_h;
  p.setFont(body_font);
  p.drawText(QRectF(area.left(), y, area.width() / 2, m.line_h), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("製表日期：") + Q(Str2Format(doc_.print_date_roc, kRocMask)));
  p.drawText(QRectF(area.left() + area.width() / 2, y, area.width() / 2, m.line_h),
             Qt::AlignRight | Qt::AlignVCenter,
             QStringLiteral("頁　　次：") + QString::number(number) + " / " +
                 QString::number(pages));
  y += m.line_h;
  for (const std::string& line : doc_.header_lines) {
    p.drawText(QRectF(area.left(), y, area.width(), m.line_h), Qt::AlignLeft | Qt::AlignVCenter,
               Q(line));
    y += m.line_h;
  }
  // Column heads between two rules.
  p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
  p.setFont(m.layout.head_font);
  const std::vector<double>& col_x = m.layout.column_x;
  const std::vector<double>& col_w = m.layout.column_width;
  for (std::size_t c = 0; c < doc_.columns.size(); ++c) {
    const ReportColumn& col = doc_.columns[c];
    const int align = AlignOf(col);
    p.drawText(QRectF(area.left() + col_x[c], y, col_w[c], m.line_h), align | Qt::AlignVCenter,
               Q(col.caption));
    // The second tier is drawn only when some column has a second caption; empty captions draw
    // nothing.
    if (m.head_lines > 1) {
      p.drawText(QRectF(area.left() + col_x[c], y + m.line_h, col_w[c], m.line_h),
                 align | Qt::AlignVCenter, Q(col.caption2));
    }
  }
  y += m.head_h;
  // The lower rule sits 0.15 line above the rows, inside the 0.3 line of air that head_h adds.
  p.drawLine(QPointF(area.left(), y - m.line_h * 0.15), QPointF(area.right(), y - m.line_h * 0.15));
  p.setFont(body_font);
  for (std::size_t r = page.first_row; r < page.end_row; ++r) {
    const auto& cells = doc_.rows[r];
    int lines = 1;
    // Each cell is laid out again with the same CellLines call that RowLines used, so the painted
    // height matches the paginated one.
    for (std::size_t c = 0; c < doc_.columns.size(); ++c) {
      const ReportColumn& col = doc_.columns[c];
      const QStringList parts = CellLines(m.layout, col, c,
                                          c < cells.size() ? Q(cells[c]) : QString(), p.device());
      lines = std::max(lines, static_cast<int>(parts.size()));
      // Never clipped: the column is as wide as the text it was measured for.
      for (qsizetype l = 0; l < parts.size(); ++l) {
        const QRectF cell(area.left() + col_x[c], y + static_cast<double>(l) * m.line_h, col_w[c],
                          m.line_h);
        p.drawText(cell, AlignOf(col) | Qt::AlignVCenter | Qt::TextSingleLine, parts[l]);
      }
    }
    y += lines * m.line_h;
  }
  if (!page.summary) return;
  // The 0.3 and 0.2 line of air around the rule stay within the 0.6 line that summary_h allows
  // beyond the summary lines.
  y += m.line_h * 0.3;
  p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
  y += m.line_h * 0.2;
  for (const QString& line : SummaryLines(m, p.device())) {
    p.drawText(QRectF(area.left(), y, area.width(), m.line_h), Qt::AlignLeft | Qt::AlignVCenter,
               line);
    y += m.line_h;
  }
  // A blank line, then three captions across thirds of the width: these are the two lines
  // summary_h adds for signatures.
  if (doc_.signatures) {
    y += m.line_h;
    const double third = area.width() / 3;
    const QString captions[] = {QStringLiteral("經辦："), QStringLiteral("覆核："),
                                QStringLiteral("主管：")};
    for (int i = 0; i < 3; ++i) {
      p.drawText(QRectF(area.left() + third * i, y, third, m.line_h),
                 Qt::AlignLeft | Qt::AlignVCenter, captions[i]);
    }
  }
}

ReportRenderer::Metrics ReportRenderer::MeasureWith(QPagedPaintDevice* device,
                                                    const ReportLayout& layout) const {
  SetPage(device, layout.landscape);
  Metrics m;
  m.layout = layout;
  m.px_per_mm = device->logicalDpiX() / 25.4;
  const QRectF paint_rect = device->pageLayout().paintRectPixels(device->logicalDpiX());
  m.page = QRectF(0, 0, paint_rect.width(), paint_rect.height());
  const QFontMetricsF body(layout.body_font, device);
  const QFontMetricsF title(title_font_, device);
  // Body lines are spaced 1.25 times the font height, the title 1.4 times.
  m.line_h = body.height() * 1.25;
  m.title_h = title.height() * 1.4;
  // Company line, print-date line, each header line, and the title.
  m.header_h = m.line_h * (2 + static_cast<double>(doc_.header_lines.size())) + m.title_h;
  for (const ReportColumn& c : doc_.columns) {
    if (!c.caption2.empty()) m.head_lines = 2;
  }
  // One or two head lines, plus 0.3 line for the rules.
  m.head_h = m.line_h * m.head_lines + m.line_h * 0.3;
  // At least one summary line is reserved even when there are no items.
  const double summary_lines = std::max<double>(1, static_cast<double>(SummaryLines(m, device).size()));
  m.summary_h = m.line_h * (summary_lines + 0.6 + (doc_.signatures ? 2 : 0));
  return m;
}

// Lays out and then measures this renderer's own document.
ReportRenderer::Metrics ReportRenderer::Measure(QPagedPaintDevice* device) const {
  return MeasureWith(device, Layout(device));
}

// One plain document per section. Columns, titles and flags are copied from the whole document;
// header lines, rows and summary come from the section; sections is cleared so each part paints as
// a plain list.
std::vector<ReportDocument> ReportRenderer::Parts() const {
  std::vector<ReportDocument> parts;
  for (const ReportSection& section : doc_.sections) {
    ReportDocument part = doc_;
    part.sections.clear();
    part.header_lines = section.header_lines;
    part.rows = section.rows;
    part.summary = section.summary;
    parts.push_back(std::move(part));
  }
  return parts;
}

// The cover title starts an eighth of the way down. The letter's lines are indented a tenth of the
// width on each side and spaced 1.8 times the 12-point height.
void ReportRenderer::PaintCover(QPainter& p, const Metrics& m, const ReportSection& section) const {
  const QRectF area = m.page;
  double y = area.top() + area.height() / 8;
  p.setFont(title_font_);
  p.drawText(QRectF(area.left(), y, area.width(), m.title_h), Qt::AlignHCenter | Qt::AlignVCenter,
             Q(section.cover_title));
  y += m.title_h * 2;
  // A letter, read at arm's length: larger than the list's text.
  const QFont letter = ReportFont(12);
  p.setFont(letter);
  const double line_h = QFontMetricsF(letter, p.device()).height() * 1.8;
  const double indent = area.width() / 10;
  for (const std::string& line : section.cover_lines) {
    p.drawText(QRectF(area.left() + indent, y, area.width() - 2 * indent, line_h),
               Qt::AlignLeft | Qt::AlignVCenter, Q(line));
    y += line_h;
  }
}

bool ReportRenderer::Print(QPagedPaintDevice* device) {
  // Cut or overprinted numbers are worse than no list: the caller is told instead.
  if (!Layout(device).fits) return false;
  if (!doc_.sections.empty()) {
    // Every part is measured before painting starts: the page settings are fixed by then.
    const ReportLayout layout = Layout(device);
    std::vector<ReportDocument> parts = Parts();
    std::vector<ReportRenderer> renderers;
    renderers.reserve(parts.size());
    std::vector<Metrics> metrics;
    for (const ReportDocument& part : parts) renderers.emplace_back(part);
    // MeasureWith calls SetPage, so every part is measured before the QPainter is constructed.
    for (const ReportRenderer& r : renderers) metrics.push_back(r.MeasureWith(device, layout));
    QPainter painter(device);
    bool first = true;
    for (std::size_t s = 0; s < parts.size(); ++s) {
      const ReportSection& section = doc_.sections[s];
      // A cover page is printed only when the section has a title or lines.
      if (!section.cover_title.empty() || !section.cover_lines.empty()) {
        // first limits newPage to the gaps between pages: whatever page comes first, cover or
        // list, uses the sheet the painter opened.
        if (!first) device->newPage();
        first = false;
        PaintCover(painter, metrics[s], section);
      }
      ReportDocument& part = parts[s];
      const std::vector<Page> pages = renderers[s].Paginate(metrics[s], device);
      // {pages} counts this part's list pages only, not its cover. Only the first occurrence in
      // each value is replaced; 7 is the placeholder's length.
      const std::string count = std::to_string(pages.size());
      for (SummaryItem& item : part.summary) {
        const std::size_t at = item.value.find("{pages}");
        if (at != std::string::npos) item.value.replace(at, 7, count);
      }
      for (std::size_t i = 0; i < pages.size(); ++i) {
        if (!first) device->newPage();
        first = false;
        renderers[s].PaintPage(painter, metrics[s], pages[i], static_cast<int>(i) + 1,
                               static_cast<int>(pages.size()));
      }
    }
    painter.end();
    return true;
  }
  // Without sections, Measure lays out and measures the document itself.
  const Metrics m = Measure(device);
  QPainter painter(device);
  const std::vector<Page> pages = Paginate(m, device);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) device->newPage();
    PaintPage(painter, m, pages[i], static_cast<int>(i) + 1, static_cast<int>(pages.size()));
  }
  painter.end();
  return true;
}

// Number of sheets Print produces: for a sectioned document, each cover plus each part's list
// pages.
int ReportRenderer::PageCount(QPagedPaintDevice* device) {
  if (!doc_.sections.empty()) {
    const ReportLayout layout = Layout(device);
    const std::vector<ReportDocument> parts = Parts();
    int count = 0;
    for (std::size_t s = 0; s < parts.size(); ++s) {
      const ReportSection& section = doc_.sections[s];
      if (!section.cover_title.empty() || !section.cover_lines.empty()) ++count;
      const ReportRenderer renderer(parts[s]);
      count += static_cast<int>(
          renderer.Paginate(renderer.MeasureWith(device, layout), device).size());
    }
    return count;
  }
  return static_cast<int>(Paginate(Measure(device), device).size());
}

// Row ranges of each page; for a sectioned document, only those of the first part's list.
std::vector<ReportRenderer::PageRows> ReportRenderer::Pages(QPagedPaintDevice* device) const {
  std::vector<PageRows> out;
  if (!doc_.sections.empty()) {
    const ReportLayout layout = Layout(device);
    const std::vector<ReportDocument> parts = Parts();
    const ReportRenderer renderer(parts.front());
    for (const Page& p : renderer.Paginate(renderer.MeasureWith(device, layout), device)) {
      out.push_back({p.first_row, p.end_row});
    }
    return out;
  }
  for (const Page& p : Paginate(Measure(device), device)) out.push_back({p.first_row, p.end_row});
  return out;
}

// Paints into a temporary file beside the target and only then renames it onto the path, so the
// target is never left half written.
bool WritePdf(const ReportDocument& document, const QString& path, QString* error) {
  const QFileInfo target(path);
  // Kept in the same directory so the rename stays on one filesystem; the leading dot hides the
  // file, and QTemporaryFile fills in the XXXXXX.
  QTemporaryFile temp(target.absolutePath() + "/." + target.fileName() + ".XXXXXX");
  if (!temp.open()) {
    if (error) *error = QStringLiteral("檔案開啟失敗：") + target.absolutePath();
    return false;
  }
  // Opening creates the file; closing it lets QPdfWriter write to it by name.
  temp.close();
  bool painted = false;
  {
    QPdfWriter writer(temp.fileName());
    // At 300 dpi, the px_per_mm used in Layout and MeasureWith comes to 300 / 25.4 ≈ 11.8.
    writer.setResolution(300);
    writer.setTitle(QString::fromStdString(document.title));
    writer.setCreator(QStringLiteral("DUVO"));
    painted = ReportRenderer(document).Print(&writer);
  }
  // Print returns false only when the columns do not fit, so the message names too many columns.
  if (!painted) {
    if (error) *error = QStringLiteral("報表欄位過多，A4 橫印亦無法容納：") + path;
    return false;
  }
  // rename() replaces the old file in one step: a failure leaves the old one whole.
  if (std::rename(QFile::encodeName(temp.fileName()).constData(),
                  QFile::encodeName(path).constData()) != 0) {
    if (error) *error = QStringLiteral("檔案開啟失敗：") + path;
    return false;
  }
  // After the rename nothing is left under the temporary name; on every earlier return,
  // QTemporaryFile deletes it.
  temp.setAutoRemove(false);
  return true;
}

}  // namespace duvo::report
