/*
 * Defines, stores and applies the file formats a company uses to exchange customer, debit and
 * result data. A CompanyFormat lives in three shared tables (TnsTemp head, TnsDef field bindings,
 * TxtXlsDef file columns), built against the TnsFmt field catalogue, checked, saved in one
 * transaction and carried to and from JSON. ReadCompanyFile announces the columns once through
 * on_columns, then hands each record to a callback that may stop it. OpenCompanyFile returns a
 * CompanyFileWriter that takes Write per record and then Finish. Dates move between seven-digit
 * ROC text and eight file codes, and ruler helpers cut fixed-width columns from a sample line.
 */
#include "exchange/company_format.h"

#include <shapefil.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "core/big5_text.h"
#include "core/checks.h"
#include "core/dates.h"
#include "core/spreadsheet_writer.h"
#include "exchange/spreadsheet_reader.h"
#include "shared/atomic_file.h"
#include "shared/big5_codec.h"
#include "shared/strings.h"

namespace duvo::exchange {
namespace {

// The Excel reader keeps at most this much of a cell, as the designer always did.
constexpr std::size_t kMaxCellChars = 255;

// Bytes 0x81 to 0xFE start a two-byte Big5 character. The splitters step over the following byte
// so it is never taken for a separator, qualifier or field end.
bool IsBig5Lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// The stored code is the enum's number, and FileTypeOfCode reads it back; anything other than 0 or
// 1, empty included, reads as DBF.
std::string DocCode(FileType type) { return std::to_string(static_cast<int>(type)); }

FileType FileTypeOfCode(const std::string& code) {
  const std::string c = Trim(code);
  if (c == "0") return FileType::kText;
  if (c == "1") return FileType::kExcel;
  return FileType::kDbf;
}

// Types compare case-insensitively after trimming, so " amt" matches Amt.
bool TypeIs(const SystemField& f, std::string_view token) {
  return ToUpperAscii(Trim(f.type)) == ToUpperAscii(token);
}

// Keeps the first n UTF-8 characters, not bytes: with n = 2, 客戶C1 keeps 客戶, six bytes. The min
// keeps a short final sequence from running past the end.
std::string CutChars(const std::string& text, std::size_t n) {
  if (CharCount(text) <= n) return text;
  std::size_t i = 0, chars = 0;
  while (i < text.size() && chars < n) {
    i += Utf8SequenceLength(static_cast<unsigned char>(text[i]));
    ++chars;
  }
  return text.substr(0, std::min(i, text.size()));
}

}  // namespace

// A type name counts as an export only when it ends in Out after at least one other character.
// Exports skip the binding checks and keep their bound fields in the given order.
bool CompanyFormat::is_export() const { return type_name.size() > 3 && type_name.ends_with("Out"); }

// Codes other than the three named ones, the comma's own included, give a comma. FormatFromJson
// stores a separator as its position in the list comma, semicolon, blank, tab, so that order has
// to agree with these constants.
char CompanyFormat::separator_char() const {
  switch (separator) {
    case kSeparatorSemicolon: return ';';
    case kSeparatorBlank: return ' ';
    case kSeparatorTab: return '\t';
    default: return ',';
  }
}

// Codes other than the two quotes give NUL, which the splitter and the text writer treat as having
// no qualifier.
char CompanyFormat::qualifier_char() const {
  switch (qualifier) {
    case kQualifierDouble: return '"';
    case kQualifierSingle: return '\'';
    default: return '\0';
  }
}

// The kind is the first five characters of the type name and selects the catalogue rows and the
// file types offered; a shorter name is its own kind.
std::string KindOf(const std::string& type_name) { return type_name.substr(0, 5); }

bool IsKnownTypeName(const std::string& type_name) {
  return type_name == kCustomerIn || type_name == kDebitIn || type_name == kDebitOut ||
         type_name == kResultIn;
}

// Lists the system fields of a kind in TFPKEY order with their texts trimmed; LoadFormat and
// FormatFromJson both build their field lists from it.
std::vector<SystemField> Catalogue(db::Connection& pub, const std::string& kind) {
  std::vector<SystemField> fields;
  pub.QueryEach(
      "SELECT TFFldNameWK, TFFldNameMsg, TFNUM, TFDATATYPE, TFEmptyFg FROM TnsFmt WHERE TFType = ? "
      "ORDER BY TFPKEY",
      {kind}, [&fields](const db::Row& r) {
        fields.push_back({Trim(r.Text("TFFldNameWK")), Trim(r.Text("TFFldNameMsg")),
                          static_cast<int>(r.Int("TFNUM")), Trim(r.Text("TFDATATYPE")),
                          r.Bool("TFEmptyFg")});
        return true;
      });
  return fields;
}

// Returns nothing when the type has no head row. Fields follow the saved TnsDef order. Each is
// captioned from the catalogue when the catalogue still has it, otherwise by its own name, and is
// bound to its file column only when TDSetFg is set. Catalogue fields missing from the definition
// are then appended unbound, and file columns follow TxtXlsDef order.
std::optional<CompanyFormat> LoadFormat(db::Connection& pub, const std::string& type_name) {
  std::unique_ptr<db::Row> head = pub.QueryOne("SELECT * FROM TnsTemp WHERE TPType = ?", {type_name});
  if (!head) return std::nullopt;
  CompanyFormat f;
  f.type_name = type_name;
  f.file_type = FileTypeOfCode(head->Text("TPTypeDoc"));
  f.sample_path = Trim(head->Text("TPFilePath"));
  f.layout = Trim(head->Text("TPFixVar")) == "0" ? TextLayout::kFixed : TextLayout::kDelimited;
  f.separator = static_cast<int>(head->Int("TPSepFmt"));
  f.qualifier = static_cast<int>(head->Int("TPDelFmt"));
  f.date_format = static_cast<int>(head->Int("TPDateFmt"));
  f.date_separator = Trim(head->Text("TPDateDel"));
  f.header = head->Bool("TPTitleFg");
  // Other file types store 0 here; they read back as the designer's defaults.
  const auto or_default = [](std::int64_t v, int d) { return v > 0 ? static_cast<int>(v) : d; };
  f.sheet = or_default(head->Int("TPWKSHT"), 1);
  f.title_row = or_default(head->Int("TPTitleLine"), 1);
  f.data_row = or_default(head->Int("TPDataLine"), 2);

  const std::vector<SystemField> catalogue = Catalogue(pub, KindOf(type_name));
  // by_name points into catalogue, which stays alive until the queries below are done.
  std::map<std::string, const SystemField*> by_name;
  for (const SystemField& s : catalogue) by_name[s.field] = &s;
  std::vector<std::string> seen;
  pub.QueryEach("SELECT * FROM TnsDef WHERE TDType = ? ORDER BY TDSNo", {type_name},
                [&](const db::Row& r) {
                  FieldBinding b;
                  b.system.field = Trim(r.Text("TDFldName"));
                  auto known = by_name.find(b.system.field);
                  b.system.caption = known != by_name.end() ? known->second->caption : b.system.field;
                  b.system.length = static_cast<int>(r.Int("TDNum"));
                  b.system.type = Trim(r.Text("TDDataType"));
                  b.system.required = r.Bool("TDEmptyFg");
                  if (r.Bool("TDSetFg")) b.column = Trim(r.Text("TDFldSource"));
                  seen.push_back(b.system.field);
                  f.fields.push_back(std::move(b));
                  return true;
                });
  // A field the catalogue gained after the definition was saved is offered unbound.
  for (const SystemField& s : catalogue) {
    if (std::find(seen.begin(), seen.end(), s.field) == seen.end()) f.fields.push_back({s, ""});
  }
  pub.QueryEach("SELECT * FROM TxtXlsDef WHERE TXType = ? ORDER BY TXFldSNo", {type_name},
                [&f](const db::Row& r) {
                  f.columns.push_back({Trim(r.Text("TXFldSource")), r.Text("TXFldSourceMsg"),
                                       static_cast<int>(r.Int("TXNum"))});
                  return true;
                });
  return f;
}

// A format with no field bound to a column has nothing to read or write, and comes back as
// nothing.
std::optional<CompanyFormat> UsableFormat(db::Connection& pub, const std::string& type_name) {
  std::optional<CompanyFormat> f = LoadFormat(pub, type_name);
  if (!f) return std::nullopt;
  if (std::none_of(f->fields.begin(), f->fields.end(),
                   [](const FieldBinding& b) { return b.bound(); })) {
    return std::nullopt;
  }
  return f;
}

// Checks run in this order and the first failure is returned with the field to focus. Date codes
// must be 0 to 7 except for DBF, which has no date format, and Excel needs positive sheet and row
// numbers. A fixed text layout needs at least one column, every length positive and, when
// line_length is not 0, lengths adding up to it: columns of 10 and 20 against a 31-byte line are
// refused naming 31. Imports need a bound field, and a required field left unbound is refused as a
// warning.
FormatRefusal CheckFormat(const CompanyFormat& format, std::size_t line_length) {
  if (format.file_type != FileType::kDbf && (format.date_format < 0 || format.date_format > 7)) {
    return FormatRefusal::Of("日期格式不合法!!", FormatField::kDateFormat);
  }
  if (format.file_type == FileType::kExcel) {
    if (format.sheet <= 0) return FormatRefusal::Of("工作表不可為0", FormatField::kSheet);
    if (format.title_row <= 0) return FormatRefusal::Of("欄位定義列不合法!!", FormatField::kTitleRow);
    if (format.data_row <= 0) return FormatRefusal::Of("資料起始列不合法!!", FormatField::kDataRow);
  }
  if (format.file_type == FileType::kText && format.layout == TextLayout::kFixed) {
    std::size_t total = 0;
    for (const FileColumn& c : format.columns) {
      if (c.length <= 0) return FormatRefusal::Of(kZeroLength, FormatField::kColumns);
      total += static_cast<std::size_t>(c.length);
    }
    if (format.columns.empty()) return FormatRefusal::Of(kZeroLength, FormatField::kColumns);
    if (line_length != 0 && total != line_length) {
      return FormatRefusal::Of("已設定長度不等於總長度" + std::to_string(line_length) + "，請檢核!!",
                               FormatField::kColumns);
    }
  }
  if (!format.is_export()) {
    if (std::none_of(format.fields.begin(), format.fields.end(),
                     [](const FieldBinding& b) { return b.bound(); })) {
      return FormatRefusal::Of(kNothingBound, FormatField::kBindings);
    }
    for (const FieldBinding& b : format.fields) {
      if (b.system.required && !b.bound()) {
        return FormatRefusal::Of(kRequiredUnbound, FormatField::kBindings, BoxKind::kWarning);
      }
    }
  }
  return FormatRefusal::None();
}

// Asks only when a definition of this type is already stored under another file type; no stored
// row, or the same type, gives an empty question.
std::string OverwriteQuestion(db::Connection& pub, const CompanyFormat& format) {
  std::unique_ptr<db::Row> row =
      pub.QueryOne("SELECT TPTypeDoc FROM TnsTemp WHERE TPType = ?", {format.type_name});
  if (!row) return {};
  const FileType stored = FileTypeOfCode(row->Text("TPTypeDoc"));
  if (stored == format.file_type) return {};
  switch (stored) {
    case FileType::kText: return "txt定義檔已存在,是否覆蓋?";
    case FileType::kExcel: return "excel定義檔已存在,是否覆蓋?";
    case FileType::kDbf: return "DBF定義檔已存在,是否覆蓋?";
  }
  return {};
}

// Replaces the type's head, bindings and columns inside one immediate transaction that commits at
// the end. Settings that do not apply to the file type are stored as 0 or empty, with the header
// flag kept for text only, and LoadFormat turns those zeros back into defaults. Bindings and
// columns are numbered from 1 in their current order, and TDActiveFg and TDSetFg both record
// whether the field is bound.
void SaveFormat(db::Connection& pub, const CompanyFormat& f) {
  const bool text = f.file_type == FileType::kText;
  const bool excel = f.file_type == FileType::kExcel;
  const bool dbf = f.file_type == FileType::kDbf;
  db::Transaction tx(pub, db::TxMode::kImmediate);
  pub.Execute("DELETE FROM TnsTemp WHERE TPType = ?", {f.type_name});
  pub.Execute(
      "INSERT INTO TnsTemp (TPType, TPTypeDoc, TPFilePath, TPFixVar, TPSepFmt, TPDelFmt, "
      "TPDateFmt, TPDateDel, TPTitleFg, TPWKSHT, TPTitleLine, TPDataLine) VALUES (?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?)",
      {f.type_name, DocCode(f.file_type), f.sample_path,
       text ? (f.layout == TextLayout::kFixed ? "0" : "1") : "", text ? f.separator : 0,
       text ? f.qualifier : 0, dbf ? 0 : f.date_format, dbf ? "" : f.date_separator,
       text && f.header, excel ? f.sheet : 0, excel ? f.title_row : 0, excel ? f.data_row : 0});
  pub.Execute("DELETE FROM TnsDef WHERE TDType = ?", {f.type_name});
  int order = 1;
  for (const FieldBinding& b : f.fields) {
    int length = b.system.length;
    // When several columns carry the bound name, the last one with a positive length sets the
    // width.
    if (f.is_export() && b.bound()) {
      // An exported field is as wide as the file's column.
      for (const FileColumn& c : f.columns) {
        if (c.name == b.column && c.length > 0) length = c.length;
      }
    }
    pub.Execute(
        "INSERT INTO TnsDef (TDType, TDTypeDoc, TDSNo, TDFldName, TDFldSource, TDNum, TDDataType, "
        "TDEmptyFg, TDActiveFg, TDSetFg) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {f.type_name, DocCode(f.file_type), order++, b.system.field, b.column, length,
         b.system.type, b.system.required, b.bound(), b.bound()});
  }
  pub.Execute("DELETE FROM TxtXlsDef WHERE TXType = ?", {f.type_name});
  order = 1;
  for (const FileColumn& c : f.columns) {
    pub.Execute(
        "INSERT INTO TxtXlsDef (TXType, TXFldSNo, TXFldSource, TXFldSourceMsg, TXNum) VALUES (?, "
        "?, ?, ?, ?)",
        {f.type_name, order++, c.name, c.sample, c.length});
  }
  tx.Commit();
}

// --- JSON ------------------------------------------------------------------------------------

namespace {

// These names are the JSON form of the settings, and FormatFromJson reads the same names back.
const char* FileTypeName(FileType t) {
  switch (t) {
    case FileType::kText: return "text";
    case FileType::kExcel: return "excel";
    case FileType::kDbf: return "dbf";
  }
  return "text";
}

const char* SeparatorName(int s) {
  switch (s) {
    case kSeparatorSemicolon: return ";";
    case kSeparatorBlank: return " ";
    case kSeparatorTab: return "tab";
    default: return ",";
  }
}

const char* QualifierName(int q) {
  switch (q) {
    case kQualifierDouble: return "\"";
    case kQualifierSingle: return "'";
    default: return "";
  }
}

// The file types each kind offers, as the chooser does.
bool FileTypeOffered(const std::string& type_name, FileType t) {
  // CTDef offers every file type, NRDef offers text and Excel, and every other kind offers text
  // only.
  const std::string kind = KindOf(type_name);
  if (kind == "CTDef") return true;
  if (kind == "NRDef") return t != FileType::kDbf;
  return t == FileType::kText;
}

}  // namespace

// Only bound fields are written, so a format read back from this JSON gets its unbound fields from
// the catalogue again. A column's sample appears only when it has one.
nlohmann::ordered_json FormatToJson(const CompanyFormat& f) {
  nlohmann::ordered_json j;
  j["type"] = f.type_name;
  j["file_type"] = FileTypeName(f.file_type);
  j["layout"] = f.layout == TextLayout::kFixed ? "fixed" : "delimited";
  j["separator"] = SeparatorName(f.separator);
  j["qualifier"] = QualifierName(f.qualifier);
  j["header"] = f.header;
  j["date_format"] = f.date_format;
  j["date_separator"] = f.date_separator;
  j["sheet"] = f.sheet;
  j["title_row"] = f.title_row;
  j["data_row"] = f.data_row;
  j["sample_path"] = f.sample_path;
  nlohmann::ordered_json columns = nlohmann::ordered_json::array();
  for (const FileColumn& c : f.columns) {
    nlohmann::ordered_json col = {{"name", c.name}, {"length", c.length}};
    if (!c.sample.empty()) col["sample"] = c.sample;
    columns.push_back(std::move(col));
  }
  j["columns"] = std::move(columns);
  nlohmann::ordered_json bindings = nlohmann::ordered_json::array();
  for (const FieldBinding& b : f.fields) {
    if (!b.bound()) continue;
    bindings.push_back({{"field", b.system.field},
                        {"column", b.column},
                        {"caption", b.system.caption},
                        {"length", b.system.length}});
  }
  j["bindings"] = std::move(bindings);
  return j;
}

// error must point somewhere, since every refusal writes through it. Missing keys take defaults:
// text, delimited, comma, double quote, no header, date format 3, sheet 1, title row 1, data row
// 2. Bindings must name catalogue fields, at most once each. A binding with an empty column is
// skipped. For text files the column must be among the listed columns; other file types are not
// checked against the list.
std::optional<CompanyFormat> FormatFromJson(db::Connection& pub, const std::string& type_name,
                                            const nlohmann::json& j, std::string* error) {
  auto fail = [error](std::string text) -> std::optional<CompanyFormat> {
    *error = std::move(text);
    return std::nullopt;
  };
  if (!IsKnownTypeName(type_name)) return fail("格式類別不合法：" + type_name);
  if (!j.is_object()) return fail("格式定義須為 JSON 物件");
  CompanyFormat f;
  f.type_name = type_name;
  // A missing name, field or column key, or a value of the wrong JSON type, throws, and the catch
  // below turns that into a refusal.
  try {
    const std::string file_type = j.value("file_type", std::string("text"));
    if (file_type == "text") {
      f.file_type = FileType::kText;
    } else if (file_type == "excel") {
      f.file_type = FileType::kExcel;
    } else if (file_type == "dbf") {
      f.file_type = FileType::kDbf;
    } else {
      return fail("檔案類型不合法：" + file_type);
    }
    if (!FileTypeOffered(type_name, f.file_type)) {
      return fail("此格式不提供檔案類型：" + file_type);
    }
    const std::string layout = j.value("layout", std::string("delimited"));
    if (layout != "delimited" && layout != "fixed") return fail("欄位格式不合法：" + layout);
    f.layout = layout == "fixed" ? TextLayout::kFixed : TextLayout::kDelimited;
    const std::string separator = j.value("separator", std::string(","));
    static const std::vector<std::string> kSeparators = {",", ";", " ", "tab"};
    auto sep = std::find(kSeparators.begin(), kSeparators.end(),
                         separator == "\t" ? std::string("tab") : separator);
    if (sep == kSeparators.end()) return fail("分隔符號不合法：" + separator);
    // The separator is stored as its position in kSeparators, e.g. a tab, given as tab or as the
    // character itself, becomes 3.
    f.separator = static_cast<int>(sep - kSeparators.begin());
    const std::string qualifier = j.value("qualifier", std::string("\""));
    static const std::vector<std::string> kQualifiers = {"\"", "'", ""};
    auto q = std::find(kQualifiers.begin(), kQualifiers.end(), qualifier);
    if (q == kQualifiers.end()) return fail("文字辨識符號不合法：" + qualifier);
    f.qualifier = static_cast<int>(q - kQualifiers.begin());
    f.header = j.value("header", false);
    f.date_format = j.value("date_format", 3);
    f.date_separator = j.value("date_separator", std::string());
    if (f.date_separator.size() > 1) return fail("日期分隔符號只能一個字元");
    f.sheet = j.value("sheet", 1);
    f.title_row = j.value("title_row", 1);
    f.data_row = j.value("data_row", 2);
    f.sample_path = j.value("sample_path", std::string());
    if (j.contains("columns")) {
      for (const auto& c : j.at("columns")) {
        FileColumn col;
        col.name = Trim(c.at("name").get<std::string>());
        col.length = c.value("length", 0);
        col.sample = c.value("sample", std::string());
        if (col.name.empty()) return fail("檔案欄位名稱不得空白");
        f.columns.push_back(std::move(col));
      }
    }
    const std::vector<SystemField> catalogue = Catalogue(pub, KindOf(type_name));
    std::vector<FieldBinding> bound;
    if (j.contains("bindings")) {
      for (const auto& b : j.at("bindings")) {
        const std::string field = Trim(b.at("field").get<std::string>());
        const std::string column = Trim(b.at("column").get<std::string>());
        auto known = std::find_if(catalogue.begin(), catalogue.end(),
                                  [&field](const SystemField& s) { return s.field == field; });
        if (known == catalogue.end()) return fail("系統欄位不存在：" + field);
        if (column.empty()) continue;
        if (f.file_type == FileType::kText &&
            std::none_of(f.columns.begin(), f.columns.end(),
                         [&column](const FileColumn& c) { return c.name == column; })) {
          return fail("檔案欄位不存在：" + column);
        }
        if (std::any_of(bound.begin(), bound.end(),
                        [&field](const FieldBinding& x) { return x.system.field == field; })) {
          return fail("系統欄位重複設定：" + field);
        }
        bound.push_back({*known, column});
      }
    }
    // An export writes its bound fields in the order given; an import keeps the catalogue's.
    if (f.is_export()) {
      // An exported field is as wide as the file's column (what SaveFormat stores too).
      for (FieldBinding& b : bound) {
        for (const FileColumn& c : f.columns) {
          if (c.name == b.column && c.length > 0) b.system.length = c.length;
        }
      }
      // Unbound catalogue fields follow the bound ones, so the format still lists the whole
      // catalogue.
      f.fields = bound;
      for (const SystemField& s : catalogue) {
        if (std::none_of(bound.begin(), bound.end(),
                         [&s](const FieldBinding& x) { return x.system.field == s.field; })) {
          f.fields.push_back({s, ""});
        }
      }
    } else {
      // An import rebuilds the list in catalogue order, taking each field's column from the
      // bindings or leaving it unbound.
      for (const SystemField& s : catalogue) {
        auto it = std::find_if(bound.begin(), bound.end(),
                               [&s](const FieldBinding& x) { return x.system.field == s.field; });
        f.fields.push_back({s, it == bound.end() ? std::string() : it->column});
      }
    }
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("格式定義內容不合法：") + e.what());
  }
  return f;
}

// --- dates -----------------------------------------------------------------------------------

namespace {

// These are the digits each code expects once separators are removed, as FileDateToRoc reads them.
// 0 is YYMMDD in AD, 1 YYYYMMDD, 2 a two-digit ROC year with MMDD, 3 a seven-digit ROC date, 4 a
// ROC date with one leading digit, 5 MMDDYYYY, 6 MMDDYY and 7 DDMMYY.
std::size_t DateCodeLength(int code) {
  static const std::size_t kLengths[] = {6, 8, 6, 7, 8, 8, 6, 6};
  return code >= 0 && code <= 7 ? kLengths[code] : 0;
}

// Which part of a separated value is the month and the day (0-based), by code.
void DayMonthParts(int code, int* month, int* day) {
  if (code == 5 || code == 6) {
    *month = 0, *day = 1;
  } else if (code == 7) {
    *day = 0, *month = 1;
  } else {
    *month = 1, *day = 2;
  }
}

std::string TwoDigits(int n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

// With a separator, only its first character splits, the value must have three parts, and a
// one-digit month or day is padded: code 1 with / turns 2026/1/5 into 20260105 and then 1150105.
// Two-digit AD years take their century from today_ad, or 20 if it is shorter, so code 0 reads
// 261214 as 2026-12-14. ROC codes 2 to 4 are used as read, while AD years must convert into ROC
// years 1 to 999. The wrong length, non-digits or an impossible date give nothing.
std::optional<std::string> FileDateToRoc(std::string_view value_in, int code,
                                         std::string_view separator, std::string_view today_ad) {
  const std::size_t length = DateCodeLength(code);
  if (length == 0) return std::nullopt;
  std::string value = Trim(value_in);
  if (!separator.empty()) {
    std::vector<std::string> parts = Split(value, separator[0]);
    if (parts.size() != 3) return std::nullopt;
    int month = 1, day = 2;
    DayMonthParts(code, &month, &day);
    for (int i : {month, day}) {
      parts[static_cast<std::size_t>(i)] = Trim(parts[static_cast<std::size_t>(i)]);
      if (parts[static_cast<std::size_t>(i)].size() == 1) parts[static_cast<std::size_t>(i)].insert(0, "0");
    }
    value = parts[0] + parts[1] + parts[2];
  }
  if (value.size() != length || !IsDigits(value)) return std::nullopt;
  const int century = today_ad.size() >= 2 ? std::stoi(std::string(today_ad.substr(0, 2))) : 20;
  int ad_year = 0, month = 0, day = 0;
  std::string roc;
  switch (code) {
    case 0:
      ad_year = century * 100 + std::stoi(value.substr(0, 2));
      month = std::stoi(value.substr(2, 2)), day = std::stoi(value.substr(4, 2));
      break;
    case 1:
      ad_year = std::stoi(value.substr(0, 4));
      month = std::stoi(value.substr(4, 2)), day = std::stoi(value.substr(6, 2));
      break;
    case 2: roc = "0" + value; break;
    case 3: roc = value; break;
    case 4: roc = value.substr(1); break;
    case 5:
      month = std::stoi(value.substr(0, 2)), day = std::stoi(value.substr(2, 2));
      ad_year = std::stoi(value.substr(4, 4));
      break;
    case 6:
      month = std::stoi(value.substr(0, 2)), day = std::stoi(value.substr(2, 2));
      ad_year = century * 100 + std::stoi(value.substr(4, 2));
      break;
    case 7:
      day = std::stoi(value.substr(0, 2)), month = std::stoi(value.substr(2, 2));
      ad_year = century * 100 + std::stoi(value.substr(4, 2));
      break;
  }
  if (roc.empty()) {
    const int roc_year = ad_year - kRocYearOffset;
    if (roc_year < 1 || roc_year > 999) return std::nullopt;
    std::string year = std::to_string(roc_year);
    roc = std::string(3 - year.size(), '0') + year + TwoDigits(month) + TwoDigits(day);
  }
  if (roc.size() != 7 || !IsValidDate(roc, kDateRocYYYMMDD)) return std::nullopt;
  return roc;
}

// This is the inverse of FileDateToRoc for writing. 1151214 with code 5 and / gives 12/14/2026,
// and with code 2 gives 15/12/14 from the last two ROC year digits. An invalid ROC date or an
// unknown code gives empty text, which FileValue reports as a date format error.
std::string RocToFileDate(std::string_view roc_in, int code, std::string_view separator) {
  const std::string roc = Trim(roc_in);
  if (roc.size() != 7 || !IsValidDate(roc, kDateRocYYYMMDD)) return {};
  const int roc_year = std::stoi(roc.substr(0, 3));
  const std::string ad = std::to_string(roc_year + kRocYearOffset);
  const std::string mm = roc.substr(3, 2), dd = roc.substr(5, 2);
  const std::string sep(separator);
  auto join = [&sep](const std::string& a, const std::string& b, const std::string& c) {
    return a + sep + b + sep + c;
  };
  switch (code) {
    case 0: return join(ad.substr(2), mm, dd);
    case 1: return join(ad, mm, dd);
    case 2: return join(roc.substr(1, 2), mm, dd);
    case 3: return join(roc.substr(0, 3), mm, dd);
    case 4: return join("0" + roc.substr(0, 3), mm, dd);
    case 5: return join(mm, dd, ad);
    case 6: return join(mm, dd, ad.substr(2));
    case 7: return join(dd, mm, ad.substr(2));
    default: return {};
  }
}

// --- reading ---------------------------------------------------------------------------------

bool SplitDelimited(std::string_view line, char separator, char qualifier,
                    std::vector<std::string>* fields) {
  // A qualifier opens a quoted part only at the start of a field and is literal anywhere else.
  // Inside, a doubled qualifier stands for one, so "a""b",c splits into a"b and c. The return is
  // false when the line ends inside a quoted part, and ReadText answers that by appending the next
  // line. An empty line still yields one empty field.
  fields->clear();
  std::string current;
  bool quoted = false;       // inside a qualified part
  bool field_start = true;   // nothing of this field read yet
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (IsBig5Lead(static_cast<unsigned char>(c)) && i + 1 < line.size()) {
      // A double-byte character: its second byte may look like ASCII, never a separator.
      current += c;
      current += line[++i];
      field_start = false;
      continue;
    }
    if (qualifier != '\0' && c == qualifier) {
      if (quoted) {
        if (i + 1 < line.size() && line[i + 1] == qualifier) {
          current += qualifier;
          ++i;
        } else {
          quoted = false;
        }
        continue;
      }
      if (field_start) {
        quoted = true;
        field_start = false;
        continue;
      }
    }
    if (!quoted && c == separator) {
      fields->push_back(std::move(current));
      current.clear();
      field_start = true;
      continue;
    }
    current += c;
    field_start = false;
  }
  fields->push_back(std::move(current));
  return !quoted;
}

// Widths are in bytes and a negative width counts as 0. A two-byte character crossing a boundary
// stays whole in the field where it starts. With widths 3 and 2, the bytes A x L T B (L T one
// character) split into AxLT and B, the second field taking only what is left before its own
// boundary. Fields past the end of a short line are empty.
std::vector<std::string> SplitFixed(std::string_view line, const std::vector<int>& widths) {
  std::vector<std::string> fields;
  std::size_t pos = 0, boundary = 0;
  for (int width : widths) {
    // Each field ends where the layout says, so one straddling character moves no other field.
    boundary += static_cast<std::size_t>(std::max(width, 0));
    if (pos >= line.size()) {
      fields.emplace_back();
      continue;
    }
    const std::size_t end = std::min(line.size(), boundary);
    std::size_t i = pos;
    while (i < end) {
      i += IsBig5Lead(static_cast<unsigned char>(line[i])) ? 2 : 1;
    }
    // i passes end only by the second byte of a character that began inside the field.
    i = std::min(i, line.size());
    fields.emplace_back(line.substr(pos, i - pos));
    pos = i;
  }
  return fields;
}

namespace {

// A Big5 value as program text; false when the bytes are not Big5.
bool DecodeValue(const std::string& bytes, std::string* text) {
  std::optional<std::string> utf8 = FromBig5(bytes);
  if (!utf8) return false;
  *text = Trim(*utf8);
  return true;
}

// Reads the lines of a text file one at a time, without their line ends.
class Lines {
 public:
  // Opened in binary, so lines reach the splitters as raw Big5 bytes; Next removes a CR left
  // before the LF.
  explicit Lines(const std::filesystem::path& path) : in_(path, std::ios::binary) {}
  bool ok() const { return static_cast<bool>(in_); }
  // The count includes every physical line read, continuation lines too, so callers take the
  // number before reading on.
  bool Next(std::string* line) {
    if (!std::getline(in_, *line)) return false;
    ++number_;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
  }
  std::size_t number() const { return number_; }

 private:
  std::ifstream in_;
  std::size_t number_ = 0;
};

// Columns come from the definition when it has any, and a fixed layout splits by their lengths.
// on_columns is called exactly once: before the first record or, for an empty file, after the
// loop. Each record gets one value per column; extra fields are dropped and missing ones stay
// empty. The first value that is not valid Big5 names its column in the record's error, and the
// record is still passed on. Returning false from each stops the read, and records counts the
// records passed.
FileRead ReadText(const CompanyFormat& f, const std::filesystem::path& file,
                  const std::function<void(const std::vector<std::string>&)>& on_columns,
                  const std::function<bool(const FileRecord&)>& each) {
  FileRead result;
  Lines lines(file);
  if (!lines.ok()) {
    result.message = kTextCopyFailed;
    return result;
  }
  const bool fixed = f.layout == TextLayout::kFixed;
  std::vector<int> widths;
  for (const FileColumn& c : f.columns) {
    result.columns.push_back(c.name);
    widths.push_back(c.length);
  }
  std::string line;
  std::vector<std::string> raw;
  bool first = true;
  bool columns_told = false;
  while (lines.Next(&line)) {
    // The number is taken before any continuation lines are read, so a multi-line record carries
    // the number of its first line.
    const std::size_t number = lines.number();
    if (fixed) {
      raw = SplitFixed(line, widths);
    } else {
      // A qualified value may hold a line break: the record goes on on the next line.
      std::string record = line;
      while (!SplitDelimited(record, f.separator_char(), f.qualifier_char(), &raw)) {
        std::string more;
        // An unclosed quote at the end of the file ends the loop with the record as gathered so
        // far.
        if (!lines.Next(&more)) break;
        record += "\r\n" + more;
      }
    }
    if (first) {
      first = false;
      if (result.columns.empty()) {
        // No columns were defined: the header line names them, else they are numbered.
        for (std::size_t i = 0; i < raw.size(); ++i) {
          std::string name;
          if (!f.header || !DecodeValue(raw[i], &name) || name.empty()) {
            name = "欄位" + std::to_string(i + 1);
          }
          result.columns.push_back(name);
        }
      }
      on_columns(result.columns);
      columns_told = true;
      // The header line, once used for names, is not handed on as a record.
      if (f.header) continue;
    }
    FileRecord rec;
    rec.number = number;
    rec.values.resize(result.columns.size());
    for (std::size_t i = 0; i < rec.values.size() && i < raw.size(); ++i) {
      if (!DecodeValue(raw[i], &rec.values[i]) && rec.error.empty()) {
        rec.error = result.columns[i] + "含無法轉換之字元";
      }
    }
    ++result.records;
    if (!each(rec)) break;
  }
  if (!columns_told) on_columns(result.columns);
  result.ok = true;
  return result;
}

// A sheet above 0 overrides the format's. Captions come from the title row, across the widest row
// of the sheet, and data starts at data_row, both counted from 1. Values are trimmed and cut to
// kMaxCellChars characters. Record numbers are spreadsheet row numbers. Values Big5 cannot hold
// are flagged in the error, not dropped.
FileRead ReadExcel(const CompanyFormat& f, const std::filesystem::path& file, int sheet,
                   const std::function<void(const std::vector<std::string>&)>& on_columns,
                   const std::function<bool(const FileRecord&)>& each) {
  FileRead result;
  SheetRead read = ReadSpreadsheet(file, sheet > 0 ? sheet : f.sheet);
  if (!read.ok) {
    result.message = kExcelOpenFailed;
    return result;
  }
  const std::size_t title = static_cast<std::size_t>(std::max(1, f.title_row)) - 1;
  std::size_t width = 0;
  for (const auto& row : read.rows) width = std::max(width, row.size());
  for (std::size_t c = 0; c < width; ++c) {
    const bool has = title < read.rows.size() && c < read.rows[title].size();
    result.columns.push_back(has ? CutChars(Trim(read.rows[title][c]), kMaxCellChars) : "");
  }
  on_columns(result.columns);
  for (std::size_t r = static_cast<std::size_t>(std::max(1, f.data_row)) - 1; r < read.rows.size();
       ++r) {
    FileRecord rec;
    rec.number = r + 1;
    rec.values.resize(width);
    bool any = false;
    for (std::size_t c = 0; c < width && c < read.rows[r].size(); ++c) {
      rec.values[c] = CutChars(Trim(read.rows[r][c]), kMaxCellChars);
      any = any || !rec.values[c].empty();
    }
    // An empty row ends the data, whatever lies below it.
    if (!any) break;
    for (std::size_t c = 0; c < width; ++c) {
      if (!IsBig5Encodable(rec.values[c]) && rec.error.empty()) {
        rec.error = result.columns[c] + "含無法轉換之字元";
      }
    }
    ++result.records;
    if (!each(rec)) break;
  }
  result.ok = true;
  return result;
}

// Values are decoded from Big5 unless the table's code page says UTF-8, and field names that are
// not Big5 keep their raw trimmed text. Deleted records are skipped, but the rest keep their
// position in the table as their number. The table is closed after the loop, also when each stops
// it.
FileRead ReadDbf(const std::filesystem::path& file,
                 const std::function<void(const std::vector<std::string>&)>& on_columns,
                 const std::function<bool(const FileRecord&)>& each) {
  FileRead result;
  DBFHandle dbf = DBFOpen(file.c_str(), "rb");
  if (dbf == nullptr) {
    result.message = kDbfOpenFailed;
    return result;
  }
  // The tables of this field carry Big5; one that says it holds UTF-8 is taken as it is.
  const char* page = DBFGetCodePage(dbf);
  const bool utf8 = page != nullptr && ContainsNoCase(page, "UTF-8");
  const int fields = DBFGetFieldCount(dbf);
  for (int i = 0; i < fields; ++i) {
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    DBFGetFieldInfo(dbf, i, name, nullptr, nullptr);
    std::string text;
    result.columns.push_back(DecodeValue(name, &text) ? text : Trim(name));
  }
  on_columns(result.columns);
  const int records = DBFGetRecordCount(dbf);
  for (int r = 0; r < records; ++r) {
    if (DBFIsRecordDeleted(dbf, r)) continue;
    FileRecord rec;
    rec.number = static_cast<std::size_t>(r) + 1;
    rec.values.resize(static_cast<std::size_t>(fields));
    for (int i = 0; i < fields; ++i) {
      const char* raw = DBFReadStringAttribute(dbf, r, i);
      const std::string bytes = raw ? raw : "";
      std::string& value = rec.values[static_cast<std::size_t>(i)];
      if (utf8) {
        value = Trim(bytes);
      } else if (!DecodeValue(bytes, &value) && rec.error.empty()) {
        rec.error = result.columns[static_cast<std::size_t>(i)] + "含無法轉換之字元";
      }
    }
    ++result.records;
    if (!each(rec)) break;
  }
  DBFClose(dbf);
  result.ok = true;
  return result;
}

}  // namespace

// With a header, the first line gives the names and the second is the data line; without one, the
// first line is both. line_length is the data line's byte count, which CheckFormat compares fixed
// lengths with, and up to kRulerLines lines are kept for the ruler. Fixed layouts return
// fixed_count blank columns, which CloseColumnAt then gives lengths. Delimited layouts get one
// column per data field, named from the header when that decodes and numbered otherwise.
SampleRead ReadTextSample(const CompanyFormat& format, const std::filesystem::path& sample,
                          int fixed_count) {
  SampleRead result;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(sample, ec)) {
    result.refusal = FormatRefusal::Of("輸入的檔案不存在，請檢核...", FormatField::kNone);
    return result;
  }
  Lines lines(sample);
  std::string first, data;
  const bool has_first = lines.Next(&first);
  const bool has_data = format.header ? lines.Next(&data) : has_first;
  if (!has_first || !has_data) {
    result.refusal = FormatRefusal::Of("來源檔案內無任何資料", FormatField::kNone);
    return result;
  }
  if (!format.header) data = first;
  result.line_length = data.size();
  result.first_line = FromBig5(data).value_or(data);
  result.data_lines.push_back(data);
  for (std::string more; result.data_lines.size() < kRulerLines && lines.Next(&more);) {
    result.data_lines.push_back(std::move(more));
  }
  if (format.layout == TextLayout::kFixed) {
    for (int i = 0; i < fixed_count; ++i) result.columns.push_back({"", "", 0});
    return result;
  }
  std::vector<std::string> names, samples;
  (void)SplitDelimited(first, format.separator_char(), format.qualifier_char(), &names);
  (void)SplitDelimited(data, format.separator_char(), format.qualifier_char(), &samples);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    FileColumn c;
    if (!format.header || i >= names.size() || !DecodeValue(names[i], &c.name) || c.name.empty()) {
      c.name = "欄位" + std::to_string(i + 1);
    }
    if (!DecodeValue(samples[i], &c.sample)) c.sample.clear();
    result.columns.push_back(std::move(c));
  }
  return result;
}

// Moves a byte position forward to the end of the character it falls in, so a column never ends
// inside a two-byte character. With a character at bytes 4 and 5, position 5 becomes 6. The result
// never exceeds the line's length.
std::size_t RulerBoundary(std::string_view line, std::size_t position) {
  std::size_t end = 0;
  while (end < position && end < line.size()) {
    end += IsBig5Lead(static_cast<unsigned char>(line[end])) ? 2 : 1;
  }
  return std::min(end, line.size());
}

namespace {

// The start byte of column `index`; nothing when a column before it has no length.
std::optional<std::size_t> ColumnStart(const std::vector<FileColumn>& columns, std::size_t index,
                                       std::size_t* zero) {
  // zero receives the index of the first column without a length, which CloseColumnAt hands back
  // to its caller.
  std::size_t start = 0;
  for (std::size_t i = 0; i < index && i < columns.size(); ++i) {
    if (columns[i].length <= 0) {
      *zero = i;
      return std::nullopt;
    }
    start += static_cast<std::size_t>(columns[i].length);
  }
  return start;
}

// The samples follow the lengths: each column shows the bytes of the line it covers.
void CutSamples(std::vector<FileColumn>* columns, std::string_view line) {
  // Columns without a length keep their sample and name; the others get the bytes they cover,
  // decoded from Big5, or empty when the bytes are not Big5.
  std::vector<int> widths;
  for (const FileColumn& c : *columns) widths.push_back(c.length);
  const std::vector<std::string> parts = SplitFixed(line, widths);
  for (std::size_t i = 0; i < columns->size(); ++i) {
    FileColumn& c = (*columns)[i];
    if (c.length <= 0) continue;
    c.sample = FromBig5(parts[i]).value_or("");
    if (c.name.empty()) c.name = "欄位" + std::to_string(i + 1);
  }
}

}  // namespace

// Gives column index the length from its start to the ruler position, rounded up to a character
// end. at starts as index and becomes the first earlier column without a length, if any, so the
// caller can point at it. With lengths 5, 0, 0, closing column 1 at position 12 gives it 7, while
// closing column 2 first refuses with at = 1. The column is renamed by its position, and all
// samples are cut again.
FormatRefusal CloseColumnAt(std::vector<FileColumn>* columns, std::size_t index,
                            std::string_view line, std::size_t position, std::size_t* at) {
  *at = index;
  if (index >= columns->size()) return FormatRefusal::Of(kZeroLength, FormatField::kColumns);
  const std::optional<std::size_t> start = ColumnStart(*columns, index, at);
  const std::size_t end = RulerBoundary(line, position);
  if (!start || end <= *start) return FormatRefusal::Of(kZeroLength, FormatField::kColumns);
  FileColumn& c = (*columns)[index];
  c.length = static_cast<int>(end - *start);
  c.name = "欄位" + std::to_string(index + 1);
  CutSamples(columns, line);
  return FormatRefusal::None();
}

// Moves the end of a column that already has a length while keeping the next column's end where it
// was. With lengths 5, 7, 4, moving column 1's end to 14 makes it 9 and column 2 becomes 2, still
// ending at 16. A move to or past the next end, or to or before the column's start, changes
// nothing and returns false. The last column, or one followed by a column without a length, only
// changes its own length.
bool MoveColumnEnd(std::vector<FileColumn>* columns, std::size_t index, std::string_view line,
                   std::size_t position) {
  std::size_t zero = 0;
  if (index >= columns->size() || (*columns)[index].length <= 0) return false;
  const std::optional<std::size_t> start = ColumnStart(*columns, index, &zero);
  const std::size_t end = RulerBoundary(line, position);
  if (!start || end <= *start) return false;
  const std::size_t old_end = *start + static_cast<std::size_t>((*columns)[index].length);
  const bool has_next = index + 1 < columns->size() && (*columns)[index + 1].length > 0;
  if (has_next) {
    const std::size_t next_end = old_end + static_cast<std::size_t>((*columns)[index + 1].length);
    if (end >= next_end) return false;
    (*columns)[index + 1].length = static_cast<int>(next_end - end);
  }
  (*columns)[index].length = static_cast<int>(end - *start);
  CutSamples(columns, line);
  return true;
}

FileRead ReadCompanyFile(const CompanyFormat& format, const std::filesystem::path& file, int sheet,
                         const std::function<void(const std::vector<std::string>&)>& on_columns,
                         const std::function<bool(const FileRecord&)>& each) {
  // The sheet number matters only for Excel, and DBF reading takes nothing from the format.
  switch (format.file_type) {
    case FileType::kText: return ReadText(format, file, on_columns, each);
    case FileType::kExcel: return ReadExcel(format, file, sheet, on_columns, each);
    case FileType::kDbf: return ReadDbf(file, on_columns, each);
  }
  return {};
}

// --- writing ---------------------------------------------------------------------------------

std::vector<FieldBinding> BoundFields(const CompanyFormat& format) {
  // Bound fields keep the format's field order, which becomes the column order of the written
  // file.
  std::vector<FieldBinding> bound;
  for (const FieldBinding& b : format.fields) {
    if (b.bound()) bound.push_back(b);
  }
  return bound;
}

namespace {

// The value as the file writes it: dates in the definition's format; a refusal text otherwise.
std::string FileValue(const CompanyFormat& f, const FieldBinding& b, const std::string& value,
                      std::string* error) {
  // Only non-blank DATE fields are converted, e.g. 1151214 becomes 2026/12/14 with code 1 and /.
  // Every other value passes unchanged. A date that does not convert sets the error and gives
  // empty text.
  if (TypeIs(b.system, "DATE") && !Trim(value).empty()) {
    std::string date = RocToFileDate(value, f.date_format, f.date_separator);
    if (date.empty()) *error = b.system.caption + "日期格式錯誤";
    return date;
  }
  return value;
}

// Lines go to an AtomicFile with CR LF endings, and Finish commits it. Start must succeed before
// any Write; OpenCompanyFile calls it and hands out the writer only after it has.
class TextWriter : public CompanyFileWriter {
 public:
  TextWriter(const CompanyFormat& f, const std::filesystem::path& file)
      : format_(f), bound_(BoundFields(f)), file_(file) {}

  // The header line holds the bound column names, qualified like text, because the header is never
  // treated as numeric.
  bool Start(std::string* message) {
    if (!file_.ok()) {
      *message = "檔案拷貝失敗,請檢查磁碟機或磁片";
      return false;
    }
    if (format_.header) {
      std::vector<std::string> names;
      for (const FieldBinding& b : bound_) names.push_back(b.column);
      std::string error;
      const std::string line = Line(names, /*header=*/true, &error);
      if (!error.empty() || !Put(line, &error)) {
        *message = error;
        return false;
      }
    }
    return true;
  }

  // Values match the bound fields by position, and a missing value counts as empty. The first
  // conversion or length error is returned and no line is written for that record.
  std::string Write(const std::vector<std::string>& values) override {
    std::vector<std::string> texts;
    std::string error;
    for (std::size_t i = 0; i < bound_.size(); ++i) {
      texts.push_back(FileValue(format_, bound_[i], i < values.size() ? values[i] : "", &error));
      if (!error.empty()) return error;
    }
    const std::string line = Line(texts, false, &error);
    if (!error.empty()) return error;
    if (!Put(line, &error)) return error;
    return {};
  }

  bool Finish(std::string* message) override {
    if (!file_.Commit()) {
      *message = "檔案拷貝失敗,請檢查磁碟機或磁片";
      return false;
    }
    *message = "檔案拷貝完畢";
    return true;
  }

 private:
  // The line in Big5; the error names the field whose value does not go.
  std::string Line(const std::vector<std::string>& values, bool header, std::string* error) {
    // A fixed layout pads each Big5 value with spaces to the field length and refuses a longer
    // one: width 10 holds 客戶名稱, 8 bytes, plus 2 spaces. A delimited layout separates the values
    // and qualifies every non-amount value, doubling its qualifiers, so a"b becomes "a""b".
    std::string line;
    const char q = format_.qualifier_char();
    for (std::size_t i = 0; i < bound_.size(); ++i) {
      const FieldBinding& b = bound_[i];
      std::optional<std::string> big5 = ToBig5(values[i]);
      if (!big5) {
        *error = b.system.caption + "含無法轉換之字元";
        return {};
      }
      if (format_.layout == TextLayout::kFixed) {
        const std::size_t width = static_cast<std::size_t>(std::max(0, b.system.length));
        if (big5->size() > width) {
          *error = b.system.caption + "過長";
          return {};
        }
        line += *big5 + std::string(width - big5->size(), ' ');
        continue;
      }
      if (i > 0) line += format_.separator_char();
      // Amounts are numbers in the file; text is qualified, its own qualifiers doubled.
      const bool numeric = !header && TypeIs(b.system, "Amt");
      if (q != '\0' && !numeric) {
        line += q + ReplaceAll(*big5, std::string(1, q), std::string(2, q)) + q;
      } else {
        line += *big5;
      }
    }
    return line;
  }

  bool Put(const std::string& line, std::string* error) {
    if (!file_.Write(line + "\r\n")) {
      *error = "檔案拷貝失敗,請檢查磁碟機或磁片";
      return false;
    }
    return true;
  }

  CompanyFormat format_;
  std::vector<FieldBinding> bound_;
  AtomicFile file_;
};

// Collects rows in memory and writes the whole workbook in Finish. Column widths are the field
// lengths with a minimum of 8, and amount fields are numeric. Amount values are summed and passed
// with the row count to the footer callback when one is set.
class SheetWriter : public CompanyFileWriter {
 public:
  SheetWriter(const CompanyFormat& f, const std::filesystem::path& file, const SheetTexts& texts)
      : format_(f), bound_(BoundFields(f)), file_(file), texts_(texts) {
    layout_.title = texts.title;
    layout_.subtitle = texts.subtitle;
    for (const FieldBinding& b : bound_) {
      layout_.columns.push_back(
          {b.column, static_cast<double>(std::max(8, b.system.length)), TypeIs(b.system, "Amt")});
    }
  }

  std::string Write(const std::vector<std::string>& values) override {
    std::vector<std::string> row;
    std::string error;
    for (std::size_t i = 0; i < bound_.size(); ++i) {
      row.push_back(FileValue(format_, bound_[i], i < values.size() ? values[i] : "", &error));
      if (!error.empty()) return error;
      if (!IsBig5Encodable(row.back())) return bound_[i].system.caption + "含無法轉換之字元";
      if (TypeIs(bound_[i].system, "Amt")) total_ += std::atoll(row.back().c_str());
    }
    layout_.rows.push_back(std::move(row));
    return {};
  }

  bool Finish(std::string* message) override {
    if (texts_.footer) {
      layout_.footer = texts_.footer(static_cast<std::int64_t>(layout_.rows.size()), total_);
    }
    const SheetWrite w = WriteXlsx(layout_, file_);
    *message = w.message;
    return w.ok;
  }

 private:
  CompanyFormat format_;
  std::vector<FieldBinding> bound_;
  std::filesystem::path file_;
  SheetTexts texts_;
  SheetLayout layout_;
  std::int64_t total_ = 0;
};

}  // namespace

// An Excel writer needs no start step, since nothing is written before Finish. A text writer is
// started here, and null comes back with the message when its file cannot be opened or its header
// cannot be written. Formats of any other type cannot be written and give null with a refusal
// message.
std::unique_ptr<CompanyFileWriter> OpenCompanyFile(const CompanyFormat& format,
                                                   const std::filesystem::path& file,
                                                   const SheetTexts& sheet, std::string* message) {
  if (format.file_type == FileType::kExcel) {
    return std::make_unique<SheetWriter>(format, file, sheet);
  }
  if (format.file_type != FileType::kText) {
    *message = "此格式不能匯出";
    return nullptr;
  }
  auto writer = std::make_unique<TextWriter>(format, file);
  if (!writer->Start(message)) return nullptr;
  return writer;
}

}  // namespace duvo::exchange
