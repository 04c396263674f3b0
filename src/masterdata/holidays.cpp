/*
 * Parses and imports two Big5 master files, holidays and message codes, and holds the save rules
 * for the holiday and stock-remark edit windows. Each parser judges the whole file and returns an
 * empty, not-ok result on the first bad line. An import therefore either replaces its table
 * completely inside one immediate transaction or leaves it untouched. The holiday window's save
 * and its leave-field check share HolidayExists, which compares only month and day and can exclude
 * the row being edited.
 */
#include "masterdata/holidays.h"

#include "core/big5_text.h"
#include "core/dates.h"
#include "shared/atomic_file.h"
#include "shared/big5_codec.h"
#include "shared/strings.h"
#include "core/fail_point.h"

namespace duvo::masterdata {
namespace {

bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

HolidayFile ParseHolidayFile(std::string_view big5, std::string_view roc_year) {
  HolidayFile file;
  for (const std::string& raw : SplitLines(big5)) {
    const std::string line = Trim(raw);
    if (line.empty()) continue;
    // The trimmed length must be 4 to 25 bytes; any bad line throws away every record already
    // parsed.
    if (line.size() > 25 || line.size() < 4) return {};
    const std::string mmdd = line.substr(0, 4);
    // The four digits must be a real day in the given year: with roc_year 115, 0229 becomes
    // 1150229 and fails, while with 113 it passes.
    if (!AllDigits(mmdd) || !IsValidDate(std::string(roc_year) + mmdd, kDateRocYYYMMDD)) return {};
    // Only the bytes after the date are decoded; bytes that are not valid Big5 refuse the file.
    std::optional<std::string> rest = FromBig5(std::string_view(line).substr(4));
    if (!rest) return {};
    // The description is bytes 5-24; a character at the end is never cut in half.
    file.records.push_back({mmdd, Trim(CutToWidth(*rest, 20))});
  }
  // A file of only blank lines yields no records and is refused, so it cannot empty the table.
  file.ok = !file.records.empty();
  return file;
}

TableImport ImportHolidays(db::Connection& pub, const std::filesystem::path& path,
                           std::string_view today_roc) {
  TableImport result;
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) {
    result.message = "檔案開啟失敗";
    return result;
  }
  // Only the first three characters of today's ROC date, the year, are passed on; e.g. 1151211
  // gives 115.
  HolidayFile file = ParseHolidayFile(bytes, today_roc.substr(0, 3));
  if (!file.ok) {
    result.message = kNotHolidayFile;
    return result;
  }
  // The delete and the inserts share this transaction, so a failure before Commit leaves the
  // previous Holiday rows in place.
  db::Transaction tx(pub, db::TxMode::kImmediate);
  pub.Execute("DELETE FROM Holiday");
  for (const HolidayRecord& r : file.records) {
    pub.Execute("INSERT INTO Holiday (HLDMMDD, HLDMSG) VALUES (?, ?)", {r.HLDMMDD, r.HLDMSG});
  }
  // Named hook points mark the moments just before and just after the commit.
  FailPoint("holidays_import.before_commit");
  tx.Commit();
  FailPoint("holidays_import.after_commit");
  result.ok = true;
  result.rows = file.records.size();
  result.message = "更新完畢";
  return result;
}

bool HolidayExists(db::Connection& pub, const std::string& mmdd, const std::string& except_mmdd,
                   std::string* description) {
  // A row matches on month and day unless it equals except_mmdd; this is how an edited row does
  // not collide with itself.
  std::unique_ptr<db::Row> row = pub.QueryOne(
      "SELECT HLDMSG FROM Holiday WHERE HLDMMDD = ? AND HLDMMDD <> ?", {mmdd, except_mmdd});
  if (!row) return false;
  if (description) *description = Trim(row->Text("HLDMSG"));
  return true;
}

namespace {
constexpr char kHolidayTaken[] = "此筆資料已存在!!";
}  // namespace

HolidaySave SaveHoliday(db::Connection& pub, const std::string& original_mmdd,
                        std::string date_roc, const std::string& description) {
  using F = HolidayField;
  constexpr BoxKind kWarning = BoxKind::kWarning;
  // Checks run in this order: blank date, invalid date, blank description, taken day. The first
  // failure is returned with the field to focus.
  if (Trim(date_roc).empty())
    return HolidaySave::Of("假日日期欄位不得為空白!!", F::kDate, kWarning);
  if (!CheckDateField("日期欄位不合法!!", date_roc)) {
    return HolidaySave::Of("日期欄位不合法!!", F::kDate, kWarning);
  }
  if (Trim(description).empty()) {
    return HolidaySave::Of("假日名稱欄位不得為空白!!", F::kDescription, kWarning);
  }
  // Only the last four digits are stored, so 1050404 and 1150404 name the same holiday, 0404.
  const std::string mmdd = date_roc.substr(date_roc.size() - 4);
  if (HolidayExists(pub, mmdd, original_mmdd, nullptr)) {
    return HolidaySave::Of(kHolidayTaken, F::kDate, kWarning);
  }
  // An empty original means add mode. Otherwise the row keyed by the original day is rewritten,
  // possibly to a new day.
  if (original_mmdd.empty()) {
    pub.Execute("INSERT INTO Holiday (HLDMMDD, HLDMSG) VALUES (?, ?)", {mmdd, Trim(description)});
  } else {
    pub.Execute("UPDATE Holiday SET HLDMMDD = ?, HLDMSG = ? WHERE HLDMMDD = ?",
                {mmdd, Trim(description), original_mmdd});
  }
  return HolidaySave::None();
}

HolidayDateCheck CheckHolidayDateOnLeave(db::Connection& pub, const std::string& date_digits,
                                         const std::string& original_mmdd) {
  HolidayDateCheck check;
  // Fewer than four digits cannot name a day yet, so no refusal is reported.
  if (date_digits.size() < 4) return check;
  if (HolidayExists(pub, date_digits.substr(date_digits.size() - 4), original_mmdd,
                    &check.existing_description)) {
    check.refusal =
        Refusal<HolidayField>::Of(kHolidayTaken, HolidayField::kDate, BoxKind::kWarning);
  }
  return check;
}

MessageCodeFile ParseMessageCodeFile(std::string_view big5) {
  MessageCodeFile file;
  bool any_line = false;
  for (const std::string& raw : SplitLines(big5)) {
    const std::string line = Trim(raw);
    if (line.empty()) continue;
    // This is set for comment lines too. A file of comments only is therefore accepted and clears
    // the table, while one of blanks only is refused.
    any_line = true;
    if (StartsWith(line, "//")) continue;
    // The layout after trimming is: byte 0 is P or R, the code is in indexes 3 to 12, and @ is at
    // index 13. For "P  4001      @text", MTYPE is P and MCODE is 4001 once trimmed.
    if (line.size() <= 13 || (line[0] != 'P' && line[0] != 'R') || line[13] != '@') return {};
    std::optional<std::string> text = FromBig5(std::string_view(line).substr(14));
    if (!text) return {};
    file.records.push_back({Trim(line.substr(0, 3)), Trim(line.substr(3, 10)), Trim(*text)});
  }
  // A file of nothing but blanks is a failed download, not a wish to clear the table.
  file.ok = any_line;
  return file;
}

void ReplaceMessageCodes(db::Connection& pub, const std::vector<MessageCodeRecord>& records) {
  // Opens its own transaction so it can be called alone; called from ImportMessageCodes, it nests
  // inside that caller's transaction.
  db::Transaction tx(pub, db::TxMode::kImmediate);
  pub.Execute("DELETE FROM DUVOERRCODE");
  for (const MessageCodeRecord& r : records) {
    pub.Execute("INSERT INTO DUVOERRCODE (MTYPE, MCODE, MMSG) VALUES (?, ?, ?)",
                {r.MTYPE, r.MCODE, r.MMSG});
  }
  tx.Commit();
}

TableImport ImportMessageCodes(db::Connection& pub, const std::filesystem::path& path) {
  TableImport result;
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) {
    result.message = "匯入來源檔案不存在";
    return result;
  }
  MessageCodeFile file = ParseMessageCodeFile(bytes);
  if (!file.ok) {
    result.message = kNotMessageCodeFile;
    return result;
  }
  // The outer transaction holds the replacement and both hook points in one unit; nothing is kept
  // until Commit.
  db::Transaction tx(pub, db::TxMode::kImmediate);
  ReplaceMessageCodes(pub, file.records);
  FailPoint("message_codes_import.before_commit");
  tx.Commit();
  FailPoint("message_codes_import.after_commit");
  result.ok = true;
  result.rows = file.records.size();
  result.message = "更新完畢";
  return result;
}

Refusal<RemarkField> SaveRemark(db::Connection& pub, std::int64_t key, const std::string& text) {
  const std::string remark = Trim(text);
  if (remark.empty()) {
    return Refusal<RemarkField>::Of(kEmptyRemark, RemarkField::kText, BoxKind::kWarning);
  }
  // Key 0 inserts a new row without a REPKEY. Any other key updates that row, and a key with no
  // row changes nothing.
  if (key == 0) {
    pub.Execute("INSERT INTO Remark (REMARK) VALUES (?)", {remark});
  } else {
    pub.Execute("UPDATE Remark SET REMARK = ? WHERE REPKEY = ?",
                {remark, static_cast<long long>(key)});
  }
  return Refusal<RemarkField>::None();
}

// Deletes by key; a key with no row is not reported.
void DeleteRemark(db::Connection& pub, std::int64_t key) {
  pub.Execute("DELETE FROM Remark WHERE REPKEY = ?", {static_cast<long long>(key)});
}

}  // namespace duvo::masterdata
