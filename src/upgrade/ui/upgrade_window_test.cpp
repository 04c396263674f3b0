/*
 * Drives TmUpgrade against a demo installation and a package that is freshly packed and signed for
 * each test. The tests cover the mode switch, the per-user proxy settings, the refusal while the
 * desktop program runs, a manual run, a download started by the marker and the refusal to close
 * mid-run. Each test builds its own Scene, so no files or settings carry over. BoxRecorder
 * captures message boxes and scripts the answers, and HttpsServer serves the package and its
 * signature, trusted through the CA file in UpgradeSetup.
 */
#include "upgrade/ui/upgrade_window.h"

#include <QtTest>
#include <filesystem>

#include "core/db/sqlite_connection.h"
#include "shared/config_file.h"
#include "support/demo_install.h"
#include "support/https_server.h"
#include "support/ui_fixture.h"
#include "upgrade/package.h"
#include "upgrade/proxy_settings.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
namespace fs = std::filesystem;

namespace {

// A demo installation, a programs folder and a signed package that adds a column to every
// company file and brings a new program.
struct Scene {
  Scene() {
    install.pub.reset();
    install.data.reset();
    // The "old program" text is what the package's Update/1/duvo must replace; the manual-run test
    // checks it afterwards.
    testing::WriteFile(programs() / "duvo", "old program");
    const fs::path src = work.path() / "src";
    testing::WriteFile(src / "Version.txt", "1.0\r\n");
    // The [Data] statement adds the CTUPGRADED column that Upgraded() looks for.
    testing::WriteFile(src / "Update/1/Upgrade.TXT",
                       "[Data]\r\nALTER TABLE CTBASE ADD COLUMN CTUPGRADED TEXT\r\n");
    testing::WriteFile(src / "Update/1/duvo", "new program");
    std::string secret, error;
    if (!upgrade::ReadSecretKeyFile(
            fs::path(DUVO_FIXTURES_DIR) / "upgrade/TEST-ONLY-builtin-key.secret", &secret,
            &error) ||
        !upgrade::PackFolder(src, secret, package()).ok) {
      // Failing here aborts the test instead of letting it run against a package that is missing
      // or unsigned.
      throw std::runtime_error("test package not made");
    }
  }
  fs::path programs() const { return work.path() / "programs"; }
  fs::path package() const { return work.path() / "duvo-1.0.tar.gz"; }
  UpgradeSetup Setup(bool desktop_running = false) const {
    UpgradeSetup setup;
    setup.home = install.dir.path();
    setup.programs = programs();
    setup.user_settings = work.path() / "duvo.conf";
    // Stands in for the single-instance lock: with desktop_running the claim fails.
    setup.claim_installation = [desktop_running] { return !desktop_running; };
    setup.ca_file = testing::HttpsServer::CaFile();
    return setup;
  }
  // Reads Data01.db's CTBASE columns; true only once the package's ALTER TABLE has been applied.
  bool Upgraded() const {
    auto db = db::OpenSqlite(install.dir / "Data01.db", {});
    for (const std::string& c : db->TableColumns("CTBASE")) {
      if (c == "CTUPGRADED") return true;
    }
    return false;
  }

  testing::DemoInstall install;
  testing::TempDir work;
};

}  // namespace

class UpgradeWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void ManualModeGreysTheProxyGroupAndTheAddress() {
    Scene s;
    TmUpgrade window(s.Setup());
    QCOMPARE(window.windowTitle(), QStringLiteral("系統升級作業"));
    QVERIFY(window.autoButton()->isChecked());
    QVERIFY(window.proxyGroup()->isEnabled());
    QVERIFY(window.addressEdit()->isEnabled());
    QVERIFY(!window.packageEdit()->isEnabled());
    // Checking manual_ alone switches auto_ off through the button group, which triggers
    // ApplyMode.
    window.manualButton()->setChecked(true);
    QVERIFY(!window.proxyGroup()->isEnabled());
    for (QLineEdit* e : {window.serverEdit(), window.portEdit(), window.userEdit(),
                         window.passwordEdit(), window.addressEdit()}) {
      QVERIFY(!e->isEnabled());
    }
    QVERIFY(window.packageEdit()->isEnabled());
    window.autoButton()->setChecked(true);
    QVERIFY(window.proxyGroup()->isEnabled());
  }

  void ProxySettingsAreKeptPerUserAndThePasswordNeverShown() {
    Scene s;
    {
      TmUpgrade window(s.Setup());
      // The padded server name is expected back trimmed when the window is opened again.
      window.serverEdit()->setText(QStringLiteral(" proxy.example "));
      window.portEdit()->setText(QStringLiteral("3128"));
      window.userEdit()->setText(QStringLiteral("clerk"));
      window.passwordEdit()->setText(QStringLiteral("s3cret"));
      // done() saves the fields because no run is in progress.
      window.done(0);
    }
    TmUpgrade again(s.Setup());
    QCOMPARE(again.serverEdit()->text(), QStringLiteral("proxy.example"));
    QCOMPARE(again.portEdit()->text(), QStringLiteral("3128"));
    QVERIFY(again.passwordEdit()->text().isEmpty());
    // The stored password is shown only as a placeholder hint.
    QVERIFY(!again.passwordEdit()->placeholderText().isEmpty());
    again.done(0);  // the empty field keeps the stored password
    QCOMPARE(upgrade::LoadProxySettings(SettingsStore(s.work.path() / "duvo.conf")).password,
             std::string("s3cret"));
  }

  void ARunningDesktopProgramStopsTheRunBeforeAnything() {
    Scene s;
    TmUpgrade window(s.Setup(true));
    window.manualButton()->setChecked(true);
    window.packageEdit()->setText(QString::fromStdString(s.package().string()));
    BoxRecorder boxes;
    window.StartUpgrade(true);
    // Exactly one box: the claim is checked before the confirmation question, so nothing is asked
    // or applied.
    QCOMPARE(boxes.boxes().size(), std::size_t{1});
    QCOMPARE(boxes.boxes()[0].title, QStringLiteral("警告訊息"));
    QCOMPARE(boxes.boxes()[0].text, QStringLiteral("請先將 DUVO 關閉後再執行更新！"));
    QVERIFY(!s.Upgraded());
  }

  void ManualRunAppliesThePackageAndShowsTheLog() {
    Scene s;
    TmUpgrade window(s.Setup());
    window.manualButton()->setChecked(true);
    window.packageEdit()->setText(QString::fromStdString(s.package().string()));
    BoxRecorder boxes;
    // Answering No returns before SaveProxy, the log is not cleared and no run starts.
    boxes.Answer(Answer::kNo);
    window.StartUpgrade(true);
    QCOMPARE(boxes.LastText(), QStringLiteral("開始執行更新?"));
    QVERIFY(!s.Upgraded());  // "No" stops

    boxes.Answer(Answer::kYes);
    window.StartUpgrade(true);
    QVERIFY(s.Upgraded());
    QCOMPARE(window.lastResult().exit_code, upgrade::kExitDone);
    QVERIFY(window.logBox()->toPlainText().contains(QStringLiteral("升級成功！原程式備份為 duvo_")));
    QCOMPARE(testing::ReadFile(s.programs() / "duvo"), std::string("new program"));
  }

  void TheAutoRunMarkerStartsADownloadWithoutAsking() {
    Scene s;
    testing::HttpsServer server;
    server.Serve("/pkg", testing::ReadFile(s.package()));
    server.Serve("/pkg.sig", testing::ReadFile(upgrade::SignaturePath(s.package())));
    QVERIFY(ConfigFile(s.install.dir / kConfigFileName)
                .Write("DUVOURL", server.Url("/pkg"), true)
                .ok);
    // The marker file that showEvent takes and deletes before starting the unattended run.
    testing::WriteFile(s.programs() / "Purge/0.0", "");
    BoxRecorder boxes;
    TmUpgrade window(s.Setup());
    // The address comes from DUVOURL in the installation's config file.
    QCOMPARE(window.addressEdit()->text(), QString::fromStdString(server.Url("/pkg")));
    window.show();
    // QTRY_VERIFY is needed because the run starts from a zero-delay timer after show().
    QTRY_VERIFY(s.Upgraded());
    QTRY_VERIFY(window.logBox()->toPlainText().startsWith(QStringLiteral("[duvo-upgrade]")));
    // No boxes at all: the auto-run path skips the question and the run raised no warning.
    QVERIFY(boxes.boxes().empty());
    QVERIFY(!fs::exists(s.programs() / "Purge/0.0"));
    QCOMPARE(window.downloadText()->text(), QStringLiteral("Done"));
  }

  // A close (the window's button, F10, the window manager) while the download is in progress is
  // refused; so is a second start. After the run the window closes as usual.
  void TheWindowStaysWhileARunIsInProgress() {
    Scene s;
    testing::HttpsServer server;
    server.Serve("/pkg", testing::ReadFile(s.package()));
    server.Serve("/pkg.sig", testing::ReadFile(upgrade::SignaturePath(s.package())));
    BoxRecorder boxes;
    TmUpgrade window(s.Setup());
    window.addressEdit()->setText(QString::fromStdString(server.Url("/pkg")));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool upgraded_at_close = true, visible_after_close = false, running_at_close = false;
    // Runs at the first moment the run lets events through: the download's progress.
    QTimer::singleShot(0, &window, [&] {
      running_at_close = window.running();
      upgraded_at_close = s.Upgraded();
      window.close();
      visible_after_close = window.isVisible();
      // With from_button false no question would be asked, so any box or request it caused would
      // show in the counts below.
      window.StartUpgrade(false);  // a second start is ignored
    });
    boxes.Answer(Answer::kYes);
    window.StartUpgrade(true);
    QVERIFY(running_at_close);
    QVERIFY(!upgraded_at_close);
    QVERIFY(visible_after_close);
    QCOMPARE(boxes.LastText(), QStringLiteral("升級作業進行中，請等待升級完成後再關閉視窗！"));
    // The second start raised no box, and the close added only the refusal.
    QCOMPARE(boxes.boxes().size(), std::size_t{2});  // the question and the refusal only
    QCOMPARE(window.lastResult().exit_code, upgrade::kExitDone);
    // Two requests prove the ignored second start did not download again.
    QCOMPARE(server.requests(), 2);  // the package and its signature, once
    QVERIFY(s.Upgraded());
    QVERIFY(!window.running());
    // With running_ cleared, F10 goes through Leave and done and the window closes.
    QTest::keyClick(&window, Qt::Key_F10);
    QVERIFY(!window.isVisible());
  }

  void FitsTheSmallestScreen() {
    Scene s;
    TmUpgrade window(s.Setup());
    window.show();
    // kScreenWidth and kScreenHeight bound the frame, including the window decorations.
    QVERIFY(window.frameGeometry().width() <= kScreenWidth);
    QVERIFY(window.frameGeometry().height() <= kScreenHeight);
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::UpgradeWindowTest)
#include "upgrade_window_test.moc"
