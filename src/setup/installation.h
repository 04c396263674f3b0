// Creating a new installation: the configuration file, the shared database, the company
// template, the work database, their folders and the data delivered with the program.
#ifndef DUVO_SETUP_INSTALLATION_H_
#define DUVO_SETUP_INSTALLATION_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/db/connection.h"
#include "core/db/pg_connection.h"

namespace duvo {

inline constexpr char kPublicDbName[] = "Public.db";
inline constexpr char kDataTemplateName[] = "Data.db";
inline constexpr char kWorkDbName[] = "Work.db";
inline constexpr char kAdminUserId[] = "ADMIN";
// The password a reset gives a user; a user holding it must choose another at login.
inline constexpr char kDefaultUserPassword[] = "582716";

// The company database file name of a company number ("01" -> "Data01.db").
std::string CompanyDbName(const std::string& company_id);

struct InstallOptions {
  // The administrator's password; without one the administrator gets the default password and
  // must change it at the first login.
  std::optional<std::string> admin_password;
  // The database password (SQLCipher key of Public.db, every company database and Work.db); empty
  // for unencrypted files.
  std::string db_password;
  // A unix group of clerks that may read the databases and the configuration besides their owner
  // (mode 0640); empty: the owner alone (0600). Kept in the configuration as [FILEGROUP].
  std::string file_group;
  // Adds a demonstration company: its number and what fills the shared database and its company
  // database. The demonstration data sits above the subsystems, so the caller hands it in.
  struct Demo {
    std::string company_id;
    std::function<void(db::Connection& pub, db::Connection& data, const Clock& clock)> fill;
  };
  std::optional<Demo> demo;
  // The shared and company databases on this server (one database of it, which must exist and
  // hold no installation yet) instead of files in the folder; the work database stays a file.
  std::optional<db::PgSettings> server;
};

struct InstallResult {
  bool ok = false;
  std::string message;
};

// Creates an installation in `dir` (created when missing). Refuses a folder that already holds
// one. On failure nothing of what this call created is left behind.
InstallResult CreateInstallation(const std::filesystem::path& dir, const InstallOptions& options,
                                 const Clock& clock);

// True when the folder holds an installation (its configuration file or shared database).
bool HoldsInstallation(const std::filesystem::path& dir);

}  // namespace duvo

#endif  // DUVO_SETUP_INSTALLATION_H_
