/*
 * Qt windows for importing an ACH authorization file. F2 reads and checks the file into the work
 * table WKACSF and shows it in a grid. The clerk selects error-free rows, then F5 opens a panel
 * that picks the target group and the old-customer flag. The selected rows are imported into the
 * Data database and each reported row is removed from the list. F9 prints the success or failure
 * report. A change to the path or the ID check box hides the grid, by switching cover_ to a blank
 * page, until F2 reads again; tracker_ compares the inputs with those of the last read.
 */
#include "authorization/ui/ach_auth_window.h"

#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QStyledItemDelegate>

#include "core/file_register.h"
#include "core/ui/duplicate_dialog.h"
#include "core/ui/form_conventions.h"
#include "core/ui/print_panel.h"
#include "report/ui/list_output.h"

namespace duvo::ui {

namespace {

// Index into the column list given to model_: WKSTATMSG is the seventh column, so this must move
// with that list.
constexpr int kErrorColumn = 6;  // WKSTATMSG in the grid

// Rows with a check error are drawn green, and red when the error keeps the record from being
// the company's at all (the texts ending in "!").
class ErrorColours : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // The colour is taken from the error column of the same row, so every cell of an erroneous row
    // is coloured, not only the error cell.
    const QString errors = index.sibling(index.row(), kErrorColumn).data().toString();
    if (errors.isEmpty()) return;
    // A "!" anywhere in the error text makes the whole row red.
    const QColor colour = errors.contains('!') ? QColor(Qt::red) : QColor(Qt::darkGreen);
    // HighlightedText is set as well, so a selected row keeps its colour.
    option->palette.setColor(QPalette::Text, colour);
    option->palette.setColor(QPalette::HighlightedText, colour);
  }
};

// The English locale groups thousands with commas: Count("資料筆數：", 1234) gives "資料筆數：1,234".
QString Count(const char* label, std::int64_t n) {
  return QString::fromUtf8(label) + QLocale(QLocale::English).toString(static_cast<qlonglong>(n));
}

}  // namespace

// ---------------------------------------------------------------- group panel

TFrmS01DAPROBKRGroup::TFrmS01DAPROBKRGroup(std::vector<authorization::AchAuthGroup> groups,
                                           QWidget* parent)
    : TFrmBase(QStringLiteral("選擇匯入群組"), parent), groups_(std::move(groups)) {
  setObjectName("TFrmS01DAPROBKRGroup");
  auto* form = new QFormLayout;
  group_ = new QComboBox(this);
  group_->setMinimumContentsLength(12);
  // The combo holds the groups in vector order, so a combo index is also an index into groups_.
  // Show and group() rely on this.
  for (const authorization::AchAuthGroup& g : groups_) group_->addItem(Q(g.code));
  name_ = new QLabel(this);
  pay_type_ = new QLabel(this);
  pay_code_ = new QLabel(this);
  in_account_ = new QLabel(this);
  old_ = new QCheckBox(QStringLiteral("舊客戶"), this);
  form->addRow(QStringLiteral("群組代碼："), group_);
  form->addRow(QStringLiteral("群組名稱："), name_);
  form->addRow(QStringLiteral("繳費類別："), pay_type_);
  form->addRow(QStringLiteral("費用代碼："), pay_code_);
  form->addRow(QStringLiteral("入帳帳號："), in_account_);
  form->addRow(QString(), old_);
  content()->addLayout(form);
  QPushButton* ok = AddButton("BtnOK", Qt::Key_F2);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  // With no groups the index is -1, and OK does nothing; only exit closes the panel.
  connect(ok, &QPushButton::clicked, this, [this] {
    if (group_->currentIndex() >= 0) Leave(QDialog::Accepted);
  });
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  connect(group_, &QComboBox::currentIndexChanged, this, &TFrmS01DAPROBKRGroup::Show);
  // The first group is the proposal.
  group_->setCurrentIndex(groups_.empty() ? -1 : 0);
  // The signal is connected after addItem has already made index 0 current, so setCurrentIndex(0)
  // emits nothing. This explicit call fills the labels.
  Show(group_->currentIndex());
  SetupForm(this);
}

void TFrmS01DAPROBKRGroup::Show(int index) {
  const bool valid = index >= 0 && index < static_cast<int>(groups_.size());
  // A default group is used for an invalid index, so the labels are cleared rather than left
  // stale.
  const authorization::AchAuthGroup none;
  const authorization::AchAuthGroup& g = valid ? groups_[static_cast<std::size_t>(index)] : none;
  name_->setText(Q(g.name));
  pay_type_->setText(Q(g.pay_type));
  pay_code_->setText(Q(g.pay_code));
  in_account_->setText(Q(g.in_account));
}

// Returns an empty code when no group is chosen.
std::string TFrmS01DAPROBKRGroup::group() const {
  const int i = group_->currentIndex();
  return i >= 0 && i < static_cast<int>(groups_.size()) ? groups_[static_cast<std::size_t>(i)].code
                                                        : std::string();
}

// ---------------------------------------------------------------- window

TFrmS01DAPROBKR::TFrmS01DAPROBKR(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("ACH授權檔匯入  作業"), parent), desktop_(desktop) {
  setObjectName("TFrmS01DAPROBKR");
  auto* path_row = new QHBoxLayout;
  path_row->addWidget(new QLabel(QStringLiteral("匯入路徑："), this));
  // The path starts at the home directory with a trailing slash, ready for a file name to be
  // appended.
  path_ = new QLineEdit(QDir::homePath() + "/", this);
  path_->setMinimumWidth(520);
  auto* browse = new QPushButton(QStringLiteral("…"), this);
  browse->setMaximumWidth(28);
  path_row->addWidget(path_, 1);
  path_row->addWidget(browse);
  id_check_ = new QCheckBox(QStringLiteral("統編/身分證檢核"), this);
  id_check_->setChecked(true);
  path_row->addSpacing(16);
  path_row->addWidget(id_check_);
  path_row->addSpacing(16);
  path_row->addWidget(new QLabel(QStringLiteral("報表列印："), this));
  successes_ = new QRadioButton(QStringLiteral("成功"), this);
  failures_ = new QRadioButton(QStringLiteral("失敗"), this);
  successes_->setChecked(true);
  path_row->addWidget(successes_);
  path_row->addWidget(failures_);
  path_row->addStretch();
  content()->addLayout(path_row);

  // The grid shows WKACSF rows ordered by customer id, then index key.
  model_ = std::make_unique<WorkTableModel>(
      *desktop.session.connectionWork, "WKACSF",
      std::vector<GridColumn>{{"WKACTIVE", QStringLiteral("選取"), 4},
                              {"WKCTID", QStringLiteral("用戶編號"), 14},
                              {"WKCTIDNO", QStringLiteral("統一編號"), 11},
                              {"WKACNO", QStringLiteral("扣款帳號"), 15},
                              {"WKCTNAME", QStringLiteral("轉出銀行"), 9},
                              {"WKMEMO", QStringLiteral("回覆訊息"), 22},
                              {"WKSTATMSG", QStringLiteral("錯誤訊息"), 44}},
      "WKCTID, WKINDEXKEY");
  grid_ = new TWorkGrid(this);
  grid_->setWorkModel(model_.get());
  grid_->setItemDelegate(new ErrorColours(grid_));
  grid_->setMinimumSize(1180, 440);
  connect(grid_, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { RowDoubleClicked(index.row()); });
  // A changed path or box hides what the last reading listed until F2 reads again.
  cover_ = new QStackedWidget(this);
  // Page 0 is a blank widget that hides the grid; page 1 is the grid.
  cover_->addWidget(new QWidget(cover_));
  cover_->addWidget(grid_);
  content()->addWidget(cover_);

  auto* counters = new QHBoxLayout;
  rows_ = new QLabel(this);
  selected_ = new QLabel(this);
  errors_ = new QLabel(this);
  counters->addStretch();
  for (QLabel* l : {rows_, selected_, errors_}) {
    l->setMinimumWidth(150);
    counters->addWidget(l);
  }
  content()->addLayout(counters);

  ok_ = AddButton("BtnOK", Qt::Key_F2);
  import_ = AddButton("BtnImport", Qt::Key_F5, QStringLiteral("F5 : 匯入"));
  all_ = AddButton("BtnAll", Qt::Key_F6, QStringLiteral("F6：全選"));
  print_ = AddButton("BtnPrint", Qt::Key_F9);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(print_, &QPushButton::clicked, this, &TFrmS01DAPROBKR::Print);
  // The radio buttons are exclusive, so a click on either one toggles successes_. That lets the
  // print button follow the report kind chosen.
  connect(successes_, &QRadioButton::toggled, this, &TFrmS01DAPROBKR::UpdateButtons);
  connect(ok_, &QPushButton::clicked, this, [this] { Read(); });
  connect(import_, &QPushButton::clicked, this, &TFrmS01DAPROBKR::OpenImportPanel);
  connect(all_, &QPushButton::clicked, this, &TFrmS01DAPROBKR::ToggleAll);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  connect(browse, &QPushButton::clicked, this, &TFrmS01DAPROBKR::Browse);
  connect(path_, &QLineEdit::textChanged, this, &TFrmS01DAPROBKR::InputChanged);
  connect(id_check_, &QCheckBox::toggled, this, &TFrmS01DAPROBKR::InputChanged);
  // Selection changes and reloads refresh the counters and the button states.
  connect(model_.get(), &WorkTableModel::selectionChanged, this, &TFrmS01DAPROBKR::UpdateButtons);
  connect(model_.get(), &QAbstractItemModel::modelReset, this, &TFrmS01DAPROBKR::UpdateButtons);

  // Empties the work table at opening, so no list from an earlier session is counted or shown.
  authorization::FillAchAuthList(*desktop.session.connectionWork, {});
  model_->Reload();
  cover_->setCurrentIndex(0);
  UpdateButtons();
  SetupForm(this);
}

QString TFrmS01DAPROBKR::Counters() const {
  return rows_->text() + " " + selected_->text() + " " + errors_->text();
}

// The dialog opens at the current path. A cancelled dialog leaves the path unchanged; a chosen
// file triggers InputChanged through textChanged.
void TFrmS01DAPROBKR::Browse() {
  const QString chosen =
      QFileDialog::getOpenFileName(this, QStringLiteral("選擇要匯入的檔案"), path_->text(),
                                   QStringLiteral("授權檔(*.TXT *.txt);;All Files(*)"));
  if (!chosen.isEmpty()) path_->setText(chosen);
}

// Both inputs are recorded on every change. If they match the values of the last read again, the
// list stays as it is.
void TFrmS01DAPROBKR::InputChanged() {
  tracker_.SetCurrent("path", S(path_->text()));
  tracker_.SetCurrent("id_check", id_check_->isChecked() ? "True" : "False");
  if (!tracker_.IsModified()) return;
  cover_->setCurrentIndex(0);
  UpdateButtons();
}

bool TFrmS01DAPROBKR::Read() {
  db::Connection& work = *desktop_.session.connectionWork;
  const authorization::AchAuthFile file = authorization::ReadAchAuthFile(
      S(path_->text().trimmed()), desktop_.session.connectionData.get(),
      {desktop_.session.state.UserID, &desktop_.clock});
  // A refused file empties the list, keeps it hidden, and puts the focus back on the path.
  if (file.refusal) {
    authorization::FillAchAuthList(work, {});
    model_->Reload();
    cover_->setCurrentIndex(0);
    ShowRefusal(this, file.refusal);
    path_->setFocus();
    return false;
  }
  // When the file was imported before, the clerk confirms. Answering no leaves the previous list
  // and inputs as they were.
  const std::optional<std::string> again =
      SecondImportQuestion(*desktop_.session.connectionData, S(path_->text().trimmed()));
  if (again && !AskYesNo(this, Box::kConfirm, Q(*again))) return false;
  // The box's state at reading time is kept for the import, because any later change hides the
  // list until it is read again.
  read_id_check_ = id_check_->isChecked();
  {
    // The busy cursor is scoped to the check and fill only, so it ends before any message box.
    const BusyGuard busy(this);
    db::Connection& pub = *desktop_.session.connectionPublic;
    const std::vector<authorization::AchAuthRow> rows = authorization::CheckAchAuthRecords(
        pub, file.records, authorization::CompanyTaxNumber(pub, desktop_.session.state.CompanyID),
        read_id_check_);
    authorization::FillAchAuthList(work, rows);
  }
  // The untrimmed text becomes the base, matching what InputChanged records, so an unchanged field
  // does not count as modified.
  tracker_.SetBase("path", S(path_->text()));
  tracker_.SetBase("id_check", read_id_check_ ? "True" : "False");
  tracker_.AcceptAll();
  cover_->setCurrentIndex(1);
  model_->Reload();
  // An empty result is shown (the page switched to the grid) with a notice, and Read returns
  // false.
  if (model_->TotalRows() == 0) {
    ShowMessage(this, Box::kNotice, QString::fromUtf8(authorization::kAchAuthNothingListed));
    return false;
  }
  grid_->selectRow(0);
  return true;
}

void TFrmS01DAPROBKR::UpdateButtons() {
  const authorization::AchAuthCounts counts =
      authorization::CountAchAuthList(*desktop_.session.connectionWork);
  const bool shown = listShown();
  // While the list is hidden, every counter reads 0.
  rows_->setText(Count("資料筆數：", shown ? counts.rows : 0));
  selected_->setText(Count("選取筆數：", shown ? counts.selected : 0));
  errors_->setText(Count("錯誤筆數：", shown ? counts.errors : 0));
  // F2 reads again only once the path or the box changed.
  ok_->setEnabled(!shown);
  import_->setEnabled(shown && counts.selected > 0);
  all_->setEnabled(shown && counts.selectable > 0);
  print_->setEnabled(shown && authorization::CountAchAuthReportRows(
                                  *desktop_.session.connectionWork, successes_->isChecked()) > 0);
  // The label offers 全不選 only when every selectable row is selected. An empty list, where
  // selectable is 0, keeps 全選.
  all_->setText(counts.selectable > 0 && counts.selected >= counts.selectable
                    ? QStringLiteral("F6：全不選")
                    : QStringLiteral("F6：全選"));
}

void TFrmS01DAPROBKR::RowDoubleClicked(int row) {
  // A double-click on a row with an error shows the error, and the row cannot be selected.
  if (!listShown() || row < 0 || row >= model_->rowCount()) return;
  const QString errors = model_->Value(row, "WKSTATMSG");
  if (!errors.isEmpty()) {
    ShowMessage(this, Box::kNotice, errors);
    return;
  }
  model_->Toggle(row);
}

void TFrmS01DAPROBKR::ToggleAll() {
  const authorization::AchAuthCounts counts =
      authorization::CountAchAuthList(*desktop_.session.connectionWork);
  // If fewer than all selectable rows are selected, this selects them all; otherwise it clears the
  // selection, matching the button's label.
  authorization::SelectAchAuthRows(*desktop_.session.connectionWork,
                                   counts.selected < counts.selectable);
  model_->Reload();
}

void TFrmS01DAPROBKR::OpenImportPanel() {
  TFrmS01DAPROBKRGroup panel(authorization::AchAuthGroups(*desktop_.session.connectionData), this);
  // A cancelled panel imports nothing.
  if (panel.exec() != QDialog::Accepted) return;
  Import(panel.group(), panel.oldCustomer()->isChecked());
}

void TFrmS01DAPROBKR::Import(const std::string& group, bool old_customer) {
  db::Connection& work = *desktop_.session.connectionWork;
  // The row data is copied out for the import, while listed keeps each row's work-table id for
  // removal.
  const std::vector<authorization::AchAuthListed> listed =
      authorization::AchAuthListRows(work, true);
  std::vector<authorization::AchAuthRow> rows;
  rows.reserve(listed.size());
  for (const authorization::AchAuthListed& l : listed) rows.push_back(l.row);
  // Duplicates found during the import are put to the clerk through AskDuplicate.
  DuplicatePolicy duplicates(
      [this](const std::string& description) { return AskDuplicate(this, description, false); });
  authorization::AchAuthImport r;
  {
    const BusyGuard busy(this);
    r = authorization::ImportAchAuthRows(
        *desktop_.session.connectionData, rows,
        {group, old_customer, read_id_check_, S(path_->text().trimmed()),
         desktop_.session.state.UserID},
        desktop_.clock, duplicates, [&](std::size_t i, authorization::AchAuthOutcome) {
          // The callback's index i refers to rows, which was built in the same order as listed.
          // That is why listed[i].id identifies the row to remove.
          authorization::RemoveAchAuthListRow(work, listed[i].id);
        });
  }
  // Reloads even when an error is reported, so the grid drops every row already removed through
  // the callback.
  model_->Reload();
  if (!r.error.empty()) {
    ShowMessage(this, Box::kNotice, Q(r.error));
    return;
  }
  ShowStatusNote(buttonBar(), QString::fromUtf8(authorization::kAchAuthImported));
}

report::ReportDocument TFrmS01DAPROBKR::Report() const {
  return authorization::AchAuthReport(*desktop_.session.connectionWork,
                                      desktop_.session.state.CompanyName,
                                      desktop_.session.state.TodayROC, successes_->isChecked());
}

void TFrmS01DAPROBKR::Print() {
  // Offers the printer, preview, two Excel outputs and text, each drawn from the same
  // successes/failures choice.
  TPrintPanel panel(desktop_.user_settings, "TFrmS01DAPROBKR",
                    {OutputKind::kPrinter, OutputKind::kPreview, OutputKind::kExcelOpen,
                     OutputKind::kExcelFile, OutputKind::kText},
                    this);
  if (panel.exec() != QDialog::Accepted) return;
  db::Connection& work = *desktop_.session.connectionWork;
  const bool successes = successes_->isChecked();
  const std::string& today = desktop_.session.state.TodayROC;
  // The report, sheet and text producers all read the work table for the same day and report kind.
  RunListOutput(this, panel.kind(), panel.path(),
                {[this] { return Report(); },
                 [&] { return authorization::AchAuthSheet(work, today, successes); },
                 [&](const std::string& path, std::string* message) {
                   authorization::WriteAchAuthList(work, path, today, successes, message);
                 }});
}

}  // namespace duvo::ui
