// The steps of one upgrade run: reading a version's script, running it on the databases, putting
// new program files in place with backups, and the log the run leaves in Error.txt.
#ifndef DUVO_UPGRADE_STEPS_H_
#define DUVO_UPGRADE_STEPS_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "shared/local_time.h"

namespace duvo::upgrade {

// The run's log. A header line stands alone; every message line is followed by an empty line.
class UpgradeLog {
 public:
  void Reset(std::string_view first_header);
  void Header(std::string_view line);
  void Message(std::string_view line);
  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }

 private:
  std::string text_;
};

struct ScriptSection {
  std::vector<std::string> statements;   // one SQL statement per line, run as written
  std::vector<std::string> zero_length;  // "TABLE=COL1,COL2" without the leading "*"
  bool empty() const { return statements.empty(); }
};

struct Script {
  ScriptSection shared;  // [Public]
  ScriptSection data;    // [Data]
  ScriptSection work;    // [Work]
};

// Sorts the lines of a script (already UTF-8) into its sections. Lines are trimmed; empty lines
// and every line holding "//" anywhere are skipped (packages rely on that, even inside a quoted
// text); lines before the first section line are ignored.
Script ParseScript(std::string_view text);
// Reads an Upgrade.TXT (Big5). False with the reason.
bool ReadScript(const std::filesystem::path& path, Script* script, std::string* error);

// What one section did to one database.
enum class SectionOutcome {
  kApplied,
  kRolledBack,
  kAlreadyTaken,  // an earlier run recorded the version: nothing was run
};

// One version of a package as a database records it once it took that version's script: the
// script's major and the package's version text (a package 2.9 over 2.6 runs script 2 again; the
// same package run again does not), and when (YYYYMMDDhhmmss).
struct VersionMark {
  int major = 0;
  std::string version;
  std::string taken;
};

// True when the database recorded the version as taken.
bool HasTaken(db::Connection& connection, const VersionMark& mark);

// Runs a section's statements and zero-length lines on one database in one transaction (a section
// with a statement that controls transactions is refused whole, before it begins), with
// the record of `mark` (when given) in the same transaction; a database that recorded `mark`
// already is left alone. The first failure is logged with
// the statement and the engine's message, and every change of the section is rolled back.
SectionOutcome ApplySection(db::Connection& connection, const ScriptSection& section,
                            const std::string& database_name, UpgradeLog& log,
                            const VersionMark* mark = nullptr);

// A zero-length line: every named column must exist and take an empty text, that is be
// nullable or have a default, and on the server be a text column (the embedded engine stores ""
// in a column of any type; the server cannot store it in a number or date column). Empty when
// it holds, else the reason.
std::string CheckZeroLengthLine(db::Connection& connection, std::string_view line);

// True for a statement that ends, opens or splits a transaction (BEGIN, COMMIT, END, ROLLBACK,
// ABORT, SAVEPOINT, RELEASE, START TRANSACTION, PREPARE TRANSACTION; any case).
bool ControlsTransaction(std::string_view statement);

// The stamp of backup names: ROC year (at least two digits), month, day, "_", hour, minute,
// second: "1040416_163501".
std::string BackupStamp(const LocalDateTime& now);

// `stem` + "_" + stamp + `extension`, made distinct from every name already in `folder` by a
// running number ("_2", "_3", ...) when two replacements fall within one second.
std::string UniqueBackupName(const std::filesystem::path& folder, const std::string& stem,
                             const std::string& stamp, const std::string& extension);

struct ReplaceResult {
  bool ok = false;
  std::string backup_name;  // empty when there was no old file to keep
  std::string message;
};
// Puts `source` in the place of `target` so that `target` is at every moment either the old
// file or the whole new one: the new file is written under a temporary name beside the target
// and renamed over it, after the old one was kept in `backup_folder` under `backup_name`.
ReplaceResult ReplaceFile(const std::filesystem::path& source, const std::filesystem::path& target,
                          const std::filesystem::path& backup_folder,
                          const std::string& backup_name);

// Replaces the loose files of the programs folder from update_folder (every file directly in
// it; installed copies at least as new are left alone) and the pictures of its BMP folder.
// False when one failed (logged).
bool ReplaceLooseFiles(const std::filesystem::path& update_folder,
                       const std::filesystem::path& programs,
                       const std::filesystem::path& backup_folder, const LocalDateTime& now,
                       UpgradeLog& log);

// Replaces the main program (programs/duvo) from version_folder/duvo. False when it failed
// (logged).
bool ReplaceMainProgram(const std::filesystem::path& version_folder,
                        const std::filesystem::path& programs,
                        const std::filesystem::path& backup_folder, const LocalDateTime& now,
                        UpgradeLog& log);

inline constexpr char kMainProgramName[] = "duvo";

}  // namespace duvo::upgrade

#endif  // DUVO_UPGRADE_STEPS_H_
