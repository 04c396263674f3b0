/*
 * Writes a file under a hidden temporary name made by mkstemp next to the target, then renames it
 * over the target so the target is swapped whole. An AtomicFile is filled with Write and WriteAt
 * and finished either by Commit or by Sync and Rename in two steps. Abandon, the destructor or
 * Release handle a temporary file that was never renamed. TargetOfTemporaryName reads the naming
 * pattern back, and FinishTemporaryFile completes a temporary file left by a process that ended.
 */
#include "shared/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace duvo {

namespace {

constexpr char kTempMark[] = ".tmp-";
// sizeof counts the terminating NUL, so the mark is 5 characters long.
constexpr std::size_t kTempMarkLength = sizeof kTempMark - 1;
constexpr std::size_t kTempSuffixLength = 6;  // mkstemp's XXXXXX

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  // A bare name such as "a.txt" has an empty parent; "." keeps mkstemp and SyncFolder working in
  // the current folder.
  return dir.empty() ? std::filesystem::path(".") : dir;
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target, int final_mode)
    : target_(std::move(target)), final_mode_(final_mode) {
  const std::filesystem::path dir = FolderOf(target_);
  std::string pattern = (dir / ("." + target_.filename().string() + kTempMark + "XXXXXX")).string();
  // mkstemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
  // pattern, e.g. "dir/.a.txt.tmp-XXXXXX".
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkstemp creates the file 0600: a half-written file of payers' accounts is nobody else's.
  fd_ = mkstemp(buffer.data());
  // On failure fd_ stays -1 and temp_ stays empty, so ok() is false and every later call only
  // returns false.
  if (fd_ < 0) {
    error_ = "無法在資料夾 " + dir.string() + " 建立檔案：" + std::strerror(errno);
    return;
  }
  temp_ = buffer.data();
  // Held while the file is written: the start-up sweep of stale temporary files leaves a locked
  // one alone (another PC of the installation may be writing it).
  ::flock(fd_, LOCK_EX | LOCK_NB);
  if (final_mode_ < 0) {
    // New files get the usual permissions, a replaced file keeps its own.
    struct stat st {};
    mode_t mode = 0666;
    if (::stat(target_.c_str(), &st) == 0) {
      // Keeps all of the replaced file's mode bits, including setuid, setgid and sticky.
      mode = st.st_mode & 07777;
    } else {
      // umask can only be read by setting it, so it is set to 0 and put straight back; with umask
      // 022 a new file gets 0644.
      mode_t mask = ::umask(0);
      ::umask(mask);
      mode &= ~mask;
    }
    final_mode_ = static_cast<int>(mode);
  }
}

AtomicFile::~AtomicFile() {
  if (!committed_) Abandon();
}

bool AtomicFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
  if (!ok()) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // pwrite does not move the file offset, so later Write calls still append after the last byte
    // that Write wrote.
    const ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      // A call interrupted by a signal is retried, and a short write continues from where it
      // stopped.
      if (errno == EINTR) continue;
      error_ = "寫入檔案失敗：" + std::string(std::strerror(errno));
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool AtomicFile::Write(std::string_view bytes) {
  if (!ok()) return false;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = "寫入檔案失敗：" + std::string(std::strerror(errno));
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool AtomicFile::Sync() {
  if (!ok()) return false;
  if (::fsync(fd_) != 0) {
    error_ = "寫入檔案失敗：" + std::string(std::strerror(errno));
    return false;
  }
  return true;
}

bool AtomicFile::Rename() {
  if (!ok()) return false;
  ::fchmod(fd_, static_cast<mode_t>(final_mode_));
  ::close(fd_);
  // The mode is set through the descriptor before it is closed; with fd_ now -1, ok() is false, so
  // a failed Rename cannot be retried on this object.
  fd_ = -1;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    error_ = "無法更新檔案 " + target_.string() + "：" + std::strerror(errno);
    return false;
  }
  // Set before the folder sync so that the destructor's Abandon never unlinks the renamed path.
  committed_ = true;
  SyncFolder(FolderOf(target_));
  return true;
}

bool AtomicFile::Commit() {
  if (Sync() && Rename()) return true;
  // Abandon closes the descriptor when Sync failed and unlinks the temporary file in either case.
  Abandon();
  return false;
}

void AtomicFile::Abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // Neither a committed file nor one given up by Release (temp_ empty) is unlinked.
  if (!temp_.empty() && !committed_) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

void AtomicFile::Release() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // With temp_ cleared, the destructor's Abandon finds nothing to unlink, so the file stays for
  // FinishTemporaryFile.
  temp_.clear();
}

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         std::string* error) {
  // Default mode -1: an existing target keeps its permissions, and a new one follows the umask.
  AtomicFile file(target);
  if (file.Write(bytes) && file.Commit()) return true;
  if (error) *error = file.error();
  return false;
}

bool ReadWholeFile(const std::filesystem::path& path, std::string* bytes) {
  // A folder opens like a file and fails only on the first read, which the stream buffer
  // reports by throwing; either way it is a path that cannot be read.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  try {
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    bytes->clear();
    return false;
  }
  // Reaching end of file sets eof but not bad, so only a read error fails here.
  return !in.bad();
}

std::string TargetOfTemporaryName(const std::string& name) {
  // "." + target + ".tmp-" + 6
  if (name.size() < 1 + 1 + kTempMarkLength + kTempSuffixLength || name[0] != '.') return {};
  const std::size_t mark = name.size() - kTempSuffixLength - kTempMarkLength;
  if (name.compare(mark, kTempMarkLength, kTempMark) != 0) return {};
  for (std::size_t i = mark + kTempMarkLength; i < name.size(); ++i) {
    const char c = name[i];
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return {};
  }
  return name.substr(1, mark - 1);
}

bool FinishTemporaryFile(const std::filesystem::path& temp, const std::filesystem::path& target,
                         unsigned mode, std::string* error) {
  if (::chmod(temp.c_str(), static_cast<mode_t>(mode)) != 0 ||
      ::rename(temp.c_str(), target.c_str()) != 0) {
    // errno comes from whichever of chmod or rename failed.
    if (error) *error = "無法更新檔案 " + target.string() + "：" + std::strerror(errno);
    return false;
  }
  SyncFolder(FolderOf(target));
  return true;
}

void SyncFolder(const std::filesystem::path& folder) {
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  // A folder that cannot be opened is skipped without any report.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace duvo
