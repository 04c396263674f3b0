// A printed list: page header (company, title, print date, page of pages), column heads, detail
// rows, and a summary band with totals and the signature captions. The same document goes to the
// preview, the printer and PDF. The renderer sizes the columns from what they hold, so a number
// or a code always prints whole.
#ifndef DUVO_REPORT_REPORT_DOCUMENT_H_
#define DUVO_REPORT_REPORT_DOCUMENT_H_

#include <string>
#include <vector>

namespace duvo::report {

enum class Align { kLeft, kRight, kCenter };

struct ReportColumn {
  std::string caption;   // first line of the column head
  std::string caption2;  // optional second line
  // The column's share of the room left over once every column holds what it must (its widest
  // cell and its heading); never a limit: a column is always as wide as its content needs.
  double width_mm = 20;
  // 0: numbers, codes, dates: always one line, the column as wide as its widest cell.
  // Otherwise text (names, addresses, messages) that wraps at the column's measured width when
  // the page is too narrow for it on one line; the number is the Big5 bytes a line is meant to
  // hold at the least (the column is never narrower than the text would need for it).
  int wrap_bytes = 0;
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
  // Landscape from the start; otherwise the renderer turns the page when the columns need it.
  bool landscape = false;
  // When given, the document is these parts one after another; its own header lines, rows and
  // summary are then not printed.
  std::vector<ReportSection> sections;
};

}  // namespace duvo::report

#endif  // DUVO_REPORT_REPORT_DOCUMENT_H_
