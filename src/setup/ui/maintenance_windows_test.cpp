/*
 * Drives the backup, restore, compact and password windows through a desktop fixture logged in to
 * the demo company, then checks the archive files written, the message box texts and the session
 * state. Helpers rename company "01" so a test can tell whether a restore brought old data back,
 * point the backup settings at a folder under the fixture home, and answer the modal
 * archive-password dialog from a timer. Each test builds its own fixture, so no state passes
 * between tests. BoxRecorder or SetBoxHandler catches every box the windows show.
 */
#include "setup/ui/maintenance_windows.h"

#include <QtTest>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/db/sqlite_connection.h"
#include "masterdata/companies.h"
#include "setup/backup.h"
#include "setup/db_maintenance.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;
namespace fs = std::filesystem;

namespace {

// Loads company "01", sets its name and COBACKUP, and saves it. COBACKUP is what makes the exit
// backup start by itself. QVERIFY fails the test and returns from this helper if the company is
// missing or the update is refused.
void SetCompanyName(db::Connection& pub, const std::string& name, bool exit_backup = false) {
  std::optional<masterdata::CompanyForm> form = masterdata::LoadCompany(pub, "01");
  QVERIFY(form.has_value());
  form->values["CONAME"] = name;
  form->COBACKUP = exit_backup;
  const masterdata::CompanyCheck check = masterdata::UpdateCompany(pub, *form);
  QVERIFY2(!check.refused(), check.message.c_str());
}

std::string CompanyName(DesktopFixture& f) {
  // Reads the name back through the public connection, so a test sees what the database holds, not
  // only the session's copy.
  return masterdata::LoadCompany(*f.session().connectionPublic, "01")->Get("CONAME");
}

// The backup folder the windows start in.
fs::path UseBackupFolder(DesktopFixture& f) {
  const fs::path folder = f.home() / "BAK";
  fs::create_directories(folder);
  std::string error;
  // The second settings field is left empty. A failure throws, so broken setup is not mistaken for
  // a window result.
  if (!WriteBackupSettings(f.session().state, {folder.string(), ""}, &error)) {
    throw std::runtime_error(error);
  }
  return folder;
}

// Answers the archive password dialog each time it opens, in turn from `answers` (nothing:
// 取消), and keeps the prompts it saw.
class PasswordAnswers : public QObject {
 public:
  // The timer keeps firing while a modal dialog runs its own event loop, so it can answer while
  // the test is still blocked inside the F2 key click.
  explicit PasswordAnswers(std::deque<std::optional<QString>> answers)
      : answers_(std::move(answers)) {
    connect(&timer_, &QTimer::timeout, this, &PasswordAnswers::Poll);
    timer_.start(10);
  }
  QStringList prompts;

 private:
  void Poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // Modal windows other than the password dialog are left to the box recorder. Once the answers
    // are used up it does nothing more, so prompts counts only the askings it answered.
    if (!dialog || dialog->objectName() != "DlgArchivePassword" || answers_.empty()) return;
    // Records the dialog's label before answering, so a later asking's wording can be checked.
    prompts << dialog->findChild<QLabel*>()->text();
    const std::optional<QString> answer = answers_.front();
    answers_.pop_front();
    if (answer) {
      dialog->findChild<QLineEdit*>("EdtArchivePassword")->setText(*answer);
      dialog->findChild<QPushButton*>("BtnOk")->click();
    } else {
      dialog->findChild<QPushButton*>("BtnCancel")->click();
    }
  }
  std::deque<std::optional<QString>> answers_;
  QTimer timer_;
};

}  // namespace

class MaintenanceWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  void ExitBackupRunsByItselfForACompanyThatAsksForIt() {
    DesktopFixture f;
    f.LogInToDemoCompany();
    const fs::path folder = UseBackupFolder(f);
    {
      // Without COBACKUP the window waits for the clerk.
      TFrmS2BBakup window(f.desktop(), TFrmS2BBakup::Mode::kExitBackup, false);
      QVERIFY(!window.automatic());
    }
    SetCompanyName(*f.session().connectionPublic, CompanyName(f), true);
    BoxRecorder boxes;
    // No box appears, and archives for the public database and company 01 are written with the
    // first volume suffix. The backup date is stored in the settings.
    QVERIFY(RunExitBackup(f.desktop(), false, nullptr));
    QVERIFY(boxes.boxes().empty());
    QVERIFY(fs::exists(folder / "Public20261211.001"));
    QVERIFY(fs::exists(folder / "Data0120261211.001"));
    QCOMPARE(ReadBackupSettings(f.session().state).date, std::string("115/12/11"));
  }

  void ExitBackupMakesTheDefaultFolderOfANewInstallation() {
    DesktopFixture f;
    f.LogInToDemoCompany();
    const fs::path folder = f.session().state.AppDir / "BAK";
    // Removing AppDir/BAK shows that the exit backup creates its default folder itself.
    fs::remove_all(folder);
    SetCompanyName(*f.session().connectionPublic, CompanyName(f), true);
    BoxRecorder boxes;
    QVERIFY(RunExitBackup(f.desktop(), false, nullptr));
    QVERIFY(boxes.boxes().empty());
    QVERIFY(fs::exists(folder / "Data0120261211.001"));
  }

  void LeavingTheExitBackupWithoutRunningAsksFirst() {
    DesktopFixture f;
    f.LogInToDemoCompany();
    UseBackupFolder(f);
    BoxRecorder boxes;
    boxes.Answer(Answer::kCancel);
    TFrmS2BBakup window(f.desktop(), TFrmS2BBakup::Mode::kExitBackup, false);
    window.show();
    // The first F10 gets the cancelled answer, so the window stays open and leaving is not
    // allowed. The second F10 ends with leaving allowed.
    QTest::keyClick(&window, Qt::Key_F10);
    QCOMPARE(boxes.LastText(), QStringLiteral("公司資料尚未備份，確定離開?"));
    QVERIFY(!window.leavingAllowed());
    QTest::keyClick(&window, Qt::Key_F10);
    QVERIFY(window.leavingAllowed());
  }

  void BackupThenRestoreInTheWindows() {
    DesktopFixture f;
    f.LogInToDemoCompany();
    const fs::path folder = UseBackupFolder(f);
    const std::string name = CompanyName(f);
    BoxRecorder boxes;
    {
      TFrmS2BBakup backup(f.desktop(), TFrmS2BBakup::Mode::kBackup);
      QCOMPARE(backup.pathEdit()->text(), QString::fromStdString(folder.string()));
      QCOMPARE(backup.offeredList()->item(0)->text(), QStringLiteral("00 公用資料庫"));
      backup.show();
      // Both offered lines are moved to the chosen list, and F2 backs both up. Afterwards the
      // chosen list is empty and the last-date label shows the new date.
      backup.ChooseAll();
      QTest::keyClick(&backup, Qt::Key_F2);
      QCOMPARE(backup.statusLabel()->text(), QStringLiteral("資料庫備份完畢!"));
      QCOMPARE(backup.lastDateLabel()->text(), QStringLiteral("上次備份日期：115/12/11"));
      QCOMPARE(backup.chosenList()->count(), 0);
    }
    // Renaming after the backup lets the restore prove that it replaced the data.
    SetCompanyName(*f.session().connectionPublic, "改過的名稱");
    {
      TFrmS2BBakup restore(f.desktop(), TFrmS2BBakup::Mode::kRestore);
      QCOMPARE(restore.dateEdit()->text(), QStringLiteral("115/12/11"));
      // The restore lists the two archives just made, the public one and company 01's.
      QCOMPARE(restore.offeredList()->count(), 2);
      restore.show();
      restore.ChooseAll();
      QTest::keyClick(&restore, Qt::Key_F2);
      // The restore first warns that every user must be offline.
      QVERIFY(boxes.LastText().startsWith(QStringLiteral("回存前請確定所有使用者都離線！")));
      QCOMPARE(restore.statusLabel()->text(), QStringLiteral("資料庫回存完畢!"));
    }
    QCOMPARE(CompanyName(f), name);
    QCOMPARE(f.session().state.CompanyName, name);
  }

  // Archives made before the database password changed: the window asks for the password they
  // were made under; given it (after a wrong one), the data comes back under the installation's
  // password. Giving up changes nothing.
  void RestoreAsksForThePasswordOfArchivesOfAnotherOne() {
    DesktopFixture f;
    f.LogInToDemoCompany();
    const fs::path folder = UseBackupFolder(f);
    const std::string name = CompanyName(f);
    // The archive is made directly under the current key, and only then is the key changed through
    // the window. That leaves the archives under a password the installation no longer uses.
    const std::string archive_key = f.session().db_key;
    BackupRequest request;
    request.ids = {"00", "01"};
    request.folder = folder;
    request.date_ad = "20261211";
    request.key = archive_key;
    QVERIFY(BackupDatabases(f.session().state, request).ok);
    BoxRecorder boxes;
    {
      TFrmChangeDBPassword window(f.desktop());
      window.newEdit()->setText("new-key");
      window.confirmEdit()->setText("new-key");
      window.Confirm();
      QCOMPARE(f.session().db_key, std::string("new-key"));
    }
    SetCompanyName(*f.session().connectionPublic, "改過的名稱");

    // The first pass gives up at the first prompt. The second pass gives a wrong password and then
    // the right one.
    for (const bool give : {false, true}) {
      PasswordAnswers answers(give ? std::deque<std::optional<QString>>{
                                         QStringLiteral("wrong"), Q(archive_key)}
                                   : std::deque<std::optional<QString>>{std::nullopt});
      TFrmS2BBakup restore(f.desktop(), TFrmS2BBakup::Mode::kRestore);
      restore.show();
      restore.ChooseAll();
      QTest::keyClick(&restore, Qt::Key_F2);
      QCOMPARE(answers.prompts.value(0),
               QStringLiteral("備份檔的資料庫密碼與本系統不同，\n請輸入備份時的資料庫密碼："));
      if (!give) {
        QCOMPARE(answers.prompts.size(), 1);
        QCOMPARE(restore.statusLabel()->text(),
                 QStringLiteral("錯誤: Public20261211：備份檔的資料庫密碼與本系統不同，無法回存"));
        QCOMPARE(CompanyName(f), std::string("改過的名稱"));
        continue;
      }
      QCOMPARE(answers.prompts.size(), 2);
      // A wrong password brings a second prompt with different wording.
      QCOMPARE(answers.prompts[1], QStringLiteral("備份檔的資料庫密碼不符，請重新輸入："));
      QCOMPARE(restore.statusLabel()->text(), QStringLiteral("資料庫回存完畢!"));
    }
    QCOMPARE(CompanyName(f), name);
    QCOMPARE(f.session().db_key, std::string("new-key"));
    // Every password-protected file now opens with the new key, so restored data was re-keyed to
    // the installation's password.
    for (const fs::path& file : PasswordProtectedFiles(f.home())) {
      QVERIFY(db::OpenSqlite(file, db::SqliteOptions{"new-key"}) != nullptr);
    }
  }

  // A backup to a removable drive that fills up asks for the next disk; a disk put in full is
  // asked for again with the reason.
  void AFullRemovableDriveAsksForTheNextDisk() {
    DesktopFixture f;
    f.LogInToDemoCompany();
    const fs::path mount = f.home() / "usb";
    fs::create_directories(mount);
    // The fake drive holds 8 KiB. free_bytes returns what is left after the files under mount.
    constexpr std::uint64_t kCapacity = 8 * 1024;
    int media = 0;
    QStringList texts;
    // Each request for a disk moves everything on mount to a fresh shelf folder, as if the disk
    // were swapped. At the first swap, media becomes 1 and a kCapacity-byte file is written, so
    // the new disk starts full.
    SetBoxHandler([&](const BoxRecord& box) {
      texts << box.text;
      if (box.text.startsWith(QStringLiteral("請放置 "))) {
        // The disk comes out, another goes in; the first one given is full already.
        const fs::path shelf = f.home() / ("disk" + std::to_string(media++));
        fs::create_directories(shelf);
        for (const auto& entry : fs::directory_iterator(mount)) {
          fs::rename(entry.path(), shelf / entry.path().filename());
        }
        if (media == 1) {
          std::ofstream(mount / "photo.jpg") << std::string(kCapacity, 'x');
        }
      }
      return Answer::kOk;
    });
    BackupMedium medium;
    medium.removable = [](const fs::path&) { return true; };
    medium.free_bytes = [&](const fs::path&) -> std::uint64_t {
      std::uint64_t used = 0;
      for (const auto& entry : fs::recursive_directory_iterator(mount)) {
        if (entry.is_regular_file()) used += entry.file_size();
      }
      // For example, with 3000 bytes used it returns 5192. With 8192 or more used it returns 0,
      // and that triggers the second asking.
      return used >= kCapacity ? 0 : kCapacity - used;
    };
    {
      TFrmS2BBakup window(f.desktop(), TFrmS2BBakup::Mode::kBackup);
      window.setMedium(medium);
      window.pathEdit()->setText(QString::fromStdString(mount.string()));
      window.show();
      window.ChooseAll();
      QTest::keyClick(&window, Qt::Key_F2);
      QCOMPARE(window.statusLabel()->text(), QStringLiteral("資料庫備份完畢!"));
    }
    SetBoxHandler(nullptr);
    QVERIFY2(texts.size() >= 2, qPrintable(texts.join('|')));
    const QRegularExpression question(
        QStringLiteral("^請放置 (Public|Data01)20261211\\.(\\d{3}) 磁片 #(\\d+)$"));
    const QRegularExpressionMatch first = question.match(texts[0]);
    QVERIFY2(first.hasMatch(), qPrintable(texts[0]));
    // The archive's volume suffix and the disk number asked for must be equal.
    QCOMPARE(first.captured(2).toInt(), first.captured(3).toInt());
    // The full disk makes the window repeat the same request with the reason appended.
    QCOMPARE(texts[1], texts[0] + QStringLiteral("容量不足,請置換磁片!"));
    for (int i = 2; i < texts.size(); ++i) {
      QVERIFY2(question.match(texts[i]).hasMatch(), qPrintable(texts[i]));
    }
  }

  void BackupToAFolderThatDoesNotExistIsRefused() {
    DesktopFixture f;
    f.LogInToDemoCompany();
    BoxRecorder boxes;
    TFrmS2BBakup window(f.desktop(), TFrmS2BBakup::Mode::kBackup);
    window.pathEdit()->setText(QString::fromStdString((f.home() / "nowhere").string()));
    window.ChooseAll();
    // Run is called directly without showing the window. A missing folder is refused with a box,
    // and the chosen list is emptied.
    window.Run();
    QCOMPARE(boxes.LastText(), QStringLiteral("這個路徑錯誤!"));
    QCOMPARE(window.chosenList()->count(), 0);
  }

  void RestoreDateFallsBackToTheLastArchive() {
    DesktopFixture f;
    f.LogInToDemoCompany();
    const fs::path folder = UseBackupFolder(f);
    BackupRequest request;
    request.ids = {"00", "01"};
    request.folder = folder;
    // The only archive is for an earlier day than the fixture's date. Opening in restore mode
    // therefore reports the missing archive, falls back to the latest archive date, and lists both
    // files.
    request.date_ad = "20261205";
    request.key = f.session().db_key;
    QVERIFY(BackupDatabases(f.session().state, request).ok);
    BoxRecorder boxes;
    TFrmS2BBakup window(f.desktop(), TFrmS2BBakup::Mode::kRestore);
    QCOMPARE(boxes.LastText(), QStringLiteral("找不到20261211回存檔!"));
    QCOMPARE(window.dateEdit()->text(), QStringLiteral("115/12/05"));
    QCOMPARE(window.offeredList()->count(), 2);
  }

  void CompactEmptiesEveryWorkTable() {
    DesktopFixture f;
    f.LogInToDemoCompany();
    BoxRecorder boxes;
    TFrmS2AIndexR window(f.desktop());
    const int tables = window.pendingList()->count();
    QVERIFY(tables > 0);
    // The confirmation box comes first and the completion box comes last. Every table moves from
    // the pending list to the cleared list, and the session still has a work connection
    // afterwards.
    window.Run();
    QVERIFY(!boxes.boxes().empty());
    QCOMPARE(boxes.boxes().front().text, QStringLiteral("重整工作資料庫,請確定是否執行?"));
    QCOMPARE(boxes.LastText(), QStringLiteral("重整完畢!!"));
    QCOMPARE(window.pendingList()->count(), 0);
    QCOMPARE(window.clearedList()->count(), tables);
    QVERIFY(f.session().connectionWork != nullptr);
  }

  void DatabasePasswordIsSetOnEveryFile() {
    DesktopFixture f;
    f.LogInToDemoCompany();
    BoxRecorder boxes;
    TFrmChangeDBPassword window(f.desktop());
    window.newEdit()->setText("abc");
    window.confirmEdit()->setText("abd");
    // Mismatched entries are refused and both fields are cleared for retyping.
    window.Confirm();
    QCOMPARE(boxes.LastText(), QStringLiteral("新密碼與確認新密碼不同，請重新設定！"));
    QVERIFY(window.newEdit()->text().isEmpty() && window.confirmEdit()->text().isEmpty());

    // Surrounding spaces are trimmed, so the key set is "abc". The public and data connections
    // remain open after every file is re-keyed.
    window.newEdit()->setText(" abc ");
    window.confirmEdit()->setText(" abc ");
    window.Confirm();
    QCOMPARE(boxes.LastText(), QStringLiteral("密碼設定完成！\n"));
    QCOMPARE(f.session().db_key, std::string("abc"));
    for (const fs::path& file : PasswordProtectedFiles(f.home())) {
      QVERIFY(db::OpenSqlite(file, db::SqliteOptions{"abc"}) != nullptr);
    }
    QVERIFY(f.session().connectionPublic != nullptr && f.session().connectionData != nullptr);
  }
};

}  // namespace duvo::ui

// The moc include is needed because the Q_OBJECT test class is defined in this .cpp file.
QTEST_MAIN(duvo::ui::MaintenanceWindowsTest)
#include "maintenance_windows_test.moc"
