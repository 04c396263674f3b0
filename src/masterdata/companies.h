// Companies (table Company) and their data databases.
#ifndef DUVO_MASTERDATA_COMPANIES_H_
#define DUVO_MASTERDATA_COMPANIES_H_

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/db/connection.h"
#include "core/refusal.h"

namespace duvo::masterdata {

// The company window's fields (the shown columns) and the kept ones, as read.
struct CompanyForm {
  std::map<std::string, std::string> values;  // column -> text (COID, CONAME, …)
  bool COBACKUP = false;
  bool skip_id_check = false;  // 不檢核
  std::string serial_start;    // add mode: 授權交易序號起號
  std::string Get(const std::string& column) const;
};

// The EDI code derived from the tax number.
std::string EdiCode(const std::string& tax_number);

// The number the next company gets ("06" after 01, 02, 05); nullopt past 99.
std::optional<std::string> NextCompanyId(db::Connection& pub);

enum class CompanyField { kNone, kName, kBranch, kTaxNumber, kCode, kSerial };
// Shown in a "提示視窗" box; no refusal when the form is valid.
using CompanyCheck = Refusal<CompanyField>;
CompanyCheck ValidateCompany(const CompanyForm& form, bool add_mode);

struct [[nodiscard]] CompanyAdd {
  bool ok = false;
  std::string message;
  std::string COID;
  // The data database exists already: the caller asks "檔案已存在！是否蓋寫？" and calls again
  // with overwrite set, or keeps the existing file (keep_existing).
  bool needs_overwrite_answer = false;
  bool company_list_full = false;  // "公司數目不得超過99家！": the window starts a new form
};

struct CompanyAddOptions {
  bool overwrite = false;
  bool keep_existing = false;
};

// Adds the row, creates Data<COID>.db from the schema (with the database password) and seeds the
// authorization serial counter. The row and the file come together: when the file cannot be
// made, the row is not kept.
CompanyAdd AddCompany(db::Connection& pub, const std::filesystem::path& app_dir,
                      const std::string& db_key, const CompanyForm& form,
                      const CompanyAddOptions& options, const Clock& clock);

// Adds only the row of company `coid`, for a caller that makes its data database itself (an
// installation's first company). The checks and columns are those of AddCompany, besides the
// kept columns no window shows (COBUSCODE, COCPNO2, …), written as the form holds them.
CompanyCheck AddCompanyRow(db::Connection& pub, const std::string& coid, const CompanyForm& form);

// Writes the shown columns of an existing company (kept columns stay).
CompanyCheck UpdateCompany(db::Connection& pub, const CompanyForm& form);

// Deletes a company, its data database and its rights. Refused for the current company unless
// a service login ("此公司正使用中, 不可刪除!!").
std::string DeleteCompany(db::Connection& pub, const std::filesystem::path& app_dir,
                          const std::string& coid, const std::string& current, bool service);

// The stored company as the edit window shows it (every column trimmed, COBACKUP), or nothing.
[[nodiscard]] std::optional<CompanyForm> LoadCompany(db::Connection& pub, const std::string& coid);

}  // namespace duvo::masterdata

#endif  // DUVO_MASTERDATA_COMPANIES_H_
