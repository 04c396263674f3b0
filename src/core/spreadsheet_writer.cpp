/*
 * Turns a SheetLayout into an .xlsx file through libxlsxwriter. WriteXlsx lays out the title,
 * subtitle, header, data and footer rows from top to bottom with one running row counter. It uses
 * AsNumber and IsTotal to decide which cells become numbers, and SheetName to name the worksheet.
 * The workbook is written to a temporary file beside the target through the Workbook wrapper, and
 * only a file that closed without error is renamed onto the target.
 */
#include "core/spreadsheet_writer.h"

#include <xlsxwriter.h>

#include <cstdlib>
#include <system_error>

#include "core/big5_text.h"
#include "shared/strings.h"

namespace duvo {
namespace {

// The number a displayed text stands for ("1,234" -> 1234), when it is one.
bool AsNumber(const std::string& text, double* value) {
  // Commas are removed before parsing. For example, " 8,884,097 " becomes "8884097".
  std::string plain;
  for (char c : Trim(text)) {
    if (c != ',') plain.push_back(c);
  }
  if (plain.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(plain.c_str(), &end);
  // The text counts as a number only if strtod consumed every character. "12a" fails, while
  // "1,234" gives 1234.
  return end && *end == '\0';
}

// A footer cell that holds a count or a total ("60", "8,884,097"): digits, separators, a sign.
bool IsTotal(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  bool digit = false;
  // A minus sign is allowed only as the first character, and at least one digit is required.
  // "-1,234" passes; "," and "1.5" do not.
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != ',' && !(c == '-' && i == 0)) {
      return false;
    }
  }
  return digit;
}

// Owns the libxlsxwriter handle. Close hands the handle over and clears book_, so the destructor
// closes the workbook only when Close was not reached, as on an early return.
class Workbook {
 public:
  explicit Workbook(const std::string& path) {
    lxw_workbook_options options = {};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = nullptr;
    book_ = workbook_new_opt(path.c_str(), &options);
  }
  ~Workbook() {
    if (book_) workbook_close(book_);
  }
  lxw_workbook* get() const { return book_; }
  lxw_error Close() {
    lxw_error e = workbook_close(book_);
    book_ = nullptr;
    return e;
  }

 private:
  lxw_workbook* book_ = nullptr;
};

}  // namespace

std::string SheetName(const std::string& title) {
  std::string name;
  for (char c : Trim(title)) {
    const bool forbidden = c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' ||
                           c == '\\' || c == '\'';
    name.push_back(forbidden ? '_' : c);
  }
  // At most 31 characters, never half of one.
  std::size_t i = 0;
  std::size_t count = 0;
  // The loop steps by whole UTF-8 sequences, as measured by Utf8SequenceLength from each lead
  // byte, and stops after 31 characters.
  while (i < name.size() && count < 31) {
    i += Utf8SequenceLength(static_cast<unsigned char>(name[i]));
    ++count;
  }
  // The min guards against a final sequence whose stated length runs past the end of the string.
  name.resize(std::min(i, name.size()));
  return name.empty() ? std::string("Sheet1") : name;
}

SheetWrite WriteXlsx(const SheetLayout& layout, const std::filesystem::path& target) {
  SheetWrite result;
  result.message = kExcelFailed;
  // The data goes to "<target>.tmp-xlsx" first. A stale temporary file from an earlier run is
  // removed so workbook_new_opt starts fresh.
  std::filesystem::path temp = target;
  temp += ".tmp-xlsx";
  std::error_code ec;
  std::filesystem::remove(temp, ec);
  {
    Workbook book(temp.string());
    if (!book.get()) return result;
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), SheetName(layout.title).c_str());
    if (!sheet) return result;
    lxw_format* title = workbook_add_format(book.get());
    format_set_font_size(title, 16);
    lxw_format* text = workbook_add_format(book.get());
    format_set_num_format(text, "@");
    // Amounts read as numbers a sheet can add up, shown with thousands separators.
    lxw_format* amount = workbook_add_format(book.get());
    format_set_num_format(amount, "#,##0");
    lxw_format* header = workbook_add_format(book.get());
    format_set_bold(header);
    format_set_num_format(header, "@");

    // The title goes in row 0, column 2, which is C1.
    worksheet_write_string(sheet, 0, 2, layout.title.c_str(), title);
    lxw_row_t row = 1;
    if (!layout.subtitle.empty()) {
      // Each "#" line gets its own row, and each ";" cell its own column. An empty cell still
      // advances the column. For example, "a;;b#c" puts a in A2, b in C2 and c in A3.
      for (const std::string& line : Split(layout.subtitle, '#')) {
        lxw_col_t col = 0;
        for (const std::string& cell : Split(line, ';')) {
          if (!cell.empty()) worksheet_write_string(sheet, row, col, cell.c_str(), text);
          ++col;
        }
        ++row;
      }
    }
    // With selected_only, column 0 holds the mark and is not written. Every other column shifts
    // left by one.
    const std::size_t first = layout.selected_only ? 1 : 0;
    for (std::size_t c = first; c < layout.columns.size(); ++c) {
      const auto col = static_cast<lxw_col_t>(c - first);
      worksheet_write_string(sheet, row, col, layout.columns[c].caption.c_str(), header);
      worksheet_set_column(sheet, col, col, layout.columns[c].width_chars, nullptr);
    }
    ++row;
    for (const std::vector<std::string>& data : layout.rows) {
      // Only marked rows are written, and rows_written counts just those.
      if (layout.selected_only && (data.empty() || data[0] != "*")) continue;
      for (std::size_t c = first; c < layout.columns.size() && c < data.size(); ++c) {
        const auto col = static_cast<lxw_col_t>(c - first);
        double number = 0;
        // A numeric column gets a real number only when its text parses. Otherwise the text is
        // written with the "@" format, so a code like "007" keeps its zeros.
        if (layout.columns[c].numeric && AsNumber(data[c], &number)) {
          worksheet_write_number(sheet, row, col, number, amount);
        } else if (!data[c].empty()) {
          worksheet_write_string(sheet, row, col, data[c].c_str(), text);
        }
      }
      ++row;
      ++result.rows_written;
    }
    ++row;  // one empty row before the footer
    for (const std::string& line : layout.footer) {
      lxw_col_t col = 0;
      for (const std::string& cell : Split(line, ';')) {
        double number = 0;
        // Footer cells made only of digits, commas and a leading sign become numbers. Other
        // non-empty cells are written with the default format.
        if (IsTotal(cell) && AsNumber(cell, &number)) {
          worksheet_write_number(sheet, row, col, number, amount);
        } else if (!cell.empty()) {
          worksheet_write_string(sheet, row, col, cell.c_str(), nullptr);
        }
        ++col;
      }
      ++row;
    }
    // A failed close leaves a partial file, so the temporary file is removed and the target is
    // left untouched.
    if (book.Close() != LXW_NO_ERROR) {
      std::filesystem::remove(temp, ec);
      return result;
    }
  }
  // The rename happens after the workbook scope has ended, so the file is complete. It replaces
  // any existing target in one step.
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    // The message names the target so the user can see which file could not be written.
    result.message = std::string(kExcelFailed) + "（" + target.string() + "）";
    return result;
  }
  result.ok = true;
  result.message = kExcelDone;
  return result;
}

}  // namespace duvo
