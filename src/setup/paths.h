// Where an installation lives.
#ifndef DUVO_SETUP_PATHS_H_
#define DUVO_SETUP_PATHS_H_

#include <filesystem>
#include <string>

namespace duvo {

inline constexpr char kHomeVariable[] = "DUVO_HOME";

// The installation folder: the --home option when given, else $DUVO_HOME, else
// $XDG_DATA_HOME/duvo (~/.local/share/duvo). The result is absolute.
std::filesystem::path ResolveInstallationDir(const std::string& home_option);

}  // namespace duvo

#endif  // DUVO_SETUP_PATHS_H_
