// Support for window tests: a fresh demo installation opened like the program does, message
// boxes answered by the test, and a way to act inside a modal window once it is shown.
#ifndef DUVO_TESTS_SUPPORT_UI_FIXTURE_H_
#define DUVO_TESTS_SUPPORT_UI_FIXTURE_H_

#include <QApplication>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include "setup/installation.h"
#include "setup/startup.h"
#include "core/ui/desktop.h"
#include "core/ui/form_conventions.h"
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

}  // namespace duvo::testing

#endif  // DUVO_TESTS_SUPPORT_UI_FIXTURE_H_
