/*
 * Tests SafeApplication::notify: an exception thrown from a click handler is counted and shown
 * once in the error box, the busy panel is gone afterwards, and the window keeps handling clicks.
 * main builds a SafeApplication itself, because the tests cast QCoreApplication::instance() to it.
 */
#include "core/ui/safe_application.h"

#include <QPushButton>
#include <QtTest>
#include <stdexcept>

#include "core/db/connection.h"
#include "core/ui/form_conventions.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;

class SafeApplicationTest : public QObject {
  Q_OBJECT

 private slots:
  // A failing click shows its error in the error dialog; the next click is handled as usual.
  void AnErrorInAnEventIsShownAndTheWindowGoesOn() {
    BoxRecorder boxes;
    auto* app = qobject_cast<SafeApplication*>(QCoreApplication::instance());
    QVERIFY(app);
    // The counter covers the whole process, so the test compares against its value before the
    // click.
    const int before = app->caughtErrors();
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("F2"), &window);
    bool fail = true;
    int handled = 0;
    QObject::connect(button, &QPushButton::clicked, &window, [&] {
      if (fail) {
        // The guard is destroyed while the exception unwinds; afterwards the test expects no busy
        // panel.
        const BusyGuard busy(&window);
        throw db::Error("database disk image is malformed");
      }
      ++handled;
    });
    window.show();
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(app->caughtErrors(), before + 1);
    QCOMPARE(boxes.boxes().size(), std::size_t{1});
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("錯誤"));
    QCOMPARE(boxes.LastText(), QStringLiteral("database disk image is malformed"));
    QVERIFY(!BusyPanelShown());
    QVERIFY(window.isVisible());

    // The second click runs normally: handled rises to 1 and no second box appears.
    fail = false;
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(handled, 1);
    QCOMPARE(boxes.boxes().size(), std::size_t{1});
  }

  // A panel switched on by hand, with no guard to switch it off, goes with the error.
  void AHandSwitchedBusyPanelGoesWithTheError() {
    BoxRecorder boxes;
    QWidget window;
    window.resize(400, 300);
    auto* button = new QPushButton(QStringLiteral("F2"), &window);
    QObject::connect(button, &QPushButton::clicked, &window, [&window] {
      // The panel is switched on with no guard, so only the BusyPanelShown check in Report can
      // switch it off.
      ShowBusyPanel(&window, true);
      throw std::runtime_error("disk full");
    });
    window.show();
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(boxes.LastText(), QStringLiteral("disk full"));
    QVERIFY(!BusyPanelShown());
  }
};

}  // namespace duvo::ui

int main(int argc, char** argv) {
  duvo::ui::SafeApplication app(argc, argv);
  duvo::ui::SafeApplicationTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "safe_application_test.moc"
