/*
 * Builds three windows for looking up ACH authorizations: a member list, a read-only history
 * dialog for one listed member, and a list of authorization requests. Both list windows share the
 * group, customer-range and status conditions from AddConditions. A query fills the work table
 * WKACSF through the authorization layer, reloads the grid model, and uncovers the grid only when
 * rows came back. Any later change to a condition covers the grid again and disables the buttons
 * that act on the list, so history and reports only run on a list that matches the conditions
 * shown. The request window also takes a copy date, whose batches are loaded when the date is left
 * and then picked into a read-only batch field.
 */
#include "authorization/ui/auth_query_windows.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>

#include "authorization/groups.h"
#include "core/dates.h"
#include "core/ui/print_panel.h"
#include "masterdata/customers.h"
#include "report/ui/list_output.h"
#include "report/ui/report_preview.h"
#include "shared/strings.h"

namespace duvo::ui {

namespace {

using authorization::AuthStatus;

// The settings key prefix of the print panel; Print clears the two path entries stored under it
// before each opening.
constexpr char kPrintPanelName[] = "TFrmS01FAPROQ";
const QString kDateMask = QString::fromUtf8(kRocMask);

// Lets the window paint (and the busy panel count) while a long list is filled.
void KeepResponding() { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// Alt+Down in a condition field opens its pick list, as its button does.
class PickKeyFilter : public QObject {
 public:
  PickKeyFilter(QObject* parent, std::function<void()> open)
      : QObject(parent), open_(std::move(open)) {}
  // Swallows Alt+Down (returns true) so the field never sees it; every other event goes on to the
  // base filter unchanged.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      // Masked test, so Alt held with other modifiers, such as Alt+Shift+Down, also opens the
      // list.
      if (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)) {
        open_();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> open_;
};

// Opens the pick list of a field on the entry nearest to its text; the entry taken goes into
// the field, which keeps the focus. A list without entries does not open.
void PickInto(QWidget* window, QLineEdit* edit, const QString& title,
              const std::vector<std::string>& entries) {
  // Returns before setFocus, so an empty list leaves the focus where it was.
  if (entries.empty()) return;
  QStringList items;
  for (const std::string& e : entries) items << Q(e);
  const QString text = edit->text().trimmed();
  // The current trimmed text is passed as the entry to start on, along with its full length; only
  // a non-negative result writes the field, so any other result keeps the text as typed.
  const int i = PickFromList(window, title, items, text, 0, static_cast<int>(text.size()));
  if (i >= 0) edit->setText(items[i]);
  edit->setFocus();
}

// A condition field: letters and digits only, typed in English whatever the input method, with
// its pick-list button.
Big5LineEdit* ConditionField(QWidget* window, int bytes, const char* name, QHBoxLayout* row,
                             const QString& title,
                             std::function<std::vector<std::string>()> entries) {
  auto* edit = new Big5LineEdit(bytes, window);
  edit->setObjectName(name);
  edit->setChars(Big5LineEdit::Chars::kAlnum);
  // With the input method off, keys arrive as plain Latin characters whatever input method the
  // user has active.
  edit->setAttribute(Qt::WA_InputMethodEnabled, false);
  // Fields longer than 10 bytes get the wider box: the customer fields (20 bytes) take 190, the
  // group field (10) takes 110.
  edit->setMaximumWidth(bytes > 10 ? 190 : 110);
  auto* button = new QPushButton(QStringLiteral("▼"), window);
  button->setObjectName(QString::fromUtf8(name) + "Pick");
  button->setMaximumWidth(28);
  // The button never takes focus, so clicking it leaves the field active, and PickInto puts the
  // focus back there in any case.
  button->setFocusPolicy(Qt::NoFocus);
  // `entries` is called at each opening, so the list reflects the data at that moment rather than
  // at window construction.
  auto open = [window, edit, title, entries] { PickInto(window, edit, title, entries()); };
  QObject::connect(button, &QPushButton::clicked, window, open);
  // The filter is parented to the edit and is deleted with it.
  edit->installEventFilter(new PickKeyFilter(edit, open));
  row->addWidget(edit);
  row->addWidget(button);
  return edit;
}

// Builds the group, customer and status conditions into the window; every change of one of
// them calls `changed`.
AuthConditionFields AddConditions(TFrmBase* window, Desktop& desktop, QGridLayout* grid,
                                  const std::function<void()>& changed) {
  AuthConditionFields f;
  // The lists are read when opened, from the company open then.
  Session* session = &desktop.session;
  auto* group_row = new QHBoxLayout;
  f.group =
      ConditionField(window, 10, "EdtGrpCode", group_row, QStringLiteral("群組代碼"),
                     [session] { return authorization::GroupKeyCodes(*session->connectionData); });
  group_row->addStretch();
  auto* customer_row = new QHBoxLayout;
  auto customers = [session] {
    return masterdata::CustomerIdsInOrder(*session->connectionData, 1);
  };
  f.customer_from =
      ConditionField(window, 20, "EdtCtIdS", customer_row, QStringLiteral("用戶編號"), customers);
  customer_row->addWidget(new QLabel(QStringLiteral("～"), window));
  f.customer_to =
      ConditionField(window, 20, "EdtCtIdE", customer_row, QStringLiteral("用戶編號"), customers);
  customer_row->addStretch();
  grid->addWidget(new QLabel(QStringLiteral("群組代碼："), window), 0, 0);
  grid->addLayout(group_row, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("用戶編號："), window), 1, 0);
  grid->addLayout(customer_row, 1, 1);

  auto* box = new QGroupBox(QStringLiteral("授權狀態"), window);
  auto* choices = new QHBoxLayout(box);
  auto* group = new QButtonGroup(box);
  const QString captions[] = {QStringLiteral("全部"), QStringLiteral("未核印"),
                              QStringLiteral("已核印成功"), QStringLiteral("已核印失敗")};
  // Button index i is both the button-group id and the position Status maps through kOrder, so the
  // caption order here must match it.
  for (int i = 0; i < 4; ++i) {
    f.status[i] = new QRadioButton(captions[i], box);
    group->addButton(f.status[i], i);
    choices->addWidget(f.status[i]);
  }
  // Checked before the toggled connections exist, so setting this default does not call `changed`
  // during construction.
  f.status[0]->setChecked(true);
  for (QRadioButton* choice : f.status) {
    // Switching choices toggles two buttons; only the one turned on calls `changed`, so a switch
    // calls it once.
    QObject::connect(choice, &QRadioButton::toggled, window, [changed](bool on) {
      if (on) changed();
    });
  }
  grid->addWidget(box, 0, 2, 2, 1);
  // The stretch in column 3 keeps columns 0–2 at their natural widths.
  grid->setColumnStretch(3, 1);
  for (QLineEdit* edit :
       {static_cast<QLineEdit*>(f.group), static_cast<QLineEdit*>(f.customer_from),
        static_cast<QLineEdit*>(f.customer_to)}) {
    QObject::connect(edit, &QLineEdit::textChanged, window, [changed] { changed(); });
  }
  return f;
}

QString Thousands(std::size_t n) {
  // English grouping, e.g. 1234567 becomes "1,234,567".
  return QLocale(QLocale::English).toString(static_cast<qulonglong>(n));
}

// The grid and the empty panel that covers it while nothing is listed.
QStackedWidget* CoveredGrid(QWidget* window, TWorkGrid* grid) {
  // Page 0 is the empty panel and page 1 the grid; Cover selects these indices directly.
  auto* cover = new QStackedWidget(window);
  cover->addWidget(new QWidget(cover));
  cover->addWidget(grid);
  return cover;
}

}  // namespace

AuthStatus AuthConditionFields::Status() const {
  // Same order as the captions in AddConditions; if no button is checked the result falls back to
  // kAll.
  static constexpr AuthStatus kOrder[] = {AuthStatus::kAll, AuthStatus::kUnverified,
                                          AuthStatus::kVerified, AuthStatus::kFailed};
  for (int i = 0; i < 4; ++i) {
    if (status[i]->isChecked()) return kOrder[i];
  }
  return AuthStatus::kAll;
}

authorization::AuthListHeading AuthConditionFields::Heading(const Desktop& desktop) const {
  // The heading uses trimmed condition text, while the queries pass the text as typed.
  return {desktop.session.state.CompanyName, desktop.session.state.TodayROC, Trim(S(group->text())),
          Trim(S(customer_from->text())), Trim(S(customer_to->text()))};
}

// ---------------------------------------------------------------- members

TFrmS01FAPROQ::TFrmS01FAPROQ(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("客戶委託查詢  作業"), parent), desktop_(desktop) {
  setObjectName("TFrmS01FAPROQ");
  auto* conditions = new QGridLayout;
  // Any change to a condition covers the list and disables F3 and F9.
  fields_ = AddConditions(this, desktop, conditions, [this] { Cover(true); });
  content()->addLayout(conditions);

  db::Connection& work = *desktop.session.connectionWork;
  // Sorted by batch number and index key; both list windows use the same work table on the work
  // connection.
  model_ = std::make_unique<WorkTableModel>(
      work, "WKACSF",
      std::vector<GridColumn>{{"WKREMARK", QStringLiteral("授權狀態"), 10},
                              {"WKPATCHNO", QStringLiteral("批號"), 10},
                              {"WKSDATE", QStringLiteral("核印行回應日期"), 14, false, kDateMask},
                              {"WKCTID", QStringLiteral("用戶編號"), 12},
                              {"WKCTNAME", QStringLiteral("客戶名稱"), 30},
                              {"WKCTIDNO", QStringLiteral("統一編號"), 12},
                              {"WKGRPCODE", QStringLiteral("群組代碼"), 10},
                              {"WKPAYTYPE", QStringLiteral("繳費類別"), 10},
                              {"WKMEMO", QStringLiteral("回覆訊息"), 30}},
      "WKPATCHNO, WKINDEXKEY");
  grid_ = new TWorkGrid(this);
  grid_->setWorkModel(model_.get());
  grid_->setMinimumSize(1180, 440);
  cover_ = CoveredGrid(this, grid_);
  content()->addWidget(cover_);

  QPushButton* ok = AddButton("BtnOK", Qt::Key_F2, QStringLiteral("F2：確定"));
  history_ = AddButton("BtnLog", Qt::Key_F3, QStringLiteral("F3：操作歷程"));
  print_ = AddButton("BtnPrint", Qt::Key_F9, QStringLiteral("F9：報表"));
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10, QStringLiteral("F10：離開"));
  connect(ok, &QPushButton::clicked, this, [this] { Query(); });
  connect(history_, &QPushButton::clicked, this, &TFrmS01FAPROQ::History);
  connect(print_, &QPushButton::clicked, this, &TFrmS01FAPROQ::Print);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });

  // The work table is emptied and reloaded at opening, so no rows from earlier use of the table
  // appear.
  EmptyWorkTable(work, "WKACSF");
  model_->Reload();
  Cover(true);
  SetupForm(this);
}

// F3 and F9 are enabled exactly while the grid is shown.
void TFrmS01FAPROQ::Cover(bool on) {
  cover_->setCurrentIndex(on ? 0 : 1);
  history_->setEnabled(!on);
  print_->setEnabled(!on);
}

bool TFrmS01FAPROQ::Query() {
  const authorization::MemberQuery query{S(fields_.group->text()), S(fields_.customer_from->text()),
                                         S(fields_.customer_to->text()), fields_.Status()};
  std::size_t rows = 0;
  {
    // The busy guard is scoped to the fill alone, so it ends before the reload and any message
    // box.
    const BusyGuard busy(this);
    rows = authorization::FillMemberList(*desktop_.session.connectionData,
                                         *desktop_.session.connectionWork, query, KeepResponding);
  }
  model_->Reload();
  // Zero rows covers the grid again, so a second query without matches also hides the list from
  // the first one.
  Cover(rows == 0);
  if (rows == 0) {
    ShowMessage(this, Box::kNotice, QString::fromUtf8(authorization::kNoMatchingRows));
    return false;
  }
  // Selecting the first row gives History a current row.
  grid_->selectRow(0);
  return true;
}

void TFrmS01FAPROQ::History() {
  // Does nothing while the list is covered.
  if (covered()) return;
  // Without a valid current index, the first row is used.
  const int row = grid_->currentIndex().isValid() ? grid_->currentIndex().row() : 0;
  const TFrmS01FAPROQLog::Member member{
      Trim(S(model_->Value(row, "WKCTID"))), Trim(S(model_->Value(row, "WKCTNAME"))),
      Trim(S(model_->Value(row, "WKGRPCODE"))), Trim(S(model_->Value(row, "WKPAYTYPE")))};
  // The history is looked up by the row's group, pay type and customer, each trimmed of padding.
  const std::vector<authorization::HistoryEntry> entries = authorization::MemberHistory(
      *desktop_.session.connectionData, member.group, member.pay_type, member.customer);
  if (entries.empty()) {
    ShowMessage(this, Box::kNotice, QString::fromUtf8(authorization::kNoHistory));
    return;
  }
  // Shown modally and destroyed when this method returns.
  TFrmS01FAPROQLog window(desktop_, member, entries, this);
  window.exec();
}

report::ReportDocument TFrmS01FAPROQ::Report() const {
  return authorization::MemberListReport(*desktop_.session.connectionWork,
                                         fields_.Heading(desktop_));
}

void TFrmS01FAPROQ::Print() {
  if (covered()) return;
  // Every opening of the panel starts without a path, for both kinds of file.
  desktop_.user_settings.Write(std::string(kPrintPanelName) + ".TextPath", "");
  desktop_.user_settings.Write(std::string(kPrintPanelName) + ".ExcelPath", "");
  TPrintPanel panel(desktop_.user_settings, kPrintPanelName,
                    {OutputKind::kPrinter, OutputKind::kPreview, OutputKind::kExcelOpen,
                     OutputKind::kExcelFile, OutputKind::kText},
                    this);
  // Anything but acceptance, e.g. closing the panel, produces no output.
  if (panel.exec() != QDialog::Accepted) return;
  db::Connection& work = *desktop_.session.connectionWork;
  const authorization::AuthListHeading heading = fields_.Heading(desktop_);
  // One producer per kind of output: a report document, a sheet, or a file written to a path with
  // an error message out-parameter; all three use the heading computed just above.
  RunListOutput(this, panel.kind(), panel.path(),
                {[this] { return Report(); },
                 [&] { return authorization::MemberListSheet(work, heading); },
                 [&](const std::string& path, std::string* message) {
                   authorization::WriteMemberList(work, path, heading, message);
                 }});
}

// ---------------------------------------------------------------- history

TFrmS01FAPROQLog::TFrmS01FAPROQLog(Desktop&, const Member& member,
                                   const std::vector<authorization::HistoryEntry>& entries,
                                   QWidget* parent)
    : TFrmBase(QStringLiteral("客戶授權操作歷程"), parent) {
  setObjectName("TFrmS01FAPROQLog");
  auto* form = new QGridLayout;
  // Laid out two per row: for entry i the row is i / 2 and the label column is (i % 2) * 2, so i =
  // 2 puts its label at row 1, column 0 and its edit at column 1.
  const std::pair<QString, std::string> values[] = {{QStringLiteral("用戶編號"), member.customer},
                                                    {QStringLiteral("客戶名稱"), member.name},
                                                    {QStringLiteral("群組代碼"), member.group},
                                                    {QStringLiteral("繳費類別"), member.pay_type}};
  int i = 0;
  for (const auto& [caption, value] : values) {
    auto* edit = new QLineEdit(Q(value), this);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    // The customer name gets the wider box; the others take 180.
    edit->setMinimumWidth(caption == QStringLiteral("客戶名稱") ? 360 : 180);
    form->addWidget(new QLabel(caption + QStringLiteral("："), this), i / 2, (i % 2) * 2);
    form->addWidget(edit, i / 2, (i % 2) * 2 + 1);
    // Kept so Field can return a value by its caption.
    fields_.emplace_back(caption, edit);
    ++i;
  }
  form->setColumnStretch(4, 1);
  content()->addLayout(form);

  grid_ = new QTableWidget(static_cast<int>(entries.size()), 4, this);
  grid_->setHorizontalHeaderLabels({QStringLiteral("作業名稱"), QStringLiteral("操作紀錄"),
                                    QStringLiteral("操作者ID"), QStringLiteral("操作時間")});
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->verticalHeader()->setVisible(false);
  // Column widths are given in characters and converted using the width of '0'; a width of 20
  // becomes 21 character widths to leave a margin.
  const int char_width = QFontMetrics(grid_->font()).horizontalAdvance('0');
  const int widths[] = {20, 50, 15, 25};
  for (int c = 0; c < 4; ++c) grid_->setColumnWidth(c, (widths[c] + 1) * char_width);
  for (std::size_t r = 0; r < entries.size(); ++r) {
    const authorization::HistoryEntry& e = entries[r];
    const std::string cells[] = {e.operation, e.message, e.user, e.time};
    for (int c = 0; c < 4; ++c) {
      grid_->setItem(static_cast<int>(r), c, new QTableWidgetItem(Q(cells[c])));
    }
  }
  // 120 characters covers the four columns with their margins (21 + 51 + 16 + 26 = 114) plus some
  // slack.
  grid_->setMinimumSize(120 * char_width, 360);
  content()->addWidget(grid_);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10, QStringLiteral("F10：離開"));
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  SetupForm(this);
}

// Returns an empty string for a caption that is not one of the four.
QString TFrmS01FAPROQLog::Field(const QString& caption) const {
  for (const auto& [name, edit] : fields_) {
    if (name == caption) return edit->text();
  }
  return {};
}

// ---------------------------------------------------------------- requests

TFrmS01FAPROQB::TFrmS01FAPROQB(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("授權明細查詢  作業"), parent), desktop_(desktop) {
  setObjectName("TFrmS01FAPROQB");
  auto* conditions = new QGridLayout;
  fields_ = AddConditions(this, desktop, conditions, [this] { Cover(true); });
  copy_date_ = new RocDateField(&desktop.session.state.HolidayList, &desktop.clock, this);
  copy_date_->setObjectName("EdtCopyDate");
  batch_ = new QLineEdit(this);
  batch_->setObjectName("EdtPatchNo");
  // Read-only: a batch can only be picked from the list loaded for the copy date.
  batch_->setReadOnly(true);
  batch_->setMaximumWidth(110);
  auto* pick_batch = new QPushButton(QStringLiteral("▼"), this);
  pick_batch->setMaximumWidth(28);
  pick_batch->setFocusPolicy(Qt::NoFocus);
  auto* copy_row = new QHBoxLayout;
  copy_row->addWidget(copy_date_);
  copy_row->addSpacing(16);
  copy_row->addWidget(new QLabel(QStringLiteral("拷貝批號："), this));
  copy_row->addWidget(batch_);
  copy_row->addWidget(pick_batch);
  copy_row->addStretch();
  conditions->addWidget(new QLabel(QStringLiteral("拷貝日期："), this), 2, 0);
  conditions->addLayout(copy_row, 2, 1);
  content()->addLayout(conditions);

  db::Connection& work = *desktop.session.connectionWork;
  model_ = std::make_unique<WorkTableModel>(
      work, "WKACSF",
      std::vector<GridColumn>{{"WKREMARK", QStringLiteral("授權狀態"), 10},
                              {"WKPATCHNO", QStringLiteral("拷貝批號"), 9},
                              {"WKTRNO", QStringLiteral("交易序號"), 9},
                              {"WKCTID", QStringLiteral("用戶編號"), 12},
                              {"WKCTNAME", QStringLiteral("客戶名稱"), 30},
                              {"WKCTIDNO", QStringLiteral("統一編號"), 11},
                              {"WKPAYTYPE", QStringLiteral("繳費類別"), 9},
                              {"WKPAYCODE", QStringLiteral("費用代號"), 9},
                              {"WKTRNTYPE", QStringLiteral("交易類別"), 9},
                              {"WKSOURCE", QStringLiteral("資料來源"), 9},
                              {"WKMEMO", QStringLiteral("回覆訊息"), 30}},
      "WKPATCHNO, WKINDEXKEY");
  grid_ = new TWorkGrid(this);
  grid_->setWorkModel(model_.get());
  grid_->setMinimumSize(1180, 410);
  cover_ = CoveredGrid(this, grid_);
  content()->addWidget(cover_);
  count_ = new QLabel(QStringLiteral("資料筆數：0"), this);
  count_->setObjectName("LblCount");
  // Sized to hold the count at "9,999,999" plus 8 pixels, so the label keeps its width as counts
  // grow up to that.
  count_->setMinimumWidth(
      count_->fontMetrics().horizontalAdvance(QStringLiteral("資料筆數：") + Thousands(9999999)) +
      8);
  auto* totals = new QHBoxLayout;
  totals->addStretch();
  totals->addWidget(count_);
  content()->addLayout(totals);

  QPushButton* ok = AddButton("BtnOK", Qt::Key_F2, QStringLiteral("F2：確定"));
  print_ = AddButton("BtnPrint", Qt::Key_F9, QStringLiteral("F9：報表"));
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10, QStringLiteral("F10：離開"));
  connect(ok, &QPushButton::clicked, this, [this] { Query(); });
  connect(print_, &QPushButton::clicked, this, &TFrmS01FAPROQB::Print);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  connect(pick_batch, &QPushButton::clicked, this, &TFrmS01FAPROQB::PickBatch);
  // Alt+Down in the batch field opens its list, as the button does.
  batch_->installEventFilter(new PickKeyFilter(batch_, [this] { PickBatch(); }));
  // Leaving the date field loads the batches of that date.
  connect(copy_date_->edit(), &QLineEdit::editingFinished, this, &TFrmS01FAPROQB::CopyDateLeft);
  connect(copy_date_->edit(), &QLineEdit::textChanged, this, [this] { Cover(true); });
  // The programmatic clear in CopyDateLeft also passes through here and covers the list.
  connect(batch_, &QLineEdit::textChanged, this, [this] { Cover(true); });
  // A date taken from the calendar is left at once, so its batches are ready to pick.
  connect(copy_date_, &RocDateField::picked, this, [this] {
    CopyDateLeft();
    batch_->setFocus();
  });

  EmptyWorkTable(work, "WKACSF");
  model_->Reload();
  Cover(true);
  SetupForm(this);
}

void TFrmS01FAPROQB::Cover(bool on) {
  cover_->setCurrentIndex(on ? 0 : 1);
  print_->setEnabled(!on);
}

void TFrmS01FAPROQB::CopyDateLeft() {
  // Batch and list are cleared first, so after any date change no batch of an earlier date can
  // remain.
  batch_->clear();
  batches_.clear();
  // An empty date leaves no batches; a rejected date is selected for retyping and also loads none.
  if (copy_date_->digits().isEmpty()) return;
  if (!CheckDateLeft(this, copy_date_, authorization::kBadCopyDate)) {
    copy_date_->edit()->selectAll();
    return;
  }
  // Loaded once per date; PickBatch only reads this cached list.
  batches_ = authorization::RequestBatchesMadeOn(*desktop_.session.connectionData,
                                                 S(copy_date_->digits()));
}

void TFrmS01FAPROQB::PickBatch() {
  // Without a date there are no batches to offer, so the focus moves to the date instead.
  if (copy_date_->digits().isEmpty()) {
    copy_date_->edit()->setFocus();
    return;
  }
  // With no batches for the date, PickInto returns without opening the list or moving the focus.
  PickInto(this, batch_, QStringLiteral("拷貝批號"), batches_);
}

bool TFrmS01FAPROQB::Query() {
  // Without a copy date every batch is listed; a batch of another day must not stay behind.
  if (copy_date_->digits().isEmpty()) batch_->clear();
  const authorization::RequestQuery query{
      S(copy_date_->digits()),        S(batch_->text()),
      S(fields_.group->text()),       S(fields_.customer_from->text()),
      S(fields_.customer_to->text()), fields_.Status()};
  db::Connection& company_db = *desktop_.session.connectionData;
  // A refusal tests true when the query is rejected; the field it names decides whether the date
  // or the batch gets the focus.
  if (const authorization::AuthQueryRefusal refusal =
          authorization::CheckRequestQuery(company_db, query)) {
    ShowRefusal(this, refusal);
    if (refusal.field == authorization::AuthQueryField::kCopyDate) {
      copy_date_->edit()->setFocus();
      copy_date_->edit()->selectAll();
    } else {
      batch_->setFocus();
    }
    return false;
  }
  std::size_t rows = 0;
  {
    const BusyGuard busy(this);
    // Reads the company and public connections and writes the rows into the work table.
    rows = authorization::FillRequestList(company_db, *desktop_.session.connectionPublic,
                                          *desktop_.session.connectionWork, query, KeepResponding);
  }
  model_->Reload();
  Cover(rows == 0);
  // Updated on every query, e.g. 12345 rows shows "資料筆數：12,345", and no rows shows "資料筆數：0".
  count_->setText(QStringLiteral("資料筆數：") + Thousands(rows));
  if (rows == 0) {
    ShowMessage(this, Box::kNotice, QString::fromUtf8(authorization::kNoMatchingRows));
    return false;
  }
  grid_->selectRow(0);
  return true;
}

report::ReportDocument TFrmS01FAPROQB::Report() const {
  return authorization::RequestListReport(*desktop_.session.connectionWork,
                                          fields_.Heading(desktop_));
}

// Unlike the member window, this goes straight to a preview, with no choice of output.
void TFrmS01FAPROQB::Print() {
  if (covered()) return;
  report::ShowPreview(Report(), this);
}

}  // namespace duvo::ui
