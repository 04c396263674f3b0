/*
 * Handles the rules that act on failed debits after a result import. TFrmN0AcmPayRule edits the
 * rule table (code, action, retry delay, retry limit), loaded from and saved to the data
 * connection. TFrmN0AcmPayRuleReport lists what one applied run did to each failed debit and can
 * print it. OfferResultRules joins them: it plans the rules against the failed debits of a pay
 * date, asks the clerk, applies the rules and sends failure notices under a busy guard, then shows
 * the report. The rule window keeps changed_, which each edit sets and Load or a good Save clears,
 * so leaving asks only when there are unsaved edits.
 */
#include "debit/ui/result_rules_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <utility>

#include "report/ui/report_preview.h"
#include "setup/mail_settings.h"
#include "shared/config_file.h"
#include "shared/strings.h"

namespace duvo::ui {

namespace {

// Grid column indexes; kColumns is the count, so it must stay last for the grid to get one column
// per entry.
enum Column { kCode, kText, kAction, kDays, kMax, kColumns };

// Range 0..max; QSpinBox clamps a value outside the range into it. Used with 365 for days and 99
// for the retry limit.
QSpinBox* NumberCell(QWidget* parent, int max, int value) {
  auto* box = new QSpinBox(parent);
  box->setRange(0, max);
  box->setValue(value);
  box->setAlignment(Qt::AlignRight);
  return box;
}

// Clears only the editable flag, so the item can still be selected.
QTableWidgetItem* ReadOnly(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

// ---------------------------------------------------------------- the rule table

TFrmN0AcmPayRule::TFrmN0AcmPayRule(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("回應代碼規則設定"), parent), desktop_(desktop) {
  setObjectName("TFrmN0AcmPayRule");
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("回應代碼："), this));
  codes_ = new QComboBox(this);
  codes_->setEditable(true);
  codes_->setMinimumWidth(420);
  // Each entry shows the code and its text and keeps the bare code as item data, so AddRule can
  // take the code itself when an entry is picked unchanged.
  for (const debit::CodeText& c : debit::ResultCodeList(*desktop.session.connectionPublic)) {
    codes_->addItem(Q(c.code + "  " + c.text), Q(c.code));
  }
  // No entry is preselected, so the editable field starts empty and F3 without a choice is
  // refused.
  codes_->setCurrentIndex(-1);
  top->addWidget(codes_);
  top->addWidget(new QLabel(
      QStringLiteral(
          "代碼可輸入前置碼加「*」（如 40*）；同一代碼以完全相同者優先，其次為最長之前置碼。"),
      this));
  top->addStretch();
  content()->addLayout(top);

  grid_ = new QTableWidget(0, kColumns, this);
  grid_->setHorizontalHeaderLabels({QStringLiteral("回應代碼"), QStringLiteral("回應訊息"),
                                    QStringLiteral("處理方式"), QStringLiteral("重扣延後天數"),
                                    QStringLiteral("最多重扣次數")});
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->verticalHeader()->setVisible(false);
  grid_->setColumnWidth(kCode, 120);
  grid_->setColumnWidth(kText, 480);
  grid_->setColumnWidth(kAction, 200);
  grid_->setColumnWidth(kDays, 150);
  grid_->setColumnWidth(kMax, 150);
  grid_->setMinimumSize(1220, 520);
  content()->addWidget(grid_);
  content()->addWidget(new QLabel(
      QStringLiteral("重扣：於扣款失敗之扣帳日後若干天（遇假日順延至次一營業日）再扣一次，"
                     "每筆原扣款最多重扣所設次數；未核印之用戶不重扣。\n"
                     "停止授權：將用戶該繳費類別之授權改為未核印。通知：以電子郵件通知付款人。"),
      this));

  // F2 saves, F3 adds the chosen code, F4 deletes the current row and F10 leaves.
  QPushButton* save = AddButton("BtnSave", Qt::Key_F2);
  QPushButton* add = AddButton("BtnAddRule", Qt::Key_F3, QStringLiteral("F3：新增"));
  QPushButton* remove = AddButton("BtnDel", Qt::Key_F4);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(save, &QPushButton::clicked, this, [this] { Save(); });
  connect(add, &QPushButton::clicked, this, [this] {
    // AddRule refuses an empty code or one already in the grid; the notice is shown and the focus
    // goes back to the code box.
    if (!AddRule()) {
      ShowMessage(this, Box::kNotice, QStringLiteral("請選擇或輸入尚未設定之回應代碼。"));
      codes_->setFocus();
    }
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    const int row = grid_->currentRow();
    // currentRow is -1 when no row is current, so nothing is removed.
    if (row < 0) return;
    grid_->removeRow(row);
    changed_ = true;
  });
  connect(exit, &QPushButton::clicked, this, [this] {
    // Asks only when there are unsaved edits; answering no keeps the window open.
    if (changed_ && !AskYesNo(this, Box::kInfo, QStringLiteral("資料未存檔，確定放棄資料？"))) {
      return;
    }
    Leave();
  });
  // Only code edits matter here: the text column is read-only, and action, days and limit live in
  // cell widgets, not items.
  connect(grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->column() != kCode) return;
    changed_ = true;
    // Blocks the grid so the setText calls below do not call this handler again.
    const QSignalBlocker block(grid_);
    // Trims and uppercases the code, e.g. " ab1 " becomes "AB1", then looks up the text shown
    // beside it.
    const std::string code = ToUpperAscii(Trim(S(item->text())));
    item->setText(Q(code));
    grid_->item(item->row(), kText)
        ->setText(Q(debit::RuleCodeText(*desktop_.session.connectionPublic, code)));
  });
  Load();
  SetupForm(this);
}

void TFrmN0AcmPayRule::Load() {
  // Signals are blocked while rows are filled so loading does not count as an edit; changed_ is
  // cleared at the end.
  const QSignalBlocker block(grid_);
  grid_->setRowCount(0);
  for (const debit::ResultRule& r : debit::LoadRules(*desktop_.session.connectionData)) AddRow(r);
  changed_ = false;
}

void TFrmN0AcmPayRule::AddRow(const debit::ResultRule& rule) {
  const QSignalBlocker block(grid_);
  const int row = grid_->rowCount();
  grid_->insertRow(row);
  grid_->setItem(row, kCode, new QTableWidgetItem(Q(rule.code)));
  grid_->setItem(row, kText,
                 ReadOnly(Q(debit::RuleCodeText(*desktop_.session.connectionPublic, rule.code))));
  auto* action = new QComboBox(grid_);
  for (unsigned a : debit::AllowedActions()) action->addItem(Q(debit::ActionsText(a)), a);
  // findData gives -1 when the stored actions are not among AllowedActions; std::max then picks
  // the first entry.
  action->setCurrentIndex(std::max(0, action->findData(rule.actions)));
  grid_->setCellWidget(row, kAction, action);
  QSpinBox* days = NumberCell(grid_, 365, rule.days);
  QSpinBox* max = NumberCell(grid_, 99, rule.max);
  grid_->setCellWidget(row, kDays, days);
  grid_->setCellWidget(row, kMax, max);
  auto mark = [this] { changed_ = true; };
  // The row is found by scanning for this combo, because a row index taken here would be stale
  // once an earlier row is removed.
  connect(action, &QComboBox::currentIndexChanged, this, [this, action] {
    changed_ = true;
    for (int r = 0; r < grid_->rowCount(); ++r) {
      if (grid_->cellWidget(r, kAction) == action) FollowAction(r);
    }
  });
  connect(days, &QSpinBox::valueChanged, this, mark);
  connect(max, &QSpinBox::valueChanged, this, mark);
  // Sets the enabled state of the delay and limit cells for the row's starting action.
  FollowAction(row);
}

// The delay and the limit only mean something for a retry.
void TFrmN0AcmPayRule::FollowAction(int row) {
  auto* action = qobject_cast<QComboBox*>(grid_->cellWidget(row, kAction));
  // Retry means the action bits include kActRetry; a missing combo counts as no retry.
  const bool retry = action && (action->currentData().toUInt() & debit::kActRetry) != 0;
  auto* days = qobject_cast<QSpinBox*>(grid_->cellWidget(row, kDays));
  auto* max = qobject_cast<QSpinBox*>(grid_->cellWidget(row, kMax));
  days->setEnabled(retry);
  max->setEnabled(retry);
  // Gives usable defaults when a row switches to retry: a delay of 0 becomes 3 and a limit of 0
  // becomes 1, while values that are not zero are kept.
  if (retry && days->value() == 0) days->setValue(3);
  if (retry && max->value() == 0) max->setValue(1);
}

// Reads the grid from top to bottom. Days and limit are read only for retry actions; otherwise
// they keep what a default-constructed ResultRule holds.
std::vector<debit::ResultRule> TFrmN0AcmPayRule::Rules() const {
  std::vector<debit::ResultRule> rules;
  for (int row = 0; row < grid_->rowCount(); ++row) {
    debit::ResultRule r;
    r.code = Trim(S(grid_->item(row, kCode)->text()));
    r.actions = qobject_cast<QComboBox*>(grid_->cellWidget(row, kAction))->currentData().toUInt();
    if (r.actions & debit::kActRetry) {
      r.days = qobject_cast<QSpinBox*>(grid_->cellWidget(row, kDays))->value();
      r.max = qobject_cast<QSpinBox*>(grid_->cellWidget(row, kMax))->value();
    }
    rules.push_back(std::move(r));
  }
  return rules;
}

bool TFrmN0AcmPayRule::AddRule(const QString& typed) {
  QString code = typed;
  // When nothing is typed and the box text equals the current entry's text, the entry was picked
  // unchanged and its data gives the bare code. Otherwise the typed text is used as it stands,
  // e.g. "40*".
  if (code.isEmpty()) {
    const int i = codes_->currentIndex();
    code = i >= 0 && codes_->itemText(i) == codes_->currentText() ? codes_->itemData(i).toString()
                                                                  : codes_->currentText();
  }
  const std::string c = ToUpperAscii(Trim(S(code)));
  if (c.empty()) return false;
  // The duplicate check compares against the grid's codes, which the itemChanged handler has
  // already uppercased.
  for (const debit::ResultRule& r : Rules()) {
    if (r.code == c) return false;
  }
  // A new rule starts with no action and the focus is put on its action cell.
  AddRow({c, debit::kActNone, 0, 0});
  grid_->setCurrentCell(grid_->rowCount() - 1, kAction);
  changed_ = true;
  return true;
}

bool TFrmN0AcmPayRule::Save() {
  const std::vector<debit::ResultRule> rules = Rules();
  std::size_t row = 0;
  // CheckRules reports the offending row through row. Its field is mapped to a column, and any
  // other field falls back to the code column.
  if (const debit::RuleRefusal r = debit::CheckRules(rules, &row)) {
    ShowRefusal(this, r);
    const int column = r.field == debit::RuleField::kAction ? kAction
                       : r.field == debit::RuleField::kDays ? kDays
                       : r.field == debit::RuleField::kMax  ? kMax
                                                            : kCode;
    grid_->setCurrentCell(static_cast<int>(row), column);
    // Only the action, days and limit columns hold widgets; for the code column just the current
    // cell is set.
    if (QWidget* cell = grid_->cellWidget(static_cast<int>(row), column)) cell->setFocus();
    return false;
  }
  // On a refused save changed_ stays set, so leaving still asks.
  if (const debit::RuleRefusal r = debit::SaveRules(*desktop_.session.connectionData, rules)) {
    ShowRefusal(this, r);
    return false;
  }
  changed_ = false;
  ShowStatusNote(buttonBar(), QStringLiteral("存檔成功"));
  return true;
}

// ---------------------------------------------------------------- the report of a run

TFrmN0AcmPayRuleReport::TFrmN0AcmPayRuleReport(Desktop& desktop, debit::RuleRun run,
                                               QWidget* parent)
    : TFrmBase(QStringLiteral("回應代碼規則處理結果"), parent),
      desktop_(desktop),
      run_(std::move(run)) {
  setObjectName("TFrmN0AcmPayRuleReport");
  // The failure count is the number of items; the other three counts come from the run.
  content()->addWidget(
      new QLabel(QStringLiteral("扣款失敗：%1 筆　重扣：%2 筆　停止授權：%3 筆　通知：%4 筆")
                     .arg(run_.items.size())
                     .arg(run_.retried)
                     .arg(run_.suspended)
                     .arg(run_.notified),
                 this));
  // The grid is sized to the items in advance; the seven widths and cells match the seven headers
  // in order.
  grid_ = new QTableWidget(static_cast<int>(run_.items.size()), 7, this);
  grid_->setHorizontalHeaderLabels({QStringLiteral("扣款序號"), QStringLiteral("用戶編號"),
                                    QStringLiteral("客戶名稱"), QStringLiteral("回應代碼"),
                                    QStringLiteral("回應訊息"), QStringLiteral("處理結果"),
                                    QStringLiteral("未處理原因")});
  grid_->verticalHeader()->setVisible(false);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  const int widths[] = {130, 110, 130, 80, 160, 360, 240};
  for (int c = 0; c < 7; ++c) grid_->setColumnWidth(c, widths[c]);
  int row = 0;
  for (const debit::RuleItem& item : run_.items) {
    std::string reasons;
    // Joins the reasons with "、", e.g. {"A","B"} becomes "A、B"; with no reasons the cell stays
    // empty.
    for (const std::string& r : item.reasons) reasons += (reasons.empty() ? "" : "、") + r;
    const std::string cells[] = {item.seq,       item.customer,          item.name, item.code,
                                 item.code_text, debit::ItemTaken(item), reasons};
    for (int c = 0; c < 7; ++c) grid_->setItem(row, c, new QTableWidgetItem(Q(cells[c])));
    ++row;
  }
  grid_->setMinimumSize(1220, 520);
  content()->addWidget(grid_);
  QPushButton* print = AddButton("BtnPrint", Qt::Key_F9);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(print, &QPushButton::clicked, this, [this] {
    // The printed report is built from the stored run with the company name and TodayROC date.
    report::ShowPreview(debit::RuleRunReport(run_, desktop_.session.state.CompanyName,
                                             desktop_.session.state.TodayROC),
                        this);
  });
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  SetupForm(this);
}

// ---------------------------------------------------------------- after a result import

bool OfferResultRules(QWidget* window, Desktop& desktop, const std::string& pay_date) {
  Session& session = desktop.session;
  db::Connection& data = *session.connectionData;
  db::Connection& pub = *session.connectionPublic;
  const std::vector<debit::ResultRule> rules = debit::LoadRules(data);
  // With no rules saved nothing is planned or asked, and false is returned.
  if (rules.empty()) return false;
  // Only failed debits of pay_date on answered lines of the work list are planned.
  const debit::RulePlan plan = debit::PlanRules(
      pub, data, rules,
      debit::FailedDebitsOf(data, pay_date, debit::AnsweredLinesOfList(*session.connectionWork)));
  // If the plan would do nothing, the clerk is not asked.
  if (!plan.Acts()) return false;
  // The question shows the plan text; answering no returns false with nothing applied.
  if (!AskYesNo(
          window, Box::kInfo,
          Q(debit::PlanText(plan)) + "\n\n" + QString::fromUtf8(debit::kApplyRulesQuestion))) {
    return false;
  }
  // Mail settings are read before the busy guard, since the notice subject is taken from them.
  const MailSettings settings =
      ReadMailSettings(ConfigFile(session.state.AppDir / kConfigFileName));
  debit::RuleRun run;
  {
    // The guard covers applying the rules and sending the notices; it ends before the report
    // opens.
    const BusyGuard busy(window);
    const std::string user = session.state.UserID;
    const debit::RuleRunContext context{user, desktop.clock, session.state.HolidayList,
                                        session.state.CompanyName,
                                        debit::FailureNoticeSubject(settings)};
    // Rules are applied first, and notices are then sent for that run.
    run = debit::ApplyRules(pub, data, plan, context);
    debit::SendRuleNotices(data, settings, run, user, desktop.clock);
  }
  TFrmN0AcmPayRuleReport report(desktop, std::move(run), window);
  // The report is modal; true tells the caller the rules were applied.
  report.exec();
  return true;
}

}  // namespace duvo::ui
