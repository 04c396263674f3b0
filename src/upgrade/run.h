// One upgrade run: from the package (downloaded or given) to the databases, the program files,
// the log and the installation's version.
//
// Folders: the programs folder holds duvo, duvo-cli and the loose files; its Purge/ sub-folder
// is the tool's own (ExeBK/ backups, Update/ and Version.txt of the last package, Error.txt);
// the databases and RIVIZADAZ.INI are those of the installation folder. On a server installation
// the shared and company databases are the server's schemas and Work.db stays a file of this PC.
//
// Every database records the versions of the package it took, with that version's statements; a
// run again (the same package after a partial failure, or a corrected one of the same version)
// leaves those databases alone, and the program files are replaced only once every database took
// every version.
#ifndef DUVO_UPGRADE_RUN_H_
#define DUVO_UPGRADE_RUN_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/download.h"
#include "shared/local_time.h"

namespace duvo::upgrade {

inline constexpr char kToolFolder[] = "Purge";
inline constexpr char kBackupFolder[] = "ExeBK";
inline constexpr char kUpdateFolder[] = "Update";
inline constexpr char kLogFile[] = "Error.txt";
inline constexpr char kAutoRunMarker[] = "0.0";
// The name a downloaded package is kept under in the tool folder (its signature beside it).
inline constexpr char kDownloadedPackage[] = "HMRDUVO.pkg";
// A download in progress is kept under the package's name plus this.
inline constexpr char kPartialSuffix[] = ".part";
inline constexpr char kTrustedKeysKey[] = "UPGRADEPUBKEYS";

// The refusal while the desktop program runs (on this PC, or on any PC of a server installation).
inline constexpr char kCloseFirstMessage[] = "請先將 DUVO 關閉後再執行更新！";

// Exit codes of the headless program.
inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;  // nothing changed: package refused, or no run possible
inline constexpr int kExitStepFailed = 2;

// The major of a version text: its first character as a digit; nothing when that is no digit.
std::optional<int> MajorOf(std::string_view version);
// The new version out of Version.txt's text: its first line trimmed; in manual mode a first line
// "0" means the second line holds it.
std::string NewVersionFromFile(std::string_view text, bool manual);
// The versions to apply going from one major to another: none when the new one is older; the
// current major again when both are equal; else from the one after the current.
struct VersionPlan {
  bool apply = false;
  int first = 0;
  int last = 0;
};
VersionPlan PlanVersions(int current_major, int new_major);

// The leading number of a version text ("2.5" -> 2.5, "3.0.1" -> 3.0), read the same under
// every locale; 0 when it does not start with one.
double VersionNumber(std::string_view version);

// Default addresses of the version file and of the package (build settings).
std::string DefaultVersionUrl();
std::string DefaultPackageUrl();

struct RunOptions {
  std::filesystem::path home;      // the installation
  std::filesystem::path programs;  // the programs folder; the tool folder is programs/Purge
  bool automatic = true;           // download from [DUVOURL]; else apply `package`
  std::filesystem::path package;   // manual mode
  std::string package_url;         // automatic mode: this address, else [DUVOURL], else built in
  bool auto_run = false;           // started through the "0.0" marker: the log gets its header
  NetworkSettings network;         // automatic mode
  // Download progress: bytes received, and the size when the server said it (else -1).
  std::function<void(std::uint64_t received, std::int64_t total)> progress;
  // A message the window shows in a box as it comes (a missing script); also in the log.
  std::function<void(const std::string&)> warn;
  std::function<LocalDateTime()> now = RealLocalNow;
};

struct RunResult {
  int exit_code = kExitDone;
  bool nothing_to_do = false;  // the installed version is newer than the package's
  std::string message;         // why the run stopped, when it did (refusal, missing file)
  std::string log;             // as written to Error.txt
  std::string new_version;
  std::vector<std::string> rolled_back;  // "Data01.db 第 3 版" for every section undone
  // "Data01.db 第 3 版" for every section left alone because an earlier run applied it.
  std::vector<std::string> already_taken;
  std::vector<int> unread_versions;      // versions whose script was there but could not be read
  bool version_written = false;
};

RunResult RunUpgrade(const RunOptions& options);

// The tool folder of a programs folder; made (with its ExeBK) when missing.
std::filesystem::path ToolFolder(const std::filesystem::path& programs);

// Consumes the auto-run marker of the tool folder: true when it was there (it is removed).
bool TakeAutoRunMarker(const std::filesystem::path& programs);

}  // namespace duvo::upgrade

#endif  // DUVO_UPGRADE_RUN_H_
