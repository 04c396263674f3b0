// A printed list: page header (company, title, print date, page of pages), column heads, detail
// rows whose text columns wrap at a number of Big5 bytes, and a summary band with totals and the
// signature captions. The same document goes to the preview, the printer and PDF.
#ifndef DUVO_REPORT_REPORT_DOCUMENT_H_
#define DUVO_REPORT_REPORT_DOCUMENT_H_

#include <string>
#include <vector>

namespace duvo::report {

enum class Align { kLeft, kRight, kCenter };

struct ReportColumn {
  std::string caption;   // first line of the column head
  std::string caption2;  // optional second line
  double width_mm = 20;
  int wrap_bytes = 0;  // 0: one line, cut to the width; otherwise lines of this many Big5 bytes
  Align align = Align::kLeft;
};

struct SummaryItem {
  std::string label;  // "筆數合計："
  std::string value;
};

// A part of a document that starts on a new page and counts its own pages: an optional cover page
// (a title and lines of text), then its own list under the document's columns. "{pages}" in a
// summary value stands for the number of list pages of the part.
struct ReportSection {
  std::string cover_title;
  std::vector<std::string> cover_lines;
  std::vector<std::string> header_lines;
  std::vector<std::vector<std::string>> rows;
  std::vector<SummaryItem> summary;
};

struct ReportDocument {
  std::string company_name;
  std::string title;
  std::string print_date_roc;               // seven digits; shown "XXX/XX/XX"
  std::vector<std::string> header_lines;    // further lines under the title ("檔案批號：…")
  std::vector<ReportColumn> columns;
  std::vector<std::vector<std::string>> rows;
  std::vector<SummaryItem> summary;
  bool signatures = true;  // "經辦：", "覆核：", "主管："
  bool landscape = false;
  // When given, the document is these parts one after another; its own header lines, rows and
  // summary are then not printed.
  std::vector<ReportSection> sections;
};

// The lines of a cell as printed: wrapped at the column's byte count (never inside a character),
// or the whole text on one line.
std::vector<std::string> CellLines(const ReportColumn& column, const std::string& text);

}  // namespace duvo::report

#endif  // DUVO_REPORT_REPORT_DOCUMENT_H_
