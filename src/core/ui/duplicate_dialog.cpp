/*
 * Asks the clerk how to treat a duplicate met during an import, and writes list sheets out as xlsx
 * workbooks. TFrmIOType offers four radio choices keyed by DuplicateAction and a "same for the
 * rest" box. AskDuplicate runs the dialog modally and reads answer() only after it closes.
 * SaveSpreadsheet writes to a chosen path and confirms first when that would replace a file.
 * OpenSpreadsheet writes a temporary workbook, records its path in a process-wide list that is
 * emptied at quit or exit, and hands it to a replaceable opener or the desktop; SpreadsheetOutput
 * picks one of the two.
 */
#include "core/ui/duplicate_dialog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <QVBoxLayout>

#include "core/output_paths.h"

namespace duvo::ui {


TFrmIOType::TFrmIOType(const QString& description, bool allow_insert, QWidget* parent)
    : TFrmBase(QStringLiteral("匯入資料重複"), parent) {
  setObjectName("TFrmIOType");
  // No close button: the clerk must choose.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* text = new QLabel(QStringLiteral("匯入資料重複：\n") + description, this);
  content()->addWidget(text);
  // The buttons appear in this order. All four have `this` as parent, so Qt's auto-exclusivity
  // keeps at most one of them checked.
  const std::pair<DuplicateAction, const char*> options[] = {{DuplicateAction::kSkip, "略過"},
                                                             {DuplicateAction::kCover, "覆蓋"},
                                                             {DuplicateAction::kInsert, "新增"},
                                                             {DuplicateAction::kBreak, "中斷"}};
  auto* row = new QHBoxLayout;
  for (const auto& [action, caption] : options) {
    auto* button = new QRadioButton(QString::fromUtf8(caption), this);
    choices_[action] = button;
    row->addWidget(button);
  }
  content()->addLayout(row);
  // Skip starts checked, so pressing F2 at once answers kSkip.
  choices_[DuplicateAction::kSkip]->setChecked(true);
  // Hiding Insert does not uncheck it; answer() skips a hidden button even if it is checked.
  choices_[DuplicateAction::kInsert]->setVisible(allow_insert);
  same_ = new QCheckBox(QStringLiteral("以下採用相同處理方式"), this);
  content()->addWidget(same_);
  QPushButton* ok = AddButton("BtnOK", Qt::Key_F2);
  connect(ok, &QPushButton::clicked, this, [this] { Leave(QDialog::Accepted); });
  // Runs after every widget exists, so BtnOK gets its standard caption and colour, and the fixed
  // size covers the whole form.
  SetupForm(this);
}

void TFrmIOType::keyPressEvent(QKeyEvent* event) {
  // The dialog has no F10: Esc is its way out.
  if (event->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  // All other keys, F2 among them, go to the base class, which clicks the button registered for
  // that key.
  TFrmBase::keyPressEvent(event);
}

void TFrmIOType::reject() {
  // Esc (or the frame) never passes the choice on as if confirmed: it stops the work.
  cancelled_ = true;
  // Closes through done() directly rather than through the base reject, which would look for an
  // F10 button to click.
  Leave(QDialog::Rejected);
}

// at() throws std::out_of_range for an action that is not in the map.
QRadioButton* TFrmIOType::choice(DuplicateAction action) const { return choices_.at(action); }

DuplicateAnswer TFrmIOType::answer() const {
  DuplicateAnswer a;
  // Cancelling overrides whatever was marked. For example, with Cover checked, the box ticked and
  // then Esc, the answer is kBreak and the box is never read.
  if (cancelled_) {
    a.action = DuplicateAction::kBreak;
    return a;
  }
  for (const auto& [action, button] : choices_) {
    // If no visible button is checked, a.action keeps DuplicateAnswer's default.
    if (button->isChecked() && !button->isHidden()) a.action = action;
  }
  a.same_for_rest = same_->isChecked();
  return a;
}

DuplicateAnswer AskDuplicate(QWidget* parent, const std::string& description,
                                       bool allow_insert) {
  TFrmIOType dialog(Q(description), allow_insert, parent);
  // Blocks until F2 or Esc closes the dialog.
  dialog.exec();
  return dialog.answer();
}

bool SaveSpreadsheet(QWidget* parent, const SheetLayout& sheet, const QString& path) {
  // Checked before writing, because after WriteXlsx the file exists either way and the two cases
  // could no longer be told apart.
  const bool replacing = QFileInfo::exists(path);
  // Cancel leaves the existing file untouched and returns false without any further message.
  if (replacing && !AskOkCancel(parent, Box::kInfo, QString::fromUtf8(kFileExistsQuestion))) {
    return false;
  }
  SheetWrite written = WriteXlsx(sheet, S(path));
  if (!written.ok) {
    ShowMessage(parent, Box::kInfo, Q(written.message));
    return false;
  }
  // A new file reports the writer's own message; a replaced file reports a fixed "saved" text.
  ShowMessage(parent, Box::kInfo, replacing ? QStringLiteral("存檔成功!") : Q(written.message));
  return true;
}

namespace {

// The workbooks opened in the spreadsheet program hold payers' data: they live in the user's own
// runtime folder, readable by the user alone, and go when the program ends.
std::vector<QString>& OpenedWorkbooks() {
  // Built on first use and shared by every call in the process.
  static std::vector<QString> paths;
  return paths;
}

void RemoveOpenedWorkbooks() {
  // Failed removals are ignored. The list is cleared regardless, so a second call does nothing.
  for (const QString& path : OpenedWorkbooks()) QFile::remove(path);
  OpenedWorkbooks().clear();
}

void RememberWorkbook(const QString& path) {
  // The hooks are installed once, on the first workbook remembered while a QCoreApplication
  // exists. aboutToQuit covers a normal Qt exit and atexit covers the rest; whichever runs second
  // finds the list empty.
  static bool hooked = false;
  if (!hooked && QCoreApplication::instance()) {
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     &RemoveOpenedWorkbooks);
    std::atexit(&RemoveOpenedWorkbooks);
    hooked = true;
  }
  OpenedWorkbooks().push_back(path);
}

// xdg-open starts whatever it finds and reports success even when nothing handles the type; the
// desktop's own answer tells whether a spreadsheet program exists.
bool DesktopOpensWorkbooks() {
  const QString mime = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  // Without xdg-mime nothing can be asked, so the desktop is assumed able to open the file.
  if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty()) return true;
  QProcess query;
  query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mime});
  // A query that has not finished after five seconds also counts as able.
  if (!query.waitForFinished(5000)) return true;
  // An empty answer means no default application is set for the xlsx type.
  return !query.readAllStandardOutput().trimmed().isEmpty();
}

std::function<bool(const QString&)>& WorkbookOpener() {
  // Empty until SetWorkbookOpener sets it; OpenSpreadsheet then falls back to the desktop.
  static std::function<bool(const QString&)> opener;
  return opener;
}

}  // namespace

QString WorkbookFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  // Qt gives an empty runtime location when it has none, and the temp folder is used instead.
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
  return folder;
}

void SetWorkbookOpener(std::function<bool(const QString&)> opener) {
  WorkbookOpener() = std::move(opener);
}

std::vector<QString> OpenedWorkbookPaths() { return OpenedWorkbooks(); }

void RemoveOpenedWorkbookFiles() { RemoveOpenedWorkbooks(); }

bool OpenSpreadsheet(QWidget* parent, const SheetLayout& sheet) {
  // QTemporaryFile replaces XXXXXX with a unique suffix, and the .xlsx ending stays so the type is
  // recognised.
  QTemporaryFile file(WorkbookFolder() + "/duvo-XXXXXX.xlsx");
  // The file must outlive this function for the spreadsheet program; RemoveOpenedWorkbooks deletes
  // it later.
  file.setAutoRemove(false);
  if (!file.open()) {
    ShowMessage(parent, Box::kInfo, QString::fromUtf8(kExcelFailed));
    return false;
  }
  const QString path = file.fileName();
  file.close();
  // Remembered before writing, so even the file of a failed write is removed at the end.
  RememberWorkbook(path);
  SheetWrite written = WriteXlsx(sheet, S(path));
  // Owner read and write only (0600), applied whether or not the write succeeded.
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (!written.ok) {
    ShowMessage(parent, Box::kInfo, Q(written.message));
    return false;
  }
  // A set opener replaces both the xdg-mime check and QDesktopServices.
  const bool opened = WorkbookOpener()
                          ? WorkbookOpener()(path)
                          : DesktopOpensWorkbooks() &&
                                QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  if (!opened) {
    ShowError(parent, QStringLiteral("無法開啟試算表程式！請改用「匯出Excel檔案」存檔。"));
    return false;
  }
  return true;
}

bool SpreadsheetOutput(QWidget* parent, const SheetLayout& sheet, bool open,
                       const QString& path) {
  // `path` is used only when saving.
  return open ? OpenSpreadsheet(parent, sheet) : SaveSpreadsheet(parent, sheet, path);
}

}  // namespace duvo::ui
