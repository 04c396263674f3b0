// Lays a report document out on A4 pages and paints it on a printer, a PDF writer or a preview.
// Painting needs QtGui only, so the command-line program writes PDF files without the widgets.
#ifndef DUVO_REPORT_REPORT_RENDERER_H_
#define DUVO_REPORT_REPORT_RENDERER_H_

#include <QFont>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <vector>

#include "report/report_document.h"

namespace duvo::report {

// The body text's size: 9 points when the columns allow it, never below 7 (smaller is not read
// reliably on a printed A4 page).
inline constexpr double kBodyPoints = 9.0;
inline constexpr double kLeastBodyPoints = 7.0;

// How the columns lie on the page, chosen from the measured width of what they hold: portrait
// at 9 or 8 points, else landscape from 9 points down to 7; one-line columns as wide as their
// widest cell and heading, the wrapping ones sharing the rest.
struct ReportLayout {
  bool landscape = false;
  double body_points = kBodyPoints;
  QFont body_font;
  QFont head_font;
  double page_width = 0;            // device pixels inside the margins
  std::vector<double> column_x;     // left edge of each column's text
  std::vector<double> column_width; // the room of each column's text
  // False when even landscape at the least size cannot hold every one-line column whole.
  bool fits = true;
};

class ReportRenderer {
 public:
  explicit ReportRenderer(const ReportDocument& document);

  // Paints every page on the device (a QPrinter or a QPdfWriter), setting A4 and the orientation.
  // False, with nothing painted, when the one-line columns do not fit even landscape at the
  // least size (the layout's fits).
  bool Print(QPagedPaintDevice* device);
  // The number of pages the document takes on the device.
  int PageCount(QPagedPaintDevice* device);
  // The layout the document (every part of it) takes; sets the device's page.
  ReportLayout Layout(QPagedPaintDevice* device) const;
  // The lines a cell prints as: one line in a one-line column; in a wrapping column, lines of
  // the column's measured width, broken between words or characters, never inside one.
  static QStringList CellLines(const ReportLayout& layout, const ReportColumn& column,
                               std::size_t index, const QString& text, QPaintDevice* device);
  // The rows of each page of the document's list (of its first part when it has parts), and
  // the page that carries the totals: the last one.
  struct PageRows {
    std::size_t first_row = 0;
    std::size_t end_row = 0;
  };
  std::vector<PageRows> Pages(QPagedPaintDevice* device) const;

 private:
  struct Page {
    std::size_t first_row = 0;
    std::size_t end_row = 0;
    bool summary = false;
  };
  struct Metrics;
  Metrics Measure(QPagedPaintDevice* device) const;
  Metrics MeasureWith(QPagedPaintDevice* device, const ReportLayout& layout) const;
  std::vector<Page> Paginate(const Metrics& m, QPaintDevice* device) const;
  void PaintPage(QPainter& p, const Metrics& m, const Page& page, int number, int pages) const;
  void PaintCover(QPainter& p, const Metrics& m, const ReportSection& section) const;
  // The document of each part, when the document has parts.
  std::vector<ReportDocument> Parts() const;
  int RowLines(const Metrics& m, std::size_t row, QPaintDevice* device) const;
  // The summary items grouped into lines that fit the page's width.
  std::vector<QString> SummaryLines(const Metrics& m, QPaintDevice* device) const;

  const ReportDocument& doc_;
  QFont title_font_;
};

// Writes the document as a PDF file (whole or absent). False with a message.
bool WritePdf(const ReportDocument& document, const QString& path, QString* error);

}  // namespace duvo::report

#endif  // DUVO_REPORT_REPORT_RENDERER_H_
