// Every window of the program, opened from the menu of the demo installation as a clerk would:
// it must fit the screen with its whole function-key bar, show every grid value in full and speak
// no English on its buttons. The windows come from the menu registry, so a window added later is
// checked without touching this test; the maintenance and add windows behind a list (its F5 and
// F2) are opened too.
#include <QAbstractButton>
#include <QHeaderView>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTableView>
#include <QtTest>

#include "access/ui/main_window.h"
#include "authorization/ui/menu_items.h"
#include "core/ui/input_controls.h"
#include "debit/ui/debit_windows.h"
#include "exchange/ui/format_windows.h"
#include "masterdata/ui/menu_items.h"
#include "support/ui_fixture.h"

namespace duvo::ui {
namespace {

// Items that leave the program or start another one, not windows.
bool OpensNoWindow(const std::string& id) {
  return id == "Q1" || id == "Q2" || id == "H2" || id == "H3";
}

bool IsEnglish(const QString& caption) {
  static const QRegularExpression english(QStringLiteral("^[A-Za-z][A-Za-z .]*$"));
  QString text = caption;
  text.remove('&');
  return english.match(text.trimmed()).hasMatch();
}

// What is wrong with a shown window ("" when nothing).
QStringList Faults(QWidget* window) {
  QStringList faults;
  const QString name = window->objectName().isEmpty() ? window->metaObject()->className()
                                                      : window->objectName();
  const QSize largest = LargestWindowSize();
  if (window->width() > largest.width() || window->height() > largest.height()) {
    faults << QStringLiteral("%1 is %2x%3, more than %4x%5")
                  .arg(name)
                  .arg(window->width())
                  .arg(window->height())
                  .arg(largest.width())
                  .arg(largest.height());
  }
  if (auto* form = qobject_cast<TFrmBase*>(window)) {
    QWidget* bar = form->buttonBar();
    const QRect inside = window->rect();
    if (!inside.contains(QRect(bar->mapTo(window, QPoint(0, 0)), bar->size()))) {
      faults << name + QStringLiteral(": the function-key bar is outside the window");
    }
    for (QPushButton* button : bar->findChildren<QPushButton*>()) {
      if (!button->isVisible()) continue;
      if (button->width() < button->sizeHint().width() ||
          button->mapTo(window, QPoint(button->width(), 0)).x() > window->width()) {
        faults << name + QStringLiteral(": the button \"%1\" does not fit (%2 < %3)")
                             .arg(button->text())
                             .arg(button->width())
                             .arg(button->sizeHint().width());
      }
    }
  }
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (button->isVisible() && IsEnglish(button->text())) {
      faults << name + QStringLiteral(": a button reads \"%1\"").arg(button->text());
    }
  }
  for (QTableView* grid : window->findChildren<QTableView*>()) {
    if (!grid->isVisible() || !grid->model()) continue;
    QAbstractItemModel* model = grid->model();
    const QFontMetrics metrics(grid->font());
    const int rows = std::min(model->rowCount(), 2000);
    for (int c = 0; c < model->columnCount(); ++c) {
      if (grid->isColumnHidden(c)) continue;
      const int width = grid->columnWidth(c);
      if (width == 0) continue;
      const QString heading = model->headerData(c, Qt::Horizontal).toString();
      if (grid->horizontalHeader()->isVisible() &&
          grid->horizontalHeader()->sectionSizeHint(c) > width) {
        faults << name + QStringLiteral(": the heading \"%1\" is cut").arg(heading);
      }
      for (int r = 0; r < rows; ++r) {
        const QString text = model->index(r, c).data(Qt::DisplayRole).toString();
        if (metrics.horizontalAdvance(text) + 6 > width) {
          faults << name + QStringLiteral(": column \"%1\" (%2 px) cuts \"%3\"")
                               .arg(heading)
                               .arg(width)
                               .arg(text);
          break;
        }
      }
    }
  }
  return faults;
}

// Looks at each window as it is shown, once it has settled; opens the windows behind its F5 and
// F2 when it is a list, then closes it without asking. The work runs from posted calls, not
// timers: a window opened from inside a timer's call would get no timers of its own.
class WindowWalker : public QObject {
 public:
  WindowWalker() { qApp->installEventFilter(this); }
  ~WindowWalker() override { qApp->removeEventFilter(this); }
  QStringList faults;
  QStringList seen;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QDialog*>(watched);
    // A window kept by its list is shown again for the next record.
    if (event->type() == QEvent::Hide && dialog) dialog->setProperty("walked", false);
    if (event->type() == QEvent::Show && dialog && dialog->isWindow() && dialog->isModal() &&
        !dialog->property("walked").toBool()) {
      dialog->setProperty("walked", true);
      QPointer<QDialog> guarded(dialog);
      QMetaObject::invokeMethod(
          this, [this, guarded] { Walk(guarded); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  void Walk(QPointer<QDialog> window) {
    QTest::qWait(100);  // rows and column widths settle
    if (!window) return;
    seen << (window->objectName().isEmpty() ? window->metaObject()->className()
                                            : window->objectName());
    faults << Faults(window);
    if (auto* form = qobject_cast<TFrmBase*>(window.data()); form && depth_ == 0) {
      ++depth_;
      for (const char* name : {"BtnEdit", "BtnAdd"}) {
        if (!window) break;
        auto* button = form->buttonBar()->findChild<QPushButton*>(name);
        if (button && button->isVisible() && button->isEnabled()) button->click();
      }
      --depth_;
    }
    if (window) window->done(QDialog::Rejected);
  }

  int depth_ = 0;
};

}  // namespace

class WindowFitTest : public QObject {
  Q_OBJECT

 private slots:
  // The program's own font: widths are measured as the clerk sees them.
  void initTestCase() { QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK TC"), 10)); }

  void EveryWindowFitsAndReadsInFull() {
    duvo::testing::DesktopFixture fixture;
    fixture.LogInToDemoCompany();
    // Questions on the way are answered No, so that opening a window changes nothing.
    SetBoxHandler([](const BoxRecord&) { return Answer::kNo; });
    TFrmMainZam main(fixture.desktop());
    RegisterMasterDataWindows(main, fixture.desktop());
    RegisterAuthorizationWindows(main, fixture.desktop());
    RegisterDebitWindows(main, fixture.desktop());
    RegisterExchangeWindows(main, fixture.desktop());
    main.BuildMenu();
    main.resize(kScreenWidth, kScreenHeight);
    main.show();
    WindowWalker walker;
    int opened = 0;
    for (const std::string& id : main.RegisteredItems()) {
      if (OpensNoWindow(id)) continue;
      const qsizetype before = walker.seen.size();
      main.Trigger(id);
      if (walker.seen.size() > before) ++opened;
    }
    SetBoxHandler(nullptr);
    qInfo().noquote() << "windows looked at:" << walker.seen.join(", ");
    QVERIFY2(opened > 10, qPrintable(QStringLiteral("only %1 windows opened").arg(opened)));
    QVERIFY2(walker.faults.isEmpty(), qPrintable(walker.faults.join("\n")));
  }

  // The standard buttons of Qt's own boxes and the calendar speak Chinese.
  void QtTextsAreChinese() {
    duvo::testing::DesktopFixture fixture;  // loads Qt's translation, as the program does
    QMessageBox box(QMessageBox::Warning, QStringLiteral("警告視窗"), QStringLiteral("x"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
    for (QAbstractButton* button : box.buttons()) {
      QVERIFY2(!IsEnglish(button->text()), qPrintable(button->text()));
    }
    TFrmPickDate calendar(QDate(2026, 12, 11), kDateRocYYYMMDD, nullptr);
    calendar.show();
    QCOMPARE(calendar.titleText(), QStringLiteral("115 年   12 月"));
    QVERIFY(!calendar.calendar()->isNavigationBarVisible());
    auto* days = calendar.calendar()->findChild<QTableView*>();
    QVERIFY(days);
    // The first row of the month view holds the weekday heads, Sunday first.
    QCOMPARE(days->model()->index(0, 0).data().toString(), QStringLiteral("日"));
    QCOMPARE(days->model()->index(0, 6).data().toString(), QStringLiteral("六"));
    QVERIFY(!calendar.findChild<QLabel*>("TitleBand")->isVisible());
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::WindowFitTest)
#include "window_fit_test.moc"
