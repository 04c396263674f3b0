/*
 * Defines the field tables of the three 200-byte record kinds in debit files: header, detail and
 * trailer. Each table is a list of fields in byte order, and the layout works out each field's
 * offset from the widths before it. Header and trailer share a 40-byte opening built by Frame, and
 * each adds its own fields after it. Each layout is built once and handed out by const reference,
 * so callers share one table.
 */
#include "debit/bank_file.h"

#include <initializer_list>
#include <vector>

namespace duvo::debit {

namespace {
// One-letter aliases keep each table row short; a row reads as name, width, kind, allowed
// characters, preset value, label.
constexpr FieldKind N = FieldKind::kNumber;
constexpr FieldKind T = FieldKind::kText;
constexpr FieldKind C = FieldKind::kLiteral;
constexpr FieldChars kDigits = FieldChars::kDigits;
constexpr FieldChars kAlnum = FieldChars::kAlnum;
constexpr FieldChars kBig5 = FieldChars::kBig5;

// Header and trailer open alike: kind, the fixed marks, the company and home bank, the batch
// and its debit date.
std::vector<BankField> Frame(const char* kind, std::initializer_list<BankField> rest) {
  // Row order is byte order, because offsets come from summing the widths before a field. The
  // eight widths here (1+8+3+1+10+7+2+8) take bytes 1 to 40. Literal rows have no name, and their
  // preset value is their content.
  std::vector<BankField> fields = {
      {"", 1, C, kBig5, kind, "記錄別"},
      {"", 8, C, kBig5, "????????", ""},
      {"", 3, C, kBig5, "V01", ""},
      {"", 1, C, kBig5, "1", ""},
      {"company_id", 10, T, kBig5, "", "統一編號"},
      {"home_bank", 7, T, kDigits, "", "銀行代碼"},
      {"batch", 2, N, kDigits, "", "批號"},
      {"pay_date", 8, T, kDigits, "", "扣款日"},
  };
  // Appending after the frame is what puts the first extra field at byte 41 in both header and
  // trailer.
  fields.insert(fields.end(), rest);
  return fields;
}

}  // namespace

// A function-local static is built on first call and lives for the whole program, so the returned
// reference never dangles.
const RecordLayout& HeaderLayout() {
  static const RecordLayout layout("首筆資料", kRecordLength,
                                   Frame("1", {
                                                  {"transfer_type", 3, T, kBig5, "", "轉帳類別"},
                                                  // "1" going to the bank, "2" coming back
                                                  {"direction", 1, T, kDigits, "1", "資料方向"},
                                              }));
  return layout;
}

// The detail record has no frame and opens with its own literal kind "2". Its fields run to byte
// 173: trn_no starts at 2, amount_cents at 18 and fee5 at 170. Preset values such as status "99"
// stand in when no value is given.
const RecordLayout& DetailLayout() {
  static const RecordLayout layout("明細資料", kRecordLength,
                                   {
                                       {"", 1, C, kBig5, "2", "記錄別"},
                                       {"trn_no", 16, T, kAlnum, "", "委託單位交易序號"},
                                       {"amount_cents", 13, N, kDigits, "", "金額"},
                                       {"payer_bank", 7, T, kBig5, "", "轉出銀行代碼"},
                                       {"collecting_bank", 7, T, kBig5, "", "轉入銀行代碼"},
                                       {"company_code", 8, T, kBig5, "", "委託單位代號"},
                                       {"pay_type", 5, T, kBig5, "", "繳費類別"},
                                       {"payer_id", 11, T, kBig5, "", "身分證/統一編號"},
                                       {"pay_code", 4, T, kBig5, "", "費用代號"},
                                       {"cross_no", 16, T, kBig5, "", "銷帳編號"},
                                       {"due_date", 8, T, kDigits, "", "繳款期限"},
                                       {"overdue_allowed", 1, T, kBig5, "N", "逾期處理"},
                                       {"payer_account", 16, N, kDigits, "", "轉出帳號"},
                                       {"collecting_account", 16, N, kDigits, "", "轉入帳號"},
                                       {"status", 2, T, kAlnum, "99", "狀態"},
                                       {"bank_trn_no", 10, T, kAlnum, "0000000000", "銀行交易序號"},
                                       {"result_code", 4, T, kAlnum, "0000", "回應代碼"},
                                       {"debited_on", 8, T, kDigits, "00000000", "實際扣帳日"},
                                       {"fee1", 4, T, kDigits, "0000", "手續費1"},
                                       {"fee2", 4, T, kDigits, "0000", "手續費2"},
                                       {"fee3", 4, T, kDigits, "0000", "手續費3"},
                                       {"fee4", 4, T, kDigits, "0000", "手續費4"},
                                       {"fee5", 4, T, kDigits, "0000", "手續費5"},
                                   });
  return layout;
}

// After the frame come total_cents (41 to 56) and count (57 to 66). Next are four literal zero
// runs of 52 bytes in all (67 to 118), then transfer_type at 119 and direction at 122, which
// repeat the header's last two fields.
const RecordLayout& TrailerLayout() {
  static const RecordLayout layout("尾筆資料", kRecordLength,
                                   Frame("3", {
                                                  {"total_cents", 16, N, kDigits, "", "總金額"},
                                                  {"count", 10, N, kDigits, "", "總筆數"},
                                                  {"", 16, C, kBig5, "0000000000000000", ""},
                                                  {"", 10, C, kBig5, "0000000000", ""},
                                                  {"", 16, C, kBig5, "0000000000000000", ""},
                                                  {"", 10, C, kBig5, "0000000000", ""},
                                                  {"transfer_type", 3, T, kBig5, "", "轉帳類別"},
                                                  {"direction", 1, T, kDigits, "1", "資料方向"},
                                              }));
  return layout;
}

}  // namespace duvo::debit
