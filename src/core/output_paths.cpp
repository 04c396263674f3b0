/*
 * Checks a clerk's output path for text or spreadsheet export, and writes the selected rows of a
 * scratch table to a fixed-width text file. CheckOutputPath returns the message of the first check
 * that fails, in this order: blank path, extension, path names a folder, folder missing, folder
 * not writable. ExportWorkTableAsText builds a SELECT from columns checked against the schema,
 * streams the rows into FixedWidthTextWriter and commits only if every row was written.
 */
#include "core/output_paths.h"

#include <unistd.h>

#include <system_error>

#include "core/db/schema.h"
#include "core/text_file.h"
#include "shared/strings.h"

namespace duvo {

std::string CheckOutputPath(OutputKind kind, const std::string& raw) {
  // Printer, preview and open-in-Excel outputs take no path, so they always pass.
  if (kind != OutputKind::kText && kind != OutputKind::kExcelFile) return {};
  const std::string path = Trim(raw);
  if (path.empty()) return "路徑欄位不得空白!!";
  if (kind == OutputKind::kText && !EndsWithNoCase(path, ".TXT")) return "副檔名錯誤!";
  if (kind == OutputKind::kExcelFile) {
    if (EndsWithNoCase(path, ".XLS")) {
      return "副檔名錯誤!\n本系統寫出 Excel 活頁簿（.xlsx），請將檔名改為 .xlsx。";
    }
    if (!EndsWithNoCase(path, ".XLSX")) return "副檔名錯誤!";
  }
  const std::filesystem::path target(path);
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec)) return "路徑是資料夾，請輸入檔案名稱：" + path;
  std::filesystem::path folder = target.parent_path();
  // A bare file name has no parent folder, so the current folder is checked instead.
  if (folder.empty()) folder = ".";
  if (!std::filesystem::is_directory(folder, ec)) return "資料夾不存在：" + folder.string();
  if (::access(folder.c_str(), W_OK) != 0) return "資料夾無法寫入：" + folder.string();
  return {};
}

bool ExportWorkTableAsText(db::Connection& work, const std::string& table,
                           const std::vector<ExportColumn>& columns,
                           const std::filesystem::path& target, std::string* message) {
  const db::TableDef* def = db::FindTable(db::DbKind::kWork, table);
  if (!def) throw db::Error("不是工作資料表：" + table);
  std::string sql = "SELECT ";
  std::vector<std::size_t> widths;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Each field must exist in the schema's table definition before it is added to the SQL text;
    // an unknown field throws before any file is opened.
    if (!def->FindColumn(columns[i].field)) throw db::Error("工作資料表沒有欄位：" + columns[i].field);
    sql += (i ? ", " : "") + columns[i].field;
    widths.push_back(columns[i].width);
  }
  sql += " FROM " + def->name + " WHERE WKACTIVE = '*' ORDER BY " + work.RowIdName();
  FixedWidthTextWriter writer(target, widths);
  bool ok = writer.ok();
  if (ok) {
    work.QueryEach(sql, {}, [&](const db::Row& row) {
      std::vector<std::string> values;
      for (std::size_t i = 0; i < columns.size(); ++i) values.push_back(row[i].AsText());
      ok = writer.AddRow(values);
      return ok;
    });
  }
  // Commit runs only when the writer opened and every row went in; otherwise the failure message
  // carries the writer's error.
  if (ok) ok = writer.Commit();
  *message = ok ? "檔案拷貝完畢" : "檔案拷貝失敗,請檢查磁碟機或磁片\n" + writer.error();
  return ok;
}

}  // namespace duvo
