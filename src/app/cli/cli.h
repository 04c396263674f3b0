// duvo-cli as a function: reads the command line, runs the command and gives the exit code. The
// program's main() and the in-process tests both call it.
#ifndef DUVO_APP_CLI_CLI_H_
#define DUVO_APP_CLI_CLI_H_

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/cli/context.h"

namespace CLI {
class App;
}

namespace duvo::debit {
struct AnsweredLine;
}

namespace duvo::cli {

inline constexpr char kDatabaseBusy[] = "資料庫使用中，請稍後再試。";

// Puts the global options and every command on the app (the program's whole command line).
void DefineCommands(CLI::App& app, Context& ctx);

// Runs the command line (argv[0] is the program) with the clock and streams given. Exit codes:
// 0 done, 1 refused (the reason on the error stream), 2 an error the command did not expect.
int RunCli(int argc, char** argv, const Clock& clock, std::ostream& out, std::ostream& err);

// The net under every command: an error escaping `work` becomes a message on `err` and exit
// code 2; a database held by another program after the waiting time is a refusal (exit 1).
int RunGuarded(std::ostream& err, const std::function<int()>& work);

// Each subsystem puts its commands on the app; a parsed command sets ctx.action.
void RegisterSetupCommands(CLI::App& app, Context& ctx);
void RegisterAccessCommands(CLI::App& app, Context& ctx);
void RegisterMasterDataCommands(CLI::App& app, Context& ctx);
void RegisterDebitCommands(CLI::App& app, Context& ctx);
// The copy and the query, under "debit".
void RegisterDebitAfterCommands(CLI::App& debit, Context& ctx);
// The ACH debit file import, under "debit".
void RegisterDebitAchCommands(CLI::App& debit, Context& ctx);
void RegisterReportCommands(CLI::App& app, Context& ctx);
void RegisterAuthCommands(CLI::App& app, Context& ctx);
// The authorization commands hang themselves under "auth".
void RegisterAuthResultCommands(CLI::App& auth, Context& ctx);
void RegisterMailCommands(CLI::App& app, Context& ctx);
// `formats show|set`: the company-defined file layouts.
void RegisterFormatsCommands(CLI::App& app, Context& ctx);
// Backup, restore, the database password and compacting (src/app/cli/maintenance.cpp).
void RegisterMaintenanceCommands(CLI::App& app, Context& ctx);
void RegisterRulesCommands(CLI::App& app, Context& ctx);
// Runs the result-code rules on the failures of an imported result file (debit date
// `pay_date`); the reply part that tells what was done.
nlohmann::ordered_json ApplyResultRules(Context& ctx, const CliLogin& login,
                                        const std::string& pay_date,
                                        const std::vector<debit::AnsweredLine>& lines);
// `debit notify`, put on the debit command by RegisterDebitCommands.
void RegisterNoticeCommand(CLI::App& debit, Context& ctx);
// The authorization file to the bank ("auth send", "auth remake").
void RegisterAuthSendCommands(CLI::App& auth, Context& ctx);
// Under "auth": members, requests and history.
void RegisterAuthQueryCommands(CLI::App& auth, Context& ctx);
// The commands under "auth", one file each.
void RegisterAuthAchCommands(CLI::App& auth, Context& ctx);
// The register of bank files ("files list", "files verify").
void RegisterFilesCommands(CLI::App& app, Context& ctx);
// Whether a result or ACH file may be imported: with `again`, or when its bytes were never
// imported; otherwise the question is written to the error stream as the refusal.
bool SecondImportAllowed(Context& ctx, const std::string& file, bool again);

}  // namespace duvo::cli

#endif  // DUVO_APP_CLI_CLI_H_
