/*
 * Reads one sheet of a workbook into a grid of text cells, where the row and column indexes match
 * the sheet's own places. ReadSpreadsheet checks the file's first two bytes and sends a ZIP
 * archive to ReadXlsx and anything else to ReadXls. ReadXlsx uses libzip and pugixml: it finds the
 * chosen sheet's part through workbook.xml and its relationships, loads the shared strings, and
 * gathers the non-empty cells into a sparse map before laying them out densely. ReadXls lets
 * FreeXL walk the sheet's dimensions. Both readers cap sizes, and on any failure they return a
 * SheetRead whose ok stays false and whose message says why.
 */
#include "exchange/spreadsheet_reader.h"

#include <freexl.h>
#include <zip.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <pugixml.hpp>

#include "shared/strings.h"

namespace duvo::exchange {
namespace {

// Parts of a workbook larger than this are refused: a sheet of a real import is far smaller,
// and a crafted archive must not fill the memory.
constexpr zip_uint64_t kMaxPartBytes = 256ull * 1024 * 1024;
// Caps two things in both readers: the count of non-empty cells stored, and the product of rows
// and columns in the dense grid.
constexpr std::size_t kMaxCells = 20'000'000;

// Deleter for unique_ptr, so the archive is closed on every return path of ReadXlsx.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_close(z); }
};

// Reads one archive member whole into out. Returns false if the member is missing, its size is
// unknown or above kMaxPartBytes, it cannot be opened, or fewer bytes arrive than the stat
// promised; out may already be resized when false comes back.
bool ReadPart(zip_t* zip, const std::string& name, std::string* out) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(zip, name.c_str(), 0, &st) != 0) return false;
  // The buffer is sized from the stat, so an unknown size is refused rather than guessed.
  if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxPartBytes) return false;
  zip_file_t* file = zip_fopen(zip, name.c_str(), 0);
  if (!file) return false;
  out->resize(st.size);
  zip_int64_t n = zip_fread(file, out->data(), st.size);
  zip_fclose(file);
  return n >= 0 && static_cast<zip_uint64_t>(n) == st.size;
}

std::string TextOf(pugi::xml_node node) {
  // Text of a shared or inline string: <t>, or the runs <r><t>…</t></r>.
  std::string text;
  // A direct <t> wins; the runs are joined only when there is none, e.g.
  // <r><t>ab</t></r><r><t>c</t></r> gives "abc".
  if (pugi::xml_node t = node.child("t")) return t.text().get();
  for (pugi::xml_node r : node.children("r")) text += r.child("t").text().get();
  return text;
}

// Relationship targets are relative to xl/ unless they start at the archive root:
// "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and "/xl/worksheets/sheet2.xml"
// becomes "xl/worksheets/sheet2.xml".
std::string Resolve(const std::string& target) {
  if (StartsWith(target, "/")) return target.substr(1);
  return "xl/" + target;
}

// Numbers as the sheet stores them, without a trailing ".0".
std::string NumberText(const std::string& v) {
  // Requires more than the two suffix characters: "10.0" becomes "10" and "1.0" becomes "1", while
  // ".0" and "1.05" are left as they are.
  if (v.size() > 2 && v.compare(v.size() - 2, 2, ".0") == 0) return v.substr(0, v.size() - 2);
  return v;
}

}  // namespace

// Letters are read as bijective base 26 and then digits as the row. For "AA1": A gives 1, then A
// gives 1*26+1=27, so column 26 and row 0. The limits (16384 columns, 1048576 rows) are checked
// inside each loop, so the sums cannot overflow; lowercase letters end the letter loop at once.
bool ParseCellReference(const std::string& ref, std::size_t* column, std::size_t* row) {
  std::size_t i = 0;
  std::size_t col = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') {
    col = col * 26 + static_cast<std::size_t>(ref[i] - 'A' + 1);
    ++i;
    if (col > 16384) return false;
  }
  // Rejects a reference with no letters ("12") or no digits after them ("B").
  if (i == 0 || i == ref.size()) return false;
  std::size_t r = 0;
  for (; i < ref.size(); ++i) {
    if (ref[i] < '0' || ref[i] > '9') return false;
    r = r * 10 + static_cast<std::size_t>(ref[i] - '0');
    if (r > 1048576) return false;
  }
  if (r == 0) return false;
  *column = col - 1;
  *row = r - 1;
  return true;
}

SheetRead ReadXlsx(const std::filesystem::path& path, int sheet_number) {
  SheetRead result;
  int error = 0;
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open(path.c_str(), ZIP_RDONLY, &error));
  if (!zip) {
    result.message = "無法開啟Excel檔案：" + path.string();
    return result;
  }
  std::string workbook, rels, shared, sheet_xml;
  if (!ReadPart(zip.get(), "xl/workbook.xml", &workbook) ||
      !ReadPart(zip.get(), "xl/_rels/workbook.xml.rels", &rels)) {
    result.message = "檔案不是Excel活頁簿：" + path.string();
    return result;
  }
  pugi::xml_document wb, rel;
  if (!wb.load_buffer(workbook.data(), workbook.size()) || !rel.load_buffer(rels.data(), rels.size())) {
    result.message = "Excel活頁簿內容錯誤：" + path.string();
    return result;
  }
  // Sheet ids in the workbook's order; sheet_number indexes this list from 1.
  std::vector<std::string> sheet_ids;
  for (pugi::xml_node s : wb.child("workbook").child("sheets").children("sheet")) {
    sheet_ids.push_back(s.attribute("r:id").value());
  }
  if (sheet_number < 1 || sheet_number > static_cast<int>(sheet_ids.size())) {
    result.message = "Excel檔案沒有第" + std::to_string(sheet_number) + "個工作表";
    return result;
  }
  // If several relationships carry the id, the last one wins.
  std::string target;
  for (pugi::xml_node r : rel.child("Relationships").children("Relationship")) {
    if (sheet_ids[static_cast<std::size_t>(sheet_number - 1)] == r.attribute("Id").value()) {
      target = r.attribute("Target").value();
    }
  }
  if (target.empty() || !ReadPart(zip.get(), Resolve(target), &sheet_xml)) {
    result.message = "Excel活頁簿內容錯誤：" + path.string();
    return result;
  }
  // Shared strings are optional: a missing or malformed part leaves the list empty, so "s" cells
  // come out empty and are skipped.
  std::vector<std::string> strings;
  if (ReadPart(zip.get(), "xl/sharedStrings.xml", &shared)) {
    pugi::xml_document sst;
    if (sst.load_buffer(shared.data(), shared.size())) {
      for (pugi::xml_node si : sst.child("sst").children("si")) strings.push_back(TextOf(si));
    }
  }
  pugi::xml_document doc;
  if (!doc.load_buffer(sheet_xml.data(), sheet_xml.size())) {
    result.message = "Excel工作表內容錯誤：" + path.string();
    return result;
  }
  std::map<std::size_t, std::map<std::size_t, std::string>> cells;
  std::size_t max_row = 0, max_col = 0, count = 0;
  for (pugi::xml_node row : doc.child("worksheet").child("sheetData").children("row")) {
    for (pugi::xml_node c : row.children("c")) {
      std::size_t col = 0, r = 0;
      // Cells without a valid r attribute are dropped, not placed by their order in the row.
      if (!ParseCellReference(c.attribute("r").value(), &col, &r)) continue;
      const std::string type = c.attribute("t").value();
      std::string value;
      if (type == "s") {
        // A missing or unreadable index becomes ~0, which fails the bound check and leaves value
        // empty.
        const auto index = static_cast<std::size_t>(c.child("v").text().as_ullong(~0ull));
        if (index < strings.size()) value = strings[index];
      } else if (type == "inlineStr") {
        value = TextOf(c.child("is"));
      } else if (type == "b") {
        value = c.child("v").text().as_int() ? "TRUE" : "FALSE";
      } else if (type == "str" || type == "e") {
        value = c.child("v").text().get();
      } else {
        // Cells with no t attribute or with "n" are numbers, passed through NumberText.
        value = NumberText(c.child("v").text().get());
      }
      // Empty values neither count toward kMaxCells nor widen the grid.
      if (value.empty()) continue;
      if (++count > kMaxCells) {
        result.message = "Excel工作表過大：" + path.string();
        return result;
      }
      // A cell reference that appears twice keeps the later value.
      cells[r][col] = std::move(value);
      max_row = std::max(max_row, r + 1);
      max_col = std::max(max_col, col + 1);
    }
  }
  // The rows span up to the farthest cell: one cell at XFD1048576 alone would otherwise ask for
  // seventeen billion empty ones.
  if (max_row != 0 && max_col > kMaxCells / max_row) {
    result.message = "Excel工作表過大：" + path.string();
    return result;
  }
  // Fills the dense grid; gaps stay as empty strings.
  result.rows.assign(max_row, std::vector<std::string>(max_col));
  for (auto& [r, row] : cells) {
    for (auto& [c, v] : row) result.rows[r][c] = std::move(v);
  }
  result.ok = true;
  return result;
}

SheetRead ReadXls(const std::filesystem::path& path, int sheet_number) {
  SheetRead result;
  const void* handle = nullptr;
  if (freexl_open(path.c_str(), &handle) != FREEXL_OK) {
    // FreeXL may leave a handle behind on failure, so it is closed here before returning.
    if (handle) freexl_close(handle);
    result.message = "無法開啟Excel檔案：" + path.string();
    return result;
  }
  // Closes the handle on every return after a successful open.
  struct Closer {
    const void* h;
    ~Closer() { freexl_close(h); }
  } closer{handle};
  unsigned int sheets = 0;
  // Short-circuits in order: count, range check from 1, then selection, which takes an index from
  // 0.
  if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK ||
      sheet_number < 1 || static_cast<unsigned>(sheet_number) > sheets ||
      freexl_select_active_worksheet(handle, static_cast<unsigned short>(sheet_number - 1)) !=
          FREEXL_OK) {
    result.message = "Excel檔案沒有第" + std::to_string(sheet_number) + "個工作表";
    return result;
  }
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK ||
      static_cast<std::size_t>(rows) * columns > kMaxCells) {
    result.message = "Excel工作表內容錯誤：" + path.string();
    return result;
  }
  result.rows.assign(rows, std::vector<std::string>(columns));
  for (unsigned int r = 0; r < rows; ++r) {
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue cell;
      // Cells that FreeXL cannot read stay as empty strings.
      if (freexl_get_cell_value(handle, r, c, &cell) != FREEXL_OK) continue;
      std::string& out = result.rows[r][c];
      switch (cell.type) {
        case FREEXL_CELL_INT: out = std::to_string(cell.value.int_value); break;
        case FREEXL_CELL_DOUBLE: {
          char buffer[64];
          // %.15g drops trailing zeros: 1750.5 gives "1750.5" and 1500.0 gives "1500".
          std::snprintf(buffer, sizeof buffer, "%.15g", cell.value.double_value);
          out = buffer;
          break;
        }
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          // Dates and times come back as FreeXL's text; a null text pointer gives an empty cell.
          out = cell.value.text_value ? cell.value.text_value : "";
          break;
        // Other types, such as empty cells, leave the string empty.
        default: break;
      }
    }
  }
  result.ok = true;
  return result;
}

// A file that cannot be opened or is shorter than two bytes gives the "file does not exist"
// message; "PK" is the ZIP signature.
SheetRead ReadSpreadsheet(const std::filesystem::path& path, int sheet_number) {
  std::ifstream in(path, std::ios::binary);
  char magic[2] = {0, 0};
  in.read(magic, 2);
  if (!in) {
    SheetRead result;
    result.message = "匯入檔案不存在";
    return result;
  }
  return magic[0] == 'P' && magic[1] == 'K' ? ReadXlsx(path, sheet_number)
                                            : ReadXls(path, sheet_number);
}

}  // namespace duvo::exchange
