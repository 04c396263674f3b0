/*
 * Builds the debit windows: a cross number edit that filters and converts keys, the form for
 * entering or maintaining one debit record, the window that imports a bank or company result file
 * into the WkAcmPay work table, and the registration of these and other debit windows under menu
 * codes. The record form keeps its widgets in name-keyed maps and sends every text change through
 * Track, so Save is enabled only while the tracker sees a difference from the last accepted
 * values. Prev, Next and Delete move through an order of record numbers given by the caller. The
 * import window starts a job on a ListFiller, shows running counters as chunks arrive, and reports
 * the outcome in ImportEnded; FinishImport waits for a running fill when the dialog finishes or is
 * destroyed.
 */
#include "debit/ui/debit_windows.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QShortcut>

#include "core/checks.h"
#include "core/dates.h"
#include "core/file_register.h"
#include "core/statements.h"
#include "core/ui/duplicate_dialog.h"
#include "core/ui/print_panel.h"
#include "core/ui/table_list.h"
#include "debit/debit_exchange_list.h"
#include "debit/result_import.h"
#include "debit/work_lists.h"
#include "debit/ui/debit_after_windows.h"
#include "debit/ui/ach_debit_window.h"
#include "debit/ui/debit_exchange_window.h"
#include "debit/ui/debit_lists.h"
#include "debit/ui/file_register_window.h"
#include "debit/ui/result_rules_window.h"
#include "report/ui/report_preview.h"
#include "shared/strings.h"

namespace duvo::ui {

// With convert_letters set, letters become what ConvertCrossNoLetters returns, both when typed and
// when pasted; otherwise keyPressEvent only lets letters and digits through.
CrossNoEdit::CrossNoEdit(bool convert_letters, QWidget* parent)
    : QLineEdit(parent), convert_(convert_letters) {
  setMaxLength(16);  // the width of the bank record's field
  if (convert_) {
    // Pasted or copied-in text gets the same conversion as typed letters.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
      const QString converted = Q(debit::ConvertCrossNoLetters(S(text)));
      // Text that is already converted is left alone, so each change is handled once.
      if (converted != text) {
        // Setting the converted text would fire textChanged again; the blocker stops that, and the
        // signal is then emitted by hand once so listeners such as Track see the final text.
        const QSignalBlocker quiet(this);
        setText(converted);
        emit textChanged(converted);
      }
    });
  }
}

void CrossNoEdit::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  // Keys with no text (arrows, Home), Backspace, Delete and any Ctrl chord go to QLineEdit
  // untouched, so editing, copy and paste keep working; only printable characters are filtered
  // below.
  const bool editing_key = typed.isEmpty() || event->key() == Qt::Key_Backspace ||
                           event->key() == Qt::Key_Delete ||
                           (event->modifiers() & Qt::ControlModifier);
  if (editing_key) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  // typed is known to be non-empty here, and only its first character is checked.
  const QChar c = typed.at(0);
  // Only ASCII a–z and A–Z count as letters; a letter from another script is neither letter nor
  // digit here.
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const bool keypad = event->modifiers() & Qt::KeypadModifier;
  // In converting mode a letter is inserted as its converted text, a digit or a keypad dot is
  // passed on, and any other printable key is swallowed by the return.
  if (convert_) {
    if (letter) {
      insert(Q(debit::ConvertCrossNoLetters(S(QString(c)))));
    } else if (c.isDigit() || (keypad && c == '.')) {
      QLineEdit::keyPressEvent(event);
    }
    return;
  }
  // Without conversion, letters and digits pass and every other printable key is dropped,
  // including the keypad dot.
  if (letter || c.isDigit()) QLineEdit::keyPressEvent(event);
}

namespace {

// One plain field of the debit form: the object name that is also its key in fields_, a caption,
// the byte limit handed to Big5LineEdit, and the characters it accepts.
struct EditDef {
  const char* name;
  const char* caption;
  int bytes;
  Big5LineEdit::Chars chars;
};

// Drives the loop in the constructor that creates fields_; the branch entry has no caption because
// it shares the bank row, and each kAlnum entry also gets upper case.
const EditDef kEdits[] = {
    {"customer", "用戶編號：", 20, Big5LineEdit::Chars::kAlnum},
    {"customer_name", "客戶名稱：", 50, Big5LineEdit::Chars::kAny},
    {"bank", "扣款銀行：", 3, Big5LineEdit::Chars::kDigits},
    {"branch", "", 4, Big5LineEdit::Chars::kDigits},
    {"account", "扣款帳號：", 16, Big5LineEdit::Chars::kDigits},
    {"account_name", "扣款帳號戶名：", 14, Big5LineEdit::Chars::kAny},
    {"id_no", "統一編號：", 10, Big5LineEdit::Chars::kAlnum},
    {"amount", "扣款金額：", 10, Big5LineEdit::Chars::kDigits},
    {"pay_type", "繳費類別：", 5, Big5LineEdit::Chars::kAny},
    {"pay_code", "費用代碼：", 4, Big5LineEdit::Chars::kAny},
    {"in_account", "入帳帳號：", 16, Big5LineEdit::Chars::kAny},
    {"remark", "備註：", 80, Big5LineEdit::Chars::kAny},
};

// A small "…" button, at most 28 pixels wide, placed beside a field to open a choice list.
QPushButton* PickButton(QWidget* parent) {
  auto* b = new QPushButton(QStringLiteral("…"), parent);
  b->setMaximumWidth(28);
  return b;
}

}  // namespace

// An empty seq opens the form in new mode with Delete, Prev and Next hidden; otherwise seq is
// loaded, and order gives the sequence that Step and Delete move through.
TFrmN0AcmPayE::TFrmN0AcmPayE(Desktop& desktop, const std::string& seq,
                             std::vector<std::string> order, QWidget* parent)
    : TFrmBase(QStringLiteral("扣款資料作業"), parent),
      desktop_(desktop),
      new_mode_(seq.empty()),
      order_(std::move(order)) {
  setObjectName("TFrmN0AcmPayE");
  AppState& state = desktop.session.state;
  auto* form = new QFormLayout;
  for (const char* name : {"key_date", "pay_date", "due_date"}) {
    // Each date field is given the session's holiday list and the desktop clock.
    dates_[name] = new RocDateField(&state.HolidayList, &desktop.clock, this);
  }
  for (const EditDef& def : kEdits) {
    auto* edit = new Big5LineEdit(def.bytes, this);
    edit->setChars(def.chars);
    // Upper case is forced only on the alphanumeric fields (customer number and id number).
    edit->setUpperCase(def.chars == Big5LineEdit::Chars::kAlnum);
    edit->setObjectName(def.name);
    fields_[def.name] = edit;
    // Every edit reports its changes to Track, which keeps Save enabled only while something
    // differs from the accepted values.
    connect(edit, &QLineEdit::textChanged, this, [this] { Track(); });
  }
  // These four are filled from the chosen customer or group, not typed.
  for (const char* name : {"id_no", "pay_type", "pay_code", "in_account"})
    fields_[name]->setReadOnly(true);
  // Letter conversion in the cross number is switched by the session flag AutoTranCrossNo.
  cross_no_ = new CrossNoEdit(state.AutoTranCrossNo, this);
  connect(cross_no_, &QLineEdit::textChanged, this, [this] { Track(); });
  group_ = new QComboBox(this);
  bank_name_ = new QLabel(this);
  group_name_ = new QLabel(this);
  use_customer_ = new QCheckBox(QStringLiteral("使用用戶編號"), this);
  use_account_ = new QCheckBox(QStringLiteral("使用扣款帳號"), this);
  // The two are exclusive, and either may be off.
  connect(use_customer_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) use_account_->setChecked(false);
  });
  connect(use_account_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) use_customer_->setChecked(false);
  });

  // Lays the given widgets side by side with a trailing stretch so the row stays left-aligned.
  auto row = [this](std::initializer_list<QWidget*> widgets) {
    auto* box = new QHBoxLayout;
    for (QWidget* w : widgets) box->addWidget(w);
    box->addStretch();
    return box;
  };
  QPushButton* pick_customer = PickButton(this);
  QPushButton* pick_name = PickButton(this);
  QPushButton* pick_bank = PickButton(this);
  QPushButton* pick_remark = PickButton(this);
  form->addRow(QStringLiteral("登  錄  日："), dates_["key_date"]);
  form->addRow(QStringLiteral("扣  款  日："), dates_["pay_date"]);
  form->addRow(QStringLiteral("用戶編號："), row({fields_["customer"], pick_customer}));
  form->addRow(QStringLiteral("客戶名稱："), row({fields_["customer_name"], pick_name}));
  form->addRow(QStringLiteral("扣款銀行："),
               row({fields_["bank"], fields_["branch"], pick_bank, bank_name_}));
  form->addRow(QStringLiteral("扣款帳號："), fields_["account"]);
  form->addRow(QStringLiteral("扣款帳號戶名："), fields_["account_name"]);
  form->addRow(QStringLiteral("統一編號："), fields_["id_no"]);
  form->addRow(QStringLiteral("扣款金額："), fields_["amount"]);
  form->addRow(QStringLiteral("繳款期限："), dates_["due_date"]);
  // The two checkboxes beside the cross number are read by ChooseCustomer to copy the customer or
  // account number into it.
  form->addRow(QStringLiteral("銷帳編號："), row({cross_no_, use_customer_, use_account_}));
  form->addRow(QStringLiteral("群組代碼："), row({group_, group_name_}));
  form->addRow(QStringLiteral("繳費類別："), fields_["pay_type"]);
  form->addRow(QStringLiteral("費用代碼："), fields_["pay_code"]);
  form->addRow(QStringLiteral("入帳帳號："), fields_["in_account"]);
  form->addRow(QStringLiteral("備註："), row({fields_["remark"], pick_remark}));
  content()->addLayout(form);

  // Leaving a date checks it; the debit date and the deadline turn red on a holiday.
  const std::pair<const char*, const char*> date_messages[] = {{"key_date", "登錄日欄位不合法!!"},
                                                               {"pay_date", "付款日欄位不合法!!"},
                                                               {"due_date", "到期日欄位不合法!!"}};
  // A date chosen in the calendar may not lie in the past; a past deadline is cleared.
  connect(dates_["pay_date"], &RocDateField::picked, this, [this] {
    // The dates are compared as digit strings, so the order holds while both have the same width,
    // e.g. "1130105" < "1130110".
    if (S(dates_["pay_date"]->digits()) < desktop_.session.state.TodayROC) {
      // Only a notice: the debit date is kept, unlike the deadline below.
      ShowMessage(this, Box::kInfo, QStringLiteral("扣帳日不得小於今日"));
    }
  });
  connect(dates_["due_date"], &RocDateField::picked, this, [this] {
    if (S(dates_["due_date"]->digits()) < desktop_.session.state.TodayROC) {
      ShowMessage(this, Box::kInfo, QStringLiteral("繳費期限不得小於今日"));
      // The past deadline is emptied, so the clerk has to choose again.
      dates_["due_date"]->setDigits(QString());
    }
  });
  for (const auto& [name, message] : date_messages) {
    RocDateField* field = dates_[name];
    // Only the debit date and the deadline get the holiday colour; the key date is just tracked.
    const bool colour = std::string(name) != "key_date";
    connect(field->edit(), &QLineEdit::textChanged, this, [this, field, colour] {
      Track();
      if (!colour) return;
      const bool holiday = IsHoliday(S(field->digits()), desktop_.session.state.HolidayList);
      // An empty style sheet restores the default colour once the date moves off a holiday.
      field->edit()->setStyleSheet(holiday ? QStringLiteral("color: red;") : QString());
    });
    // message is copied into the capture by name because a C++17 lambda cannot capture a
    // structured binding directly.
    connect(field->edit(), &QLineEdit::editingFinished, this,
            [this, field, message = message] { CheckDateLeft(this, field, message); });
  }
  // Both pick buttons share PickCustomer; true lists the customers by name.
  connect(pick_customer, &QPushButton::clicked, this, [this] { PickCustomer(false); });
  connect(pick_name, &QPushButton::clicked, this, [this] { PickCustomer(true); });
  connect(pick_bank, &QPushButton::clicked, this, &TFrmN0AcmPayE::PickBank);
  connect(pick_remark, &QPushButton::clicked, this, &TFrmN0AcmPayE::PickRemark);
  // Leaving the customer number may open the list or fill the form; see CustomerLeft.
  connect(fields_["customer"], &QLineEdit::editingFinished, this, &TFrmN0AcmPayE::CustomerLeft);
  connect(fields_["amount"], &QLineEdit::editingFinished, this, &TFrmN0AcmPayE::AmountLeft);
  // Each group change refills the group name, pay type, pay code and in-account fields through
  // ChooseGroup.
  connect(group_, &QComboBox::currentIndexChanged, this, &TFrmN0AcmPayE::ChooseGroup);

  // Each button is created with the function key passed to AddButton.
  save_ = AddButton("BtnSave", Qt::Key_F2);
  delete_ = AddButton("BtnDel", Qt::Key_F4);
  prev_ = AddButton("BtnPrev", Qt::Key_F7);
  next_ = AddButton("BtnNext", Qt::Key_F8);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(save_, &QPushButton::clicked, this, [this] { Save(); });
  connect(delete_, &QPushButton::clicked, this, &TFrmN0AcmPayE::Delete);
  connect(prev_, &QPushButton::clicked, this, [this] { Step(-1); });
  connect(next_, &QPushButton::clicked, this, [this] { Step(1); });
  connect(exit, &QPushButton::clicked, this, &TFrmN0AcmPayE::LeaveWindow);
  // Deleting and stepping need a loaded record, so new mode hides them.
  for (QPushButton* b : {delete_, prev_, next_}) b->setVisible(!new_mode_);
  SetTitle(new_mode_ ? QStringLiteral("新　增") : QStringLiteral("維　護"));
  if (new_mode_) {
    Clear();
  } else {
    Load(seq);
  }
  SetupForm(this);
}

// Resets the form for a new record: all dates to today, amount to 0, other fields and the group
// list empty, then takes this state as the baseline so Save stays off until something is typed.
void TFrmN0AcmPayE::Clear() {
  seq_.clear();
  const QString today = Q(desktop_.session.state.TodayROC);
  for (auto& [name, field] : dates_) field->setDigits(today);
  for (auto& [name, edit] : fields_) edit->clear();
  fields_["amount"]->setText(QStringLiteral("0"));
  cross_no_->clear();
  groups_.clear();
  {
    // Blocked so clearing the combo does not run ChooseGroup during the reset.
    const QSignalBlocker quiet(group_);
    group_->clear();
  }
  bank_name_->clear();
  group_name_->clear();
  // A fresh tracker, one Track to record the current values, then AcceptAll to make them the
  // unmodified state; later changes are compared against it.
  tracker_ = TInputTracker();
  Track();
  tracker_.AcceptAll();
  // Track ran before AcceptAll and may have enabled Save, so it is switched off by hand.
  save_->setEnabled(false);
  dates_["key_date"]->edit()->setFocus();
}

// Shows the stored record seq and makes its values the unmodified baseline, then reports the shown
// number through recordShown; if LoadDebit finds nothing, the form keeps what it had.
void TFrmN0AcmPayE::Load(const std::string& seq) {
  const std::optional<debit::StoredDebit> stored =
      debit::LoadDebit(*desktop_.session.connectionData, *desktop_.session.connectionPublic, seq);
  // Nothing is reset for a missing record, so seq_ and the fields still hold the previous record.
  if (!stored) return;
  const debit::DebitForm& d = stored->form;
  seq_ = seq;
  dates_["key_date"]->setDigits(Q(d.key_date_roc));
  dates_["pay_date"]->setDigits(Q(d.pay_date_roc));
  dates_["due_date"]->setDigits(Q(d.due_date_roc));
  const std::string customer = d.customer;
  fields_["customer"]->setText(Q(customer));
  fields_["customer_name"]->setText(Q(d.customer_name));
  fields_["bank"]->setText(Q(d.bank));
  fields_["branch"]->setText(Q(d.branch));
  bank_name_->setText(Q(stored->bank_name));
  fields_["account"]->setText(Q(d.account));
  fields_["account_name"]->setText(Q(d.account_name));
  fields_["id_no"]->setText(Q(d.id_no));
  fields_["amount"]->setText(Q(d.amount));
  {
    // Blocked so the stored number is shown as stored, without passing through the edit's letter
    // conversion or Track.
    const QSignalBlocker quiet(cross_no_);
    cross_no_->setText(Q(d.cross_no));
  }
  fields_["remark"]->setText(Q(d.remark));
  groups_ = debit::DebitGroupsOf(*desktop_.session.connectionData, customer, d.group);
  {
    const QSignalBlocker quiet(group_);
    group_->clear();
    for (const debit::DebitGroup& g : groups_) group_->addItem(Q(g.code));
  }
  // findText gives -1 when the stored group is not among the listed ones, and ChooseGroup then
  // empties the group fields.
  const int index = group_->findText(Q(d.group));
  group_->setCurrentIndex(index);
  // addItem left index 0 current while signals were blocked, so setCurrentIndex(0) emits nothing;
  // calling ChooseGroup directly makes the group fields follow in every case.
  ChooseGroup(index);
  // Set here rather than by visibility: the first record is loaded before the window shows.
  const auto it = std::find(order_.begin(), order_.end(), seq);
  // Prev needs a record before seq in order_ and Next one after it; a seq not found in order_
  // disables both.
  const bool listed = it != order_.end();
  prev_->setEnabled(listed && it != order_.begin());
  next_->setEnabled(listed && std::next(it) != order_.end());
  delete_->setEnabled(true);
  tracker_ = TInputTracker();
  Track();
  tracker_.AcceptAll();
  save_->setEnabled(false);
  dates_["key_date"]->edit()->setFocus();
  emit recordShown(Q(seq));
}

// Collects the current widget values into a DebitForm, using at() because the method is const; pay
// type, pay code and in-account are not copied, as they follow from the group code.
debit::DebitForm TFrmN0AcmPayE::Form() const {
  debit::DebitForm f;
  f.key_date_roc = S(dates_.at("key_date")->digits());
  f.pay_date_roc = S(dates_.at("pay_date")->digits());
  f.due_date_roc = S(dates_.at("due_date")->digits());
  f.customer = S(fields_.at("customer")->text());
  f.customer_name = S(fields_.at("customer_name")->text());
  f.bank = S(fields_.at("bank")->text());
  f.branch = S(fields_.at("branch")->text());
  f.account = S(fields_.at("account")->text());
  f.account_name = S(fields_.at("account_name")->text());
  f.id_no = S(fields_.at("id_no")->text());
  f.amount = S(fields_.at("amount")->text());
  f.cross_no = S(cross_no_->text());
  // The group is the combo's text, empty when no group is chosen.
  f.group = S(group_->currentText());
  f.remark = S(fields_.at("remark")->text());
  return f;
}

// Feeds each tracked value to the tracker under a fixed key and enables Save while IsModified
// reports a difference; id_no is not tracked, so a change there alone does not enable Save.
void TFrmN0AcmPayE::Track() {
  const debit::DebitForm f = Form();
  // customer_name is tracked under the key "name", not its field name.
  const std::pair<const char*, std::string> values[] = {
      {"key_date", f.key_date_roc}, {"pay_date", f.pay_date_roc}, {"due_date", f.due_date_roc},
      {"customer", f.customer},     {"name", f.customer_name},    {"bank", f.bank},
      {"branch", f.branch},         {"account", f.account},       {"account_name", f.account_name},
      {"amount", f.amount},         {"cross_no", f.cross_no},     {"group", f.group},
      {"remark", f.remark}};
  for (const auto& [name, value] : values) tracker_.SetCurrent(name, value);
  save_->setEnabled(tracker_.IsModified());
}

// Fills the payer fields from the customer's stored payer, copies the customer or account number
// into the cross number when its box is ticked, and reloads the group list with the first group
// chosen; an unknown customer changes nothing.
void TFrmN0AcmPayE::ChooseCustomer(const std::string& customer) {
  const std::optional<debit::CustomerPayer> p = debit::CustomerPayerOf(
      *desktop_.session.connectionData, *desktop_.session.connectionPublic, customer);
  if (!p) return;
  fields_["customer"]->setText(Q(p->id));
  fields_["customer_name"]->setText(Q(p->name));
  fields_["bank"]->setText(Q(p->bank));
  fields_["branch"]->setText(Q(p->branch));
  fields_["account"]->setText(Q(p->account));
  fields_["account_name"]->setText(Q(p->account_name));
  fields_["id_no"]->setText(Q(p->id_no));
  bank_name_->setText(Q(p->bank_name));
  // This setText is not blocked, so a converting cross number edit converts the copied number too.
  if (use_customer_->isChecked()) cross_no_->setText(fields_["customer"]->text());
  if (use_account_->isChecked()) cross_no_->setText(fields_["account"]->text());
  groups_ = debit::DebitGroupsOf(*desktop_.session.connectionData, p->id);
  {
    const QSignalBlocker quiet(group_);
    group_->clear();
    for (const debit::DebitGroup& g : groups_) group_->addItem(Q(g.code));
  }
  // -1 when the customer has no groups; as in Load, the combo was blocked while filling, so
  // ChooseGroup is called directly.
  group_->setCurrentIndex(groups_.empty() ? -1 : 0);
  ChooseGroup(groups_.empty() ? -1 : 0);
}

// Any index out of range, including -1, uses an empty DebitGroup, which clears the group name, pay
// type, pay code and in-account.
void TFrmN0AcmPayE::ChooseGroup(int index) {
  const bool none = index < 0 || index >= static_cast<int>(groups_.size());
  const debit::DebitGroup g = none ? debit::DebitGroup{} : groups_[static_cast<std::size_t>(index)];
  group_name_->setText(Q(g.name));
  fields_["pay_type"]->setText(Q(g.pay_type));
  fields_["pay_code"]->setText(Q(g.pay_code));
  fields_["in_account"]->setText(Q(g.in_account));
  // The group text may have changed, so the tracker is updated.
  Track();
}

// Lists customers by number or by name, starting from what is typed in the matching field, and
// passes the chosen id to ChooseCustomer; cancelling returns focus to that field.
void TFrmN0AcmPayE::PickCustomer(bool by_name) {
  QStringList items, ids;
  for (const debit::CustomerChoice& c :
       debit::CustomerChoices(*desktop_.session.connectionData, by_name)) {
    const QString id = Q(c.id), name = Q(c.name);
    ids << id;
    // The part the list is searched by comes first, two spaces before the other, e.g. "A001  name"
    // by number and "name  A001" by name.
    items << (by_name ? name + "  " + id : id + "  " + name);
  }
  const QString typed = by_name ? fields_["customer_name"]->text() : fields_["customer"]->text();
  const int i =
      PickFromList(this, by_name ? QStringLiteral("客戶名稱") : QStringLiteral("用戶編號"), items,
                   typed, 0, static_cast<int>(typed.size()));
  if (i < 0) {
    (by_name ? fields_["customer_name"] : fields_["customer"])->setFocus();
    return;
  }
  // ids runs parallel to items, so the chosen index maps back to the id whatever order the shown
  // text has.
  ChooseCustomer(S(ids[i]));
}

// Runs on leaving the customer number: blanks do nothing, a number that begins no customer number
// opens the list, and an exact existing number fills the form only while the name is still empty,
// so a filled form is not overwritten.
void TFrmN0AcmPayE::CustomerLeft() {
  const std::string typed = Trim(S(fields_["customer"]->text()));
  if (typed.empty()) return;
  // A number that begins no customer number opens the list.
  db::Connection& company = *desktop_.session.connectionData;
  if (!debit::CustomerNumberBegins(company, typed)) {
    PickCustomer(false);
  } else if (debit::CustomerExists(company, typed) &&
             Trim(S(fields_["customer_name"]->text())).empty()) {
    ChooseCustomer(typed);
  }
}

// Reports a refused amount when leaving the field; the text is kept as typed.
void TFrmN0AcmPayE::AmountLeft() {
  const debit::DebitRefusal refusal = debit::CheckTypedAmount(S(fields_["amount"]->text()));
  if (refusal) ShowRefusal(this, refusal);
}

// Two steps: a bank from BankList, whose first three characters are its code, then a branch of
// that bank; cancelling the branch list leaves the new bank code beside the old branch.
void TFrmN0AcmPayE::PickBank() {
  QStringList items;
  for (const std::string& line : desktop_.session.state.BankList) items << Q(line);
  const int i =
      PickFromList(this, QStringLiteral("銀行代碼"), items, fields_["bank"]->text(), 0, 3);
  if (i < 0) return;
  fields_["bank"]->setText(items[i].left(3));
  QStringList branches;
  for (const std::string& b :
       debit::BranchChoices(*desktop_.session.connectionPublic, S(items[i].left(3)))) {
    branches << Q(b);
  }
  const int b =
      PickFromList(this, QStringLiteral("分行代碼"), branches, fields_["branch"]->text(), 0, 4);
  if (b < 0) return;
  fields_["branch"]->setText(branches[b].left(4));
  // Each branch line starts with its four-digit code; mid(5) skips it and one separator, so "0012
  // X" gives branch "0012" and name "X".
  bank_name_->setText(branches[b].mid(5));
  fields_["account"]->setFocus();
}

// Offers the stored remarks; a choice replaces the remark text whole.
void TFrmN0AcmPayE::PickRemark() {
  QStringList items;
  for (const std::string& remark : debit::RemarkChoices(*desktop_.session.connectionPublic)) {
    items << Q(remark);
  }
  const int i = PickFromList(this, QStringLiteral("備註"), items, fields_["remark"]->text(), 0, 80);
  if (i >= 0) fields_["remark"]->setText(items[i]);
}

// Moves focus to the field a refusal names; kNone leaves focus where it is.
void TFrmN0AcmPayE::Focus(debit::DebitField field) {
  using F = debit::DebitField;
  switch (field) {
    case F::kKeyDate:
      dates_["key_date"]->edit()->setFocus();
      break;
    case F::kPayDate:
      dates_["pay_date"]->edit()->setFocus();
      break;
    case F::kDueDate:
      dates_["due_date"]->edit()->setFocus();
      break;
    case F::kCrossNo:
      cross_no_->setFocus();
      break;
    case F::kGroup:
      group_->setFocus();
      break;
    case F::kCustomer:
      fields_["customer"]->setFocus();
      break;
    case F::kCustomerName:
      fields_["customer_name"]->setFocus();
      break;
    case F::kBank:
      fields_["bank"]->setFocus();
      break;
    case F::kBranch:
      fields_["branch"]->setFocus();
      break;
    case F::kAccount:
      fields_["account"]->setFocus();
      break;
    case F::kIdNo:
      fields_["id_no"]->setFocus();
      break;
    case F::kAmount:
      fields_["amount"]->setFocus();
      break;
    case F::kNone:
      break;
  }
}

// Validates the form, then in new mode asks the verification and duplicate questions, inserts and
// clears for the next record; in maintenance mode updates seq_ and reloads it. Returns whether the
// record was written.
bool TFrmN0AcmPayE::Save() {
  db::Connection& company = *desktop_.session.connectionData;
  const debit::DebitForm f = Form();
  const debit::DebitRefusal refusal =
      debit::ValidateDebit(*desktop_.session.connectionPublic, company, f);
  if (refusal) {
    ShowRefusal(this, refusal);
    Focus(refusal.field);
    return false;
  }
  if (new_mode_) {
    // Both questions are built before the first is asked; each is asked only when non-empty, and a
    // No to either stops the save.
    for (const std::string& question :
         {debit::VerificationQuestion(company, f), debit::DuplicateQuestion(company, f)}) {
      if (!question.empty() && !AskYesNoTitled(this, QStringLiteral("系統提示"), Q(question)))
        return false;
    }
  }
  const std::string company_code =
      CompanyCodeOfCurrent(*desktop_.session.connectionPublic, desktop_.session.state.CompanyID);
  if (new_mode_) {
    debit::InsertDebit(company, company_code, f, desktop_.session.state.UserID, desktop_.clock);
    ShowStatusNote(buttonBar(), QStringLiteral("資料已存檔"));
    // Clear resets the form and baseline, so several records can be entered in a row.
    Clear();
    return true;
  }
  if (!debit::UpdateDebit(company, seq_, company_code, f, desktop_.session.state.UserID,
                          desktop_.clock)) {
    // seq_ goes into touched_ even though the update failed, as the message says the record was
    // sent out or deleted.
    touched_.push_back(seq_);
    ShowMessage(this, Box::kNotice, QStringLiteral("此筆資料已轉出或已刪除，無法修改。"));
    return false;
  }
  touched_.push_back(seq_);
  ShowStatusNote(buttonBar(), QStringLiteral("資料已存檔"));
  // Reloading makes the saved values the new baseline and switches Save off.
  Load(seq_);
  return true;
}

void TFrmN0AcmPayE::Delete() {
  if (!AskYesNo(this, Box::kWarning, QStringLiteral("確定刪除資料？\r\n"))) return;
  // A record sent or deleted meanwhile leaves the order all the same.
  (void)debit::DeleteDebit(*desktop_.session.connectionData, seq_);
  touched_.push_back(seq_);
  ShowStatusNote(buttonBar(), QStringLiteral("資料已刪除"));
  // RemoveFromOrder gives the record to show next; empty means none is left, and the window
  // closes.
  const std::string next = RemoveFromOrder(order_, seq_);
  if (next.empty()) {
    Leave();
    return;
  }
  Load(next);
}

// An enabled Save means unsaved changes, so the clerk confirms before they are dropped;
// StepInOrder gives an empty target at either end, and then nothing happens.
void TFrmN0AcmPayE::Step(int delta) {
  if (save_->isEnabled() &&
      !AskYesNo(this, Box::kWarning, QStringLiteral("資料未存檔,確定放棄資料？\r\n"))) {
    return;
  }
  const std::string target = StepInOrder(order_, seq_, delta);
  if (!target.empty()) Load(target);
}

void TFrmN0AcmPayE::LeaveWindow() {
  // Same rule as Step: unsaved changes need the clerk's consent before the window closes.
  if (save_->isEnabled() && !ConfirmDiscard(this)) return;
  Leave();
}

// Sets up the result import window: file path, format choice, success or failure choice for
// printing, the WkAcmPay grid filled by a ListFiller, and counters; the work table is emptied on
// opening.
TFrmN0AcmPayBKBR::TFrmN0AcmPayBKBR(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("扣款資料回饋作業"), parent), desktop_(desktop) {
  setObjectName("TFrmN0AcmPayBKBR");
  auto* top = new QHBoxLayout;
  path_ = new QLineEdit(this);
  QPushButton* browse = PickButton(this);
  top->addWidget(new QLabel(QStringLiteral("回饋檔案路徑："), this));
  top->addWidget(path_, 1);
  top->addWidget(browse);
  top->addWidget(new QLabel(QStringLiteral("檔案格式："), this));
  auto* formats = new QButtonGroup(this);
  auto* bank_format = new QRadioButton(QStringLiteral("澄銀格式"), this);
  custom_format_ = new QRadioButton(QStringLiteral("自訂格式"), this);
  formats->addButton(bank_format);
  formats->addButton(custom_format_);
  bank_format->setChecked(true);
  top->addWidget(bank_format);
  top->addWidget(custom_format_);
  // The company's layout is offered only once it is defined.
  connect(custom_format_, &QRadioButton::clicked, this, [this, bank_format] {
    if (!exchange::UsableFormat(*desktop_.session.connectionPublic, exchange::kResultIn)) {
      ShowMessage(this, Box::kWarning, QString::fromUtf8(exchange::kNoDefinition));
      bank_format->setChecked(true);
    }
  });
  auto* show_successes = new QRadioButton(QStringLiteral("成功"), this);
  show_failures_ = new QRadioButton(QStringLiteral("失敗"), this);
  show_successes->setChecked(true);
  top->addWidget(new QLabel(QStringLiteral("報表列印："), this));
  top->addWidget(show_successes);
  top->addWidget(show_failures_);
  content()->addLayout(top);
  connect(browse, &QPushButton::clicked, this, &TFrmN0AcmPayBKBR::Browse);

  // Each column names a WkAcmPay field with caption and width; WKCASH has an extra true flag and
  // WKRSPAYDATE a display mask. Index 4, WKPAYTYPE, is the column Import hides for the company
  // format.
  model_ = std::make_unique<WorkTableModel>(
      *desktop.session.connectionWork, "WkAcmPay",
      std::vector<GridColumn>{
          {"WKSTAT", QStringLiteral("狀態"), 4},
          {"WKOTHERNO", QStringLiteral("用戶編號"), 12},
          {"WKOTHERNAME", QStringLiteral("客戶名稱"), 16},
          {"WKOTHERSNID", QStringLiteral("身分證/統一編號"), 12},
          {"WKPAYTYPE", QStringLiteral("繳費類別"), 8},
          {"WKPAYCODE", QStringLiteral("費用代號"), 8},
          {"WKBKACTOUT", QStringLiteral("轉出帳號"), 16},
          {"WKCASH", QStringLiteral("交易金額"), 12, true},
          {"WKBKACTIN", QStringLiteral("轉入帳號"), 16},
          {"WKRSPAYDATE", QStringLiteral("實際扣帳日"), 10, false, QStringLiteral("XXX/XX/XX")},
          {"WKMEMO", QStringLiteral("訊息"), 20}},
      "");
  // A line the bank did not debit (not selected) is drawn in red.
  model_->setAlertField("WKACTIVE", true);
  grid_ = new TWorkGrid(this);
  filler_ = new ListFiller(model_.get(), grid_, this);
  grid_->setWorkModel(model_.get());
  grid_->setMinimumSize(900, 360);
  content()->addWidget(grid_);
  auto* counters = new QHBoxLayout;
  lines_ = new QLabel(this);
  failures_ = new QLabel(this);
  successes_ = new QLabel(this);
  amount_ = new QLabel(this);
  for (QLabel* l : {lines_, failures_, successes_, amount_}) counters->addWidget(l);
  content()->addLayout(counters);

  ok_ = AddButton("BtnOK", Qt::Key_F2);
  print_ = AddButton("BtnPrint", Qt::Key_F9);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(ok_, &QPushButton::clicked, this, [this] { Import(); });
  connect(print_, &QPushButton::clicked, this, &TFrmN0AcmPayBKBR::Print);
  // F9 is there while lines of the chosen kind are listed.
  connect(show_failures_, &QRadioButton::toggled, this, &TFrmN0AcmPayBKBR::UpdateButtons);
  connect(model_.get(), &QAbstractItemModel::modelReset, this, &TFrmN0AcmPayBKBR::UpdateButtons);
  // As chunks arrive the counters grow, and the first row is selected once rows exist so the grid
  // has a current line while filling goes on.
  connect(filler_, &ListFiller::progressed, this, [this] {
    ShowGrowingCounters();
    if (model_->TotalRows() > 0 && !grid_->currentIndex().isValid()) grid_->selectRow(0);
  });
  // ImportEnded receives an error text, empty when the fill succeeded.
  connect(filler_, &ListFiller::finished, this, &TFrmN0AcmPayBKBR::ImportEnded);
  // Closing the dialog waits for a running fill, as the destructor does.
  connect(this, &QDialog::finished, this, &TFrmN0AcmPayBKBR::FinishImport);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  // The window starts with an empty work table and grid.
  EmptyWorkTable(*desktop.session.connectionWork, "WkAcmPay");
  model_->Reload();
  UpdateButtons();  // nothing imported yet
  SetupForm(this);
}

// FinishImport returns at once when no fill runs, so calling it after the dialog finished does
// nothing more.
TFrmN0AcmPayBKBR::~TFrmN0AcmPayBKBR() { FinishImport(); }

// Marks the window as leaving so ImportEnded shows no messages, lets a fill held between chunks
// run on, waits for it, then polls the filler.
void TFrmN0AcmPayBKBR::FinishImport() {
  if (!filler_->filling()) return;
  leaving_ = true;
  const BusyGuard busy(this);
  if (BackgroundFill* fill = filler_->fill()) {
    fill->Step(true);  // a fill held between chunks (tests) runs to its end too
    try {
      fill->Wait();
    } catch (const std::exception&) {
      // Rolled back; the window is going away, so nobody is told here.
    }
  }
  filler_->Poll();
}

void TFrmN0AcmPayBKBR::UpdateButtons() {
  // Another import and the printed lists wait for the running import: they take the whole list.
  const bool filling = filler_->filling();
  ok_->setEnabled(!filling);
  print_->setEnabled(!filling &&
                     debit::CountListed(*desktop_.session.connectionWork, Successes()) > 0);
}

// The dialog starts at the current path, and cancelling keeps it.
void TFrmN0AcmPayBKBR::Browse() {
  const QString path =
      QFileDialog::getOpenFileName(this, QStringLiteral("請選擇銷帳檔案路徑"), path_->text(),
                                   QStringLiteral("(*.TXT *.txt);;All Files(*.*)"));
  if (!path.isEmpty()) path_->setText(path);
}

// Joins the four counter label texts with single spaces, in display order.
QString TFrmN0AcmPayBKBR::Counters() const {
  return lines_->text() + " " + failures_->text() + " " + successes_->text() + " " +
         amount_->text();
}

// For the company format, checks the layout and file, then asks for the debit date in a modal
// panel whose OK runs ImportCustom; for the bank format, checks the path, asks
// SecondImportQuestion's question when there is one, and starts FillResultList. Returns whether an
// import is running or ended well.
bool TFrmN0AcmPayBKBR::Import() {
  // The bank's layout has a pay type; the company's has none to show.
  grid_->setColumnHidden(4, custom_format_->isChecked());
  if (custom_format_->isChecked()) {
    if (!exchange::UsableFormat(*desktop_.session.connectionPublic, exchange::kResultIn)) {
      ShowMessage(this, Box::kWarning, QString::fromUtf8(exchange::kNoDefinition));
      return false;
    }
    if (!QFileInfo::exists(path_->text().trimmed())) {
      ShowMessage(this, Box::kNotice, QStringLiteral("匯入檔案不存在"));
      return false;
    }
    // The answers of a company file carry no debit date: the clerk names the day they belong to.
    TFrmBase panel(QStringLiteral("扣款資料回饋作業"), this);
    panel.setObjectName("PayDatePanel");
    auto* day = new RocDateField(&desktop_.session.state.HolidayList, &desktop_.clock, &panel);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("請選擇指定扣帳日期："), &panel));
    row->addWidget(day);
    panel.content()->addLayout(row);
    QPushButton* ok = panel.AddButton("BtnOK", Qt::Key_F2);
    QPushButton* exit = panel.AddButton("BtnExit", Qt::Key_F10);
    // done is set by the OK handler while exec runs, so its value is ready when exec returns.
    bool done = false;
    connect(ok, &QPushButton::clicked, &panel, [&] {
      if (const debit::ExchangeRefusal refusal = debit::CheckResultPayDate(S(day->digits()))) {
        ShowRefusal(&panel, refusal);
        return;
      }
      // Leave comes first, so the panel is closing when ImportCustom starts.
      panel.Leave(QDialog::Accepted);
      done = ImportCustom(day->digits());
    });
    connect(exit, &QPushButton::clicked, &panel, [&panel] { panel.Leave(); });
    SetupForm(&panel);
    panel.exec();
    return done;
  }
  const QString path = path_->text().trimmed();
  if (path.isEmpty()) {
    ShowMessage(this, Box::kNotice, QStringLiteral("路徑不可以空白，請輸入檔案位置。"));
    return false;
  }
  if (!QFileInfo::exists(path)) {
    ShowMessage(this, Box::kNotice, QStringLiteral("檔案不存在，請重新選擇檔案。"));
    return false;
  }
  const std::optional<std::string> again =
      SecondImportQuestion(*desktop_.session.connectionData, S(path));
  if (again && !AskYesNo(this, Box::kConfirm, Q(*again))) return false;
  auto result = std::make_shared<debit::ResultImport>();
  // The job opens its own connections through OpenFill from copied session sources; everything it
  // needs is captured by value, and result is shared so ImportEnded can read what the job wrote.
  BackgroundFill::Job job = [sources = SourcesOf(desktop_.session), file = S(path),
                             registration = FileRegistration{desktop_.session.state.UserID,
                                                             &desktop_.clock},
                             chunks = chunks_, result](BackgroundFill::Control& control) {
    const FillConnections db = OpenFill(sources);
    *result = debit::FillResultList(*db.pub, *db.data, *db.work, file, {}, registration,
                                    FeedTo(control, chunks));
  };
  // No pay date is passed: ImportEnded then uses the date the result file carries.
  return StartImport(std::move(job), std::move(result), {});
}

// Stops any fill, keeps the result holder and pay date for ImportEnded, starts the job, and polls
// once; returns true while the fill still runs or when it already ended well.
bool TFrmN0AcmPayBKBR::StartImport(BackgroundFill::Job job,
                                   std::shared_ptr<debit::ResultImport> result,
                                   const std::string& pay_date) {
  // The import empties the list in its first chunk: one that fails before leaves the previous list.
  filler_->Stop();
  running_ = std::move(result);
  running_pay_date_ = pay_date;
  // Cleared so only a successful ImportEnded during the Poll below makes the return true.
  last_ok_ = false;
  {
    const BusyGuard busy(this);
    filler_->Start(std::move(job), static_cast<std::int64_t>(chunks_.first));
  }
  UpdateButtons();
  filler_->Poll();
  return filler_->filling() || last_ok_;
}

// While filling, counts come from the model: errors are all rows minus selected ones, e.g. 120
// rows with 115 selected show 5 errors; the English locale groups digits as 1,234.
void TFrmN0AcmPayBKBR::ShowGrowingCounters() {
  const QLocale english(QLocale::English);
  const qlonglong rows = model_->TotalRows(), selected = model_->SelectedCount();
  lines_->setText(QStringLiteral("資料筆數：") + english.toString(rows));
  failures_->setText(QStringLiteral("錯誤筆數：") + english.toString(rows - selected));
  successes_->setText(QStringLiteral("選取筆數：") + english.toString(selected));
  amount_->setText(QStringLiteral("金額：") +
                   english.toString(static_cast<qlonglong>(model_->SelectedTotal())));
}

// Errors empty the work table only when the list was cut short, and a leaving window shows
// nothing; a success shows any warnings, final counters and a notice, then offers the result rules
// for the typed date of a company file or else the file's own date.
void TFrmN0AcmPayBKBR::ImportEnded(const QString& error) {
  // Moving out of running_ releases the holder when this call ends, and a later import starts with
  // an empty slot.
  const std::shared_ptr<debit::ResultImport> result = std::move(running_);
  UpdateButtons();
  if (!error.isEmpty()) {
    // The import rolled back; a list cut short is no list.
    if (filler_->cut_short()) {
      EmptyWorkTable(*desktop_.session.connectionWork, "WkAcmPay");
      model_->Reload();
    }
    if (!leaving_) ShowMessage(this, Box::kNotice, error);
    return;
  }
  // Nothing to report when leaving or when no result holder was running.
  if (leaving_ || !result) return;
  const debit::ResultImport& r = *result;
  if (!r.ok) {
    // The line, record and field at fault go under the message so the clerk can tell the bank.
    ShowMessage(this, Box::kNotice,
                r.detail.empty() ? Q(r.message) : Q(r.message) + "\n" + Q(r.detail));
    return;
  }
  if (!r.warnings.empty()) {
    QStringList lines;
    for (const std::string& w : r.warnings) lines << Q(w);
    ShowMessage(this, Box::kWarning, lines.join("\n"));
  }
  ShowCounters(r);
  // Read by StartImport when the fill ended during its own Poll.
  last_ok_ = true;
  ShowMessage(this, Box::kNotice, QStringLiteral("回饋完畢"));
  OfferResultRules(this, desktop_, running_pay_date_.empty() ? r.pay_date : running_pay_date_);
}

// Checks the layout and the pay date again, converts the ROC date to AD and starts
// FillCustomResultList with that date and today's AD date.
bool TFrmN0AcmPayBKBR::ImportCustom(const QString& pay_date_roc) {
  const std::optional<exchange::CompanyFormat> format =
      exchange::UsableFormat(*desktop_.session.connectionPublic, exchange::kResultIn);
  if (!format) {
    ShowMessage(this, Box::kWarning, QString::fromUtf8(exchange::kNoDefinition));
    return false;
  }
  if (const debit::ExchangeRefusal refusal = debit::CheckResultPayDate(S(pay_date_roc))) {
    ShowRefusal(this, refusal);
    return false;
  }
  // e.g. ROC "1130105" becomes AD "20240105".
  const std::string pay_date_ad = DateStrTx(S(pay_date_roc), kDateRocYYYMMDD, kDateAdYYYYMMDD);
  auto result = std::make_shared<debit::ResultImport>();
  BackgroundFill::Job job = [sources = SourcesOf(desktop_.session), layout = *format,
                             file = S(path_->text().trimmed()),
                             options = debit::CustomResultOptions{pay_date_ad,
                                                                  desktop_.clock.TodayAD()},
                             chunks = chunks_, result](BackgroundFill::Control& control) {
    const FillConnections db = OpenFill(sources);
    *result = debit::FillCustomResultList(*db.pub, *db.data, *db.work, layout, file, options, {},
                                          FeedTo(control, chunks));
  };
  // The AD date is kept for ImportEnded, which hands it to the result rules.
  return StartImport(std::move(job), std::move(result), pay_date_ad);
}

// The final counts come from the import result rather than from the model.
void TFrmN0AcmPayBKBR::ShowCounters(const debit::ResultImport& r) {
  const QLocale english(QLocale::English);
  lines_->setText(QStringLiteral("資料筆數：") + english.toString(static_cast<qlonglong>(r.lines)));
  failures_->setText(QStringLiteral("錯誤筆數：") +
                     english.toString(static_cast<qlonglong>(r.failures)));
  successes_->setText(QStringLiteral("選取筆數：") +
                      english.toString(static_cast<qlonglong>(r.successes)));
  amount_->setText(QStringLiteral("金額：") + english.toString(static_cast<qlonglong>(r.amount)));
}

// Builds the printable list of the chosen kind, headed by the company name and today's ROC date.
report::ReportDocument TFrmN0AcmPayBKBR::Report() const {
  return debit::ResultListReport(
      *desktop_.session.connectionWork,
      {desktop_.session.state.CompanyName, desktop_.session.state.TodayROC}, Successes());
}

// Asks where and how to output, then writes a text file, a spreadsheet or a preview; the title
// names the success or the failure list.
void TFrmN0AcmPayBKBR::Print() {
  TPrintPanel panel(
      desktop_.user_settings, "TFrmN0AcmPayBKBR",
      {OutputKind::kText, OutputKind::kExcelFile, OutputKind::kExcelOpen, OutputKind::kPreview},
      this);
  if (panel.exec() != QDialog::Accepted) return;
  const std::string title =
      Successes() ? "全國繳費(代收)扣款資料回饋成功明細檔" : "全國繳費(代收)扣款資料回饋失敗明細檔";
  switch (panel.kind()) {
    case OutputKind::kText: {
      // An existing text file is overwritten only after OK.
      if (QFileInfo::exists(panel.path()) &&
          !AskOkCancel(this, Box::kInfo, QString::fromUtf8(kFileExistsQuestion))) {
        return;
      }
      std::string message;
      debit::WriteResultList(*desktop_.session.connectionWork, S(panel.path()), Successes(),
                             desktop_.session.state.TodayROC, &message);
      // Whatever message WriteResultList leaves is shown.
      ShowMessage(this, Box::kInfo, Q(message));
      break;
    }
    case OutputKind::kExcelFile:
    case OutputKind::kExcelOpen: {
      const SheetLayout sheet =
          debit::ResultListSheet(*desktop_.session.connectionWork, Successes(), title);
      SpreadsheetOutput(this, sheet, panel.kind() == OutputKind::kExcelOpen, panel.path());
      break;
    }
    case OutputKind::kPreview:
    // kPrinter is not in the panel's list, yet would also go to the preview.
    case OutputKind::kPrinter:
      report::ShowPreview(Report(), this);
      break;
  }
}

// Binds menu codes to windows; the lambdas capture main and desktop by reference, so both must
// outlive the registry's calls. Windows built here run modally in exec and are destroyed when it
// returns; the others are opened through Opener.
void RegisterDebitWindows(WindowRegistry& main, Desktop& desktop) {
  main.Register("P03", [&main, &desktop] {
    TFrmN0AcmPayBKBR window(desktop, main.host());
    window.exec();
  });
  main.Register("P00A", [&main, &desktop] {
    // An empty seq and order open the record form in new mode.
    TFrmN0AcmPayE window(desktop, "", {}, main.host());
    window.exec();
  });
  main.Register("P00B", [&main, &desktop] {
    TFrmN0AcmPayG window(desktop, main.host());
    window.exec();
  });
  main.Register("P01", [&main, &desktop] {
    TFrmN0AcmPayBk window(desktop, main.host());
    window.exec();
  });
  main.Register("P02", Opener<TFrmN0AcmPayDataCopy>(&main, &desktop));
  main.Register("P04", Opener<TFrmN02QAcmData>(&main, &desktop));
  main.Register("P08", Opener<TFrmN0AcmPayRule>(&main, &desktop));
  main.Register("P06", [&main, &desktop] {
    TFrmN0AcmPayIn window(desktop, main.host());
    window.exec();
  });
  main.Register("P07", Opener<TFrmFileRegister>(&main, &desktop));
  main.Register("P05", Opener<TFrmN01AAcmPayData>(&main, &desktop));
}

}  // namespace duvo::ui
