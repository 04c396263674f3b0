#include "debit/bank_file.h"

#include <stdexcept>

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

std::size_t FieldIndex(const std::vector<BankField>& layout, std::string_view name) {
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (name == layout[i].name) return i;
  }
  throw std::logic_error("no bank field " + std::string(name));
}

std::string BuildRecord(const std::vector<BankField>& layout, const FieldSlots& values,
                        std::vector<std::string>* too_long) {
  std::string record;
  record.reserve(kRecordLength);
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const BankField& f = layout[i];
    std::string_view value = f.value;
    if (i < values.size() && values[i]) value = *values[i];
    if (value.size() > f.length) {
      if (too_long) too_long->push_back(f.caption);
      value = value.substr(0, f.length);
    }
    const char fill = f.align == Align::kRight ? '0' : ' ';
    if (f.align == Align::kRight) record.append(f.length - value.size(), fill);
    record += value;
    if (f.align == Align::kLeft) record.append(f.length - value.size(), fill);
  }
  if (record.size() < kRecordLength) record.append(kRecordLength - record.size(), '0');
  return record;
}

void FieldsTooLong(const std::vector<BankField>& layout, const FieldSlots& values,
                   std::vector<std::string>* too_long) {
  for (std::size_t i = 0; i < layout.size() && i < values.size(); ++i) {
    if (values[i] && values[i]->size() > layout[i].length) too_long->push_back(layout[i].caption);
  }
}

std::string BuildRecord(const std::vector<BankField>& layout, const FieldValues& values,
                        std::vector<std::string>* too_long) {
  FieldSlots slots(layout.size(), nullptr);
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (!*layout[i].name) continue;
    const auto it = values.find(layout[i].name);
    if (it != values.end()) slots[i] = &it->second;
  }
  return BuildRecord(layout, slots, too_long);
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
