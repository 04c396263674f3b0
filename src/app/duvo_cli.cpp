// duvo-cli: the operations of DUVO for scripts and schedulers.
#include <CLI/CLI.hpp>
#include <QGuiApplication>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/cli_debit.h"
#include "app/cli_login.h"
#include "core/app_state.h"
#include "core/checks.h"
#include "core/clock.h"
#include "core/db/migrations.h"
#include "setup/installation.h"
#include "access/menu.h"
#include "core/password_hash.h"
#include "setup/paths.h"
#include "setup/startup.h"
#include "access/users.h"
#include "demo/demo_data.h"
#include "masterdata/bank_codes.h"
#include "masterdata/holidays.h"
#include "report/report_renderer.h"
#include "shared/config_file.h"
#include "shared/strings.h"

namespace {

// The three global options read before any subcommand. They are passed by reference to the Run
// functions.
struct GlobalOptions {
  std::string home;
  std::string user;
  std::string company;
};

// Fields of the init subcommand. Whether each password option appeared is taken from its CLI11
// option count in main.
struct InitOptions {
  std::string admin_password;
  std::string db_password;
  bool demo = false;
};

// Returns the variable's value, even when it is empty, or nullopt when it is not set.
std::optional<std::string> FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Uses its own AppState and prints the facts that need no login. Only when the folder holds an
// installation does it start a local Session and add the companies.
int RunInfo(const GlobalOptions& options, const duvo::Clock& clock) {
  duvo::AppState state;
  state.SetAppDir(duvo::ResolveInstallationDir(options.home));
  state.RefreshToday(clock);
  nlohmann::ordered_json info;
  info["version"] = duvo::ProgramVersion();
  info["home_bank"] = duvo::HomeBankCode();
  info["home"] = state.AppDir.string();
  info["today_ad"] = state.TodayAD;
  info["today_roc"] = state.TodayROC;
  info["installed"] = duvo::HoldsInstallation(state.AppDir);
  nlohmann::ordered_json schema;
  schema["public"] = duvo::db::LatestSchemaVersion(duvo::db::DbKind::kPublic);
  schema["data"] = duvo::db::LatestSchemaVersion(duvo::db::DbKind::kData);
  schema["work"] = duvo::db::LatestSchemaVersion(duvo::db::DbKind::kWork);
  info["schema_versions"] = schema;
  // Reads back the boolean stored just above.
  if (info["installed"]) {
    duvo::Session session;
    std::string message;
    std::vector<std::string> notices;
    if (duvo::StartUp(session, state.AppDir, clock, &message, &notices) != 0) {
      std::cerr << message << "\n";
      return 1;
    }
    for (const std::string& notice : notices) std::cerr << notice << "\n";
    nlohmann::ordered_json companies = nlohmann::ordered_json::array();
    // Companies are queried directly from the public database in COID order.
    session.connectionPublic->QueryEach(
        "SELECT COID, CONAME FROM Company ORDER BY COID", {},
        [&companies](const duvo::db::Row& row) {
          companies.push_back({{"id", row.Text("COID")}, {"name", row.Text("CONAME")}});
          return true;
        });
    info["companies"] = companies;
  }
  std::cout << info.dump(2) << "\n";
  return 0;
}

// admin_given and db_given come from the option counts, so an explicitly empty password option
// still wins over the environment variable.
int RunInit(const GlobalOptions& global, const InitOptions& options, bool admin_given,
            bool db_given, const duvo::Clock& clock) {
  duvo::InstallOptions install;
  if (admin_given) {
    install.admin_password = options.admin_password;
  } else if (auto env = FromEnvironment("DUVO_PASSWORD")) {
    install.admin_password = *env;
  }
  if (db_given) {
    install.db_password = options.db_password;
  } else if (auto env = FromEnvironment("DUVO_DB_PASSWORD")) {
    install.db_password = *env;
  }
  if (options.demo) install.demo = duvo::DemoCompany();
  const std::filesystem::path dir = duvo::ResolveInstallationDir(global.home);
  duvo::InstallResult result = duvo::CreateInstallation(dir, install, clock);
  if (!result.ok) {
    std::cerr << result.message << "\n";
    return 1;
  }
  std::cout << result.message << "\n";
  if (!install.admin_password) {
    std::cout << "管理者 ADMIN 使用系統預設密碼，第一次登入時必須變更密碼。\n";
  }
  return 0;
}

// Logs in for a command (see cli::LogIn); the refusal goes to standard error.
std::optional<duvo::cli::CliLogin> LogInFor(const GlobalOptions& global, duvo::Session& session,
                                            const duvo::Clock& clock,
                                            bool allow_change_required = false) {
  // Resolves the installation folder from --home on each call. allow_change_required defaults to
  // false, and only RunPasswd passes true.
  return duvo::cli::LogIn(session, duvo::ResolveInstallationDir(global.home), global.user,
                          global.company, allow_change_required, clock, std::cerr);
}

// Logs in and prints the user, admin flag, company and menu items as indented JSON.
int RunWhoAmI(const GlobalOptions& global, const duvo::Clock& clock) {
  duvo::Session session;
  std::optional<duvo::cli::CliLogin> login = LogInFor(global, session, clock);
  if (!login) return 1;
  const duvo::MenuRights rights = duvo::LoadMenuRights(*session.connectionPublic, login->user_id,
                                                       session.state.CompanyID, login->service);
  nlohmann::ordered_json out;
  out["user"] = login->user_id;
  out["admin"] = rights.admin;
  out["company"] = session.state.CompanyID;
  out["company_name"] = session.state.CompanyName;
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  // The filter accepts every id, so all items the rights make visible are listed.
  for (const std::string& id :
       duvo::VisibleMenuItems(rights, [](const std::string&) { return true; })) {
    items.push_back(id);
  }
  out["menu"] = items;
  std::cout << out.dump(2) << "\n";
  return 0;
}

// Only an administrator may run this. A non-empty id is stored with the hash of a password read
// from DUVO_SERVICE_PASSWORD or a prompt. An empty id writes both keys empty, which disables the
// account.
int RunServiceLogin(const GlobalOptions& global, const std::string& kind, const std::string& id,
                    const duvo::Clock& clock) {
  duvo::Session session;
  std::optional<duvo::cli::CliLogin> login = LogInFor(global, session, clock);
  if (!login) return 1;
  if (!session.state.IsAdmin) {
    std::cerr << "只有系統管理者可以設定銀行服務帳號。\n";
    return 1;
  }
  // Any kind other than "branch" selects the office keys, and CLI11 only lets "branch" or "office"
  // through.
  const std::string prefix = kind == "branch" ? "BRANCHSERVICE" : "OFFICESERVICE";
  std::string hash;
  // The id is upper-cased before it is checked and stored, so "ab1" is saved as "AB1".
  const std::string upper_id = duvo::ToUpperAscii(id);
  if (!upper_id.empty()) {
    // An id longer than ten characters or with any non-alphanumeric character is refused before
    // any password is asked for.
    if (upper_id.size() > 10 || !duvo::IsAlnum(upper_id)) {
      std::cerr << "服務帳號代碼只能輸入英數字（最長10位）。\n";
      return 1;
    }
    std::optional<std::string> password =
        duvo::cli::ReadSecret("DUVO_SERVICE_PASSWORD", "服務帳號密碼：");
    if (!password || password->empty()) {
      std::cerr << "請以環境變數 DUVO_SERVICE_PASSWORD 提供服務帳號的密碼。\n";
      return 1;
    }
    // Only the hash goes into the config file, never the password itself.
    hash = duvo::HashPassword(*password);
  }
  duvo::ConfigFile config(session.state.AppDir / duvo::kConfigFileName);
  // The ID key is written before the PWD key, and the loop stops at the first failed write.
  for (const auto& [key, value] :
       {std::pair{prefix + "ID", upper_id}, std::pair{prefix + "PWD", hash}}) {
    duvo::IniWrite written = config.Write(key, value, true);
    if (!written.ok) {
      std::cerr << written.message << "\n";
      return 1;
    }
  }
  std::cout << (upper_id.empty() ? "已停用服務帳號。" : "已設定服務帳號 " + upper_id + "。")
            << "\n";
  return 0;
}

// Reports are drawn with Qt's painting engine; the CLI needs no display for it.
int WithGui(int argc, char** argv, const std::function<int()>& work) {
  // Sets the offscreen platform only when QT_QPA_PLATFORM is unset, so a caller's value takes
  // precedence.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt is given only the program name, so it sees none of the CLI's arguments. With argc 0 it gets
  // none at all.
  int gui_argc = argc > 0 ? 1 : 0;
  QGuiApplication gui(gui_argc, argv);
  return work();
}

// Logs in, fills a report document for the named report and writes it as a PDF. It prints the file
// and row count as JSON.
int RunReport(const GlobalOptions& global, const std::string& name, const std::string& pdf,
              const duvo::Clock& clock) {
  duvo::Session session;
  std::optional<duvo::cli::CliLogin> login = LogInFor(global, session, clock);
  if (!login) return 1;
  duvo::report::ReportDocument doc;
  doc.company_name = session.state.CompanyName;
  doc.print_date_roc = session.state.TodayROC;
  // "users" is the only report. Any other name exits 1 after login.
  if (name == "users") {
    if (!duvo::cli::Require(session, *login, "S1B", std::cerr)) return 1;
    doc.title = "使用者資料清冊";
    doc.columns = {{"代碼", "", 30}, {"名稱", "", 45, 30}, {"使用公司", "", 100, 60}};
    for (const duvo::UserSummary& user :
         duvo::RebuildUserList(*session.connectionPublic, *session.connectionWork)) {
      doc.rows.push_back({user.WKID, user.WKNAME, user.WKCOID});
    }
    // The summary line carries the row count.
    doc.summary = {{"筆數合計：", std::to_string(doc.rows.size())}};
    doc.signatures = false;
  } else {
    std::cerr << "沒有這個報表：" << name << "\n";
    return 1;
  }
  QString error;
  if (!duvo::report::WritePdf(doc, QString::fromStdString(pdf), &error)) {
    std::cerr << error.toStdString() << "\n";
    return 1;
  }
  nlohmann::ordered_json out;
  out["file"] = pdf;
  out["rows"] = doc.rows.size();
  std::cout << out.dump() << "\n";
  return 0;
}

// Shared master data may be replaced by an administrator or by a user with the menu item's right.
bool RequireMasterData(duvo::Session& session, const duvo::cli::CliLogin& login, const char* item) {
  // An administrator skips the menu right check entirely.
  if (session.state.IsAdmin) return true;
  return duvo::cli::Require(session, login, item, std::cerr);
}

// what selects the import, and anything other than "banks" or "holidays" imports message codes.
// Each branch checks its own right before the import runs.
int RunImport(const GlobalOptions& global, const std::string& what,
              const std::vector<std::string>& files, const duvo::Clock& clock) {
  duvo::Session session;
  std::optional<duvo::cli::CliLogin> login = LogInFor(global, session, clock);
  if (!login) return 1;
  duvo::db::Connection& pub = *session.connectionPublic;
  bool ok = false;
  std::string message;
  std::size_t rows = 0;
  if (what == "banks") {
    if (!RequireMasterData(session, *login, "S4B")) return 1;
    // files has exactly two entries here because main declares the banks option with expected(2).
    duvo::masterdata::BankImport r = duvo::masterdata::ImportBankFiles(pub, files[0], files[1]);
    ok = r.ok;
    message = r.message;
    rows = r.rows;
  } else if (what == "holidays") {
    if (!RequireMasterData(session, *login, "S6")) return 1;
    duvo::masterdata::TableImport r =
        duvo::masterdata::ImportHolidays(pub, files[0], session.state.TodayROC);
    ok = r.ok;
    message = r.message;
    rows = r.rows;
  } else {
    if (!RequireMasterData(session, *login, "S10")) return 1;
    duvo::masterdata::TableImport r = duvo::masterdata::ImportMessageCodes(pub, files[0]);
    ok = r.ok;
    message = r.message;
    rows = r.rows;
  }
  if (!ok) {
    std::cerr << message << "\n";
    return 1;
  }
  nlohmann::ordered_json out;
  out["message"] = message;
  out["rows"] = rows;
  std::cout << out.dump() << "\n";
  return 0;
}

// Logging in is allowed even when a password change is required, which is the case this command
// serves. Service accounts are refused.
int RunPasswd(const GlobalOptions& global, const duvo::Clock& clock) {
  duvo::Session session;
  std::optional<duvo::cli::CliLogin> login = LogInFor(global, session, clock, true);
  if (!login) return 1;
  if (login->service != duvo::ServiceKind::kNone) {
    std::cerr << "服務帳號的密碼為安裝設定，不能在此變更。\n";
    return 1;
  }
  // With DUVO_NEW_PASSWORD set, the same value serves as the confirmation and there is no second
  // prompt. Otherwise the new password is prompted for twice.
  std::optional<std::string> fresh = duvo::cli::ReadSecret("DUVO_NEW_PASSWORD", "新密碼：");
  std::optional<std::string> confirm = std::getenv("DUVO_NEW_PASSWORD")
                                           ? fresh
                                           : duvo::cli::ReadSecret("DUVO_NEW_PASSWORD", "確　認：");
  if (!fresh || !confirm) {
    std::cerr << "請以環境變數 DUVO_NEW_PASSWORD 提供新密碼，或在終端機上執行。\n";
    return 1;
  }
  duvo::db::Connection& pub = *session.connectionPublic;
  // Checks the change against the public database's password rules and the login settings from the
  // config file. The login's current password goes in as the old one.
  duvo::PasswordChangeResult result = duvo::ChangePassword(
      pub, duvo::ReadPasswordRules(pub),
      duvo::ReadLoginSettings(duvo::ConfigFile(session.state.AppDir / duvo::kConfigFileName)),
      login->user_id, duvo::PasswordChange{2, login->password, *fresh, *confirm}, clock);
  (result.ok ? std::cout : std::cerr) << result.message << "\n";
  return result.ok ? 0 : 1;
}

}  // namespace

// Declares every option and subcommand, parses, makes the clock and then dispatches. Dispatch
// tests parsed() on each subcommand in a fixed order and runs the first that matches.
int main(int argc, char** argv) {
  CLI::App app{"DUVO：全國性繳費(稅)業務 委託單位作業（命令列）", "duvo-cli"};
  // Exactly one top-level subcommand must be given.
  app.require_subcommand(1);
  GlobalOptions global;
  app.add_option("--home", global.home, "安裝資料夾（預設：$DUVO_HOME，否則 $XDG_DATA_HOME/duvo）");
  app.add_option("--user", global.user,
                 "使用者代碼（密碼由環境變數 DUVO_PASSWORD 提供或於提示時輸入）");
  app.add_option("--company", global.company, "公司代號（兩位數字）");
  app.set_version_flag("--version", duvo::ProgramVersion());

  CLI::App* info = app.add_subcommand("info", "顯示版本、主辦行代號與安裝資料夾 (JSON)");

  InitOptions init_options;
  CLI::App* init = app.add_subcommand("init", "建立新的安裝資料（設定檔與資料庫）");
  CLI::Option* admin_option = init->add_option("--admin-password", init_options.admin_password,
                                               "管理者 ADMIN 的密碼（也可由環境變數 DUVO_PASSWORD "
                                               "提供；未提供時使用預設密碼，第一次登入須變更）");
  CLI::Option* db_option =
      init->add_option("--db-password", init_options.db_password,
                       "資料庫密碼（也可由環境變數 DUVO_DB_PASSWORD 提供；空白表示資料庫不加密）");
  init->add_flag("--demo", init_options.demo, "加入示範公司 01 與其資料");

  std::string service_kind;
  std::string service_id;
  CLI::App* service = app.add_subcommand(
      "service-login", "設定或停用銀行服務帳號（系統管理者；密碼由 DUVO_SERVICE_PASSWORD 提供）");
  service->add_option("--kind", service_kind, "branch（分行）或 office（總行）")
      ->required()
      ->check(CLI::IsMember({"branch", "office"}));
  service->add_option("--id", service_id, "服務帳號代碼；空白表示停用");
  std::string report_name;
  std::string report_pdf;
  CLI::App* report = app.add_subcommand("report", "把報表寫成 PDF 檔");
  report->add_option("name", report_name, "報表：users（使用者資料清冊）")->required();
  report->add_option("--pdf", report_pdf, "PDF 檔路徑")->required();
  std::vector<std::string> bank_files;
  std::string holiday_file;
  std::string code_file;
  CLI::App* banks = app.add_subcommand("banks", "參加銀行代碼");
  banks->require_subcommand(1);
  CLI::App* banks_import =
      banks->add_subcommand("import", "由銀行代碼檔與參加行代碼檔重建參加銀行代碼");
  // expected(2) makes CLI11 require exactly two paths, in the order the names show.
  banks_import->add_option("files", bank_files, "BANKLIST PARTICIPATING")->required()->expected(2);
  CLI::App* holidays = app.add_subcommand("holidays", "例假日");
  holidays->require_subcommand(1);
  CLI::App* holidays_import = holidays->add_subcommand("import", "由例假日檔重建例假日");
  holidays_import->add_option("file", holiday_file, "例假日檔")->required();
  CLI::App* codes = app.add_subcommand("message-codes", "訊息代碼");
  codes->require_subcommand(1);
  CLI::App* codes_import = codes->add_subcommand("import", "由訊息代碼檔重建訊息代碼");
  codes_import->add_option("file", code_file, "訊息代碼檔")->required();
  CLI::App* whoami = app.add_subcommand("whoami", "登入並顯示使用者、公司與可用的功能 (JSON)");
  CLI::App* passwd =
      app.add_subcommand("passwd", "變更登入使用者的密碼（新密碼可由 DUVO_NEW_PASSWORD 提供）");

  duvo::cli::DebitUploadOptions upload_options;
  std::string remake_copy_date, remake_batch, remake_out, result_file, list_pay_date;
  CLI::App* debit = app.add_subcommand("debit", "扣款資料（須以 --company 指定公司）");
  debit->require_subcommand(1);
  CLI::App* debit_upload =
      debit->add_subcommand("upload", "產生扣款檔（全國繳費(稅)扣款檔），印出 JSON");
  debit_upload
      ->add_option("--pay-date", upload_options.pay_date, "扣款日（民國 yyymmdd 或 yyy/mm/dd）")
      ->required();
  debit_upload->add_option("--groups", upload_options.groups, "群組代碼範圍 FROM:TO");
  debit_upload->add_option("--customers", upload_options.customers, "用戶編號範圍 FROM:TO");
  debit_upload->add_flag("--allow-overdue", upload_options.allow_overdue, "允許逾時處理");
  debit_upload->add_option("--out", upload_options.out,
                           "檔案路徑（預設：安裝資料夾/ACMPAY扣款日批號.txt）");
  CLI::App* debit_remake = debit->add_subcommand("remake", "重製已拷貝批號的扣款檔");
  debit_remake->add_option("--copy-date", remake_copy_date, "拷貝日期（民國）")->required();
  debit_remake->add_option("--batch", remake_batch, "拷貝批號：扣款日 yyyymmdd 加兩位批號")
      ->required();
  debit_remake->add_option("--out", remake_out, "檔案路徑");
  CLI::App* debit_import =
      debit->add_subcommand("import-result", "匯入銀行回饋檔（澄銀格式），印出 JSON");
  debit_import->add_option("file", result_file, "回饋檔")->required();
  CLI::App* debit_list = debit->add_subcommand("list", "列出某扣款日的扣款資料 (JSON)");
  debit_list->add_option("--pay-date", list_pay_date, "扣款日（民國）")->required();

  // Returns from main on a parse error, --help or --version, before any clock or login.
  CLI11_PARSE(app, argc, argv);

  std::string clock_error;
  // A clock failure exits with 2, which keeps it apart from the commands' failure code 1.
  std::unique_ptr<duvo::Clock> clock = duvo::MakeProgramClock(&clock_error);
  if (!clock) {
    std::cerr << clock_error << "\n";
    return 2;
  }
  // info needs no login and returns before any session is made.
  if (info->parsed()) return RunInfo(global, *clock);
  // The login is made before the company check. A failed login is therefore reported even when
  // --company is missing.
  if (debit->parsed()) {
    duvo::Session session;
    std::optional<duvo::cli::CliLogin> login = LogInFor(global, session, *clock);
    if (!login) return 1;
    if (global.company.empty()) {
      std::cerr << "請以 --company 指定公司。\n";
      return 1;
    }
    if (debit_upload->parsed())
      return duvo::cli::RunDebitUpload(session, *login, upload_options, *clock);
    if (debit_remake->parsed()) {
      return duvo::cli::RunDebitRemake(session, *login, remake_copy_date, remake_batch, remake_out);
    }
    if (debit_import->parsed())
      return duvo::cli::RunDebitImportResult(session, *login, result_file);
    // require_subcommand(1) on debit guarantees one of the four, so whatever is left here is list.
    return duvo::cli::RunDebitList(session, *login, list_pay_date);
  }
  if (passwd->parsed()) return RunPasswd(global, *clock);
  if (whoami->parsed()) return RunWhoAmI(global, *clock);
  if (banks_import->parsed()) return RunImport(global, "banks", bank_files, *clock);
  if (holidays_import->parsed()) return RunImport(global, "holidays", {holiday_file}, *clock);
  if (codes_import->parsed()) return RunImport(global, "codes", {code_file}, *clock);
  if (report->parsed()) {
    // Only report runs inside a Qt application, since its PDF drawing needs one.
    return WithGui(argc, argv, [&] { return RunReport(global, report_name, report_pdf, *clock); });
  }
  if (service->parsed()) return RunServiceLogin(global, service_kind, service_id, *clock);
  if (init->parsed()) {
    return RunInit(global, init_options, admin_option->count() > 0, db_option->count() > 0, *clock);
  }
  // Returned when none of the branches above took the parsed subcommand.
  return 1;
}
