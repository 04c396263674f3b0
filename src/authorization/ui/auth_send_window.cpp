/*
 * Builds the window that prepares the request file sent to the bank for member authorisation,
 * either as a new batch picked by criteria or as a copy of an earlier batch. F2 (Select) fills the
 * WKACSF work table, and the grid shows it through AuthSendModel. The clerk then chooses rows by
 * double-click or F6, edits them with F7, previews the delivery sheet with F9, or writes the file
 * with F5. F5 goes through MayWrite, which runs the checks, and then Write, which shows the sheet
 * first and then writes. The fields listed_new_, listed_batch_ and transfer_date_ record what the
 * current list was made from. Any change to the criteria covers the list until F2 runs again.
 */
#include "authorization/ui/auth_send_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QColor>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPixmap>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QTabWidget>
#include <QTextBrowser>
#include <algorithm>
#include <filesystem>

#include "authorization/auth_file.h"
#include "authorization/groups.h"
#include "core/statements.h"
#include "masterdata/customers.h"
#include "report/report_renderer.h"
#include "report/ui/report_preview.h"
#include "shared/strings.h"

namespace duvo::ui {

namespace {

namespace auth = duvo::authorization;
using auth::AuthSendField;

constexpr char kNoData[] = "無符合資料";
constexpr char kOverwrite[] = "檔案已存在，是否覆蓋？";

// Formats with English grouping, so 9999999 becomes "9,999,999" whatever the system locale is.
QString Thousands(std::int64_t n) {
  return QLocale(QLocale::English).toString(static_cast<qlonglong>(n));
}

// The selection's columns; the last three are hidden and tell a complete row.
std::vector<GridColumn> ListColumns() {
  return {{"WKACTIVE", QStringLiteral("選取"), 4},
          {"WKCTID", QStringLiteral("用戶編號"), 12},
          {"WKCTNAME", QStringLiteral("客戶名稱"), 18},
          {"WKCTIDNO", QStringLiteral("統一編號"), 11},
          {"WKPAYTYPE", QStringLiteral("繳費類別"), 8},
          {"WKPAYCODE", QStringLiteral("費用代號"), 8},
          {"WKTRNO", QStringLiteral("交易序號"), 8},
          {"WKTRNTYPE", QStringLiteral("交易類別"), 8},
          {"WKSOURCE", QStringLiteral("資料來源"), 8},
          {"WKREMARK", QStringLiteral("備註"), 12},
          {"WKGRPCODE", QString(), 8},
          {"WKAPROBK", QString(), 4},
          {"WKMEMO", QString(), 8}};
}
// Column 6 is WKTRNO, the serial, which is shown only for a remade batch. Columns from 10 on
// (WKGRPCODE, WKAPROBK, WKMEMO) are always hidden. These indexes must follow the order in
// ListColumns.
constexpr int kSerialColumn = 6;
constexpr int kHiddenFrom = 10;

}  // namespace

// The company is checked before any widget is built. A refusal is shown and the window never
// opens. Otherwise the window runs modally until the clerk leaves it.
void OpenTFrmS01CAPROBK(Desktop& desktop, QWidget* parent) {
  auth::AuthCompany company;
  const auth::AuthSendRefusal refusal = auth::CompanyForAuth(
      *desktop.session.connectionPublic, desktop.session.state.CompanyID, &company);
  if (refusal) {
    ShowRefusal(parent, refusal);
    return;
  }
  TFrmS01CAPROBK window(desktop, company, parent);
  window.exec();
}

// ---------------------------------------------------------------- the list

AuthSendModel::AuthSendModel(db::Connection& work, std::vector<GridColumn> columns, QObject* parent)
    : WorkTableModel(work, "WKACSF", std::move(columns), auth::kAuthListOrder, parent) {}

// A row is incomplete when any of group code, pay type, pay code or WKAPROBK is blank after
// trimming, or when WKMEMO is not exactly 7 characters. WKMEMO is not trimmed, so a 6-character
// memo or one with a trailing blank also counts as incomplete.
bool AuthSendModel::Incomplete(int row) const {
  return Value(row, "WKGRPCODE").trimmed().isEmpty() ||
         Value(row, "WKPAYTYPE").trimmed().isEmpty() ||
         Value(row, "WKPAYCODE").trimmed().isEmpty() ||
         Value(row, "WKAPROBK").trimmed().isEmpty() || Value(row, "WKMEMO").size() != 7;
}

// Only incomplete rows change colour: a yellow background with green (0,128,0) text, as the help
// page describes. Every other role and row goes to the base model.
QVariant AuthSendModel::data(const QModelIndex& index, int role) const {
  if (index.isValid() && (role == Qt::BackgroundRole || role == Qt::ForegroundRole) &&
      Incomplete(index.row())) {
    return role == Qt::BackgroundRole ? QColor(Qt::yellow) : QColor(0, 128, 0);
  }
  return WorkTableModel::data(index, role);
}

// ---------------------------------------------------------------- the window

TFrmS01CAPROBK::TFrmS01CAPROBK(Desktop& desktop, const auth::AuthCompany& company, QWidget* parent)
    : TFrmBase(QStringLiteral("委託授權檔轉銀行 作業"), parent),
      desktop_(desktop),
      company_(company) {
  setObjectName("TFrmS01CAPROBK");
  AppState& state = desktop.session.state;

  auto* top = new QHBoxLayout;
  auto* mode_box = new QGroupBox(QStringLiteral("拷貝方式"), this);
  auto* mode_layout = new QVBoxLayout(mode_box);
  add_ = new QRadioButton(QStringLiteral("新增"), mode_box);
  remake_ = new QRadioButton(QStringLiteral("重製"), mode_box);
  add_->setChecked(true);
  mode_layout->addWidget(add_);
  mode_layout->addWidget(remake_);
  top->addWidget(mode_box);

  // Criteria of a new batch.
  new_panel_ = new QWidget(this);
  auto* grid = new QGridLayout(new_panel_);
  grid->setContentsMargins(0, 0, 0, 0);
  auto* by_group = new QRadioButton(QStringLiteral("群組代碼"), new_panel_);
  by_customer_ = new QRadioButton(QStringLiteral("用戶編號"), new_panel_);
  by_group->setChecked(true);
  auto* code_kind = new QButtonGroup(new_panel_);
  code_kind->addButton(by_group);
  code_kind->addButton(by_customer_);
  auto* codes = new QHBoxLayout;
  codes->addWidget(by_group);
  codes->addWidget(by_customer_);
  code_from_ = new QLineEdit(new_panel_);
  code_to_ = new QLineEdit(new_panel_);
  // Each code field gets its own pick button. The list is built when the button is clicked, so it
  // follows whichever kind of code is checked at that moment. The current text is passed along
  // with a selection covering all of it; a negative index leaves the field unchanged.
  for (QLineEdit* edit : {code_from_, code_to_}) {
    edit->setMaxLength(20);
    edit->setMaximumWidth(150);
    auto* button = new QPushButton(QStringLiteral("…"), new_panel_);
    button->setObjectName(edit == code_from_ ? "PickFrom" : "PickTo");
    button->setMaximumWidth(28);
    connect(button, &QPushButton::clicked, this, [this, edit] {
      db::Connection& company_db = *desktop_.session.connectionData;
      QStringList items;
      const bool customers = by_customer_->isChecked();
      for (const std::string& code : customers ? masterdata::CustomerIdsInOrder(company_db, 1)
                                               : auth::GroupKeyCodes(company_db)) {
        items << Q(code);
      }
      const int i =
          PickFromList(this, customers ? QStringLiteral("用戶編號") : QStringLiteral("群組代碼"),
                       items, edit->text(), 0, static_cast<int>(edit->text().size()));
      if (i >= 0) edit->setText(items[i]);
    });
    codes->addWidget(edit);
    codes->addWidget(button);
    if (edit == code_from_) codes->addWidget(new QLabel(QStringLiteral("～"), new_panel_));
  }
  codes->addStretch();
  grid->addLayout(codes, 0, 0, 1, 2);

  auto* by_key = new QRadioButton(QStringLiteral("客戶登錄日"), new_panel_);
  by_update_ = new QRadioButton(QStringLiteral("客戶異動日"), new_panel_);
  by_key->setChecked(true);
  auto* date_kind = new QButtonGroup(new_panel_);
  date_kind->addButton(by_key);
  date_kind->addButton(by_update_);
  date_from_ = new RocDateField(&state.HolidayList, &desktop.clock, new_panel_);
  date_to_ = new RocDateField(&state.HolidayList, &desktop.clock, new_panel_);
  auto* dates = new QHBoxLayout;
  for (QWidget* w :
       std::initializer_list<QWidget*>{by_key, by_update_, date_from_,
                                       new QLabel(QStringLiteral("～"), new_panel_), date_to_}) {
    dates->addWidget(w);
  }
  dates->addStretch();
  grid->addLayout(dates, 1, 0, 1, 2);

  auto* flags = new QHBoxLayout;
  new_ = new QCheckBox(QStringLiteral("新客戶"), new_panel_);
  old_ = new QCheckBox(QStringLiteral("舊客戶"), new_panel_);
  new_->setChecked(true);
  flags->addWidget(new_);
  flags->addWidget(old_);
  flags->addSpacing(16);
  const char* statuses[] = {"未核印", "未核印已拷貝", "未核印未拷貝", "已核印"};
  // A plain toggled handler is used instead of an exclusive QButtonGroup. Checking one status
  // clears the others, but the clerk can still uncheck all four, which Select turns into
  // Status::kAny.
  for (int i = 0; i < 4; ++i) {
    status_[i] = new QCheckBox(QString::fromUtf8(statuses[i]), new_panel_);
    flags->addWidget(status_[i]);
    // At most one status at a time.
    connect(status_[i], &QCheckBox::toggled, this, [this, i](bool on) {
      if (!on) return;
      for (int k = 0; k < 4; ++k) {
        if (k != i) status_[k]->setChecked(false);
      }
    });
  }
  status_[0]->setChecked(true);
  flags->addStretch();
  grid->addLayout(flags, 2, 0, 1, 2);

  auto* transfer_row = new QHBoxLayout;
  transfer_ = new RocDateField(&state.HolidayList, &desktop.clock, new_panel_);
  // The transfer date is not typed. transfer_date_ keeps the last accepted value apart from the
  // edit, so a refused pick can be undone.
  transfer_->edit()->setReadOnly(true);
  transfer_date_ = auth::FirstTransferDate(state.TodayROC, state.HolidayList);
  transfer_->setDigits(Q(transfer_date_));
  transfer_row->addWidget(new QLabel(QStringLiteral("傳檔日期："), new_panel_));
  transfer_row->addWidget(transfer_);
  transfer_row->addWidget(
      new QLabel(QStringLiteral("※ 每一傳檔日最多產生10 批檔案 ( 0 - 9 )"), new_panel_));
  transfer_row->addStretch();
  grid->addLayout(transfer_row, 3, 0, 1, 2);
  top->addWidget(new_panel_, 1);

  // The batch to make again.
  remake_panel_ = new QWidget(this);
  auto* remake_form = new QFormLayout(remake_panel_);
  copy_date_ = new RocDateField(&state.HolidayList, &desktop.clock, remake_panel_);
  copy_date_->setDigits(Q(state.TodayROC));
  batch_ = new QComboBox(remake_panel_);
  batch_->setMinimumContentsLength(9);
  remake_form->addRow(QStringLiteral("拷貝日期："), copy_date_);
  remake_form->addRow(QStringLiteral("拷貝批號："), batch_);
  top->addWidget(remake_panel_);

  auto* help = new QPushButton(QStringLiteral("操作說明"), this);
  help->setObjectName("BtnHelp");
  connect(help, &QPushButton::clicked, this, [this] {
    TFrmHelp window(this);
    window.exec();
  });
  top->addWidget(help, 0, Qt::AlignTop);
  content()->addLayout(top);

  model_ = std::make_unique<AuthSendModel>(*desktop.session.connectionWork, ListColumns());
  grid_ = new TWorkGrid(this);
  grid_->setWorkModel(model_.get());
  // The three hidden columns only feed Incomplete; they are never shown.
  for (int c = kHiddenFrom; c < static_cast<int>(model_->columns().size()); ++c) {
    grid_->setColumnHidden(c, true);
  }
  grid_->setMinimumSize(980, 360);
  // Until a selection finds rows (and after any change of the criteria) the list is covered.
  cover_ = new QStackedWidget(this);
  // Page 0 is an empty widget and page 1 is the grid, so setCurrentIndex(0) blanks the list
  // without emptying the table.
  cover_->addWidget(new QWidget(cover_));
  cover_->addWidget(grid_);
  content()->addWidget(cover_, 1);
  connect(grid_, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { RowDoubleClicked(index.row()); });

  auto* status = new QHBoxLayout;
  status->addWidget(new QLabel(QStringLiteral("※欲終止委託授權，請按下F7修改功能") +
                                   QStringLiteral("將交易類別設定為刪除。"),
                               this));
  status->addStretch();
  rows_ = new QLabel(this);
  chosen_ = new QLabel(this);
  for (QLabel* label : {rows_, chosen_}) {
    // Each counter is wide enough for "資料筆數：9,999,999" plus 8 pixels, so the bar does not shift as
    // the counts grow.
    label->setMinimumWidth(
        label->fontMetrics().horizontalAdvance(QStringLiteral("資料筆數：") + Thousands(9999999)) +
        8);
    status->addWidget(label);
  }
  content()->addLayout(status);

  QPushButton* ok = AddButton("BtnOK", Qt::Key_F2, QStringLiteral("F2：確定"));
  copy_ = AddButton("BtnCopy", Qt::Key_F5, QStringLiteral("F5：拷貝"));
  all_ = AddButton("BtnAll", Qt::Key_F6, QStringLiteral("F6：全選"));
  change_ = AddButton("BtnModify", Qt::Key_F7, QStringLiteral("F7：修改"));
  print_ = AddButton("BtnPrint", Qt::Key_F9, QStringLiteral("F9：報表"));
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(ok, &QPushButton::clicked, this, [this] { Select(); });
  connect(copy_, &QPushButton::clicked, this, &TFrmS01CAPROBK::Copy);
  connect(all_, &QPushButton::clicked, this, &TFrmS01CAPROBK::ToggleAll);
  connect(change_, &QPushButton::clicked, this, &TFrmS01CAPROBK::BatchChange);
  connect(print_, &QPushButton::clicked, this, &TFrmS01CAPROBK::Print);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  // choosable_ is read again from the work table on every reset, which means every Reload.
  // UpdateButtons and ToggleAll compare the chosen count against it.
  connect(model_.get(), &QAbstractItemModel::modelReset, this,
          [this] { choosable_ = auth::ChoosableAuthRows(*desktop_.session.connectionWork); });
  connect(model_.get(), &WorkTableModel::selectionChanged, this, &TFrmS01CAPROBK::UpdateButtons);
  connect(remake_, &QRadioButton::toggled, this, &TFrmS01CAPROBK::ModeChanged);

  // Any change of what the list was made of covers it until F2 runs again.
  for (QRadioButton* r : {remake_, by_customer_, by_update_}) {
    connect(r, &QRadioButton::toggled, this, &TFrmS01CAPROBK::Invalidate);
  }
  for (QCheckBox* b : {new_, old_, status_[0], status_[1], status_[2], status_[3]}) {
    connect(b, &QCheckBox::toggled, this, &TFrmS01CAPROBK::Invalidate);
  }
  // Every change of the text counts, typed or not: a code taken from its pick list or a date
  // from its calendar is set by the program.
  for (QLineEdit* e :
       std::initializer_list<QLineEdit*>{code_from_, code_to_, date_from_->edit(), date_to_->edit(),
                                         transfer_->edit(), copy_date_->edit()}) {
    connect(e, &QLineEdit::textChanged, this, &TFrmS01CAPROBK::Invalidate);
  }
  for (RocDateField* f : {date_from_, date_to_, transfer_, copy_date_}) {
    connect(f, &RocDateField::picked, this, &TFrmS01CAPROBK::Invalidate);
  }
  // This also fires when FillBatches clears the combo and sets it to -1, so refilling the batches
  // covers a remade list.
  connect(batch_, &QComboBox::currentIndexChanged, this, &TFrmS01CAPROBK::Invalidate);

  // Each date is checked when the clerk leaves its field, and a bad date gets the given message.
  for (RocDateField* f : {date_from_, date_to_}) {
    connect(f->edit(), &QLineEdit::editingFinished, this,
            [this, f] { CheckDateLeft(this, f, "登錄日期不合法"); });
  }
  // The transfer date changes only through its calendar; a holiday is shown in red.
  connect(transfer_->edit(), &QLineEdit::textChanged, this, [this] {
    const bool holiday =
        auth::TransferDateIsHoliday(S(transfer_->digits()), desktop_.session.state.HolidayList);
    transfer_->edit()->setStyleSheet(holiday ? QStringLiteral("color: red;") : QString());
  });
  connect(transfer_, &RocDateField::picked, this,
          [this] { TransferDatePicked(transfer_->digits()); });
  // Leaving the transfer field re-checks the shown date against today. A refusal is only shown;
  // the date stays.
  connect(transfer_->edit(), &QLineEdit::editingFinished, this, [this] {
    const auth::AuthSendRefusal refusal =
        auth::CheckTransferDateLeft(S(transfer_->digits()), desktop_.session.state.TodayROC);
    if (refusal) ShowRefusal(this, refusal);
  });
  // A typed copy date refills the batches only when it passes the check. A date picked from the
  // calendar refills them directly, because FillBatches rejects invalid dates itself.
  connect(copy_date_->edit(), &QLineEdit::editingFinished, this, [this] {
    if (CheckDateLeft(this, copy_date_, "拷貝日期不合法")) FillBatches();
  });
  connect(copy_date_, &RocDateField::picked, this, &TFrmS01CAPROBK::FillBatches);

  // Rows left in WKACSF are cleared so the new window starts with an empty list. ModeChanged then
  // sets the panels and covers the grid, and FillBatches lists today's batches.
  EmptyWorkTable(*desktop.session.connectionWork, "WKACSF");
  ModeChanged();
  FillBatches();
  SetupForm(this);
}

// The choose column is used only for a new batch, and the serial column only for a remade one. A
// mode change always covers the list.
void TFrmS01CAPROBK::ModeChanged() {
  new_panel_->setEnabled(Adding());
  remake_panel_->setEnabled(!Adding());
  grid_->setColumnHidden(0, !Adding());
  grid_->setColumnHidden(kSerialColumn, Adding());
  Invalidate();
}

void TFrmS01CAPROBK::Invalidate() {
  cover_->setCurrentIndex(0);
  UpdateButtons();
}

// The combo is cleared before the date check, so an incomplete or invalid date leaves no batch to
// choose. Only a 7-digit YYYMMDD date is looked up.
void TFrmS01CAPROBK::FillBatches() {
  batch_->clear();
  const std::string day = S(copy_date_->digits());
  if (day.size() != 7 || !IsValidDate(day, kDateRocYYYMMDD)) return;
  for (const std::string& b : auth::BatchesMadeOn(*desktop_.session.connectionData, day)) {
    batch_->addItem(Q(b));
  }
  batch_->setCurrentIndex(-1);  // the clerk chooses
}

// A refused pick puts the previous accepted date back. An accepted one becomes transfer_date_,
// which later selections and writes use, and it covers the list. setDigits also fires textChanged,
// which recolours holidays.
void TFrmS01CAPROBK::TransferDatePicked(const QString& date) {
  const auth::AuthSendRefusal refusal =
      auth::CheckPickedTransferDate(S(date), desktop_.session.state.TodayROC);
  if (refusal) {
    ShowRefusal(this, refusal);
    transfer_->setDigits(Q(transfer_date_));
    return;
  }
  transfer_date_ = S(date);
  transfer_->setDigits(date);
  Invalidate();
}

// Fields with no case of their own, including none, send focus to the grid.
void TFrmS01CAPROBK::Focus(AuthSendField field) {
  switch (field) {
    case AuthSendField::kDateFrom:
      date_from_->edit()->setFocus();
      break;
    case AuthSendField::kDateTo:
      date_to_->edit()->setFocus();
      break;
    case AuthSendField::kTransferDate:
      transfer_->edit()->setFocus();
      break;
    case AuthSendField::kCopyDate:
      copy_date_->edit()->setFocus();
      break;
    case AuthSendField::kBatch:
      batch_->setFocus();
      break;
    default:
      grid_->setFocus();
      break;
  }
}

// In both modes the input is checked before anything is filled; a refusal focuses its field and
// leaves the old list as it was. If several statuses were checked, the last one wins, but the
// toggle handler allows at most one. listed_new_ is set only after filling, so later actions
// follow the mode that made the list. With zero rows the list stays covered, a notice is shown and
// false is returned. Otherwise the first row is selected.
bool TFrmS01CAPROBK::Select() {
  db::Connection& company_db = *desktop_.session.connectionData;
  db::Connection& pub = *desktop_.session.connectionPublic;
  db::Connection& work = *desktop_.session.connectionWork;
  std::size_t rows = 0;
  if (Adding()) {
    auth::MemberCriteria c;
    const auth::AuthSendRefusal refusal =
        auth::SetCriteriaDates(S(date_from_->digits()), S(date_to_->digits()), &c);
    if (refusal) {
      ShowRefusal(this, refusal);
      Focus(refusal.field);
      return false;
    }
    c.code_kind = by_customer_->isChecked() ? auth::MemberCriteria::CodeKind::kCustomer
                                            : auth::MemberCriteria::CodeKind::kGroup;
    c.code_from = S(code_from_->text());
    c.code_to = S(code_to_->text());
    c.date_kind = by_update_->isChecked() ? auth::MemberCriteria::DateKind::kUpdateDate
                                          : auth::MemberCriteria::DateKind::kKeyDate;
    c.new_customers = new_->isChecked();
    c.old_customers = old_->isChecked();
    using Status = auth::MemberCriteria::Status;
    const Status statuses[] = {Status::kUnverified, Status::kUnverifiedCopied,
                               Status::kUnverifiedUncopied, Status::kVerified};
    c.status = Status::kAny;
    for (int i = 0; i < 4; ++i) {
      if (status_[i]->isChecked()) c.status = statuses[i];
    }
    const BusyGuard busy(this);
    rows = auth::FillAuthSendList(pub, work, auth::SelectMembers(company_db, c),
                                  desktop_.session.state.TodayROC, transfer_date_);
  } else {
    const auth::AuthSendRefusal refusal =
        auth::CheckRemakeChoice(S(copy_date_->digits()), S(batch_->currentText()));
    if (refusal) {
      ShowRefusal(this, refusal);
      Focus(refusal.field);
      return false;
    }
    // Kept trimmed because SheetBatch, Sheet and RemakeAuthBatch use this exact text later.
    listed_batch_ = Trim(S(batch_->currentText()));
    const BusyGuard busy(this);
    rows = auth::FillAuthRemakeList(company_db, pub, work, listed_batch_);
  }
  listed_new_ = Adding();
  model_->Reload();
  cover_->setCurrentIndex(rows == 0 ? 0 : 1);
  UpdateButtons();
  if (rows == 0) {
    ShowMessage(this, Box::kNotice, QString::fromUtf8(kNoData));
    return false;
  }
  grid_->selectRow(0);
  return true;
}

// Counts show only for an uncovered, non-empty list; otherwise they read 0. With choosable_ at 5
// and 5 chosen, F6 reads 全不選 and would clear them. F6 and F7 work only on a new-batch list; F5 and
// F9 need at least one chosen row.
void TFrmS01CAPROBK::UpdateButtons() {
  const bool listed = !Covered() && model_->TotalRows() > 0;
  const std::int64_t chosen = listed ? model_->SelectedCount() : 0;
  rows_->setText(QStringLiteral("資料筆數：") + Thousands(listed ? model_->TotalRows() : 0));
  chosen_->setText(QStringLiteral("選取筆數：") + Thousands(chosen));
  const bool every = choosable_ > 0 && chosen >= choosable_;
  all_->setText(every ? QStringLiteral("F6：全不選") : QStringLiteral("F6：全選"));
  all_->setEnabled(listed && listed_new_ && choosable_ > 0);
  change_->setEnabled(listed && listed_new_ && chosen > 0);
  copy_->setEnabled(listed && chosen > 0);
  print_->setEnabled(listed && chosen > 0);
}

void TFrmS01CAPROBK::RowDoubleClicked(int row) {
  // Rows can be chosen only on an uncovered new-batch list. Choosing an unmarked row must pass
  // CheckSelectable on its ID number. Unchoosing is always allowed.
  if (!listed_new_ || Covered() || row < 0) return;
  if (model_->Value(row, "WKACTIVE").trimmed().isEmpty()) {
    const auth::AuthSendRefusal refusal = auth::CheckSelectable(S(model_->Value(row, "WKCTIDNO")));
    if (refusal) {
      ShowRefusal(this, refusal);
      return;
    }
  }
  model_->Toggle(row);
}

void TFrmS01CAPROBK::ToggleAll() {
  if (!listed_new_) return;
  // Everything is chosen while fewer than choosable_ rows are chosen; once all are chosen,
  // everything is cleared. This matches the label UpdateButtons sets on F6.
  auth::ChooseAllAuthRows(*desktop_.session.connectionWork, model_->SelectedCount() < choosable_);
  model_->Reload();
}

// With no chosen rows only a notice is shown. Cancelling the dialog, or a change that
// ApplyAuthBatchChange refuses, leaves the list as it was. After a reload the same row is selected
// again, clamped to the last row if the list got shorter.
void TFrmS01CAPROBK::BatchChange() {
  const std::int64_t chosen = model_->SelectedCount();
  if (chosen == 0) {
    ShowMessage(this, Box::kNotice, QStringLiteral("請選取要修改的資料！"));
    return;
  }
  TFrmSModifyDateACSF dialog(chosen, this);
  if (dialog.exec() != QDialog::Accepted) return;
  if (!auth::ApplyAuthBatchChange(*desktop_.session.connectionWork, dialog.Change())) return;
  const int row = grid_->currentIndex().row();
  model_->Reload();
  if (row >= 0 && model_->TotalRows() > 0) grid_->selectRow(std::min(row, model_->TotalRows() - 1));
  ShowStatusNote(buttonBar(), QStringLiteral("修改完成"));
}

// A remade list keeps its batch. A new list gets a batch number and serials from NumberChosenRows,
// so a sheet is numbered each time it is built.
std::string TFrmS01CAPROBK::SheetBatch() {
  if (!listed_new_) return listed_batch_;
  return auth::NumberChosenRows(*desktop_.session.connectionData, *desktop_.session.connectionWork,
                                transfer_date_, desktop_.session.state.TodayROC);
}

report::ReportDocument TFrmS01CAPROBK::Sheet() {
  auth::DeliverySheetInfo info;
  info.company_code = company_.code;
  info.company_name = desktop_.session.state.CompanyName;
  info.today = desktop_.session.state.TodayROC;
  info.batch = SheetBatch();
  // A remade batch's delivery date is the first 7 characters of its number. For example, 11512140
  // gives 1151214, the transfer date it was sent under.
  info.delivery_date = listed_new_ ? transfer_date_ : listed_batch_.substr(0, 7);
  report::ReportDocument doc = auth::AuthDeliverySheet(*desktop_.session.connectionPublic,
                                                       *desktop_.session.connectionWork, info);
  model_->Reload();  // the serials it gave are on the list now
  return doc;
}

// Only one preview is open at a time. For a new list, the serials left in the current year are
// checked first; the year is the first 3 digits of the YYYMMDD date, such as 115 from 1151214.
// Running short stops printing before Sheet numbers anything.
void TFrmS01CAPROBK::Print() {
  if (report::PreviewOpen()) {
    report::ShowPreview({}, this);  // brings the open one to the front
    return;
  }
  if (listed_new_) {
    const std::int64_t last = auth::LastSerial(*desktop_.session.connectionData,
                                               desktop_.session.state.TodayROC.substr(0, 3));
    if (!auth::SerialsLeft(last, static_cast<std::size_t>(model_->SelectedCount()))) {
      ShowMessage(this, Box::kNotice, QString::fromUtf8(auth::kSerialsExhausted));
      return;
    }
  }
  report::ShowPreview(Sheet(), this);
}

// The preview runs modally, so the caller waits until it is closed. doc is captured by reference
// and stays alive for the whole exec. The result is always true.
bool TFrmS01CAPROBK::ShowSheetAndWait() {
  const report::ReportDocument doc = Sheet();
  QPrintPreviewDialog preview(this);
  preview.setWindowTitle(Q(doc.title));
  connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
          [&doc](QPrinter* printer) { report::ReportRenderer(doc).Print(printer); });
  preview.resize(900, 700);
  preview.exec();
  return true;
}

// With no chosen rows, or a covered list, F5 does nothing. The path starts at the program folder
// plus the fixed file name and can change only through Browse, which keeps that name. The transfer
// date is shown only for a new batch. kGoAhead differs from Accepted, so only a successful
// MayWrite makes exec return a value that starts writing.
void TFrmS01CAPROBK::Copy() {
  if (Covered() || model_->SelectedCount() == 0) return;
  TFrmBase panel(QStringLiteral("拷貝"), this);
  panel.setObjectName("CopyPanel");
  auto* form = new QFormLayout;
  auto* row = new QHBoxLayout;
  auto* path =
      new QLineEdit(Q((desktop_.session.state.AppDir / auth::kAuthFileName).string()), &panel);
  path->setObjectName("path");
  path->setReadOnly(true);
  path->setMinimumWidth(420);
  auto* browse = new QPushButton(QStringLiteral("…"), &panel);
  browse->setMaximumWidth(28);
  row->addWidget(path, 1);
  row->addWidget(browse);
  form->addRow(QStringLiteral("檔案路徑："), row);
  if (listed_new_) {
    auto* date = new QLabel(Q(Str2Format(transfer_date_, kRocMask)), &panel);
    form->addRow(QStringLiteral("傳檔日期："), date);
  }
  panel.content()->addLayout(form);
  panel.content()->addWidget(
      new QLabel(QStringLiteral("檔案名稱固定為FSCDF.TXT，若有相同檔名將直接覆蓋。"), &panel));
  QPushButton* ok = panel.AddButton("BtnOK", Qt::Key_F2, QStringLiteral("F2：確定"));
  QPushButton* exit = panel.AddButton("BtnExit", Qt::Key_F10);
  connect(browse, &QPushButton::clicked, &panel, [&panel, path] {
    const QString folder = QFileDialog::getExistingDirectory(
        &panel, QStringLiteral("選擇資料夾"), QFileInfo(path->text()).absolutePath());
    if (!folder.isEmpty()) {
      path->setText(Q((std::filesystem::path(S(folder)) / auth::kAuthFileName).string()));
    }
  });
  // The checks and the overwrite question come while the panel is up: a refusal or a No leaves
  // it open. Only writing that goes ahead hides it; a write that fails brings it back.
  constexpr int kGoAhead = QDialog::Accepted + 1;
  connect(ok, &QPushButton::clicked, &panel, [this, &panel, path] {
    if (MayWrite(path->text())) panel.Leave(kGoAhead);
  });
  connect(exit, &QPushButton::clicked, &panel, [&panel] { panel.Leave(); });
  SetupForm(&panel);
  while (panel.exec() == kGoAhead) {
    if (Write(path->text())) break;
  }
}

// Runs the same checks and write as the F5 panel, without showing the panel.
bool TFrmS01CAPROBK::WriteFile(const QString& path_text) {
  return MayWrite(path_text) && Write(path_text);
}

// For a new batch, only chosen requests that are complete and have an ID number are counted,
// because those are the ones that reach the file. CheckNewBatch weighs that count against the
// transfer date. An existing file is overwritten only after a Yes.
bool TFrmS01CAPROBK::MayWrite(const QString& path_text) {
  if (listed_new_) {
    const std::vector<auth::AuthRequest> chosen =
        auth::ListedAuthRequests(*desktop_.session.connectionWork);
    const auto count = static_cast<std::size_t>(
        std::count_if(chosen.begin(), chosen.end(),
                      [](const auth::AuthRequest& q) { return q.Complete() && !q.id_no.empty(); }));
    const auth::AuthSendRefusal refusal = auth::CheckNewBatch(
        *desktop_.session.connectionData, transfer_date_, desktop_.session.state.TodayROC, count);
    if (refusal) {
      ShowRefusal(this, refusal);
      return false;
    }
  }
  return !QFileInfo::exists(path_text.trimmed()) ||
         AskYesNo(this, Box::kConfirm, QString::fromUtf8(kOverwrite));
}

// The delivery sheet is shown and closed before anything is written. A database error is caught
// and treated as a write that committed nothing. The result has three cases. If the batch
// committed but the file failed, the written rows still leave the list and true closes the panel.
// If nothing happened, false reopens the panel. On full success, a new list loses its written rows
// and a remade list is emptied.
bool TFrmS01CAPROBK::Write(const QString& path_text) {
  db::Connection& company_db = *desktop_.session.connectionData;
  db::Connection& work = *desktop_.session.connectionWork;
  const std::string path = S(path_text.trimmed());
  ShowStatusNote(buttonBar(), QStringLiteral("開啟報表"));
  ShowSheetAndWait();
  auth::AuthBatchResult r;
  try {
    const BusyGuard busy(this);
    if (listed_new_) {
      r = auth::WriteNewAuthBatch(company_db, company_, transfer_date_,
                                  auth::ListedAuthRequests(work), path, desktop_.clock,
                                  desktop_.session.state.UserID);
    } else {
      r = auth::RemakeAuthBatch(company_db, company_, listed_batch_, path,
                                {desktop_.session.state.UserID, &desktop_.clock});
    }
  } catch (const db::Error& e) {
    // Rolled back as a whole (a busy database says so in its own words): nothing was sent.
    r.ok = false;
    r.committed = false;
    r.message = e.what();
  }
  if (r.committed && !r.ok) {
    // The batch is recorded and its file waits for the next start (or 重製): its rows leave the
    // list like written ones, so F5 cannot send the same members in a second batch.
    ShowMessage(this, Box::kNotice, Q(r.message));
    auth::RemoveWrittenRows(work);
    model_->Reload();
    UpdateButtons();
    return true;
  }
  if (!r.ok) {
    ShowMessage(this, Box::kNotice, Q(r.message));
    // Nothing was written: the clerk is told so in the words of an empty batch.
    if (listed_new_ && r.message != auth::kNothingWritten) {
      ShowMessage(this, Box::kNotice, QString::fromUtf8(auth::kNothingWritten));
    }
    return false;
  }
  if (listed_new_) {
    auth::RemoveWrittenRows(work);
  } else {
    EmptyWorkTable(work, "WKACSF");
  }
  model_->Reload();
  UpdateButtons();
  ShowStatusNote(buttonBar(), QStringLiteral("拷貝完成"));
  return true;
}

// ---------------------------------------------------------------- batch change

TFrmSModifyDateACSF::TFrmSModifyDateACSF(std::int64_t count, QWidget* parent)
    : TFrmBase(QStringLiteral("整批設定修改"), parent) {
  setObjectName("TFrmSModifyDateACSF");
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("修改筆數："), new QLabel(Thousands(count), this));
  type_box_ = new QCheckBox(QStringLiteral("交易類別"), this);
  type_ = new QComboBox(this);
  type_->addItems({QStringLiteral("刪除"), QStringLiteral("確認")});
  remark_box_ = new QCheckBox(QStringLiteral("備註"), this);
  // Ten bytes in the file.
  remark_ = new Big5LineEdit(10, this);
  form->addRow(type_box_, type_);
  form->addRow(remark_box_, remark_);
  // Each value can be edited only while its box is ticked, and Change sends only the ticked parts.
  type_->setEnabled(false);
  remark_->setEnabled(false);
  connect(type_box_, &QCheckBox::toggled, type_, &QWidget::setEnabled);
  connect(remark_box_, &QCheckBox::toggled, remark_, &QWidget::setEnabled);
  content()->addLayout(form);
  QPushButton* ok = AddButton("BtnOK", Qt::Key_F2, QStringLiteral("F2：確定"));
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  // Accepting with neither box ticked counts as a cancel, so BatchChange makes no change.
  connect(ok, &QPushButton::clicked, this, [this] {
    Leave(type_box_->isChecked() || remark_box_->isChecked() ? QDialog::Accepted
                                                             : QDialog::Rejected);
  });
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  SetupForm(this);
}

auth::AuthBatchChange TFrmSModifyDateACSF::Change() const {
  auth::AuthBatchChange c;
  c.trn_type = type_box_->isChecked();
  // Index 1, the second item, maps to "3"; index 0 maps to "2".
  c.trn_type_code = type_->currentIndex() == 1 ? "3" : "2";
  c.remark = remark_box_->isChecked();
  c.remark_text = S(remark_->text());
  return c;
}

// ---------------------------------------------------------------- help

TFrmHelp::TFrmHelp(QWidget* parent) : TFrmBase(QStringLiteral("操作說明"), parent) {
  setObjectName("TFrmHelp");
  auto* tabs = new QTabWidget(this);
  const std::pair<const char*, const char*> pages[] = {
      {"新增",
       "1. 選擇「群組代碼」或「用戶編號」範圍、客戶登錄日或異動日範圍、新舊客戶及核印狀態。\n"
       "2. 按 F2 確定，列出符合的群組成員；同一客戶同一繳費類別只列一筆。\n"
       "3. 在清單上按兩下選取要送核印的資料，或按 F6 全選；統編/身分證字號空白者不能選取。\n"
       "   黃底綠字的資料不完整（群組設定不全），不會寫入檔案。\n"
       "4. 需要時按 F7 修改交易類別（刪除、確認）或備註。\n"
       "5. 按 F9 預覽交付表，或按 F5 拷貝：選擇存放的資料夾後按 F2，\n"
       "   先顯示交付表，關閉後寫入 FSCDF.TXT。"},
      {"重製",
       "1. 選擇「重製」，輸入拷貝日期，從清單選擇拷貝批號。\n"
       "2. 按 F2 確定，列出該批號的全部資料。\n"
       "3. 按 F5 拷貝，依原資料重新產生 FSCDF.TXT；資料庫內容不會改變。"},
      {"傳檔日期",
       "傳檔日期預設為下一個營業日，須在明日之後；非營業日可以選用，以紅字顯示。\n"
       "每一傳檔日最多產生 10 批檔案（批號 0 - 9）。"},
  };
  // Each page is plain text in a read-only browser, one tab per entry, in the order listed.
  for (const auto& [title, text] : pages) {
    auto* page = new QTextBrowser(tabs);
    page->setPlainText(QString::fromUtf8(text));
    tabs->addTab(page, QString::fromUtf8(title));
  }
  tabs->setMinimumSize(640, 300);
  content()->addWidget(tabs);
  // Pictures of the customer window, where the members' verification flags are kept.
  auto* pictures = new QHBoxLayout;
  // Each link's target is its page number, but the handler uses the captured page and ignores the
  // link text.
  for (int page = 1; page <= 2; ++page) {
    const QString caption = QStringLiteral("客戶資料維護%1(圖)").arg(page);
    auto* label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(page).arg(caption), this);
    label->setObjectName(QStringLiteral("Picture%1").arg(page));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(label, &QLabel::linkActivated, this, [this, page] { ShowPicture(page); });
    pictures->addWidget(label);
  }
  pictures->addStretch();
  content()->addLayout(pictures);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  SetupForm(this);
}

// The picture comes from the resources. It is shrunk only when it is larger than the screen minus
// 40×120 pixels, keeping its aspect ratio. On a 1920×1040 available area the room is 1880×920, so
// a 2000×1000 picture becomes 1840×920. A missing picture is left null. The panel is then centred
// on that screen.
void TFrmHelp::ShowPicture(int page) {
  TFrmBase panel(QStringLiteral("客戶資料維護%1").arg(page), this);
  panel.setObjectName("PicturePanel");
  auto* picture = new QLabel(&panel);
  picture->setObjectName("picture");
  picture->setAlignment(Qt::AlignCenter);
  QPixmap pixmap(QStringLiteral(":/help/customer_edit_%1.png").arg(page));
  // Never larger than the screen it floats on.
  const QRect screen =
      (this->screen() ? this->screen() : QGuiApplication::primaryScreen())->availableGeometry();
  const QSize room = screen.size() - QSize(40, 120);
  if (!pixmap.isNull() && (pixmap.width() > room.width() || pixmap.height() > room.height())) {
    pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  picture->setPixmap(pixmap);
  panel.content()->addWidget(picture);
  QPushButton* exit = panel.AddButton("BtnExit", Qt::Key_F10);
  connect(exit, &QPushButton::clicked, &panel, [&panel] { panel.Leave(); });
  SetupForm(&panel);
  panel.adjustSize();
  panel.move(screen.center() - panel.rect().center());
  panel.exec();
}

}  // namespace duvo::ui
