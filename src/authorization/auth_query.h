// The two read-only views of the authorizations: where every member of a payment group stands
// with the bank (and the member's log of changes), and the requests written to the bank with their
// replies. Each lists into the scratch table WKACSF for its window, its printed report and its
// exports; the command line takes the same rows straight from the query.
#ifndef DUVO_AUTHORIZATION_AUTH_QUERY_H_
#define DUVO_AUTHORIZATION_AUTH_QUERY_H_

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/refusal.h"
#include "core/spreadsheet_writer.h"
#include "report/report_document.h"

namespace duvo::authorization {

inline constexpr char kStateVerified[] = "已核印";
inline constexpr char kStateVerifyFailed[] = "已核印失敗";
inline constexpr char kStateUnverified[] = "未核印";

inline constexpr char kNoMatchingRows[] = "無符合資料。";
inline constexpr char kNoHistory[] = "此筆授權資料尚無異動操作歷程";
inline constexpr char kBadCopyDate[] = "拷貝日期不合法";
inline constexpr char kNoBatchChosen[] = "請選擇拷貝序號";

// The status choice of both windows. "Unverified" also keeps the members and requests whose
// last reply failed: it is about the flag (or the reply code), not about the state text.
enum class AuthStatus { kAll, kUnverified, kVerified, kFailed };

// The state text of a member: its flag first, then whether the bank ever answered. A member
// verified by hand without any answer is verified all the same.
const char* MemberStateText(bool verified, std::string_view reply_code);
// The state text of a request by its reply code: "00" and "13" verify.
const char* RequestStateText(std::string_view reply_code);

enum class AuthQueryField { kNone, kGroup, kCustomerFrom, kCustomerTo, kCopyDate, kBatch };
using AuthQueryRefusal = Refusal<AuthQueryField>;

// --- Members (by group and customer number) ---

struct MemberQuery {
  std::string group;  // empty: every group
  // Compared as text; either may be empty (see the customer range below).
  std::string customer_from, customer_to;
  AuthStatus status = AuthStatus::kAll;
};

struct MemberStateRow {
  std::string customer, name, id_no;  // name and number as the customer has them now
  std::string group, pay_type;
  bool verified = false;
  std::string reply_code;
  std::string state;       // the state text
  std::string batch;       // the batch of the last answer (REPNO)
  std::string reply_date;  // ROC yyyMMdd; empty when never answered
  std::string reply_text;
};

// The members of payment groups meeting the query, by batch of their last answer, then group and
// customer number. With a group, only the members of the group's current payment type (none when
// the group has no key set); rows without a group (a customer's own row) never. Returns the
// count.
std::size_t QueryMembers(db::Connection& data, const MemberQuery& query,
                         const std::function<void(const MemberStateRow&)>& on_row);

// Empties WKACSF and lists the rows of QueryMembers in it; `keep_responding` runs every few
// hundred rows. Returns the count.
std::size_t FillMemberList(db::Connection& data, db::Connection& work, const MemberQuery& query,
                           const std::function<void()>& keep_responding = {});

// One entry of a member's log of changes.
struct HistoryEntry {
  std::string operation;  // WKNAME
  std::string message;    // WKMSG
  std::string user;       // USERID
  std::string time;       // OPDT
};
// The log of a member (group, payment type and customer) in the order it was written.
std::vector<HistoryEntry> MemberHistory(db::Connection& data, const std::string& group,
                                        const std::string& pay_type, const std::string& customer);
// The payment type of a member's state row in a group; empty when the customer is no member.
std::string MemberPayType(db::Connection& data, const std::string& group,
                          const std::string& customer);

// --- Requests (the ledger of the authorization files) ---

struct RequestQuery {
  std::string copy_date;  // ROC yyyMMdd, the day the batch was made; empty: every batch
  std::string batch;      // one of RequestBatchesMadeOn(copy_date); ignored without a copy date
  std::string group;      // the request's own group; empty: every group
  std::string customer_from, customer_to;
  AuthStatus status = AuthStatus::kAll;
};

// The batches that can be picked for a copy date: those of the earliest transfer date among the
// batches made that day, digit 0 first. Empty for a day without batches or an invalid date.
std::vector<std::string> RequestBatchesMadeOn(db::Connection& data, const std::string& copy_date);

// Why the request query cannot run ("拷貝日期不合法", "請選擇拷貝序號"); none when it can.
AuthQueryRefusal CheckRequestQuery(db::Connection& data, const RequestQuery& query);

struct RequestRow {
  std::string customer, name;  // the name as the customer has it now
  std::string group, pay_type, pay_code;
  std::string bank, branch, bank_name, account;
  std::string id_no;                       // the number that was sent
  std::string source, trn_type;            // the codes
  std::string source_word, trn_type_word;  // "整批", "舊客戶"; "新增", "刪除", "確認"
  std::string serial, batch;
  std::string verify_date;  // ROC yyyMMdd; empty while unanswered
  std::string reply_code, reply_text;
  std::string state;
};

// The requests meeting the query, by batch then serial number; nothing when CheckRequestQuery
// refuses it. Requests without a group are left out. Returns the count.
std::size_t QueryRequests(db::Connection& data, db::Connection& pub, const RequestQuery& query,
                          const std::function<void(const RequestRow&)>& on_row);

// Empties WKACSF and lists the rows of QueryRequests in it. Returns the count.
std::size_t FillRequestList(db::Connection& data, db::Connection& pub, db::Connection& work,
                            const RequestQuery& query,
                            const std::function<void()>& keep_responding = {});

// --- Printing and exports of the listed rows ---

// What heads the printed and exported lists: the company, today (ROC yyyMMdd) and the query's
// conditions as the clerk typed them.
struct AuthListHeading {
  std::string company_name;
  std::string today_roc;
  std::string group, customer_from, customer_to;
};

report::ReportDocument MemberListReport(db::Connection& work, const AuthListHeading& heading);
report::ReportDocument RequestListReport(db::Connection& work, const AuthListHeading& heading);

// The member list as a workbook: the grid's columns with the conditions above them.
SheetLayout MemberListSheet(db::Connection& work, const AuthListHeading& heading);

// The member list as a fixed-width text file. The message is what the clerk is told
// ("匯出文字檔成功!!", or "檔案開啟失敗" with the reason); the file is whole or absent.
bool WriteMemberList(db::Connection& work, const std::filesystem::path& path,
                     const AuthListHeading& heading, std::string* message);

}  // namespace duvo::authorization

#endif  // DUVO_AUTHORIZATION_AUTH_QUERY_H_
