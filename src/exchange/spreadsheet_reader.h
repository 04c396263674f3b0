// Reads one sheet of a workbook (.xlsx, or the older .xls) as rows of text cells, for the import
// windows. Rows and columns keep their places: row 1 is the sheet's first row, column A the
// first cell of each row, up to the last used row and column.
#ifndef DUVO_EXCHANGE_SPREADSHEET_READER_H_
#define DUVO_EXCHANGE_SPREADSHEET_READER_H_

#include <filesystem>
#include <string>
#include <vector>

namespace duvo::exchange {

struct SheetRead {
  bool ok = false;
  std::string message;
  std::vector<std::vector<std::string>> rows;
};

// sheet_number counts from 1 in the workbook's order.
SheetRead ReadXlsx(const std::filesystem::path& path, int sheet_number);
SheetRead ReadXls(const std::filesystem::path& path, int sheet_number);
// Chooses the reader by the file's content (a ZIP archive is .xlsx, anything else .xls).
SheetRead ReadSpreadsheet(const std::filesystem::path& path, int sheet_number);

// "B12" -> column 1, row 11 (both from 0). False for a reference that is not one.
bool ParseCellReference(const std::string& ref, std::size_t* column, std::size_t* row);

}  // namespace duvo::exchange

#endif  // DUVO_EXCHANGE_SPREADSHEET_READER_H_
