// Maintenance of the database files: compacting the work database, changing the database password
// of the shared and company databases, and holding a file so no other program can use it.
#ifndef DUVO_SETUP_DB_MAINTENANCE_H_
#define DUVO_SETUP_DB_MAINTENANCE_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/db/connection.h"
#include "core/session.h"

namespace duvo {

// Opens a database file and takes its lock for as long as the connection lives, so no other
// program can read or write it meanwhile. An open connection of another program (even an idle
// one) makes this fail: null is returned. Errors other than the lock (a wrong key, not a
// database) are thrown as db::Error.
std::unique_ptr<db::Connection> HoldExclusively(const std::filesystem::path& path,
                                                const std::string& key);

// Before a held file is renamed away and another put in its place: writes the file's journal into
// it and takes the journal files off the disk, the lock kept. Closing the held connection later
// then removes no file by its name, so the journals of the new file (which another program may
// already have opened) stay untouched.
void DropJournals(db::Connection& held);

// The tables of the work database that hold scratch data (the schema's own bookkeeping left out),
// in name order.
std::vector<std::string> WorkTables(db::Connection& work);

struct CompactResult {
  bool ok = false;
  // On failure: "清除[" + table + "]資料有誤!!" (the table that could not be emptied) or
  // "重整失敗!!" (the emptying went through, the compacting did not).
  std::string message;
  std::string failed_table;
};

// Empties every work table and compacts Work.db. The session's work connection is closed for it
// and opened again in every case. Another program holding the file (any other open connection)
// is refused with the first table named, and nothing is emptied. `cleared` hears each table as it
// is emptied.
CompactResult CompactWorkDatabase(Session& session, const Clock& clock,
                                  const std::function<void(const std::string& table)>& cleared = {});

// The files the database password covers: in the installation folder, every "*.db" whose name
// begins with "Data" or "Public" (ignoring case), Work.db excepted, in name order.
std::vector<std::filesystem::path> PasswordProtectedFiles(const std::filesystem::path& app_dir);

struct DbPasswordChange {
  bool ok = false;
  std::string message;  // on failure, for a "警告視窗" box
};

// Changes the database password of every file PasswordProtectedFiles lists from `old_key` to
// `new_password` (trimmed; empty takes the password off) and stores the new one, encoded, as
// DBUserPwd of the configuration — all of it or nothing: each file is first copied under the new
// key while every file is held (another program on line refuses the change), then the copies
// replace the files and the configuration is written; a failure on the way leaves every file
// under the old key and the configuration as it was. Every connection of this process to these
// files must be closed; the work database is made anew under the new key at its next opening.
DbPasswordChange ChangeDatabasePassword(const std::filesystem::path& app_dir,
                                            const std::string& new_password,
                                            const std::string& old_key, const Clock& clock);

// Puts right, at the next start, a password change that a crash cut off while it swapped the
// files: before the configuration held the new password every file gets its former self back,
// after it the former files go; the copies a change left go too. `key` is the password of the
// configuration. True when there was nothing to do or it was done (`notice` set when files were
// put back or dropped); false with the reason when a file cannot be moved.
bool FinishInterruptedPasswordChange(const std::filesystem::path& app_dir, const std::string& key,
                                     std::string* notice, std::string* error);

}  // namespace duvo

#endif  // DUVO_SETUP_DB_MAINTENANCE_H_
