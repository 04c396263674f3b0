// Where a database file lies. SQLite's locking is only as good as the file system's: on network
// file systems (NFS, SMB/CIFS, …) byte-range locks are unreliable and WAL's shared memory does not
// work across machines at all, so two PCs writing at once can corrupt the data or draw the same
// numbers. The program refuses such places and points to the database server instead.
#ifndef DUVO_CORE_DB_FILE_SYSTEM_H_
#define DUVO_CORE_DB_FILE_SYSTEM_H_

#include <filesystem>
#include <string>

namespace duvo::db {

// The name of the network file system a statfs type number stands for; empty for any other.
std::string NetworkFileSystemName(unsigned long type);

// The network file system `path` (or, when it does not exist yet, the nearest existing folder
// above it) lies on; empty when it is local or cannot be told.
std::string NetworkFileSystemOf(const std::filesystem::path& path);

// The refusal a clerk sees for a database file on the network file system `name`.
std::string NetworkFileSystemRefusal(const std::filesystem::path& path, const std::string& name);

}  // namespace duvo::db

#endif  // DUVO_CORE_DB_FILE_SYSTEM_H_
