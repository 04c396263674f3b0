// The duplicate dialog of the imports and the spreadsheet outputs of the list windows.
#ifndef DUVO_CORE_UI_DUPLICATE_DIALOG_H_
#define DUVO_CORE_UI_DUPLICATE_DIALOG_H_

#include <QCheckBox>
#include <QRadioButton>
#include <functional>
#include <vector>

#include "core/ui/form_conventions.h"
#include "core/duplicate_handling.h"
#include "core/spreadsheet_writer.h"

namespace duvo::ui {

class TFrmIOType : public TFrmBase {
  Q_OBJECT

 public:
  // description: the duplicate in two lines; allow_insert false hides "新增".
  TFrmIOType(const QString& description, bool allow_insert, QWidget* parent = nullptr);
  DuplicateAnswer answer() const;
  QRadioButton* choice(DuplicateAction action) const;
  QCheckBox* sameForRest() const { return same_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  bool cancelled_ = false;
  std::map<DuplicateAction, QRadioButton*> choices_;
  QCheckBox* same_;
};

// Asks through the dialog (for DuplicatePolicy).
DuplicateAnswer AskDuplicate(QWidget* parent, const std::string& description,
                                       bool allow_insert);

// Saves a sheet to a path: asks before replacing a file, then reports like the rest of the
// program ("匯出至Excel成功!", "存檔成功!" after a replacement, "匯出至Excel錯誤!").
bool SaveSpreadsheet(QWidget* parent, const SheetLayout& sheet, const QString& path);
// Writes the sheet to a temporary workbook (mode 0600, in the user's runtime folder, removed when
// the program ends) and opens it with the desktop's spreadsheet program; says so when nothing
// could open it.
bool OpenSpreadsheet(QWidget* parent, const SheetLayout& sheet);
QString WorkbookFolder();
// Tests replace what opens the workbook (nullptr: the desktop).
void SetWorkbookOpener(std::function<bool(const QString&)> opener);
std::vector<QString> OpenedWorkbookPaths();
void RemoveOpenedWorkbookFiles();
// The print panel's two spreadsheet outputs: saved to `path`, or opened in the program.
bool SpreadsheetOutput(QWidget* parent, const SheetLayout& sheet, bool open,
                       const QString& path);

}  // namespace duvo::ui

#endif  // DUVO_CORE_UI_DUPLICATE_DIALOG_H_
