/*
 * Qt Test cases that drive the two password windows with F2 key clicks while BoxRecorder captures
 * the boxes. Each case is table driven: fill the fields, put the focus elsewhere, press F2, then
 * check the box text and title, where the focus landed and that the window stayed open. The change
 * window runs in mode 2. Afterwards the stored hash for ADMIN must still verify against the old
 * password.
 */
#include "access/ui/password_windows.h"

#include <QtTest>

#include "core/password_hash.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;

class PasswordWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  // Each refusal of the change puts the focus on the field it names, with its text selected for
  // typing over, wherever the clerk was.
  void RefusedChangeFocusesTheFieldTheRuleNames() {
    DesktopFixture fixture;
    BoxRecorder boxes;
    fixture.session().state.UserID = "ADMIN";
    TFrmS1CPwdCg change(fixture.desktop(), 2);
    change.show();
    QVERIFY(QTest::qWaitForWindowActive(&change));
    const struct {
      const char* old_pw;
      const char* new_pw;
      const char* confirm;
      const char* message;
      QLineEdit* focus;
    } cases[] = {
        {"", "Fresh2026", "Fresh2026", "密碼不得空白!!", change.oldEdit()},
        {"Admin123", "", "x", "密碼不得空白!!", change.newEdit()},
        {"admin123", "Fresh2026", "Fresh2026", "原密碼錯誤!!", change.oldEdit()},
        {"Admin123", "582716", "582716", "系統預設密碼，不得使用!!", change.newEdit()},
        {"Admin123", "Fresh2026", "Fresh2027", "新密碼不一致!!", change.confirmEdit()},
    };
    for (const auto& c : cases) {
      change.oldEdit()->setText(QString::fromUtf8(c.old_pw));
      change.newEdit()->setText(QString::fromUtf8(c.new_pw));
      change.confirmEdit()->setText(QString::fromUtf8(c.confirm));
      (c.focus == change.confirmEdit() ? change.oldEdit() : change.confirmEdit())->setFocus();
      QTest::keyClick(&change, Qt::Key_F2);
      QCOMPARE(boxes.LastText(), QString::fromUtf8(c.message));
      QCOMPARE(boxes.boxes().back().title, QStringLiteral("警告視窗"));
      QVERIFY2(c.focus->hasFocus(), c.message);
      // The whole text must be selected, ready for typing over.
      QCOMPARE(c.focus->selectedText(), c.focus->text());
      QVERIFY(change.isVisible());
    }
    // The stored hash still verifies against Admin123, so no refused attempt wrote a new password.
    QVERIFY(VerifyPassword(
        duvo::testing::StoredPasswordHash(*fixture.session().connectionPublic, "ADMIN"),
        "Admin123"));
  }

  void RefusedRulesFocusTheNumberOutOfRange() {
    DesktopFixture fixture;
    BoxRecorder boxes;
    TFrmS1EPwdSet rules(fixture.desktop());
    rules.show();
    QVERIFY(QTest::qWaitForWindowActive(&rules));
    const struct {
      QLineEdit* edit;
      const char* value;
      const char* message;
    } cases[] = {
        {rules.lengthEdit(), "13", "密碼長度設定錯誤!!"},
        {rules.daysEdit(), "181", "變更天數設定錯誤!!"},
        {rules.errorsEdit(), "0", "錯誤次數設定錯誤!!"},
    };
    for (const auto& c : cases) {
      // All three numbers are reset to in-range values each round, so only the field under test is
      // out of range.
      rules.lengthEdit()->setText(QStringLiteral("4"));
      rules.daysEdit()->setText(QStringLiteral("90"));
      rules.errorsEdit()->setText(QStringLiteral("5"));
      c.edit->setText(QString::fromUtf8(c.value));
      (c.edit == rules.lengthEdit() ? rules.errorsEdit() : rules.lengthEdit())->setFocus();
      QTest::keyClick(&rules, Qt::Key_F2);
      QCOMPARE(boxes.LastText(), QString::fromUtf8(c.message));
      // Refusals in this window carry a different box title from the change window's.
      QCOMPARE(boxes.boxes().back().title, QStringLiteral("訊息視窗"));
      QVERIFY2(c.edit->hasFocus(), c.message);
      QVERIFY(rules.isVisible());
    }
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::PasswordWindowsTest)
#include "password_windows_test.moc"
