// Whether a report prints every value whole: each cell's lines, measured in the font they print
// in, fit their column; a number, code or date stays on one line; the lines of a wrapped text
// hold every character of it; the column heads fit too.
#ifndef DUVO_TESTS_SUPPORT_REPORT_FIT_H_
#define DUVO_TESTS_SUPPORT_REPORT_FIT_H_

#include <QFontMetricsF>
#include <QPdfWriter>
#include <QString>

#include "report/report_renderer.h"

namespace duvo::testing {

// Empty when everything fits; otherwise what does not, and where.
inline QString ReportMisfit(const report::ReportDocument& doc, QPdfWriter* device) {
  using report::ReportRenderer;
  const report::ReportLayout layout = ReportRenderer(doc).Layout(device);
  if (!layout.fits) return QStringLiteral("the columns do not fit on the page");
  if (layout.body_points < report::kLeastBodyPoints) return QStringLiteral("font too small");
  const QFontMetricsF body(layout.body_font, device);
  const QFontMetricsF head(layout.head_font, device);
  double right = 0;
  for (std::size_t c = 0; c < doc.columns.size(); ++c) {
    const report::ReportColumn& col = doc.columns[c];
    const double width = layout.column_width[c];
    right = std::max(right, layout.column_x[c] + width);
    for (const std::string& caption : {col.caption, col.caption2}) {
      if (head.horizontalAdvance(QString::fromStdString(caption)) > width) {
        return QStringLiteral("heading %1 cut").arg(QString::fromStdString(caption));
      }
    }
  }
  if (right > layout.page_width + 0.5) return QStringLiteral("the columns run off the page");
  std::vector<const std::vector<std::string>*> rows;
  for (const auto& r : doc.rows) rows.push_back(&r);
  for (const report::ReportSection& s : doc.sections) {
    for (const auto& r : s.rows) rows.push_back(&r);
  }
  for (const auto* row : rows) {
    for (std::size_t c = 0; c < doc.columns.size() && c < row->size(); ++c) {
      const report::ReportColumn& col = doc.columns[c];
      const QString text = QString::fromStdString((*row)[c]);
      const QStringList lines = ReportRenderer::CellLines(layout, col, c, text, device);
      const QString where = QStringLiteral("column %1 (%2), cell \"%3\"")
                                .arg(c)
                                .arg(QString::fromStdString(col.caption), text);
      if (col.wrap_bytes <= 0 && lines.size() != 1) return where + " wraps";
      QString joined;
      for (const QString& line : lines) {
        if (body.horizontalAdvance(line) > layout.column_width[c]) {
          return where + QStringLiteral(": line \"%1\" wider than its column").arg(line);
        }
        joined += line;
      }
      // Only the spaces where a line breaks may go.
      if (QString(joined).remove(' ') != QString(text).remove(' ')) {
        return where + QStringLiteral(" loses characters: \"%1\"").arg(lines.join('|'));
      }
    }
  }
  return {};
}

}  // namespace duvo::testing

#endif  // DUVO_TESTS_SUPPORT_REPORT_FIT_H_
