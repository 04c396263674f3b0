// duvo-cli: the operations of DUVO for scripts and schedulers.
#include <iostream>
#include <memory>
#include <string>

#include "app/cli/cli.h"
#include "core/clock.h"

int main(int argc, char** argv) {
  std::string clock_error;
  std::unique_ptr<duvo::Clock> clock = duvo::MakeProgramClock(&clock_error);
  if (!clock) {
    std::cerr << clock_error << "\n";
    return 2;
  }
  return duvo::cli::RunCli(argc, argv, *clock, std::cout, std::cerr);
}
