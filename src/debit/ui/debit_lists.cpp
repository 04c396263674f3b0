#include "debit/ui/debit_lists.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLocale>
#include <QStackedWidget>

#include "core/checks.h"
#include "core/dates.h"
#include "core/db/sqlite_connection.h"
#include "core/output_paths.h"
#include "core/statements.h"
#include "core/ui/duplicate_dialog.h"
#include "core/ui/print_panel.h"
#include "debit/records.h"
#include "debit/result_import.h"
#include "debit/ui/debit_windows.h"
#include "debit/upload.h"
#include "report/ui/report_preview.h"
#include "shared/strings.h"

namespace duvo::ui {

void KeepWindowAlive(std::size_t) {
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

namespace {

constexpr char kNoData[] = "無符合資料";
constexpr char kNoCompany[] = "必須選定公司!!";

QString Thousands(std::int64_t n) {
  return QLocale(QLocale::English).toString(static_cast<qlonglong>(n));
}

QStringList GroupCodes(db::Connection& data) {
  QStringList items;
  for (const std::string& code : debit::KeyedGroupCodes(data)) items << Q(code);
  return items;
}

QStringList CustomerNumbers(db::Connection& data) {
  QStringList items;
  for (const debit::CustomerChoice& c : debit::CustomerChoices(data, false)) {
    items << Q(c.id + "  " + c.name);
  }
  return items;
}

// Builds the pair of code fields with their list buttons into `row`; `items` gives the list
// each time a button is pressed (the code is the item's first word).
CodeRangeFields AddCodeRange(QWidget* parent, QHBoxLayout* row, std::function<QString()> title,
                             std::function<QStringList()> items) {
  CodeRangeFields f;
  f.from = new QLineEdit(parent);
  f.to = new QLineEdit(parent);
  for (QLineEdit* edit : {f.from, f.to}) {
    edit->setMaxLength(20);
    edit->setMaximumWidth(160);
    auto* button = new QPushButton(QStringLiteral("…"), parent);
    button->setMaximumWidth(28);
    QObject::connect(button, &QPushButton::clicked, parent, [=] {
      const QStringList list = items();
      const int i = PickFromList(parent, title(), list, edit->text(), 0,
                                 static_cast<int>(edit->text().size()));
      if (i >= 0) edit->setText(list[i].section(' ', 0, 0));
    });
    row->addWidget(edit);
    row->addWidget(button);
    if (edit == f.from) row->addWidget(new QLabel(QStringLiteral("～"), parent));
  }
  return f;
}

QString TotalsCount(std::int64_t n) { return QStringLiteral("扣款筆數：") + Thousands(n); }
QString TotalsSum(std::int64_t n) { return QStringLiteral("扣款金額合計：") + Thousands(n); }

// Room for the largest totals, so the fixed-size window never cuts them.
void SizeTotals(QLabel* count, QLabel* sum) {
  count->setMinimumWidth(count->fontMetrics().horizontalAdvance(TotalsCount(9999999)) + 8);
  sum->setMinimumWidth(sum->fontMetrics().horizontalAdvance(TotalsSum(999999999999)) + 8);
}

}  // namespace

FillSources SourcesOf(const Session& session) {
  return {session.connectionData.get(), session.connectionPublic.get(),
          session.connectionWork.get(), session.db_key};
}

FillConnections OpenFill(const FillSources& sources) {
  FillConnections c;
  c.data = sources.data->OpenAgain(sources.key);
  c.pub = sources.pub->OpenAgain(sources.key);
  c.work = sources.work->OpenAgain(sources.key);
  // The work database holds nothing that outlives a window: its chunks need not wait for the
  // disk.
  c.work->Execute("PRAGMA synchronous = OFF");
  return c;
}

debit::ListChunks FeedTo(BackgroundFill::Control& control, const FillChunks& chunks) {
  return {chunks.first, chunks.every, [&control](const debit::ListTotals& t) {
            control.Committed({static_cast<std::int64_t>(t.rows),
                               static_cast<std::int64_t>(t.selected), t.total});
          }};
}

// ---------------------------------------------------------------- maintenance

TFrmN0AcmPayG::TFrmN0AcmPayG(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("扣款資料維護"), parent), desktop_(desktop) {
  setObjectName("TFrmN0AcmPayG");
  AppState& state = desktop.session.state;
  auto* filter = new QGridLayout;
  auto* by_key_date = new QRadioButton(QStringLiteral("登錄日"), this);
  by_pay_date_ = new QRadioButton(QStringLiteral("扣款日"), this);
  by_key_date->setChecked(true);
  auto* date_kind = new QButtonGroup(this);
  date_kind->addButton(by_key_date);
  date_kind->addButton(by_pay_date_);
  start_ = new RocDateField(&state.HolidayList, &desktop.clock, this);
  end_ = new RocDateField(&state.HolidayList, &desktop.clock, this);
  auto* dates = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{
           by_key_date, by_pay_date_, new QLabel(QStringLiteral("起日："), this), start_,
           new QLabel(QStringLiteral("迄日："), this), end_}) {
    dates->addWidget(w);
  }
  dates->addStretch();
  auto* by_group = new QRadioButton(QStringLiteral("群組代碼"), this);
  by_customer_ = new QRadioButton(QStringLiteral("用戶編號"), this);
  by_group->setChecked(true);
  auto* code_kind = new QButtonGroup(this);
  code_kind->addButton(by_group);
  code_kind->addButton(by_customer_);
  auto* codes = new QHBoxLayout;
  codes->addWidget(by_group);
  codes->addWidget(by_customer_);
  codes_ = AddCodeRange(
      this, codes,
      [this] {
        return by_customer_->isChecked() ? QStringLiteral("用戶編號") : QStringLiteral("群組代碼");
      },
      [this] {
        return by_customer_->isChecked() ? CustomerNumbers(*desktop_.session.connectionData)
                                         : GroupCodes(*desktop_.session.connectionData);
      });
  codes->addStretch();
  filter->addLayout(dates, 0, 0);
  filter->addLayout(codes, 1, 0);
  content()->addLayout(filter);

  model_ = std::make_unique<WorkTableModel>(
      *desktop.session.connectionWork, "WkAcmPay",
      std::vector<GridColumn>{
          {"WKACTIVE", QStringLiteral("選取"), 4},
          {"WKVERIFYMSG", QStringLiteral("核印狀態"), 8},
          {"WKKEYDATE", QStringLiteral("登錄日"), 9, false, QString::fromUtf8(kRocMask)},
          {"WKPAYDATE", QStringLiteral("扣款日"), 9, false, QString::fromUtf8(kRocMask)},
          {"WKOTHERNO", QStringLiteral("用戶編號"), 12},
          {"WKOTHERNAME", QStringLiteral("客戶名稱"), 16},
          {"WKGRPCODE", QStringLiteral("群組代碼"), 8},
          {"WKCASH", QStringLiteral("扣款金額"), 11, true},
          {"WKDUEDATE", QStringLiteral("繳款期限"), 9, false, QString::fromUtf8(kRocMask)},
          {"WKBKACTOUT", QStringLiteral("扣款帳號"), 16},
          {"WKBKNAMEOUT", QStringLiteral("扣款銀行"), 16},
          {"WKBKACTIN", QStringLiteral("轉入帳號"), 16},
          {"WKBKNAMEIN", QStringLiteral("轉入銀行"), 16},
          {"WKCROSSNO", QStringLiteral("銷帳編號"), 16},
          {"WKSEQNO", QString(), 12}},
      "WKSEQNO");
  model_->setAmountField("WKCASH");
  grid_ = new TWorkGrid(this);
  filler_ = new ListFiller(model_.get(), grid_, this);
  grid_->setWorkModel(model_.get());
  grid_->setColumnHidden(static_cast<int>(model_->columns().size()) - 1, true);
  grid_->setToggleOnDoubleClick(true);
  grid_->setMinimumSize(980, 380);
  // Until a selection finds rows the grid is covered by an empty panel of its size.
  cover_ = new QStackedWidget(this);
  cover_->addWidget(new QWidget(cover_));
  cover_->addWidget(grid_);
  content()->addWidget(cover_);
  auto* totals = new QHBoxLayout;
  count_ = new QLabel(TotalsCount(0), this);
  sum_ = new QLabel(TotalsSum(0), this);
  SizeTotals(count_, sum_);
  totals->addStretch();
  totals->addWidget(count_);
  totals->addWidget(sum_);
  content()->addLayout(totals);

  QPushButton* ok = AddButton("BtnOK", Qt::Key_F2);
  delete_ = AddButton("BtnDel", Qt::Key_F4);
  edit_ = AddButton("BtnEdit", Qt::Key_F5);
  all_ = AddButton("BtnAll", Qt::Key_F6, QStringLiteral("F6：全　選"));
  bulk_ = AddButton("BtnBatch", Qt::Key_F7, QStringLiteral("F7：整批修改"));
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(ok, &QPushButton::clicked, this, [this] { Select(); });
  connect(delete_, &QPushButton::clicked, this, &TFrmN0AcmPayG::Delete);
  connect(edit_, &QPushButton::clicked, this, &TFrmN0AcmPayG::Edit);
  connect(all_, &QPushButton::clicked, this, &TFrmN0AcmPayG::ToggleAll);
  connect(bulk_, &QPushButton::clicked, this, &TFrmN0AcmPayG::BulkChange);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  connect(model_.get(), &WorkTableModel::selectionChanged, this, &TFrmN0AcmPayG::UpdateButtons);
  connect(filler_, &ListFiller::progressed, this, &TFrmN0AcmPayG::FillGrew);
  connect(filler_, &ListFiller::finished, this, &TFrmN0AcmPayG::FillEnded);
  // Leaving the window stops its fill.
  connect(this, &QDialog::finished, this, &TFrmN0AcmPayG::StopFill);
  connect(start_->edit(), &QLineEdit::editingFinished, this, [this] { DateLeft(start_, true); });
  connect(end_->edit(), &QLineEdit::editingFinished, this, [this] { DateLeft(end_, false); });
  for (RocDateField* field : {start_, end_}) {
    connect(field, &RocDateField::picked, this,
            [this, field] { DateLeft(field, field == start_); });
  }
  EmptyWorkTable(*desktop.session.connectionWork, "WkAcmPay");
  model_->Reload();
  SetupForm(this);
}

TFrmN0AcmPayG::~TFrmN0AcmPayG() {
  StopFill();
  DetachFields();
}

void TFrmN0AcmPayG::StopFill() {
  if (!filler_->Stop()) return;
  // A list cut short is no list: neither the next listing nor the next window may take it
  // for one.
  try {
    EmptyWorkTable(*desktop_.session.connectionWork, "WkAcmPay");
  } catch (const db::Error&) {
    // Every list window empties the table again when it opens.
  }
  model_->Reload();
}

void TFrmN0AcmPayG::FillGrew() {
  if (model_->TotalRows() == 0) return;
  Cover(false);
  if (!grid_->currentIndex().isValid()) grid_->selectRow(0);
}

void TFrmN0AcmPayG::FillEnded(const QString& error) {
  if (!error.isEmpty()) {
    if (filler_->cut_short()) {
      EmptyWorkTable(*desktop_.session.connectionWork, "WkAcmPay");
      model_->Reload();
    }
    Cover(model_->TotalRows() == 0);
    UpdateButtons();
    ShowError(this, error);
    return;
  }
  Cover(model_->TotalRows() == 0);
  UpdateButtons();
  if (model_->TotalRows() == 0) {
    ShowMessage(this, Box::kNotice, QString::fromUtf8(kNoData));
    return;
  }
  if (!grid_->currentIndex().isValid()) grid_->selectRow(0);
}

void TFrmN0AcmPayG::DateLeft(RocDateField* field, bool start) {
  if (field->digits().isEmpty() ||
      !CheckDateLeft(this, field, start ? "起日不合法" : "迄日不合法")) {
    return;
  }
  const std::string from = S(start_->digits()), to = S(end_->digits());
  if (!from.empty() && !to.empty() && from > to) {
    field->setDigits(QString());
    ShowMessage(this, Box::kNotice,
                start ? QStringLiteral("起日範圍錯誤") : QStringLiteral("迄日範圍錯誤"));
    field->edit()->setFocus();
  }
}

bool TFrmN0AcmPayG::Select() {
  debit::MaintenanceCriteria c;
  const std::pair<RocDateField*, const char*> dates[] = {{start_, "起日不合法"},
                                                         {end_, "迄日不合法"}};
  for (const auto& [field, message] : dates) {
    const std::string text = S(field->digits());
    if (!text.empty() && !IsValidDate(text, kDateRocYYYMMDD)) {
      ShowMessage(this, Box::kWarning, QString::fromUtf8(message));
      field->edit()->setFocus();
      return false;
    }
  }
  auto ad = [](const QString& roc) {
    const std::string t = S(roc);
    return t.empty() ? t : DateStrTx(t, kDateRocYYYMMDD, kDateAdYYYYMMDD);
  };
  c.by_pay_date = by_pay_date_->isChecked();
  c.date_from = ad(start_->digits());
  c.date_to = ad(end_->digits());
  c.by_customer = by_customer_->isChecked();
  c.code_from = S(codes_.from->text());
  c.code_to = S(codes_.to->text());
  StopFill();
  // The fill empties the previous list in its first chunk's transaction, so a listing that fails
  // before showing anything leaves the earlier list as it was.
  Cover(true);
  {
    const BusyGuard busy(this);
    filler_->Start(
        [sources = SourcesOf(desktop_.session), c,
         chunks = chunks_](BackgroundFill::Control& control) {
          const FillConnections db = OpenFill(sources);
          (void)debit::FillMaintenanceList(*db.data, *db.pub, *db.work, c, {},
                                           FeedTo(control, chunks));
        },
        static_cast<std::int64_t>(chunks_.first));
  }
  filler_->Poll();
  return model_->TotalRows() > 0;
}

void TFrmN0AcmPayG::Cover(bool on) { cover_->setCurrentIndex(on ? 0 : 1); }

void TFrmN0AcmPayG::UpdateButtons() {
  const std::int64_t selected = model_->SelectedCount();
  count_->setText(TotalsCount(selected));
  sum_->setText(TotalsSum(model_->SelectedTotal()));
  // Every key but F2 and F10 works on the whole list: none before it is complete.
  const bool any =
      cover_->currentWidget() == grid_ && model_->TotalRows() > 0 && !filler_->filling();
  all_->setEnabled(any);
  all_->setText(any && selected == model_->TotalRows() ? QStringLiteral("F6：全不選")
                                                       : QStringLiteral("F6：全選"));
  for (QPushButton* b : {delete_, edit_, bulk_}) b->setEnabled(any && selected > 0);
}

void TFrmN0AcmPayG::ToggleAll() { model_->SetAll(model_->SelectedCount() < model_->TotalRows()); }

std::string TFrmN0AcmPayG::CurrentSeq() const {
  const int row = grid_->currentIndex().isValid() ? grid_->currentIndex().row() : -1;
  return Trim(S(model_->Value(row, "WKSEQNO")));
}

void TFrmN0AcmPayG::Edit() {
  const std::string seq = CurrentSeq();
  if (seq.empty()) return;
  db::Connection& company_db = *desktop_.session.connectionData;
  if (!debit::DebitExists(company_db, seq)) return;
  const std::vector<std::string> order = debit::ListedSeqs(*desktop_.session.connectionWork);
  std::vector<std::string> touched;
  std::string shown = seq;
  // The list keeps its current row on the record the form shows.
  auto select = [this](const std::string& record) {
    const std::int64_t id = debit::ListedRowId(*desktop_.session.connectionWork, record);
    const int row = id ? model_->RowOf(id) : -1;
    if (row >= 0) grid_->selectRow(row);
  };
  {
    TFrmN0AcmPayE window(desktop_, seq, order, this);
    connect(&window, &TFrmN0AcmPayE::recordShown, this,
            [&select](const QString& record) { select(S(record)); });
    window.exec();
    touched = window.touched();
    if (!window.seq().empty()) shown = window.seq();
  }
  debit::RefreshListedRows(company_db, *desktop_.session.connectionPublic,
                           *desktop_.session.connectionWork, touched);
  model_->Reload();
  if (model_->TotalRows() == 0) {
    Cover(true);
    model_->Reload();
    ShowMessage(this, Box::kNotice, QString::fromUtf8(kNoData));
    return;
  }
  const std::int64_t id = debit::ListedRowId(*desktop_.session.connectionWork, shown);
  const int row = id ? model_->RowOf(id) : -1;
  grid_->selectRow(row >= 0 ? row : 0);
}

void TFrmN0AcmPayG::Delete() {
  const std::string seq = CurrentSeq();
  if (seq.empty()) return;
  const int row = grid_->currentIndex().row();
  if (!AskYesNo(this, Box::kWarning, QStringLiteral("確定刪除資料？\r\n"))) return;
  {
    const BusyGuard busy(this);
    // A record sent or deleted meanwhile leaves the list all the same.
    (void)debit::DeleteListedDebit(*desktop_.session.connectionData,
                                   *desktop_.session.connectionWork, seq);
  }
  model_->Reload();
  if (model_->TotalRows() > 0) grid_->selectRow(std::min(row, model_->TotalRows() - 1));
  ShowStatusNote(buttonBar(), QStringLiteral("資料已刪除"));
}

void TFrmN0AcmPayG::BulkChange() {
  const std::int64_t selected = model_->SelectedCount();
  if (selected == 0) {
    ShowMessage(this, Box::kNotice, QStringLiteral("請選取要修改的資料！"));
    return;
  }
  TFrmN0AcmPayGModify dialog(desktop_, selected, this);
  if (dialog.exec() != QDialog::Accepted) return;
  const debit::BulkChange change = dialog.Change();
  {
    const BusyGuard busy(this);
    debit::ApplyBulkChange(*desktop_.session.connectionData, *desktop_.session.connectionWork,
                           change, desktop_.session.state.UserID, desktop_.clock);
  }
  const int row = grid_->currentIndex().row();
  model_->Reload();
  if (row >= 0 && model_->TotalRows() > 0) grid_->selectRow(std::min(row, model_->TotalRows() - 1));
  ShowStatusNote(buttonBar(), QStringLiteral("修改完成"));
}

// ---------------------------------------------------------------- bulk change

TFrmN0AcmPayGModify::TFrmN0AcmPayGModify(Desktop& desktop, std::int64_t count, QWidget* parent)
    : TFrmBase(QStringLiteral("整批設定修改"), parent), desktop_(desktop) {
  setObjectName("TFrmN0AcmPayGModify");
  AppState& state = desktop.session.state;
  pay_ = new RocDateField(&state.HolidayList, &desktop.clock, this);
  due_ = new RocDateField(&state.HolidayList, &desktop.clock, this);
  auto* amount = new Big5LineEdit(10, this);
  amount->setChars(Big5LineEdit::Chars::kDigits);
  amount_ = amount;
  remark_ = new QLineEdit(this);
  remark_->setMaxLength(10);
  const char* captions[] = {"扣款日", "繳款期限", "金額", "備註"};
  QWidget* fields[] = {pay_, due_, amount_, remark_};
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("修改筆數："), new QLabel(Thousands(count), this));
  for (int i = 0; i < 4; ++i) {
    boxes_[i] = new QCheckBox(QString::fromUtf8(captions[i]), this);
    form->addRow(boxes_[i], fields[i]);
    connect(boxes_[i], &QCheckBox::toggled, this, [this, i](bool on) { Tick(i, on); });
    Tick(i, false);
  }
  content()->addLayout(form);
  // A date chosen in the calendar may not lie in the past.
  const std::pair<RocDateField*, const char*> pickers[] = {{pay_, "扣帳日必須是今天以後"},
                                                           {due_, "繳款期限必須是今天以後"}};
  for (const auto& [field, message] : pickers) {
    connect(field, &RocDateField::picked, this, [this, field = field, message = message] {
      if (S(field->digits()) < desktop_.session.state.TodayROC) {
        ShowMessage(this, Box::kWarning, QString::fromUtf8(message));
        field->setDigits(Q(desktop_.session.state.TodayROC));
      }
    });
  }
  const std::pair<RocDateField*, const char*> typed[] = {{pay_, "扣帳日不合法"},
                                                         {due_, "繳款期限不合法"}};
  for (const auto& [field, message] : typed) {
    connect(field->edit(), &QLineEdit::editingFinished, this,
            [this, field = field, message = message] { CheckDateLeft(this, field, message); });
  }
  connect(amount_, &QLineEdit::editingFinished, this, [this] {
    const debit::DebitRefusal refusal = debit::CheckBulkAmountTyped(S(amount_->text()));
    if (refusal) ShowRefusal(this, refusal);
  });
  QPushButton* ok = AddButton("BtnOK", Qt::Key_F2);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(ok, &QPushButton::clicked, this, [this] { Confirm(); });
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  SetupForm(this);
}

void TFrmN0AcmPayGModify::Tick(int i, bool on) {
  const QString today = Q(desktop_.session.state.TodayROC);
  switch (i) {
    case 0:
      pay_->setEnabled(on);
      pay_->setDigits(today);
      break;
    case 1:
      due_->setEnabled(on);
      due_->setDigits(today);
      break;
    case 2:
      amount_->setEnabled(on);
      if (!on) amount_->setText(QStringLiteral("0"));
      break;
    default:
      remark_->setEnabled(on);
      if (!on) remark_->clear();
      break;
  }
}

debit::BulkChange TFrmN0AcmPayGModify::Change() const {
  debit::BulkChange c;
  c.pay_date = boxes_[0]->isChecked();
  c.due_date = boxes_[1]->isChecked();
  c.amount = boxes_[2]->isChecked();
  c.remark = boxes_[3]->isChecked();
  c.pay_date_roc = S(pay_->digits());
  c.due_date_roc = S(due_->digits());
  c.amount_text = S(amount_->text());
  c.remark_text = S(remark_->text());
  return c;
}

bool TFrmN0AcmPayGModify::Confirm() {
  const debit::DebitRefusal refusal = debit::CheckBulkChange(Change());
  if (refusal) {
    ShowRefusal(this, refusal);
    switch (refusal.field) {
      case debit::DebitField::kPayDate:
        pay_->edit()->setFocus();
        break;
      case debit::DebitField::kDueDate:
        due_->edit()->setFocus();
        break;
      case debit::DebitField::kAmount:
        amount_->setFocus();
        break;
      default:
        break;
    }
    return false;
  }
  Leave(QDialog::Accepted);
  return true;
}

// ---------------------------------------------------------------- upload

TFrmN0AcmPayBk::TFrmN0AcmPayBk(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("扣款資料轉銀行 作業"), parent), desktop_(desktop) {
  setObjectName("TFrmN0AcmPayBk");
  AppState& state = desktop.session.state;
  auto* top = new QHBoxLayout;
  auto* mode_box = new QGroupBox(QStringLiteral("拷貝方式"), this);
  auto* mode_layout = new QVBoxLayout(mode_box);
  auto* add = new QRadioButton(QStringLiteral("新增"), mode_box);
  remake_ = new QRadioButton(QStringLiteral("重製"), mode_box);
  add->setChecked(true);
  mode_layout->addWidget(add);
  mode_layout->addWidget(remake_);
  top->addWidget(mode_box);

  new_panel_ = new QWidget(this);
  auto* new_form = new QFormLayout(new_panel_);
  pay_date_ = new RocDateField(&state.HolidayList, &desktop.clock, new_panel_);
  pay_date_->setDigits(Q(state.TodayROC));
  new_form->addRow(QStringLiteral("扣  款  日："), pay_date_);
  auto* group_row = new QHBoxLayout;
  groups_ = AddCodeRange(
      new_panel_, group_row, [] { return QStringLiteral("群組代碼"); },
      [this] { return GroupCodes(*desktop_.session.connectionData); });
  new_form->addRow(QStringLiteral("群組代碼："), group_row);
  auto* customer_row = new QHBoxLayout;
  customers_ = AddCodeRange(
      new_panel_, customer_row, [] { return QStringLiteral("用戶編號"); },
      [this] { return CustomerNumbers(*desktop_.session.connectionData); });
  new_form->addRow(QStringLiteral("用戶編號："), customer_row);
  top->addWidget(new_panel_);

  remake_panel_ = new QWidget(this);
  auto* remake_form = new QFormLayout(remake_panel_);
  copy_date_ = new RocDateField(&state.HolidayList, &desktop.clock, remake_panel_);
  // Debit date (8) and batch (2) of the batches written on the copy date.
  batch_ = new QComboBox(remake_panel_);
  batch_->setMinimumContentsLength(10);
  remake_form->addRow(QStringLiteral("拷貝日期："), copy_date_);
  remake_form->addRow(QStringLiteral("拷貝批號："), batch_);
  top->addWidget(remake_panel_);

  auto* sort_box = new QGroupBox(QStringLiteral("排序方式"), this);
  auto* sort_layout = new QVBoxLayout(sort_box);
  const char* sorts[] = {"扣款日", "群組代碼", "用戶編號"};
  for (int i = 0; i < 3; ++i) {
    sort_[i] = new QRadioButton(QString::fromUtf8(sorts[i]), sort_box);
    sort_layout->addWidget(sort_[i]);
    connect(sort_[i], &QRadioButton::toggled, this, [this, i](bool on) {
      if (on) SetSort(i);
    });
  }
  top->addWidget(sort_box);
  top->addStretch();
  content()->addLayout(top);

  model_ = std::make_unique<WorkTableModel>(
      *desktop.session.connectionWork, "WkAcmPay",
      std::vector<GridColumn>{
          {"WKACTIVE", QStringLiteral("選取"), 4},
          {"WKPAYDATE", QStringLiteral("扣款日"), 9, false, QString::fromUtf8(kRocMask)},
          {"WKGRPCODE", QStringLiteral("群組代碼"), 8},
          {"WKOTHERNO", QStringLiteral("用戶編號"), 12},
          {"WKOTHERNAME", QStringLiteral("客戶名稱"), 16},
          {"WKCASH", QStringLiteral("轉入金額"), 11, true},
          {"WKDUEDATE", QStringLiteral("繳款期限"), 9, false, QString::fromUtf8(kRocMask)},
          {"WKBKACTOUT", QStringLiteral("轉出帳號"), 16},
          {"WKBKNAMEOUT", QStringLiteral("轉出銀行"), 16},
          {"WKBKACTIN", QStringLiteral("轉入帳號"), 16},
          {"WKBKNAMEIN", QStringLiteral("轉入銀行"), 16},
          {"WKCROSSNO", QStringLiteral("銷帳編號"), 16},
          {"WKREMARK", QStringLiteral("備註"), 20},
          {"WKDETAILSPACE", QString(), 10},
          {"WKSEQNO", QString(), 12}},
      "WKSEQNO");
  model_->setAmountField("WKCASH");
  model_->setAlertField("WKDETAILSPACE");
  grid_ = new TWorkGrid(this);
  filler_ = new ListFiller(model_.get(), grid_, this);
  grid_->setWorkModel(model_.get());
  const int columns = static_cast<int>(model_->columns().size());
  grid_->setColumnHidden(columns - 1, true);
  grid_->setColumnHidden(columns - 2, true);
  grid_->setMinimumSize(980, 380);
  content()->addWidget(grid_);
  connect(grid_, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { RowDoubleClicked(index.row()); });
  auto* totals = new QHBoxLayout;
  count_ = new QLabel(TotalsCount(0), this);
  sum_ = new QLabel(TotalsSum(0), this);
  SizeTotals(count_, sum_);
  totals->addStretch();
  totals->addWidget(count_);
  totals->addWidget(sum_);
  content()->addLayout(totals);

  QPushButton* ok = AddButton("BtnOK", Qt::Key_F2);
  copy_ = AddButton("BtnCopy", Qt::Key_F5);
  all_ = AddButton("BtnAll", Qt::Key_F6, QStringLiteral("F6：全不選"));
  print_ = AddButton("BtnPrint", Qt::Key_F9);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(ok, &QPushButton::clicked, this, [this] { List(); });
  connect(copy_, &QPushButton::clicked, this, &TFrmN0AcmPayBk::Copy);
  connect(all_, &QPushButton::clicked, this, &TFrmN0AcmPayBk::ToggleAll);
  connect(print_, &QPushButton::clicked, this, &TFrmN0AcmPayBk::Print);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  // The rows that may be chosen change only with the rows themselves.
  connect(model_.get(), &QAbstractItemModel::modelReset, this,
          [this] { selectable_ = debit::SelectableRows(*desktop_.session.connectionWork); });
  connect(model_.get(), &WorkTableModel::selectionChanged, this, &TFrmN0AcmPayBk::UpdateButtons);
  connect(filler_, &ListFiller::progressed, this, [this] {
    if (model_->TotalRows() > 0 && !grid_->currentIndex().isValid()) grid_->selectRow(0);
  });
  connect(filler_, &ListFiller::finished, this, &TFrmN0AcmPayBk::FillEnded);
  // Leaving the window stops its fill.
  connect(this, &QDialog::finished, this, &TFrmN0AcmPayBk::StopFill);
  connect(remake_, &QRadioButton::toggled, this, &TFrmN0AcmPayBk::ModeChanged);

  // The debit date: checked when left, red on a holiday, not in the past from the calendar.
  const auto colour_pay_date = [this] {
    const bool holiday = IsHoliday(S(pay_date_->digits()), desktop_.session.state.HolidayList);
    pay_date_->edit()->setStyleSheet(holiday ? QStringLiteral("color: red;") : QString());
  };
  connect(pay_date_->edit(), &QLineEdit::textChanged, this, colour_pay_date);
  colour_pay_date();  // today, shown from the start, may itself be a holiday
  connect(pay_date_->edit(), &QLineEdit::editingFinished, this,
          [this] { CheckDateLeft(this, pay_date_, "扣帳日期不合法"); });
  connect(pay_date_, &RocDateField::picked, this, [this] {
    if (S(pay_date_->digits()) < desktop_.session.state.TodayROC) {
      ShowMessage(this, Box::kNotice, QStringLiteral("扣款日已過"));
    }
  });
  // Leaving a complete copy date (or choosing one) fills the list of its batches.
  connect(copy_date_->edit(), &QLineEdit::editingFinished, this, [this] {
    if (copy_date_->digits().size() == 7 && CheckDateLeft(this, copy_date_, "拷貝日不合法")) {
      FillBatches();
    }
  });
  connect(copy_date_, &RocDateField::picked, this, &TFrmN0AcmPayBk::FillBatches);

  EmptyWorkTable(*desktop.session.connectionWork, "WkAcmPay");
  sort_[0]->setChecked(true);
  ModeChanged();
  UpdateButtons();  // nothing listed yet: nothing to copy or print
  SetupForm(this);
}

TFrmN0AcmPayBk::~TFrmN0AcmPayBk() {
  StopFill();
  DetachFields();
}

void TFrmN0AcmPayBk::StopFill() {
  if (!filler_->Stop()) return;
  // A list cut short is no list: neither the next listing nor the next window may take it
  // for one.
  try {
    EmptyWorkTable(*desktop_.session.connectionWork, "WkAcmPay");
  } catch (const db::Error&) {
    // Every list window empties the table again when it opens.
  }
  model_->Reload();
}

void TFrmN0AcmPayBk::FillEnded(const QString& error) {
  if (!error.isEmpty()) {
    if (filler_->cut_short()) {
      EmptyWorkTable(*desktop_.session.connectionWork, "WkAcmPay");
      model_->Reload();
    }
    UpdateButtons();
    ShowError(this, error);
    return;
  }
  transfer_type_ = *filled_transfer_type_;
  UpdateButtons();
  if (model_->TotalRows() == 0) {
    ShowMessage(this, Box::kNotice, QString::fromUtf8(kNoData));
    return;
  }
  if (!grid_->currentIndex().isValid()) grid_->selectRow(0);
}

void TFrmN0AcmPayBk::ModeChanged() {
  StopFill();
  new_panel_->setEnabled(NewMode());
  remake_panel_->setEnabled(!NewMode());
  grid_->setColumnHidden(0, !NewMode());
  EmptyWorkTable(*desktop_.session.connectionWork, "WkAcmPay");
  model_->Reload();
}

void TFrmN0AcmPayBk::SetSort(int order) {
  // A list holds one debit date, so its order by date is the record numbers' (their index pages
  // it); the other two have indexes of their own.
  static const char* const kOrders[] = {"WKSEQNO", "WKGRPCODE, WKSEQNO", "WKOTHERNO, WKSEQNO"};
  if (!sort_[order]->isChecked()) sort_[order]->setChecked(true);
  model_->SetOrder(QString::fromUtf8(kOrders[order]));
}

void TFrmN0AcmPayBk::FillBatches() {
  batch_->clear();
  const std::string day = S(copy_date_->digits());
  if (day.size() != 7 || !IsValidDate(day, kDateRocYYYMMDD)) return;
  for (const std::string& b : debit::BatchesCopiedOn(
           *desktop_.session.connectionData, DateStrTx(day, kDateRocYYYMMDD, kDateAdYYYYMMDD))) {
    batch_->addItem(Q(b));
  }
  batch_->setCurrentIndex(-1);  // the clerk chooses
}

bool TFrmN0AcmPayBk::List() {
  const std::string today = desktop_.session.state.TodayAD;
  BackgroundFill::Job job;
  auto transfer_type = std::make_shared<std::string>();
  const FillSources sources = SourcesOf(desktop_.session);
  const FillChunks chunks = chunks_;
  if (NewMode()) {
    const std::string day = S(pay_date_->digits());
    if (day.empty()) {
      ShowMessage(this, Box::kNotice, QStringLiteral("請選擇扣款日"));
      return false;
    }
    if (!IsValidDate(day, kDateRocYYYMMDD)) {
      ShowMessage(this, Box::kNotice, QStringLiteral("付款日欄位不合法!!"));
      return false;
    }
    debit::UploadCriteria c;
    c.pay_date = DateStrTx(day, kDateRocYYYMMDD, kDateAdYYYYMMDD);
    c.group_from = S(groups_.from->text());
    c.group_to = S(groups_.to->text());
    c.customer_from = S(customers_.from->text());
    c.customer_to = S(customers_.to->text());
    job = [sources, c, today, chunks, transfer_type](BackgroundFill::Control& control) {
      const FillConnections db = OpenFill(sources);
      *transfer_type =
          debit::FillUploadList(*db.data, *db.pub, *db.work, c, today, {}, FeedTo(control, chunks))
              .transfer_type;
    };
    listed_pay_date_ = c.pay_date;
    listed_group_from_ = Trim(c.group_from);
  } else {
    const std::string day = S(copy_date_->digits());
    if (day.empty()) {
      ShowMessage(this, Box::kNotice, QStringLiteral("拷貝日期不得空白"));
      return false;
    }
    if (Trim(S(batch_->currentText())).empty()) {
      ShowMessage(this, Box::kNotice, QStringLiteral("拷貝序號不可空白"));
      return false;
    }
    if (!IsValidDate(day, kDateRocYYYMMDD)) {
      ShowMessage(this, Box::kWarning, QStringLiteral("拷貝日不合法"));
      return false;
    }
    listed_copy_date_ = DateStrTx(day, kDateRocYYYMMDD, kDateAdYYYYMMDD);
    listed_batch_ = Trim(S(batch_->currentText()));
    job = [sources, copy_date = listed_copy_date_, batch = listed_batch_, chunks,
           transfer_type](BackgroundFill::Control& control) {
      const FillConnections db = OpenFill(sources);
      *transfer_type = debit::FillRemakeList(*db.data, *db.pub, *db.work, copy_date, batch, {},
                                             FeedTo(control, chunks))
                           .transfer_type;
    };
    listed_pay_date_ = listed_batch_.substr(0, 8);
    listed_group_from_.clear();
  }
  listed_new_ = NewMode();
  StopFill();
  // The previous list goes before the new one shows.
  EmptyWorkTable(*desktop_.session.connectionWork, "WkAcmPay");
  transfer_type_.clear();
  filled_transfer_type_ = transfer_type;
  {
    const BusyGuard busy(this);
    filler_->Start(std::move(job), static_cast<std::int64_t>(chunks.first));
  }
  filler_->Poll();
  return model_->TotalRows() > 0;
}

void TFrmN0AcmPayBk::UpdateButtons() {
  const std::int64_t selected = model_->SelectedCount();
  count_->setText(TotalsCount(selected));
  sum_->setText(TotalsSum(model_->SelectedTotal()));
  // Copying, choosing all and printing take the whole list: none before it is complete.
  const bool listed = model_->TotalRows() > 0 && !filler_->filling();
  if (!NewMode()) {
    all_->setEnabled(false);
    copy_->setEnabled(listed);
    print_->setEnabled(listed);
    return;
  }
  // Rows with problems can never be chosen, so "all" means every row that may be sent.
  all_->setEnabled(listed && selectable_ > 0);
  all_->setText(selectable_ > 0 && selected >= selectable_ ? QStringLiteral("F6：全不選")
                                                           : QStringLiteral("F6：全選"));
  copy_->setEnabled(listed && selected > 0);
  print_->setEnabled(listed && selected > 0);
}

void TFrmN0AcmPayBk::ToggleAll() {
  if (!NewMode()) return;
  debit::SelectUploadRows(*desktop_.session.connectionWork, model_->SelectedCount() < selectable_);
  model_->Reload();
}

void TFrmN0AcmPayBk::RowDoubleClicked(int row) {
  if (!NewMode() || !listed_new_) return;
  const QString problems = model_->Value(row, "WKDETAILSPACE").trimmed();
  if (!problems.isEmpty()) {
    ShowMessage(this, Box::kNotice, problems);
    return;
  }
  model_->Toggle(row);
}

void TFrmN0AcmPayBk::Copy() {
  if (model_->TotalRows() == 0) return;
  const std::filesystem::path folder = desktop_.session.state.AppDir;
  std::filesystem::path proposal;
  if (listed_new_) {
    proposed_batch_ = debit::NextBatch(*desktop_.session.connectionData, listed_pay_date_);
    if (proposed_batch_.empty()) {
      ShowMessage(this, Box::kInfo, QString::fromUtf8(debit::kBatchesExhausted));
      return;
    }
    proposal = debit::UploadFileName(folder, listed_pay_date_, proposed_batch_);
  } else {
    proposal = debit::RemakeFileName(folder, listed_batch_);
  }
  TFrmBase panel(QStringLiteral("拷貝"), this);
  panel.setObjectName("CopyPanel");
  auto* row = new QHBoxLayout;
  auto* path = new QLineEdit(Q(proposal.string()), &panel);
  path->setObjectName("path");
  path->setReadOnly(true);
  path->setMinimumWidth(420);
  auto* browse = new QPushButton(QStringLiteral("…"), &panel);
  browse->setMaximumWidth(28);
  row->addWidget(new QLabel(QStringLiteral("檔案路徑："), &panel));
  row->addWidget(path, 1);
  row->addWidget(browse);
  panel.content()->addLayout(row);
  auto* overdue = new QCheckBox(QStringLiteral("允許逾時處理"), &panel);
  overdue->setObjectName("overdue");
  overdue->setVisible(listed_new_);
  panel.content()->addWidget(overdue);
  QPushButton* ok = panel.AddButton("BtnOK", Qt::Key_F2);
  QPushButton* exit = panel.AddButton("BtnExit", Qt::Key_F10);
  connect(browse, &QPushButton::clicked, &panel, [&panel, path] {
    const QString chosen = QFileDialog::getSaveFileName(
        &panel, QStringLiteral("選擇匯出檔案"), path->text(),
        QStringLiteral("全國繳費(稅)扣款檔(*.TXT *.txt);;All Files(*.*)"));
    if (!chosen.isEmpty()) path->setText(chosen);
  });
  connect(ok, &QPushButton::clicked, &panel, [this, &panel, path, overdue] {
    if (WriteFile(path->text(), overdue->isChecked())) panel.Leave(QDialog::Accepted);
  });
  connect(exit, &QPushButton::clicked, &panel, [&panel] { panel.Leave(); });
  SetupForm(&panel);
  panel.exec();
}

bool TFrmN0AcmPayBk::WriteFile(const QString& path_text, bool allow_overdue) {
  const QString path = path_text.trimmed();
  if (path.isEmpty()) {
    ShowMessage(this, Box::kInfo, QStringLiteral("路徑欄位不得空白!!\n"));
    return false;
  }
  if (QFileInfo::exists(path) &&
      !AskOkCancel(this, Box::kInfo, QString::fromUtf8(kFileExistsQuestion))) {
    return false;
  }
  db::Connection& company_db = *desktop_.session.connectionData;
  db::Connection& work = *desktop_.session.connectionWork;
  debit::UploadCompany code;
  if (!debit::CompanyForUpload(*desktop_.session.connectionPublic, desktop_.session.state.CompanyID,
                               &code)) {
    // Without the company's numbers the file would go out with a blank header.
    ShowMessage(this, Box::kNotice, QString::fromUtf8(kNoCompany));
    return false;
  }
  debit::UploadResult r;
  std::vector<std::string> written;
  {
    const BusyGuard busy(this);
    if (listed_new_) {
      r = debit::WriteNewUpload(company_db, code, listed_pay_date_, transfer_type_,
                                debit::SelectedSeqs(work), allow_overdue, S(path),
                                desktop_.session.state.UserID, desktop_.clock, &written,
                                proposed_batch_);
    } else {
      r = debit::WriteRemake(company_db, code, listed_copy_date_, listed_batch_, S(path),
                             {desktop_.session.state.UserID, &desktop_.clock});
    }
  }
  if (!r.ok) {
    QString message = Q(r.message);
    if (r.unnumbered > 0) message += "\n" + Q(debit::UnnumberedNotice(r.unnumbered));
    ShowMessage(this, BoxOf(debit::FailureBox(r)), message);
    return false;
  }
  if (listed_new_) {
    debit::RemoveListedRows(work, written);
  } else {
    EmptyWorkTable(work, "WkAcmPay");
  }
  model_->Reload();
  ShowStatusNote(buttonBar(), QStringLiteral("拷貝完成"));
  if (r.unnumbered > 0) ShowMessage(this, Box::kNotice, Q(debit::UnnumberedNotice(r.unnumbered)));
  return true;
}

report::ReportDocument TFrmN0AcmPayBk::Report() const {
  return debit::UploadListReport(
      *desktop_.session.connectionWork,
      {desktop_.session.state.CompanyName, desktop_.session.state.TodayROC}, listed_pay_date_,
      listed_group_from_);
}

void TFrmN0AcmPayBk::Print() {
  TPrintPanel panel(desktop_.user_settings, "TFrmN0AcmPayBk",
                    {OutputKind::kPrinter, OutputKind::kPreview, OutputKind::kText,
                     OutputKind::kExcelFile, OutputKind::kExcelOpen},
                    this);
  if (panel.exec() != QDialog::Accepted) return;
  const std::string pay_roc = listed_pay_date_.empty()
                                  ? std::string()
                                  : DateStrTx(listed_pay_date_, kDateAdYYYYMMDD, kDateRocYYYMMDD);
  switch (panel.kind()) {
    case OutputKind::kPrinter:
      report::PrintWithDialog(Report(), this);
      break;
    case OutputKind::kPreview:
      report::ShowPreview(Report(), this);
      break;
    case OutputKind::kText: {
      if (QFileInfo::exists(panel.path()) &&
          !AskOkCancel(this, Box::kInfo, QString::fromUtf8(kFileExistsQuestion))) {
        return;
      }
      std::string message;
      debit::WriteUploadList(*desktop_.session.connectionWork, S(panel.path()), pay_roc,
                             listed_group_from_, desktop_.session.state.TodayROC, &message);
      ShowMessage(this, Box::kInfo, Q(message));
      break;
    }
    case OutputKind::kExcelFile:
    case OutputKind::kExcelOpen: {
      // The grid's visible columns (the selection mark aside: only selected rows go out).
      std::vector<debit::ListColumn> shown;
      for (int i = 1; i < static_cast<int>(model_->columns().size()); ++i) {
        if (grid_->isColumnHidden(i)) continue;
        const GridColumn& c = model_->columns()[static_cast<std::size_t>(i)];
        shown.push_back(
            {S(c.field), S(c.mask), S(c.title), static_cast<double>(c.width_chars), c.number});
      }
      const SheetLayout sheet =
          debit::UploadListSheet(*desktop_.session.connectionWork, shown, pay_roc,
                                 listed_group_from_, desktop_.session.state.TodayROC);
      SpreadsheetOutput(this, sheet, panel.kind() == OutputKind::kExcelOpen, panel.path());
      break;
    }
  }
}

}  // namespace duvo::ui
