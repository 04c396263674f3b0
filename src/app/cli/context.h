// What every duvo-cli command works with: the session it logs into, the clock, the output and
// error streams (standard output and error in the program, string streams in the tests) and the
// options given before the command.
#ifndef DUVO_APP_CLI_CONTEXT_H_
#define DUVO_APP_CLI_CONTEXT_H_

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "app/cli/login.h"
#include "core/clock.h"
#include "core/db/connection.h"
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

// A ROC date "yyymmdd" or "yyy/mm/dd" as yyyymmdd; empty (with "<what>不合法：<text>" written)
// otherwise.
std::string AdDate(Context& ctx, const std::string& roc, const char* what);

// "FROM:TO" (either end may be empty; a single value is both ends).
std::pair<std::string, std::string> Range(const std::string& text);

// A path given with --out must never replace the installation's own files, and replaces any other
// existing file only with --force. The refusal is written to the error stream.
bool OutPathAllowed(Context& ctx, const std::string& out, bool force);

// A work list of the command's own, in a work database of its own that is removed with it: the
// work database of the installation holds the lists of the windows open on this computer, which
// a command run beside them must neither empty nor fill.
class PrivateWorkList {
 public:
  explicit PrivateWorkList(const Clock& clock);
  ~PrivateWorkList();
  PrivateWorkList(const PrivateWorkList&) = delete;
  PrivateWorkList& operator=(const PrivateWorkList&) = delete;
  db::Connection& work() { return *work_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<db::Connection> work_;
};

// Logs in and checks that a company was named, then runs the command.
int WithCompany(Context& ctx, const std::function<int(const CliLogin&)>& command);

}  // namespace duvo::cli

#endif  // DUVO_APP_CLI_CONTEXT_H_
