// Backing up and restoring the databases of an installation.
//
// Each database goes into an archive of its own: a tar stream (compressed with zstd) cut into
// segment files base name + date + ".001", ".002", … The archive holds a snapshot of the database
// (a copy of its encrypted bytes taken under the write lock, so other users may stay on line and
// the copy is encrypted under the same key as the file: no plaintext copy ever touches the disk;
// their writes wait for the copy, at about a second for 445 MB well inside their busy time),
// and a manifest (file, size, SHA-256, schema version, program version, company). Every archive is
// read back and checked after it is written; a restore checks every archive before it touches the
// installation, and then replaces the files all together or not at all.
#ifndef DUVO_SETUP_BACKUP_H_
#define DUVO_SETUP_BACKUP_H_

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/clock.h"
#include "core/session.h"

namespace duvo {

inline constexpr char kBackupIniName[] = "Backup.ini";
inline constexpr char kPublicBackupId[] = "00";
inline constexpr char kPublicBackupText[] = "00 公用資料庫";
// One segment up to 2 GB unless the caller asks for smaller ones.
inline constexpr std::uint64_t kDefaultSegmentSize = 2'000'000'000ULL;
inline constexpr char kManifestEntry[] = "manifest.json";
// The text of the error of a run the user stopped (the window looks for it).
inline constexpr char kCancelledText[] = "cancelled";

// The values of Backup.ini (in WorkDir, or AppDir when WorkDir is empty).
struct BackupSettings {
  std::string path;  // BackupPath: folder of the last successful backup
  std::string date;  // BackupDate: "XXX/XX/XX" (ROC), the first "0" left off
};
std::filesystem::path BackupIniPath(const AppState& state);
BackupSettings ReadBackupSettings(const AppState& state);
// Writes BackupPath and BackupDate together; the file is made with its three lines when missing.
bool WriteBackupSettings(const AppState& state, const BackupSettings& settings,
                         std::string* error);
// TodayROC "yyymmdd" as BackupDate keeps it: "yyy/mm/dd" without a leading "0".
std::string BackupDateText(const std::string& today_roc);
// The default folder of the window: BackupPath, else AppDir + "BAK".
std::filesystem::path DefaultBackupFolder(const AppState& state);
// Makes `folder` when it is the default AppDir + "BAK" (no BackupPath stored) and missing, as
// private as the databases it is to hold; nothing for any other folder. False, with a message,
// when it cannot be made.
bool MakeDefaultBackupFolder(const AppState& state, const std::filesystem::path& folder,
                             std::string* error);

// The database file of a choice ("00": Public.db, else Data<COID>.db) and its archive base name
// ("Public" + date or "Data" + COID + date, date as yyyymmdd).
std::string BackupFileName(const std::string& id);
std::string ArchiveBaseName(const std::string& id, const std::string& date_ad);
// A segment's file name: base + "." + three digits.
std::string SegmentName(const std::string& base, int number);

// What a run tells its window while it works; every member may be left empty.
struct BackupProgress {
  std::function<void(const std::string& file)> file;  // the database being processed
  std::function<void(int percent)> percent;
  // Only for a backup folder on a removable drive: the drive is full (backup) or the archive goes
  // on beyond the segments it holds (restore), and the user is to put in the medium for the
  // segment `segment` (number `number`). Asked again for the same segment when the medium put in
  // is full as well, or does not hold it. True to go on, false to stop the run.
  std::function<bool(const std::filesystem::path& folder, const std::string& segment, int number)>
      next_medium;
  // Set from another thread (the F9 key) to stop the run; it then fails with kCancelledText.
  const std::atomic<bool>* cancel = nullptr;
};

// The drive a backup folder lies on. Each member left empty asks the drive itself; tests put in
// drives of their own.
struct BackupMedium {
  std::function<bool(const std::filesystem::path& folder)> removable;
  // Bytes that still fit on the drive.
  std::function<std::uint64_t(const std::filesystem::path& folder)> free_bytes;
};
// Whether the folder lies on a removable drive (a USB stick, a memory card, a disk on the USB
// bus): the kernel's flag of the block device behind the folder's file system.
bool IsOnRemovableDrive(const std::filesystem::path& folder);
// Bytes an ordinary program may still write on the folder's file system, less a small reserve
// for the file system's own bookkeeping.
std::uint64_t FreeBytes(const std::filesystem::path& folder);

struct ArchiveManifest {
  std::string file;  // the database file name inside the archive
  std::uint64_t size = 0;
  std::string sha256;  // of the database file, in hex
  int schema_version = 0;
  std::string program_version;
  std::string company_id;  // "00" for the shared database
  std::string company_name;
  std::string date;  // yyyymmdd of the backup
  bool encrypted = false;
};

struct SegmentInfo {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;
};

struct ArchiveInfo {
  std::string id;
  std::string base_name;
  std::vector<SegmentInfo> segments;
  ArchiveManifest manifest;
};

struct BackupRequest {
  std::vector<std::string> ids;  // "00" and company numbers, in the order to archive them
  std::filesystem::path folder;
  std::string date_ad;  // the date of the archives' names (TodayAD)
  std::string key;      // the installation's database password (empty: files unencrypted)
  std::uint64_t segment_size = kDefaultSegmentSize;
  BackupMedium medium;
};

struct BackupResult {
  bool ok = false;
  bool cancelled = false;
  std::string error;  // why the run stopped (the archives written before it stay)
  std::vector<ArchiveInfo> archives;
};

// Writes one archive per chosen database into request.folder and checks each after writing. The
// folder must exist ("這個路徑錯誤!" otherwise). Stops at the first failure.
BackupResult BackupDatabases(const AppState& state, const BackupRequest& request,
                             const BackupProgress& progress = {});

struct VerifyResult {
  bool ok = false;
  // The archive ended where a segment was missing: it may go on on another medium.
  bool cut_short = false;
  std::string error;
  ArchiveInfo archive;
};
// Reads an archive (folder + base name) whole: every segment present, the stream intact, the
// manifest there and the database's size and SHA-256 as the manifest says. When `extract_to` is
// given, the database is written there under its own name.
VerifyResult VerifyArchive(const std::filesystem::path& folder, const std::string& base_name,
                           const std::filesystem::path* extract_to = nullptr,
                           const BackupProgress& progress = {});

// The archives in a folder for a restore date, with the fallback of the restore window: when the
// folder holds a shared-database archive but none of the date, the last one (in name order) is
// used and its date taken, with the message "找不到" + date + "回存檔!".
struct RestoreSet {
  bool any = false;          // the folder holds "Public*" or "Data*" files at all
  std::string date_ad;       // the date whose archives are offered
  std::string fallback_message;  // not empty when the date had no shared archive
  bool has_public = false;
  std::vector<std::string> company_ids;  // companies with an archive of that date, in order
};
// `date_ad`: the date asked for (yyyymmdd). The suffix rule of the window: a company joins when
// the folder holds "Data" + COID + the date-and-extension part of the shared archive's name.
RestoreSet FindRestoreSet(const std::filesystem::path& folder, const std::string& date_ad,
                          const std::vector<std::string>& company_ids);

struct RestoreRequest {
  std::vector<std::string> ids;
  std::filesystem::path folder;
  std::string date_ad;
  // The installation's database password: restored files end up under it.
  std::string key;
  // The password the archives were made under, when it is not the installation's.
  std::optional<std::string> archive_key;
  // From a removable drive, each archive is first copied in, medium after medium.
  BackupMedium medium;
};

struct RestoreResult {
  bool ok = false;
  bool cancelled = false;
  // The archives were made under another database password than the installation's, and
  // archive_key was not given or was not that password: asking for it may let the run through.
  bool other_key = false;
  std::string error;
  std::vector<ArchiveInfo> archives;
};

// Restores the chosen databases into the installation. Every connection of this process to them
// must be closed, and no other program may hold them (checked by locking). The archives are
// expanded into a temporary folder in the installation, checked against their manifests and
// opened with the key (re-keyed to the installation's when made under another one); then the
// files are swapped in together. On any failure the installation is as it was.
RestoreResult RestoreDatabases(const AppState& state, const RestoreRequest& request,
                               const BackupProgress& progress = {});

// The journal a restore leaves in the installation folder while it swaps the files in.
inline constexpr char kRestoreJournalName[] = ".restore-journal";

// Ends a restore that a crash cut off in the middle of its swap, before anything opens the
// databases: every restored file not yet in place is put in (they were all checked before the
// swap began), and the former files are dropped. True when there was nothing to do (`notice`
// untouched) or the swap was ended (`notice` says so); false with the reason when the journal
// cannot be read or a file cannot be moved, and the databases must then not be opened.
bool FinishInterruptedRestore(const std::filesystem::path& app_dir, std::string* notice,
                              std::string* error);

// After a restore: opens the session's shared, company and work connections again (whether the
// restore went through or not), re-reads the current company's name and codes and rebuilds the
// customer search lists. False with the message when a database does not open.
bool ReopenSession(Session& session, const Clock& clock, std::string* message);

// Whether the company asks for the automatic exit backup (COBACKUP); false for an unknown one.
bool CompanyWantsExitBackup(db::Connection& pub, const std::string& company_id);

// SHA-256 of bytes, in hex.
std::string Sha256Hex(const std::string& bytes);

}  // namespace duvo

#endif  // DUVO_SETUP_BACKUP_H_
