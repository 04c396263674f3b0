// Single rows of the shared reference tables as the maintenance windows and commands read and
// remove them: banks and branches (BANKID), holidays (Holiday), stock remarks (Remark) and postal
// areas (PostalCode).
#ifndef DUVO_MASTERDATA_REFERENCE_ROWS_H_
#define DUVO_MASTERDATA_REFERENCE_ROWS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/db/connection.h"
#include "masterdata/bank_codes.h"

namespace duvo::masterdata {

// The bank row with that key, or nothing when it is gone.
[[nodiscard]] std::optional<BankRecord> LoadBank(db::Connection& pub, std::int64_t pkey);
void DeleteBank(db::Connection& pub, std::int64_t pkey);
// The branches of a bank (rows with a branch code), by branch code.
[[nodiscard]] std::vector<BankRecord> BranchesOf(db::Connection& pub, const std::string& bank);
// Banks and branches whose short name contains `text`, by bank and branch.
[[nodiscard]] std::vector<BankRecord> BanksByShortName(db::Connection& pub,
                                                       const std::string& text);

// The description of the holiday on MMDD (empty when there is none).
[[nodiscard]] std::string HolidayText(db::Connection& pub, const std::string& mmdd);
void DeleteHoliday(db::Connection& pub, const std::string& mmdd);

// A stock remark's text (empty when the key is gone).
[[nodiscard]] std::string RemarkText(db::Connection& pub, std::int64_t key);
// Every stock remark (text as stored, key) in the list's order: by text, then key.
[[nodiscard]] std::vector<std::pair<std::string, std::int64_t>> RemarksInOrder(db::Connection& pub);
// The stock remarks' texts (trimmed), by text.
[[nodiscard]] std::vector<std::string> RemarkTexts(db::Connection& pub);

// Adds a postal area (PostalCode), or renames the area a code already has.
void SavePostalCode(db::Connection& pub, const std::string& code, const std::string& county);

}  // namespace duvo::masterdata

#endif  // DUVO_MASTERDATA_REFERENCE_ROWS_H_
