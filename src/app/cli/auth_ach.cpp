// auth import-ach: an ACH authorization file read and checked as the import window's F2 does,
// and the rows without errors imported into one group as its group panel does, the duplicate
// answer given once for the whole run.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <ostream>

#include "app/cli/cli.h"
#include "authorization/ach_auth.h"
#include "shared/strings.h"

namespace duvo::cli {
namespace {

struct ImportAchOptions {
  std::string file;
  std::string group;
  bool no_id_check = false;
  bool old_customer = false;
  std::string on_duplicate = "skip";
  bool again = false;
};

int RunImportAch(Context& ctx, const CliLogin& login, const ImportAchOptions& options) {
  Session& session = ctx.session;
  if (!Require(session, login, "R3", ctx.err)) return 1;
  if (!SecondImportAllowed(ctx, options.file, options.again)) return 1;
  db::Connection& data = *session.connectionData;
  const std::vector<authorization::AchAuthGroup> groups = authorization::AchAuthGroups(data);
  if (groups.empty()) {
    ctx.err << authorization::kAchAuthNeedsGroupKey << "\n";
    return 1;
  }
  const std::string group = Trim(options.group);
  if (std::none_of(groups.begin(), groups.end(),
                   [&group](const authorization::AchAuthGroup& g) { return g.code == group; })) {
    ctx.err << "群組代碼 " << group << " 未設定群組鍵值\n";
    return 1;
  }
  const authorization::AchAuthFile file =
      authorization::ReadAchAuthFile(options.file, &data, {login.user_id, &ctx.clock});
  if (file.refusal) {
    ctx.err << file.refusal.message << "\n";
    return 1;
  }
  const bool id_check = !options.no_id_check;
  std::vector<authorization::AchAuthRow> rows = authorization::CheckAchAuthRecords(
      *session.connectionPublic, file.records,
      authorization::CompanyTaxNumber(*session.connectionPublic, session.state.CompanyID),
      id_check);
  // The window imports in the order of its list, by customer number.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const authorization::AchAuthRow& a, const authorization::AchAuthRow& b) {
                     return a.customer < b.customer;
                   });

  DuplicateAction action = DuplicateAction::kSkip;
  if (options.on_duplicate == "overwrite") action = DuplicateAction::kCover;
  if (options.on_duplicate == "stop") action = DuplicateAction::kBreak;
  DuplicatePolicy duplicates([action](const std::string&) {
    return DuplicateAnswer{action, true};
  });
  const authorization::AchAuthImport r = authorization::ImportAchAuthRows(
      data, rows, {group, options.old_customer, id_check, options.file, login.user_id}, ctx.clock,
      duplicates);

  nlohmann::ordered_json rejected = nlohmann::ordered_json::array();
  for (const authorization::AchAuthRow& row : rows) {
    if (!row.errors.empty())
      rejected.push_back({{"customer", row.customer}, {"error", row.errors}});
  }
  if (!r.error.empty()) {
    rejected.push_back({{"customer", r.failed_customer}, {"error", r.error}});
  }
  nlohmann::ordered_json out;
  out["records"] = file.records.size();
  out["imported"] = r.imported;
  out["skipped"] = r.skipped;
  out["rejected"] = std::move(rejected);
  // Only when it happened, so the reply of an ordinary run keeps its shape.
  if (r.stopped) out["stopped"] = true;
  PrintJson(ctx.out, out);
  if (!r.error.empty()) {
    // What was imported before the error stays imported; the reply above says how much.
    ctx.err << r.error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

void RegisterAuthAchCommands(CLI::App& auth, Context& ctx) {
  auto options = std::make_shared<ImportAchOptions>();
  CLI::App* import =
      auth.add_subcommand("import-ach", "匯入 ACH 授權檔，將無誤的資料加入群組，印出 JSON");
  import->add_option("file", options->file, "ACH 授權檔")->required();
  import->add_option("--group", options->group, "群組代碼（須已設定群組鍵值）")->required();
  import->add_flag("--no-id-check", options->no_id_check, "不做統編/身分證檢核（只檢查長度）");
  import->add_flag("--old", options->old_customer, "以舊客戶加入群組");
  import
      ->add_option("--on-duplicate", options->on_duplicate,
                   "用戶編號已存在時：skip 略過（預設）、overwrite 覆蓋、stop 中斷")
      ->check(CLI::IsMember({"skip", "overwrite", "stop"}));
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
