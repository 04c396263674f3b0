#include "app/cli/context.h"

#include <ostream>

#include "setup/paths.h"

namespace duvo::cli {

std::optional<CliLogin> Context::LogIn(bool allow_change_required) {
  return cli::LogIn(session, ResolveInstallationDir(global.home), global.user, global.company,
                    allow_change_required, clock, err);
}

void PrintJson(std::ostream& out, const nlohmann::ordered_json& value, int indent) {
  out << value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

}  // namespace duvo::cli
