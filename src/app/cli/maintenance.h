// What the backup and restore commands know of the drive the backup folder lies on and of the
// person at the terminal, who is asked for the next disk of a removable drive.
#ifndef DUVO_APP_CLI_MAINTENANCE_H_
#define DUVO_APP_CLI_MAINTENANCE_H_

#include <functional>
#include <optional>

#include "setup/backup.h"

namespace duvo::cli {

struct MediaTerminal {
  // Members left empty ask the drive itself.
  BackupMedium medium;
  // Whether someone sits at the terminal to change disks; unset: whether standard input is one.
  std::optional<bool> interactive;
  // Waits for Enter; false when the input ended (the user gave up). Empty: reads standard input.
  std::function<bool()> wait_for_enter;
};

// The commands' drive and terminal; tests put in their own and reset it after.
MediaTerminal& CliMediaTerminal();

}  // namespace duvo::cli

#endif  // DUVO_APP_CLI_MAINTENANCE_H_
