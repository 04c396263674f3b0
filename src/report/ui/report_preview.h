// The preview window and the print dialog of a report (Qt Widgets); the painting itself is the
// renderer's.
#ifndef DUVO_REPORT_UI_REPORT_PREVIEW_H_
#define DUVO_REPORT_UI_REPORT_PREVIEW_H_

#include <QString>
#include <functional>

#include "report/report_document.h"

class QPagedPaintDevice;
class QWidget;

namespace duvo::report {

// One preview at a time: a second request for the same report of the same window brings the
// open one to the front; a request for another report closes it and opens its own.
void ShowPreview(const ReportDocument& document, QWidget* parent);
bool PreviewOpen();
// Closes an open preview (ClosePreview).
void ClosePreview();
// Prints through the printer chosen in the system's print dialog. False when cancelled.
bool PrintWithDialog(const ReportDocument& document, QWidget* parent);

// Pages painted by a painter of their own (label sheets, printed forms); false when the device
// could not be painted on.
using PagePainter = std::function<bool(QPagedPaintDevice*)>;
// The same one preview as the documents': a second request for the same report (object name)
// of the same window brings the open one to the front; any other closes it and opens its own.
// The preview window takes the object name given (the report's window name).
void ShowPagesPreview(const QString& title, const QString& object_name, PagePainter paint,
                      QWidget* parent);
// Brings the open preview to the front when it shows that report of that window; otherwise
// closes any open preview and returns false.
bool RaisePagesPreview(const QString& object_name, const QWidget* parent);

enum class PrintOutcome { kPrinted, kCancelled, kFailed };
PrintOutcome PrintPagesWithDialog(const PagePainter& paint, QWidget* parent);

}  // namespace duvo::report

#endif  // DUVO_REPORT_UI_REPORT_PREVIEW_H_
