/*
 * Exercises the master-data windows through a DesktopFixture logged in to the demo company. Each
 * test drives a window with simulated keys and text, then checks both the widgets and the rows
 * read back through the masterdata and authorization functions. BoxRecorder captures each message
 * box so a test can compare its text and title, and its Answer call sets the reply to the next
 * question. F2 is the save key throughout. Emitting editingFinished stands in for focus leaving a
 * field, which is where most windows run their checks.
 */
#include "masterdata/ui/master_windows.h"

#include <QStyledItemDelegate>
#include <QtTest>

#include "authorization/groups.h"
#include "authorization/ui/code_windows.h"
#include "authorization/ui/group_windows.h"
#include "core/db/sqlite_connection.h"
#include "core/statements.h"
#include "masterdata/accounts.h"
#include "masterdata/reference_rows.h"
#include "masterdata/ui/bank_windows.h"
#include "masterdata/ui/company_windows.h"
#include "shared/big5_codec.h"
#include "shared/strings.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;
using duvo::testing::TypeText;

class MasterWindowsTest : public QObject {
  Q_OBJECT

  static QString PayTypeHint(DesktopFixture& f, const std::string& code) {
    for (const authorization::CodeEntry& e :
         authorization::CodeEntries(*f.session().connectionPublic, 0)) {
      if (e.code == code) return QString::fromStdString(e.hint);
    }
    return QString();
  }

 private slots:
  void BankEditRefusesDuplicatesAndAsksForABlankBranch() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS4BBkIdE editor(f.desktop());
    editor.OpenAdd(QStringLiteral("099"));
    editor.show();
    QTest::qWait(20);
    // The duplicate is reported while the code is typed, before any save, and the window loads the
    // existing row's name.
    QTest::keyClicks(editor.codeEdit(), "0012");
    QCOMPARE(boxes.LastText(), QStringLiteral("銀行帳號資料重覆!!\n"));
    QCOMPARE(editor.nameEdit()->text(), QStringLiteral("澄川銀行 營業部"));  // the existing row
    editor.OpenAdd(QString());
    editor.codeEdit()->setText(QStringLiteral("033"));
    TypeText(editor.nameEdit(), QStringLiteral("東岸銀行"));
    boxes.Answer(Answer::kNo);
    QTest::keyClick(&editor, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("分行碼空白,是否儲存?"));
    // Declining the blank-branch question must leave no row for 033 with an empty branch; FindBank
    // gives 0 when nothing matches.
    QCOMPARE(masterdata::FindBank(*f.session().connectionPublic, "033", ""), std::int64_t{0});
    QTest::keyClick(&editor, Qt::Key_F2);  // Yes this time
    const std::int64_t added = masterdata::FindBank(*f.session().connectionPublic, "033", "");
    QVERIFY(added != 0);
    QCOMPARE(
        QString::fromStdString(masterdata::LoadBank(*f.session().connectionPublic, added)->BKNAME),
        QStringLiteral("東岸銀行"));
  }

  void BankListSearchesByCode() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS4BBkIdG list(f.desktop());
    list.show();
    list.searchEdit()->setFocus();
    // In code mode the search text is the three-digit bank code followed by the four-digit branch,
    // so 0110015 lands on branch 0015.
    QTest::keyClicks(list.searchEdit(), "0110015");
    QCOMPARE(list.CurrentValue("BKBRANCH"), QStringLiteral("0015"));
    // mode(2) switches the search to names; typing part of a name moves the current row to a
    // matching branch, here 0035.
    list.mode(2)->click();
    TypeText(list.searchEdit(), QStringLiteral("板橋"));
    QCOMPARE(list.CurrentValue("BKBRANCH"), QStringLiteral("0035"));
  }

  void CompanyAddedThroughTheWindow() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS1AcpE editor(f.desktop());
    editor.OpenAdd();
    editor.show();
    TypeText(editor.field("CONAME"), QStringLiteral("第二社區"));
    editor.field("CORMBRNO")->setText(QStringLiteral("0023"));
    editor.field("COIDNO")->setText(QStringLiteral("83120451"));
    // COCPNO is typed in lower case so the test can check that it comes back stored as 1B000002.
    editor.field("COCPNO")->setText(QStringLiteral("1b000002"));
    editor.serialEdit()->setText(QStringLiteral("0000100"));
    QVERIFY(editor.saveButton()->isEnabled());
    QTest::keyClick(&editor, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("公司設定成功"));
    const std::optional<masterdata::CompanyForm> row =
        masterdata::LoadCompany(*f.session().connectionPublic, "02");
    QVERIFY(row);
    QCOMPARE(QString::fromStdString(row->Get("COCPNO")), QStringLiteral("1B000002"));
    // The EDI code expected here is the identity number 83120451 followed by 0001.
    QCOMPARE(QString::fromStdString(row->Get("COEDICODE")), QStringLiteral("831204510001"));
    auto data = db::OpenSqlite(f.home() / "Data02.db", db::SqliteOptions{""});
    // The new company's own database, Data02.db, holds the authorization serial counter. After a
    // start number of 0000100 it reads 99, one below the start.
    QCOMPARE(QString::fromStdString(duvo::testing::AuthorizationSerialCounter(*data)),
             QStringLiteral("99"));
    QVERIFY(editor.field("CONAME")->text().isEmpty());  // ready for the next company
    editor.field("CONAME")->setText(QStringLiteral("x"));
    // With every field but the name cleared after the first save, the branch code check is the
    // first to refuse.
    QTest::keyClick(&editor, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("分行代碼不得空白！"));
  }

  void CompanyFormFieldsFollowTheirRules() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS1AcpE editor(f.desktop());
    editor.OpenEdit("01");
    editor.show();
    QTest::qWait(20);
    QLabel* serial_caption = nullptr;
    for (QLabel* label : editor.findChildren<QLabel*>()) {
      if (label->text() == QStringLiteral("授權交易序號起號：")) serial_caption = label;
    }
    QVERIFY(serial_caption);
    QVERIFY(!serial_caption->isVisible());  // no field beside it in edit mode
    QVERIFY(!editor.serialEdit()->isVisible());
    editor.OpenAdd();
    QVERIFY(serial_caption->isVisible());
    // Both phone fields drop letters, spaces and # as they are typed but keep digits, parentheses
    // and the dash: (02)x2345-678#9 a becomes (02)2345-6789.
    for (const char* column : {"COTEL", "COFAX"}) {
      QLineEdit* phone = editor.field(column);
      phone->setFocus();
      QTest::keyClicks(phone, "(02)x2345-678#9 a");
      QCOMPARE(phone->text(), QStringLiteral("(02)2345-6789"));
    }
  }

  void KeepingAnExistingCompanyFileClaimsNoSuccess() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    // An empty Data02.db means the company's file already exists, so the save asks whether to
    // overwrite it.
    testing::WriteFile(f.home() / "Data02.db", "");
    TFrmS1AcpE editor(f.desktop());
    editor.OpenAdd();
    editor.show();
    TypeText(editor.field("CONAME"), QStringLiteral("第二社區"));
    editor.field("CORMBRNO")->setText(QStringLiteral("0023"));
    editor.field("COIDNO")->setText(QStringLiteral("83120451"));
    editor.field("COCPNO")->setText(QStringLiteral("1b000002"));
    boxes.Answer(Answer::kNo);
    QTest::keyClick(&editor, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("檔案已存在！是否蓋寫？"));
    // Declining leaves that question as the only box, so no success message follows it.
    QCOMPARE(boxes.boxes().size(), std::size_t{1});
    QVERIFY(!editor.saveButton()->isEnabled());
    QCOMPARE(editor.field("CONAME")->text(), QStringLiteral("第二社區"));
    // The company row for 02 is present even though the overwrite was declined.
    QVERIFY(masterdata::LoadCompany(*f.session().connectionPublic, "02"));
  }

  void HolidayEditTitleHasRoomOnBothSides() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    for (const std::string mmdd : {"", "0101"}) {
      TFrmS8HolidayE editor(f.desktop(), mmdd);
      editor.show();
      QTest::qWait(20);
      auto* band = editor.findChild<QLabel*>("TitleBand");
      QVERIFY(band);
      const int text = band->fontMetrics().horizontalAdvance(band->text());
      // Each title band must leave at least 40 pixels on either side of its text, both in add mode
      // (empty mmdd) and in edit mode.
      QVERIFY2(text + 2 * 40 <= band->width(),
               qPrintable(QString("title %1 px in a band of %2 px").arg(text).arg(band->width())));
    }
  }

  void HolidayFileAndEdit() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    // The holiday file is Big5 text with CRLF line ends, each line a four-digit month-day followed
    // by the name. ReadFile reports in a box and loads two rows, the first shown as 01/01.
    testing::WriteFile(f.home() / "Holiday.txt", *ToBig5("0101元旦\r\n0505勞動節補假\r\n"));
    TFrmS8HolidayG list(f.desktop());
    QVERIFY(list.ReadFile(QString::fromStdString((f.home() / "Holiday.txt").string())));
    QCOMPARE(boxes.LastText(), QStringLiteral("更新完畢"));
    QCOMPARE(list.model()->TotalRows(), 2);
    QCOMPARE(list.model()->data(list.model()->index(0, 0), Qt::DisplayRole).toString(),
             QStringLiteral("01/01"));
    TFrmS8HolidayE editor(f.desktop(), "");
    editor.show();
    // setDigits takes the ROC year 115 followed by the month-day. The duplicate check matches
    // 0505, the row read from the file, and fills in its name.
    editor.dateField()->setDigits(QStringLiteral("1150505"));
    emit editor.dateField()->edit()->editingFinished();
    QCOMPARE(boxes.LastText(), QStringLiteral("此筆資料已存在!!"));
    QCOMPARE(editor.descriptionEdit()->text(), QStringLiteral("勞動節補假"));

    // A refused save puts the focus on the field its rule names.
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    editor.dateField()->setDigits(QStringLiteral("1150606"));
    emit editor.dateField()->edit()->editingFinished();
    editor.descriptionEdit()->clear();
    editor.dateField()->edit()->setFocus();
    QTest::keyClick(&editor, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("假日名稱欄位不得為空白!!"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("警告視窗"));
    QVERIFY(editor.descriptionEdit()->hasFocus());
    editor.descriptionEdit()->setText(QStringLiteral("端午"));
    editor.dateField()->setDigits(QStringLiteral("1150101"));  // taken, and never left
    // The save repeats the duplicate check itself, so a date that was set but never left is still
    // caught.
    QTest::keyClick(&editor, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("此筆資料已存在!!"));
    QVERIFY(editor.dateField()->edit()->hasFocus());
    // After the list is left accepted, the session's holiday list holds 0505 from the file.
    list.Leave(QDialog::Accepted);
    QVERIFY(f.session().state.HolidayList.IsListedHoliday("0505"));
  }

  void BlankRemarkIsRefusedBackInItsText() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS9RemarkE editor(f.desktop(), 0);
    editor.show();
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    editor.textEdit()->setText(QStringLiteral("   "));
    // Focus starts on the save button, so the test shows that the refusal moves it back to the
    // text. A text of only spaces counts as blank.
    editor.ButtonForKey(Qt::Key_F2)->setFocus();
    QTest::keyClick(&editor, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("片語設定不得為空白!!"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("警告視窗"));
    QVERIFY(editor.textEdit()->hasFocus());
  }

  void CodeTableAsksBeforeOverwriting() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS01ABG window(f.desktop(), 0);
    window.show();
    const int before = window.model()->TotalRows();
    // The first F2 opens the entry panel; later F2 presses inside it save.
    QTest::keyClick(&window, Qt::Key_F2);
    QVERIFY(window.panel()->isVisible());
    QTest::keyClicks(window.codeEdit(), "10001a");
    QCOMPARE(window.codeEdit()->text(), QStringLiteral("10001"));  // digits only
    TypeText(window.hintEdit(), QStringLiteral("新說明"));
    boxes.Answer(Answer::kNo);
    // Code 10001 already exists, so the save asks before overwriting; answering No keeps its old
    // hint.
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("資料已存在，是否覆蓋？"));
    QCOMPARE(PayTypeHint(f, "10001"), QStringLiteral("社區管理費"));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(window.model()->TotalRows(), before);  // replaced, not added
    QCOMPARE(PayTypeHint(f, "10001"), QStringLiteral("新說明"));
    window.codeEdit()->setText(QStringLiteral("123"));
    // A code shorter than five digits is refused at save with a length message.
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("繳費類別欄位長度不足，請輸滿5位數字。"));
  }

  void KeySetSavedFromPickedValues() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS8DSetE editor(f.desktop(), 0);
    editor.show();
    // SETID is typed in lower case and read back under K09.
    QTest::keyClicks(editor.field("SETID"), "k09");
    editor.Choose("TRNTYPE", QStringLiteral("520"));
    editor.Choose("PAYTYPE", QStringLiteral("10002"));
    editor.Choose("PAYCODE", QStringLiteral("0002"));
    QTest::keyClick(&editor, Qt::Key_F2);
    // With transaction type, pay type and pay code chosen but no account, the account is the check
    // that refuses.
    QCOMPARE(boxes.LastText(), QStringLiteral("入帳帳號不得空白"));
    const std::vector<authorization::CodeEntry> accounts = authorization::KeySetChoices(
        *f.session().connectionPublic, *f.session().connectionData, "ACTIN");
    QVERIFY(!accounts.empty());
    // The first offered account is used, so the test needs no fixed account number.
    editor.Choose("ACTIN", QString::fromStdString(accounts.front().code));
    QTest::keyClick(&editor, Qt::Key_F2);
    const std::optional<authorization::KeySetSummary> saved =
        authorization::KeySetBySetId(*f.session().connectionData, "K09");
    QVERIFY(saved);
    QCOMPARE(saved->ACTIN, accounts.front().code);
    QCOMPARE(saved->PAYTYPE, std::string("10002"));
  }

  void HalfFilledHomeNumberIsRefusedForItsBlanksAndItsLength() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS4AAcNoE editor(f.desktop(), "");
    editor.show();
    // Three digits leave the rest of the mask unfilled. Number() turns those positions into
    // blanks, so leaving the field reports them.
    QTest::keyClicks(editor.numberEdit(), "001");
    emit editor.numberEdit()->editingFinished();
    QCOMPARE(boxes.LastText(), QStringLiteral("銀行帳號含空白!"));
    TypeText(editor.nameEdit(), QStringLiteral("半填帳戶"));
    QTest::keyClick(&editor, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("帳號長度不足11碼"));
    // The zero-padded form of the short number is checked too, to prove that no padded row was
    // saved.
    QVERIFY(!masterdata::LoadAccount(*f.session().connectionData, "00000000001"));
  }

  void BankInputsAndDigitsFollowTheAccountKind() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS4AAcNoE editor(f.desktop(), "");
    editor.show();
    const QList<QWidget*> bank_inputs = {editor.bankEdit(), editor.branchEdit(),
                                         editor.bankPickButton(), editor.branchPickButton()};
    // The home-bank box starts checked, so the bank and branch inputs and both pick buttons start
    // disabled.
    for (QWidget* w : bank_inputs) QVERIFY2(!w->isEnabled(), "home-bank account");
    QCheckBox* other = nullptr;
    for (QCheckBox* box : editor.findChildren<QCheckBox*>()) {
      if (box != editor.homeBox()) other = box;
    }
    QVERIFY(other);
    // The two boxes act as a pair: clicking the other one unchecks home.
    other->click();
    QVERIFY(!editor.homeBox()->isChecked());
    for (QWidget* w : bank_inputs) QVERIFY2(w->isEnabled(), "another bank's account");
    // The number field keeps digits only: 12a-34 becomes 1234.
    QTest::keyClicks(editor.numberEdit(), "12a-34");
    QCOMPARE(editor.numberEdit()->text(), QStringLiteral("1234"));
    editor.homeBox()->click();
    for (QWidget* w : bank_inputs) QVERIFY2(!w->isEnabled(), "home-bank account again");
  }

  void LeavingAnUnchangedBankCodeKeepsTheBranch() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    masterdata::AccountForm other;
    other.home_bank = false;
    other.AMACNO = "55501234567";
    other.AMNAME = "他行帳戶";
    other.bank = "011";
    other.branch = "0015";
    // SaveAccount gives an empty or false result on success, hence the negated check.
    QVERIFY(!masterdata::SaveAccount(*f.session().connectionPublic, *f.session().connectionData,
                                     other));
    TFrmS4AAcNoE editor(f.desktop(), "55501234567");
    editor.show();
    // Focus passing through the bank code ends its editing without changing it.
    emit editor.bankEdit()->editingFinished();
    // The bank code equals the value remembered when it was last set, so the branch keeps 0015.
    emit editor.branchEdit()->editingFinished();
    QCOMPARE(editor.branchEdit()->text(), QStringLiteral("0015"));
    editor.nameEdit()->setText(QStringLiteral("他行帳戶二"));
    QTest::keyClick(&editor, Qt::Key_F2);
    QVERIFY2(boxes.boxes().empty(), qPrintable(boxes.LastText()));
    const std::optional<masterdata::AccountRecord> saved =
        masterdata::LoadAccount(*f.session().connectionData, "55501234567");
    QCOMPARE(QString::fromStdString(saved->AMNAME), QStringLiteral("他行帳戶二"));
    // AMBKIN is the bank code followed by the branch: 011 and 0015 give 0110015.
    QCOMPARE(QString::fromStdString(saved->AMBKIN), QStringLiteral("0110015"));
    // A changed bank code does empty the branch.
    editor.bankEdit()->setText(QStringLiteral("004"));
    emit editor.bankEdit()->editingFinished();
    QVERIFY(editor.branchEdit()->text().isEmpty());
  }

  void DuplicateAccountIsShownReadOnly() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    masterdata::AccountForm first;
    first.AMACNO = "00210000018";
    first.AMNAME = "松山帳戶";
    first.branch = "0023";
    QVERIFY(!masterdata::SaveAccount(*f.session().connectionPublic, *f.session().connectionData,
                                     first));
    TFrmS4AAcNoE editor(f.desktop(), "");
    editor.show();
    QTest::keyClicks(editor.numberEdit(), "00210000018");
    // Leaving the number field in add mode looks the number up; finding it loads the account with
    // its inputs locked.
    emit editor.numberEdit()->editingFinished();
    QCOMPARE(boxes.LastText(), QStringLiteral("帳號資料重覆!!\n"));
    QCOMPARE(editor.nameEdit()->text(), QStringLiteral("松山帳戶"));
    QVERIFY(editor.nameEdit()->isReadOnly());
    QVERIFY(!editor.homeBox()->isEnabled());
    QVERIFY(!editor.numberEdit()->isReadOnly());
    // Another number opens the inputs again, without the duplicate's values.
    editor.numberEdit()->selectAll();
    QTest::keyClicks(editor.numberEdit(), "00210000026");
    boxes.Clear();
    emit editor.numberEdit()->editingFinished();
    QVERIFY2(boxes.boxes().empty(), qPrintable(boxes.LastText()));
    QVERIFY(!editor.nameEdit()->isReadOnly());
    QVERIFY(editor.nameEdit()->text().isEmpty());
    QVERIFY(editor.homeBox()->isEnabled());
    // For a home-bank number the branch is filled from the branch list again, so 0023 appears even
    // though the other values were cleared.
    QCOMPARE(editor.branchEdit()->text(), QStringLiteral("0023"));
  }

  void GroupKeyListShowsTheGroupName() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS8ECustGroupKeyG list(f.desktop());
    list.show();
    QVERIFY(list.model()->rowCount() > 0);
    const QStringList titles = {QStringLiteral("群組代碼"), QStringLiteral("群組名稱"),
                                QStringLiteral("組別代碼"), QStringLiteral("備註")};
    for (int c = 0; c < titles.size(); ++c) {
      QCOMPARE(list.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), titles[c]);
    }
    for (int row = 0; row < list.model()->rowCount(); ++row) {
      const QString code = list.model()->Value(row, "GRPCODE");
      const QModelIndex cell = list.model()->index(row, 1);
      // Column 1 is drawn by a delegate whose displayText maps the cell's stored code to what is
      // shown. What is shown must equal GroupName for that code and must differ from the code.
      auto* delegate = qobject_cast<QStyledItemDelegate*>(list.grid()->itemDelegateForIndex(cell));
      QVERIFY(delegate);
      const QString shown = delegate->displayText(cell.data(), QLocale());
      QCOMPARE(shown, QString::fromStdString(GroupName(*f.session().connectionData, S(code))));
      QVERIFY(!shown.isEmpty());
      QVERIFY(shown != code);
    }
  }

  void HomeBankAccountAdded() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS4AAcNoE editor(f.desktop(), "");
    editor.show();
    QVERIFY(editor.homeBox()->isChecked());
    QTest::keyClicks(editor.numberEdit(), "00210000018");
    emit editor.numberEdit()->editingFinished();
    QCOMPARE(editor.branchEdit()->text(), QStringLiteral("0023"));  // taken from the branch list
    TypeText(editor.nameEdit(), QStringLiteral("松山帳戶"));
    QTest::keyClick(&editor, Qt::Key_F2);
    QVERIFY2(boxes.boxes().empty(), qPrintable(boxes.LastText()));
    const std::optional<masterdata::AccountRecord> account =
        masterdata::LoadAccount(*f.session().connectionData, "00210000018");
    QVERIFY(account);
    // The home-bank account stores bank 099 with branch 0023, giving 0990023.
    QCOMPARE(QString::fromStdString(account->AMBKIN), QStringLiteral("0990023"));
  }
};

}  // namespace duvo::ui

// QTEST_MAIN supplies main and runs each private slot as a test. The moc include is needed because
// the Q_OBJECT class is defined in this file.
QTEST_MAIN(duvo::ui::MasterWindowsTest)
#include "master_windows_test.moc"
