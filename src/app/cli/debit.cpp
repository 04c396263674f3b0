// Debit commands (a company is required): upload file, re-make, bank result import, listing.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <ostream>

#include "app/cli/cli.h"
#include "core/dates.h"
#include "debit/records.h"
#include "debit/result_import.h"
#include "debit/upload.h"
#include "shared/strings.h"

namespace duvo::cli {
namespace {

namespace fs = std::filesystem;

struct UploadOptions {
  std::string pay_date;  // ROC yyymmdd or yyy/mm/dd
  std::string groups;    // FROM:TO
  std::string customers;
  bool allow_overdue = false;
  std::string out;
  bool force = false;
};

struct RemakeOptions {
  std::string copy_date;
  std::string batch;
  std::string out;
  bool force = false;
};

bool CurrentCompany(Context& ctx, debit::UploadCompany* company) {
  if (debit::CompanyForUpload(*ctx.session.connectionPublic, ctx.session.state.CompanyID,
                              company)) {
    return true;
  }
  ctx.err << "請以 --company 指定公司。\n";
  return false;
}

void PrintFile(Context& ctx, const fs::path& path, const debit::UploadResult& r) {
  nlohmann::ordered_json out;
  out["file"] = path.string();
  out["batch"] = r.batch;
  out["records"] = r.records;
  out["total"] = r.total;
  PrintJson(ctx.out, out);
}

int RunUpload(Context& ctx, const CliLogin& login, const UploadOptions& options) {
  Session& session = ctx.session;
  if (!Require(session, login, "P01", ctx.err)) return 1;
  debit::UploadCompany company;
  if (!CurrentCompany(ctx, &company)) return 1;
  if (!options.out.empty() && !OutPathAllowed(ctx, options.out, options.force)) return 1;
  debit::UploadCriteria criteria;
  criteria.pay_date = AdDate(ctx, options.pay_date, "扣款日");
  if (criteria.pay_date.empty()) return 1;
  std::tie(criteria.group_from, criteria.group_to) = Range(options.groups);
  std::tie(criteria.customer_from, criteria.customer_to) = Range(options.customers);
  db::Connection& data = *session.connectionData;
  std::vector<std::string> seqs;
  std::string transfer_type;
  debit::ListUploadRows(data, criteria, ctx.clock.TodayAD(), [&](const debit::UploadRow& row) {
    transfer_type = row.transfer_type;  // the last listed record's type is the file's
    if (row.problems.empty()) {
      seqs.push_back(row.seq);
    } else {
      ctx.err << row.seq << " " << row.customer << "：" << debit::ProblemText(row) << "\n";
    }
    return true;
  });
  if (seqs.empty()) {
    ctx.err << debit::kNothingWritten << "\n";
    return 1;
  }
  const std::string batch = debit::NextBatch(data, criteria.pay_date);
  if (batch.empty()) {
    ctx.err << debit::kBatchesExhausted << "\n";
    return 1;
  }
  const fs::path path = options.out.empty()
                            ? debit::UploadFileName(session.state.AppDir, criteria.pay_date, batch)
                            : fs::path(options.out);
  const debit::UploadResult r = debit::WriteNewUpload(
      data, company, criteria.pay_date, transfer_type, std::move(seqs), options.allow_overdue, path,
      login.user_id, ctx.clock, nullptr, options.out.empty() ? batch : std::string());
  if (r.unnumbered > 0) ctx.err << debit::UnnumberedNotice(r.unnumbered) << "\n";
  if (!r.ok) {
    ctx.err << r.message << "\n";
    return 1;
  }
  PrintFile(ctx, path, r);
  return 0;
}

int RunRemake(Context& ctx, const CliLogin& login, const RemakeOptions& options) {
  Session& session = ctx.session;
  if (!Require(session, login, "P01", ctx.err)) return 1;
  debit::UploadCompany company;
  if (!CurrentCompany(ctx, &company)) return 1;
  if (!options.out.empty() && !OutPathAllowed(ctx, options.out, options.force)) return 1;
  const std::string day = AdDate(ctx, options.copy_date, "拷貝日");
  if (day.empty()) return 1;
  if (Trim(options.batch).size() != 10) {
    ctx.err << "拷貝序號不可空白\n";
    return 1;
  }
  const fs::path path = options.out.empty()
                            ? debit::RemakeFileName(session.state.AppDir, options.batch)
                            : fs::path(options.out);
  const debit::UploadResult r =
      debit::WriteRemake(*session.connectionData, company, day, options.batch, path,
                         {login.user_id, &ctx.clock});
  if (!r.ok) {
    ctx.err << r.message << "\n";
    return 1;
  }
  PrintFile(ctx, path, r);
  return 0;
}

int RunImportResult(Context& ctx, const CliLogin& login, const std::string& file, bool again) {
  Session& session = ctx.session;
  if (!Require(session, login, "P03", ctx.err)) return 1;
  if (!SecondImportAllowed(ctx, file, again)) return 1;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  const debit::ResultImport r =
      debit::ImportBankResult(*session.connectionPublic, *session.connectionData, file,
                              [&rows](const debit::ResultLine& line) {
                                rows.push_back({{"trnno", line.trn_no}, {"message", line.message}});
                              },
                              {login.user_id, &ctx.clock});
  if (!r.ok) {
    ctx.err << r.message << "\n";
    if (!r.detail.empty()) ctx.err << r.detail << "\n";
    return 1;
  }
  for (const std::string& warning : r.warnings) ctx.err << warning << "\n";
  nlohmann::ordered_json out;
  out["lines"] = r.lines;
  out["successes"] = r.successes;
  out["failures"] = r.failures;
  out["amount"] = r.amount;
  // Only when there are some, so the reply of an ordinary file keeps its shape.
  if (!r.warnings.empty()) out["warnings"] = r.warnings;
  out["rows"] = std::move(rows);
  PrintJson(ctx.out, out);
  return 0;
}

int RunList(Context& ctx, const CliLogin& login, const std::string& pay_date) {
  Session& session = ctx.session;
  if (!Require(session, login, "P00B", ctx.err)) return 1;
  const std::string day = AdDate(ctx, pay_date, "扣款日");
  if (day.empty()) return 1;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  debit::EachDebitPaidOn(*session.connectionData, day, [&rows](const db::Row& r) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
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
    rows.push_back(std::move(row));
    return true;
  });
  PrintJson(ctx.out, rows);
  return 0;
}

}  // namespace

void RegisterDebitCommands(CLI::App& app, Context& ctx) {
  CLI::App* debit = app.add_subcommand("debit", "扣款資料（須以 --company 指定公司）");
  debit->require_subcommand(1);
  RegisterDebitAfterCommands(*debit, ctx);
  RegisterNoticeCommand(*debit, ctx);

  auto upload_options = std::make_shared<UploadOptions>();
  CLI::App* upload = debit->add_subcommand("upload", "產生扣款檔（全國繳費(稅)扣款檔），印出 JSON");
  upload->add_option("--pay-date", upload_options->pay_date, "扣款日（民國 yyymmdd 或 yyy/mm/dd）")
      ->required();
  upload->add_option("--groups", upload_options->groups, "群組代碼範圍 FROM:TO");
  upload->add_option("--customers", upload_options->customers, "用戶編號範圍 FROM:TO");
  upload->add_flag("--allow-overdue", upload_options->allow_overdue, "允許逾時處理");
  upload->add_option("--out", upload_options->out,
                     "檔案路徑（預設：安裝資料夾/ACMPAY扣款日批號.txt；不可在安裝資料夾內）");
  upload->add_flag("--force", upload_options->force, "--out 的檔案已存在時覆蓋它");
  upload->callback([&ctx, upload_options] {
    ctx.action = [&ctx, upload_options] {
      return WithCompany(
          ctx, [&](const CliLogin& login) { return RunUpload(ctx, login, *upload_options); });
    };
  });

  auto remake_options = std::make_shared<RemakeOptions>();
  CLI::App* remake = debit->add_subcommand("remake", "重製已拷貝批號的扣款檔");
  remake->add_option("--copy-date", remake_options->copy_date, "拷貝日期（民國）")->required();
  remake->add_option("--batch", remake_options->batch, "拷貝批號：扣款日 yyyymmdd 加兩位批號")
      ->required();
  remake->add_option("--out", remake_options->out, "檔案路徑（不可在安裝資料夾內）");
  remake->add_flag("--force", remake_options->force, "--out 的檔案已存在時覆蓋它");
  remake->callback([&ctx, remake_options] {
    ctx.action = [&ctx, remake_options] {
      return WithCompany(
          ctx, [&](const CliLogin& login) { return RunRemake(ctx, login, *remake_options); });
    };
  });

  auto result_file = std::make_shared<std::string>();
  CLI::App* import =
      debit->add_subcommand("import-result", "匯入銀行回饋檔（澄銀格式），印出 JSON");
  import->add_option("file", *result_file, "回饋檔")->required();
  auto result_again = std::make_shared<bool>(false);
  import->add_flag("--again", *result_again, "此檔案已匯入過時仍再次匯入");
  import->callback([&ctx, result_file, result_again] {
    ctx.action = [&ctx, result_file, result_again] {
      return WithCompany(ctx, [&](const CliLogin& login) {
        return RunImportResult(ctx, login, *result_file, *result_again);
});
};  // namespace duvo::cli
});

auto list_pay_date = std::make_shared<std::string>();
CLI::App* list = debit->add_subcommand("list", "列出某扣款日的扣款資料 (JSON)");
list->add_option("--pay-date", *list_pay_date, "扣款日（民國）")->required();
list->callback([&ctx, list_pay_date] {
  ctx.action = [&ctx, list_pay_date] {
    return WithCompany(ctx,
                       [&](const CliLogin& login) { return RunList(ctx, login, *list_pay_date); });
  };
});
RegisterDebitAchCommands(*debit, ctx);
}

}  // namespace duvo::cli
