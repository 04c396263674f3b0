/*
 * Keeps at most one print preview open, through a function-local static that holds a guarded
 * pointer to the dialog and a key naming what it shows. Both preview entry points first call
 * RaiseIfShowing, which brings a matching dialog forward or closes a mismatched one. The print
 * functions run a modal dialog and print straight away, leaving the preview alone.
 */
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

// The open preview and which report of which window it shows.
struct PreviewState {
  // The dialog is deleted on close, and the QPointer then reads null, so a preview the user closed
  // counts as none.
  QPointer<QPrintPreviewDialog> dialog;
  QString key;
};

PreviewState& Preview() {
  static PreviewState state;
  return state;
}

// The one preview is kept only for the same report of the same window; any other request
// closes it, or the user would see pages other than those asked for.
bool RaiseIfShowing(const QString& key, const QWidget* parent) {
  PreviewState& state = Preview();
  if (!state.dialog) return false;
  // Clearing the pointer at once lets the caller store its new dialog whenever the closed one is
  // actually destroyed.
  if (state.key != key || state.dialog->parentWidget() != parent) {
    state.dialog->close();
    state.dialog = nullptr;
    return false;
  }
  state.dialog->showNormal();
  state.dialog->raise();
  state.dialog->activateWindow();
  return true;
}

// Two documents with the same title count as the same report.
QString DocumentKey(const ReportDocument& document) {
  return QStringLiteral("document:") + QString::fromStdString(document.title);
}

}  // namespace

void ShowPreview(const ReportDocument& document, QWidget* parent) {
  PreviewState& state = Preview();
  if (RaiseIfShowing(DocumentKey(document), parent)) return;
  auto* dialog = new QPrintPreviewDialog(parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QString::fromStdString(document.title));
  // The preview is not modal and repaints later (zoom, page setup), so the lambda owns its copy
  // instead of holding the caller's reference.
  auto copy = std::make_shared<ReportDocument>(document);
  QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog,
                   [copy](QPrinter* printer) { ReportRenderer(*copy).Print(printer); });
  state.dialog = dialog;
  state.key = DocumentKey(document);
  // A page upright at a readable size, but never taller or wider than the screen it opens on.
  QSize size(900, 1000);
  // For example, a 1280x800 available area bounds the size to 1240x740, so the dialog opens at
  // 900x740.
  if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    size = size.boundedTo(screen->availableGeometry().size() - QSize(40, 60));
  }
  dialog->resize(size);
  dialog->show();
}

void ShowPagesPreview(const QString& title, const QString& object_name, PagePainter paint,
                      QWidget* parent) {
  PreviewState& state = Preview();
  if (RaiseIfShowing(object_name, parent)) return;
  auto* dialog = new QPrintPreviewDialog(parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(title);
  dialog->setObjectName(object_name);
  QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog,
                   [paint = std::move(paint)](QPrinter* printer) { paint(printer); });
  state.dialog = dialog;
  state.key = object_name;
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
  // A cancel returns before the painter runs; kFailed comes only from the painter itself.
  if (dialog.exec() != QDialog::Accepted) return PrintOutcome::kCancelled;
  return paint(&printer) ? PrintOutcome::kPrinted : PrintOutcome::kFailed;
}

bool PreviewOpen() { return !Preview().dialog.isNull(); }

bool RaisePagesPreview(const QString& object_name, const QWidget* parent) {
  return RaiseIfShowing(object_name, parent);
}

void ClosePreview() {
  if (Preview().dialog) Preview().dialog->close();
}

bool PrintWithDialog(const ReportDocument& document, QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  // Success of rendering is not reported: true means only that the dialog was accepted.
  ReportRenderer(document).Print(&printer);
  return true;
}

}  // namespace duvo::report
