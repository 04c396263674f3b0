// The server backend: a PostgreSQL database shared by the PCs of a company, over libpq.
//
// Layout: one database per installation. The shared data, the company template and every
// company live in a schema of their own inside it ("duvo_public", "duvo_data",
// "duvo_data01", …: the name of the embedded file without its extension), and a connection sets
// its search_path to its schema, so every statement of the program names its tables exactly as
// it does on the embedded files. A company is one schema: it is added, copied and dropped as a
// whole, as a file is.
//
// Values read back as the embedded engine gives them: integers as integers (Booleans are 0/1
// integer columns on both), fees as doubles, dates and amounts as the same text or integers.
#ifndef DUVO_CORE_DB_PG_CONNECTION_H_
#define DUVO_CORE_DB_PG_CONNECTION_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/db/connection.h"

namespace duvo::db {

// Where the server is. `url` is a libpq connection string or URI
// ("postgresql://clerk@dbhost:5432/duvo?sslmode=verify-full"); the separate fields, when set,
// take precedence over what the URL says. The password is never shown in any message.
struct PgSettings {
  std::string url;
  std::string host;
  std::string port;
  std::string database;
  std::string user;
  std::string password;
  // disable, allow, prefer, require, verify-ca, verify-full (certificate and host name checked
  // against the root certificates in ~/.postgresql/root.crt or sslrootcert).
  std::string sslmode;
  // How long a statement waits for a lock held by another PC before it gives up with
  // db::BusyError.
  int lock_timeout_ms = 15000;
};

struct PgOptions {
  PgSettings server;
  // The schema the connection works in (a plain identifier).
  std::string schema;
  // Create the schema when it does not exist (otherwise a missing schema is an error, as a
  // missing file is).
  bool create = false;
};

std::unique_ptr<Connection> OpenPostgres(const PgOptions& options);

// A connection to the server in no schema of the program yet, for work over several schemas in
// one transaction (the move of an installation: every schema made, or none). UseSchema chooses
// the schema the statements that follow name their tables in.
std::unique_ptr<Connection> OpenPostgresServer(const PgSettings& server);
// Makes `schema` the one `connection` (of the server) works in, creating it first when `create`
// (a schema that exists already is then an error); inside a transaction both are undone with it.
void UseSchema(Connection& connection, const std::string& schema, bool create);

// The schema that stands for an embedded database file of an installation ("Data01.db" ->
// "duvo_data01").
std::string SchemaForFile(const std::filesystem::path& file);

// True when the schema exists on the server.
bool SchemaExists(const PgSettings& server, const std::string& schema);
// Drops a schema and everything in it (a company removed, a failed creation undone).
void DropSchema(const PgSettings& server, const std::string& schema);

// The server that holds the shared and company databases of the installation in `dir`, as the
// installation's configuration says (set at start-up); nothing for an installation of files.
// Work databases stay local files in either case.
void UseServerFor(const std::filesystem::path& dir, std::optional<PgSettings> server);
std::optional<PgSettings> ServerFor(const std::filesystem::path& dir);

// Whether the installation's programs are running, across every PC of a server installation:
// every running desktop program holds this lock shared for its whole session on a connection it
// keeps open, and the upgrade takes it exclusively before it touches anything. The key is of a
// class of its own, apart from the write locks of transactions on a schema.
//
// Takes the shared lock on `connection` (waiting at most its lock time-out while an upgrade runs;
// db::BusyError then); it lasts until the connection closes.
void HoldRunningLock(Connection& connection);
// Takes the lock exclusively on `connection` without waiting; false when a program holds it.
bool TryClaimRunningLock(Connection& connection);

}  // namespace duvo::db

#endif  // DUVO_CORE_DB_PG_CONNECTION_H_
