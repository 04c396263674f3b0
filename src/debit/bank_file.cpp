#include "debit/bank_file.h"

namespace duvo::debit {

namespace {
constexpr Align L = Align::kLeft;
constexpr Align R = Align::kRight;

// Header and trailer open alike: kind, the fixed marks, the company and home bank, the batch
// and its debit date.
std::vector<BankField> Frame(const char* kind, std::initializer_list<BankField> rest) {
  std::vector<BankField> layout = {
      {"", 1, L, kind, ""},
      {"", 8, L, "????????", ""},
      {"", 3, L, "V01", ""},
      {"", 1, L, "1", ""},
      {"company_id", 10, L, "", "統一編號"},
      {"home_bank", 7, L, "", "銀行代碼"},
      {"batch", 2, R, "", "批號"},
      {"pay_date", 8, L, "", "扣款日"},
  };
  layout.insert(layout.end(), rest);
  return layout;
}

}  // namespace

const std::vector<BankField>& HeaderLayout() {
  static const std::vector<BankField> layout =
      Frame("1", {
                     {"transfer_type", 3, L, "", "轉帳類別"},
                     // "1" going to the bank, "2" coming back
                     {"direction", 1, L, "1", ""},
                 });
  return layout;
}

const std::vector<BankField>& DetailLayout() {
  static const std::vector<BankField> layout = {
      {"", 1, L, "2", ""},
      {"trn_no", 16, L, "", "委託單位交易序號"},
      {"amount_cents", 13, R, "", "金額"},
      {"payer_bank", 7, L, "", "轉出銀行代碼"},
      {"collecting_bank", 7, L, "", "轉入銀行代碼"},
      {"company_code", 8, L, "", "委託單位代號"},
      {"pay_type", 5, L, "", "繳費類別"},
      {"payer_id", 11, L, "", "身分證/統一編號"},
      {"pay_code", 4, L, "", "費用代號"},
      {"cross_no", 16, L, "", "銷帳編號"},
      {"due_date", 8, L, "", "繳款期限"},
      {"overdue_allowed", 1, L, "N", ""},
      {"payer_account", 16, R, "", "轉出帳號"},
      {"collecting_account", 16, R, "", "轉入帳號"},
      {"status", 2, L, "99", ""},
      {"bank_trn_no", 10, L, "0000000000", ""},
      {"result_code", 4, L, "0000", ""},
      {"debited_on", 8, L, "00000000", ""},
      {"fee1", 4, L, "0000", ""},
      {"fee2", 4, L, "0000", ""},
      {"fee3", 4, L, "0000", ""},
      {"fee4", 4, L, "0000", ""},
      {"fee5", 4, L, "0000", ""},
  };
  return layout;
}

const std::vector<BankField>& TrailerLayout() {
  static const std::vector<BankField> layout =
      Frame("3", {
                     {"total_cents", 16, R, "", "金額合計"},
                     {"count", 10, R, "", "筆數"},
                     {"", 16, L, "0000000000000000", ""},
                     {"", 10, L, "0000000000", ""},
                     {"", 16, L, "0000000000000000", ""},
                     {"", 10, L, "0000000000", ""},
                     {"transfer_type", 3, L, "", "轉帳類別"},
                     {"direction", 1, L, "1", ""},
                 });
  return layout;
}

std::string BuildRecord(const std::vector<BankField>& layout, const FieldValues& values,
                        std::vector<std::string>* too_long) {
  std::string record;
  record.reserve(kRecordLength);
  for (const BankField& f : layout) {
    std::string value = f.value;
    if (*f.name) {
      const auto it = values.find(f.name);
      if (it != values.end()) value = it->second;
    }
    if (value.size() > f.length) {
      if (too_long) too_long->push_back(f.caption);
      value.resize(f.length);
    }
    const std::string fill(f.length - value.size(), f.align == Align::kRight ? '0' : ' ');
    record += f.align == Align::kRight ? fill + value : value + fill;
  }
  if (record.size() < kRecordLength) record.append(kRecordLength - record.size(), '0');
  return record;
}

std::string ReadField(const std::vector<BankField>& layout, std::string_view record,
                      std::string_view name) {
  std::size_t pos = 0;
  for (const BankField& f : layout) {
    if (name == f.name) {
      return pos + f.length <= record.size() ? std::string(record.substr(pos, f.length))
                                             : std::string();
    }
    pos += f.length;
  }
  return {};
}

}  // namespace duvo::debit
