/*
 * Lets a clerk read a debit file into the WkAcmPay work list and write the picked rows as debits,
 * or list debits for export and write them to a file, all shown in one grid. TFrmN01AAcmPayData
 * owns the grid model, the counters and the F-key buttons, and DebitExchangePanel is a modal
 * dialog that collects a group and dates and then calls back into its owner's ImportTo or
 * ListForExport. On import the order is F2 to read the file, F6 or double-clicks to pick rows,
 * then F5, which opens the panel that writes them. On export F2 opens the panel, which lists
 * debits, and F5 then writes the picked rows to the file. The read counts and first dates stored
 * by an import read feed the counters and seed the panel's date fields.
 */
#include "debit/ui/debit_exchange_window.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QButtonGroup>
#include <QRegularExpression>
#include <QLocale>
#include <QRegularExpressionValidator>

#include "core/output_paths.h"
#include "core/statements.h"
#include "core/ui/duplicate_dialog.h"
#include "debit/ach_debit.h"
#include "debit/debit_exchange_list.h"
#include "report/ui/report_preview.h"
#include "shared/strings.h"

namespace duvo::ui {

namespace {

// The English locale fixes the grouping to commas whatever the system locale is, so 1234567 shows
// as "1,234,567" and fits the widths measured in SizeCounter.
QString Counted(std::int64_t n) {
  return QLocale(QLocale::English).toString(static_cast<qlonglong>(n));
}

// Room for the largest counters, so the fixed-size window never cuts them.
void SizeCounter(QLabel* label, const QString& widest) {
  // The 12 pixels are padding added on top of the measured width of the widest sample text.
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widest) + 12);
}

}  // namespace

// The order matters here: the model, the labels and the buttons must all exist before LoadFormat
// runs at the end, because it sets write_'s text and goes through UpdateCounters into model_ and
// every counter label.
TFrmN01AAcmPayData::TFrmN01AAcmPayData(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("扣款資料  匯入/匯出作業"), parent), desktop_(desktop) {
  setObjectName("TFrmN01AAcmPayData");
  auto* choices = new QHBoxLayout;
  auto* direction = new QButtonGroup(this);
  auto* import = new QRadioButton(QStringLiteral("資料匯入"), this);
  export_ = new QRadioButton(QStringLiteral("資料匯出"), this);
  direction->addButton(import);
  direction->addButton(export_);
  import->setChecked(true);
  // The file type follows the definition; it is shown, not chosen here.
  auto* types = new QButtonGroup(this);
  text_type_ = new QRadioButton(QStringLiteral("文字檔"), this);
  excel_type_ = new QRadioButton(QStringLiteral("Excel 工作表"), this);
  types->addButton(text_type_);
  types->addButton(excel_type_);
  // Disabled, so the clerk cannot change them; LoadFormat checks whichever one the definition's
  // file type names.
  text_type_->setEnabled(false);
  excel_type_->setEnabled(false);
  sheet_label_ = new QLabel(QStringLiteral("工作表："), this);
  // The sheet number starts at "1", takes at most two digits, and is only read when the definition
  // is an Excel one.
  sheet_ = new QLineEdit(QStringLiteral("1"), this);
  sheet_->setObjectName("sheet");
  sheet_->setMaxLength(2);
  sheet_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), sheet_));
  sheet_->setMaximumWidth(40);
  no_id_check_ = new QCheckBox(QStringLiteral("不檢核統編/身分證"), this);
  auto* report_side = new QButtonGroup(this);
  auto* show_successes = new QRadioButton(QStringLiteral("成功"), this);
  // Toggling this side re-runs UpdateButtons, because F9 is enabled only when the report for the
  // chosen side has rows.
  show_failures_ = new QRadioButton(QStringLiteral("失敗"), this);
  report_side->addButton(show_successes);
  report_side->addButton(show_failures_);
  show_successes->setChecked(true);
  for (QWidget* w : std::initializer_list<QWidget*>{import, export_}) choices->addWidget(w);
  choices->addSpacing(24);
  choices->addWidget(new QLabel(QStringLiteral("檔案類型："), this));
  for (QWidget* w : std::initializer_list<QWidget*>{text_type_, excel_type_, sheet_label_, sheet_})
    choices->addWidget(w);
  choices->addSpacing(24);
  choices->addWidget(no_id_check_);
  choices->addStretch();
  choices->addWidget(new QLabel(QStringLiteral("報表列印："), this));
  choices->addWidget(show_successes);
  choices->addWidget(show_failures_);
  content()->addLayout(choices);

  auto* path_row = new QHBoxLayout;
  path_ = new QLineEdit(this);
  path_->setObjectName("path");
  auto* browse = new QPushButton(QStringLiteral("…"), this);
  browse->setObjectName("browse");
  browse->setMaximumWidth(28);
  path_row->addWidget(new QLabel(QStringLiteral("檔案路徑："), this));
  path_row->addWidget(path_, 1);
  path_row->addWidget(browse);
  content()->addLayout(path_row);
  connect(browse, &QPushButton::clicked, this, &TFrmN01AAcmPayData::Browse);

  const QString date_mask = QStringLiteral("XXX/XX/XX");
  // The grid reads the work table through the work connection, so every F2, F6 or write step
  // changes the table first and then calls Reload to show it.
  model_ = std::make_unique<WorkTableModel>(
      *desktop.session.connectionWork, "WkAcmPay",
      std::vector<GridColumn>{{"WKACTIVE", QStringLiteral("選取"), 4},
                              {"WKOTHERNO", QStringLiteral("用戶編號"), 10},
                              {"WKOTHERNAME", QStringLiteral("客戶名稱"), 12},
                              {"WKBKIDOUT", QStringLiteral("轉出銀行代碼"), 8},
                              {"WKBRIDOUT", QStringLiteral("轉出銀行分行碼"), 8},
                              {"WKBKACTOUT", QStringLiteral("轉出帳號"), 14},
                              {"WKOTHERSNID", QStringLiteral("身分證/統一編號"), 11},
                              {"WKCASH", QStringLiteral("金額"), 10, true},
                              {"WKPAYDATE", QStringLiteral("指定扣帳日"), 9, false, date_mask},
                              {"WKDUEDATE", QStringLiteral("繳款期限"), 9, false, date_mask},
                              {"WKCROSSNO", QStringLiteral("銷帳編號"), 10},
                              {"WKREMARK", QStringLiteral("備註"), 8},
                              {"WKMEMO", QStringLiteral("錯誤訊息"), 40}},
      "");
  // WKCASH is the field behind SelectedTotal in the amount counter, and WKMEMO holds the per-row
  // error text that RowDoubleClicked also checks.
  model_->setAmountField("WKCASH");
  model_->setAlertField("WKMEMO");
  grid_ = new TWorkGrid(this);
  grid_->setWorkModel(model_.get());
  grid_->setMinimumSize(1180, 420);
  content()->addWidget(grid_);
  connect(grid_, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { RowDoubleClicked(index.row()); });

  auto* counters = new QHBoxLayout;
  rows_ = new QLabel(this);
  errors_ = new QLabel(this);
  selected_ = new QLabel(this);
  amount_ = new QLabel(this);
  // The samples cover a seven-digit count and a twelve-digit amount, with their commas included.
  SizeCounter(rows_, QStringLiteral("原資料筆數：9,999,999"));
  SizeCounter(errors_, QStringLiteral("錯誤筆數：9,999,999"));
  SizeCounter(selected_, QStringLiteral("選取筆數：9,999,999"));
  SizeCounter(amount_, QStringLiteral("金額合計：999,999,999,999"));
  counters->addStretch();
  for (QLabel* label : {rows_, errors_, selected_, amount_}) counters->addWidget(label);
  content()->addLayout(counters);

  QPushButton* ok = AddButton("BtnOK", Qt::Key_F2, QStringLiteral("F2：確定"));
  write_ = AddButton("BtnWrite", Qt::Key_F5, QStringLiteral("F5：匯 入"));
  select_all_ = AddButton("BtnAll", Qt::Key_F6, QStringLiteral("F6：全  選"));
  print_ = AddButton("BtnPrint", Qt::Key_F9, QStringLiteral("F9：報表"));
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10, QStringLiteral("F10：離開"));
  connect(ok, &QPushButton::clicked, this, [this] { Confirm(); });
  connect(write_, &QPushButton::clicked, this, [this] { Write(); });
  connect(select_all_, &QPushButton::clicked, this, &TFrmN01AAcmPayData::SelectAll);
  connect(print_, &QPushButton::clicked, this, &TFrmN01AAcmPayData::Print);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  // Counters are refreshed both on selection changes and on every model reset, so each Reload
  // updates them.
  connect(model_.get(), &WorkTableModel::selectionChanged, this, &TFrmN01AAcmPayData::UpdateCounters);
  connect(model_.get(), &QAbstractItemModel::modelReset, this, &TFrmN01AAcmPayData::UpdateCounters);
  connect(show_failures_, &QRadioButton::toggled, this, &TFrmN01AAcmPayData::UpdateButtons);
  // With two exclusive radio buttons, export_ toggles on every switch in either direction, so this
  // runs once each time and drops the other direction's list, counts and dates.
  connect(export_, &QRadioButton::toggled, this, [this] {
    // Each direction has its own definition and its own list.
    read_rows_ = read_errors_ = 0;
    first_pay_.clear();
    first_due_.clear();
    EmptyWorkTable(*desktop_.session.connectionWork, "WkAcmPay");
    model_->Reload();
    LoadFormat();
  });

  // A reading lives in the list only until the next one, or until the window closes.
  EmptyWorkTable(*desktop.session.connectionWork, "WkAcmPay");
  model_->Reload();
  LoadFormat();
  // SetupForm runs last, once every child widget and button exists.
  SetupForm(this);
}

// Picks the import or export definition by direction and shapes the window to it. With no usable
// definition, the text type stays checked, the sheet field is hidden, F5 stays disabled and a
// warning is shown.
void TFrmN01AAcmPayData::LoadFormat() {
  const std::string type = Importing() ? exchange::kDebitIn : exchange::kDebitOut;
  format_ = exchange::UsableFormat(*desktop_.session.connectionPublic, type);
  write_->setText(Importing() ? QStringLiteral("F5：匯 入") : QStringLiteral("F5：匯 出"));
  no_id_check_->setEnabled(Importing());
  const bool excel = format_ && format_->file_type == exchange::FileType::kExcel;
  text_type_->setChecked(!excel);
  excel_type_->setChecked(excel);
  sheet_label_->setVisible(excel);
  sheet_->setVisible(excel);
  if (format_) sheet_->setText(QString::number(format_->sheet));
  // The path used last for this definition, else its name in the home folder.
  const std::string stored = desktop_.user_settings.Read(type);
  path_->setText(!stored.empty() ? Q(stored)
                                 : QDir::homePath() + "/" + Q(type) +
                                       (excel ? QStringLiteral(".XLS") : QStringLiteral(".TXT")));
  UpdateCounters();
  if (!format_) ShowMessage(this, Box::kWarning, QString::fromUtf8(exchange::kNoDefinition));
}

// Only called after a read with rows or a successful export, so a failed attempt never replaces
// the remembered path.
void TFrmN01AAcmPayData::StorePath() {
  desktop_.user_settings.Write(Importing() ? exchange::kDebitIn : exchange::kDebitOut,
                               S(path_->text().trimmed()));
}

void TFrmN01AAcmPayData::Browse() {
  // Import uses an open dialog, so the file must already exist. Export uses a save dialog that
  // does not ask about overwriting, because Write asks that itself before writing.
  const bool excel = format_ && format_->file_type == exchange::FileType::kExcel;
  const QString filter = excel ? QStringLiteral("Excel(*.XLS *.xls *.XLSX *.xlsx);;All Files(*.*)")
                               : QStringLiteral("文字檔(*.TXT *.txt);;All Files(*.*)");
  const QString path =
      Importing() ? QFileDialog::getOpenFileName(this, QStringLiteral("選擇匯入檔案"),
                                                 path_->text(), filter)
                  : QFileDialog::getSaveFileName(this, QStringLiteral("選擇匯出檔案"),
                                                 path_->text(), filter, nullptr,
                                                 QFileDialog::DontConfirmOverwrite);
  // A cancelled dialog returns an empty string and leaves the current path as it was.
  if (!path.isEmpty()) path_->setText(path);
}

// Joins the four counter texts with single spaces.
QString TFrmN01AAcmPayData::Counters() const {
  return rows_->text() + " " + errors_->text() + " " + selected_->text() + " " + amount_->text();
}

void TFrmN01AAcmPayData::UpdateCounters() {
  // On import the first counter shows the rows read from the file, not the grid's rows, and the
  // error counter shows the rejected rows. On export the count is the grid's rows and the error
  // counter is always 0.
  const std::int64_t listed = Importing() ? static_cast<std::int64_t>(read_rows_)
                                          : static_cast<std::int64_t>(model_->TotalRows());
  rows_->setText(QStringLiteral("原資料筆數：") + Counted(listed));
  errors_->setText(QStringLiteral("錯誤筆數：") +
                   Counted(static_cast<std::int64_t>(Importing() ? read_errors_ : 0)));
  selected_->setText(QStringLiteral("選取筆數：") + Counted(model_->SelectedCount()));
  amount_->setText(QStringLiteral("金額合計：") + Counted(model_->SelectedTotal()));
  UpdateButtons();
}

void TFrmN01AAcmPayData::UpdateButtons() {
  // F5 needs a definition and at least one picked row, F6 needs any row, and F9 only works on
  // import when the report for the chosen side has rows.
  write_->setEnabled(format_.has_value() && model_->SelectedCount() > 0);
  select_all_->setEnabled(model_->TotalRows() > 0);
  print_->setEnabled(Importing() && debit::CountExchangeReportRows(
                                        *desktop_.session.connectionWork, Successes()) > 0);
}

// Without a definition the window only warns. On export it opens the panel without the import
// flag, and the panel fills the list through ListForExport. On import it reads the file directly.
bool TFrmN01AAcmPayData::Confirm() {
  if (!format_) {
    ShowMessage(this, Box::kWarning, QString::fromUtf8(exchange::kNoDefinition));
    return false;
  }
  if (!Importing()) {
    DebitExchangePanel panel(desktop_, *this, false);
    return panel.exec() == QDialog::Accepted;
  }
  debit::DebitImportOptions options;
  // The sheet number only goes into the options for Excel definitions, and the ID-check option is
  // taken from the checkbox.
  if (format_->file_type == exchange::FileType::kExcel) options.sheet = sheet_->text().toInt();
  options.no_id_check = no_id_check_->isChecked();
  debit::DebitRead read;
  try {
    // The guard sits inside the try, so it is destroyed while the exception unwinds and the busy
    // state ends before the message box opens.
    const BusyGuard busy(this);
    read = debit::ReadDebitFile(*desktop_.session.connectionPublic,
                                *desktop_.session.connectionData, *desktop_.session.connectionWork,
                                *format_, S(path_->text().trimmed()), options, desktop_.clock);
  } catch (const std::exception& e) {
    // The reload makes the grid show what the work table holds after the failed read, before the
    // clerk is told.
    model_->Reload();
    ShowMessage(this, Box::kNotice, QString::fromUtf8(e.what()));
    return false;
  }
  if (read.refusal) {
    ShowRefusal(this, read.refusal);
    (read.refusal.field == debit::ExchangeField::kSheet ? sheet_ : path_)->setFocus();
    return false;
  }
  // These values outlive the read: the counters use the counts and the panel takes the first dates
  // as its starting dates.
  read_rows_ = read.rows;
  read_errors_ = read.rejected;
  first_pay_ = read.first_pay_date;
  first_due_ = read.first_due_date;
  // SelectAll decides its direction from this label, so a fresh list starts with "select all"
  // again.
  select_all_->setText(QStringLiteral("F6：全  選"));
  model_->Reload();
  // A read with no rows shows a notice and returns false without storing the path.
  if (read.rows == 0) {
    ShowMessage(this, Box::kNotice, QStringLiteral("無符合條件之資料!!"));
    return false;
  }
  StorePath();
  grid_->selectRow(0);
  return true;
}

// A row with error text cannot be picked; double-clicking it shows the error instead of toggling
// the row.
void TFrmN01AAcmPayData::RowDoubleClicked(int row) {
  const QString error = model_->Value(row, "WKMEMO").trimmed();
  if (!error.isEmpty()) {
    ShowMessage(this, Box::kWarning, error);
    return;
  }
  model_->Toggle(row);
}

void TFrmN01AAcmPayData::SelectAll() {
  // The label's current text picks the action, so F6 alternates: when it reads select-all it picks
  // rows and then changes to the select-none label. On import only rows without errors are picked.
  const bool select = select_all_->text() == QStringLiteral("F6：全  選");
  if (Importing()) {
    debit::SelectRowsWithoutErrors(*desktop_.session.connectionWork, select);
  } else {
    debit::SelectAllListed(*desktop_.session.connectionWork, select);
  }
  select_all_->setText(select ? QStringLiteral("F6：全不選") : QStringLiteral("F6：全  選"));
  model_->Reload();
}

// On import, F5 opens the panel with the import flag, and the panel writes through ImportTo. On
// export, it writes the picked rows of the work list to the file.
bool TFrmN01AAcmPayData::Write() {
  if (!format_ || model_->SelectedCount() == 0) return false;
  if (Importing()) {
    DebitExchangePanel panel(desktop_, *this, true);
    return panel.exec() == QDialog::Accepted;
  }
  const QString path = path_->text().trimmed();
  // The overwrite question is asked only for a non-empty path that already exists, and Cancel
  // stops before anything is written.
  if (!path.isEmpty() && QFileInfo::exists(path) &&
      !AskOkCancel(this, Box::kInfo, QString::fromUtf8(kFileExistsQuestion))) {
    return false;
  }
  debit::DebitExport e;
  {
    const BusyGuard busy(this);
    e = debit::ExportDebits(*desktop_.session.connectionWork, *format_, S(path));
  }
  // Per-row errors come in one box first, and the overall result message still follows in a second
  // box.
  if (!e.row_errors.empty()) {
    QStringList lines;
    for (const std::string& error : e.row_errors) lines << Q(error);
    ShowMessage(this, Box::kWarning, lines.join("\n"));
  }
  ShowMessage(this, e.ok ? Box::kInfo : Box::kWarning, Q(e.message));
  if (!e.ok) return false;
  StorePath();
  ShowStatusNote(buttonBar(), QStringLiteral("資料已匯出"));
  return true;
}

bool TFrmN01AAcmPayData::ImportTo(const debit::DebitPanel& panel) {
  db::Connection& work = *desktop_.session.connectionWork;
  // Each duplicate found while writing is passed to a dialog, and the answer is returned to the
  // write.
  DuplicatePolicy duplicates([this](const std::string& description) {
    return AskDuplicate(this, description, true);
  });
  const std::string company_code =
      CompanyCodeOfCurrent(*desktop_.session.connectionPublic, desktop_.session.state.CompanyID);
  debit::DebitWrite w;
  {
    const BusyGuard busy(this);
    w = debit::WriteImportedDebits(*desktop_.session.connectionPublic,
                                   *desktop_.session.connectionData, work, panel, company_code,
                                   desktop_.session.state.UserID, duplicates, desktop_.clock);
  }
  // Skipped rows are gone from the file's count as well; written ones stay counted.
  read_rows_ -= std::min<std::size_t>(read_rows_, w.skipped);
  model_->Reload();
  if (!w.error.empty()) {
    ShowMessage(this, Box::kWarning, Q(w.error));
    return false;
  }
  // A stopped write returns false with no message, so the panel closes as rejected.
  if (w.stopped) return false;
  ShowStatusNote(buttonBar(), QStringLiteral("處理完成"));
  ShowMessage(this, Box::kInfo, QStringLiteral("處理完畢!!"));
  return true;
}

// Fills the work list from the data connection using the panel's group and pay date, then resets
// the F6 label and shows the first row.
bool TFrmN01AAcmPayData::ListForExport(const debit::DebitPanel& panel) {
  std::size_t listed = 0;
  {
    const BusyGuard busy(this);
    listed = debit::ListDebitsForExport(*desktop_.session.connectionData,
                                        *desktop_.session.connectionWork, panel);
  }
  select_all_->setText(QStringLiteral("F6：全  選"));
  model_->Reload();
  if (listed == 0) {
    ShowMessage(this, Box::kNotice, QStringLiteral("無符合條件之資料!!"));
    return false;
  }
  grid_->selectRow(0);
  return true;
}

// The report covers the work list for the chosen success or failure side, with the company name
// and the TodayROC value from session state in its heading.
report::ReportDocument TFrmN01AAcmPayData::Report() const {
  return debit::ExchangeListReport(
      *desktop_.session.connectionWork,
      {desktop_.session.state.CompanyName, desktop_.session.state.TodayROC}, Successes());
}

void TFrmN01AAcmPayData::Print() {
  // Repeats the enabled check, so a call that reaches Print while F9 is disabled opens no preview.
  if (!print_->isEnabled()) return;
  report::ShowPreview(Report(), this);
}

// ---------------------------------------------------------------- group panel

DebitExchangePanel::DebitExchangePanel(Desktop& desktop, TFrmN01AAcmPayData& owner, bool import)
    : TFrmBase(QStringLiteral("扣款資料  匯入/匯出作業"), &owner), owner_(owner), import_(import) {
  setObjectName("GroupPanel");
  AppState& state = desktop.session.state;
  // Groups are loaded once; the combo shows only their codes, and the same index picks a group's
  // details and its code for the panel.
  groups_ = debit::AchImportGroups(*desktop.session.connectionData);
  group_ = new QComboBox(this);
  group_->setObjectName("group");
  group_->setMinimumContentsLength(12);
  for (const debit::DebitGroup& g : groups_) group_->addItem(Q(g.code));
  group_name_ = new QLabel(this);
  pay_code_ = new QLabel(this);
  in_account_ = new QLabel(this);
  pay_type_ = new QLabel(this);
  pay_ = new RocDateField(&state.HolidayList, &desktop.clock, this);
  due_ = new RocDateField(&state.HolidayList, &desktop.clock, this);
  // The date fields start from the first pay and due dates stored by the owner's last import read.
  pay_->setDigits(Q(owner.firstPayDate()));
  due_->setDigits(Q(owner.firstDueDate()));

  auto* form = new QFormLayout;
  auto* group_row = new QHBoxLayout;
  group_row->addWidget(group_);
  group_row->addWidget(group_name_, 1);
  form->addRow(QStringLiteral("群組代碼："), group_row);
  form->addRow(QStringLiteral("費用代碼："), pay_code_);
  form->addRow(QStringLiteral("入帳帳號："), in_account_);
  form->addRow(QStringLiteral("繳費類別："), pay_type_);
  form->addRow(QStringLiteral("扣帳日期："), pay_);
  auto* due_label = new QLabel(QStringLiteral("繳款期限："), this);
  form->addRow(due_label, due_);
  auto* note = new QLabel(QStringLiteral("※同一扣款繳費檔內只能允許相同扣帳日期與繳費期限"), this);
  form->addRow(note);
  // The export picks debits by their date and group; a deadline means nothing there.
  due_label->setVisible(import);
  due_->setVisible(import);
  note->setVisible(import);
  content()->addLayout(form);

  connect(group_, &QComboBox::currentIndexChanged, this, &DebitExchangePanel::ChooseGroup);
  QPushButton* ok = AddButton("BtnOK", Qt::Key_F2, QStringLiteral("F2：確定"));
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10, QStringLiteral("F10：離開"));
  connect(ok, &QPushButton::clicked, this, [this] { Confirm(); });
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  // The first addItem already made index 0 current before the signal was connected, so this emits
  // nothing; the explicit ChooseGroup call is what fills the labels. With no groups the index is
  // -1 and the labels stay blank.
  if (!groups_.empty()) group_->setCurrentIndex(0);
  ChooseGroup(group_->currentIndex());
  SetupForm(this);
}

// An index outside the list, such as -1, shows a default-built group, which blanks the four
// labels.
void DebitExchangePanel::ChooseGroup(int index) {
  const bool chosen = index >= 0 && index < static_cast<int>(groups_.size());
  const debit::DebitGroup none;
  const debit::DebitGroup& g = chosen ? groups_[static_cast<std::size_t>(index)] : none;
  group_name_->setText(Q(g.name));
  pay_code_->setText(Q(g.pay_code));
  in_account_->setText(Q(g.in_account));
  pay_type_->setText(Q(g.pay_type));
}

QString DebitExchangePanel::GroupDetails() const {
  return group_name_->text() + " " + pay_code_->text() + " " + in_account_->text() + " " +
         pay_type_->text();
}

// Builds the request from the current combo index, the pay date and, on import only, the due date;
// with no group chosen, group is left default-built.
debit::DebitPanel DebitExchangePanel::Panel() const {
  const int index = group_->currentIndex();
  debit::DebitPanel panel;
  if (index >= 0 && index < static_cast<int>(groups_.size())) {
    panel.group = groups_[static_cast<std::size_t>(index)].code;
  }
  panel.pay_date = S(pay_->digits());
  if (import_) panel.due_date = S(due_->digits());
  return panel;
}

// A refusal moves focus to the field it names, falling back to the group combo. Otherwise the
// owner does the work, and the dialog closes as Accepted only if that work succeeded, which is
// what the owner's Confirm or Write returns.
bool DebitExchangePanel::Confirm() {
  const debit::DebitPanel panel = Panel();
  const debit::ExchangeRefusal refusal = debit::CheckDebitPanel(panel, import_);
  if (refusal) {
    ShowRefusal(this, refusal);
    switch (refusal.field) {
      case debit::ExchangeField::kPayDate:
        pay_->edit()->setFocus();
        break;
      case debit::ExchangeField::kDueDate:
        due_->edit()->setFocus();
        break;
      default:
        group_->setFocus();
        break;
    }
    return false;
  }
  const bool done = import_ ? owner_.ImportTo(panel) : owner_.ListForExport(panel);
  Leave(done ? QDialog::Accepted : QDialog::Rejected);
  return done;
}

}  // namespace duvo::ui
