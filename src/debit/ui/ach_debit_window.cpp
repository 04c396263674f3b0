/*
 * A window that reads a bank's ACH debit file into the WkAcmPay work table, lets the clerk pick
 * rows, and imports them into a chosen group through a small panel. F2 reads and checks the file
 * and lists its rows. Double-clicking a row without problems toggles its selection, and the
 * counters follow the model. F5 checks the selection and opens AchImportPanel, which gathers the
 * group and the two dates and calls back Import. Import writes the rows and lists again those not
 * handled. F9 prints the listed rows in one of five output kinds.
 */
#include "debit/ui/ach_debit_window.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLocale>

#include "core/dates.h"
#include "core/file_register.h"
#include "core/output_paths.h"
#include "core/statements.h"
#include "core/ui/duplicate_dialog.h"
#include "core/ui/print_panel.h"
#include "report/ui/list_output.h"
#include "shared/strings.h"

namespace duvo::ui {

namespace {

// Groups digits with commas whatever the system locale: 1234567 becomes 1,234,567.
QString Thousands(std::int64_t n) {
  return QLocale(QLocale::English).toString(static_cast<qlonglong>(n));
}

// Room for the largest counters, so the fixed-size window never cuts them.
void SizeCounter(QLabel* label, const QString& widest) {
  // The 12 pixels are a margin beyond the width of the text itself.
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widest) + 12);
}

}  // namespace

TFrmN0AcmPayIn::TFrmN0AcmPayIn(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("ACH扣款資料匯入"), parent), desktop_(desktop) {
  setObjectName("TFrmN0AcmPayIn");
  auto* top = new QHBoxLayout;
  path_ = new QLineEdit(this);
  path_->setObjectName("path");
  path_->setReadOnly(true);  // chosen through the open dialog only
  path_->setMinimumWidth(520);
  auto* browse = new QPushButton(QStringLiteral("…"), this);
  browse->setObjectName("browse");
  browse->setMaximumWidth(28);
  top->addWidget(new QLabel(QStringLiteral("匯入檔案路徑："), this));
  top->addWidget(path_, 1);
  top->addWidget(browse);
  top->addSpacing(24);
  auto* show_successes = new QRadioButton(QStringLiteral("成功"), this);
  show_failures_ = new QRadioButton(QStringLiteral("失敗"), this);
  show_successes->setChecked(true);
  top->addWidget(new QLabel(QStringLiteral("報表列印："), this));
  top->addWidget(show_successes);
  top->addWidget(show_failures_);
  content()->addLayout(top);
  connect(browse, &QPushButton::clicked, this, &TFrmN0AcmPayIn::Browse);

  model_ = std::make_unique<WorkTableModel>(
      *desktop.session.connectionWork, "WkAcmPay",
      std::vector<GridColumn>{{"WKACTIVE", QStringLiteral("選取"), 4},
                              {"WKOTHERNO", QStringLiteral("用戶編號"), 16},
                              {"WKOTHERSNID", QStringLiteral("客戶統編"), 11},
                              {"WKCASH", QStringLiteral("轉入金額"), 11, true},
                              {"WKBKACTOUT", QStringLiteral("轉出帳號"), 15},
                              {"WKBKNAMEOUT", QStringLiteral("轉出銀行"), 22},
                              {"WKCROSSNO", QStringLiteral("銷帳編號"), 16},
                              {"WKSTATMSG", QStringLiteral("錯誤訊息"), 56}},
      "");
  model_->setAmountField("WKCASH");
  model_->setAlertField("WKSTATMSG");
  grid_ = new TWorkGrid(this);
  grid_->setWorkModel(model_.get());
  grid_->setMinimumSize(1180, 440);
  content()->addWidget(grid_);
  connect(grid_, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { RowDoubleClicked(index.row()); });

  auto* counters = new QHBoxLayout;
  transactions_ = new QLabel(this);
  errors_ = new QLabel(this);
  selected_ = new QLabel(this);
  amount_ = new QLabel(this);
  // Sized for seven-digit counts and a twelve-digit amount.
  SizeCounter(transactions_, QStringLiteral("資料筆數：9,999,999"));
  SizeCounter(errors_, QStringLiteral("錯誤筆數：9,999,999"));
  SizeCounter(selected_, QStringLiteral("選取筆數：9,999,999"));
  SizeCounter(amount_, QStringLiteral("金額：999,999,999,999"));
  counters->addStretch();
  for (QLabel* label : {transactions_, errors_, selected_, amount_}) counters->addWidget(label);
  content()->addLayout(counters);

  QPushButton* ok = AddButton("BtnOK", Qt::Key_F2);
  QPushButton* import = AddButton("BtnImport", Qt::Key_F5, QStringLiteral("F5：匯入"));
  QPushButton* print = AddButton("BtnPrint", Qt::Key_F9);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(ok, &QPushButton::clicked, this, [this] { Read(); });
  connect(import, &QPushButton::clicked, this, &TFrmN0AcmPayIn::OpenImport);
  connect(print, &QPushButton::clicked, this, &TFrmN0AcmPayIn::Print);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  // The counters refresh on every selection change and after every reload.
  connect(model_.get(), &WorkTableModel::selectionChanged, this, &TFrmN0AcmPayIn::UpdateCounters);
  connect(model_.get(), &QAbstractItemModel::modelReset, this, &TFrmN0AcmPayIn::UpdateCounters);

  // A reading lives in the list only until the next one, or until the window closes.
  EmptyWorkTable(*desktop.session.connectionWork, "WkAcmPay");
  model_->Reload();
  UpdateCounters();
  SetupForm(this);
}

void TFrmN0AcmPayIn::Browse() {
  // The last folder chosen, else the home folder; the proposed name is the bank's usual one.
  const QString current = path_->text().trimmed();
  const QString start = current.isEmpty() ? QDir::homePath() + QStringLiteral("/ACH")
                                          : QFileInfo(current).absoluteFilePath();
  const QString path =
      QFileDialog::getOpenFileName(this, QStringLiteral("選擇匯入檔案"), start,
                                   QStringLiteral("ACH扣款檔(*.TXT *.txt);;All Files(*.*)"));
  // A cancelled dialog returns an empty path, which keeps the previous choice.
  if (!path.isEmpty()) path_->setText(path);
}

// The four counter texts joined by spaces.
QString TFrmN0AcmPayIn::Counters() const {
  return transactions_->text() + " " + errors_->text() + " " + selected_->text() + " " +
         amount_->text();
}

void TFrmN0AcmPayIn::UpdateCounters() {
  // The record and error counts come from the last reading. The selected count and the amount come
  // from the model, so they change as rows are toggled.
  transactions_->setText(QStringLiteral("資料筆數：") +
                         Thousands(static_cast<std::int64_t>(read_transactions_)));
  errors_->setText(QStringLiteral("錯誤筆數：") +
                   Thousands(static_cast<std::int64_t>(read_errors_)));
  selected_->setText(QStringLiteral("選取筆數：") + Thousands(model_->SelectedCount()));
  amount_->setText(QStringLiteral("金額：") + Thousands(model_->SelectedTotal()));
}

// Returns true only when rows were listed. It returns false on a refused file, a declined second
// import, or a file that listed nothing.
bool TFrmN0AcmPayIn::Read() {
  const debit::AchFile file =
      debit::ReadAchFile(S(path_->text().trimmed()), desktop_.session.connectionData.get(),
                         {desktop_.session.state.UserID, &desktop_.clock});
  if (file.refusal) {
    ShowRefusal(this, file.refusal);
    return false;
  }
  // When a question comes back for this file, it is put to the clerk, and answering No stops
  // before anything is listed.
  const std::optional<std::string> again =
      SecondImportQuestion(*desktop_.session.connectionData, S(path_->text().trimmed()));
  if (again && !AskYesNo(this, Box::kConfirm, Q(*again))) return false;
  std::vector<debit::AchRow> rows;
  {
    // The busy state covers only the checking and listing, and it ends before any message box.
    const BusyGuard busy(this);
    rows = debit::CheckAchTransactions(*desktop_.session.connectionData,
                                       *desktop_.session.connectionPublic, file.transactions);
    debit::ListAchRows(*desktop_.session.connectionWork, rows, desktop_.session.state.TodayROC);
  }
  const debit::AchTotals totals = debit::TotalsOf(rows);
  // Kept in fields because the counters show them until the next reading, and the model cannot
  // supply them.
  read_transactions_ = totals.transactions;
  read_errors_ = totals.errors;
  model_->Reload();
  UpdateCounters();
  // The counters are updated before this check, so old numbers never stay on screen when nothing
  // was listed.
  if (rows.empty()) {
    ShowMessage(this, Box::kNotice, QString::fromUtf8(debit::kAchNothingListed));
    return false;
  }
  grid_->selectRow(0);
  return true;
}

void TFrmN0AcmPayIn::RowDoubleClicked(int row) {
  // A row with problems cannot be selected; its problems are shown instead.
  const QString problems = model_->Value(row, "WKSTATMSG").trimmed();
  if (!problems.isEmpty()) {
    ShowMessageTitled(this, QString::fromUtf8(debit::kAchRowProblemsTitle), problems);
    return;
  }
  model_->Toggle(row);
}

void TFrmN0AcmPayIn::OpenImport() {
  // The panel is not opened while the listed selection is refused.
  const debit::AchRefusal refusal =
      debit::CheckAchSelection(debit::ListedAchRows(*desktop_.session.connectionWork));
  if (refusal) {
    ShowRefusal(this, refusal);
    return;
  }
  AchImportPanel panel(desktop_, *this);
  // The panel is modal and calls Import back from its Confirm.
  panel.exec();
}

bool TFrmN0AcmPayIn::Import(debit::AchImportTarget target) {
  // The source is always the path chosen in this window, whatever the panel filled in.
  target.source = S(path_->text().trimmed());
  db::Connection& work = *desktop_.session.connectionWork;
  const std::vector<debit::AchRow> rows = debit::ListedAchRows(work);
  DuplicatePolicy duplicates(
      [this](const std::string& description) { return AskDuplicate(this, description, true); });
  const std::string company_code =
      CompanyCodeOfCurrent(*desktop_.session.connectionPublic, desktop_.session.state.CompanyID);
  debit::AchImportResult result;
  {
    const BusyGuard busy(this);
    result = debit::ImportAchRows(*desktop_.session.connectionData, company_code, rows, target,
                                  desktop_.session.state.UserID, desktop_.clock, duplicates);
    // Imported and skipped rows leave the list; after a stop or an error the rows not handled
    // stay, so a second F5 takes them up without writing the first ones again.
    debit::ListAchRows(work, result.remaining, desktop_.session.state.TodayROC);
  }
  model_->Reload();
  UpdateCounters();
  // The list and counters are refreshed before the error appears, so the clerk sees which rows
  // remain.
  if (!result.error.empty()) {
    ShowMessage(this, Box::kWarning, Q(result.error));
    return false;
  }
  ShowStatusNote(buttonBar(), QString::fromUtf8(debit::kAchImportDone));
  // False when the run stopped, even though the rows written up to then stay written.
  return !result.stopped;
}

report::ReportDocument TFrmN0AcmPayIn::Report() const {
  return debit::AchListReport(
      debit::ListedAchRows(*desktop_.session.connectionWork), Successes(),
      {desktop_.session.state.CompanyName, desktop_.session.state.TodayROC});
}

void TFrmN0AcmPayIn::Print() {
  TPrintPanel panel(desktop_.user_settings, "TFrmN0AcmPayIn",
                    {OutputKind::kText, OutputKind::kExcelFile, OutputKind::kExcelOpen,
                     OutputKind::kPreview, OutputKind::kPrinter},
                    this);
  if (panel.exec() != QDialog::Accepted) return;
  const std::vector<debit::AchRow> rows = debit::ListedAchRows(*desktop_.session.connectionWork);
  const std::string& today = desktop_.session.state.TodayROC;
  // The producers capture rows and today by reference, so they are valid only while this call
  // runs.
  RunListOutput(this, panel.kind(), panel.path(),
                {[this] { return Report(); },
                 [&] { return debit::AchListSheet(rows, Successes(), today); },
                 [&](const std::string& path, std::string* message) {
                   debit::WriteAchList(rows, Successes(), path, today, message);
                 }});
}

// ---------------------------------------------------------------- import panel

AchImportPanel::AchImportPanel(Desktop& desktop, TFrmN0AcmPayIn& owner)
    : TFrmBase(QStringLiteral("ACH扣款資料匯入"), &owner), desktop_(desktop), owner_(owner) {
  setObjectName("ImportPanel");
  AppState& state = desktop.session.state;
  groups_ = debit::AchImportGroups(*desktop.session.connectionData);
  group_ = new QComboBox(this);
  group_->setMinimumContentsLength(24);
  for (const debit::DebitGroup& g : groups_) group_->addItem(Q(g.code + "  " + g.name));
  // Nothing is chosen at first, so the details start empty until the clerk picks a group.
  group_->setCurrentIndex(-1);  // the clerk chooses
  group_name_ = new QLabel(this);
  pay_type_ = new QLabel(this);
  pay_code_ = new QLabel(this);
  in_account_ = new QLabel(this);
  // Both date fields use the session's holiday list and the window's clock.
  pay_ = new RocDateField(&state.HolidayList, &desktop.clock, this);
  due_ = new RocDateField(&state.HolidayList, &desktop.clock, this);
  // The dates come from the calendar only, so a date in the past is caught when picked.
  pay_->edit()->setReadOnly(true);
  due_->edit()->setReadOnly(true);

  auto* form = new QFormLayout;
  auto* group_row = new QHBoxLayout;
  group_row->addWidget(group_);
  group_row->addWidget(group_name_, 1);
  form->addRow(QStringLiteral("群組代碼："), group_row);
  form->addRow(QStringLiteral("繳費類別："), pay_type_);
  form->addRow(QStringLiteral("費用代碼："), pay_code_);
  form->addRow(QStringLiteral("入帳帳號："), in_account_);
  form->addRow(QStringLiteral("扣帳日期："), pay_);
  form->addRow(QStringLiteral("繳款期限："), due_);
  content()->addLayout(form);

  connect(group_, &QComboBox::currentIndexChanged, this, &AchImportPanel::ChooseGroup);
  connect(pay_, &RocDateField::picked, this,
          [this] { DatePicked(pay_, debit::AchField::kPayDate); });
  connect(due_, &RocDateField::picked, this,
          [this] { DatePicked(due_, debit::AchField::kDueDate); });
  QPushButton* ok = AddButton("BtnOK", Qt::Key_F2);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(ok, &QPushButton::clicked, this, [this] { Confirm(); });
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  SetupForm(this);
}

void AchImportPanel::ChooseGroup(int index) {
  // Index -1, the combo's starting state, shows the empty details of a default group.
  const bool chosen = index >= 0 && index < static_cast<int>(groups_.size());
  const debit::DebitGroup none;
  const debit::DebitGroup& g = chosen ? groups_[static_cast<std::size_t>(index)] : none;
  group_name_->setText(Q(g.name));
  pay_type_->setText(Q(g.pay_type));
  pay_code_->setText(Q(g.pay_code));
  in_account_->setText(Q(g.in_account));
}

// The four group detail texts joined by spaces.
QString AchImportPanel::GroupDetails() const {
  return group_name_->text() + " " + pay_type_->text() + " " + pay_code_->text() + " " +
         in_account_->text();
}

void AchImportPanel::DatePicked(RocDateField* field, debit::AchField which) {
  // Refers to the last accepted digits of whichever field was picked; both start empty.
  QString& good = which == debit::AchField::kPayDate ? good_pay_ : good_due_;
  const debit::AchRefusal refusal =
      debit::CheckAchPickedDate(which, S(field->digits()), desktop_.session.state.TodayROC);
  if (refusal) {
    ShowRefusal(this, refusal);
    // A refused date is put back to the last accepted one, so a field never keeps a refused date.
    field->setDigits(good);
    return;
  }
  good = field->digits();
}

debit::AchImportTarget AchImportPanel::Target() const {
  const int index = group_->currentIndex();
  debit::AchImportTarget target;
  // With no group chosen, the target's group stays empty and CheckAchImportTarget refuses it.
  if (index >= 0 && index < static_cast<int>(groups_.size())) {
    target.group = groups_[static_cast<std::size_t>(index)].code;
  }
  target.pay_date_roc = S(pay_->digits());
  target.due_date_roc = S(due_->digits());
  return target;
}

bool AchImportPanel::Confirm() {
  const debit::AchImportTarget target = Target();
  const debit::AchRefusal refusal = debit::CheckAchImportTarget(target);
  if (refusal) {
    ShowRefusal(this, refusal);
    // Focus goes to the field the refusal names; any other field is treated as the group.
    switch (refusal.field) {
      case debit::AchField::kPayDate:
        pay_->edit()->setFocus();
        break;
      case debit::AchField::kDueDate:
        due_->edit()->setFocus();
        break;
      default:
        group_->setFocus();
        break;
    }
    return false;
  }
  // The panel closes after any attempt, succeeded or not; the window's list then shows what
  // remains.
  const bool done = owner_.Import(target);
  Leave(QDialog::Accepted);
  return done;
}

}  // namespace duvo::ui
