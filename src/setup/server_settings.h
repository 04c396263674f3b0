// Where an installation keeps its shared and company databases: its own folder (SQLite files, the
// default for one PC) or a PostgreSQL server that several PCs share. The configuration file
// says which:
//
//   [SRVENGINE] = postgresql          (empty or absent: the files of the folder)
//   [SRVHOST] = dbhost                (a name, an address, or a socket folder "/run/postgresql")
//   [SRVPORT] = 5432
//   [SRVDBNAME] = duvo
//   [SRVUSER] = clerk
//   [SRVPASSWORD] = 0123…             (encoded with the configuration's password codec)
//   [SRVSSLMODE] = verify-full        (disable, require, verify-ca, verify-full, …)
//   [SRVSSLROOTCERT] = /etc/duvo/root.crt  (the certificate authority verify-* checks against)
//
// The key names are chosen so that none contains another: the file is read by substring.
#ifndef DUVO_SETUP_SERVER_SETTINGS_H_
#define DUVO_SETUP_SERVER_SETTINGS_H_

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/db/pg_connection.h"
#include "shared/config_file.h"

namespace duvo {

inline constexpr char kServerEngineValue[] = "postgresql";

// The server settings of a configuration; nothing when the installation keeps files.
std::optional<db::PgSettings> ReadServerSettings(const ConfigFile& config);

// A connection URL (libpq URI or key=value string) split into the settings the configuration
// keeps; false with a message when libpq cannot read it.
bool ParseServerUrl(const std::string& url, db::PgSettings* settings, std::string* message);

// The configuration lines of a server ("[SRVHOST] = …", the password encoded at `now`).
std::vector<std::pair<std::string, std::string>> ServerConfigValues(const db::PgSettings& settings,
                                                                    const LocalDateTime& now);

// Reads the configuration of the installation in `dir` and tells the storage layer where its
// databases are (db::UseServerFor).
void ApplyServerSettings(const std::filesystem::path& dir, const ConfigFile& config);

// True when the installation in `dir` keeps its shared and company databases on a server, as the
// storage layer was told or its configuration says. Its folder's database files are then no
// more than what was left behind by the move: backing them up, restoring or re-keying them
// would touch stale copies while the live data stays as it is.
bool DatabasesOnServer(const std::filesystem::path& dir);

inline constexpr char kBackupOnServerRefusal[] =
    "資料庫位於資料庫伺服器上，請以資料庫伺服器的備份工具（pg_dump）備份與回存。";
inline constexpr char kPasswordOnServerRefusal[] =
    "資料庫位於資料庫伺服器上，資料庫密碼不適用；請於資料庫伺服器上變更使用者密碼。";

// "postgresql" or "sqlite", for what `duvo-cli info` shows.
std::string EngineName(const std::filesystem::path& dir);

}  // namespace duvo

#endif  // DUVO_SETUP_SERVER_SETTINGS_H_
