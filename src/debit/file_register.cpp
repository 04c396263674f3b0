#include "debit/file_register.h"

#include <cstdlib>

#include "core/dates.h"
#include "core/text_file.h"
#include "debit/bank_file.h"
#include "debit/result_import.h"
#include "shared/strings.h"

namespace duvo::debit {

namespace {

// The whole field, cents included: a wrong cents digit is as wrong as a wrong dollar digit.
std::int64_t Cents(const std::string& field) {
  return std::atoll(Trim(field).c_str());
}

constexpr char kRegisterTitle[] = "檔案收發紀錄";

std::string MadeOn(const std::string& today_roc) {
  return "(製表日期: " + today_roc.substr(0, 3) + "年" + today_roc.substr(3, 2) + "月" +
         today_roc.substr(5, 2) + "日)";
}

// "yyyy-mm-dd hh:mm:ss" as "yyy/mm/dd hh:mm:ss".
std::string RocTime(const std::string& time) {
  if (time.size() < 19) return time;
  const std::string day = DateStrTx(time.substr(0, 4) + time.substr(5, 2) + time.substr(8, 2),
                                    kDateAdYYYYMMDD, kDateRocYYYMMDD);
  return day.empty() ? time : Str2Format(day) + time.substr(10);
}

std::string RocDay(const std::string& yyyymmdd) {
  const std::string day = DateStrTx(yyyymmdd, kDateAdYYYYMMDD, kDateRocYYYMMDD);
  return day.empty() ? yyyymmdd : Str2Format(day);
}

}  // namespace

std::vector<std::string> FileRegisterCells(const FileEntry& e) {
  return {RocTime(e.time),
          FileKindCaption(e.kind),
          e.file,
          e.batch,
          RocDay(e.date),
          WithThousands(e.records),
          WithThousands(e.total),
          e.user,
          FileOutcomeCaption(e.outcome),
          e.sha256,
          e.path,
          e.message};
}

const std::vector<std::string>& FileRegisterCaptions() {
  static const std::vector<std::string> captions = {"時間",        "種類",    "檔案名稱", "批號",
                                                    "扣款/交易日", "筆數",    "總金額",   "使用者",
                                                    "結果",        "SHA-256", "完整路徑", "訊息"};
  return captions;
}

report::ReportDocument FileRegisterReport(const std::vector<FileEntry>& rows,
                                          const ReportHeading& heading) {
  report::ReportDocument doc;
  doc.company_name = heading.company_name;
  doc.title = kRegisterTitle;
  doc.print_date_roc = heading.today_roc;
  // The hash wraps into two lines of 32: a clerk reads it out to the bank in pieces.
  doc.columns = {{"時間", "", 32},
                 {"種類", "", 24, 14},
                 {"檔案名稱", "", 40, 24},
                 {"批號", "", 12},
                 {"扣款/", "交易日", 18},
                 {"筆數", "", 14, 0, report::Align::kRight},
                 {"總金額", "", 24, 0, report::Align::kRight},
                 {"使用者", "", 16},
                 {"結果", "", 12},
                 {"SHA-256", "", 58, 32}};
  doc.landscape = true;
  doc.signatures = false;
  for (const FileEntry& e : rows) {
    std::vector<std::string> cells = FileRegisterCells(e);
    cells.resize(10);
    doc.rows.push_back(std::move(cells));
  }
  doc.summary = {{"筆數合計：", WithThousands(static_cast<std::int64_t>(rows.size()))}};
  return doc;
}

SheetLayout FileRegisterSheet(const std::vector<FileEntry>& rows, const std::string& today_roc) {
  SheetLayout sheet;
  sheet.title = kRegisterTitle;
  sheet.subtitle = MadeOn(today_roc);
  sheet.columns = {{"時間", 20},        {"種類", 14},      {"檔案名稱", 28},     {"批號", 6},
                   {"扣款/交易日", 11}, {"筆數", 8, true}, {"總金額", 14, true}, {"使用者", 10},
                   {"結果", 8},         {"SHA-256", 66},   {"完整路徑", 50},     {"訊息", 40}};
  for (const FileEntry& e : rows) {
    std::vector<std::string> cells = FileRegisterCells(e);
    cells[5] = std::to_string(e.records);  // numbers in the sheet
    cells[6] = std::to_string(e.total);
    sheet.rows.push_back(std::move(cells));
  }
  sheet.footer = {"總筆數:;" + std::to_string(rows.size())};
  return sheet;
}

bool WriteFileRegisterText(const std::vector<FileEntry>& rows, const std::filesystem::path& path,
                           const std::string& today_roc, std::string* message) {
  const std::vector<std::size_t> widths = {18, 14, 30, 4, 9, 10, 16, 10, 6, 64, 100};
  FixedWidthTextWriter writer(path, widths);
  writer.AddLine(kRegisterTitle);
  writer.AddLine("  " + MadeOn(today_roc));
  writer.AddLine(" ");
  std::vector<std::string> captions = FileRegisterCaptions();
  captions.resize(widths.size());
  writer.AddLine(FixedWidthTextWriter::FormatLine(captions, widths));
  bool ok = writer.ok();
  for (const FileEntry& e : rows) {
    if (!ok) break;
    std::vector<std::string> cells = FileRegisterCells(e);
    cells.resize(widths.size());
    ok = writer.AddRow(cells);
  }
  writer.AddLine(" ");
  writer.AddLine("總筆數: " + std::to_string(rows.size()));
  if (ok) ok = writer.Commit();
  *message = ok ? "匯出文字檔成功!!" : "檔案開啟失敗\n" + writer.error();
  return ok;
}

std::optional<ReadBackContent> ReadUploadBack(const std::filesystem::path& path, std::string* why) {
  const std::optional<std::string> bytes = ReadBackBytes(path);
  if (!bytes) {
    *why = "無法讀取 " + path.string();
    return std::nullopt;
  }
  const std::vector<NumberedLine> lines = NonBlankLines(*bytes);
  if (lines.size() < 2) {
    *why = "缺少首筆或尾筆資料";
    return std::nullopt;
  }
  ReadBackContent found;
  RecordValues v;
  if (const auto bad = ReadRecord(HeaderLayout(), lines.front().text, lines.front().no, &v)) {
    *why = bad->Text();
    return std::nullopt;
  }
  const RecordLayout& detail = DetailLayout();
  static const std::size_t trn_no = detail.Index("trn_no");
  static const std::size_t amount = detail.Index("amount_cents");
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    if (const auto bad = ReadRecord(detail, lines[i].text, lines[i].no, &v)) {
      *why = bad->Text();
      return std::nullopt;
    }
    found.items.push_back({Trim(v[trn_no]), Cents(v[amount])});
  }
  const RecordLayout& trailer = TrailerLayout();
  if (const auto bad = ReadRecord(trailer, lines.back().text, lines.back().no, &v)) {
    *why = bad->Text();
    return std::nullopt;
  }
  found.count = std::atoll(Trim(v[trailer.Index("count")]).c_str());
  found.total = Cents(v[trailer.Index("total_cents")]);
  return found;
}

std::optional<std::string> CheckUploadReadBack(const std::filesystem::path& path,
                                               const ReadBackContent& meant) {
  std::string why;
  const std::optional<ReadBackContent> found = ReadUploadBack(path, &why);
  if (!found) return ReadBackUnreadable(why);
  // The file holds cents; what was meant is in whole dollars.
  ReadBackContent meant_cents = meant;
  for (ReadBackItem& item : meant_cents.items) item.amount *= 100;
  meant_cents.total *= 100;
  return CompareReadBack(meant_cents, *found);
}

}  // namespace duvo::debit
