/*
 * Builds what window tests run in: a demo installation created and started in a temporary folder
 * with a desktop context over it, a box handler that records boxes and answers them from a queue,
 * and helpers that type keys, wait for modal windows and look at drawn pixels. The constructor's
 * steps depend on each other: install, start the session, load the settings store, then build the
 * desktop from the installation's login settings. The row helpers at the end use plain SQL on the
 * public or company connection, so a test can check stored rows without the code under test.
 */
#include "support/ui_fixture.h"

#include <gtest/gtest.h>

#include <QtTest>

#include "access/login.h"
#include "core/db/migrations.h"
#include "core/password_hash.h"
#include "demo/demo_data.h"
#include "shared/config_file.h"

namespace duvo::testing {

BoxRecorder::BoxRecorder() {
  // The lambda captures this, which is why the destructor clears the handler. With No and then Yes
  // queued, the first box gets No, the second Yes, and every later box Yes.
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
  // The windows under test speak Chinese in Qt's own texts too, as in the program.
  static const bool translated = ui::InstallQtTranslation();
  (void)translated;
  InstallOptions options;
  options.admin_password = admin_password;
  options.demo = DemoCompany();
  InstallResult result = CreateInstallation(dir_.path(), options, clock_);
  if (!result.ok) throw std::runtime_error(result.message);
  std::string message;
  // Any non-zero return from StartUp counts as a failure, and its message becomes the exception
  // text.
  if (StartUp(session_, dir_.path(), clock_, &message) != 0) throw std::runtime_error(message);
  settings_ = std::make_unique<SettingsStore>(config_dir_ / "duvo.conf");
  LoadStartLists(session_, *settings_);
  desktop_ = std::make_unique<ui::Desktop>(
      session_, clock_, *settings_, ReadLoginSettings(ConfigFile(dir_.path() / kConfigFileName)));
}

void DesktopFixture::LogInToDemoCompany() {
  // The administrator is put straight into the session state, without going through the login
  // window.
  session_.state.UserID = "ADMIN";
  session_.state.IsAdmin = true;
  std::string message;
  if (!SelectCompany(session_, CompanyChoice{"01", ""}, false, clock_, &message)) {
    throw std::runtime_error(message);
  }
}

void DesktopFixture::AddCompany(const std::string& coid, const std::string& name,
                                const std::string& user) {
  // The third value is "1B00000" followed by the id without its first character, so "02" gives
  // "1B000002".
  session_.connectionPublic->Execute("INSERT INTO Company (COID, CONAME, COCPNO) VALUES (?, ?, ?)",
                                     {coid, name, "1B00000" + coid.substr(1)});
  session_.connectionPublic->Execute(
      "INSERT INTO URight (URUID, URCOID, URSYSNEW, URPFNEW, URPFAPROVE) VALUES (?, ?, 1, 1, 1)",
      {user, coid});
  // Opens the new company's data database at its file in the installation folder, with the fixed
  // clock's day given to the migrations.
  db::OpenDatabase(db::DbKind::kData, dir_.path() / CompanyDbName(coid), "",
                   db::MigrationContext{clock_.TodayAD()}, true);
}

void TypeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    // Each character is sent as its own key click, with an unknown key code and the character as
    // its text, so characters with no key of their own still arrive.
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

namespace {

// One look for the new modal window; each later look is a timer of its own, so nothing keeps
// itself alive once the action ran.
void PollForModal(QWidget* before, std::function<void(QWidget*)> action) {
  QWidget* now = QApplication::activeModalWidget();
  // A modal widget that was already up when WhenModalShown was called is passed over, and the new
  // one must also be visible.
  if (now && now != before && now->isVisible()) {
    action(now);
    return;
  }
  // Every 10 ms a new single-shot timer carries the action on. Once the window is found, no timer
  // is left pending.
  QTimer::singleShot(10, [before, action = std::move(action)]() mutable {
    PollForModal(before, std::move(action));
  });
}

}  // namespace

void WhenModalShown(std::function<void(QWidget*)> action) {
  QWidget* before = QApplication::activeModalWidget();
  // The first look runs from the event loop, after the caller has gone on to the step that opens
  // the window.
  QTimer::singleShot(0, [before, action = std::move(action)]() mutable {
    PollForModal(before, std::move(action));
  });
}

bool DrawnInColour(QWidget* widget, const std::function<bool(const QColor&)>& colour) {
  // Pixels are tested row by row, and the loop stops at the first match. An empty grab gives
  // false.
  const QImage picture = widget->grab().toImage();
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (colour(picture.pixelColor(x, y))) return true;
    }
  }
  return false;
}

}  // namespace duvo::testing

namespace duvo::testing {

void SetStoredPassword(db::Connection& pub, const std::string& uid, const std::string& password) {
  pub.Execute("UPDATE UserInfo SET UPASSWORD = ? WHERE UID = ?", {HashPassword(password), uid});
}

std::string StoredPasswordHash(db::Connection& pub, const std::string& uid) {
  return pub.Scalar("SELECT UPASSWORD FROM UserInfo WHERE UID = ?", {uid}).AsText();
}

void SetAdministratorFlag(db::Connection& pub, const std::string& uid, bool admin) {
  pub.Execute("UPDATE UserInfo SET UADMFG = ? WHERE UID = ?", {admin, uid});
}

void RemoveAllRights(db::Connection& pub) { pub.Execute("DELETE FROM URight"); }

void AddUserRow(db::Connection& pub, const std::string& uid, const std::string& name,
                const std::string& password, bool admin, const std::string& debit_right_in) {
  pub.Execute(
      "INSERT INTO UserInfo (UID, UNAME, UPASSWORD, UADMFG, UALOGERROR) VALUES (?, ?, ?, ?, 0)",
      {uid, name, password.empty() ? std::string() : HashPassword(password), admin});
  if (!debit_right_in.empty()) {
    pub.Execute("INSERT INTO URight (URUID, URCOID, URPFNEW) VALUES (?, ?, 1)",
                {uid, debit_right_in});
  }
}

long long CustomerStateRows(db::Connection& data, const std::string& customer,
                            const std::optional<std::string>& group) {
  if (!group) {
    return data.Scalar("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CTID = ?", {customer}).AsInt();
  }
  return data
      .Scalar("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CTID = ? AND GRPCODE = ?", {customer, *group})
      .AsInt();
}

long long CustomerMemberships(db::Connection& data, const std::string& customer) {
  return data.Scalar("SELECT COUNT(*) FROM CTGRP WHERE CTID = ?", {customer}).AsInt();
}

long long GroupMemberships(db::Connection& data, const std::string& group) {
  return data.Scalar("SELECT COUNT(*) FROM CTGRP WHERE GRPCODE = ?", {group}).AsInt();
}

long long GroupStateRows(db::Connection& data, const std::string& group) {
  return data.Scalar("SELECT COUNT(*) FROM CTGRPDETAIL WHERE GRPCODE = ?", {group}).AsInt();
}

std::string OperationLogMessage(db::Connection& data, const std::string& customer,
                                const std::string& group) {
  return data.Scalar("SELECT WKMSG FROM OPLOG WHERE CTID = ? AND GRPCODE = ?", {customer, group})
      .AsText();
}

std::string AuthorizationSerialCounter(db::Connection& data) {
  return data.Scalar("SELECT TRNNO FROM ACMPATCHNO").AsText();
}

}  // namespace duvo::testing
