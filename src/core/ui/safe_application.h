// The desktop program's application object: an error escaping the handling of an event (a
// database that went away, a disk that filled up) is shown to the clerk in the standard error
// dialog instead of ending the program. The window the clerk was working in stays open and
// usable; what the failed action had begun to write was undone by its transaction when the
// error left the action's scope.
#ifndef DUVO_CORE_UI_SAFE_APPLICATION_H_
#define DUVO_CORE_UI_SAFE_APPLICATION_H_

#include <QApplication>

namespace duvo::ui {

class SafeApplication : public QApplication {
  Q_OBJECT

 public:
  SafeApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // How many errors were caught since the start (for the tests).
  int caughtErrors() const { return caught_; }

 private:
  void Report(QObject* receiver, const QString& text);

  int caught_ = 0;
  bool reporting_ = false;
};

}  // namespace duvo::ui

#endif  // DUVO_CORE_UI_SAFE_APPLICATION_H_
