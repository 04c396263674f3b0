/*
 * Keeps the process-wide private-file group in an atomic and applies it whenever a file is created
 * or narrowed. SetPrivateFileGroup looks the name up once. CreatePrivateFile and MakeFilePrivate
 * then read the setting through PrivateFileGroup and PrivateFileMode, so a change made later
 * affects only later files.
 */
#include "shared/private_file.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace duvo {
namespace {

// -1: no group.
std::atomic<long long> g_group{-1};

void StoreGroup(std::optional<gid_t> group) {
  g_group.store(group ? static_cast<long long>(*group) : -1);
}

}  // namespace

std::optional<gid_t> PrivateFileGroup() {
  const long long group = g_group.load();
  if (group < 0) return std::nullopt;
  return static_cast<gid_t>(group);
}

bool SetPrivateFileGroup(std::string_view name) {
  if (name.empty()) {
    StoreGroup(std::nullopt);
    return true;
  }
  const std::string wanted(name);
  long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
  // sysconf may report no limit (-1). In that case 16384 bytes are tried first, and the loop below
  // doubles the buffer for as long as getgrnam_r reports ERANGE.
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  struct group entry {};
  struct group* found = nullptr;
  int rc;
  while ((rc = ::getgrnam_r(wanted.c_str(), &entry, buffer.data(), buffer.size(), &found)) ==
         ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  // On a lookup error or an unknown name, the stored group stays as it was.
  if (rc != 0 || found == nullptr) return false;
  StoreGroup(found->gr_gid);
  return true;
}

mode_t PrivateFileMode() { return PrivateFileGroup() ? 0640 : 0600; }

bool CreatePrivateFile(const std::filesystem::path& path, std::string* error) {
  // O_EXCL refuses a file that already exists; the umask can only narrow 0600, never widen it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = "無法建立檔案 " + path.string() + "：" + std::strerror(errno);
    return false;
  }
  // The group first, the wider mode after: at no moment can anybody outside the group read it.
  bool ok = true;
  if (std::optional<gid_t> group = PrivateFileGroup()) {
    ok = ::fchown(fd, static_cast<uid_t>(-1), *group) == 0;
  }
  if (ok) ok = ::fchmod(fd, PrivateFileMode()) == 0;
  // errno is saved before close can change it.
  const int saved = errno;
  ::close(fd);
  if (!ok) {
    ::unlink(path.c_str());
    if (error) *error = "無法設定檔案權限 " + path.string() + "：" + std::strerror(saved);
  }
  return ok;
}

void MakeFilePrivate(const std::filesystem::path& path) {
  struct stat st {};
  // A missing file, or one owned by another user, is left alone.
  if (::stat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return;
  // Narrow first, then hand to the group.
  const mode_t mode = PrivateFileMode();
  ::chmod(path.c_str(), 0600);
  if (std::optional<gid_t> group = PrivateFileGroup(); group && st.st_gid != *group) {
    // If the group cannot be set, the file stays at 0600.
    if (::chown(path.c_str(), static_cast<uid_t>(-1), *group) != 0) return;
  }
  ::chmod(path.c_str(), mode);
}

ScopedPrivateFileGroup::~ScopedPrivateFileGroup() { StoreGroup(previous_); }

}  // namespace duvo
