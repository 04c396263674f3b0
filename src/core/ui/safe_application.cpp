#include "core/ui/safe_application.h"

#include <QWidget>
#include <cstdio>
#include <exception>

#include "core/ui/form_conventions.h"

namespace duvo::ui {

SafeApplication::SafeApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool SafeApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    Report(receiver, QString::fromUtf8(e.what()));
  } catch (...) {
    Report(receiver, QStringLiteral("發生未預期的錯誤。"));
  }
  return false;
}

void SafeApplication::Report(QObject* receiver, const QString& text) {
  ++caught_;
  std::fprintf(stderr, "duvo: %s\n", text.toLocal8Bit().constData());
  // An error while the box of an earlier one is open is only logged: a second box on top of the
  // first would not tell the clerk more.
  if (reporting_) return;
  reporting_ = true;
  // A window that switched the busy panel on by hand cannot switch it off any more.
  if (BusyPanelShown()) ShowBusyPanel(nullptr, false);
  QWidget* parent = activeModalWidget();
  if (!parent) {
    auto* widget = qobject_cast<QWidget*>(receiver);
    parent = widget ? widget->window() : activeWindow();
  }
  ShowError(parent, text);
  reporting_ = false;
}

}  // namespace duvo::ui
