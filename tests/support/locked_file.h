// A file nothing can replace while the object lives, to make a rename over it fail after
// everything before it went well (the immutable attribute stops root too). Not every file system
// or process may set it: a test that needs it skips when ok() is false.
#ifndef DUVO_TESTS_SUPPORT_LOCKED_FILE_H_
#define DUVO_TESTS_SUPPORT_LOCKED_FILE_H_

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <utility>

#include "support/temp_dir.h"

namespace duvo::testing {

class LockedFile {
 public:
  // Writes `bytes` to `path` and locks the file.
  LockedFile(std::filesystem::path path, std::string_view bytes) : path_(std::move(path)) {
    WriteFile(path_, bytes);
    ok_ = SetImmutable(true);
  }
  ~LockedFile() {
    if (ok_) SetImmutable(false);
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  bool ok() const { return ok_; }

 private:
  bool SetImmutable(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  std::filesystem::path path_;
  bool ok_ = false;
};

}  // namespace duvo::testing

#endif  // DUVO_TESTS_SUPPORT_LOCKED_FILE_H_
