/*
 * Does the work of the debit subcommands. Each one checks the login's right to a menu item,
 * resolves the company or dates, calls the debit library and prints JSON on standard output.
 * Refusals go to standard error with exit code 1. ROC dates are turned into AD yyyymmdd before any
 * query. Import and list build their output as rows arrive instead of collecting JSON objects.
 */
#include "app/cli_debit.h"

#include <iostream>
#include <nlohmann/json.hpp>

#include "core/dates.h"
#include "debit/result_import.h"
#include "debit/upload.h"
#include "shared/strings.h"

namespace duvo::cli {

namespace {

// A ROC date "yyymmdd" or "yyy/mm/dd" as yyyymmdd; empty (with the message written) otherwise.
std::string AdDate(const std::string& roc, const char* what) {
  // Every '/' is dropped wherever it appears, so both accepted spellings reach the same
  // seven-digit check.
  std::string digits;
  for (const char c : roc) {
    if (c != '/') digits += c;
  }
  // Invalid input writes the message itself and returns empty, and callers test only for empty.
  if (!IsValidDate(digits, kDateRocYYYMMDD)) {
    std::cerr << what << "不合法：" << roc << "\n";
    return {};
  }
  return DateStrTx(digits, kDateRocYYYMMDD, kDateAdYYYYMMDD);
}

// "FROM:TO" (either end may be empty).
std::pair<std::string, std::string> Range(const std::string& text) {
  // Only the first colon splits. "A" gives A to A, ":B" gives an empty start, and "A:" gives an
  // empty end, with each part trimmed.
  const auto colon = text.find(':');
  if (colon == std::string::npos) return {Trim(text), Trim(text)};
  return {Trim(text.substr(0, colon)), Trim(text.substr(colon + 1))};
}

// Looks up the company chosen at login through session.state.CompanyID.
bool CurrentCompany(Session& session, debit::UploadCompany* company) {
  if (debit::CompanyForUpload(*session.connectionPublic, session.state.CompanyID, company)) {
    return true;
  }
  std::cerr << "請以 --company 指定公司。\n";
  return false;
}

// One line of JSON with the file path and the batch, record count and total from the result.
void PrintFile(const std::filesystem::path& path, const debit::UploadResult& r) {
  nlohmann::ordered_json out;
  out["file"] = path.string();
  out["batch"] = r.batch;
  out["records"] = r.records;
  out["total"] = r.total;
  std::cout << out.dump() << "\n";
}

}  // namespace

// Lists the records due on the pay date within the group and customer ranges and keeps those
// without problems. It then takes the next batch number and writes the file. The path is either
// the default name or --out.
int RunDebitUpload(Session& session, const CliLogin& login, const DebitUploadOptions& options,
                   const Clock& clock) {
  if (!Require(session, login, "P01", std::cerr)) return 1;
  debit::UploadCompany company;
  if (!CurrentCompany(session, &company)) return 1;
  debit::UploadCriteria criteria;
  criteria.pay_date = AdDate(options.pay_date, "扣款日");
  if (criteria.pay_date.empty()) return 1;
  std::tie(criteria.group_from, criteria.group_to) = Range(options.groups);
  std::tie(criteria.customer_from, criteria.customer_to) = Range(options.customers);
  db::Connection& data = *session.connectionData;
  std::vector<std::string> seqs;
  std::string transfer_type;
  // The callback returns true to keep listing. Rows with problems are printed with their reasons
  // and left out of the file.
  debit::ListUploadRows(data, criteria, clock.TodayAD(), [&](const debit::UploadRow& row) {
    transfer_type = row.transfer_type;  // the last listed record's type is the file's
    if (row.problems.empty()) {
      seqs.push_back(row.seq);
    } else {
      std::cerr << row.seq << " " << row.customer << "：" << debit::ProblemText(row) << "\n";
    }
    return true;
  });
  // No clean row was found, so nothing is written and no batch number is used.
  if (seqs.empty()) {
    std::cerr << debit::kNothingWritten << "\n";
    return 1;
  }
  // An empty batch means no batch number is left for the pay date.
  const std::string batch = debit::NextBatch(data, criteria.pay_date);
  if (batch.empty()) {
    std::cerr << debit::kBatchesExhausted << "\n";
    return 1;
  }
  // The default file name is built from the installation folder, pay date and batch.
  const std::filesystem::path path =
      options.out.empty() ? debit::UploadFileName(session.state.AppDir, criteria.pay_date, batch)
                          : std::filesystem::path(options.out);
  // The batch is passed only when the default file name is used. With --out, an empty string is
  // passed instead.
  const debit::UploadResult r = debit::WriteNewUpload(
      data, company, criteria.pay_date, transfer_type, std::move(seqs), options.allow_overdue, path,
      login.user_id, clock, nullptr, options.out.empty() ? batch : std::string());
  // The unnumbered notice is printed even when the write then fails.
  if (r.unnumbered > 0) std::cerr << debit::UnnumberedNotice(r.unnumbered) << "\n";
  if (!r.ok) {
    std::cerr << r.message << "\n";
    return 1;
  }
  PrintFile(path, r);
  return 0;
}

int RunDebitRemake(Session& session, const CliLogin& login, const std::string& copy_date,
                   const std::string& batch, const std::string& out) {
  if (!Require(session, login, "P01", std::cerr)) return 1;
  debit::UploadCompany company;
  if (!CurrentCompany(session, &company)) return 1;
  const std::string day = AdDate(copy_date, "拷貝日");
  if (day.empty()) return 1;
  // The batch must be exactly ten characters after trimming, the eight-digit pay date plus two
  // digits. Any other length, empty included, gets the same message.
  if (Trim(batch).size() != 10) {
    std::cerr << "拷貝序號不可空白\n";
    return 1;
  }
  const std::filesystem::path path =
      out.empty() ? debit::RemakeFileName(session.state.AppDir, batch) : std::filesystem::path(out);
  const debit::UploadResult r =
      debit::WriteRemake(*session.connectionData, company, day, batch, path);
  if (!r.ok) {
    std::cerr << r.message << "\n";
    return 1;
  }
  PrintFile(path, r);
  return 0;
}

// Imports the bank's answer file. It prints the totals and a trnno and message for each line.
int RunDebitImportResult(Session& session, const CliLogin& login, const std::string& file) {
  if (!Require(session, login, "P03", std::cerr)) return 1;
  // The rows are gathered as text: a large answer file stays small in memory.
  std::string rows;
  const debit::ResultImport r =
      debit::ImportBankResult(*session.connectionPublic, *session.connectionData, file,
                              [&rows](const debit::ResultLine& line) {
                                nlohmann::ordered_json row;
                                row["trnno"] = line.trn_no;
                                row["message"] = line.message;
                                // Each row is serialized at once and joined with commas, so only
                                // the growing text is kept.
                                rows += (rows.empty() ? "" : ",") + row.dump();
                              });
  if (!r.ok) {
    std::cerr << r.message << "\n";
    return 1;
  }
  nlohmann::ordered_json head;
  head["lines"] = r.lines;
  head["successes"] = r.successes;
  head["failures"] = r.failures;
  head["amount"] = r.amount;
  std::string text = head.dump();
  // Removes the final '}' from the head's dump so that "rows" goes inside the same object.
  // {"lines":5,...} becomes {"lines":5,...,"rows":[...]}.
  text.pop_back();  // the closing brace: the rows follow
  std::cout << text << ",\"rows\":[" << rows << "]}\n";
  return 0;
}

// Prints every column of each record for the pay date, in APDSEQ order, as a JSON array written
// one row at a time.
int RunDebitList(Session& session, const CliLogin& login, const std::string& pay_date) {
  if (!Require(session, login, "P00B", std::cerr)) return 1;
  const std::string day = AdDate(pay_date, "扣款日");
  if (day.empty()) return 1;
  std::cout << "[";
  bool first = true;
  session.connectionData->QueryEach("SELECT * FROM ACMPAY WHERE APDPAYDATE = ? ORDER BY APDSEQ",
                                    {day}, [&first](const db::Row& r) {
                                      nlohmann::ordered_json row;
                                      for (std::size_t i = 0; i < r.size(); ++i) {
                                        const db::Value& v = r[i];
                                        const std::string& name = r.columns().names()[i];
                                        if (v.is_null()) {
                                          row[name] = nullptr;
                                        } else if (std::holds_alternative<std::int64_t>(v.raw())) {
                                          row[name] = v.AsInt();
                                        } else if (v.is_real()) {
                                          row[name] = v.AsReal();
                                        } else {
                                          row[name] = v.AsText();
                                        }
                                      }
                                      // A comma goes before every row except the first.
                                      std::cout << (first ? "" : ",") << row.dump();
                                      first = false;
                                      return true;
                                    });
  std::cout << "]\n";
  return 0;
}

}  // namespace duvo::cli
