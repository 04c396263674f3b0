// The preview window and the print dialog of a report (Qt Widgets); the painting itself is the
// renderer's.
#ifndef DUVO_REPORT_UI_REPORT_PREVIEW_H_
#define DUVO_REPORT_UI_REPORT_PREVIEW_H_

#include "report/report_document.h"

class QWidget;

namespace duvo::report {

// One preview at a time: a second request brings the open one to the front.
void ShowPreview(const ReportDocument& document, QWidget* parent);
bool PreviewOpen();
// Closes an open preview (ClosePreview).
void ClosePreview();
// Prints through the printer chosen in the system's print dialog. False when cancelled.
bool PrintWithDialog(const ReportDocument& document, QWidget* parent);

}  // namespace duvo::report

#endif  // DUVO_REPORT_UI_REPORT_PREVIEW_H_
