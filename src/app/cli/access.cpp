// Login commands: whoami, passwd and the bank's service logins.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <memory>
#include <ostream>

#include "access/login.h"
#include "access/menu.h"
#include "app/cli/cli.h"
#include "core/checks.h"
#include "core/password_hash.h"
#include "setup/paths.h"
#include "shared/config_file.h"
#include "shared/strings.h"

namespace duvo::cli {
namespace {

// Logs in, loads the menu rights for that user, company and service kind, and prints them as
// indented JSON. The predicate given to VisibleMenuItems accepts every id, so the menu list
// depends on the rights alone. It returns 1 only when the login fails.
int RunWhoAmI(Context& ctx) {
  std::optional<CliLogin> login = ctx.LogIn();
  if (!login) return 1;
  Session& session = ctx.session;
  const MenuRights rights = LoadMenuRights(*session.connectionPublic, login->user_id,
                                           session.state.CompanyID, login->service);
  nlohmann::ordered_json out;
  out["user"] = login->user_id;
  out["admin"] = rights.admin;
  out["company"] = session.state.CompanyID;
  out["company_name"] = session.state.CompanyName;
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const std::string& id : VisibleMenuItems(rights, [](const std::string&) { return true; })) {
    items.push_back(id);
  }
  out["menu"] = items;
  PrintJson(ctx.out, out, 2);
  return 0;
}

// Only an admin may run this. A non-empty id is upper-cased, limited to 10 letters or digits, and
// needs a password, which is stored hashed. An empty id writes empty ID and PWD values, reported
// as disabling the account. For example, --kind office --id hqsvc writes OFFICESERVICEID=HQSVC and
// OFFICESERVICEPWD set to the hash.
int RunServiceLogin(Context& ctx, const std::string& kind, const std::string& id) {
  std::optional<CliLogin> login = ctx.LogIn();
  if (!login) return 1;
  Session& session = ctx.session;
  if (!session.state.IsAdmin) {
    ctx.err << "只有系統管理者可以設定銀行服務帳號。\n";
    return 1;
  }
  // Any kind other than branch means office; the option check lets only these two through.
  const std::string prefix = kind == "branch" ? "BRANCHSERVICE" : "OFFICESERVICE";
  std::string hash;
  const std::string upper_id = ToUpperAscii(id);
  if (!upper_id.empty()) {
    if (upper_id.size() > 10 || !IsAlnum(upper_id)) {
      ctx.err << "服務帳號代碼只能輸入英數字（最長10位）。\n";
      return 1;
    }
    std::optional<std::string> password = ReadSecret("DUVO_SERVICE_PASSWORD", "服務帳號密碼：");
    if (!password || password->empty()) {
      ctx.err << "請以環境變數 DUVO_SERVICE_PASSWORD 提供服務帳號的密碼。\n";
      return 1;
    }
    hash = HashPassword(*password);
  }
  ConfigFile config(session.state.AppDir / kConfigFileName);
  // Writes ID before PWD and stops at the first failed write, printing its message.
  for (const auto& [key, value] :
       {std::pair{prefix + "ID", upper_id}, std::pair{prefix + "PWD", hash}}) {
    IniWrite written = config.Write(key, value, true);
    if (!written.ok) {
      ctx.err << written.message << "\n";
      return 1;
    }
  }
  ctx.out << (upper_id.empty() ? "已停用服務帳號。" : "已設定服務帳號 " + upper_id + "。") << "\n";
  return 0;
}

// Service accounts are refused, since their password is kept in the configuration file, where
// service-login sets it.
int RunPasswd(Context& ctx) {
  std::optional<CliLogin> login = ctx.LogIn(true);
  if (!login) return 1;
  if (login->service != ServiceKind::kNone) {
    ctx.err << "服務帳號的密碼為安裝設定，不能在此變更。\n";
    return 1;
  }
  std::optional<std::string> fresh = ReadSecret("DUVO_NEW_PASSWORD", "新密碼：");
  // When DUVO_NEW_PASSWORD is set, there is no second entry and the new password confirms itself;
  // otherwise a second prompt asks for it again.
  std::optional<std::string> confirm =
      std::getenv("DUVO_NEW_PASSWORD") ? fresh : ReadSecret("DUVO_NEW_PASSWORD", "確　認：");
  if (!fresh || !confirm) {
    ctx.err << "請以環境變數 DUVO_NEW_PASSWORD 提供新密碼，或在終端機上執行。\n";
    return 1;
  }
  db::Connection& pub = *ctx.session.connectionPublic;
  // ChangePassword applies the stored password rules and the login settings read from the config
  // file. Its refusal message or its notice is printed as is.
  const PasswordChangeResult result = ChangePassword(
      pub, ReadPasswordRules(pub),
      ReadLoginSettings(ConfigFile(ctx.session.state.AppDir / kConfigFileName)), login->user_id,
      PasswordChange{2, login->password, *fresh, *confirm}, ctx.clock);
  if (!result.ok()) {
    ctx.err << result.refusal.message << "\n";
    return 1;
  }
  ctx.out << result.notice << "\n";
  return 0;
}

// Target of the service-login options. It is held in a shared_ptr that the callbacks capture, so
// it outlives RegisterAccessCommands while the parser writes into its fields.
struct ServiceOptions {
  std::string kind;
  std::string id;
};

}  // namespace

// Each callback only stores its work in ctx.action, so nothing logs in until parsing has finished
// and the caller runs the action.
void RegisterAccessCommands(CLI::App& app, Context& ctx) {
  CLI::App* whoami = app.add_subcommand("whoami", "登入並顯示使用者、公司與可用的功能 (JSON)");
  whoami->callback([&ctx] { ctx.action = [&ctx] { return RunWhoAmI(ctx); }; });

  CLI::App* passwd =
      app.add_subcommand("passwd", "變更登入使用者的密碼（新密碼可由 DUVO_NEW_PASSWORD 提供）");
  passwd->callback([&ctx] { ctx.action = [&ctx] { return RunPasswd(ctx); }; });

  auto service_options = std::make_shared<ServiceOptions>();
  CLI::App* service = app.add_subcommand(
      "service-login", "設定或停用銀行服務帳號（系統管理者；密碼由 DUVO_SERVICE_PASSWORD 提供）");
  service->add_option("--kind", service_options->kind, "branch（分行）或 office（總行）")
      ->required()
      ->check(CLI::IsMember({"branch", "office"}));
  service->add_option("--id", service_options->id, "服務帳號代碼；空白表示停用");
  service->callback([&ctx, service_options] {
    ctx.action = [&ctx, service_options] {
      return RunServiceLogin(ctx, service_options->kind, service_options->id);
    };
  });
}

}  // namespace duvo::cli
