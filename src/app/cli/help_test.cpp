// The command line's own documentation: every command is described with an example that the
// program really accepts, and `help` and the manual page say the same.
#include "app/cli/help.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "core/clock.h"

namespace duvo::cli {
namespace {

// Members are built in declaration order: `ctx` refers to `clock`, `out` and `err`, so they must
// come first, and the commands are defined on `app` against that `ctx`.
struct Program {
  FixedClock clock{Date{2026, 12, 14}};
  std::ostringstream out, err;
  Context ctx{clock, out, err};
  CLI::App app{"duvo-cli", "duvo-cli"};
  Program() { DefineCommands(app, ctx); }
};

// Splits on whitespace only; no quotes are removed, so an example argument must contain no spaces.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// `argv` points into the strings of `line`, which stays alive until `RunCli` returns; the program
// name is put first as `argv[0]`.
int RunLine(std::vector<std::string> line, std::string* out, std::string* err) {
  line.insert(line.begin(), "duvo-cli");
  std::vector<char*> argv;
  for (std::string& w : line) argv.push_back(w.data());
  FixedClock clock(Date{2026, 12, 14});
  std::ostringstream o, e;
  const int code = RunCli(static_cast<int>(argv.size()), argv.data(), clock, o, e);
  *out = o.str();
  *err = e.str();
  return code;
}

TEST(HelpTest, EveryCommandHasAnExampleTheProgramParses) {
  Program program;
  const std::vector<std::string> leaves = LeafCommands(program.app);
  ASSERT_FALSE(leaves.empty());
  for (const std::string& path : leaves) {
    auto it = CommandExamples().find(path);
    if (it == CommandExamples().end()) {
      ADD_FAILURE() << "no example for " << path;
      continue;
    }
    // The example, without the environment it sets, must name this command and be accepted by
    // the parser (required options present, every option known) — parsing runs no command.
    std::vector<std::string> words = Words(it->second);
    // Leading words containing "=" are environment assignments such as the password variables, not
    // part of the command line.
    while (!words.empty() && words.front().find('=') != std::string::npos) {
      words.erase(words.begin());
    }
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.front(), "duvo-cli") << path;
    // Padding both strings with spaces makes the path match only whole words, so "debit copy"
    // cannot be found inside "debit copy-date".
    EXPECT_NE((" " + it->second + " ").find(" " + path + " "), std::string::npos)
        << path << ": " << it->second;
    // A new program for each example, so option values parsed for one example cannot carry over to
    // the next.
    Program fresh;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    EXPECT_NO_THROW(fresh.app.parse(static_cast<int>(argv.size()), argv.data()))
        << path << ": " << it->second;
    // A set action shows that the named command's callback ran during parsing, that is, the line
    // selected a runnable command.
    EXPECT_TRUE(static_cast<bool>(fresh.ctx.action)) << path;
  }
  // No example of a command that is gone.
  for (const auto& [path, example] : CommandExamples()) {
    // Every key in the example map must be a runnable command, so examples of removed or renamed
    // commands fail.
    EXPECT_NE(std::find(leaves.begin(), leaves.end(), path), leaves.end())
        << "example of an unknown command: " << path;
  }
}

TEST(HelpTest, CommandHelpListsEveryOptionAndTheManualPageHasEveryCommand) {
  Program program;
  const std::string man = ManPage(program.app);
  for (const std::string& path : LeafCommands(program.app)) {
    std::string roff_path;
    // Escapes hyphens the same way `Roff` does, so the path can be found in the page's .SS
    // headings.
    for (char c : path) roff_path += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(man.find(".SS " + roff_path + "\n"), std::string::npos) << path;
  }
  const std::string upload = CommandHelp(program.app, {"debit", "upload"});
  for (const char* option : {"--pay-date", "--groups", "--customers", "--allow-overdue", "--out",
                             "--force", "範例：", "結束代碼："}) {
    EXPECT_NE(upload.find(option), std::string::npos) << option;
  }
  // A required option shows its type name and the required mark right after it.
  EXPECT_NE(upload.find("--pay-date TEXT（必要）"), std::string::npos);
  EXPECT_NE(man.find(".SH EXIT STATUS"), std::string::npos);
  EXPECT_NE(man.find(".TH DUVO-CLI 1"), std::string::npos);
}

TEST(HelpTest, HelpCommandPrintsTheSameTextAndRefusesUnknownCommands) {
  Program program;
  std::string out, err;
  EXPECT_EQ(RunLine({"help", "debit", "upload"}, &out, &err), 0);
  // `RunLine` builds a separate program, so this also checks that the help text depends only on
  // the command definitions.
  EXPECT_EQ(out, CommandHelp(program.app, {"debit", "upload"}));
  EXPECT_EQ(RunLine({"help", "--man"}, &out, &err), 0);
  EXPECT_EQ(out, ManPage(program.app));
  EXPECT_EQ(RunLine({"help"}, &out, &err), 0);
  EXPECT_NE(out.find("debit import-result"), std::string::npos);
  // An unknown path returns 1, with the refusal on standard error only.
  EXPECT_EQ(RunLine({"help", "debit", "nothing"}, &out, &err), 1);
  EXPECT_EQ(err, "無此命令：debit nothing\n");
}

TEST(HelpTest, ManPageEscapesWhatRoffWouldReadAsRequests) {
  Program program;
  const std::string man = ManPage(program.app);
  std::istringstream lines(man);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    // Every line is text or one of the requests the page uses.
    if (line[0] == '.') {
      // The request is the text up to the first space; a text line can start with "." only if
      // `Roff` failed to escape it.
      const std::string request = line.substr(0, line.find(' '));
      static const std::vector<std::string> known = {".\\\"", ".TH", ".ad", ".SH", ".SS", ".PP", ".TP",
                                                     ".B",    ".BR", ".RS", ".RE", ".nf", ".fi"};
      EXPECT_NE(std::find(known.begin(), known.end(), request), known.end()) << line;
    }
  }
}

}  // namespace
}  // namespace duvo::cli
