#include "core/ui/duplicate_dialog.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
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
  choices_[DuplicateAction::kSkip]->setChecked(true);
  choices_[DuplicateAction::kInsert]->setVisible(allow_insert);
  same_ = new QCheckBox(QStringLiteral("以下採用相同處理方式"), this);
  content()->addWidget(same_);
  QPushButton* ok = AddButton("BtnOK", Qt::Key_F2);
  connect(ok, &QPushButton::clicked, this, [this] { Leave(QDialog::Accepted); });
  SetupForm(this);
}

QRadioButton* TFrmIOType::choice(DuplicateAction action) const { return choices_.at(action); }

DuplicateAnswer TFrmIOType::answer() const {
  DuplicateAnswer a;
  for (const auto& [action, button] : choices_) {
    if (button->isChecked() && !button->isHidden()) a.action = action;
  }
  a.same_for_rest = same_->isChecked();
  return a;
}

DuplicateAnswer AskDuplicate(QWidget* parent, const std::string& description,
                                       bool allow_insert) {
  TFrmIOType dialog(Q(description), allow_insert, parent);
  dialog.exec();
  return dialog.answer();
}

bool SaveSpreadsheet(QWidget* parent, const SheetLayout& sheet, const QString& path) {
  const bool replacing = QFileInfo::exists(path);
  if (replacing && !AskOkCancel(parent, Box::kInfo, QString::fromUtf8(kFileExistsQuestion))) {
    return false;
  }
  SheetWrite written = WriteXlsx(sheet, S(path));
  if (!written.ok) {
    ShowMessage(parent, Box::kInfo, Q(written.message));
    return false;
  }
  ShowMessage(parent, Box::kInfo, replacing ? QStringLiteral("存檔成功!") : Q(written.message));
  return true;
}

bool OpenSpreadsheet(QWidget* parent, const SheetLayout& sheet) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
  QTemporaryFile file(folder + "/duvo-XXXXXX.xlsx");
  file.setAutoRemove(false);
  if (!file.open()) {
    ShowMessage(parent, Box::kInfo, QString::fromUtf8(kExcelFailed));
    return false;
  }
  const QString path = file.fileName();
  file.close();
  SheetWrite written = WriteXlsx(sheet, S(path));
  if (!written.ok) {
    ShowMessage(parent, Box::kInfo, Q(written.message));
    return false;
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
    ShowError(parent, QStringLiteral("無法開啟試算表程式！檔案已存於 ") + path);
    return false;
  }
  return true;
}

bool SpreadsheetOutput(QWidget* parent, const SheetLayout& sheet, bool open,
                       const QString& path) {
  return open ? OpenSpreadsheet(parent, sheet) : SaveSpreadsheet(parent, sheet, path);
}

}  // namespace duvo::ui
