/*
 * Tracks bank files whose temporary copy is written and synced but not yet renamed into place, and
 * settles them at start. RecordPendingFile writes a row in the caller's transaction.
 * FinishPendingFiles goes through every row: it renames a temporary file whose size and SHA-256
 * still match, drops a row whose target already holds those bytes, and otherwise reports the batch
 * as lost on every start until ForgetPendingBatch. RemoveStaleTemporaryFiles clears leftover
 * temporary bank files, filtering by name, owner, age, content and lock, and sparing the paths
 * passed in to keep.
 */
#include "core/pending_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/sha256.h"
#include "shared/atomic_file.h"

namespace duvo {

namespace {

// A file counts as the recorded one only when it can be read and both its byte count and its hex
// digest equal the record's.
bool SameBytes(const std::filesystem::path& path, const PendingFile& file) {
  std::uint64_t size = 0;
  std::string digest;
  return DigestFile(path, &size, &digest) && size == file.size && digest == file.digest;
}

bool Exists(const std::filesystem::path& path) {
  std::error_code ec;
  // Errors are turned into false, so a path that cannot be examined is treated as absent.
  return std::filesystem::is_regular_file(path, ec);
}

// The first line of a bank file under way is a blank placeholder or the header (kind "1"),
// one record and CR LF; a file cut short before that may hold any part of it.
bool LooksLikeBankFileUnderWay(const std::filesystem::path& path, std::size_t record_length) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string head(record_length + 2, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  const auto n = static_cast<std::size_t>(in.gcount());
  // An empty file is taken as one whose writer has not written anything yet.
  if (n == 0) return true;
  if (head[0] != ' ' && head[0] != '1') return false;
  // A full head must have CR LF right after the first record; for a debit file these are bytes 200
  // and 201. A file shorter than the head is judged by its first byte alone.
  return n < head.size() || (head[record_length] == '\r' && head[record_length + 1] == '\n');
}

// The record length of the bank files named so ("ACMPAY…txt": debits, "FSCDF…TXT":
// authorizations), or 0 for any other name.
std::size_t RecordLengthOfBankFile(const std::string& name) {
  auto named = [&name](std::string_view prefix, std::string_view suffix) {
    // The size check keeps compare within the name. Matching is case-sensitive, so "acmpay1.txt"
    // or "ACMPAY1.TXT" gives 0.
    return name.size() >= prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (named("ACMPAY", ".txt")) return 200;
  if (named("FSCDF", ".TXT")) return 150;
  return 0;
}

// This letter is stored in FILEKIND. ListPendingFiles reads "A" back as an authorization and any
// other value as a debit.
const char* KindText(BankFileKind kind) { return kind == BankFileKind::kAuthorization ? "A" : "D"; }

// The clerk's word for the file.
std::string FileWord(BankFileKind kind) {
  return kind == BankFileKind::kAuthorization ? "授權檔" : "扣款檔";
}

}  // namespace

bool DigestFile(const std::filesystem::path& path, std::uint64_t* size, std::string* digest) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  Sha256 sha;
  std::vector<char> buffer(1 << 20);
  std::uint64_t total = 0;
  // A short last read sets failbit and ends the loop after its bytes are hashed; only badbit
  // counts as a failure. An empty file gives size 0.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize n = in.gcount();
    if (n <= 0) break;
    sha.Add(buffer.data(), static_cast<std::size_t>(n));
    total += static_cast<std::uint64_t>(n);
  }
  if (in.bad()) return false;
  *size = total;
  *digest = sha.Hex();
  return true;
}

void RecordPendingFile(db::Connection& data, const PendingFile& file) {
  // Deleting first makes the insert replace any earlier row for the same temporary path, so each
  // path has at most one row.
  data.Execute(std::string("DELETE FROM ") + kPendingFileTable + " WHERE TEMPPATH = ?",
               {file.temp.string()});
  data.Execute(std::string("INSERT INTO ") + kPendingFileTable +
                   " (TEMPPATH, TARGETPATH, FILESIZE, DIGEST, BATCH, FILEKIND) VALUES (?, ?, ?, ?, "
                   "?, ?)",
               {file.temp.string(), file.target.string(), static_cast<long long>(file.size),
                file.digest, file.batch, KindText(file.kind)});
}

void ForgetPendingFile(db::Connection& data, const std::filesystem::path& temp) {
  data.Execute(std::string("DELETE FROM ") + kPendingFileTable + " WHERE TEMPPATH = ?",
               {temp.string()});
}

void ForgetPendingBatch(db::Connection& data, const std::string& batch, BankFileKind kind) {
  // Both the batch and the kind must match, so the other kind's file of the same batch stays
  // recorded.
  data.Execute(
      std::string("DELETE FROM ") + kPendingFileTable + " WHERE BATCH = ? AND FILEKIND = ?",
      {batch, KindText(kind)});
}

std::vector<PendingFile> ListPendingFiles(db::Connection& data) {
  std::vector<PendingFile> files;
  // Rows are sorted by batch, then by temporary path, so the notices come out in a stable order.
  data.QueryEach(
      std::string("SELECT TEMPPATH, TARGETPATH, FILESIZE, DIGEST, BATCH, FILEKIND FROM ") +
          kPendingFileTable + " ORDER BY BATCH, TEMPPATH",
      {}, [&files](const db::Row& r) {
        files.push_back(
            {r.Text("TEMPPATH"), r.Text("TARGETPATH"),
             static_cast<std::uint64_t>(r.Int("FILESIZE")), r.Text("DIGEST"), r.Text("BATCH"),
             r.Text("FILEKIND") == "A" ? BankFileKind::kAuthorization : BankFileKind::kDebit});
        return true;
      });
  return files;
}

std::string LostFileNotice(const PendingFile& file) {
  const std::string word = FileWord(file.kind);
  // The debit upload window calls its second mode 重新產生, the authorization window 重製.
  const std::string remake = file.kind == BankFileKind::kAuthorization ? "重製" : "重新產生";
  return "批號 " + file.batch + " 的" + word + "已遺失（資料已標示為已拷貝），請以「" + remake +
         "」重製此批號的" + word + "。";
}

std::string FinishedFileNotice(const PendingFile& file) {
  return "批號 " + file.batch + " 的" + FileWord(file.kind) + "上次未完成，已完成：" +
         file.target.string();
}

void FinishPendingFiles(db::Connection& data, PendingFileRecovery* recovery) {
  for (const PendingFile& file : ListPendingFiles(data)) {
    // The target folder is collected for every row, whatever happens to its file afterwards.
    recovery->folders.insert(file.target.parent_path());
    if (Exists(file.temp) && SameBytes(file.temp, file)) {
      std::string error;
      if (!FinishTemporaryFile(file.temp, file.target, kBankFileMode, &error)) {
        // Left for the next start (the folder may be back by then).
        recovery->still_needed.insert(file.temp);
        recovery->notices.push_back(LostFileNotice(file) + "\n" + error);
        continue;
      }
      ForgetPendingFile(data, file.temp);
      recovery->notices.push_back(FinishedFileNotice(file));
      continue;
    }
    if (Exists(file.target) && SameBytes(file.target, file)) {
      // Renamed, but the process ended before the record went.
      ForgetPendingFile(data, file.temp);
      continue;
    }
    // A temporary file with other bytes is not the batch's file; it is removed with the other
    // stale ones.
    recovery->notices.push_back(LostFileNotice(file));
  }
}

namespace {

// Locked by its writer (see AtomicFile), or not ours to open.
bool InUse(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file this process cannot open counts as in use, so it is never removed.
  if (fd < 0) return true;
  // A non-blocking exclusive flock fails while another open file description holds a lock. If it
  // succeeds, closing the descriptor releases the lock at once.
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return locked;
}

}  // namespace

std::size_t RemoveStaleTemporaryFiles(const std::filesystem::path& folder,
                                      const std::set<std::filesystem::path>& keep,
                                      std::chrono::seconds min_age) {
  std::size_t removed = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // A folder that cannot be listed removes nothing and returns 0.
  if (ec) return 0;
  const uid_t me = ::geteuid();
  for (const std::filesystem::directory_entry& entry : it) {
    const std::size_t record_length =
        RecordLengthOfBankFile(TargetOfTemporaryName(entry.path().filename().string()));
    if (record_length == 0) continue;
    struct stat st {};
    // lstat does not follow symbolic links, so a link is not a regular file and is skipped. A file
    // owned by another user than the effective one is skipped too.
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me) {
      continue;
    }
    // With a min_age of 60 seconds, a file last modified 30 seconds ago stays.
    if (std::time(nullptr) - st.st_mtime < min_age.count()) continue;
    // The keep set is checked first and the content next; the lock probe opens only the files that
    // passed both.
    if (keep.count(entry.path()) > 0 || !LooksLikeBankFileUnderWay(entry.path(), record_length) ||
        InUse(entry.path())) {
      continue;
    }
    if (std::filesystem::remove(entry.path(), ec)) ++removed;
  }
  // The folder is synced only when something was removed.
  if (removed > 0) SyncFolder(folder);
  return removed;
}

}  // namespace duvo
