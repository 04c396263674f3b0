/*
 * Two windows over debits already sent to the bank. The copy window lists them by copy batch or by
 * debit-date range and copies the chosen rows as new records; the query window finds them by date
 * or batch, group, customer and processing status, then sends notices or prints. Both fill the
 * work table WkAcmPay through domain calls and show it through a WorkTableModel keyed on the
 * hidden WKSEQNO column, whose selection and reset signals keep the counters and buttons current.
 * Criteria are read from ROC date fields and turned into AD dates before the domain checks them;
 * any refusal is shown and puts focus on the field it names. Each constructor empties the work
 * table first, so each window opens on an empty list.
 */
#include "debit/ui/debit_after_windows.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLocale>
#include <algorithm>

#include "core/checks.h"
#include "core/dates.h"
#include "core/statements.h"
#include "core/ui/print_panel.h"
#include "debit/records.h"
#include "debit/ui/debit_lists.h"
#include "debit/ui/notice_send.h"
#include "debit/upload.h"
#include "report/ui/list_output.h"
#include "shared/strings.h"

namespace duvo::ui {

namespace {

// The one work table both windows fill and list.
constexpr char kTable[] = "WkAcmPay";

QString Thousands(std::int64_t n) {
  // The English locale groups thousands with commas, so 1234567 shows as "1,234,567".
  return QLocale(QLocale::English).toString(static_cast<qlonglong>(n));
}

// A date field as the domain reads it; a text that is no date is passed on as it stands, for the
// domain's check to refuse.
std::string AdOf(const QString& roc) {
  // For example, "1151221" becomes "20261221", while "" stays "" and "1151340" is passed on
  // unchanged for the check to refuse.
  const std::string t = Trim(S(roc));
  return t.empty() || !IsValidDate(t, kDateRocYYYMMDD)
             ? t
             : DateStrTx(t, kDateRocYYYMMDD, kDateAdYYYYMMDD);
}

// The batches (debit date + batch number) written to upload files on a ROC copy date, for the
// clerk to choose from.
void FillBatchList(QComboBox* box, db::Connection& data, const QString& copy_date_roc) {
  box->clear();
  const std::string day = S(copy_date_roc);
  // Anything but a complete, valid seven-digit ROC date leaves the box empty, so a half-typed date
  // lists no batches.
  if (day.size() != 7 || !IsValidDate(day, kDateRocYYYMMDD)) return;
  for (const std::string& b :
       debit::BatchesCopiedOn(data, DateStrTx(day, kDateRocYYYMMDD, kDateAdYYYYMMDD))) {
    box->addItem(Q(b));
  }
  // No batch is preselected, so a listing by batch needs the clerk's own pick.
  box->setCurrentIndex(-1);  // the clerk chooses
}

// The grid's columns shared by both windows after the selection mark.
GridColumn DateColumn(const char* field, const char* title) {
  // Nine wide and shown through the ROC date mask; both windows use it for the debit date and the
  // deadline.
  return {QString::fromUtf8(field), QString::fromUtf8(title), 9, false,
          QString::fromUtf8(kRocMask)};
}

// A label wide enough for the largest value it may show, so the fixed-size window never cuts it.
QLabel* CounterLabel(QWidget* parent, const QString& caption, std::int64_t largest) {
  // Starts out showing the caption with "0". The minimum width is the caption with the largest
  // value, e.g. "9,999,999", plus 12 pixels.
  auto* label = new QLabel(caption + "0", parent);
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance(caption + Thousands(largest)) + 12);
  return label;
}

}  // namespace

// ---------------------------------------------------------------- copy

TFrmN0AcmPayDataCopy::TFrmN0AcmPayDataCopy(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("扣款資料  複製作業"), parent), desktop_(desktop) {
  setObjectName("TFrmN0AcmPayDataCopy");
  AppState& state = desktop.session.state;
  auto* filter = new QGroupBox(QStringLiteral("篩選條件"), this);
  auto* grid = new QGridLayout(filter);
  by_batch_ = new QRadioButton(QStringLiteral("依拷貝批號"), filter);
  by_date_ = new QRadioButton(QStringLiteral("依扣帳日"), filter);
  // Batch mode is the default. The button group makes the two modes exclusive, and ModeChanged
  // enables only the panel of the checked one.
  by_batch_->setChecked(true);
  auto* modes = new QButtonGroup(this);
  modes->addButton(by_batch_);
  modes->addButton(by_date_);

  batch_panel_ = new QWidget(filter);
  auto* batch_row = new QHBoxLayout(batch_panel_);
  batch_row->setContentsMargins(0, 0, 0, 0);
  copy_date_ = new RocDateField(&state.HolidayList, &desktop.clock, batch_panel_);
  batch_ = new QComboBox(batch_panel_);
  batch_->setMinimumContentsLength(10);
  batch_row->addWidget(new QLabel(QStringLiteral("拷貝日期："), batch_panel_));
  batch_row->addWidget(copy_date_);
  batch_row->addSpacing(16);
  batch_row->addWidget(new QLabel(QStringLiteral("拷貝批號："), batch_panel_));
  batch_row->addWidget(batch_);
  batch_row->addStretch();

  date_panel_ = new QWidget(filter);
  auto* date_row = new QHBoxLayout(date_panel_);
  date_row->setContentsMargins(0, 0, 0, 0);
  start_ = new RocDateField(&state.HolidayList, &desktop.clock, date_panel_);
  end_ = new RocDateField(&state.HolidayList, &desktop.clock, date_panel_);
  date_row->addWidget(new QLabel(QStringLiteral("扣款起日："), date_panel_));
  date_row->addWidget(start_);
  date_row->addSpacing(16);
  date_row->addWidget(new QLabel(QStringLiteral("扣款迄日："), date_panel_));
  date_row->addWidget(end_);
  date_row->addStretch();

  // Kept at the width of a date, so each calendar button stays beside its field.
  for (RocDateField* field : {copy_date_, start_, end_}) field->setFixedWidth(140);
  failed_only_ = new QCheckBox(QStringLiteral("只顯示回饋扣款失敗之資料"), filter);
  grid->addWidget(by_batch_, 0, 0);
  grid->addWidget(batch_panel_, 0, 1);
  grid->addWidget(by_date_, 1, 0);
  grid->addWidget(date_panel_, 1, 1);
  grid->addWidget(failed_only_, 2, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  content()->addWidget(filter);

  // Columns in display order. WKSEQNO must stay last: the code hides the last column as the row
  // key, and the model is keyed on that field.
  model_ = std::make_unique<WorkTableModel>(
      *desktop.session.connectionWork, kTable,
      std::vector<GridColumn>{{"WKACTIVE", QStringLiteral("選取"), 4},
                              {"WKRSCODE", QStringLiteral("回應代碼"), 8},
                              {"WKSTATMSG", QStringLiteral("回應訊息"), 14},
                              DateColumn("WKPAYDATE", "扣帳日"),
                              {"WKGRPCODE", QStringLiteral("群組代碼"), 8},
                              {"WKOTHERNO", QStringLiteral("用戶編號"), 12},
                              {"WKOTHERNAME", QStringLiteral("客戶名稱"), 14},
                              {"WKCASH", QStringLiteral("轉入金額"), 11, true},
                              DateColumn("WKDUEDATE", "繳款期限"),
                              {"WKBKACTOUT", QStringLiteral("轉出帳號"), 15},
                              {"WKBKNAMEOUT", QStringLiteral("轉出銀行"), 20},
                              {"WKBKACTIN", QStringLiteral("轉入帳號"), 15},
                              {"WKSEQNO", QString(), 12}},
      "WKSEQNO");
  // The selected total shown in the amount counter sums WKCASH.
  model_->setAmountField("WKCASH");
  grid_ = new TWorkGrid(this);
  grid_->setWorkModel(model_.get());
  // The record number only keys the row.
  grid_->setColumnHidden(static_cast<int>(model_->columns().size()) - 1, true);
  grid_->setToggleOnDoubleClick(true);
  grid_->setMinimumSize(1180, 400);
  content()->addWidget(grid_);

  auto* totals = new QHBoxLayout;
  // Sized for up to 9,999,999 rows and an amount of 999,999,999,999.
  count_ = CounterLabel(this, QStringLiteral("扣款筆數："), 9999999);
  sum_ = CounterLabel(this, QStringLiteral("扣款金額合計："), 999999999999);
  totals->addStretch();
  totals->addWidget(count_);
  totals->addWidget(sum_);
  content()->addLayout(totals);

  QPushButton* ok = AddButton("BtnOK", Qt::Key_F2);
  copy_ = AddButton("BtnDataCopy", Qt::Key_F5, QStringLiteral("F5：複製"));
  all_ = AddButton("BtnAll", Qt::Key_F6, QStringLiteral("F6：全　選"));
  bulk_ = AddButton("BtnBatch", Qt::Key_F7, QStringLiteral("F7：整批修改"));
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  // List and Copy return a result; the lambdas drop it because a button needs none.
  connect(ok, &QPushButton::clicked, this, [this] { List(); });
  connect(copy_, &QPushButton::clicked, this, [this] { Copy(); });
  connect(all_, &QPushButton::clicked, this, &TFrmN0AcmPayDataCopy::ToggleAll);
  connect(bulk_, &QPushButton::clicked, this, &TFrmN0AcmPayDataCopy::BulkChange);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  // Both a selection change and a reload refresh the counters and buttons, so a new listing never
  // shows the totals of the old one.
  connect(model_.get(), &WorkTableModel::selectionChanged, this,
          &TFrmN0AcmPayDataCopy::UpdateButtons);
  connect(model_.get(), &QAbstractItemModel::modelReset, this,
          &TFrmN0AcmPayDataCopy::UpdateButtons);
  connect(by_batch_, &QRadioButton::toggled, this, &TFrmN0AcmPayDataCopy::ModeChanged);

  // Leaving a complete copy date (or choosing one) fills the list of its batches.
  connect(copy_date_->edit(), &QLineEdit::editingFinished, this, [this] {
    // Only a full seven-digit date is checked and used, so leaving a half-typed field neither
    // warns nor refills the batches.
    if (copy_date_->digits().size() == 7 && CheckDateLeft(this, copy_date_, "日期不合法")) {
      FillBatches();
    }
  });
  // A calendar pick fills the batches directly, without the length check.
  connect(copy_date_, &RocDateField::picked, this, &TFrmN0AcmPayDataCopy::FillBatches);
  for (RocDateField* field : {start_, end_}) {
    // Typed and picked dates are told apart because the order check takes the picked flag.
    connect(field->edit(), &QLineEdit::editingFinished, this,
            [this, field] { DateLeft(field, false); });
    connect(field, &RocDateField::picked, this, [this, field] { DateLeft(field, true); });
  }

  // The table is emptied before the first reload so the grid opens empty, and ModeChanged sets
  // which panel is enabled before the form is set up.
  EmptyWorkTable(*desktop.session.connectionWork, kTable);
  model_->Reload();
  ModeChanged();
  SetupForm(this);
}

void TFrmN0AcmPayDataCopy::ModeChanged() {
  batch_panel_->setEnabled(by_batch_->isChecked());
  date_panel_->setEnabled(!by_batch_->isChecked());
}

void TFrmN0AcmPayDataCopy::FillBatches() {
  FillBatchList(batch_, *desktop_.session.connectionData, copy_date_->digits());
}

void TFrmN0AcmPayDataCopy::DateLeft(RocDateField* field, bool picked) {
  // An empty field is skipped, and an invalid date stops at CheckDateLeft's warning. Both ends go
  // to the order check as AD dates, together with which end was just given.
  if (field->digits().isEmpty() || !CheckDateLeft(this, field, "日期不合法")) return;
  const debit::CopyRefusal refusal = debit::CheckCopyDateOrder(
      AdOf(start_->digits()), AdOf(end_->digits()),
      field == start_ ? debit::CopyField::kDateFrom : debit::CopyField::kDateTo, picked);
  // When the order is accepted, both fields keep what they hold.
  if (!refusal) return;
  // The end just given goes, so the range the clerk sees is never a reversed one.
  field->setDigits(QString());
  ShowRefusal(this, refusal);
  Focus(refusal.field);
}

// Maps a refused field to the widget that takes the focus; kNone leaves the focus where it is.
void TFrmN0AcmPayDataCopy::Focus(debit::CopyField field) {
  switch (field) {
    case debit::CopyField::kCopyDate:
      copy_date_->edit()->setFocus();
      break;
    case debit::CopyField::kBatch:
      batch_->setFocus();
      break;
    case debit::CopyField::kDateFrom:
      start_->edit()->setFocus();
      break;
    case debit::CopyField::kDateTo:
      end_->edit()->setFocus();
      break;
    case debit::CopyField::kNone:
      break;
  }
}

bool TFrmN0AcmPayDataCopy::List() {
  // Both modes' fields are read whatever the mode; by_batch tells CheckCopyCriteria which of them
  // apply.
  debit::CopyCriteria c;
  c.by_batch = by_batch_->isChecked();
  c.copy_date = AdOf(copy_date_->digits());
  c.batch_text = Trim(S(batch_->currentText()));
  c.date_from = AdOf(start_->digits());
  c.date_to = AdOf(end_->digits());
  c.failed_only = failed_only_->isChecked();
  const debit::CopyRefusal refusal = debit::CheckCopyCriteria(c);
  if (refusal) {
    ShowRefusal(this, refusal);
    Focus(refusal.field);
    return false;
  }
  debit::ListTotals totals;
  {
    // The busy guard is scoped so it ends before the reload and any message box.
    const BusyGuard busy(this);
    totals =
        debit::FillCopyList(*desktop_.session.connectionData, *desktop_.session.connectionPublic,
                            *desktop_.session.connectionWork, c, KeepWindowAlive);
  }
  // Reloaded even when nothing matched, so an earlier listing does not stay on screen.
  model_->Reload();
  if (totals.rows == 0) {
    ShowMessage(this, Box::kNotice, QString::fromUtf8(debit::kNothingToList));
    return false;
  }
  // The first row is made current after a listing that found rows.
  grid_->selectRow(0);
  return true;
}

void TFrmN0AcmPayDataCopy::UpdateButtons() {
  const std::int64_t selected = model_->SelectedCount();
  count_->setText(QStringLiteral("扣款筆數：") + Thousands(selected));
  sum_->setText(QStringLiteral("扣款金額合計：") + Thousands(model_->SelectedTotal()));
  const bool any = model_->TotalRows() > 0;
  all_->setEnabled(any);
  if (any) {
    // The caption offers to clear everything when every row is selected, and to select all
    // otherwise.
    all_->setText(selected == model_->TotalRows() ? QStringLiteral("F6：全不選")
                                                  : QStringLiteral("F6：全選"));
  }
  // Copying and bulk change need at least one selected row.
  copy_->setEnabled(selected > 0);
  bulk_->setEnabled(selected > 0);
}

void TFrmN0AcmPayDataCopy::ToggleAll() {
  // Selects every row unless all are selected already, in which case it clears them all, matching
  // the F6 caption.
  model_->SetAll(model_->SelectedCount() < model_->TotalRows());
}

void TFrmN0AcmPayDataCopy::BulkChange() {
  const std::int64_t selected = model_->SelectedCount();
  if (selected == 0) return;
  // The dialog is told how many rows it will change; a cancel leaves the list as it was.
  TFrmN0AcmPayGModify dialog(desktop_, selected, this);
  if (dialog.exec() != QDialog::Accepted) return;
  // The records listed here were sent already: only the rows change, for their copies.
  (void)debit::ApplyBulkChangeToList(*desktop_.session.connectionWork, dialog.Change());
  // The current row is kept across the reload and clamped to the new last row; a list of 5 rows
  // puts current row 7 on row 4.
  const int row = grid_->currentIndex().row();
  model_->Reload();
  if (row >= 0 && model_->TotalRows() > 0) grid_->selectRow(std::min(row, model_->TotalRows() - 1));
}

bool TFrmN0AcmPayDataCopy::Copy() {
  // With nothing selected, nothing is copied and the result is false.
  if (model_->SelectedCount() == 0) return false;
  const std::string company_code =
      CompanyCodeOfCurrent(*desktop_.session.connectionPublic, desktop_.session.state.CompanyID);
  {
    const BusyGuard busy(this);
    (void)debit::CopyListedRows(*desktop_.session.connectionData, *desktop_.session.connectionWork,
                                company_code, desktop_.session.state.UserID, desktop_.clock);
  }
  // The reload shows the work table as CopyListedRows left it, and the notice follows it.
  model_->Reload();
  ShowMessage(this, Box::kNotice, QString::fromUtf8(debit::kCopyDone));
  return true;
}

// ---------------------------------------------------------------- query

TFrmN02QAcmData::TFrmN02QAcmData(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("扣款資料查詢"), parent), desktop_(desktop) {
  setObjectName("TFrmN02QAcmData");
  AppState& state = desktop.session.state;
  auto* top = new QHBoxLayout;
  auto* left = new QVBoxLayout;

  auto* mode_row = new QHBoxLayout;
  by_date_ = new QRadioButton(QStringLiteral("依扣帳日"), this);
  by_batch_ = new QRadioButton(QStringLiteral("依拷貝批號"), this);
  // Date mode is the default here. The stacked widget shows page 0 (dates) or page 1 (batch), in
  // the order the pages are added below.
  by_date_->setChecked(true);
  auto* modes = new QButtonGroup(this);
  modes->addButton(by_date_);
  modes->addButton(by_batch_);
  mode_row->addWidget(by_date_);
  mode_row->addWidget(by_batch_);
  mode_row->addStretch();
  left->addLayout(mode_row);

  filters_ = new QStackedWidget(this);
  auto* date_panel = new QWidget(filters_);
  auto* date_row = new QHBoxLayout(date_panel);
  date_row->setContentsMargins(0, 0, 0, 0);
  start_ = new RocDateField(&state.HolidayList, &desktop.clock, date_panel);
  end_ = new RocDateField(&state.HolidayList, &desktop.clock, date_panel);
  date_row->addWidget(new QLabel(QStringLiteral("扣  帳  日："), date_panel));
  date_row->addWidget(start_);
  date_row->addWidget(new QLabel(QStringLiteral("～"), date_panel));
  date_row->addWidget(end_);
  date_row->addStretch();
  auto* batch_panel = new QWidget(filters_);
  auto* batch_row = new QHBoxLayout(batch_panel);
  batch_row->setContentsMargins(0, 0, 0, 0);
  copy_date_ = new RocDateField(&state.HolidayList, &desktop.clock, batch_panel);
  batch_ = new QComboBox(batch_panel);
  batch_->setMinimumContentsLength(10);
  batch_row->addWidget(new QLabel(QStringLiteral("拷貝日期："), batch_panel));
  batch_row->addWidget(copy_date_);
  batch_row->addSpacing(16);
  batch_row->addWidget(new QLabel(QStringLiteral("拷貝批號："), batch_panel));
  batch_row->addWidget(batch_);
  batch_row->addStretch();
  filters_->addWidget(date_panel);
  filters_->addWidget(batch_panel);
  left->addWidget(filters_);

  auto* codes = new QFormLayout;
  // Adds an edit followed by a "…" button that runs pick; the button's object name lets it be
  // found by name.
  auto code_row = [this, codes](const QString& caption, QLineEdit* edit, const char* name,
                                auto pick) {
    auto* row = new QHBoxLayout;
    auto* button = new QPushButton(QStringLiteral("…"), this);
    button->setObjectName(name);
    button->setMaximumWidth(28);
    row->addWidget(edit);
    row->addWidget(button);
    row->addStretch();
    codes->addRow(caption, row);
    connect(button, &QPushButton::clicked, this, pick);
  };
  group_ = new QLineEdit(this);
  group_->setMaxLength(10);
  group_->setFixedWidth(140);
  customer_ = new QLineEdit(this);
  customer_->setMaxLength(20);
  customer_->setFixedWidth(200);
  customer_name_ = new QLineEdit(this);
  customer_name_->setFixedWidth(280);
  code_row(QStringLiteral("群組代碼："), group_, "PickGroup", [this] { PickGroup(); });
  code_row(QStringLiteral("用戶編號："), customer_, "PickCustomer",
           [this] { PickCustomer(false); });
  code_row(QStringLiteral("客戶名稱："), customer_name_, "PickCustomerName",
           [this] { PickCustomer(true); });
  left->addLayout(codes);
  top->addLayout(left);

  auto* status_box = new QGroupBox(QStringLiteral("處理狀況"), this);
  auto* status_layout = new QVBoxLayout(status_box);
  // Four status boxes, in the order the criteria's status array takes them; only the first is
  // checked at the start.
  const char* captions[] = {"含待轉", "含已轉出", "含已回饋(扣款成功)", "含已回饋(扣款失敗)"};
  for (int i = 0; i < 4; ++i) {
    status_[i] = new QCheckBox(QString::fromUtf8(captions[i]), status_box);
    status_layout->addWidget(status_[i]);
  }
  status_[0]->setChecked(true);
  top->addWidget(status_box);
  auto* mail_settings = new QPushButton(QStringLiteral("郵件設定"), this);
  mail_settings->setObjectName("BtnMailSettings");
  top->addWidget(mail_settings, 0, Qt::AlignBottom);
  top->addStretch();
  content()->addLayout(top);

  // Columns in display order. WKSEQNO stays last here too, for the hidden last column and the
  // model key.
  model_ = std::make_unique<WorkTableModel>(
      *desktop.session.connectionWork, kTable,
      std::vector<GridColumn>{{"WKACTIVE", QStringLiteral("選取"), 4},
                              {"WKPATCHNO", QStringLiteral("批號"), 11},
                              {"WKMEMO", QStringLiteral("處理狀況"), 7},
                              DateColumn("WKPAYDATE", "扣帳日"),
                              {"WKGRPCODE", QStringLiteral("群組代碼"), 8},
                              {"WKOTHERNO", QStringLiteral("用戶編號"), 11},
                              {"WKOTHERNAME", QStringLiteral("客戶名稱"), 12},
                              {"WKCASH", QStringLiteral("轉入金額"), 10, true},
                              DateColumn("WKDUEDATE", "繳款期限"),
                              {"WKBKACTOUT", QStringLiteral("轉出帳號"), 14},
                              {"WKBKNAMEOUT", QStringLiteral("轉出銀行"), 20},
                              {"WKBKACTIN", QStringLiteral("轉入帳號"), 13},
                              {"WKRSCODE", QStringLiteral("回應代碼"), 8},
                              {"WKSTATMSG", QStringLiteral("回應訊息"), 12},
                              {"WKRETRYOF", QStringLiteral("原扣款序號"), 12},
                              {"WKRETRIES", QStringLiteral("重扣次數"), 6, true},
                              {"WKSEQNO", QString(), 12}},
      "WKSEQNO");
  model_->setAmountField("WKCASH");
  grid_ = new TWorkGrid(this);
  grid_->setWorkModel(model_.get());
  // The record number only keys the row.
  grid_->setColumnHidden(static_cast<int>(model_->columns().size()) - 1, true);
  grid_->setToggleOnDoubleClick(true);
  grid_->setMinimumSize(1220, 380);
  content()->addWidget(grid_);

  auto* counters = new QHBoxLayout;
  rows_ = CounterLabel(this, QStringLiteral("資料筆數："), 9999999);
  selected_ = CounterLabel(this, QStringLiteral("選取筆數："), 9999999);
  succeeded_ = CounterLabel(this, QStringLiteral("扣款成功筆數："), 9999999);
  failed_ = CounterLabel(this, QStringLiteral("扣款失敗筆數："), 9999999);
  counters->addStretch();
  for (QLabel* label : {rows_, selected_, succeeded_, failed_}) counters->addWidget(label);
  content()->addLayout(counters);

  // Not the standard "確定" caption: this window spaces it out.
  QPushButton* ok = AddButton("BtnQuery", Qt::Key_F2, QStringLiteral("F2：確　定"));
  ok->setStyleSheet(QStringLiteral("color: purple;"));
  notify_ = AddButton("BtnMail", Qt::Key_F3, QStringLiteral("F3：寄送E-mail通知"));
  // Widened to fit its long caption plus 24 pixels.
  notify_->setMinimumWidth(notify_->fontMetrics().horizontalAdvance(notify_->text()) + 24);
  print_ = AddButton("BtnPrint", Qt::Key_F9);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(ok, &QPushButton::clicked, this, [this] { List(); });
  connect(notify_, &QPushButton::clicked, this, &TFrmN02QAcmData::SendNotices);
  connect(print_, &QPushButton::clicked, this, &TFrmN02QAcmData::Print);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  connect(mail_settings, &QPushButton::clicked, this, [this] { OpenMailSettings(desktop_, this); });
  connect(model_.get(), &WorkTableModel::selectionChanged, this, &TFrmN02QAcmData::UpdateButtons);
  connect(model_.get(), &QAbstractItemModel::modelReset, this, &TFrmN02QAcmData::UpdateButtons);
  connect(by_batch_, &QRadioButton::toggled, this, &TFrmN02QAcmData::ModeChanged);

  // Only the validity of each end is checked on leaving; their order is left to
  // CheckQueryCriteria.
  for (RocDateField* field : {start_, end_}) {
    connect(field->edit(), &QLineEdit::editingFinished, this,
            [this, field] { CheckDateLeft(this, field, "扣帳日期不合法"); });
  }
  connect(copy_date_->edit(), &QLineEdit::editingFinished, this, [this] {
    if (copy_date_->digits().size() == 7 && CheckDateLeft(this, copy_date_, "拷貝日期不合法")) {
      FillBatches();
    }
  });
  connect(copy_date_, &RocDateField::picked, this, &TFrmN02QAcmData::FillBatches);

  EmptyWorkTable(*desktop.session.connectionWork, kTable);
  model_->Reload();
  SetupForm(this);
}

// Page 1 is the batch panel and page 0 the date panel.
void TFrmN02QAcmData::ModeChanged() { filters_->setCurrentIndex(by_batch_->isChecked() ? 1 : 0); }

void TFrmN02QAcmData::FillBatches() {
  FillBatchList(batch_, *desktop_.session.connectionData, copy_date_->digits());
}

void TFrmN02QAcmData::PickGroup() {
  QStringList items;
  for (const std::string& code : debit::KeyedGroupCodes(*desktop_.session.connectionData)) {
    items << Q(code);
  }
  // The typed code is passed as the starting text. A cancel gives a negative index and leaves the
  // field as it is.
  const int i = PickFromList(this, QStringLiteral("群組代碼"), items, group_->text(), 0,
                             static_cast<int>(group_->text().size()));
  if (i >= 0) group_->setText(items[i]);
}

void TFrmN02QAcmData::PickCustomer(bool by_name) {
  const std::vector<debit::CustomerChoice> choices =
      debit::CustomerChoices(*desktop_.session.connectionData, by_name);
  QStringList items;
  for (const debit::CustomerChoice& c : choices) {
    // Each entry leads with what its list is searched by: "name  id" when choosing by name, "id
    // name" when choosing by number.
    items << Q(by_name ? c.name + "  " + c.id : c.id + "  " + c.name);
  }
  const QString typed = by_name ? customer_name_->text() : customer_->text();
  const int i =
      PickFromList(this, by_name ? QStringLiteral("客戶名稱") : QStringLiteral("用戶編號"), items,
                   typed, 0, static_cast<int>(typed.size()));
  if (i < 0) return;
  // Either list picks the customer number; the name only shows whose it is.
  customer_->setText(Q(choices[static_cast<std::size_t>(i)].id));
  customer_name_->setText(Q(choices[static_cast<std::size_t>(i)].name));
}

void TFrmN02QAcmData::Focus(debit::QueryField field) {
  switch (field) {
    case debit::QueryField::kDateFrom:
      start_->edit()->setFocus();
      break;
    case debit::QueryField::kDateTo:
      end_->edit()->setFocus();
      break;
    case debit::QueryField::kCopyDate:
      copy_date_->edit()->setFocus();
      break;
    case debit::QueryField::kBatch:
      batch_->setFocus();
      break;
    case debit::QueryField::kNone:
      break;
  }
}

bool TFrmN02QAcmData::List() {
  debit::QueryCriteria c;
  c.by_batch = by_batch_->isChecked();
  // Every field is read whatever the mode; CheckQueryCriteria uses by_batch to decide which of
  // them to judge.
  c.date_from = AdOf(start_->digits());
  c.date_to = AdOf(end_->digits());
  c.copy_date = AdOf(copy_date_->digits());
  c.batch_text = Trim(S(batch_->currentText()));
  c.group = Trim(S(group_->text()));
  c.customer = Trim(S(customer_->text()));
  // Same order as the status captions: waiting, sent, answered as a success, answered as a
  // failure.
  c.status = {status_[0]->isChecked(), status_[1]->isChecked(), status_[2]->isChecked(),
              status_[3]->isChecked()};
  const debit::QueryRefusal refusal = debit::CheckQueryCriteria(c);
  if (refusal) {
    ShowRefusal(this, refusal);
    Focus(refusal.field);
    return false;
  }
  debit::QueryTotals totals;
  {
    const BusyGuard busy(this);
    totals =
        debit::FillQueryList(*desktop_.session.connectionData, *desktop_.session.connectionPublic,
                             *desktop_.session.connectionWork, c, KeepWindowAlive);
  }
  // The heads of the exports name the debit dates of the listing: a batch has one.
  if (c.by_batch) {
    // The batch text starts with the 8-digit AD debit date, so a batch starting with 20261221
    // gives 1151221 for both ends.
    listed_from_ = DateStrTx(c.batch_text.substr(0, 8), kDateAdYYYYMMDD, kDateRocYYYMMDD);
    listed_to_ = listed_from_;
  } else {
    // In date mode the ROC digits are kept as typed for the report heads.
    listed_from_ = Trim(S(start_->digits()));
    listed_to_ = Trim(S(end_->digits()));
  }
  // The success and failure counts come from the fill's totals, not from the model, so
  // UpdateButtons leaves them alone unless the list is empty.
  succeeded_->setText(QStringLiteral("扣款成功筆數：") +
                      Thousands(static_cast<std::int64_t>(totals.succeeded)));
  failed_->setText(QStringLiteral("扣款失敗筆數：") +
                   Thousands(static_cast<std::int64_t>(totals.failed)));
  // The reload emits modelReset, which refreshes the row and selection counters.
  model_->Reload();
  if (totals.rows == 0) {
    ShowMessage(this, Box::kNotice, QString::fromUtf8(debit::kNothingToList));
    return false;
  }
  grid_->selectRow(0);
  return true;
}

QString TFrmN02QAcmData::Counters() const {
  // Joined with single spaces, e.g. "資料筆數：3 選取筆數：2 扣款成功筆數：1 扣款失敗筆數：0".
  return rows_->text() + " " + selected_->text() + " " + succeeded_->text() + " " + failed_->text();
}

void TFrmN02QAcmData::UpdateButtons() {
  const std::int64_t selected = model_->SelectedCount();
  rows_->setText(QStringLiteral("資料筆數：") + Thousands(model_->TotalRows()));
  selected_->setText(QStringLiteral("選取筆數：") + Thousands(selected));
  // An empty list zeroes the fill counts; otherwise they keep what the last listing set.
  if (model_->TotalRows() == 0) {
    succeeded_->setText(QStringLiteral("扣款成功筆數：0"));
    failed_->setText(QStringLiteral("扣款失敗筆數：0"));
  }
  // Notices and printing both need rows listed and at least one of them selected.
  const bool enabled = model_->TotalRows() > 0 && selected > 0;
  notify_->setEnabled(enabled);
  print_->setEnabled(enabled);
}

void TFrmN02QAcmData::SendNotices() {
  // Follows the button state, so nothing is sent while no row is selected.
  if (!notify_->isEnabled()) return;
  // Every listed row gets its notice; the selection only allows the sending.
  SendNoticesOfList(desktop_, this);
}

report::ReportDocument TFrmN02QAcmData::Report() const {
  // The report heading takes the company name and today's ROC date.
  return debit::QueryListReport(
      *desktop_.session.connectionWork,
      {desktop_.session.state.CompanyName, desktop_.session.state.TodayROC});
}

void TFrmN02QAcmData::Print() {
  if (!print_->isEnabled()) return;
  // Its settings are stored under this window's name; five output kinds are offered.
  TPrintPanel panel(desktop_.user_settings, "TFrmN02QAcmData",
                    {OutputKind::kPrinter, OutputKind::kPreview, OutputKind::kText,
                     OutputKind::kExcelFile, OutputKind::kExcelOpen},
                    this);
  if (panel.exec() != QDialog::Accepted) return;
  db::Connection& work = *desktop_.session.connectionWork;
  const std::string& today = desktop_.session.state.TodayROC;
  // Gets three builders (the report, the sheet and the text writer) and uses the one the chosen
  // kind needs. They capture work and today by reference, so they must run before Print returns.
  RunListOutput(this, panel.kind(), panel.path(),
                {[this] { return Report(); },
                 [&] { return debit::QueryListSheet(work, listed_from_, listed_to_, today); },
                 [&](const std::string& path, std::string* message) {
                   debit::WriteQueryList(work, path, listed_from_, listed_to_, today, message);
                 }});
}

}  // namespace duvo::ui
