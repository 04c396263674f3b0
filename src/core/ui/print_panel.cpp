/*
 * Builds the report-output dialog: one radio button per offered output kind, plus a path row that
 * is usable only for the text and spreadsheet-file kinds. setKind is the one place that switches
 * kinds: it saves the path of the kind being left under a per-window settings key, then loads the
 * saved path of the new kind. Run checks the path with CheckOutputPath, saves it for file kinds
 * and accepts the dialog. The constructor ends with setKind, so the path row already matches the
 * first kind.
 */
#include "core/ui/print_panel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace duvo::ui {

// The trailing return covers a value outside the enum's cases.
QString OutputCaption(OutputKind kind) {
  switch (kind) {
    case OutputKind::kPrinter: return QStringLiteral("列表機");
    case OutputKind::kPreview: return QStringLiteral("預覽列印");
    case OutputKind::kText: return QStringLiteral("匯出文字檔");
    case OutputKind::kExcelFile: return QStringLiteral("匯出Excel檔案");
    case OutputKind::kExcelOpen: return QStringLiteral("開啟Excel程式");
  }
  return {};
}

// With no offered kinds the panel starts on kPrinter and shows no radio buttons.
TPrintPanel::TPrintPanel(SettingsStore& settings, const QString& window_name,
                         const std::vector<OutputKind>& offered, QWidget* parent)
    : TFrmBase(QStringLiteral("報表輸出"), parent),
      settings_(settings),
      window_name_(window_name),
      kind_(offered.empty() ? OutputKind::kPrinter : offered.front()) {
  setObjectName("TPrintPanel");
  auto* choices = new QVBoxLayout;
  for (OutputKind kind : offered) {
    auto* button = new QRadioButton(OutputCaption(kind), this);
    choices_[kind] = button;
    choices->addWidget(button);
    // toggled fires for both the button being unchecked and the one being checked; only the
    // checked one calls setKind.
    connect(button, &QRadioButton::toggled, this, [this, kind](bool on) {
      if (on) setKind(kind);
    });
  }
  content()->addLayout(choices);
  auto* row = new QHBoxLayout;
  path_label_ = new QLabel(this);
  path_ = new QLineEdit(this);
  path_->setMinimumWidth(360);
  browse_ = new QPushButton(QStringLiteral("…"), this);
  browse_->setMaximumWidth(32);
  row->addWidget(path_label_);
  row->addWidget(path_, 1);
  row->addWidget(browse_);
  content()->addLayout(row);
  QPushButton* ok = AddButton("BtnOK", Qt::Key_F2);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(ok, &QPushButton::clicked, this, &TPrintPanel::Run);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  connect(browse_, &QPushButton::clicked, this, &TPrintPanel::Browse);
  // Here kind_ equals kind and the path field is still empty, so nothing is saved; this checks the
  // first button and loads its saved path.
  setKind(kind_);
  SetupForm(this);
}

QRadioButton* TPrintPanel::choice(OutputKind kind) const {
  auto it = choices_.find(kind);
  return it == choices_.end() ? nullptr : it->second;
}

// Example: "TFrmTest" with kText gives "TFrmTest.TextPath"; any other kind gets the ".ExcelPath"
// key.
std::string TPrintPanel::PathKey(OutputKind kind) const {
  return S(window_name_) + (kind == OutputKind::kText ? ".TextPath" : ".ExcelPath");
}

void TPrintPanel::setKind(OutputKind kind) {
  // The path typed for the other file kind is kept for it.
  if (kind_ == OutputKind::kText || kind_ == OutputKind::kExcelFile) {
    // An empty field is not written, so clearing it does not erase the saved path.
    if (!path_->text().isEmpty()) settings_.Write(PathKey(kind_), S(path_->text().trimmed()));
  }
  kind_ = kind;
  if (QRadioButton* button = choice(kind)) {
    // Without the blocker, setChecked would re-enter setKind through the toggled lambda while the
    // field still holds the old kind's path, saving it under the new kind's key.
    const QSignalBlocker quiet(button);
    button->setChecked(true);
  }
  const bool file = kind == OutputKind::kText || kind == OutputKind::kExcelFile;
  path_label_->setText(kind == OutputKind::kText ? QStringLiteral("文字檔路徑：")
                                                 : QStringLiteral("Excel檔路徑："));
  path_->setEnabled(file);
  browse_->setEnabled(file);
  // Non-file kinds clear and disable the field.
  path_->setText(file ? Q(settings_.Read(PathKey(kind))) : QString());
}

void TPrintPanel::Browse() {
  const bool text = kind_ == OutputKind::kText;
  QString start = path();
  if (start.isEmpty()) start = QDir::homePath();
  const QString chosen = QFileDialog::getSaveFileName(
      this, text ? QStringLiteral("選擇匯出文字檔案") : QStringLiteral("選擇匯出Excel檔案"), start,
      text ? QStringLiteral("文字檔 (*.txt *.TXT);;All Files (*)")
           : QStringLiteral("Excel 活頁簿 (*.xlsx *.XLSX);;All Files (*)"));
  // A cancelled dialog returns an empty name and leaves the typed path as it was.
  if (!chosen.isEmpty()) path_->setText(chosen);
  path_->setFocus();
}

void TPrintPanel::Run() {
  // A non-empty string is the reason the path is refused; the dialog stays open with focus on the
  // path.
  const std::string problem = CheckOutputPath(kind_, S(path()));
  if (!problem.empty()) {
    ShowMessage(this, Box::kInfo, Q(problem));
    path_->setFocus();
    return;
  }
  if (kind_ == OutputKind::kText || kind_ == OutputKind::kExcelFile) {
    // setKind saves only when switching away, so the path that is run is saved here.
    settings_.Write(PathKey(kind_), S(path()));
  }
  Leave(QDialog::Accepted);
}

}  // namespace duvo::ui
