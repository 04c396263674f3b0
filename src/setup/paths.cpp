#include "setup/paths.h"

#include <cstdlib>
#include <system_error>

namespace duvo {

std::filesystem::path ResolveInstallationDir(const std::string& home_option) {
  std::filesystem::path dir;
  if (!home_option.empty()) {
    dir = home_option;
  } else if (const char* env = std::getenv(kHomeVariable); env && *env) {
    dir = env;
  } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    dir = std::filesystem::path(xdg) / "duvo";
  } else {
    const char* home = std::getenv("HOME");
    dir = std::filesystem::path(home && *home ? home : ".") / ".local" / "share" / "duvo";
  }
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  return (ec ? dir : absolute).lexically_normal();
}

}  // namespace duvo
