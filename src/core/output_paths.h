// Checks of the path a clerk gives for a text or spreadsheet output, and the text export of the
// selected rows of a scratch table.
#ifndef DUVO_CORE_OUTPUT_PATHS_H_
#define DUVO_CORE_OUTPUT_PATHS_H_

#include <filesystem>
#include <string>
#include <vector>

#include "core/db/connection.h"

namespace duvo {

enum class OutputKind { kPrinter, kPreview, kText, kExcelFile, kExcelOpen };

// The message for a path that cannot take the output (title "訊息視窗"), or empty when it can.
// Text outputs end in .TXT; spreadsheets are written as .xlsx, so an .xls name is refused with a
// hint. The folder must exist and be writable; the path must not name a folder.
std::string CheckOutputPath(OutputKind kind, const std::string& path);

inline constexpr char kFileExistsQuestion[] = "檔案已存在,是否覆蓋!";

struct ExportColumn {
  std::string field;
  std::size_t width = 10;
};

// Writes the rows marked "*" of a scratch table as a fixed-width Big5 text file (fields
// left-aligned and blank-filled, one blank between, CR LF). The message is "檔案拷貝完畢" or
// "檔案拷貝失敗,請檢查磁碟機或磁片" with the reason; the file is whole or absent.
bool ExportWorkTableAsText(db::Connection& work, const std::string& table,
                           const std::vector<ExportColumn>& columns,
                           const std::filesystem::path& target, std::string* message);

}  // namespace duvo

#endif  // DUVO_CORE_OUTPUT_PATHS_H_
