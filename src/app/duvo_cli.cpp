// duvo-cli: the operations of DUVO for scripts and schedulers.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/app_state.h"
#include "core/clock.h"
#include "core/paths.h"

namespace {

struct GlobalOptions {
  std::string home;
};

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
  std::cout << info.dump(2) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"DUVO：全國性繳費(稅)業務 委託單位作業（命令列）", "duvo-cli"};
  app.require_subcommand(1);
  GlobalOptions options;
  app.add_option("--home", options.home,
                 "安裝資料夾（預設：$DUVO_HOME，否則 $XDG_DATA_HOME/duvo）");
  app.set_version_flag("--version", duvo::ProgramVersion());

  CLI::App* info = app.add_subcommand("info", "顯示版本、主辦行代號與安裝資料夾 (JSON)");

  CLI11_PARSE(app, argc, argv);

  std::string clock_error;
  std::unique_ptr<duvo::Clock> clock = duvo::MakeProgramClock(&clock_error);
  if (!clock) {
    std::cerr << clock_error << "\n";
    return 2;
  }
  if (info->parsed()) return RunInfo(options, *clock);
  return 1;
}
