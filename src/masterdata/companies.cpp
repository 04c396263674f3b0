/*
 * Keeps the Company table of the public database in step with each company's data database.
 * CompanyForm::Get hands every check and every write trimmed text. ValidateCompany stops at the
 * first failing field, and AddCompany, AddCompanyRow and UpdateCompany all run it before they
 * write. Inserts and updates build their SQL from kShown through ShownValue, so a column added to
 * kShown is both inserted and updated. AddCompany takes the next two-digit COID, then inserts the
 * row and creates the data database inside one immediate transaction; DeleteCompany drops the row,
 * its URight rows and the file.
 */
#include "masterdata/companies.h"

#include <system_error>

#include "core/checks.h"
#include "core/db/migrations.h"
#include "setup/installation.h"
#include "shared/strings.h"

namespace duvo::masterdata {
namespace {

// Columns the company window shows and writes.
const char* const kShown[] = {"CONAME",   "CORMBRNO",  "COIDNO",     "COCPNO",  "COBUSMAN",
                              "COOWNER",  "COTEL",     "COEXT",      "COFAX",   "COADDRTAX",
                              "COADDRMAIL", "COEDICODE"};
// Columns no window shows; they keep what the company was created with.
const char* const kKept[] = {"COBUSCODE", "COCPNO2",  "CORMACNO",  "CORMNAME",
                             "CORMIDNO",  "COSABRNO", "COSACTNO",  "COCLNO",
                             "COTAXID",   "COCTNO",   "COLOGFILE", "COEBANK"};
bool IsAlnumText(const std::string& s) { return IsAlnum(s); }

// The stored form of a shown column: the EDI code follows the tax number, codes are upper case.
std::string ShownValue(const CompanyForm& form, const std::string& column) {
  // The EDI code is always derived from the tax number, whatever COEDICODE the form holds. The tax
  // number and the company code are stored upper-cased, so "1a000001" is stored as "1A000001",
  // while validation sees the text as typed.
  if (column == "COEDICODE") return EdiCode(form.Get("COIDNO"));
  if (column == "COIDNO" || column == "COCPNO") return ToUpperAscii(form.Get(column));
  return form.Get(column);
}

// The company row with the shown columns, and with the kept ones when asked.
void InsertCompanyRow(db::Connection& pub, const std::string& coid, const CompanyForm& form,
                      bool with_kept) {
  // COCKTYPE is the literal '1' on every insert, and UpdateCompany never changes it. The columns,
  // the marks and the params must grow in step, one ? for each pushed value.
  std::string columns = "COID, COCKTYPE, COBACKUP";
  std::string marks = "?, '1', ?";
  db::Params params = {coid, form.COBACKUP};
  for (const char* c : kShown) {
    columns += std::string(", ") + c;
    marks += ", ?";
    params.emplace_back(ShownValue(form, c));
  }
  // A kept column that the form lacks is stored as an empty string, not null, because Get returns
  // empty text for a missing key.
  if (with_kept) {
    for (const char* c : kKept) {
      columns += std::string(", ") + c;
      marks += ", ?";
      params.emplace_back(form.Get(c));
    }
  }
  pub.Execute("INSERT INTO Company (" + columns + ") VALUES (" + marks + ")", params);
}

// The file, or the company's schema on a server installation.
void RemoveDatabaseFile(const std::filesystem::path& path) { db::RemoveDatabase(path); }

}  // namespace

std::string CompanyForm::Get(const std::string& column) const {
  auto it = values.find(column);
  return it == values.end() ? std::string() : Trim(it->second);
}

// Pads by length. Up to 8 characters get zeros to 8, then "0001", so "123456" gives
// "123456000001". Nine or ten characters get zeros to 10, then "01". Eleven characters are
// returned as they are, and longer values are cut to 12.
std::string EdiCode(const std::string& raw) {
  std::string v = Trim(raw);
  if (v.size() <= 8) return v + std::string(8 - v.size(), '0') + "0001";
  if (v.size() <= 10) return v + std::string(10 - v.size(), '0') + "01";
  return v.substr(0, 12);
}

std::optional<std::string> NextCompanyId(db::Connection& pub) {
  // COID is ordered as text, which matches numeric order for the zero-padded ids written here. The
  // highest id plus one is used, so gaps are never filled, and after "99" the value 100 is
  // refused.
  const db::Value last = pub.Scalar("SELECT COID FROM Company ORDER BY COID DESC");
  const long long n = last.is_null() ? 1 : std::atoll(Trim(last.AsText()).c_str()) + 1;
  if (n > 99) return std::nullopt;
  return std::string(n < 10 ? "0" : "") + std::to_string(n);
}

namespace {

// Every company check is shown in a "提示視窗" box.
CompanyCheck Refuse(std::string text, CompanyField field) {
  return CompanyCheck::Of(std::move(text), field, BoxKind::kNotice);
}

}  // namespace

// The first failing check is returned together with the field to focus. A company code must start
// with '1' and have at least eight alphanumeric characters. The serial start is checked only when
// adding, and only when it is not blank.
CompanyCheck ValidateCompany(const CompanyForm& form, bool add_mode) {
  if (form.Get("CONAME").empty()) return Refuse("公司名稱不得空白！", CompanyField::kName);
  if (form.Get("CORMBRNO").empty()) return Refuse("分行代碼不得空白！", CompanyField::kBranch);
  const std::string tax = form.Get("COIDNO");
  if (tax.empty()) return Refuse("統一編號不得空白！", CompanyField::kTaxNumber);
  if (!form.skip_id_check && !IsValidIdOrBan(tax)) {
    return Refuse("統一編號欄位不合法！", CompanyField::kTaxNumber);
  }
  const std::string code = form.Get("COCPNO");
  if (code.empty()) return Refuse("委託單位代號請輸滿八位英數字！", CompanyField::kCode);
  if (code[0] != '1') return Refuse("委託單位代號錯誤！", CompanyField::kCode);
  if (code.size() < 8 || !IsAlnumText(code)) {
    return Refuse("委託單位代號請輸滿八碼英數字！", CompanyField::kCode);
  }
  const std::string serial = Trim(form.serial_start);
  if (add_mode && !serial.empty()) {
    if (serial.size() > 7) return Refuse("授權交易序號起號不得超過七位數", CompanyField::kSerial);
    if (!IsDigits(serial)) return Refuse("授權交易序號起號須為數字", CompanyField::kSerial);
  }
  return {};
}

CompanyAdd AddCompany(db::Connection& pub, const std::filesystem::path& app_dir,
                      const std::string& db_key, const CompanyForm& form,
                      const CompanyAddOptions& options, const Clock& clock) {
  CompanyAdd result;
  // The full-list answer comes before validation, so it is given even for an invalid form.
  std::optional<std::string> coid = NextCompanyId(pub);
  if (!coid) {
    result.message = "公司數目不得超過99家！";
    result.company_list_full = true;
    return result;
  }
  CompanyCheck check = ValidateCompany(form, true);
  if (!check.message.empty()) {
    result.message = check.message;
    return result;
  }
  const std::filesystem::path file = app_dir / CompanyDbName(*coid);
  const bool exists = db::DatabaseExists(file);
  // Nothing has been written when this question is returned, and COID tells the caller which
  // number was tried. When both options are set, keep_existing wins below and only the row is
  // added.
  if (exists && !options.overwrite && !options.keep_existing) {
    result.needs_overwrite_answer = true;
    result.COID = *coid;
    result.message = "檔案已存在！是否蓋寫？";
    return result;
  }
  try {
    db::Transaction tx(pub, db::TxMode::kImmediate);
    InsertCompanyRow(pub, *coid, form, false);
    if (!(exists && options.keep_existing)) {
      if (exists) RemoveDatabaseFile(file);
      auto data = db::OpenDatabase(db::DbKind::kData, file, db_key,
                                   db::MigrationContext{clock.TodayAD()}, true);
      // One less than the start is stored, under the first three characters of the ROC date.
      // "0000100" stores 99, while a start of 1, of 0 or a blank start (atoll gives 0) writes
      // nothing.
      const long long start = std::atoll(Trim(form.serial_start).c_str());
      if (start - 1 > 0) {
        const std::string year = clock.TodayROC().substr(0, 3);
        data->Execute("INSERT INTO ACMPATCHNO (PAYDATE, MEMO, TRNNO) VALUES (?, ?, ?)",
                      {year, "授權檔專用交易序號", std::to_string(start - 1)});
      }
    }
    tx.Commit();
  } catch (const db::Error& e) {
    if (!(exists && options.keep_existing)) RemoveDatabaseFile(file);
    result.message = std::string("公司資料無法建立：") + e.what();
    return result;
  }
  result.ok = true;
  result.COID = *coid;
  result.message = "公司設定成功";
  return result;
}

CompanyCheck AddCompanyRow(db::Connection& pub, const std::string& coid, const CompanyForm& form) {
  CompanyCheck check = ValidateCompany(form, true);
  // The form is validated in add mode, so a non-blank serial_start is still checked here.
  if (check.refused()) return check;
  InsertCompanyRow(pub, coid, form, true);
  return {};
}

CompanyCheck UpdateCompany(db::Connection& pub, const CompanyForm& form) {
  CompanyCheck check = ValidateCompany(form, false);
  if (!check.message.empty()) return check;
  std::string sets = "COBACKUP = ?";
  db::Params params = {form.COBACKUP};
  for (const char* c : kShown) {
    sets += std::string(", ") + c + " = ?";
    params.emplace_back(ShownValue(form, c));
  }
  // The row is found by the form's own trimmed COID, which LoadCompany puts in values.
  params.emplace_back(form.Get("COID"));
  pub.Execute("UPDATE Company SET " + sets + " WHERE COID = ?", params);
  return {};
}

std::string DeleteCompany(db::Connection& pub, const std::filesystem::path& app_dir,
                          const std::string& coid, const std::string& current, bool service) {
  if (!service && Trim(coid) == Trim(current)) return "此公司正使用中, 不可刪除!!";
  db::Transaction tx(pub, db::TxMode::kImmediate);
  pub.Execute("DELETE FROM Company WHERE COID = ?", {Trim(coid)});
  pub.Execute("DELETE FROM URight WHERE URCOID = ?", {Trim(coid)});
  tx.Commit();
  // The file is removed only after the row and the rights are committed, so a failing delete
  // leaves the file in place. Success returns an empty string.
  RemoveDatabaseFile(app_dir / CompanyDbName(Trim(coid)));
  return {};
}

}  // namespace duvo::masterdata

namespace duvo::masterdata {

std::optional<CompanyForm> LoadCompany(db::Connection& pub, const std::string& coid) {
  std::unique_ptr<db::Row> row = pub.QueryOne("SELECT * FROM Company WHERE COID = ?", {coid});
  if (!row) return std::nullopt;
  CompanyForm form;
  const std::vector<std::string>& names = row->columns().names();
  // Every column becomes trimmed text in values, COID and the kept columns included. COBACKUP is
  // read again as a bool.
  for (std::size_t i = 0; i < names.size(); ++i) form.values[names[i]] = Trim((*row)[i].AsText());
  form.COBACKUP = row->Bool("COBACKUP");
  return form;
}

}  // namespace duvo::masterdata
