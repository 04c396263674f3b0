/*
 * Imports the bank's reply file for authorizations into a work table and shows the rows, with
 * failures in red, under a cover. Whether the cover is up depends on the path field: the list
 * shows only while the path equals the last imported one. F2 is enabled only for another path, or
 * for the same one when its import stopped partway. The three radio buttons choose which rows F9
 * may print, and print is enabled only while the list shows and the chosen rows exist. Import()
 * sets the imported path, the completeness flag, the batch and the counters that PathChanged, the
 * report and the output read.
 */
#include "authorization/ui/auth_result_window.h"

#include <QApplication>
#include <QColor>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>

#include "core/file_register.h"
#include "core/ui/print_panel.h"
#include "report/ui/list_output.h"

namespace duvo::ui {

namespace {

using authorization::AuthResultRows;

// The result list with its failures drawn in red: a failure is a record not marked "*".
class ResultListModel : public WorkTableModel {
 public:
  using WorkTableModel::WorkTableModel;

  // Every row whose WKACTIVE is anything but "*" is red, blanks included. The index is checked
  // first so Value() is never read for an invalid row.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::ForegroundRole && index.isValid() &&
        Value(index.row(), QStringLiteral("WKACTIVE")) != QStringLiteral("*")) {
      return QColor(Qt::red);
    }
    // Each cell's tip is its own display text, in every column, not only the error text.
    if (role == Qt::ToolTipRole) return WorkTableModel::data(index, Qt::DisplayRole);
    return WorkTableModel::data(index, role);
  }
};

// The wait cursor for as long as it lives, so an error escaping the import cannot leave it.
class WaitCursor {
 public:
  // The constructor pushes the override cursor and the destructor pops it, so the two stay paired
  // however the scope is left.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// English grouping puts commas in the counters: 12345 becomes "12,345".
QString Count(std::size_t n) {
  return QLocale(QLocale::English).toString(static_cast<qlonglong>(n));
}

}  // namespace

TFrmS01EAPROBR::TFrmS01EAPROBR(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("授權核印檔回饋作業"), parent), desktop_(desktop) {
  setObjectName("TFrmS01EAPROBR");
  auto* top = new QHBoxLayout;
  path_ = new QLineEdit(this);
  auto* browse = new QPushButton(QStringLiteral("…"), this);
  browse->setMaximumWidth(28);
  top->addWidget(new QLabel(QStringLiteral("回饋檔案路徑："), this));
  top->addWidget(path_, 1);
  top->addWidget(browse);
  successes_choice_ = new QRadioButton(QStringLiteral("成功"), this);
  failures_choice_ = new QRadioButton(QStringLiteral("失敗"), this);
  all_choice_ = new QRadioButton(QStringLiteral("全部"), this);
  successes_choice_->setChecked(true);
  top->addSpacing(16);
  top->addWidget(new QLabel(QStringLiteral("報表列印："), this));
  for (QRadioButton* b : {successes_choice_, failures_choice_, all_choice_}) {
    top->addWidget(b);
    // Toggling any of the three buttons recounts the rows of the new choice, so F9 follows it.
    connect(b, &QRadioButton::toggled, this, [this] { UpdatePrint(); });
  }
  content()->addLayout(top);
  connect(browse, &QPushButton::clicked, this, &TFrmS01EAPROBR::Browse);
  connect(path_, &QLineEdit::textChanged, this, [this] { PathChanged(); });

  model_ = std::make_unique<ResultListModel>(
      *desktop.session.connectionWork, "WKACSF",
      std::vector<GridColumn>{{"WKACTIVE", QString(), 2},
                              {"WKCTID", QStringLiteral("用戶編號"), 11},
                              {"WKCTNAME", QStringLiteral("客戶名稱"), 16},
                              {"WKCTIDNO", QStringLiteral("統一編號"), 12},
                              {"WKPAYTYPE", QStringLiteral("繳費類別"), 7},
                              {"WKTRNTYPE", QStringLiteral("交易類別"), 7},
                              {"WKSOURCE", QStringLiteral("資料來源"), 7},
                              {"WKFEE", QStringLiteral("核印費"), 5, true},
                              {"WKAPROBK", QStringLiteral("核印 - 總行碼"), 11},
                              {"WKAPROBR", QStringLiteral("核印 - 分行碼"), 11},
                              {"WKACNO", QStringLiteral("帳號"), 19},
                              {"WKTRNO", QStringLiteral("交易序號"), 8},
                              {"WKSTATMSG", QStringLiteral("回覆訊息"), 14},
                              {"WKMEMO", QStringLiteral("錯誤訊息"), 20}},
      "WKACTIVE, WKTRNO");
  grid_ = new TWorkGrid(this);
  grid_->setWorkModel(model_.get());
  // The column is hidden but still read by data() to pick the colour.
  grid_->setColumnHidden(0, true);  // the success mark: the colour says it
  // The error text takes what the other columns leave; a longer one shows whole as a tip.
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->setMinimumSize(1200, 460);
  // Page 0 is an empty widget and page 1 is the grid; PathChanged switches pages by index, and
  // ListShown compares against the grid itself.
  cover_ = new QStackedWidget(this);
  cover_->addWidget(new QWidget(cover_));
  cover_->addWidget(grid_);
  content()->addWidget(cover_);

  auto* counters = new QHBoxLayout;
  lines_ = new QLabel(QStringLiteral("資料筆數："), this);
  successes_ = new QLabel(QStringLiteral("成功筆數："), this);
  failures_ = new QLabel(QStringLiteral("錯誤筆數："), this);
  for (QLabel* l : {lines_, successes_, failures_}) {
    l->setMinimumWidth(160);
    counters->addWidget(l);
  }
  counters->addStretch(1);
  content()->addLayout(counters);

  import_ = AddButton("BtnOK", Qt::Key_F2);
  print_ = AddButton("BtnPrint", Qt::Key_F9);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(import_, &QPushButton::clicked, this, [this] { Import(); });
  connect(print_, &QPushButton::clicked, this, &TFrmS01EAPROBR::Print);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  // The list of an earlier visit is not this window's.
  authorization::ClearAuthResultList(*desktop.session.connectionWork);
  model_->Reload();
  // Runs after the buttons exist, because it enables them. With nothing imported yet, it covers
  // the list and enables F2.
  PathChanged();
  SetupForm(this);
}

// Any value other than the two named ones falls through to the 全部 button.
QRadioButton* TFrmS01EAPROBR::choice(AuthResultRows rows) const {
  switch (rows) {
    case AuthResultRows::kSuccesses:
      return successes_choice_;
    case AuthResultRows::kFailures:
      return failures_choice_;
    case AuthResultRows::kAll:
      break;
  }
  return all_choice_;
}

// 成功 is the fallback and also the initial choice, so Rows() never returns nothing.
AuthResultRows TFrmS01EAPROBR::Rows() const {
  if (failures_choice_->isChecked()) return AuthResultRows::kFailures;
  if (all_choice_->isChecked()) return AuthResultRows::kAll;
  return AuthResultRows::kSuccesses;
}

// Joins the three label texts with spaces, for example "資料筆數：3 成功筆數：2 錯誤筆數：1".
QString TFrmS01EAPROBR::Counters() const {
  return lines_->text() + " " + successes_->text() + " " + failures_->text();
}

bool TFrmS01EAPROBR::ListShown() const { return cover_->currentWidget() == grid_; }

void TFrmS01EAPROBR::Browse() {
  const QString path =
      QFileDialog::getOpenFileName(this, QStringLiteral("請選擇銷帳檔案路徑"), path_->text(),
                                   QStringLiteral("(*.TXT *.txt);;All Files(*.*)"));
  // A cancelled dialog returns an empty path, which leaves the field untouched.
  if (!path.isEmpty()) path_->setText(path);
}

void TFrmS01EAPROBR::PathChanged() {
  // The list belongs to the file it came from: another path covers it (and its report), and
  // only another path can be imported, unless the import of this one stopped halfway.
  const bool same = imported_ && path_->text().trimmed() == *imported_;
  // For example, after a full import of X, retyping X shows the list and disables F2, while typing
  // Y covers the list and enables F2. If X stopped partway, F2 stays enabled even on X.
  cover_->setCurrentIndex(same ? 1 : 0);
  import_->setEnabled(!same || !complete_);
  UpdatePrint();
}

void TFrmS01EAPROBR::UpdatePrint() {
  // The count is taken afresh on each call, for the current radio choice. If every row succeeded
  // and 失敗 is chosen, F9 is disabled.
  print_->setEnabled(ListShown() && authorization::CountAuthResultRows(
                                        *desktop_.session.connectionWork, Rows()) > 0);
}

bool TFrmS01EAPROBR::Import() {
  // Trimmed as in PathChanged, so the stored path can match the field again.
  const QString path = path_->text().trimmed();
  const std::optional<std::string> again =
      SecondImportQuestion(*desktop_.session.connectionData, S(path));
  // A question comes back only for a file imported before; answering No ends the import with
  // nothing changed.
  if (again && !AskYesNo(this, Box::kConfirm, Q(*again))) return false;
  authorization::AuthResultImport r;
  {
    // Both guards sit in an inner scope, so the busy state and wait cursor end before any message
    // box. The progress callback repaints without letting the clerk's input in.
    const BusyGuard busy(this);
    const WaitCursor wait;
    r = authorization::FillAuthResultList(
        *desktop_.session.connectionPublic, *desktop_.session.connectionData,
        *desktop_.session.connectionWork, S(path), {desktop_.session.state.UserID, desktop_.clock},
        [](std::size_t) { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
  }
  // On failure, the imported path, completeness flag, batch and counters keep their earlier
  // values.
  if (!r.ok) {
    // The line, record and field at fault go under the message so the clerk can tell the bank.
    ShowMessage(this, Box::kNotice,
                r.detail.empty() ? Q(r.message) : Q(r.message) + "\n" + Q(r.detail));
    path_->setFocus();
    return false;
  }
  imported_ = path;
  // A stopped import may be run again on the same file: what it did import is answered again
  // and logged as unchanged.
  complete_ = !r.stopped;
  // The batch of this import is kept for the report's heading.
  batch_ = r.batch;
  lines_->setText(QStringLiteral("資料筆數：") + Count(r.lines));
  successes_->setText(QStringLiteral("成功筆數：") + Count(r.successes));
  failures_->setText(QStringLiteral("錯誤筆數：") + Count(r.failures));
  model_->Reload();
  // Reload comes first, so PathChanged then shows the new list and counts the new rows for F9.
  PathChanged();
  // A stopped import still shows its partial list and counters, but returns false.
  if (r.stopped) {
    ShowMessage(this, Box::kNotice, Q(r.message) + "\n" + Q(r.detail));
    return false;
  }
  // A file with no matching lines still counts as a success, with its own notice.
  ShowMessage(this, Box::kNotice,
              r.lines == 0 ? QStringLiteral("沒有符合的資料！") : QStringLiteral("回饋處理完畢"));
  return true;
}

// The batch is empty until an import succeeds. The rows follow the radio choice at the moment of
// the call.
report::ReportDocument TFrmS01EAPROBR::Report() const {
  return authorization::AuthResultReport(
      *desktop_.session.connectionWork,
      {desktop_.session.state.CompanyName, desktop_.session.state.TodayROC, batch_}, Rows());
}

void TFrmS01EAPROBR::Print() {
  TPrintPanel panel(desktop_.user_settings, "TFrmS01EAPROBR",
                    {OutputKind::kPrinter, OutputKind::kPreview, OutputKind::kExcelOpen,
                     OutputKind::kExcelFile, OutputKind::kText},
                    this);
  // A cancelled panel produces no output.
  if (panel.exec() != QDialog::Accepted) return;
  db::Connection& work = *desktop_.session.connectionWork;
  const std::string& today = desktop_.session.state.TodayROC;
  // The report, sheet and text builders are all handed over, along with the kind and path chosen
  // on the panel. Each builder reads Rows() when it runs, so the radio choice at print time
  // decides the rows.
  RunListOutput(this, panel.kind(), panel.path(),
                {[this] { return Report(); },
                 [&] { return authorization::AuthResultSheet(work, Rows(), today); },
                 [&](const std::string& path, std::string* message) {
                   authorization::WriteAuthResultText(work, path, Rows(), today, message);
                 }});
}

}  // namespace duvo::ui
