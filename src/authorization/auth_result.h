// The bank's answer to an authorization file: the frame checks, each answer matched to its
// request in the ledger, the reply stored, the member verified or not, and a log entry per
// member; every record is listed as a success or a failure.
#ifndef DUVO_AUTHORIZATION_AUTH_RESULT_H_
#define DUVO_AUTHORIZATION_AUTH_RESULT_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/clock.h"
#include "core/db/connection.h"
#include "core/spreadsheet_writer.h"
#include "report/report_document.h"

namespace duvo::authorization {

inline constexpr char kEmptyResultPath[] = "路徑不可以空白，請輸入檔案位置。";
inline constexpr char kResultFileMissing[] = "檔案不存在，請重新選擇檔案。";
inline constexpr char kTooFewResultLines[] = "回饋檔案格式錯誤。";
inline constexpr char kBadResultFrame[] = "回饋檔案格式錯誤";
inline constexpr char kBadResultDetail[] = "檔案格式錯誤，請選擇正確的檔案。";
inline constexpr char kResultFileTitle[] = "提示視窗";

inline constexpr char kResultOperation[] = "授權檔回饋作業";
inline constexpr char kNoRequest[] = "資料庫無相應資料";
inline constexpr char kNoGroup[] = "群組資料遺失，回饋失敗。";
inline constexpr char kPayTypeChanged[] = "群組鍵值，繳費類別已異動，回饋失敗。";
inline constexpr char kNoMember[] = "客戶群組資料遺失";
inline constexpr char kBadSource[] = "資料來源錯誤";
inline constexpr char kBadTrnType[] = "交易類別錯誤";
inline constexpr char kOtherBatch[] = "檔案批號錯誤";
inline constexpr char kDuplicateSerial[] = "交易序號重複";
inline constexpr char kReplySucceeded[] = "成功";
inline constexpr char kUnknownReplyCode[] = "訊息代碼未定義";
inline constexpr char kNowVerified[] = "核印狀態由未核印更新為已核印。";
inline constexpr char kNoLongerVerified[] = "核印狀態由已核印更新為未核印。";
inline constexpr char kStateUnchanged[] = "核印狀態未異動。";

// One record of the result file as the list shows it.
struct AuthResultLine {
  // As the file gives them.
  std::string year, company_code1, company_code2, bank, branch, account, id_no, serial;
  std::string submit_date;  // ROC yyyMMdd
  std::string remark;
  std::string reply_code;
  std::string verify_date;  // ROC yyyMMdd, as in the file
  std::string batch;
  std::string source, trn_type;            // the codes
  std::string source_word, trn_type_word;  // "整批", "新增", ...; empty for a wrong code
  std::int64_t fee = 0;
  // From the request; empty when none was found.
  bool found = false;
  std::string customer, name, group, pay_type, pay_code;
  std::string reply_text;  // kReplySucceeded for "00", else the code's text
  std::string error;       // what went wrong with this record; empty when nothing did
  bool success = false;
};

struct [[nodiscard]] AuthResultImport {
  // The file was read and its records were handed on: all of them, or those before a stop.
  bool ok = false;
  // The database stayed busy on a record: it and the records after it were not imported, the
  // records before it were (and were handed on). `message` and `detail` say so.
  bool stopped = false;
  std::string message;  // why nothing, or not everything, was imported (title kResultFileTitle)
  // For a frame error: the line, record, field and value at fault; for a stop: how many records
  // were imported and where the import stopped.
  std::string detail;
  std::string batch;  // the first detail's batch id, the reference of this import
  std::size_t lines = 0, successes = 0, failures = 0;
};

// Where the import writes its log entries and whose name they carry.
struct AuthResultContext {
  std::string user;    // OPLOG USERID
  const Clock& clock;  // OPLOG OPDT
};

// The text of a reply code: kReplySucceeded for "00", else MMSG of the message code of kind "R",
// kUnknownReplyCode when there is none or it is empty.
std::string ReplyCodeText(db::Connection& pub, const std::string& code);

// Checks the whole file's frame first (a file failing it changes nothing), then applies every
// detail in file order, each record committed by itself: a record that does not match, whose
// fields do not read, that answers a serial already answered in the file, or whose update raises
// a database error, leaves nothing behind and is listed as a failure with its error text. A
// busy database stops the import at that record (see AuthResultImport::stopped). `each` gets
// every record handled, in file order.
AuthResultImport ImportAuthResult(db::Connection& pub, db::Connection& data,
                                  const std::filesystem::path& file,
                                  const AuthResultContext& context,
                                  const std::function<void(const AuthResultLine&)>& each);

// The result list the window shows and prints, in the scratch table WKACSF: emptied before an
// import, then one row per record ("*" in WKACTIVE for a success), in file order.
void ClearAuthResultList(db::Connection& work);
void AddAuthResultListRow(db::Connection& work, const AuthResultLine& line);

// Empties the result list and imports the file, listing every record handled (those before a
// stop, when it stops); `progress` is called after each record with the number listed so far (to
// keep a window alive). A refused file leaves the list as it was.
AuthResultImport FillAuthResultList(db::Connection& pub, db::Connection& data, db::Connection& work,
                                    const std::filesystem::path& file,
                                    const AuthResultContext& context,
                                    const std::function<void(std::size_t)>& progress = {});

// Which listed records a report, a spreadsheet or a text file takes.
enum class AuthResultRows { kSuccesses, kFailures, kAll };

// How many listed records the choice takes.
std::int64_t CountAuthResultRows(db::Connection& work, AuthResultRows rows);

// The title of the exports of a choice ("  授權檔回饋成功明細表", ...).
std::string AuthResultTitle(AuthResultRows rows);

struct AuthResultHeading {
  std::string company_name;
  std::string today_roc;  // yyyMMdd
  std::string batch;      // the reference batch of the import
};

// The printed report of the listed records of a choice, failures first, each kind by serial.
report::ReportDocument AuthResultReport(db::Connection& work, const AuthResultHeading& heading,
                                        AuthResultRows rows);

// The same records as a spreadsheet, in the columns of the list, with the count and the fee
// total at its foot.
SheetLayout AuthResultSheet(db::Connection& work, AuthResultRows rows,
                            const std::string& today_roc);

inline constexpr char kTextExported[] = "匯出文字檔成功!!";
inline constexpr char kTextNotOpened[] = "檔案開啟失敗";

// The same records as a fixed-width Big5 text file (CR LF). False with the message when it could
// not be written (kTextNotOpened and the reason); on success the message is kTextExported.
bool WriteAuthResultText(db::Connection& work, const std::filesystem::path& path,
                         AuthResultRows rows, const std::string& today_roc, std::string* message);

}  // namespace duvo::authorization

#endif  // DUVO_AUTHORIZATION_AUTH_RESULT_H_
