// Holidays (table Holiday), stock remarks (Remark) and the message codes of the bank's files
// (DUVOERRCODE): their files and the rules of their windows.
#ifndef DUVO_MASTERDATA_HOLIDAYS_H_
#define DUVO_MASTERDATA_HOLIDAYS_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/refusal.h"

namespace duvo::masterdata {

struct HolidayRecord {
  std::string HLDMMDD;
  std::string HLDMSG;
};

struct HolidayFile {
  bool ok = false;
  std::vector<HolidayRecord> records;
};

// A holiday file (Big5): every non-blank line, trimmed, at most 25 bytes, "MMDD" that is a real
// day in the given ROC year, then the description. At least one line. The whole file is judged
// before anything is used.
HolidayFile ParseHolidayFile(std::string_view big5, std::string_view roc_year);

inline constexpr char kNotHolidayFile[] = "非例假日檔格式，請檢核。";

struct TableImport {
  bool ok = false;
  std::string message;
  std::size_t rows = 0;
};

// Replaces the Holiday table with the file's records in one transaction ("更新完畢"); a refused
// file ("非例假日檔格式，請檢核。", "檔案開啟失敗") leaves it as it was.
TableImport ImportHolidays(db::Connection& pub, const std::filesystem::path& file,
                           std::string_view today_roc);

// The fields of the holiday edit window a refusal can point at.
enum class HolidayField { kNone, kDate, kDescription };

// The holiday edit window's save: shown in a "警告視窗" box; no refusal when written.
using HolidaySave = Refusal<HolidayField>;
// original_mmdd: edit mode's row (empty in add mode). date_roc: the seven digits typed.
HolidaySave SaveHoliday(db::Connection& pub, const std::string& original_mmdd,
                        std::string date_roc, const std::string& description);

// What leaving the date field reports: "此筆資料已存在!!" (a warning on the date) when another
// row holds its month and day, with that row's description for the window to show.
struct [[nodiscard]] HolidayDateCheck {
  Refusal<HolidayField> refusal;
  std::string existing_description;
};
HolidayDateCheck CheckHolidayDateOnLeave(db::Connection& pub, const std::string& date_digits,
                                         const std::string& original_mmdd);
// Another row already holds this month and day ("此筆資料已存在!!"); its description, else empty.
bool HolidayExists(db::Connection& pub, const std::string& mmdd, const std::string& except_mmdd,
                   std::string* description);

struct MessageCodeRecord {
  std::string MTYPE;
  std::string MCODE;
  std::string MMSG;
};
struct MessageCodeFile {
  bool ok = false;
  std::vector<MessageCodeRecord> records;
};
// The message-code file (Big5): blank lines and lines beginning "//" are skipped; every other
// trimmed line is "P" or "R", the code at bytes 4-13, "@" at byte 14 and the text after it. A
// file without a single non-blank line is refused. A file of comments only is accepted (it
// clears the table on purpose).
MessageCodeFile ParseMessageCodeFile(std::string_view big5);

inline constexpr char kNotMessageCodeFile[] = "非本系統使用的訊息代碼檔";

// Makes these records the whole of DUVOERRCODE, in one transaction (a savepoint of the caller's).
void ReplaceMessageCodes(db::Connection& pub, const std::vector<MessageCodeRecord>& records);

// Replaces DUVOERRCODE in one transaction ("更新完畢"); refusals leave it as it was
// ("匯入來源檔案不存在", "非本系統使用的訊息代碼檔").
TableImport ImportMessageCodes(db::Connection& pub, const std::filesystem::path& file);

// Stock remarks.
inline constexpr char kEmptyRemark[] = "片語設定不得為空白!!";
enum class RemarkField { kNone, kText };
// Adds a remark (key 0) or changes one; refused in a "警告視窗" box.
[[nodiscard]] Refusal<RemarkField> SaveRemark(db::Connection& pub, std::int64_t key,
                                              const std::string& text);
void DeleteRemark(db::Connection& pub, std::int64_t key);

}  // namespace duvo::masterdata

#endif  // DUVO_MASTERDATA_HOLIDAYS_H_
