/*
 * Builds the whole command line with CLI11 and runs the chosen command under one error net. RunCli
 * makes a Context holding the clock, the streams and argv, lets DefineCommands attach the global
 * options and each subsystem's commands, parses, and then runs the ctx.action that the parsed
 * subcommand's callback left. RunGuarded wraps both the parse and the action, so an exception from
 * either becomes a message on the error stream and an exit code.
 */
#include "app/cli/cli.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <ostream>

#include "app/cli/help.h"
#include "core/app_state.h"
#include "core/db/connection.h"

namespace duvo::cli {

// Only exceptions that escape `work` are caught; a command's own refusals are the return codes it
// gives.
int RunGuarded(std::ostream& err, const std::function<int()>& work) {
  try {
    return work();
  } catch (const db::BusyError&) {
    // Nothing was changed: the transaction that met the lock has rolled back.
    err << kDatabaseBusy << "\n";
    // BusyError is caught before std::exception so that the busy database counts as a refusal (1),
    // not an error (2).
    return 1;
  } catch (const std::exception& e) {
    err << "執行失敗：" << e.what() << "\n";
    return 2;
  } catch (...) {
    err << "執行失敗：未預期的錯誤。\n";
    return 2;
  }
}

void DefineCommands(CLI::App& app, Context& ctx) {
  // Exactly one subcommand is required, so a bare program name is a CLI11 parse error, handled
  // below.
  app.require_subcommand(1);
  app.add_option("--home", ctx.global.home,
                 "安裝資料夾（預設：$DUVO_HOME，否則 $XDG_DATA_HOME/duvo）");
  app.add_option("--user", ctx.global.user,
                 "使用者代碼（密碼由環境變數 DUVO_PASSWORD 提供或於提示時輸入）");
  app.add_option("--company", ctx.global.company, "公司代號（兩位數字）");
  app.set_version_flag("--version", ProgramVersion());
  RegisterSetupCommands(app, ctx);
  RegisterAccessCommands(app, ctx);
  RegisterReportCommands(app, ctx);
  RegisterMasterDataCommands(app, ctx);
  RegisterDebitCommands(app, ctx);
  RegisterAuthCommands(app, ctx);
  RegisterMailCommands(app, ctx);
  RegisterFormatsCommands(app, ctx);
  RegisterMaintenanceCommands(app, ctx);
  RegisterRulesCommands(app, ctx);
  RegisterFilesCommands(app, ctx);
  RegisterHelpCommand(app, ctx);
}

int RunCli(int argc, char** argv, const Clock& clock, std::ostream& out, std::ostream& err) {
  Context ctx(clock, out, err);
  ctx.argc = argc;
  ctx.argv = argv;
  // The parse runs inside the net too, so an exception thrown while defining or parsing the
  // commands also becomes an exit code.
  return RunGuarded(err, [&]() -> int {
    CLI::App app{"DUVO：全國性繳費(稅)業務 委託單位作業（命令列）", "duvo-cli"};
    DefineCommands(app, ctx);
    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
      // app.exit writes CLI11's help, version or error text to the given streams and returns its
      // exit code, 0 for help and --version.
      return app.exit(e, out, err);
    }
    // No action is set when the matched subcommand's callback does not set one, which gives 1.
    return ctx.action ? ctx.action() : 1;
  });
}

}  // namespace duvo::cli
