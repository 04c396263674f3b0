// Files that hold an installation's data (the databases, the configuration with the encoded
// database password) are readable by their owner only, or by their owner and one unix group of
// clerks when the installation names one ([FILEGROUP] in the configuration). The umask of whoever
// starts the program does not widen that: an unencrypted database must not be readable by every
// local user.
#ifndef DUVO_SHARED_PRIVATE_FILE_H_
#define DUVO_SHARED_PRIVATE_FILE_H_

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace duvo {

inline constexpr char kFileGroupKey[] = "FILEGROUP";

// The group that may read private files besides their owner; nothing when only the owner may.
// It is a setting of the process (like the umask it overrides), made once at start-up.
std::optional<gid_t> PrivateFileGroup();
// Sets the group by name; an empty name clears it. False when no such group exists, and the
// setting is then unchanged.
bool SetPrivateFileGroup(std::string_view name);
// The mode of private files under the current setting: 0600, or 0640 with a group.
mode_t PrivateFileMode();

// Creates a new, empty private file. False, with a message, when the file exists or cannot be
// created or given the group.
bool CreatePrivateFile(const std::filesystem::path& path, std::string* error);

// Gives an existing file of this process's user the private mode and group (a file that SQLite
// or a temporary write created with the usual permissions). Files of other users are left alone.
void MakeFilePrivate(const std::filesystem::path& path);

// Sets the group for a scope and puts the previous setting back at its end.
class ScopedPrivateFileGroup {
 public:
  ScopedPrivateFileGroup() : previous_(PrivateFileGroup()) {}
  ~ScopedPrivateFileGroup();
  ScopedPrivateFileGroup(const ScopedPrivateFileGroup&) = delete;
  ScopedPrivateFileGroup& operator=(const ScopedPrivateFileGroup&) = delete;

 private:
  std::optional<gid_t> previous_;
};

}  // namespace duvo

#endif  // DUVO_SHARED_PRIVATE_FILE_H_
