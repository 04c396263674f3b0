// The configuration file RIVIZADAZ.INI of an installation (and Backup.ini, which uses the same
// line format). A Big5 text file of lines "[KEY] = value"; a key is found in the first line whose
// text contains the key's name anywhere (ignoring case), and its value is what follows the first
// "=" of that line, trimmed.
#ifndef DUVO_SHARED_CONFIG_FILE_H_
#define DUVO_SHARED_CONFIG_FILE_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace duvo {

inline constexpr char kConfigFileName[] = "RIVIZADAZ.INI";

struct IniRead {
  bool ok = false;      // false: the file is missing or unreadable (see message)
  std::string value;    // empty when no line holds the key
  std::string message;  // for the "警告視窗" box when !ok
};

struct IniWrite {
  bool ok = false;
  std::string message;
};

class ConfigFile {
 public:
  // path: the file itself (for RIVIZADAZ.INI: the installation folder + kConfigFileName).
  explicit ConfigFile(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }
  bool Exists() const;

  // ReadIni: by substring over every line, comment lines included. The value of "DBUserPwd"
  // (the key exactly, ignoring case) comes back decoded.
  IniRead Read(std::string_view key) const;
  // WriteIni: every line that contains the key is replaced by "[key] = value"; a key that is in
  // no line is not added unless `append_missing` (the upgrade tool's write, and settings that
  // configurations of older installations lack). The whole file is replaced at once and keeps
  // its name.
  IniWrite Write(std::string_view key, std::string_view value, bool append_missing = false) const;
  // Several keys in the one replacement of the file: either all of them are written or none.
  IniWrite Write(const std::vector<std::pair<std::string, std::string>>& values,
                 bool append_missing = false) const;

  // Writes a new file with the given lines (used when an installation is created).
  static IniWrite Create(const std::filesystem::path& path, const std::vector<std::string>& lines);

  // Lines of the file as UTF-8; false with message when missing or not Big5.
  bool ReadLines(std::vector<std::string>* lines, std::string* message, bool* crlf = nullptr) const;

 private:
  std::filesystem::path path_;
};

// The values the start-up scan collects. Comment lines (first character ";" or first three
// characters "REM") are skipped; an empty value is ignored, so the last non-empty value of
// each key wins.
struct StartupSettings {
  std::string DbUserID;
  std::string DbUserPwd;  // as stored (encoded); never log or show it
  std::string UpdateUrl;
  std::string BankUrl;
  std::string Version;
};

struct StartupScan {
  bool ok = false;
  StartupSettings settings;
  std::string message;
};

StartupScan ScanConfigFile(const ConfigFile& file);

}  // namespace duvo

#endif  // DUVO_SHARED_CONFIG_FILE_H_
