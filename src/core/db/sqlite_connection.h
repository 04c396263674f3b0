// The embedded backend: SQLite files, encrypted with SQLCipher when a key is given.
#ifndef DUVO_CORE_DB_SQLITE_CONNECTION_H_
#define DUVO_CORE_DB_SQLITE_CONNECTION_H_

#include <filesystem>
#include <memory>
#include <string>

#include "core/db/connection.h"

namespace duvo::db {

struct SqliteOptions {
  // The database password; empty means an unencrypted file. Never logged.
  std::string key;
  // Create the file when it does not exist (otherwise a missing file is an error).
  bool create = false;
  // How long a statement waits for another PC's lock before it fails.
  int busy_timeout_ms = 15000;
  // Open the file even on a network file system. Only for reading an installation once to move
  // it to the database server: that move is the way out of such a folder, so it cannot be refused.
  bool allow_network_fs = false;
};

// Opens (or creates) a database file. Throws db::Error with a clerk-readable message when the
// file is missing, is not a database, or the key does not fit.
std::unique_ptr<Connection> OpenSqlite(const std::filesystem::path& path,
                                       const SqliteOptions& options);

// Opens a file that holds nothing but scratch data (the work database). When the key does not fit
// it (a file made before the installation had a key, or under an earlier key), the file and its
// journals are replaced by a new, empty one under the key: keeping it would leave whatever a
// clerk last listed readable in the clear, and nothing in it outlives a window anyway.
std::unique_ptr<Connection> OpenScratchSqlite(const std::filesystem::path& path,
                                              const SqliteOptions& options);

// Re-encrypts a closed database file under a new key (empty: no encryption) by exporting it into
// a fresh file and putting that in its place. Every other connection to the file must be closed.
void ChangeSqliteKey(const std::filesystem::path& path, const std::string& old_key,
                     const std::string& new_key);

// Writes a consistent copy of an open database to `target` under the same key (the copy of an
// encrypted database stays encrypted).
void ExportSqliteCopy(Connection& connection, const std::filesystem::path& target,
                      const std::string& key);

// Writes a consistent copy of a database file to `target` under the same key: its bytes (and
// those of its -wal still needed) copied while the write lock is held, so other connections go on
// reading and their writers wait only for the copy (within their busy time; a checkpoint run
// before the lock is taken leaves little else under it, and the copy runs at about a second for
// 445 MB). No page is decrypted
// or encrypted again. The copy is checked (the key opens it, the schema reads, its length is its
// page count times the page size) and stands alone, without a journal beside it (in the source's
// journal mode).
void SnapshotSqlite(const std::filesystem::path& source, const std::string& key,
                    const std::filesystem::path& target);

}  // namespace duvo::db

#endif  // DUVO_CORE_DB_SQLITE_CONNECTION_H_
