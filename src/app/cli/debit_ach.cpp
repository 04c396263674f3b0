// "debit import-ach": an interbank ACH debit file read and checked like the import window's F2,
// and every transaction without problems imported like its panel's F2, with the answer to a
// duplicate given once for the run.
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "app/cli/cli.h"
#include "core/dates.h"
#include "core/duplicate_handling.h"
#include "core/statements.h"
#include "debit/ach_debit.h"
#include "shared/strings.h"

namespace duvo::cli {
namespace {

struct ImportAchOptions {
  std::string file;
  std::string group;
  std::string pay_date;  // ROC yyymmdd or yyy/mm/dd
  std::string due_date;
  std::string on_duplicate = "skip";
  bool again = false;
};

DuplicateAction ActionOf(const std::string& answer) {
  if (answer == "overwrite") return DuplicateAction::kCover;
  if (answer == "insert") return DuplicateAction::kInsert;
  if (answer == "stop") return DuplicateAction::kBreak;
  return DuplicateAction::kSkip;
}

int Refuse(Context& ctx, const debit::AchRefusal& refusal) {
  ctx.err << refusal.message << "\n";
  return 1;
}

int RunImportAch(Context& ctx, const CliLogin& login, const ImportAchOptions& options) {
  Session& session = ctx.session;
  if (!Require(session, login, "P06", ctx.err)) return 1;
  if (!SecondImportAllowed(ctx, options.file, options.again)) return 1;
  const debit::AchFile file =
      debit::ReadAchFile(options.file, session.connectionData.get(), {login.user_id, &ctx.clock});
  if (file.refusal) return Refuse(ctx, file.refusal);

  // The dates as the panel's calendar would have given them: valid, and not before today.
  const std::string pay_ad = AdDate(ctx, options.pay_date, "扣帳日期");
  if (pay_ad.empty()) return 1;
  const std::string due_ad = AdDate(ctx, options.due_date, "繳款期限");
  if (due_ad.empty()) return 1;
  debit::AchImportTarget target;
  target.group = Trim(options.group);
  target.pay_date_roc = DateStrTx(pay_ad, kDateAdYYYYMMDD, kDateRocYYYMMDD);
  target.due_date_roc = DateStrTx(due_ad, kDateAdYYYYMMDD, kDateRocYYYMMDD);
  target.source = options.file;
  const std::string today = ctx.clock.TodayROC();
  for (const debit::AchRefusal& refusal :
       {debit::CheckAchImportTarget(target),
        debit::CheckAchPickedDate(debit::AchField::kPayDate, target.pay_date_roc, today),
        debit::CheckAchPickedDate(debit::AchField::kDueDate, target.due_date_roc, today),
        debit::CheckAchGroup(*session.connectionData, target.group)}) {
    if (refusal) return Refuse(ctx, refusal);
  }

  const std::vector<debit::AchRow> rows = debit::CheckAchTransactions(
      *session.connectionData, *session.connectionPublic, file.transactions);
  nlohmann::ordered_json rejected = nlohmann::ordered_json::array();
  for (const debit::AchRow& row : rows) {
    if (!row.problems.empty()) {
      rejected.push_back({{"customer", row.customer}, {"problems", row.problems}});
    }
  }
  DuplicatePolicy duplicates([&options](const std::string&) {
    return DuplicateAnswer{ActionOf(options.on_duplicate), true};
  });
  const debit::AchImportResult result =
      debit::ImportAchRows(*session.connectionData,
                           CompanyCodeOfCurrent(*session.connectionPublic, session.state.CompanyID),
                           rows, target, login.user_id, ctx.clock, duplicates);

  nlohmann::ordered_json out;
  out["transactions"] = rows.size();
  out["imported"] = result.inserted + result.overwritten;
  out["skipped"] = result.skipped;
  // Only after a stop or an error, so the reply of an ordinary run keeps its shape.
  if (result.stopped) out["stopped"] = true;
  if (!result.error.empty()) out["error"] = result.error;
  out["rejected"] = std::move(rejected);
  PrintJson(ctx.out, out);
  if (!result.error.empty()) {
    // The records written before the error stay written; the reply above says how many.
    ctx.err << result.error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

void RegisterDebitAchCommands(CLI::App& debit, Context& ctx) {
  auto options = std::make_shared<ImportAchOptions>();
  CLI::App* import =
      debit.add_subcommand("import-ach", "匯入 ACH 扣款檔：無錯誤的交易成為待扣款資料，印出 JSON");
  import->add_option("file", options->file, "ACH 扣款檔")->required();
  import->add_option("--group", options->group, "群組代碼")->required();
  import->add_option("--pay-date", options->pay_date, "扣帳日期（民國 yyymmdd 或 yyy/mm/dd）")
      ->required();
  import->add_option("--due-date", options->due_date, "繳款期限（民國）")->required();
  import
      ->add_option("--on-duplicate", options->on_duplicate,
                   "重複資料的處理：skip 略過（預設）、overwrite 覆蓋、insert 新增、stop 中斷")
      ->check(CLI::IsMember({"skip", "overwrite", "insert", "stop"}));
  import->add_flag("--again", options->again, "此檔案已匯入過時仍再次匯入");
  import->callback([&ctx, options] {
    ctx.action = [&ctx, options] {
      return WithCompany(
          ctx, [&](const CliLogin& login) { return RunImportAch(ctx, login, *options);
});
};  // namespace duvo::cli
});
}

}  // namespace duvo::cli
