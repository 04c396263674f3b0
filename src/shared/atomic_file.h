// Writes a file so that readers only ever see the old whole file or the new whole file: the
// content goes to a temporary file in the same folder, which replaces the target on Commit().
// A writer that is destroyed without Commit() leaves the target untouched and no temporary.
#ifndef DUVO_SHARED_ATOMIC_FILE_H_
#define DUVO_SHARED_ATOMIC_FILE_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace duvo {

class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // False (with error()) when the temporary file could not be created.
  bool ok() const { return fd_ >= 0 && error_.empty(); }
  const std::string& error() const { return error_; }

  bool Write(std::string_view bytes);
  // Overwrites bytes already written, from `offset` (a fixed-width header known only at the end).
  bool WriteAt(std::uint64_t offset, std::string_view bytes);
  // Flushes to disk and renames over the target. False (with error()) on failure, after which
  // the target is unchanged.
  bool Commit();
  // Drops the temporary file; the target stays as it was.
  void Abandon();

  const std::filesystem::path& target() const { return target_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  std::string error_;
  bool committed_ = false;
};

// Replaces a whole file at once with the given bytes.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         std::string* error = nullptr);

// Reads a whole file into memory. False when it cannot be read.
bool ReadWholeFile(const std::filesystem::path& path, std::string* bytes);

}  // namespace duvo

#endif  // DUVO_SHARED_ATOMIC_FILE_H_
