// What a list window does with the choice of its print panel: the report to the printer or the
// preview, the spreadsheet saved or opened, the text file written (after asking before replacing
// an existing one). The window gives how each is made; the handling is the same everywhere.
#ifndef DUVO_REPORT_UI_LIST_OUTPUT_H_
#define DUVO_REPORT_UI_LIST_OUTPUT_H_

#include <QString>
#include <functional>
#include <string>

#include "core/spreadsheet_writer.h"
#include "core/ui/print_panel.h"
#include "report/report_document.h"

class QWidget;

namespace duvo::ui {

struct ListOutputs {
  std::function<report::ReportDocument()> report;
  std::function<SheetLayout()> sheet;
  // Writes the text file to the path; `message` is what the clerk is told either way.
  std::function<void(const std::string& path, std::string* message)> text;
};

void RunListOutput(QWidget* parent, OutputKind kind, const QString& path,
                   const ListOutputs& outputs);

}  // namespace duvo::ui

#endif  // DUVO_REPORT_UI_LIST_OUTPUT_H_
