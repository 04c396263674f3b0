#include "demo/demo_data.h"
#include "support/ui_fixture.h"

#include <gtest/gtest.h>

#include <QtTest>

#include "core/db/migrations.h"
#include "access/login.h"
#include "shared/config_file.h"

namespace duvo::testing {

BoxRecorder::BoxRecorder() {
  ui::SetBoxHandler([this](const ui::BoxRecord& record) {
    boxes_.push_back(record);
    if (answers_.empty()) return ui::Answer::kYes;
    ui::Answer a = answers_.front();
    answers_.pop_front();
    return a;
  });
}

BoxRecorder::~BoxRecorder() { ui::SetBoxHandler(nullptr); }

DesktopFixture::DesktopFixture(const std::string& admin_password) {
  InstallOptions options;
  options.admin_password = admin_password;
  options.demo = DemoCompany();
  InstallResult result = CreateInstallation(dir_.path(), options, clock_);
  if (!result.ok) throw std::runtime_error(result.message);
  std::string message;
  if (StartUp(session_, dir_.path(), clock_, &message) != 0) throw std::runtime_error(message);
  settings_ = std::make_unique<SettingsStore>(config_dir_ / "duvo.conf");
  LoadStartLists(session_, *settings_);
  desktop_ = std::make_unique<ui::Desktop>(
      session_, clock_, *settings_, ReadLoginSettings(ConfigFile(dir_.path() / kConfigFileName)));
}

void DesktopFixture::LogInToDemoCompany() {
  session_.state.UserID = "ADMIN";
  session_.state.IsAdmin = true;
  std::string message;
  if (!SelectCompany(session_, CompanyChoice{"01", ""}, false, clock_, &message)) {
    throw std::runtime_error(message);
  }
}

void DesktopFixture::AddCompany(const std::string& coid, const std::string& name,
                                const std::string& user) {
  session_.connectionPublic->Execute("INSERT INTO Company (COID, CONAME, COCPNO) VALUES (?, ?, ?)",
                                     {coid, name, "1B00000" + coid.substr(1)});
  session_.connectionPublic->Execute(
      "INSERT INTO URight (URUID, URCOID, URSYSNEW, URPFNEW, URPFAPROVE) VALUES (?, ?, 1, 1, 1)",
      {user, coid});
  db::OpenDatabase(db::DbKind::kData, dir_.path() / CompanyDbName(coid), "",
                   db::MigrationContext{clock_.TodayAD()}, true);
}

void TypeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

namespace {

// One look for the new modal window; each later look is a timer of its own, so nothing keeps
// itself alive once the action ran.
void PollForModal(QWidget* before, std::function<void(QWidget*)> action) {
  QWidget* now = QApplication::activeModalWidget();
  if (now && now != before && now->isVisible()) {
    action(now);
    return;
  }
  QTimer::singleShot(10, [before, action = std::move(action)]() mutable {
    PollForModal(before, std::move(action));
  });
}

}  // namespace

void WhenModalShown(std::function<void(QWidget*)> action) {
  QWidget* before = QApplication::activeModalWidget();
  QTimer::singleShot(0, [before, action = std::move(action)]() mutable {
    PollForModal(before, std::move(action));
  });
}

}  // namespace duvo::testing
