// Takes the pictures of docs/screenshots on a fresh demonstration installation: the login window,
// the main window of an administrator, and the working windows of a day filled with the demo's
// data (each picture named after its window), their reports' previews, and the box an unexpected
// error is shown in.
// Run through scripts/screenshots.sh.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "access/ui/login_window.h"
#include "access/ui/main_window.h"
#include "authorization/auth_query.h"
#include "authorization/auth_send.h"
#include "authorization/ui/ach_auth_window.h"
#include "authorization/ui/auth_query_windows.h"
#include "authorization/ui/auth_result_window.h"
#include "authorization/ui/auth_send_window.h"
#include "authorization/ui/group_windows.h"
#include "authorization/ui/menu_items.h"
#include "core/ui/form_conventions.h"
#include "core/ui/input_controls.h"
#include "core/ui/print_panel.h"
#include "debit/debit_query.h"
#include "debit/records.h"
#include "debit/result_import.h"
#include "debit/upload.h"
#include "debit/ui/ach_debit_window.h"
#include "debit/ui/debit_after_windows.h"
#include "debit/ui/debit_exchange_window.h"
#include "debit/ui/debit_lists.h"
#include "debit/ui/debit_windows.h"
#include "debit/ui/file_register_window.h"
#include "exchange/ui/format_windows.h"
#include "shared/big5_codec.h"
#include "debit/ui/notice_send.h"
#include "debit/ui/result_rules_window.h"
#include "masterdata/ui/company_windows.h"
#include "masterdata/ui/customer_import_window.h"
#include "masterdata/ui/customer_windows.h"
#include "masterdata/ui/mailing_window.h"
#include "masterdata/ui/master_windows.h"
#include "masterdata/ui/menu_items.h"
#include "report/ui/report_preview.h"
#include "setup/backup.h"
#include "setup/ui/maintenance_windows.h"
#include "shared/big5_codec.h"
#include "support/auth_answers.h"
#include "support/db_rows.h"
#include "support/mail_server.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"
#include "upgrade/package.h"
#include "upgrade/ui/upgrade_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The application font is set before any window is built, so every picture uses one face and
  // size.
  QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK TC"), 10));
  duvo::ui::InstallQtTranslation();
  // The first argument names the output folder. Without it, the pictures go to docs/screenshots
  // under the working directory.
  const QString out =
      argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
  // mkpath also makes missing parents. Its result is not checked, so an unwritable folder only
  // shows up at the first failed save.
  QDir().mkpath(out);
  duvo::testing::DesktopFixture fixture("Admin123");
  // The recorder lives for the whole run. With an empty queue it answers Yes, so windows that ask
  // for confirmation carry on by themselves.
  duvo::testing::BoxRecorder boxes;

  duvo::ui::TFrmLoginPwd login(fixture.desktop(), false);
  login.show();
  // The waits let the event loop show and paint the window before keys are sent to it and before
  // it is grabbed.
  QTest::qWait(300);
  QTest::keyClicks(login.userIdEdit(), "ADMIN");
  QTest::keyClicks(login.passwordEdit(), "Admin123");
  QTest::qWait(200);
  // This is the only failed save that is reported by name. Later failed saves end the run with
  // exit code 1 and no message.
  if (!login.grab().save(out + "/login.png")) {
    std::cerr << "cannot write " << (out + "/login.png").toStdString() << "\n";
    return 1;
  }
  QTest::keyClick(&login, Qt::Key_F2);
  // After F2 the dialog must have been accepted. Otherwise the run stops and prints the window's
  // status text.
  if (login.result() != QDialog::Accepted) {
    std::cerr << "login failed: " << login.statusText().toStdString() << "\n";
    return 1;
  }

  duvo::ui::TFrmMainZam main_window(fixture.desktop());
  // Every window family is registered before BuildMenu is called.
  duvo::ui::RegisterMasterDataWindows(main_window, fixture.desktop());
  duvo::ui::RegisterAuthorizationWindows(main_window, fixture.desktop());
  duvo::ui::RegisterMaintenanceWindows(main_window, fixture.desktop());
  duvo::ui::RegisterExchangeWindows(main_window, fixture.desktop());
  main_window.BuildMenu();
  main_window.resize(1280, 800);
  main_window.show();
  QTest::qWait(300);
  // Open the system menu so the picture shows what an administrator can reach.
  QMenu* system = nullptr;
  // The system menu is found by the object name of its action on the menu bar. If no action has
  // that name, system stays null and the picture shows the menu bar closed.
  for (QAction* action : main_window.menuBar()->actions()) {
    if (action->objectName() == "MumS") system = action->menu();
  }
  if (system) {
    // Making its action the active one opens the menu without a mouse click.
    main_window.menuBar()->setActiveAction(system->menuAction());
    QTest::qWait(300);
  }
  // Grabbing the screen over the window's frame also catches the open menu's popup, which a grab
  // of the widget alone would not draw.
  QPixmap picture = main_window.screen()->grabWindow(0, main_window.x(), main_window.y(),
                                                     main_window.frameGeometry().width(),
                                                     main_window.frameGeometry().height());
  // When the screen cannot be read (a null or all-gray image), the window's own rendering is used
  // instead.
  if (picture.isNull() || picture.toImage().allGray()) picture = main_window.grab();
  if (!picture.save(out + "/main.png")) return 1;
  // The menu is hidden so it does not lie over the windows pictured next.
  if (system) system->hide();

  // The upload window after listing the demo's debit date: one record is held back in red.
  fixture.session().connectionData->Execute(
      "UPDATE ACMPAY SET APDBKACTOUT = '' WHERE APDSEQ = (SELECT MAX(APDSEQ) FROM ACMPAY)");
  // The account of the debit with the highest sequence was blanked just above, which is what gives
  // the listing its one held-back record.
  duvo::ui::TFrmN0AcmPayBk upload(fixture.desktop(), &main_window);
  upload.show();
  // The date goes in as the field's digits, the same text the later debit windows use for the
  // demo's debit date.
  upload.payDate()->setDigits(QStringLiteral("1151214"));
  upload.List();
  // The selection is cleared so a highlighted row does not cover the row colours in the picture.
  upload.grid()->clearSelection();
  QTest::qWait(300);
  if (!upload.grab().save(out + "/upload.png")) return 1;

  // The print preview of the listed records.
  duvo::report::ShowPreview(upload.Report(), &upload);
  // The preview opens as a top-level dialog of its own. So after a wait every top-level widget is
  // searched for a visible QPrintPreviewDialog, and if several are visible each saves over the
  // same file.
  QTest::qWait(800);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* preview = qobject_cast<QPrintPreviewDialog*>(w); preview && preview->isVisible()) {
      if (!preview->grab().save(out + "/preview.png")) return 1;
    }
  }
  // The preview is closed before the next window, so the next search cannot find this one still
  // visible.
  duvo::report::ClosePreview();
  QTest::qWait(200);

  // The authorization file window with the demo's unverified members chosen, and the delivery
  // sheet of one customer bank.
  {
    duvo::ui::TFrmS01CAPROBK auth_send(fixture.desktop(), {"1A000001", "0012"}, &main_window);
    auth_send.show();
    auth_send.Select();
    // ToggleAll comes after Select, so it acts on the members Select has just listed.
    auth_send.ToggleAll();
    auth_send.grid()->clearSelection();
    QTest::qWait(300);
    if (!auth_send.grab().save(out + "/auth_send.png")) return 1;
    duvo::report::ShowPreview(auth_send.Sheet(), &auth_send);
    QTest::qWait(800);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* preview = qobject_cast<QPrintPreviewDialog*>(w); preview && preview->isVisible()) {
        if (!preview->grab().save(out + "/auth_sheet.png")) return 1;
        // The list after the cover letter.
        if (auto* pages = preview->findChild<QPrintPreviewWidget*>()) {
          // setCurrentPage counts from 1, so 2 is the second page.
          pages->setCurrentPage(2);
          QTest::qWait(300);
          if (!preview->grab().save(out + "/auth_sheet_list.png")) return 1;
        }
      }
    }
    duvo::report::ClosePreview();
    QTest::qWait(200);
  }

  // The help of the authorization file window, and the two pictures of the customer window it
  // opens (docs/help keeps them: an empty customer, and a member with its groups).
  {
    duvo::ui::TFrmHelp help(&main_window);
    help.show();
    QTest::qWait(300);
    if (!help.grab().save(out + "/auth_help.png")) return 1;
  }
  {
    // An empty number and an empty list open the window blank. The member picture passes its
    // customer both as the window's customer and as the only entry of the list.
    duvo::ui::TFrmS5ACmE blank(fixture.desktop(), "", {}, &main_window);
    blank.show();
    QTest::qWait(300);
    if (!blank.grab().save(out + "/customer_edit_1.png")) return 1;
    duvo::ui::TFrmS5ACmE member(fixture.desktop(), "A010000006", {"A010000006"}, &main_window);
    member.show();
    QTest::qWait(300);
    if (!member.grab().save(out + "/customer_edit_2.png")) return 1;
  }
  // The calendar of a date field: ROC year, Chinese weekday heads, weekends marked.
  {
    // The calendar opens on the same day as the fixture's fixed clock.
    duvo::ui::TFrmPickDate calendar(QDate(2026, 12, 11), duvo::kDateRocYYYMMDD, nullptr,
                                    &main_window);
    calendar.show();
    QTest::qWait(300);
    if (!calendar.grab().save(out + "/calendar.png")) return 1;
  }

  // The bank's answer to the demo's unverified members: one refused, the rest verified.
  {
    duvo::db::Connection& data = *fixture.session().connectionData;
    const std::filesystem::path request = fixture.home() / "FSCDF.TXT";
    // The batch takes the members that SelectMembers finds with empty criteria and is written to
    // FSCDF.TXT in the installation folder. Its ok flag decides whether the answer pictures are
    // made at all.
    const duvo::authorization::AuthBatchResult sent = duvo::authorization::WriteNewAuthBatch(
        data, {"1A000001", "0012"}, "1151214", duvo::authorization::SelectMembers(data, {}),
        request, fixture.clock());
    if (sent.ok) {
      // The answer is built from the request file just written, with the three codes given.
      duvo::testing::WriteFile(
          fixture.home() / "ANSWER.TXT",
          duvo::testing::AnswerAuthFile(duvo::testing::ReadFile(request), {"00", "51", "13"}));
      duvo::ui::TFrmS01EAPROBR answers(fixture.desktop(), &main_window);
      answers.show();
      answers.pathEdit()->setText(QString::fromStdString((fixture.home() / "ANSWER.TXT").string()));
      answers.Import();
      QTest::qWait(300);
      if (!answers.grab().save(out + "/auth_result.png")) return 1;
      // The all-rows choice is checked before Report is called, so the preview is built with it.
      answers.choice(duvo::authorization::AuthResultRows::kAll)->setChecked(true);
      duvo::report::ShowPreview(answers.Report(), &answers);
      QTest::qWait(800);
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* preview = qobject_cast<QPrintPreviewDialog*>(w);
            preview && preview->isVisible()) {
          if (!preview->grab().save(out + "/auth_result_preview.png")) return 1;
        }
      }
      duvo::report::ClosePreview();
      QTest::qWait(200);
    } else {
      // A batch that could not be written skips both pictures with a message but does not end the
      // run.
      std::cerr << "no authorization answer picture: " << sent.message << "\n";
    }
  }

  // The authorization queries after that batch was answered.
  {
    duvo::ui::TFrmS01FAPROQ members(fixture.desktop(), &main_window);
    members.show();
    members.Query();
    members.grid()->clearSelection();
    QTest::qWait(300);
    if (!members.grab().save(out + "/auth_members.png")) return 1;
    duvo::report::ShowPreview(members.Report(), &members);
    QTest::qWait(800);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* preview = qobject_cast<QPrintPreviewDialog*>(w); preview && preview->isVisible()) {
        if (!preview->grab().save(out + "/auth_members_preview.png")) return 1;
      }
    }
    duvo::report::ClosePreview();
    QTest::qWait(200);
    // The history window gets the member's row and its history read straight from the company
    // database. It is parented to the members query window.
    duvo::ui::TFrmS01FAPROQLog log(
        fixture.desktop(), {"A010000007", "吳宗翰", "G01", "10001"},
        duvo::authorization::MemberHistory(*fixture.session().connectionData, "G01", "10001",
                                           "A010000007"),
        &members);
    log.show();
    QTest::qWait(300);
    if (!log.grab().save(out + "/auth_history.png")) return 1;
  }
  {
    duvo::ui::TFrmS01FAPROQB requests(fixture.desktop(), &main_window);
    requests.show();
    requests.copyDate()->setDigits(QStringLiteral("1151211"));
    // CopyDateLeft is called as if the date field had just been left, before the batch number is
    // filled in.
    requests.CopyDateLeft();
    requests.batch()->setText(QStringLiteral("11512140"));
    requests.Query();
    requests.grid()->clearSelection();
    QTest::qWait(300);
    if (!requests.grab().save(out + "/auth_requests.png")) return 1;
    // Here Print opens the preview itself, so the same search over top-level widgets finds it.
    requests.Print();
    QTest::qWait(800);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* preview = qobject_cast<QPrintPreviewDialog*>(w); preview && preview->isVisible()) {
        if (!preview->grab().save(out + "/auth_requests_preview.png")) return 1;
      }
    }
    duvo::report::ClosePreview();
    QTest::qWait(200);
  }

  // The ACH authorization import after reading a small file without the ID check: a row held
  // back in green (the ID length), one in red (another company's record), a reply text.
  {
    // The problems that BuildRecord gathers are not looked at. A record it cannot build becomes an
    // empty line in the file.
    auto detail = [](const std::string& customer, const std::string& id_no,
                     const std::string& initiator, const std::string& bank,
                     const std::string& reply) {
      std::vector<duvo::FieldProblem> problems;
      return duvo::BuildRecord(duvo::authorization::AchAuthDetailLayout(),
                               duvo::FieldValues{{"initiator", initiator},
                                                 {"bank_branch", bank},
                                                 {"account", "00012345678901"},
                                                 {"id_no", id_no},
                                                 {"customer", customer},
                                                 {"kind", "A"},
                                                 {"presenting", "0990023"},
                                                 {"listed_kind", "R"},
                                                 {"reply", reply}},
                               problems)
          .value_or("");
    };
    duvo::testing::TempDir dir;
    // The four detail lines sit between a BOF line and an EOF trailer, each line ending in CR LF.
    const std::string file =
        "BOF\r\n" + detail("A010000001", "A123456789", "83120451", "0990012", "0") + "\r\n" +
        detail("A020000002", "B223456719", "83120451", "0110015", "2") + "\r\n" +
        detail("A020000003", "12345676", "83120451", "0220017", "0") + "\r\n" +
        detail("B010000009", "F128765439", "12345676", "0990035", "G") + "\r\nEOF00000004\r\n";
    duvo::testing::WriteFile(dir / "ACH.TXT", file);
    duvo::ui::TFrmS01DAPROBKR ach_auth(fixture.desktop(), &main_window);
    ach_auth.show();
    ach_auth.pathEdit()->setText(QString::fromStdString((dir / "ACH.TXT").string()));
    // The ID check is switched off before Read, so Read takes the file without it.
    ach_auth.idCheck()->setChecked(false);
    ach_auth.Read();
    ach_auth.grid()->clearSelection();
    QTest::qWait(300);
    if (!ach_auth.grab().save(out + "/ach_auth.png")) return 1;
  }

  // The copy window with the refused debits of a batch, and the query of their debit date in
  // every state.
  fixture.session().connectionData->Execute(
      "UPDATE ACMPAY SET APDSTAT = '00', APDCOPYDATE = '20261211', APDPATCHNO = '01', "
      "APDRSCODE = '4001', APDSTATMSG = '存款不足' WHERE APDSEQ IN (SELECT APDSEQ FROM ACMPAY "
      "ORDER BY APDSEQ LIMIT 3)");
  // The three lowest sequences were just made refused debits of one copy batch with the same code
  // and message. Now the lowest of them gets a success code, so two of the three keep the refused
  // one.
  fixture.session().connectionData->Execute(
      "UPDATE ACMPAY SET APDRSCODE = '0000', APDSTATMSG = '' WHERE APDSEQ = (SELECT MIN(APDSEQ) "
      "FROM ACMPAY)");
  {
    duvo::ui::TFrmN0AcmPayDataCopy copy(fixture.desktop(), &main_window);
    copy.show();
    copy.copyDate()->setDigits(QStringLiteral("1151211"));
    copy.FillBatches();
    // Index 0 is the first batch that FillBatches found for that copy date.
    copy.batch()->setCurrentIndex(0);
    copy.failedOnly()->setChecked(true);
    copy.List();
    copy.grid()->clearSelection();
    QTest::qWait(300);
    if (!copy.grab().save(out + "/debit_copy.png")) return 1;
  }
  {
    duvo::ui::TFrmN02QAcmData query(fixture.desktop(), &main_window);
    query.show();
    query.startDate()->setDigits(QStringLiteral("1151214"));
    query.endDate()->setDigits(QStringLiteral("1151214"));
    // All four status boxes are checked before List.
    for (int i = 0; i < 4; ++i) query.statusBox(i)->setChecked(true);
    query.List();
    query.grid()->clearSelection();
    QTest::qWait(300);
    if (!query.grab().save(out + "/debit_query.png")) return 1;
  }
  // The result-code rules of a company, and the report of a run over the three refused debits
  // (made up from the plan, so the demo's data stay as they are for the pictures after it).
  {
    // Each rule is a code pattern, a set of action flags joined with |, and two counts. The "40*"
    // pattern comes after the exact codes.
    const std::vector<duvo::debit::ResultRule> rules = {
        {"4001", duvo::debit::kActRetry | duvo::debit::kActNotify, 3, 2},
        {"4002", duvo::debit::kActSuspend | duvo::debit::kActNotify, 0, 0},
        {"40*", duvo::debit::kActNotify, 0, 0}};
    if (duvo::debit::SaveRules(*fixture.session().connectionData, rules)) return 1;
    duvo::ui::TFrmN0AcmPayRule rules_window(fixture.desktop(), &main_window);
    rules_window.show();
    QTest::qWait(300);
    if (!rules_window.grab().save(out + "/result_rules.png")) return 1;
    // The sequences carrying the refused code are collected in sequence order, to be handed to
    // PlanRules.
    std::vector<std::string> failed;
    fixture.session().connectionData->QueryEach(
        "SELECT APDSEQ FROM ACMPAY WHERE APDRSCODE = '4001' ORDER BY APDSEQ", {},
        [&failed](const duvo::db::Row& r) {
          failed.push_back(r.Text("APDSEQ"));
          return true;
        });
    // Nothing is run: each planned item is copied by value and given its outcome here, so the
    // company database is left as it was.
    duvo::debit::RulePlan plan = duvo::debit::PlanRules(
        *fixture.session().connectionPublic, *fixture.session().connectionData, rules, failed);
    duvo::debit::RuleRun run;
    int n = 0;
    for (duvo::debit::RuleItem item : plan.items) {
      // The first item is shown as stopped and only notified. Each later one is shown as retried
      // and notified, and counted in run.retried. Since n has already been incremented, the second
      // item's sequence ends in 7 (5 + 2) and the third's in 8.
      if (n++ == 0) {
        item.reasons.emplace_back("已達重扣次數上限 2 次");
        item.taken = duvo::debit::kActNotify;
        item.notice_outcome = "已寄出";
      } else {
        item.taken = duvo::debit::kActRetry | duvo::debit::kActNotify;
        item.retry_seq = "20261211000" + std::to_string(5 + n);
        item.retry_date = "20261217";
        item.notice_outcome = "已寄出";
        ++run.retried;
      }
      run.items.push_back(item);
    }
    duvo::ui::TFrmN0AcmPayRuleReport report(fixture.desktop(), run, &main_window);
    report.show();
    QTest::qWait(300);
    // Once the picture is taken, the rules are saved empty again so the later windows run without
    // them. The result of that save is ignored.
    if (!report.grab().save(out + "/result_rules_report.png")) return 1;
    (void)duvo::debit::SaveRules(*fixture.session().connectionData, {});
  }

  // The ACH debit import after reading a file of the demo's payers: two transactions are held
  // back with their problems.
  {
    // Each payer line is a 160-byte fixed record, filled by put with 1-based positions: put(34,
    // ...) writes from index 33.
    std::string file = "BOFACHP01\r\n";
    const std::pair<const char*, const char*> payers[] = {{"A010000001", "0000001500"},
                                                          {"A010000002", "0005000001"},
                                                          {"A010000004", "0000002250"},
                                                          {"A010009999", "0000001000"},
                                                          {"B010000002", "0000012800"}};
    for (const auto& [customer, amount] : payers) {
      // The unknown customer pays from an account of the master, so only its number is wrong.
      const std::string known = std::string(customer) == "A010009999" ? "A010000003" : customer;
      // The payer is looked up under known, so the unknown customer number still comes with a real
      // account, ID and bank.
      const auto payer = duvo::debit::CustomerPayerOf(*fixture.session().connectionData,
                                                      *fixture.session().connectionPublic, known);
      std::string line(160, ' ');
      auto put = [&line](std::size_t pos, const std::string& value) {
        line.replace(pos - 1, value.size(), value);
      };
      put(1, "N01901000001");
      // Without a payer, the bank, account and ID fields stay blank.
      if (payer) {
        put(34, payer->bank + payer->branch);
        // The account is left-padded with zeros to 14 characters, so an 11-digit account gets
        // three leading zeros.
        put(41, std::string(14 - payer->account.size(), '0') + payer->account);
        put(78, payer->id_no);
      }
      put(55, amount);
      put(109, customer);
      // The memo text is converted to Big5 bytes before it goes into the record.
      put(129, *duvo::ToBig5("十二月管理費"));
      file += line + "\r\n";
    }
    file += "EOFACHP01\r\n";
    const QString path = out + "/ACH.TXT";
    // The file is written into the output folder for Read to take, and is removed after its
    // pictures.
    std::ofstream(path.toStdString(), std::ios::binary) << file;
    duvo::ui::TFrmN0AcmPayIn ach(fixture.desktop(), &main_window);
    ach.show();
    ach.pathEdit()->setText(path);
    ach.Read();
    ach.grid()->clearSelection();
    QTest::qWait(300);
    if (!ach.grab().save(out + "/ach_debit.png")) return 1;
    // Its import panel with the first group chosen, and the printed list of the failures.
    {
      // The panel is built over the ACH window and lives only inside this block, so it is gone
      // before the failure report opens.
      duvo::ui::AchImportPanel panel(fixture.desktop(), ach);
      panel.show();
      panel.group()->setCurrentIndex(0);
      panel.payDate()->setDigits(QStringLiteral("1151221"));
      panel.dueDate()->setDigits(QStringLiteral("1151228"));
      QTest::qWait(200);
      if (!panel.grab().save(out + "/ach_debit_panel.png")) return 1;
    }
    ach.failuresChoice()->setChecked(true);
    duvo::report::ShowPreview(ach.Report(), &ach);
    QTest::qWait(800);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* preview = qobject_cast<QPrintPreviewDialog*>(w); preview && preview->isVisible()) {
        if (!preview->grab().save(out + "/ach_debit_report.png")) return 1;
      }
    }
    duvo::report::ClosePreview();
    QTest::qWait(200);
    QFile::remove(path);
  }

  // The debit import in the company's layout: a comma-separated definition, a file with one
  // amount over the limit, and its group panel.
  {
    std::string error;
    // The layout is parsed from JSON against the public database and saved there as the
    // debit-import layout that the exchange window reads with. If parsing gives no layout, the run
    // ends.
    const auto format = duvo::exchange::FormatFromJson(
        *fixture.session().connectionPublic, duvo::exchange::kDebitIn, nlohmann::json::parse(R"({
          "file_type": "text", "layout": "delimited", "separator": ",", "qualifier": "\"",
          "header": true, "date_format": 1, "date_separator": "/",
          "columns": [{"name": "cust"}, {"name": "bank"}, {"name": "branch"},
            {"name": "account"}, {"name": "id"}, {"name": "amount"}, {"name": "paid"},
            {"name": "due"}, {"name": "cross"}],
          "bindings": [{"field": "WKOTHERNO", "column": "cust"},
            {"field": "WKBKIDOUT", "column": "bank"}, {"field": "WKBRIDOUT", "column": "branch"},
            {"field": "WKBKACTOUT", "column": "account"}, {"field": "WKOTHERSNID", "column": "id"},
            {"field": "WKCASH", "column": "amount"}, {"field": "WKPAYDATE", "column": "paid"},
            {"field": "WKDUEDATE", "column": "due"}, {"field": "WKCROSSNO", "column": "cross"}]})"),
        &error);
    if (!format) return 1;
    duvo::exchange::SaveFormat(*fixture.session().connectionPublic, *format);
    std::string file = "cust,bank,branch,account,id,amount,paid,due,cross\r\n";
    const std::pair<const char*, const char*> debits[] = {
        {"A010000001", "1500"}, {"A010000002", "5000001"}, {"A010000004", "2250"},
        {"B010000002", "12800"}};
    for (const auto& [customer, amount] : debits) {
      const auto payer = duvo::debit::CustomerPayerOf(*fixture.session().connectionData,
                                                      *fixture.session().connectionPublic, customer);
      // A customer without a payer is left out of the file, not written with blanks.
      if (!payer) continue;
      file += std::string(customer) + "," + payer->bank + "," + payer->branch + "," +
              payer->account + "," + payer->id_no + "," + amount + ",2026/12/21,2026/12/28,\r\n";
    }
    const QString path = out + "/NRDefIn.TXT";
    // The whole file goes out in Big5, header line included.
    std::ofstream(path.toStdString(), std::ios::binary) << *duvo::ToBig5(file);
    duvo::ui::TFrmN01AAcmPayData exchange(fixture.desktop(), &main_window);
    exchange.show();
    exchange.pathEdit()->setText(path);
    // Confirm reads the file at the path just typed, using the layout saved above.
    exchange.Confirm();
    QTest::qWait(300);
    if (!exchange.grab().save(out + "/debit_exchange.png")) return 1;
    {
      duvo::ui::DebitExchangePanel panel(fixture.desktop(), exchange, true);
      panel.show();
      QTest::qWait(200);
      if (!panel.grab().save(out + "/debit_exchange_panel.png")) return 1;
    }
    QFile::remove(path);
  }

  // The mailing window with a few customers left out, the label sheets and the registered-mail
  // list in the preview.
  {
    // grab_preview waits for the preview, saves each visible one under the name, closes it and
    // reports whether a save happened. If no preview is found it returns false, and the run fails.
    auto grab_preview = [&out](const QString& name) {
      QTest::qWait(800);
      bool saved = false;
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* preview = qobject_cast<QPrintPreviewDialog*>(w);
            preview && preview->isVisible()) {
          saved = preview->grab().save(out + "/" + name);
        }
      }
      duvo::report::ClosePreview();
      QTest::qWait(200);
      return saved;
    };
    duvo::ui::TFrmS5CCtmP mailing(fixture.desktop(), &main_window);
    mailing.show();
    // Toggle flips rows 2 and 5 by their index in the model.
    mailing.model()->Toggle(2);
    mailing.model()->Toggle(5);
    mailing.registeredChoice()->setChecked(true);
    mailing.startEdit()->setText(QStringLiteral("000012"));
    mailing.grid()->clearSelection();
    QTest::qWait(300);
    if (!mailing.grab().save(out + "/mailing.png")) return 1;
    // With the registered-mail choice, F9 leads straight to a preview. For labels, a print panel
    // comes first.
    QTest::keyClick(&mailing, Qt::Key_F9);
    if (!grab_preview("mailing_registered.png")) return 1;
    mailing.labelsChoice()->setChecked(true);
    // The action is queued before F9, since a modal panel shown by the key press holds that press
    // until it closes. The polling timers fire inside the panel's own loop.
    duvo::testing::WhenModalShown([](QWidget* panel) {
      if (auto* print_panel = qobject_cast<duvo::ui::TPrintPanel*>(panel)) {
        // The output kind is set to preview before F2, so grab_preview finds a preview window.
        print_panel->setKind(duvo::OutputKind::kPreview);
        QTest::keyClick(print_panel, Qt::Key_F2);
      }
    });
    QTest::keyClick(&mailing, Qt::Key_F9);
    if (!grab_preview("mailing_labels.png")) return 1;
  }

  // The customer import reading a small CSV file in the company's layout: two new customers, a
  // rejected row and a duplicate of a demo customer; then its report of the failures.
  {
    const char* json = R"({"file_type": "text", "header": true,
        "columns": [{"name": "no"}, {"name": "name"}, {"name": "id"}, {"name": "bank"},
                    {"name": "branch"}, {"name": "account"}, {"name": "acname"}, {"name": "remark"}],
        "bindings": [{"field": "WKCTID", "column": "no"}, {"field": "WKCTNAME", "column": "name"},
                     {"field": "WKCTIDNO", "column": "id"}, {"field": "WKBANKID1", "column": "bank"},
                     {"field": "WKBANKID2", "column": "branch"}, {"field": "WKACNO", "column": "account"},
                     {"field": "WKRMNAME", "column": "acname"}, {"field": "WKREMARK", "column": "remark"}]})";
    std::string error;
    const std::optional<duvo::exchange::CompanyFormat> format = duvo::exchange::FormatFromJson(
        *fixture.session().connectionPublic, duvo::exchange::kCustomerIn, nlohmann::json::parse(json),
        &error);
    if (!format) return 1;
    duvo::exchange::SaveFormat(*fixture.session().connectionPublic, *format);
    const QString path = out + "/customers.txt";
    // Of the four rows, two are new, the third has a dash in its number, and the fourth repeats a
    // demo customer's number with another account. The file is written in Big5 like the debit file
    // above.
    std::ofstream(path.toStdString(), std::ios::binary)
        << *duvo::ToBig5(
               "no,name,id,bank,branch,account,acname,remark\r\n"
               "Z010000001,王小明,A123456789,099,0012,001-1000001-0,王小明,新住戶\r\n"
               "Z010000002,李美華,B223456782,011,0015,12345678901,李美華,\r\n"
               "Z01-000003,陳大文,C120000008,999,9999,99988877766,陳大文,\r\n"
               "A010000001,林志明,D120000001,099,0012,5550001112,林志明,換帳號\r\n");
    duvo::ui::TFrmS5ECtmIn import(fixture.desktop(), &main_window);
    import.show();
    import.pathEdit()->setText(path);
    import.Read();
    import.grid()->clearSelection();
    QTest::qWait(300);
    if (!import.grab().save(out + "/customer_import.png")) return 1;
    import.failuresChoice()->setChecked(true);
    duvo::report::ShowPreview(import.Report(), &import);
    QTest::qWait(800);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* preview = qobject_cast<QPrintPreviewDialog*>(w); preview && preview->isVisible()) {
        if (!preview->grab().save(out + "/customer_import_report.png")) return 1;
      }
    }
    duvo::report::ClosePreview();
    QTest::qWait(200);
    QFile::remove(path);
  }

  // The mail settings of the notices, filled as a company would fill them.
  {
    duvo::MailSettings mail;
    mail.server.host = "smtp.example.com.tw";
    mail.server.user = "billing";
    mail.sender_address = "billing@example.com.tw";
    mail.sender_name = "澄心社區管理委員會";
    (void)duvo::WriteMailSettings(
        duvo::ConfigFile(fixture.session().state.AppDir / duvo::kConfigFileName), mail,
        std::string("demo-password"), fixture.clock().Now());
    // The settings were written to the installation's configuration file before the window was
    // built. The write's result is ignored.
    duvo::ui::TFrmMailSetting settings(fixture.desktop(), &main_window);
    settings.show();
    QTest::qWait(300);
    if (!settings.grab().save(out + "/mail_settings.png")) return 1;
  }

  // The busy panel while the notices go out to a loopback mail server, with its stop button.
  {
    // StartTls mode together with the test authority's CA file lets the client's certificate check
    // pass against the loopback server.
    duvo::testing::MailServer server(duvo::testing::MailServer::Mode::kStartTls);
    duvo::MailSettings mail;
    mail.server.host = "127.0.0.1";
    mail.server.port = server.port();
    mail.server.ca_file = duvo::testing::MailServer::CaFile();
    mail.sender_address = "billing@example.com.tw";
    mail.pause_seconds = 5;
    (void)duvo::WriteMailSettings(
        duvo::ConfigFile(fixture.session().state.AppDir / duvo::kConfigFileName), mail,
        std::nullopt, fixture.clock().Now());
    // The notices of the demo's debits of the day, from the query window that sends them.
    duvo::ui::TFrmN02QAcmData query_window(fixture.desktop(), &main_window);
    query_window.show();
    query_window.startDate()->setDigits(QStringLiteral("1151214"));
    query_window.endDate()->setDigits(QStringLiteral("1151214"));
    query_window.List();
    bool saved = false;
    // The picture is taken from a 100 ms timer that runs while SendNoticesOfList runs. On the
    // first tick where the stop button exists and is enabled and the server has taken at least one
    // message, the window is grabbed and Stop is clicked.
    QTimer shooter;
    shooter.setInterval(100);
    QObject::connect(&shooter, &QTimer::timeout, [&] {
      auto* stop = query_window.findChild<QPushButton*>("BtnStopMail");
      if (!stop || !stop->isEnabled() || server.messages().empty()) return;
      saved = query_window.grab().save(out + "/mail_sending.png");
      stop->click();
    });
    shooter.start();
    duvo::ui::SendNoticesOfList(fixture.desktop(), &query_window);
    shooter.stop();
    // If no tick ever met those conditions, nothing was saved and the run fails.
    if (!saved) return 1;
  }

  // Master-data and debit forms a clerk fills in every day.
  {
    // shoot shows a window, waits for it to paint and reports whether its picture was saved under
    // the name given.
    auto shoot = [&out](QWidget& window, const QString& name) {
      window.show();
      QTest::qWait(300);
      return window.grab().save(out + "/" + name + ".png");
    };
    duvo::ui::TFrmS4AAcNoE account(fixture.desktop(), "", &main_window);
    // The number is typed key by key, so the field's own key handling runs instead of a setText.
    QTest::keyClicks(account.numberEdit(), "00210000018");
    if (!shoot(account, "account_edit")) return 1;
    account.close();
    duvo::ui::TFrmS1AcpE company(fixture.desktop(), &main_window);
    company.OpenEdit("01");
    if (!shoot(company, "company_edit")) return 1;
    company.close();
    duvo::ui::TFrmS8HolidayE holiday(fixture.desktop(), "", &main_window);
    if (!shoot(holiday, "holiday_edit")) return 1;
    holiday.close();
    duvo::ui::TFrmS8ECustGroupKeyG group_keys(fixture.desktop(), &main_window);
    if (!shoot(group_keys, "group_keys")) return 1;
    group_keys.close();
    duvo::ui::TFrmS5ACmE customer(fixture.desktop(), "", {}, &main_window);
    customer.field("CTGRP")->setText(QStringLiteral("A01"));
    // Each setText is followed by the matching Left call, so whatever the window does on leaving
    // that field has happened before the picture.
    customer.CategoryLeft();
    customer.field("CTNAME")->setText(QStringLiteral("澄川社區管理委員會第二期住戶服務中心"));
    customer.field("CTBKID1")->setText(QStringLiteral("099"));
    customer.BankLeft();
    customer.field("CTBRID1")->setText(QStringLiteral("0012"));
    customer.BranchLeft();
    if (!shoot(customer, "customer_add")) return 1;
    customer.close();
    // APDSEQ values of rows with status '99' are collected. The last one is opened, with the whole
    // list handed along. With none, the debit picture is skipped.
    const std::vector<std::string> waiting = duvo::testing::ColumnValues(
        *fixture.session().connectionData, "ACMPAY", "APDSEQ", "APDSTAT = '99'");
    if (!waiting.empty()) {
      duvo::ui::TFrmN0AcmPayE debit(fixture.desktop(), waiting.back(), waiting, &main_window);
      if (!shoot(debit, "debit_edit")) return 1;
      debit.close();
    }
    duvo::ui::TFrmN0AcmPayBKBR result(fixture.desktop(), &main_window);
    if (!shoot(result, "debit_result")) return 1;
    result.close();
  }

  // Database maintenance: the backup window after a backup of everything, the restore window on
  // that folder, the compact and the database password windows.
  {
    const std::filesystem::path bak = fixture.home() / "BAK";
    std::filesystem::create_directories(bak);
    std::string error;
    // The backup folder is stored before the backup window opens. The error text is not looked at.
    duvo::WriteBackupSettings(fixture.session().state, {bak.string(), ""}, &error);
    duvo::ui::TFrmS2BBakup backup(fixture.desktop(), duvo::ui::TFrmS2BBakup::Mode::kBackup,
                                  false, &main_window);
    backup.show();
    backup.ChooseAll();
    backup.Run();
    // Everything chosen again for the next run.
    backup.ChooseAll();
    QTest::qWait(200);
    if (!backup.grab().save(out + "/backup.png")) return 1;
    duvo::ui::TFrmS2BBakup restore(fixture.desktop(), duvo::ui::TFrmS2BBakup::Mode::kRestore,
                                   false, &main_window);
    restore.show();
    QTest::qWait(200);
    if (!restore.grab().save(out + "/restore.png")) return 1;
    duvo::ui::TFrmS2AIndexR compact(fixture.desktop(), &main_window);
    compact.show();
    QTest::qWait(200);
    if (!compact.grab().save(out + "/compact.png")) return 1;
    duvo::ui::TFrmChangeDBPassword password(fixture.desktop(), &main_window);
    password.show();
    QTest::qWait(200);
    if (!password.grab().save(out + "/db_password.png")) return 1;
  }

  // The upgrade tool after a manual run: a package that adds a column to every company file and
  // brings a new program, applied to a copy of the installation's configuration and databases.
  {
    namespace fs = std::filesystem;
    // The upgrade runs in a temporary folder of its own, so the fixture's installation is left
    // untouched. The folder is removed when the block ends.
    const duvo::testing::TempDir scene;
    const fs::path home = scene / "home", programs = scene / "programs", src = scene / "pkg";
    fs::create_directories(home);
    // Only these five files are copied, and copy_file throws if any of them is missing.
    for (const char* name : {"RIVIZADAZ.INI", "Public.db", "Data.db", "Data01.db", "Work.db"}) {
      fs::copy_file(fixture.home() / name, home / name);
      // What the open connections wrote lately may still be in the journal.
      const std::string wal = std::string(name) + "-wal";
      if (fs::exists(fixture.home() / wal)) fs::copy_file(fixture.home() / wal, home / wal);
    }
    duvo::testing::WriteFile(programs / "duvo", "old program");
    duvo::testing::WriteFile(src / "Version.txt", "1.0\r\n");
    duvo::testing::WriteFile(src / "Update/1/Upgrade.TXT",
                             "[Data]\r\nALTER TABLE CTBASE ADD COLUMN CTUPGRADED TEXT\r\n");
    duvo::testing::WriteFile(src / "Update/1/duvo", "new program");
    // A fresh key pair: its public text goes into the copied configuration, and its secret is
    // given to PackFolder for the package.
    const duvo::upgrade::KeyPair key = duvo::upgrade::GenerateKeyPair();
    (void)duvo::ConfigFile(home / duvo::kConfigFileName)
        .Write("UPGRADEPUBKEYS", key.public_text, true);
    (void)duvo::upgrade::PackFolder(src, key.secret, scene / "duvo-1.0.tar.gz");
    duvo::ui::UpgradeSetup setup;
    setup.home = home;
    setup.programs = programs;
    setup.user_settings = scene / "duvo.conf";
    duvo::ui::TmUpgrade upgrade(setup);
    upgrade.serverEdit()->setText(QStringLiteral("proxy.example.com.tw"));
    upgrade.portEdit()->setText(QStringLiteral("8080"));
    upgrade.manualButton()->setChecked(true);
    upgrade.packageEdit()->setText(QString::fromStdString((scene / "duvo-1.0.tar.gz").string()));
    upgrade.show();
    // Answering Yes ahead of time means the first box StartUpgrade shows takes that answer from
    // the queue.
    boxes.Answer(duvo::ui::Answer::kYes);  // "開始執行更新?"
    upgrade.StartUpgrade(true);
    QTest::qWait(200);
    if (!upgrade.grab().save(out + "/upgrade.png")) return 1;
  }

  // The register of the bank files after the day: the authorization file and its answer from
  // above, the debit date's upload, and a file refused as no answer of the bank.
  {
    duvo::db::Connection& data = *fixture.session().connectionData;
    duvo::db::Connection& pub = *fixture.session().connectionPublic;
    duvo::debit::UploadCompany company;
    // Only when the company can upload: the rows of that date without problems form the upload,
    // and the transfer type is taken from the last row listed.
    if (duvo::debit::CompanyForUpload(pub, fixture.session().state.CompanyID, &company)) {
      std::vector<std::string> seqs;
      std::string transfer_type;
      duvo::debit::ListUploadRows(data, {"20261214", "", "", "", ""}, fixture.clock().TodayAD(),
                                  [&](const duvo::debit::UploadRow& row) {
                                    transfer_type = row.transfer_type;
                                    if (row.problems.empty()) seqs.push_back(row.seq);
                                    return true;
                                  });
      (void)duvo::debit::WriteNewUpload(data, company, "20261214", transfer_type, seqs, false,
                                        fixture.home() / "ACMPAY2026121401.txt", "ADMIN",
                                        fixture.clock());
    }
    // A one-line RESULT.TXT is imported as a bank result, and the import's outcome is ignored.
    duvo::testing::WriteFile(fixture.home() / "RESULT.TXT", "1\r\n");
    (void)duvo::debit::ImportBankResult(pub, data, fixture.home() / "RESULT.TXT", {},
                                        {"ADMIN", &fixture.clock()});
    duvo::ui::TFrmFileRegister files(fixture.desktop(), &main_window);
    files.show();
    files.List();
    QTest::qWait(300);
    if (!files.grab().save(out + "/file_register.png")) return 1;
  }

  // The company's own layouts: the chooser, and the text designer over a small CSV sample of
  // debits with three fields bound.
  {
    duvo::ui::TFrmSBTnsType chooser(fixture.desktop(), &main_window);
    chooser.kind(1)->setChecked(true);
    chooser.show();
    QTest::qWait(200);
    if (!chooser.grab().save(out + "/format_chooser.png")) return 1;
    // value_or("") means a failed conversion writes an empty sample file.
    const std::string sample = duvo::ToBig5(
        "用戶編號,客戶名稱,扣款金額,扣款日\r\n"
        "A0001,\"王大明\",1500,2026/12/14\r\n"
        "A0002,\"陳小華\",820,2026/12/14\r\n").value_or("");
    duvo::testing::WriteFile(fixture.home() / "debits.csv", sample);
    duvo::ui::TFrmSBTnsTxt text(fixture.desktop(), "NRDefIn", &main_window);
    text.show();
    text.pathEdit()->setText(QString::fromStdString((fixture.home() / "debits.csv").string()));
    text.delimitedLayout()->setChecked(true);
    text.header()->setChecked(true);
    text.dateFormat()->setCurrentIndex(1);
    text.dateSeparator()->setText(QStringLiteral("/"));
    // The layout defined for the debit import above is set aside: the sample's own columns.
    boxes.Answer(duvo::ui::Answer::kNo);
    boxes.Answer(duvo::ui::Answer::kNo);
    if (text.ReadSample()) {
      // Number, name, amount and debit date onto their system fields.
      const std::pair<int, int> bindings[] = {{0, 0}, {1, 1}, {2, 7}, {3, 8}};
      for (const auto& [column, field] : bindings) {
        text.columnsGrid()->setCurrentCell(column, 0);
        text.fieldsGrid()->setCurrentCell(field, 0);
        text.Bind();
      }
      text.fieldsGrid()->scrollToTop();
    }
    QTest::qWait(200);
    if (!text.grab().save(out + "/format_text.png")) return 1;
    text.Leave();

    // A fixed layout of result lines: three boundaries set on the ruler, the fourth column
    // current, the pointer's byte in the status line.
    const std::string fixed = duvo::ToBig5(
        "1A00000101000001王大明    000000150000002026121400\r\n"
        "1A00000101000002陳小華    000000082000002026121499\r\n"
        "1A00000101000003林志明    000000225000002026121400\r\n").value_or("");
    duvo::testing::WriteFile(fixture.home() / "result.txt", fixed);
    duvo::ui::TFrmSBTnsTxt ruler(fixture.desktop(), "RRDefIn", &main_window);
    ruler.show();
    ruler.pathEdit()->setText(QString::fromStdString((fixture.home() / "result.txt").string()));
    ruler.columnCount()->setValue(5);
    if (ruler.ReadSample()) {
      ruler.columnsGrid()->selectRow(0);
      // Each CloseColumn call sets a boundary at the byte given.
      for (int end : {16, 26, 36}) ruler.CloseColumn(end);
      // The transaction number and the amount onto their system fields.
      for (const auto& [column, field] : {std::pair{0, 0}, std::pair{2, 1}}) {
        ruler.columnsGrid()->setCurrentCell(column, 0);
        ruler.fieldsGrid()->setCurrentCell(field, 0);
        ruler.Bind();
      }
      ruler.fieldsGrid()->scrollToTop();
      ruler.columnsGrid()->selectRow(3);
      // The move is sent straight to the ruler widget, 4 pixels left of the x of byte 40's
      // boundary, with no buttons held.
      QMouseEvent move(QEvent::MouseMove,
                       QPointF(duvo::ui::FixedRuler::BoundaryX(40) - 4, 40),
                       QPointF(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(ruler.ruler(), &move);
    }
    QTest::qWait(200);
    if (!ruler.grab().save(out + "/format_fixed.png")) return 1;
    ruler.Leave();
  }

  // The box of an error that escaped a window's action, as the clerk sees it.
  duvo::ui::SetBoxHandler(nullptr);
  // The box handler was cleared just above, so ShowError shows a real modal box. The timer fires
  // while that box is open, grabs it and closes it. Its save is not checked.
  QTimer::singleShot(500, [&out] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      box->grab().save(out + "/error.png");
      box->close();
    }
  });
  // The upload window from the start of the run is still alive here and serves as the error box's
  // parent.
  duvo::ui::ShowError(&upload, QStringLiteral("資料庫使用中，請稍後再試。"));
  std::cout << "pictures written to " << out.toStdString() << "\n";
  return 0;
}
