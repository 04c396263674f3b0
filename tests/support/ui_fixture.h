// Support for window tests: a fresh demo installation opened like the program does, message
// boxes answered by the test, and a way to act inside a modal window once it is shown.
#ifndef DUVO_TESTS_SUPPORT_UI_FIXTURE_H_
#define DUVO_TESTS_SUPPORT_UI_FIXTURE_H_

#include <QApplication>
#include <QColor>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/ui/desktop.h"
#include "core/ui/form_conventions.h"
#include "setup/installation.h"
#include "setup/startup.h"
#include "support/temp_dir.h"

namespace duvo::testing {

// Records every message box and answers from a queue (Yes/OK when the queue is empty).
class BoxRecorder {
 public:
  BoxRecorder();
  ~BoxRecorder();
  void Answer(ui::Answer answer) { answers_.push_back(answer); }
  const std::vector<ui::BoxRecord>& boxes() const { return boxes_; }
  QString LastText() const { return boxes_.empty() ? QString() : boxes_.back().text; }
  void Clear() { boxes_.clear(); }

 private:
  std::vector<ui::BoxRecord> boxes_;
  std::deque<ui::Answer> answers_;
};

// A demo installation in a temporary folder, started up, with the desktop context the windows
// need. The clock is fixed at 2026-12-11 (a Friday).
class DesktopFixture {
 public:
  explicit DesktopFixture(const std::string& admin_password = "Admin123");
  Session& session() { return session_; }
  ui::Desktop& desktop() { return *desktop_; }
  const Clock& clock() const { return clock_; }
  const std::filesystem::path& home() const { return dir_.path(); }
  // Signs the administrator in and selects the demo company "01", as most window tests start.
  void LogInToDemoCompany();
  // Adds a company with its database and gives `user` all rights in it.
  void AddCompany(const std::string& coid, const std::string& name, const std::string& user);

 private:
  TempDir dir_;
  TempDir config_dir_;
  FixedClock clock_{Date{2026, 12, 11}, 10, 0};
  Session session_;
  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<ui::Desktop> desktop_;
};

// Types text (any characters, Chinese included) into a widget key by key.
void TypeText(QWidget* widget, const QString& text);

// Runs `action` on the next modal window shown (polling until it appears).
void WhenModalShown(std::function<void(QWidget*)> action);

// Whether any pixel of the widget as drawn meets `colour` (how a test sees what a clerk sees,
// such as a disabled button still drawn in its enabled colour).
bool DrawnInColour(QWidget* widget, const std::function<bool(const QColor&)>& colour);

// Set-ups and reads a window test needs that no window does itself (raw rows: the tests check
// what the windows wrote without going through the code under test).
void SetStoredPassword(db::Connection& pub, const std::string& uid, const std::string& password);
std::string StoredPasswordHash(db::Connection& pub, const std::string& uid);
void SetAdministratorFlag(db::Connection& pub, const std::string& uid, bool admin);
void RemoveAllRights(db::Connection& pub);
// A user row as an old installation may hold it; `debit_right_in` gives a rights row with only
// the debit-entry right in that company.
void AddUserRow(db::Connection& pub, const std::string& uid, const std::string& name,
                const std::string& password, bool admin,
                const std::string& debit_right_in = std::string());
// Rows of a customer's group states (CTGRPDETAIL): all of them, or of one group ("" is the row
// without a group).
long long CustomerStateRows(db::Connection& data, const std::string& customer,
                            const std::optional<std::string>& group = std::nullopt);
long long CustomerMemberships(db::Connection& data, const std::string& customer);
long long GroupMemberships(db::Connection& data, const std::string& group);
long long GroupStateRows(db::Connection& data, const std::string& group);
// The operation log's message for a customer in a group.
std::string OperationLogMessage(db::Connection& data, const std::string& customer,
                                const std::string& group);
// The authorization file's serial counter of a company database.
std::string AuthorizationSerialCounter(db::Connection& data);

}  // namespace duvo::testing

#endif  // DUVO_TESTS_SUPPORT_UI_FIXTURE_H_
