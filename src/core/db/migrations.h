// Schema versions of the database files and the ordered steps that bring an older file up to the
// version this program writes. Each step runs in its own write transaction and re-reads the
// version first, so two PCs opening the same old file at once apply it once.
#ifndef DUVO_CORE_DB_MIGRATIONS_H_
#define DUVO_CORE_DB_MIGRATIONS_H_

#include <filesystem>
#include <memory>
#include <string>

#include "core/db/connection.h"
#include "core/db/schema.h"

namespace duvo::db {

struct MigrationContext {
  std::string today_ad;  // Gregorian YYYYMMDD, for columns that are filled when added
};

// The version this program writes for a kind of file.
int LatestSchemaVersion(DbKind kind);
// The version recorded in a file; 0 for a file that has never been migrated.
int ReadSchemaVersion(Connection& connection);
// Brings the file up to LatestSchemaVersion. Throws db::Error, also for a file that is newer
// than this program.
void Migrate(Connection& connection, DbKind kind, const MigrationContext& context);

// Opens a database file of a kind with its key and migrates it. A work database that does not
// open with the key is made anew (see OpenScratchSqlite). When the installation of the file's
// folder keeps its data on a server (db::UseServerFor), the shared and company databases are
// the schemas of that server named after the file (db::SchemaForFile) and the key is not used.
std::unique_ptr<Connection> OpenDatabase(DbKind kind, const std::filesystem::path& path,
                                         const std::string& key, const MigrationContext& context,
                                         bool create = false);

// Whether the database of a file name exists: the file, or on a server installation its schema.
bool DatabaseExists(const std::filesystem::path& path);
// Removes a database (a company given up): the file with its journals, or the server's schema.
void RemoveDatabase(const std::filesystem::path& path);

}  // namespace duvo::db

#endif  // DUVO_CORE_DB_MIGRATIONS_H_
