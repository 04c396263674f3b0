// Start-up of the program without windows: reading the configuration, opening the shared,
// company and work databases, loading the lists every window shares, switching the company and
// refreshing the work database. Refusals come back as messages for the window or the CLI.
#ifndef DUVO_SETUP_STARTUP_H_
#define DUVO_SETUP_STARTUP_H_

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/clock.h"
#include "core/db/connection.h"
#include "core/session.h"
#include "core/settings_store.h"

namespace duvo {

inline constexpr char kAutoTranOffMarker[] = "CloseAutoTranFile.Dat";

// Reads the configuration of the installation in app_dir and opens the three databases (older
// files are brought up to date on the way). Returns 0, or -4 with the message for a "警告視窗" box.
// On success it also finishes the bank files an interrupted run left (FinishInterruptedFiles);
// `notices`, when given, receives what the clerk must be told about them.
int StartUp(Session& session, const std::filesystem::path& app_dir, const Clock& clock,
            std::string* message, std::vector<std::string>* notices = nullptr);

// A temporary bank file unchanged this long, and not locked by its writer, is taken as left by a
// crash (another PC of the installation may be writing a younger one).
inline constexpr std::chrono::seconds kStaleTemporaryAge{600};

// For every company database of the installation: renames into place the bank files whose
// batch was committed while the file still had its temporary name, and names each batch whose
// file is lost and must be made again. Then removes the program's stale temporary bank files
// from the installation folder and the folders those files went to. Returns the notices, each
// prefixed with the company when it has an ID.
std::vector<std::string> FinishInterruptedFiles(
    Session& session, const Clock& clock, std::chrono::seconds stale_age = kStaleTemporaryAge);

// What the main window loads once the databases are open: the bank and postal lists, the
// print-copy folder and the write-off number rule.
void LoadStartLists(Session& session, const SettingsStore& user_settings);

// Points the company connection at the current company's database. False with a message when
// no company is chosen (empty message) or the database cannot be opened.
bool OpenCompanyDatabase(Session& session, const Clock& clock, std::string* message);

// True when the installation folder holds a newer Work.db than the work folder, which the login
// then copies over after asking "請按下確定更新Work.db".
bool WorkDatabaseNeedsRefresh(const Session& session);
// Copies the installation's Work.db over the one in the work folder and reopens it. The message
// is "更新完畢" on success, else "更新失敗，請洽系統管理人員" (and the old one stays in use).
bool RefreshWorkDatabase(Session& session, const Clock& clock, std::string* message);

}  // namespace duvo

#endif  // DUVO_SETUP_STARTUP_H_
