// What every duvo-cli command works with: the session it logs into, the clock, the output and
// error streams (standard output and error in the program, string streams in the tests) and the
// options given before the command.
#ifndef DUVO_APP_CLI_CONTEXT_H_
#define DUVO_APP_CLI_CONTEXT_H_

#include <functional>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/cli/login.h"
#include "core/clock.h"
#include "core/session.h"

namespace duvo::cli {

struct GlobalOptions {
  std::string home;
  std::string user;
  std::string company;
};

struct Context {
  Context(const Clock& clock_in, std::ostream& out_in, std::ostream& err_in)
      : clock(clock_in), out(out_in), err(err_in) {}

  const Clock& clock;
  std::ostream& out;
  std::ostream& err;
  Session session;
  GlobalOptions global;
  // The program's own arguments, for the painting engine of the reports.
  int argc = 0;
  char** argv = nullptr;
  // Set by the parsed command; run after the whole line has been read.
  std::function<int()> action;

  // Starts up the installation of --home and logs in --user (see LogIn); the refusal goes to the
  // error stream.
  std::optional<CliLogin> LogIn(bool allow_change_required = false);
};

// Writes a JSON reply and a newline. Stored text may hold bytes that are not UTF-8 (a bank file's
// field, an old record): they are replaced, so the reply is always valid UTF-8.
void PrintJson(std::ostream& out, const nlohmann::ordered_json& value, int indent = -1);

}  // namespace duvo::cli

#endif  // DUVO_APP_CLI_CONTEXT_H_
