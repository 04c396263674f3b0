#include "masterdata/ui/master_windows.h"

#include <QtTest>

#include "authorization/ui/code_windows.h"
#include "core/db/sqlite_connection.h"
#include "masterdata/ui/bank_windows.h"
#include "masterdata/ui/company_windows.h"
#include "shared/big5_codec.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;
using duvo::testing::TypeText;

class MasterWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  void BankEditRefusesDuplicatesAndAsksForABlankBranch() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS4BBkIdE editor(f.desktop());
    editor.OpenAdd(QStringLiteral("099"));
    editor.show();
    QTest::qWait(20);
    QTest::keyClicks(editor.codeEdit(), "0012");
    QCOMPARE(boxes.LastText(), QStringLiteral("銀行帳號資料重覆!!\n"));
    QCOMPARE(editor.nameEdit()->text(), QStringLiteral("澄川銀行 營業部"));  // the existing row
    editor.OpenAdd(QString());
    editor.codeEdit()->setText(QStringLiteral("033"));
    TypeText(editor.nameEdit(), QStringLiteral("東岸銀行"));
    boxes.Answer(Answer::kNo);
    QTest::keyClick(&editor, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("分行碼空白,是否儲存?"));
    QCOMPARE(f.session()
                 .connectionPublic->Scalar("SELECT COUNT(*) FROM BANKID WHERE BKID = '033'")
                 .AsInt(),
             0);
    QTest::keyClick(&editor, Qt::Key_F2);  // Yes this time
    QCOMPARE(f.session()
                 .connectionPublic->Scalar("SELECT COUNT(*) FROM BANKID WHERE BKID = '033'")
                 .AsInt(),
             1);
  }

  void BankListSearchesByCode() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS4BBkIdG list(f.desktop());
    list.show();
    list.searchEdit()->setFocus();
    QTest::keyClicks(list.searchEdit(), "0110015");
    QCOMPARE(list.CurrentValue("BKBRANCH"), QStringLiteral("0015"));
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
    editor.field("COCPNO")->setText(QStringLiteral("1b000002"));
    editor.serialEdit()->setText(QStringLiteral("0000100"));
    QVERIFY(editor.saveButton()->isEnabled());
    QTest::keyClick(&editor, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("公司設定成功"));
    auto row = f.session().connectionPublic->QueryOne("SELECT * FROM Company WHERE COID = '02'");
    QVERIFY(row);
    QCOMPARE(QString::fromStdString(row->Text("COCPNO")), QStringLiteral("1B000002"));
    QCOMPARE(QString::fromStdString(row->Text("COEDICODE")), QStringLiteral("831204510001"));
    auto data = db::OpenSqlite(f.home() / "Data02.db", db::SqliteOptions{""});
    QCOMPARE(QString::fromStdString(data->Scalar("SELECT TRNNO FROM ACMPATCHNO").AsText()),
             QStringLiteral("99"));
    QVERIFY(editor.field("CONAME")->text().isEmpty());  // ready for the next company
    editor.field("CONAME")->setText(QStringLiteral("x"));
    QTest::keyClick(&editor, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("分行代碼不得空白！"));
  }

  void HolidayFileAndEdit() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    testing::WriteFile(f.home() / "Holiday.txt", *ToBig5("0101元旦\r\n0505勞動節補假\r\n"));
    TFrmS8HolidayG list(f.desktop());
    QVERIFY(list.ReadFile(QString::fromStdString((f.home() / "Holiday.txt").string())));
    QCOMPARE(boxes.LastText(), QStringLiteral("更新完畢"));
    QCOMPARE(list.model()->TotalRows(), 2);
    QCOMPARE(list.model()->data(list.model()->index(0, 0), Qt::DisplayRole).toString(),
             QStringLiteral("01/01"));
    TFrmS8HolidayE editor(f.desktop(), "");
    editor.show();
    editor.dateField()->setDigits(QStringLiteral("1150505"));
    emit editor.dateField()->edit()->editingFinished();
    QCOMPARE(boxes.LastText(), QStringLiteral("此筆資料已存在!!"));
    QCOMPARE(editor.descriptionEdit()->text(), QStringLiteral("勞動節補假"));
    list.Leave(QDialog::Accepted);
    QVERIFY(f.session().state.HolidayList.IsListedHoliday("0505"));
  }

  void CodeTableAsksBeforeOverwriting() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS01ABG window(f.desktop(), 0);
    window.show();
    const int before = window.model()->TotalRows();
    QTest::keyClick(&window, Qt::Key_F2);
    QVERIFY(window.panel()->isVisible());
    QTest::keyClicks(window.codeEdit(), "10001a");
    QCOMPARE(window.codeEdit()->text(), QStringLiteral("10001"));  // digits only
    TypeText(window.hintEdit(), QStringLiteral("新說明"));
    boxes.Answer(Answer::kNo);
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("資料已存在，是否覆蓋？"));
    QCOMPARE(
        QString::fromStdString(
            f.session()
                .connectionPublic->Scalar("SELECT TYPEHINT FROM ACMPAYTYPE WHERE TYPE = '10001'")
                .AsText()),
        QStringLiteral("社區管理費"));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(window.model()->TotalRows(), before);  // replaced, not added
    QCOMPARE(
        QString::fromStdString(
            f.session()
                .connectionPublic->Scalar("SELECT TYPEHINT FROM ACMPAYTYPE WHERE TYPE = '10001'")
                .AsText()),
        QStringLiteral("新說明"));
    window.codeEdit()->setText(QStringLiteral("123"));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("繳費類別欄位長度不足，請輸滿5位數字。"));
  }

  void KeySetSavedFromPickedValues() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS8DSetE editor(f.desktop(), 0);
    editor.show();
    QTest::keyClicks(editor.field("SETID"), "k09");
    editor.Choose("TRNTYPE", QStringLiteral("520"));
    editor.Choose("PAYTYPE", QStringLiteral("10002"));
    editor.Choose("PAYCODE", QStringLiteral("0002"));
    QTest::keyClick(&editor, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("入帳帳號不得空白"));
    editor.Choose("ACTIN",
                  QString::fromStdString(
                      f.session().connectionData->Scalar("SELECT AMACNO FROM ACCOUNT").AsText()));
    QTest::keyClick(&editor, Qt::Key_F2);
    QCOMPARE(f.session()
                 .connectionData->Scalar("SELECT COUNT(*) FROM KEYSET WHERE SETID = 'K09'")
                 .AsInt(),
             1);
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
    QCOMPARE(
        QString::fromStdString(
            f.session()
                .connectionData->Scalar("SELECT AMBKIN FROM ACCOUNT WHERE AMACNO = '00210000018'")
                .AsText()),
        QStringLiteral("0990023"));
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::MasterWindowsTest)
#include "master_windows_test.moc"
