// duvo-cli's own documentation, read from the command definitions themselves: `duvo-cli help
// COMMAND` prints a command's text and `duvo-cli help --man` the whole manual page, so neither can
// fall behind the options the program really takes.
#ifndef DUVO_APP_CLI_HELP_H_
#define DUVO_APP_CLI_HELP_H_

#include <map>
#include <string>
#include <vector>

#include "app/cli/context.h"

namespace CLI {
class App;
}

namespace duvo::cli {

// One example command line per command, keyed by the command's path ("debit upload").
const std::map<std::string, std::string>& CommandExamples();

// The commands that do the work (those without subcommands of their own), as paths in the order
// the program defines them.
std::vector<std::string> LeafCommands(const CLI::App& root);

// The text of one command (a path of command names); empty when there is no such command.
std::string CommandHelp(const CLI::App& root, const std::vector<std::string>& path);

// The list of every command with its one-line description.
std::string CommandOverview(const CLI::App& root);

// The manual page duvo-cli(1) in man(7) markup.
std::string ManPage(const CLI::App& root);

// Puts `help [COMMAND...] [--man]` on the program.
void RegisterHelpCommand(CLI::App& app, Context& ctx);

}  // namespace duvo::cli

#endif  // DUVO_APP_CLI_HELP_H_
