// The register of the bank files a company database wrote or read: which file, when, by whom,
// with how many records and what total, and the SHA-256 of its bytes. It answers the bank's
// questions about a file ("two files for batch 01", "your total does not match"), tells whether
// a file on disk is still the one written, and notices a result file imported a second time.
// The read-back check of the writers lives here too: a written file is read back before its
// transaction commits and compared with what was meant.
#ifndef DUVO_CORE_FILE_REGISTER_H_
#define DUVO_CORE_FILE_REGISTER_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/db/connection.h"

namespace duvo {

inline constexpr char kFileRegisterTable[] = "FILEREGISTER";

// The kinds of file, as stored and as the command line names them.
inline constexpr char kFileDebitUpload[] = "debit-upload";
inline constexpr char kFileDebitRemake[] = "debit-remake";
inline constexpr char kFileDebitResult[] = "debit-result";
inline constexpr char kFileAuthFile[] = "auth-file";
inline constexpr char kFileAuthRemake[] = "auth-remake";
inline constexpr char kFileAuthResult[] = "auth-result";
inline constexpr char kFileAchDebit[] = "ach-debit";
inline constexpr char kFileAchAuth[] = "ach-auth";

// Every kind in the order the window offers them.
const std::vector<std::string>& FileKinds();
// The clerk's word for a kind ("扣款上傳檔", ...); the kind itself when unknown.
std::string FileKindCaption(std::string_view kind);

inline constexpr char kOutcomeWritten[] = "written";
inline constexpr char kOutcomeImported[] = "imported";
inline constexpr char kOutcomeRefused[] = "refused";
// The clerk's word for an outcome ("已產生", "已匯入", "已拒絕").
std::string FileOutcomeCaption(std::string_view outcome);

inline constexpr char kFileUnchanged[] = "檔案內容與產生時相同";
inline constexpr char kFileChanged[] = "檔案已被變更或不存在";

struct FileEntry {
  std::int64_t id = 0;
  std::string kind;
  std::string file;  // the name alone
  std::string path;  // full path
  std::uint64_t size = 0;
  std::string sha256;  // hex, lower case
  std::string batch;
  std::int64_t records = 0;
  std::int64_t total = 0;  // whole dollars
  std::string date;        // the debit or transfer date, yyyymmdd (empty when the file has none)
  std::string user;        // the logged-in user id
  std::string time;        // "yyyy-mm-dd hh:mm:ss"
  std::string outcome;     // kOutcomeWritten, kOutcomeImported or kOutcomeRefused
  std::string message;     // for a refused file: why
};

// What a register row needs besides the file itself: the rest is read from the file (name,
// full path, size, SHA-256) and the clock.
struct FileFacts {
  std::string kind;
  std::string batch;
  std::int64_t records = 0;
  std::int64_t total = 0;
  std::string date;
  std::string user;
  std::string outcome;
  std::string message;
};

// Who a run works for and the clock it stamps with, for the register rows it writes. Without a
// clock the machine's own is used.
struct FileRegistration {
  std::string user;
  const Clock* clock = nullptr;
};
const Clock& RegistrationClock(const FileRegistration& registration);

// Adds a row for `path` (its bytes hashed now; a file that cannot be read is registered with
// size 0 and no hash). Call it inside the transaction of the change the file belongs to, so
// both commit together.
// `bytes_at`, when given, is where the bytes are now (the temporary name of a file about to be
// renamed to `path`).
FileEntry RegisterFile(db::Connection& data, const std::filesystem::path& path,
                       const FileFacts& facts, const Clock& clock,
                       const std::filesystem::path& bytes_at = {});
// RegisterFile for a file whose size and SHA-256 (hex) the caller took already: a large file is
// not read once more for them.
FileEntry RegisterDigestedFile(db::Connection& data, const std::filesystem::path& path,
                               const FileFacts& facts, const Clock& clock, std::uint64_t size,
                               const std::string& sha256);
// RegisterFile for a run whose own change is committed already (or never will be): a failure to
// write the row is swallowed, because what the clerk sees of the run matters more than its
// record. False when the row could not be written.
bool TryRegisterFile(db::Connection& data, const std::filesystem::path& path,
                     const FileFacts& facts, const Clock& clock);
// Registers a file that was refused, outside any transaction of the refused run.
void RegisterRefusedFile(db::Connection& data, const std::filesystem::path& path, FileFacts facts,
                         const std::string& message, const Clock& clock);

struct FileFilter {
  std::string kind;      // empty: every kind
  std::string from, to;  // yyyymmdd of the register time, inclusive; empty: open
};
// The rows of the filter, newest first.
std::vector<FileEntry> ListRegisteredFiles(db::Connection& data, const FileFilter& filter);

// The newest row holding these bytes (the SHA-256), imported ones only when asked.
std::optional<FileEntry> FindRegisteredDigest(db::Connection& data, const std::string& sha256,
                                              bool imported_only);

struct FileCheck {
  bool match = false;
  std::optional<FileEntry> entry;  // the row whose hash the file has
};
// Whether the bytes of `path` are a file of the register.
FileCheck VerifyRegisteredFile(db::Connection& data, const std::filesystem::path& path);
// Whether the file a row names is still there with the bytes it had.
bool RegisteredFileUnchanged(const FileEntry& entry);

// The question before a file is imported again: "此檔案已於 yyy/mm/dd hh:mm 由 USER 匯入，
// 是否再次匯入？", or nothing when its bytes were never imported.
std::optional<std::string> SecondImportQuestion(db::Connection& data,
                                                const std::filesystem::path& path);

// ---- read-back of written files ----

// One record of a file: its transaction or serial number and its amount (0 for files without
// amounts).
struct ReadBackItem {
  std::string key;
  std::int64_t amount = 0;
  bool operator==(const ReadBackItem&) const = default;
};
// What a file holds (or was meant to hold): the detail records in order and the trailer's count
// and total.
struct ReadBackContent {
  std::vector<ReadBackItem> items;
  std::int64_t count = 0;
  std::int64_t total = 0;
};

// The bytes of a file written a moment ago, as the read-back check sees them.
std::optional<std::string> ReadBackBytes(const std::filesystem::path& path);
// Whether a test changes the bytes read back: a check that streams the file must then take them
// whole from ReadBackBytes.
bool ReadBackTampered();
// Nothing when the file read back holds what was meant, else the message that stops the run.
std::optional<std::string> CompareReadBack(const ReadBackContent& meant,
                                           const ReadBackContent& found);
// The message of a file that could not be read back at all.
std::string ReadBackUnreadable(const std::string& why);

// Test hook: changes the bytes read back before they are compared, as a disk returning other
// bytes than were written would. Empty outside tests.
void SetReadBackTamperForTest(std::function<void(std::string&)> tamper);

}  // namespace duvo

#endif  // DUVO_CORE_FILE_REGISTER_H_
