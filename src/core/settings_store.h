// Small named values that outlive a session: the user's last login ID, the print-copy folder and
// the folders each window used last (per user), and the work-database folder (per machine).
// Kept as "name=value" lines in a UTF-8 file.
#ifndef DUVO_CORE_SETTINGS_STORE_H_
#define DUVO_CORE_SETTINGS_STORE_H_

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace duvo {

class SettingsStore {
 public:
  explicit SettingsStore(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }
  // Empty when the value was never written.
  std::string Read(std::string_view name) const;
  // Writes only when the text differs from the one remembered; the file is replaced whole, and
  // other names written meanwhile by another copy of the program are kept.
  bool Write(std::string_view name, std::string_view value, std::string* error = nullptr);

 private:
  std::map<std::string, std::string, std::less<>> Load() const;

  std::filesystem::path path_;
  mutable bool loaded_ = false;
  mutable std::map<std::string, std::string, std::less<>> values_;
};

// Names of the values.
inline constexpr char kSettingUserId[] = "USERID";
inline constexpr char kSettingPrintCopyPath[] = "PrintCopyPath";
inline constexpr char kSettingWorkDbPath[] = "WorkDBPath";

// $XDG_CONFIG_HOME/duvo/duvo.conf, else ~/.config/duvo/duvo.conf.
std::filesystem::path UserSettingsPath();
// $DUVO_MACHINE_CONFIG, else /etc/duvo/duvo.conf. Read only by the program.
std::filesystem::path MachineSettingsPath();
// The folder of the work database from the machine settings (WorkDBPath); empty when unset.
std::string ReadWorkDir();

}  // namespace duvo

#endif  // DUVO_CORE_SETTINGS_STORE_H_
