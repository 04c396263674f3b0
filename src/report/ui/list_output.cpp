/*
 * Carries out the print panel's choice, calling only the ListOutputs maker that choice needs: the
 * report goes to the print dialog or the shared preview, the spreadsheet is saved or opened, and
 * the text file is written.
 */
#include "report/ui/list_output.h"

#include <QFileInfo>

#include "core/output_paths.h"
#include "core/ui/duplicate_dialog.h"
#include "core/ui/form_conventions.h"
#include "report/ui/report_preview.h"

namespace duvo::ui {

void RunListOutput(QWidget* parent, OutputKind kind, const QString& path,
                   const ListOutputs& outputs) {
  switch (kind) {
    case OutputKind::kPrinter:
      report::PrintWithDialog(outputs.report(), parent);
      break;
    case OutputKind::kPreview:
      report::ShowPreview(outputs.report(), parent);
      break;
    case OutputKind::kText: {
      // An existing file is replaced only after the user confirms; cancelling writes nothing and
      // shows no message.
      if (QFileInfo::exists(path) &&
          !AskOkCancel(parent, Box::kInfo, QString::fromUtf8(kFileExistsQuestion))) {
        return;
      }
      std::string message;
      outputs.text(S(path), &message);
      ShowMessage(parent, Box::kInfo, Q(message));
      break;
    }
    case OutputKind::kExcelFile:
    case OutputKind::kExcelOpen:
      SpreadsheetOutput(parent, outputs.sheet(), kind == OutputKind::kExcelOpen, path);
      break;
  }
}

}  // namespace duvo::ui
