// auth import-result: the bank's answer to an authorization file, read back as the result window
// does, every record listed.
#include "authorization/auth_result.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>
#include <string>

#include "app/cli/cli.h"

namespace duvo::cli {
namespace {

int RunImportResult(Context& ctx, const CliLogin& login, const std::string& file, bool again) {
  Session& session = ctx.session;
  if (!Require(session, login, "R2", ctx.err)) return 1;
  if (!SecondImportAllowed(ctx, file, again)) return 1;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  const authorization::AuthResultImport r = authorization::ImportAuthResult(
      *session.connectionPublic, *session.connectionData, file, {login.user_id, ctx.clock},
      [&rows](const authorization::AuthResultLine& line) {
        rows.push_back({{"customer", line.customer},
                        {"serial", line.serial},
                        {"code", line.reply_code},
                        {"reply", line.reply_text},
                        {"error", line.error}});
      });
  if (!r.ok) {
    ctx.err << r.message << "\n";
    if (!r.detail.empty()) ctx.err << r.detail << "\n";
    return 1;
  }
  nlohmann::ordered_json out;
  out["lines"] = r.lines;
  out["successes"] = r.successes;
  out["failures"] = r.failures;
  out["rows"] = std::move(rows);
  // Stopped on a busy database: what was imported is printed, the rest is left for another run.
  if (r.stopped) out["stopped"] = true;
  PrintJson(ctx.out, out);
  if (r.stopped) {
    ctx.err << r.message << "\n" << r.detail << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

void RegisterAuthResultCommands(CLI::App& auth, Context& ctx) {
  auto file = std::make_shared<std::string>();
  CLI::App* import = auth.add_subcommand("import-result", "匯入授權核印回饋檔，印出 JSON");
  import->add_option("file", *file, "回饋檔")->required();
  auto again = std::make_shared<bool>(false);
  import->add_flag("--again", *again, "此檔案已匯入過時仍再次匯入");
  import->callback([&ctx, file, again] {
    ctx.action = [&ctx, file, again] {
      return WithCompany(ctx, [&](const CliLogin& login) {
        return RunImportResult(ctx, login, *file, *again);
});
};  // namespace duvo::cli
});
}

}  // namespace duvo::cli
