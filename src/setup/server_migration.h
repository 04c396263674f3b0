// Moving an installation of files to a database server: every table of the shared database, the
// company template and every company database is copied into the server's schemas, the counters
// continue where they stood, the row counts are compared table by table, and only then does the
// configuration name the server. The files stay as they were: with the configuration saved
// beside them they are the way back.
#ifndef DUVO_SETUP_SERVER_MIGRATION_H_
#define DUVO_SETUP_SERVER_MIGRATION_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/db/pg_connection.h"

namespace duvo {

struct MovedTable {
  std::string database;  // the file ("Data01.db")
  std::string table;
  std::int64_t file_rows = 0;
  std::int64_t server_rows = 0;
};

struct ServerMove {
  bool ok = false;
  std::string message;
  std::vector<MovedTable> tables;
  // What the files hold beyond this program's table definitions and did not go to the server:
  // "Data01.db 的資料表 X" or "Data01.db 的資料表 T 的欄位 C".
  std::vector<std::string> left_behind;
  // The configuration as it was, kept for going back to the files.
  std::filesystem::path saved_config;
};

// Copies the installation in `dir` to the server. Refuses an installation already on a server,
// a server database that already holds one, and files of another schema version than this
// program's (open the installation once with this program first). The files are held against
// writers for the whole move, and everything on the server is made in one transaction: a failure,
// or a process killed half-way, leaves no schema behind and the configuration as it was.
ServerMove MoveToServer(const std::filesystem::path& dir, const db::PgSettings& server,
                        const Clock& clock);

}  // namespace duvo

#endif  // DUVO_SETUP_SERVER_MIGRATION_H_
