// Writes the rows of a grid into an .xlsx workbook: the title at C1 in 16 pt, subtitle lines,
// a header row with the grid's captions and widths, one row per data row, an empty row and the
// footer lines. Numbers stay numbers, shown "#,##0", and so do the footer's counts and totals;
// everything else is text, so codes keep their leading zeros.
#ifndef DUVO_CORE_SPREADSHEET_WRITER_H_
#define DUVO_CORE_SPREADSHEET_WRITER_H_

#include <filesystem>
#include <string>
#include <vector>

namespace duvo {

struct SheetColumn {
  std::string caption;
  double width_chars = 10;
  bool numeric = false;  // an amount: written as a number when the displayed text is one
};

struct SheetLayout {
  std::string title;     // also the sheet's name
  std::string subtitle;  // lines separated by "#", cells by ";"
  std::vector<SheetColumn> columns;
  std::vector<std::vector<std::string>> rows;  // displayed texts, one per column
  // Only rows whose first column is "*"; the first (mark) column is left out.
  bool selected_only = false;
  // Lines; ";" separates cells. A cell of digits (with separators) is a number in the sheet.
  std::vector<std::string> footer;
};

inline constexpr char kExcelDone[] = "匯出至Excel成功!";
inline constexpr char kExcelFailed[] = "匯出至Excel錯誤!";

struct SheetWrite {
  bool ok = false;
  std::string message;  // kExcelDone, or kExcelFailed with the reason
  std::size_t rows_written = 0;
};

// Writes the workbook; the file appears whole or not at all (an existing file is replaced only
// when the new one is complete).
SheetWrite WriteXlsx(const SheetLayout& layout, const std::filesystem::path& target);

// The name a sheet gets for a title: characters Excel forbids replaced, at most 31 characters.
std::string SheetName(const std::string& title);

}  // namespace duvo

#endif  // DUVO_CORE_SPREADSHEET_WRITER_H_
