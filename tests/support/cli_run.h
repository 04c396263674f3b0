// One duvo-cli command line run in-process against a demo installation, as the logged-in
// administrator of company 01: what the command-line tests of every subsystem do.
#ifndef DUVO_TESTS_SUPPORT_CLI_RUN_H_
#define DUVO_TESTS_SUPPORT_CLI_RUN_H_

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/cli.h"
#include "support/demo_install.h"

namespace duvo::testing {

struct CliReply {
  int code = -1;
  std::string out;
  std::string err;
  nlohmann::json Json() const { return nlohmann::json::parse(out); }
};

// `duvo-cli --home <install> --user ADMIN --company 01 <args...>` (the password comes from
// DUVO_PASSWORD, which the test sets).
inline CliReply RunCompanyCli(DemoInstall& install, std::vector<std::string> args) {
  std::vector<std::string> line = {
      "duvo-cli", "--home", install.dir.path().string(), "--user", "ADMIN", "--company", "01"};
  line.insert(line.end(), std::make_move_iterator(args.begin()),
              std::make_move_iterator(args.end()));
  std::vector<char*> argv;
  for (std::string& a : line) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::ostringstream out, err;
  CliReply reply;
  reply.code = cli::RunCli(static_cast<int>(line.size()), argv.data(), install.clock, out, err);
  reply.out = out.str();
  reply.err = err.str();
  return reply;
}

}  // namespace duvo::testing

#endif  // DUVO_TESTS_SUPPORT_CLI_RUN_H_
