#include "report/ui/report_preview.h"

#include <QGuiApplication>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QWidget>
#include <memory>

#include "report/report_renderer.h"

namespace duvo::report {

namespace {

// The open preview and the copy of the document it shows.
struct PreviewState {
  QPointer<QPrintPreviewDialog> dialog;
};

PreviewState& Preview() {
  static PreviewState state;
  return state;
}

}  // namespace

void ShowPreview(const ReportDocument& document, QWidget* parent) {
  PreviewState& state = Preview();
  if (state.dialog) {
    state.dialog->showNormal();
    state.dialog->raise();
    state.dialog->activateWindow();
    return;
  }
  auto* dialog = new QPrintPreviewDialog(parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QString::fromStdString(document.title));
  auto copy = std::make_shared<ReportDocument>(document);
  QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog,
                   [copy](QPrinter* printer) { ReportRenderer(*copy).Print(printer); });
  state.dialog = dialog;
  // A page upright at a readable size, but never taller or wider than the screen it opens on.
  QSize size(900, 1000);
  if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    size = size.boundedTo(screen->availableGeometry().size() - QSize(40, 60));
  }
  dialog->resize(size);
  dialog->show();
}

void ShowPagesPreview(const QString& title, const QString& object_name, PagePainter paint,
                      QWidget* parent) {
  PreviewState& state = Preview();
  if (state.dialog) {
    state.dialog->showNormal();
    state.dialog->raise();
    state.dialog->activateWindow();
    return;
  }
  auto* dialog = new QPrintPreviewDialog(parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(title);
  dialog->setObjectName(object_name);
  QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog,
                   [paint = std::move(paint)](QPrinter* printer) { paint(printer); });
  state.dialog = dialog;
  QSize size(900, 1000);
  if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    size = size.boundedTo(screen->availableGeometry().size() - QSize(40, 60));
  }
  dialog->resize(size);
  dialog->show();
}

PrintOutcome PrintPagesWithDialog(const PagePainter& paint, QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, parent);
  if (dialog.exec() != QDialog::Accepted) return PrintOutcome::kCancelled;
  return paint(&printer) ? PrintOutcome::kPrinted : PrintOutcome::kFailed;
}

bool PreviewOpen() { return !Preview().dialog.isNull(); }

void ClosePreview() {
  if (Preview().dialog) Preview().dialog->close();
}

bool PrintWithDialog(const ReportDocument& document, QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  ReportRenderer(document).Print(&printer);
  return true;
}

}  // namespace duvo::report
