// Lays a report document out on A4 pages and paints it on a printer, a PDF writer or a preview.
// Painting needs QtGui only, so the command-line program writes PDF files without the widgets.
#ifndef DUVO_REPORT_REPORT_RENDERER_H_
#define DUVO_REPORT_REPORT_RENDERER_H_

#include <QFont>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QString>
#include <vector>

#include "report/report_document.h"

namespace duvo::report {

class ReportRenderer {
 public:
  explicit ReportRenderer(const ReportDocument& document);

  // Paints every page on the device (a QPrinter or a QPdfWriter), setting A4 and the orientation.
  void Print(QPagedPaintDevice* device);
  // The number of pages the document takes on the device.
  int PageCount(QPagedPaintDevice* device);

 private:
  struct Page {
    std::size_t first_row = 0;
    std::size_t end_row = 0;
    bool summary = false;
  };
  struct Metrics;
  Metrics Measure(QPagedPaintDevice* device) const;
  std::vector<Page> Paginate(const Metrics& m) const;
  void PaintPage(QPainter& p, const Metrics& m, const Page& page, int number, int pages) const;
  void PaintCover(QPainter& p, const Metrics& m, const ReportSection& section) const;
  // The document of each part, when the document has parts.
  std::vector<ReportDocument> Parts() const;
  int RowLines(std::size_t row) const;

  const ReportDocument& doc_;
  QFont title_font_;
  QFont body_font_;
  QFont head_font_;
};

// Writes the document as a PDF file (whole or absent). False with a message.
bool WritePdf(const ReportDocument& document, const QString& path, QString* error);

}  // namespace duvo::report

#endif  // DUVO_REPORT_REPORT_RENDERER_H_
