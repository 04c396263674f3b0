// Files in a layout the company defines itself: the definition (file settings in TnsTemp, the
// binding of system fields to file columns in TnsDef, the file columns of a text layout in
// TxtXlsDef), the designer's checks, the JSON form of a definition, and one reader and one
// writer that every consumer (customer import, debit import and export, custom result files)
// goes through.
#ifndef DUVO_EXCHANGE_COMPANY_FORMAT_H_
#define DUVO_EXCHANGE_COMPANY_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/refusal.h"

namespace duvo::exchange {

// The document code of a definition (TPTypeDoc / TDTypeDoc).
enum class FileType { kText = 0, kExcel = 1, kDbf = 2 };
// TPFixVar: "0" fixed-length fields, "1" delimited.
enum class TextLayout { kFixed = 0, kDelimited = 1 };

// Separators by their place in the list (TPSepFmt) and qualifiers likewise (TPDelFmt).
inline constexpr int kSeparatorComma = 0, kSeparatorSemicolon = 1, kSeparatorBlank = 2,
                     kSeparatorTab = 3;
inline constexpr int kQualifierDouble = 0, kQualifierSingle = 1, kQualifierNone = 2;

// Type names of the definitions the consumers use.
inline constexpr char kCustomerIn[] = "CTDefIn";
inline constexpr char kDebitIn[] = "NRDefIn";
inline constexpr char kDebitOut[] = "NRDefOut";
inline constexpr char kResultIn[] = "RRDefIn";

inline constexpr char kNoDefinition[] = "尚未定義資料格式";

// A system field a definition can bind (a row of the catalogue TnsFmt).
struct SystemField {
  std::string field;    // the consumer's scratch column, e.g. WKCTID
  std::string caption;  // e.g. 用戶編號
  int length = 0;
  std::string type;  // "DATE", "Amt", "BKID", "BRID" or plain text
  bool required = false;
};

// One system field of a definition with the file column bound to it (a TnsDef row).
struct FieldBinding {
  SystemField system;
  std::string column;  // the file column's name; empty: not bound
  bool bound() const { return !column.empty(); }
};

// A column of the file (a TxtXlsDef row for text definitions).
struct FileColumn {
  std::string name;
  std::string sample;
  int length = 0;  // bytes, fixed layouts
};

struct CompanyFormat {
  std::string type_name;  // "CTDefIn", "NRDefIn", "NRDefOut", "RRDefIn"
  FileType file_type = FileType::kText;
  std::string sample_path;
  TextLayout layout = TextLayout::kDelimited;
  int separator = kSeparatorComma;
  int qualifier = kQualifierDouble;
  bool header = false;  // text: the first line holds the column names
  int date_format = 3;
  std::string date_separator;  // one character or empty
  int sheet = 1, title_row = 1, data_row = 2;  // Excel
  std::vector<FileColumn> columns;
  // Every system field of the kind's catalogue, in the definition's order.
  std::vector<FieldBinding> fields;

  bool is_export() const;
  // Separator and qualifier characters ('\0' for no qualifier).
  char separator_char() const;
  char qualifier_char() const;
};

// "CTDef" of "CTDefIn": the catalogue kind of a type name.
std::string KindOf(const std::string& type_name);
// True for the four type names the program uses.
bool IsKnownTypeName(const std::string& type_name);

// The catalogue of a kind ("CTDef", "NRDef", "RRDef") in its order.
std::vector<SystemField> Catalogue(db::Connection& pub, const std::string& kind);
// The stored definition, or nothing when TnsTemp has no row for the type name.
std::optional<CompanyFormat> LoadFormat(db::Connection& pub, const std::string& type_name);
// A stored definition a consumer can use: nothing unless TnsTemp has the row and at least one
// field is bound (the consumers then say kNoDefinition).
std::optional<CompanyFormat> UsableFormat(db::Connection& pub, const std::string& type_name);

// The fields of a definition a designer's refusal can point at.
enum class FormatField {
  kNone,
  kTypeName,
  kFileType,
  kSeparator,
  kQualifier,
  kDateFormat,
  kDateSeparator,
  kSheet,
  kTitleRow,
  kDataRow,
  kColumns,
  kBindings,
};
using FormatRefusal = Refusal<FormatField>;

inline constexpr char kZeroLength[] = "來源檔長度設定不得為0，請檢核...";
inline constexpr char kNothingBound[] = "未設定欄位";
inline constexpr char kRequiredUnbound[] = "必要欄位未設定";
inline constexpr char kSaved[] = "格式定義已儲存";

// The designer's checks before a save, in its order. `line_length` is the sample's line length
// of a fixed layout (0: not known, the total is then not compared).
FormatRefusal CheckFormat(const CompanyFormat& format, std::size_t line_length = 0);
// The question before replacing a definition of another file type of the same type name, or
// empty ("excel定義檔已存在,是否覆蓋?" and its kin).
std::string OverwriteQuestion(db::Connection& pub, const CompanyFormat& format);
// Writes TnsTemp, TnsDef and TxtXlsDef of the type name in one transaction (the one definition
// of the type name, whatever file type it had before).
void SaveFormat(db::Connection& pub, const CompanyFormat& format);

// The JSON form of `formats show` / `formats set`.
nlohmann::ordered_json FormatToJson(const CompanyFormat& format);
// A definition of `type_name` from its JSON form, over the kind's catalogue; nothing with the
// reason in `error` when the JSON is not one (the designer's own checks are CheckFormat's).
std::optional<CompanyFormat> FormatFromJson(db::Connection& pub, const std::string& type_name,
                                            const nlohmann::json& json, std::string* error);

// --- dates -----------------------------------------------------------------------------------

// A date as the file writes it in format `code` (0-7), with the separator when one is set, as the
// ROC date "yyymmdd"; nothing when it is not one. `today_ad` (yyyymmdd) gives the century of
// two-digit Gregorian years.
std::optional<std::string> FileDateToRoc(std::string_view value, int code,
                                         std::string_view separator, std::string_view today_ad);
// The inverse, for export: the ROC date "yyymmdd" as format `code` writes it; empty when it is
// no date.
std::string RocToFileDate(std::string_view roc, int code, std::string_view separator);

// --- reading ---------------------------------------------------------------------------------

// One record of the file: the values of the file's columns (UTF-8, trimmed), in column order.
struct FileRecord {
  std::size_t number = 0;  // line (text), row (Excel) or record (DBF), from 1
  std::vector<std::string> values;
  // Set when the record cannot be taken as it stands (a value that is not Big5 text): the
  // consumer lists the record as an error row.
  std::string error;
};

struct [[nodiscard]] FileRead {
  bool ok = false;
  std::string message;  // why the file could not be read
  std::vector<std::string> columns;  // the file columns' names
  std::size_t records = 0;
};

inline constexpr char kExcelOpenFailed[] = "開啟EXCEL失敗，請檢核工作表!!";
inline constexpr char kDbfOpenFailed[] = "開啟DBF失敗，請檢核工作表!!";
inline constexpr char kTextCopyFailed[] = "文字檔案拷貝失敗,請檢查磁碟機或磁片";

// Reads the file through the definition and hands each record to `each` (which returns false to
// stop), one at a time, so a large file never sits in memory. `sheet` overrides the Excel sheet
// (0: the definition's). The column names come before the first record in `on_columns`.
FileRead ReadCompanyFile(const CompanyFormat& format, const std::filesystem::path& file, int sheet,
                         const std::function<void(const std::vector<std::string>&)>& on_columns,
                         const std::function<bool(const FileRecord&)>& each);

// Splits one delimited line (Big5 bytes or UTF-8) at the separator, honouring the qualifier as
// CSV does: separators inside qualified text, doubled qualifiers standing for one. False when a
// qualified field is still open at the end of the line (the caller joins the next line).
bool SplitDelimited(std::string_view line, char separator, char qualifier,
                    std::vector<std::string>* fields);
// Cuts a fixed-layout line of Big5 bytes at the given widths; a double-byte character that
// straddles a boundary stays whole in the field where it begins.
std::vector<std::string> SplitFixed(std::string_view line, const std::vector<int>& widths);

// What the text designer reads from a sample file: the file columns (delimited: named by the
// header line, else "欄位" + number, with the next line's contents as samples; fixed: `fixed_count`
// empty columns) and the length in bytes of the first data line. A refusal when the sample is
// missing ("輸入的檔案不存在，請檢核...") or holds no data line ("來源檔案內無任何資料").
struct [[nodiscard]] SampleRead {
  FormatRefusal refusal;
  std::vector<FileColumn> columns;
  std::size_t line_length = 0;
  std::string first_line;  // UTF-8, for the ruler
  // The first data lines as the file has them (Big5 bytes, at most kRulerLines): the ruler of a
  // fixed layout shows them, and the first one is the line its boundaries cut.
  std::vector<std::string> data_lines;
};
inline constexpr std::size_t kRulerLines = 6;
SampleRead ReadTextSample(const CompanyFormat& format, const std::filesystem::path& sample,
                          int fixed_count = 10);

// --- the ruler of a fixed layout --------------------------------------------------------------

// Where a column ends when the clerk points at byte `position` (from 1) of the sample line (Big5
// bytes): after that byte, or after the whole character when it is the first byte of a
// double-byte one, so no boundary cuts a character. Never past the line's end.
std::size_t RulerBoundary(std::string_view line, std::size_t position);
// Closes column `index` where `position` points: its length runs from the end of the column
// before it, its name becomes "欄位" + its order and its sample the bytes it now covers. Refused
// with kZeroLength (field kColumns) when a column before it has no length yet or the boundary is
// not past the column's start; `*at` then names the column to show (the first without a length,
// or `index`).
FormatRefusal CloseColumnAt(std::vector<FileColumn>* columns, std::size_t index,
                            std::string_view line, std::size_t position, std::size_t* at);
// Drags the end of column `index` to where `position` points; the next column gives or takes the
// bytes, so every other boundary stays. False, nothing changed, when a column would be left
// without a byte or a column before it has no length.
bool MoveColumnEnd(std::vector<FileColumn>* columns, std::size_t index, std::string_view line,
                   std::size_t position);

// --- writing ---------------------------------------------------------------------------------

// Writes records through an export definition: the bound fields in the definition's order.
// Text lines go out as they come; a workbook is written at Finish.
class CompanyFileWriter {
 public:
  virtual ~CompanyFileWriter() = default;
  // Values of the bound fields, in BoundFields order (UTF-8). Empty on success, else why the row
  // was not written (a value Big5 cannot carry).
  virtual std::string Write(const std::vector<std::string>& values) = 0;
  // Completes the file (renamed into place); false with the message.
  virtual bool Finish(std::string* message) = 0;
};

struct SheetTexts {
  std::string title, subtitle;
  std::function<std::vector<std::string>(std::int64_t count, std::int64_t total)> footer;
};

// The bound fields of a definition, in its order.
std::vector<FieldBinding> BoundFields(const CompanyFormat& format);
// A writer for the definition's file type; nothing with the message when the file cannot be
// created.
std::unique_ptr<CompanyFileWriter> OpenCompanyFile(const CompanyFormat& format,
                                                   const std::filesystem::path& file,
                                                   const SheetTexts& sheet, std::string* message);

}  // namespace duvo::exchange

#endif  // DUVO_EXCHANGE_COMPANY_FORMAT_H_
