#include "debit/file_register.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string_view>

#include "core/dates.h"
#include "core/pending_files.h"
#include "core/text_file.h"
#include "debit/bank_file.h"
#include "debit/result_import.h"
#include "shared/strings.h"

namespace duvo::debit {

namespace {

// The whole field, cents included: a wrong cents digit is as wrong as a wrong dollar digit.
std::int64_t Cents(std::string_view field) {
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

namespace {

// Hands each non-blank line of a file (without its line end) and its line number to `each`,
// which returns false to stop. The file is read line by line, so a large one is never held
// whole. False when the file cannot be read.
bool EachReadBackLine(const std::filesystem::path& path,
                      const std::function<bool(std::string_view, std::size_t)>& each,
                      FileDigest* digest) {
  if (ReadBackTampered()) {
    const std::optional<std::string> bytes = ReadBackBytes(path);
    if (!bytes) return false;
    for (const NumberedLine& line : NonBlankLines(*bytes)) {
      if (!each(line.text, line.no)) break;
    }
    if (digest && !DigestFile(path, &digest->size, &digest->sha256)) return false;
    return true;
  }
  FileLineReader in(path, digest != nullptr);
  std::string_view text;
  while (in.Next(&text)) {
    // Blank: nothing above a space, found without a copy of the line.
    if (std::none_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) > ' '; })) {
      continue;
    }
    if (!each(text, in.number())) return true;
  }
  if (in.failed()) return false;
  if (digest) *digest = in.Digest();
  return true;
}

// Reads an upload file back record by record: the first non-blank line is the header, the last
// the trailer, every one between a detail, handed to `item` with its transaction number and
// amount in cents as soon as a later line shows it is no trailer. The trailer's count and total
// go to `figures`. Nothing, or why the file does not read.
std::optional<std::string> ScanUploadBack(
    const std::filesystem::path& path, ReadBackContent* figures,
    const std::function<void(std::string&&, std::int64_t)>& item, FileDigest* digest = nullptr) {
  const RecordLayout& detail = DetailLayout();
  static const std::size_t trn_no = detail.Index("trn_no");
  static const std::size_t amount = detail.Index("amount_cents");
  static const PlainRecordCheck plainly_readable(detail);
  std::string held;  // the last line seen: a detail once another follows, else the trailer
  std::size_t held_no = 0, lines = 0;
  std::optional<std::string> why;
  RecordValues v;
  const bool readable = EachReadBackLine(path, [&](std::string_view text, std::size_t no) {
    ++lines;
    if (lines == 2) {
      if (const auto bad = ReadRecord(HeaderLayout(), held, held_no, &v)) {
        why = bad->Text();
        return false;
      }
    } else if (lines > 2) {
      // The usual line is taken from its bytes; any other is read in full, which names a fault.
      if (plainly_readable(held)) {
        item(Trim(RawField(detail, trn_no, held)), Cents(RawField(detail, amount, held)));
      } else if (const auto bad = ReadRecord(detail, held, held_no, &v)) {
        why = bad->Text();
        return false;
      } else {
        item(Trim(v[trn_no]), Cents(v[amount]));
      }
    }
    held.assign(text);
    held_no = no;
    return true;
  }, digest);
  if (!readable) return "無法讀取 " + path.string();
  if (why) return why;
  if (lines < 2) return "缺少首筆或尾筆資料";
  const RecordLayout& trailer = TrailerLayout();
  if (const auto bad = ReadRecord(trailer, held, held_no, &v)) return bad->Text();
  figures->count = std::atoll(Trim(v[trailer.Index("count")]).c_str());
  figures->total = Cents(v[trailer.Index("total_cents")]);
  return std::nullopt;
}

}  // namespace

std::optional<ReadBackContent> ReadUploadBack(const std::filesystem::path& path, std::string* why) {
  ReadBackContent found;
  if (std::optional<std::string> bad =
          ScanUploadBack(path, &found, [&found](std::string&& key, std::int64_t cents) {
            found.items.push_back({std::move(key), cents});
          })) {
    *why = std::move(*bad);
    return std::nullopt;
  }
  return found;
}

std::optional<std::string> CheckUploadReadBack(const std::filesystem::path& path,
                                               const UploadMeant& meant, FileDigest* digest) {
  // Compared record by record as the file is read, keeping only the first difference: the file
  // is as large as the batch, and the read-back must not hold it whole. The messages and their
  // order are CompareReadBack's: the number of details first, then the first differing detail,
  // then the trailer. What was meant is in whole dollars, the file holds cents.
  ReadBackContent found;
  std::size_t n = 0;
  std::optional<std::size_t> first_difference;
  ReadBackItem differing;
  const std::optional<std::string> why =
      ScanUploadBack(path, &found, [&](std::string&& key, std::int64_t cents) {
        if (!first_difference && n < meant.size() &&
            (key != meant.key(n) || cents != meant.amount(n) * 100)) {
          first_difference = n;
          differing = {std::move(key), cents};
        }
        ++n;
      }, digest);
  if (why) return ReadBackUnreadable(*why);
  auto differs = [](const std::string& what) {
    return std::optional<std::string>("檔案讀回檢查不符：" + what + "，檔案未拷貝。");
  };
  if (n != meant.size()) {
    return differs("明細筆數 " + std::to_string(n) + "，應為 " + std::to_string(meant.size()));
  }
  if (first_difference) {
    const std::size_t i = *first_difference;
    const std::string where = "第 " + std::to_string(i + 1) + " 筆明細";
    if (differing.key != meant.key(i)) {
      return differs(where + "序號 " + differing.key + "，應為 " + std::string(meant.key(i)));
    }
    return differs(where + "金額 " + std::to_string(differing.amount) + "，應為 " +
                   std::to_string(meant.amount(i) * 100));
  }
  if (found.count != meant.count) {
    return differs("尾筆總筆數 " + std::to_string(found.count) + "，應為 " +
                   std::to_string(meant.count));
  }
  if (found.total != meant.total * 100) {
    return differs("尾筆總金額 " + std::to_string(found.total) + "，應為 " +
                   std::to_string(meant.total * 100));
  }
  return std::nullopt;
}

}  // namespace duvo::debit
