// Writes a file so that readers only ever see the old whole file or the new whole file: the
// content goes to a temporary file in the same folder, which replaces the target on Commit().
// A writer that is destroyed without Commit() leaves the target untouched and no temporary.
//
// A file that belongs with a database change is finished in two steps around the commit:
// Sync() before it (the bytes are on disk under the temporary name), Rename() after it. A crash
// in between leaves the temporary file, which the next start finishes from its record.
#ifndef DUVO_SHARED_ATOMIC_FILE_H_
#define DUVO_SHARED_ATOMIC_FILE_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace duvo {

// Finished bank files: the owner writes, the clerks' group reads, nobody else.
inline constexpr unsigned kBankFileMode = 0640;

class AtomicFile {
 public:
  // `final_mode` < 0: a new file gets the usual permissions (umask), a replaced one keeps its
  // own. Either way the temporary file is readable by its owner only until it is renamed.
  explicit AtomicFile(std::filesystem::path target, int final_mode = -1);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // False (with error()) when the temporary file could not be created or a write failed.
  bool ok() const { return fd_ >= 0 && error_.empty(); }
  const std::string& error() const { return error_; }

  bool Write(std::string_view bytes);
  // Overwrites bytes already written, from `offset` (a fixed-width header known only at the end).
  bool WriteAt(std::uint64_t offset, std::string_view bytes);
  // Sync() then Rename(); on failure the temporary file is removed and the target is unchanged.
  bool Commit();
  // Flushes the bytes to disk; the file stays under its temporary name and open.
  bool Sync();
  // Gives the file its final permissions and renames it over the target, then makes the rename
  // durable. On failure (with error()) the temporary file is kept; Abandon() or the destructor
  // removes it, Release() leaves it for a later try.
  bool Rename();
  // Drops the temporary file; the target stays as it was.
  void Abandon();
  // Leaves the temporary file on disk (closed) and forgets it.
  void Release();

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temp() const { return temp_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  int final_mode_ = -1;
  std::string error_;
  bool committed_ = false;
};

// Replaces a whole file at once with the given bytes.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         std::string* error = nullptr);

// Reads a whole file into memory. False when it cannot be read.
bool ReadWholeFile(const std::filesystem::path& path, std::string* bytes);

// The name AtomicFile gives the temporary file of `target` is "." + its name + ".tmp-" + six
// characters. For such a name, the target's file name; otherwise empty.
std::string TargetOfTemporaryName(const std::string& file_name);

// Renames a temporary file that was written and synced earlier (by a process that then ended)
// over its target with the given permissions, and makes the rename durable. False with the
// reason when that fails.
bool FinishTemporaryFile(const std::filesystem::path& temp, const std::filesystem::path& target,
                         unsigned mode, std::string* error);

// Flushes a folder's entries to disk (after a rename or an unlink in it).
void SyncFolder(const std::filesystem::path& folder);

}  // namespace duvo

#endif  // DUVO_SHARED_ATOMIC_FILE_H_
