#include "report/report_renderer.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <algorithm>
#include <memory>

#include "core/dates.h"

namespace duvo::report {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr double kMarginMm = 12.0;

}  // namespace

struct ReportRenderer::Metrics {
  double px_per_mm = 1;
  QRectF page;        // the printable area inside the margins
  double title_h = 0;
  double line_h = 0;  // one body line
  double header_h = 0;
  double head_h = 0;  // column heads
  double summary_h = 0;
  std::vector<double> col_x;  // left edge of each column
  std::vector<double> col_w;
  int head_lines = 1;
};

namespace {
// Latin letters and digits come from DejaVu Sans, Chinese from Noto Sans CJK TC: with the CJK
// font alone, the PDF's text layer loses digits that follow letters (account and customer
// numbers could then not be searched or copied).
QFont ReportFont(int points, QFont::Weight weight = QFont::Normal) {
  QFont font(QStringLiteral("DejaVu Sans"), points, weight);
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK TC")});
  return font;
}
}  // namespace

ReportRenderer::ReportRenderer(const ReportDocument& document) : doc_(document) {
  title_font_ = ReportFont(14, QFont::Bold);
  head_font_ = ReportFont(9, QFont::Bold);
  body_font_ = ReportFont(9);
}

int ReportRenderer::RowLines(std::size_t row) const {
  int lines = 1;
  const auto& cells = doc_.rows[row];
  for (std::size_t c = 0; c < doc_.columns.size(); ++c) {
    const std::string text = c < cells.size() ? cells[c] : std::string();
    lines = std::max(lines, static_cast<int>(CellLines(doc_.columns[c], text).size()));
  }
  return lines;
}

std::vector<ReportRenderer::Page> ReportRenderer::Paginate(const Metrics& m) const {
  std::vector<Page> pages;
  const double room = m.page.height() - m.header_h - m.head_h;
  Page page;
  double used = 0;
  for (std::size_t r = 0; r < doc_.rows.size(); ++r) {
    const double h = RowLines(r) * m.line_h;
    if (used + h > room && page.end_row > page.first_row) {
      pages.push_back(page);
      page = Page{r, r, false};
      used = 0;
    }
    used += h;
    page.end_row = r + 1;
  }
  if (used + m.summary_h > room && page.end_row > page.first_row) {
    pages.push_back(page);
    page = Page{doc_.rows.size(), doc_.rows.size(), false};
  }
  page.summary = true;
  pages.push_back(page);
  return pages;
}

void ReportRenderer::PaintPage(QPainter& p, const Metrics& m, const Page& page, int number,
                               int pages) const {
  const QRectF area = m.page;
  double y = area.top();
  p.setFont(body_font_);
  p.drawText(QRectF(area.left(), y, area.width(), m.line_h), Qt::AlignHCenter | Qt::AlignVCenter,
             Q(doc_.company_name));
  y += m.line_h;
  p.setFont(title_font_);
  p.drawText(QRectF(area.left(), y, area.width(), m.title_h), Qt::AlignHCenter | Qt::AlignVCenter,
             Q(doc_.title));
  y += m.title_h;
  p.setFont(body_font_);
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
  p.setFont(head_font_);
  for (std::size_t c = 0; c < doc_.columns.size(); ++c) {
    const ReportColumn& col = doc_.columns[c];
    const int align = col.align == Align::kRight    ? Qt::AlignRight
                      : col.align == Align::kCenter ? Qt::AlignHCenter
                                                    : Qt::AlignLeft;
    p.drawText(QRectF(m.col_x[c], y, m.col_w[c], m.line_h), align | Qt::AlignVCenter,
               Q(col.caption));
    if (m.head_lines > 1) {
      p.drawText(QRectF(m.col_x[c], y + m.line_h, m.col_w[c], m.line_h), align | Qt::AlignVCenter,
                 Q(col.caption2));
    }
  }
  y += m.head_h;
  p.drawLine(QPointF(area.left(), y - m.line_h * 0.15), QPointF(area.right(), y - m.line_h * 0.15));
  p.setFont(body_font_);
  for (std::size_t r = page.first_row; r < page.end_row; ++r) {
    const auto& cells = doc_.rows[r];
    int lines = 1;
    for (std::size_t c = 0; c < doc_.columns.size(); ++c) {
      const ReportColumn& col = doc_.columns[c];
      const int align = col.align == Align::kRight    ? Qt::AlignRight
                        : col.align == Align::kCenter ? Qt::AlignHCenter
                                                      : Qt::AlignLeft;
      std::vector<std::string> parts = CellLines(col, c < cells.size() ? cells[c] : std::string());
      lines = std::max(lines, static_cast<int>(parts.size()));
      for (std::size_t l = 0; l < parts.size(); ++l) {
        const QRectF cell(m.col_x[c], y + static_cast<double>(l) * m.line_h, m.col_w[c], m.line_h);
        p.save();
        p.setClipRect(cell);
        p.drawText(cell, align | Qt::AlignVCenter, Q(parts[l]));
        p.restore();
      }
    }
    y += lines * m.line_h;
  }
  if (!page.summary) return;
  y += m.line_h * 0.3;
  p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
  y += m.line_h * 0.2;
  QString totals;
  for (const SummaryItem& item : doc_.summary) {
    if (!totals.isEmpty()) totals += QStringLiteral("　　");
    totals += Q(item.label) + Q(item.value);
  }
  if (!totals.isEmpty()) {
    p.drawText(QRectF(area.left(), y, area.width(), m.line_h), Qt::AlignLeft | Qt::AlignVCenter,
               totals);
    y += m.line_h;
  }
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

ReportRenderer::Metrics ReportRenderer::Measure(QPagedPaintDevice* device) const {
  device->setPageSize(QPageSize(QPageSize::A4));
  device->setPageOrientation(doc_.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  device->setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                         QPageLayout::Millimeter);
  Metrics m;
  m.px_per_mm = device->logicalDpiX() / 25.4;
  const QRectF paint_rect = device->pageLayout().paintRectPixels(device->logicalDpiX());
  m.page = QRectF(0, 0, paint_rect.width(), paint_rect.height());
  const QFontMetricsF body(body_font_, device);
  const QFontMetricsF title(title_font_, device);
  m.line_h = body.height() * 1.25;
  m.title_h = title.height() * 1.4;
  m.header_h = m.line_h * (2 + static_cast<double>(doc_.header_lines.size())) + m.title_h;
  for (const ReportColumn& c : doc_.columns) {
    if (!c.caption2.empty()) m.head_lines = 2;
  }
  m.head_h = m.line_h * m.head_lines + m.line_h * 0.3;
  m.summary_h = m.line_h * (doc_.signatures ? 3.6 : 1.6);
  // Columns wider than the page are narrowed together.
  double total_mm = 0;
  for (const ReportColumn& c : doc_.columns) total_mm += c.width_mm;
  const double scale =
      total_mm * m.px_per_mm > m.page.width() ? m.page.width() / (total_mm * m.px_per_mm) : 1.0;
  double x = m.page.left();
  for (const ReportColumn& c : doc_.columns) {
    const double w = c.width_mm * m.px_per_mm * scale;
    m.col_x.push_back(x);
    m.col_w.push_back(w - m.px_per_mm);  // a millimetre between columns
    x += w;
  }
  return m;
}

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

void ReportRenderer::Print(QPagedPaintDevice* device) {
  if (!doc_.sections.empty()) {
    // Every part is measured before painting starts: the page settings are fixed by then.
    std::vector<ReportDocument> parts = Parts();
    std::vector<ReportRenderer> renderers;
    renderers.reserve(parts.size());
    std::vector<Metrics> metrics;
    for (const ReportDocument& part : parts) renderers.emplace_back(part);
    for (const ReportRenderer& r : renderers) metrics.push_back(r.Measure(device));
    QPainter painter(device);
    bool first = true;
    for (std::size_t s = 0; s < parts.size(); ++s) {
      const ReportSection& section = doc_.sections[s];
      if (!section.cover_title.empty() || !section.cover_lines.empty()) {
        if (!first) device->newPage();
        first = false;
        PaintCover(painter, metrics[s], section);
      }
      ReportDocument& part = parts[s];
      const std::vector<Page> pages = renderers[s].Paginate(metrics[s]);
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
    return;
  }
  const Metrics m = Measure(device);
  QPainter painter(device);
  const std::vector<Page> pages = Paginate(m);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) device->newPage();
    PaintPage(painter, m, pages[i], static_cast<int>(i) + 1, static_cast<int>(pages.size()));
  }
  painter.end();
}

int ReportRenderer::PageCount(QPagedPaintDevice* device) {
  if (!doc_.sections.empty()) {
    const std::vector<ReportDocument> parts = Parts();
    int count = 0;
    for (std::size_t s = 0; s < parts.size(); ++s) {
      const ReportSection& section = doc_.sections[s];
      if (!section.cover_title.empty() || !section.cover_lines.empty()) ++count;
      const ReportRenderer renderer(parts[s]);
      count += static_cast<int>(renderer.Paginate(renderer.Measure(device)).size());
    }
    return count;
  }
  return static_cast<int>(Paginate(Measure(device)).size());
}

bool WritePdf(const ReportDocument& document, const QString& path, QString* error) {
  const QFileInfo target(path);
  QTemporaryFile temp(target.absolutePath() + "/." + target.fileName() + ".XXXXXX");
  if (!temp.open()) {
    if (error) *error = QStringLiteral("檔案開啟失敗：") + target.absolutePath();
    return false;
  }
  temp.close();
  {
    QPdfWriter writer(temp.fileName());
    writer.setResolution(300);
    writer.setTitle(QString::fromStdString(document.title));
    writer.setCreator(QStringLiteral("DUVO"));
    ReportRenderer(document).Print(&writer);
  }
  QFile::remove(path);
  if (!temp.rename(path)) {
    if (error) *error = QStringLiteral("檔案開啟失敗：") + path;
    return false;
  }
  temp.setAutoRemove(false);
  return true;
}

}  // namespace duvo::report
