#include "core/pending_files.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <ctime>
#include <fstream>
#include <system_error>

#include "shared/atomic_file.h"

namespace duvo {

namespace {

bool SameBytes(const std::filesystem::path& path, const PendingFile& file) {
  std::uint64_t size = 0;
  std::string digest;
  return DigestFile(path, &size, &digest) && size == file.size && digest == file.digest;
}

bool Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The first line of a bank file under way is a blank placeholder or the header (kind "1"),
// 200 bytes and CR LF; a file cut short before that may hold any part of it.
bool LooksLikeBankFileUnderWay(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::array<char, 202> head{};
  in.read(head.data(), head.size());
  const std::streamsize n = in.gcount();
  if (n == 0) return true;
  if (head[0] != ' ' && head[0] != '1') return false;
  return n < 202 || (head[200] == '\r' && head[201] == '\n');
}

}  // namespace

bool DigestFile(const std::filesystem::path& path, std::uint64_t* size, std::string* digest) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  if (sodium_init() < 0) return false;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::array<char, 1 << 16> buffer{};
  std::uint64_t total = 0;
  while (in) {
    in.read(buffer.data(), buffer.size());
    const std::streamsize n = in.gcount();
    if (n <= 0) break;
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                              static_cast<unsigned long long>(n));
    total += static_cast<std::uint64_t>(n);
  }
  if (in.bad()) return false;
  std::array<unsigned char, crypto_hash_sha256_BYTES> out{};
  crypto_hash_sha256_final(&state, out.data());
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), out.data(), out.size());
  *size = total;
  *digest = hex.data();
  return true;
}

void RecordPendingFile(db::Connection& data, const PendingFile& file) {
  data.Execute(std::string("DELETE FROM ") + kPendingFileTable + " WHERE TEMPPATH = ?",
               {file.temp.string()});
  data.Execute(std::string("INSERT INTO ") + kPendingFileTable +
                   " (TEMPPATH, TARGETPATH, FILESIZE, DIGEST, BATCH) VALUES (?, ?, ?, ?, ?)",
               {file.temp.string(), file.target.string(), static_cast<long long>(file.size),
                file.digest, file.batch});
}

void ForgetPendingFile(db::Connection& data, const std::filesystem::path& temp) {
  data.Execute(std::string("DELETE FROM ") + kPendingFileTable + " WHERE TEMPPATH = ?",
               {temp.string()});
}

void ForgetPendingBatch(db::Connection& data, const std::string& batch) {
  data.Execute(std::string("DELETE FROM ") + kPendingFileTable + " WHERE BATCH = ?", {batch});
}

std::vector<PendingFile> ListPendingFiles(db::Connection& data) {
  std::vector<PendingFile> files;
  data.QueryEach(std::string("SELECT TEMPPATH, TARGETPATH, FILESIZE, DIGEST, BATCH FROM ") +
                     kPendingFileTable + " ORDER BY BATCH, TEMPPATH",
                 {}, [&files](const db::Row& r) {
                   files.push_back({r.Text("TEMPPATH"), r.Text("TARGETPATH"),
                                    static_cast<std::uint64_t>(r.Int("FILESIZE")), r.Text("DIGEST"),
                                    r.Text("BATCH")});
                   return true;
                 });
  return files;
}

std::string LostFileNotice(const std::string& batch) {
  return "批號 " + batch +
         " 的扣款檔已遺失（資料已標示為已拷貝），請以「重新產生」重製此批號的扣款檔。";
}

std::string FinishedFileNotice(const PendingFile& file) {
  return "批號 " + file.batch + " 的扣款檔上次未完成，已完成：" + file.target.string();
}

void FinishPendingFiles(db::Connection& data, PendingFileRecovery* recovery) {
  for (const PendingFile& file : ListPendingFiles(data)) {
    recovery->folders.insert(file.target.parent_path());
    if (Exists(file.temp) && SameBytes(file.temp, file)) {
      std::string error;
      if (!FinishTemporaryFile(file.temp, file.target, kBankFileMode, &error)) {
        // Left for the next start (the folder may be back by then).
        recovery->still_needed.insert(file.temp);
        recovery->notices.push_back(LostFileNotice(file.batch) + "\n" + error);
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
    recovery->notices.push_back(LostFileNotice(file.batch));
  }
}

namespace {

// Locked by its writer (see AtomicFile), or not ours to open.
bool InUse(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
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
  if (ec) return 0;
  const uid_t me = ::geteuid();
  for (const std::filesystem::directory_entry& entry : it) {
    const std::string target = TargetOfTemporaryName(entry.path().filename().string());
    if (target.size() < 10 || target.rfind("ACMPAY", 0) != 0 ||
        target.compare(target.size() - 4, 4, ".txt") != 0) {
      continue;
    }
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me) {
      continue;
    }
    if (std::time(nullptr) - st.st_mtime < min_age.count()) continue;
    if (keep.count(entry.path()) > 0 || !LooksLikeBankFileUnderWay(entry.path()) ||
        InUse(entry.path())) {
      continue;
    }
    if (std::filesystem::remove(entry.path(), ec)) ++removed;
  }
  if (removed > 0) SyncFolder(folder);
  return removed;
}

}  // namespace duvo
