// Authorization commands (a company is required): the file to the bank, the bank's verification
// results, ACH authorization files, and the queries of members, requests and history. Each group
// of commands lives in a file of its own and hangs itself under "auth" here.
#include <CLI/CLI.hpp>

#include "app/cli/cli.h"

namespace duvo::cli {

void RegisterAuthCommands(CLI::App& app, Context& ctx) {
  CLI::App* auth = app.add_subcommand("auth", "委託授權（須以 --company 指定公司）");
  auth->require_subcommand(1);
  RegisterAuthResultCommands(*auth, ctx);
  RegisterAuthSendCommands(*auth, ctx);
  RegisterAuthQueryCommands(*auth, ctx);
  RegisterAuthAchCommands(*auth, ctx);
}

}  // namespace duvo::cli
