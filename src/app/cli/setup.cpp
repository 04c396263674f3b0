// Installation commands: info, init and the move of an installation to a database server.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <memory>
#include <ostream>

#include "access/users.h"
#include "app/cli/cli.h"
#include "core/app_state.h"
#include "core/db/migrations.h"
#include "demo/demo_data.h"
#include "setup/installation.h"
#include "setup/paths.h"
#include "setup/server_migration.h"
#include "setup/server_settings.h"
#include "setup/startup.h"

namespace duvo::cli {
namespace {

// Fields filled by CLI11 for init. admin_given and db_given come from the option counts in the
// callback, so an explicitly empty value can be told apart from an absent option.
struct InitOptions {
  std::string admin_password;
  std::string db_password;
  std::string file_group;
  std::string server;
  bool demo = false;
  bool admin_given = false;
  bool db_given = false;
};

// Returns the variable's value, even when it is empty, or nullopt when it is not set.
std::optional<std::string> FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Prints installation facts as indented JSON. The version, home bank, folder, today's date in both
// calendars and the latest schema versions are always printed. A session is started only when the
// folder holds an installation, and only then are the engine, server and companies added.
int RunInfo(Context& ctx) {
  AppState& state = ctx.session.state;
  state.SetAppDir(ResolveInstallationDir(ctx.global.home));
  // Today's date comes from the program clock, not from the system time.
  state.RefreshToday(ctx.clock);
  nlohmann::ordered_json info;
  info["version"] = ProgramVersion();
  info["home_bank"] = HomeBankCode();
  info["home"] = state.AppDir.string();
  info["today_ad"] = state.TodayAD;
  info["today_roc"] = state.TodayROC;
  const bool installed = HoldsInstallation(state.AppDir);
  info["installed"] = installed;
  nlohmann::ordered_json schema;
  schema["public"] = db::LatestSchemaVersion(db::DbKind::kPublic);
  schema["data"] = db::LatestSchemaVersion(db::DbKind::kData);
  schema["work"] = db::LatestSchemaVersion(db::DbKind::kWork);
  info["schema_versions"] = schema;
  if (installed) {
    std::string message;
    std::vector<std::string> notices;
    // A StartUp failure exits 1 before anything is printed. Its notices go to standard error, so
    // standard output carries only the JSON.
    if (StartUp(ctx.session, state.AppDir, ctx.clock, &message, &notices) != 0) {
      ctx.err << message << "\n";
      return 1;
    }
    for (const std::string& notice : notices) ctx.err << notice << "\n";
    info["engine"] = EngineName(state.AppDir);
    // The server entry appears only when ServerFor gives a value for the folder.
    if (db::ServerFor(state.AppDir)) info["server"] = ctx.session.connectionPublic->Describe();
    nlohmann::ordered_json companies = nlohmann::ordered_json::array();
    for (const CompanyChoice& company : AllCompanies(*ctx.session.connectionPublic)) {
      companies.push_back({{"id", company.COID}, {"name", company.CONAME}});
    }
    info["companies"] = companies;
  }
  PrintJson(ctx.out, info, 2);
  return 0;
}

// For each password, the option wins over its environment variable. When neither is given, the
// field stays unset.
int RunInit(Context& ctx, const InitOptions& options) {
  InstallOptions install;
  if (options.admin_given) {
    install.admin_password = options.admin_password;
  } else if (auto env = FromEnvironment("DUVO_PASSWORD")) {
    install.admin_password = *env;
  }
  if (options.db_given) {
    install.db_password = options.db_password;
  } else if (auto env = FromEnvironment("DUVO_DB_PASSWORD")) {
    install.db_password = *env;
  }
  install.file_group = options.file_group;
  if (options.demo) install.demo = DemoCompany();
  // A bad server URL exits 1 before anything is created.
  if (!options.server.empty()) {
    db::PgSettings server;
    std::string message;
    if (!ParseServerUrl(options.server, &server, &message)) {
      ctx.err << message << "\n";
      return 1;
    }
    install.server = server;
  }
  const std::filesystem::path dir = ResolveInstallationDir(ctx.global.home);
  InstallResult result = CreateInstallation(dir, install, ctx.clock);
  if (!result.ok) {
    ctx.err << result.message << "\n";
    return 1;
  }
  ctx.out << result.message << "\n";
  // Reached only when neither --admin-password nor DUVO_PASSWORD was given. A variable set to an
  // empty value still counts as given.
  if (!install.admin_password) {
    ctx.out << "管理者 ADMIN 使用系統預設密碼，第一次登入時必須變更密碼。\n";
  }
  return 0;
}

// Parses the URL, moves the installation and replies with the moved tables. Each table shows its
// row count in the file and on the server.
int RunMigrateToServer(Context& ctx, const std::string& url) {
  db::PgSettings server;
  std::string message;
  if (!ParseServerUrl(url, &server, &message)) {
    ctx.err << message << "\n";
    return 1;
  }
  const std::filesystem::path dir = ResolveInstallationDir(ctx.global.home);
  const ServerMove moved = MoveToServer(dir, server, ctx.clock);
  if (!moved.ok) {
    ctx.err << moved.message << "\n";
    return 1;
  }
  nlohmann::ordered_json reply;
  reply["message"] = moved.message;
  reply["saved_config"] = moved.saved_config.string();
  nlohmann::ordered_json tables = nlohmann::ordered_json::array();
  for (const MovedTable& t : moved.tables) {
    tables.push_back({{"database", t.database},
                      {"table", t.table},
                      {"file_rows", t.file_rows},
                      {"server_rows", t.server_rows}});
  }
  reply["tables"] = tables;
  PrintJson(ctx.out, reply, 2);
  return 0;
}

}  // namespace

// Each callback only stores ctx.action, so the work runs after the whole command line has been
// parsed.
void RegisterSetupCommands(CLI::App& app, Context& ctx) {
  CLI::App* info = app.add_subcommand("info", "顯示版本、主辦行代號與安裝資料夾 (JSON)");
  info->callback([&ctx] { ctx.action = [&ctx] { return RunInfo(ctx); }; });

  // Shared and copied into the callback, so the options outlive this function until the deferred
  // action reads them.
  auto options = std::make_shared<InitOptions>();
  CLI::App* init = app.add_subcommand("init", "建立新的安裝資料（設定檔與資料庫）");
  CLI::Option* admin = init->add_option("--admin-password", options->admin_password,
                                        "管理者 ADMIN 的密碼（也可由環境變數 DUVO_PASSWORD "
                                        "提供；未提供時使用預設密碼，第一次登入須變更）");
  CLI::Option* db_password =
      init->add_option("--db-password", options->db_password,
                       "資料庫密碼（也可由環境變數 DUVO_DB_PASSWORD 提供；空白表示資料庫不加密）");
  init->add_option("--file-group", options->file_group,
                   "可讀取資料庫與設定檔的 Unix 群組（未指定時僅擁有者可讀取）");
  init->add_flag("--demo", options->demo, "加入示範公司 01 與其資料");
  init->add_option("--server", options->server,
                   "共用與各公司資料放在 PostgreSQL 資料庫伺服器（libpq 連線網址，例："
                   "postgresql://user@host:5432/db；資料庫須已存在）；工作資料庫仍在本機");
  // The option counts are read here, after parsing, which is when CLI11 knows whether each option
  // appeared.
  init->callback([&ctx, options, admin, db_password] {
    options->admin_given = admin->count() > 0;
    options->db_given = db_password->count() > 0;
    ctx.action = [&ctx, options] { return RunInit(ctx, *options); };
  });

  auto url = std::make_shared<std::string>();
  CLI::App* migrate = app.add_subcommand(
      "migrate-to-server",
      "將安裝資料的共用與各公司資料庫移入 PostgreSQL 資料庫伺服器（逐表核對筆數，原資料檔保留）");
  migrate->add_option("url", *url, "libpq 連線網址，例：postgresql://user@host:5432/db")
      ->required();
  // The URL string is shared in the same way so the deferred action can read what CLI11 parsed.
  migrate->callback([&ctx, url] { ctx.action = [&ctx, url] { return RunMigrateToServer(ctx, *url); }; });
}

}  // namespace duvo::cli
