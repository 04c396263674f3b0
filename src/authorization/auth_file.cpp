/*
 * Defines the header, detail and trailer layouts of the bank authorization file and builds each
 * record from values given by field name. Each layout is a function-local static, built on its
 * first call and then shared by the builders here and by whoever reads the bank's reply. A field's
 * position follows from the widths before it, and whatever the fields leave of the 150 bytes is
 * filled with blanks. Each builder hands its values to BuildRecord, which returns nothing and
 * fills the problems list when a value does not fit, so the caller can say which fields were at
 * fault.
 */
#include "authorization/auth_file.h"

#include "core/app_state.h"

namespace duvo::authorization {

namespace {
// One-letter aliases keep each field row of the tables below on a single line; a row reads name,
// width, kind, allowed characters, fixed or default text, caption.
constexpr FieldKind N = FieldKind::kNumber;
constexpr FieldKind T = FieldKind::kText;
constexpr FieldKind C = FieldKind::kLiteral;
constexpr FieldChars kDigits = FieldChars::kDigits;
constexpr FieldChars kAlnum = FieldChars::kAlnum;
constexpr FieldChars kBig5 = FieldChars::kBig5;

// Every record leaves its tail blank.
constexpr char kBlankFill = ' ';
}  // namespace

// The fields take 1+3+3+7+1 = 15 bytes, so the header ends in 135 blanks; unnamed literal fields
// always write their fixed text and take no value.
const RecordLayout& AuthHeaderLayout() {
  static const RecordLayout layout("首筆資料", kAuthRecordLength,
                                   {
                                       {"", 1, C, kBig5, "1", "記錄別"},
                                       {"home_bank", 3, N, kDigits, "", "發送單位"},
                                       {"", 3, C, kBig5, kReceivingUnit, "收受單位"},
                                       {"transfer_date", 7, N, kDigits, "", "傳檔日期"},
                                       // "1" a request file, "2" the bank's reply
                                       {"direction", 1, T, kDigits, "1", "資料方向"},
                                   },
                                   kBlankFill);
  return layout;
}

// The fields sum to 111 bytes, leaving 39 blanks; the company code occupies two fields, at bytes
// 18 and 26.
const RecordLayout& AuthDetailLayout() {
  static const RecordLayout layout("明細資料", kAuthRecordLength,
                                   {
                                       {"", 1, C, kBig5, "2", "記錄別"},
                                       {"source", 1, T, kDigits, "", "資料來源"},
                                       {"batch", 8, T, kDigits, "", "批號"},
                                       {"home_bank", 3, N, kDigits, "", "發送單位"},
                                       {"home_branch", 4, N, kDigits, "", "往來分行代碼"},
                                       {"company_code1", 8, T, kBig5, "", "委託單位代號"},
                                       {"company_code2", 8, T, kBig5, "", "委託單位代號"},
                                       {"year", 3, N, kDigits, "", "年度"},
                                       {"serial", 7, N, kDigits, "", "交易序號"},
                                       {"pay_type", 5, T, kBig5, "", "繳費類別"},
                                       {"bank", 3, N, kDigits, "", "核印行代碼"},
                                       {"branch", 4, T, kDigits, "", "核印分行代碼"},
                                       {"account", 16, N, kDigits, "", "扣款帳號"},
                                       {"id_no", 10, T, kAlnum, "", "統一編號/身分證字號"},
                                       {"submit_date", 7, N, kDigits, "", "預計提出日"},
                                       // Blank going out; the bank's reply fills them.
                                       {"verify_date", 7, T, kDigits, "", "核印日期"},
                                       {"reply", 2, T, kAlnum, "", "回覆訊息代號"},
                                       {"trn_type", 1, T, kDigits, "", "交易類別"},
                                       {"fee", 3, N, kDigits, "000", "核印手續費"},
                                       {"remark", 10, T, kBig5, "", "備註"},
                                   },
                                   kBlankFill);
  return layout;
}

// The fields take 16 bytes; the count is zero-filled to nine digits, so 3 is written as 000000003.
const RecordLayout& AuthTrailerLayout() {
  static const RecordLayout layout("尾筆資料", kAuthRecordLength,
                                   {
                                       {"", 1, C, kBig5, "3", "記錄別"},
                                       {"home_bank", 3, N, kDigits, "", "發送單位"},
                                       {"", 3, C, kBig5, kReceivingUnit, "收受單位"},
                                       {"count", 9, N, kDigits, "", "總筆數"},
                                   },
                                   kBlankFill);
  return layout;
}

// The home bank is read at every call, and a transfer date that does not fit its seven digits puts
// a problem in the list instead of yielding a record.
std::optional<std::string> BuildAuthHeader(const std::string& transfer_date,
                                           std::vector<FieldProblem>& problems) {
  return BuildRecord(AuthHeaderLayout(),
                     FieldValues{{"home_bank", HomeBankCode()}, {"transfer_date", transfer_date}},
                     problems);
}

std::optional<std::string> BuildAuthDetail(const AuthDetail& d,
                                           std::vector<FieldProblem>& problems) {
  // Static so that the pointer put into the slots stays valid; it is read on the first call only,
  // so every later detail record carries that first value, whereas the header and trailer read it
  // anew each time.
  static const std::string home_bank = HomeBankCode();
  const RecordLayout& layout = AuthDetailLayout();
  // One pointer per field of the table; slots left null (record type, verify date, reply, fee)
  // take the table's fixed or default text, or blanks.
  FieldSlots slots(layout.size(), nullptr);
  // The pointers point into d, which outlives the BuildRecord call below. One company code feeds
  // both company code fields, so a code that is too long is reported twice.
  const std::pair<const char*, const std::string*> values[] = {
      {"source", &d.source},
      {"batch", &d.batch},
      {"home_bank", &home_bank},
      {"home_branch", &d.home_branch},
      {"company_code1", &d.company_code},
      {"company_code2", &d.company_code},
      {"year", &d.year},
      {"serial", &d.serial},
      {"pay_type", &d.pay_type},
      {"bank", &d.bank},
      {"branch", &d.branch},
      {"account", &d.account},
      {"id_no", &d.id_no},
      {"submit_date", &d.submit_date},
      {"trn_type", &d.trn_type},
      {"remark", &d.remark},
  };
  for (const auto& [name, value] : values) slots[layout.Index(name)] = value;
  return BuildRecord(layout, slots, problems);
}

// Values of more than nine digits do not fit the count field and are refused, not cut.
std::optional<std::string> BuildAuthTrailer(std::size_t count,
                                            std::vector<FieldProblem>& problems) {
  return BuildRecord(AuthTrailerLayout(),
                     FieldValues{{"home_bank", HomeBankCode()}, {"count", std::to_string(count)}},
                     problems);
}

}  // namespace duvo::authorization
