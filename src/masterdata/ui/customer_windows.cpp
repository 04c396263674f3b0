/*
 * Provides two windows over the customer master table: an editor for one customer and a list
 * window that searches, sorts and prints the table. The editor loads a record into a grid of
 * byte-limited fields and a table of the customer's groups. Each edit is compared by a
 * TInputTracker against the values set in Load, and Save is enabled only while the tracker reports
 * a change or a group flag was switched. Picker methods fill the category, bank, branch, title and
 * remark fields from reference lists, and picking_ keeps the field-leave handlers from reacting
 * while a picker runs. The list window opens the editor with the customer ids in its current sort,
 * so the editor's Prev, Next and Delete walk that same order.
 */
#include "masterdata/ui/customer_windows.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTimer>
#include <functional>

#include "core/app_state.h"
#include "core/big5_text.h"
#include "core/spreadsheet_writer.h"
#include "core/statements.h"
#include "core/ui/duplicate_dialog.h"
#include "core/ui/print_panel.h"
#include "masterdata/reference_rows.h"
#include "masterdata/ui/master_windows.h"
#include "report/ui/report_preview.h"
#include "shared/strings.h"

namespace duvo::ui {
namespace {

const QString kNew = QStringLiteral("新增");
const QString kYes = QStringLiteral("是");
const QString kNo = QStringLiteral("否");

// One entry per column, in screen order: column name, caption, byte limit, allowed characters and
// a flag passed to MakeField. The constructor lays them out two per row, so the order here fixes
// the grid.
const FieldDef kFields[] = {
    {"CTGRP", "客戶類別：", 3, Big5LineEdit::Chars::kAny, true},
    {"CTGRPNAME", "類別名稱：", 20, Big5LineEdit::Chars::kAny, false},
    {"CTID", "用戶編號：*", 20, Big5LineEdit::Chars::kAlnum, true},
    {"CTNAME", "客戶名稱：", 80, Big5LineEdit::Chars::kAny, false},
    {"CTIDNO", "統編/身分字號：*", 10, Big5LineEdit::Chars::kAlnum, true},
    {"CTOWNER", "負責人：", 40, Big5LineEdit::Chars::kAny, false},
    {"CTBKID1", "扣款銀行代碼：*", 3, Big5LineEdit::Chars::kDigits, false},
    {"CTBRID1", "扣款分行代碼：*", 4, Big5LineEdit::Chars::kDigits, false},
    {"CTACNO1", "扣款帳號：*", 14, Big5LineEdit::Chars::kDigits, false},
    {"CTACNONAME1", "扣款戶名：", 80, Big5LineEdit::Chars::kAny, false},
    {"CTATNO", "電話區碼：", 4, Big5LineEdit::Chars::kDigits, false},
    {"CTTEL", "電話：", 15, Big5LineEdit::Chars::kDigits, false},
    {"CTAFNO", "傳真區碼：", 4, Big5LineEdit::Chars::kDigits, false},
    {"CTFAX", "傳真：", 15, Big5LineEdit::Chars::kDigits, false},
    {"CTCONTACT1", "聯絡人1：", 40, Big5LineEdit::Chars::kAny, false},
    {"CTTITLEC1", "職稱1：", 16, Big5LineEdit::Chars::kAny, false},
    {"CTATNO1", "區碼1：", 4, Big5LineEdit::Chars::kDigits, false},
    {"CTTEL1", "電話1：", 15, Big5LineEdit::Chars::kDigits, false},
    {"CTMOBILE1", "手機1：", 10, Big5LineEdit::Chars::kDigits, false},
    {"CTMAIL1", "E-mail1：", 50, Big5LineEdit::Chars::kAny, false},
    {"CTCONTACT2", "聯絡人2：", 40, Big5LineEdit::Chars::kAny, false},
    {"CTTITLEC2", "職稱2：", 16, Big5LineEdit::Chars::kAny, false},
    {"CTATNO2", "區碼2：", 4, Big5LineEdit::Chars::kDigits, false},
    {"CTTEL2", "電話2：", 15, Big5LineEdit::Chars::kDigits, false},
    {"CTMOBILE2", "手機2：", 10, Big5LineEdit::Chars::kDigits, false},
    {"CTMAIL2", "E-mail2：", 50, Big5LineEdit::Chars::kAny, false},
    {"CTADDRNOM", "郵遞區號：", 5, Big5LineEdit::Chars::kDigits, false},
    {"CTADDRMAIL", "聯絡地址：", 80, Big5LineEdit::Chars::kAny, false},
    {"CTREMARK", "備註：", 80, Big5LineEdit::Chars::kAny, false},
};

// A field's width from its byte limit (a Chinese character takes two bytes); the long texts are
// capped so that two columns of fields fit the screen, and scroll beyond.
int FieldWidth(const QWidget* field, int bytes) {
  // Half the advance of one CJK ideograph, rounded up, is one byte's width; e.g. a 13 px ideograph
  // gives (13+1)/2 = 7 px per byte.
  const int byte_px = (QFontMetrics(field->font()).horizontalAdvance(QChar(0x4E2D)) + 1) / 2;
  // Limits over 56 bytes are drawn at 56, plus a fixed 14 px: an 80-byte field at 7 px per byte is
  // 56*7+14 = 406 px.
  return std::min(bytes, 56) * byte_px + 14;
}

// A list that drops down below its field, as a combo box's does: Up/Down move, Enter or a click
// takes the line, Esc goes back to the field. Returns the line taken, or -1.
int DropDown(QLineEdit* field, const QStringList& items, int current) {
  QMenu menu(field);
  menu.setObjectName("DropDownList");
  // Each action carries its own index as data, so the result maps back to items even when two
  // lines read alike.
  for (int i = 0; i < items.size(); ++i) menu.addAction(items[i])->setData(i);
  // At least as wide as the field it drops from.
  menu.setMinimumWidth(field->width());
  // Set once the list is up: showing it clears any line set before.
  if (current >= 0 && current < items.size()) {
    // The zero-delay timer fires inside exec's event loop; &menu stays valid because exec blocks
    // until the menu closes.
    QTimer::singleShot(0, &menu,
                       [&menu, current] { menu.setActiveAction(menu.actions()[current]); });
  }
  // Anchored at the field's bottom-left corner in screen coordinates; a null result means the list
  // was closed without a choice.
  QAction* taken = menu.exec(field->mapToGlobal(QPoint(0, field->height())));
  return taken ? taken->data().toInt() : -1;
}

// Alt+Down in a field opens its list, as in a combo box.
class AltDownFilter : public QObject {
 public:
  // Parented to the window so it is deleted with it; open runs in place of the key.
  AltDownFilter(QObject* parent, std::function<void()> open)
      : QObject(parent), open_(std::move(open)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)) {
        open_();
        // Consuming the key keeps Alt+Down from reaching the field itself.
        return true;
      }
    }
    // Every other event passes on unchanged.
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> open_;
};

}  // namespace

// An empty customer id puts the window in add mode; order holds the ids that Prev, Next and Delete
// walk through.
TFrmS5ACmE::TFrmS5ACmE(Desktop& desktop, const std::string& customer,
                       std::vector<std::string> order, QWidget* parent)
    : TFrmBase(QStringLiteral("客戶資料"), parent),
      desktop_(desktop),
      add_mode_(customer.empty()),
      order_(std::move(order)) {
  setObjectName("TFrmS5ACmE");
  auto* grid = new QGridLayout;
  int i = 0;
  for (const FieldDef& def : kFields) {
    Big5LineEdit* edit = MakeField(def, this);
    fields_[def.column] = edit;
    // Fields go two per row: the sixth field (i = 5) lands on row 2 in the block starting at
    // column 3. Each block is a label column and two field columns.
    const int row = i / 2, col = (i % 2) * 3;
    grid->addWidget(new QLabel(QString::fromUtf8(def.caption), this), row, col);
    edit->setFixedWidth(FieldWidth(edit, def.bytes));
    const std::string column = def.column;
    QPushButton* pick = nullptr;
    // Only these six columns get a list button. For all others pick stays null, and every connect
    // to pick below is guarded by one of these same column tests.
    if (column == "CTGRP" || column == "CTBKID1" || column == "CTBRID1" || column == "CTTITLEC1" ||
        column == "CTTITLEC2" || column == "CTREMARK") {
      pick = new QPushButton(QStringLiteral("…"), this);
      pick->setMaximumWidth(28);
    }
    if (pick) {
      // A list button stands right beside its field; the bank's and branch's name right after
      // the codes it names.
      auto* line = new QHBoxLayout;
      line->addWidget(edit);
      line->addWidget(pick);
      if (column == "CTBRID1") {
        bank_name_ = new QLabel(this);
        line->addWidget(bank_name_, 1);
      } else {
        line->addStretch(1);
      }
      // The field, its button and any name label share the two field columns of the block.
      grid->addLayout(line, row, col + 1, 1, 2);
    } else {
      grid->addWidget(edit, row, col + 1, 1, 2, Qt::AlignLeft);
    }
    if (column == "CTGRP") connect(pick, &QPushButton::clicked, this, &TFrmS5ACmE::PickCategory);
    if (column == "CTBKID1") connect(pick, &QPushButton::clicked, this, &TFrmS5ACmE::PickBank);
    if (column == "CTBRID1") connect(pick, &QPushButton::clicked, this, &TFrmS5ACmE::PickBranch);
    if (column == "CTTITLEC1" || column == "CTTITLEC2") {
      connect(pick, &QPushButton::clicked, this, [this, column] { PickTitle(column); });
    }
    if (column == "CTREMARK") connect(pick, &QPushButton::clicked, this, &TFrmS5ACmE::PickRemark);
    // Every text change rechecks the tracker, so the Save button follows the edits.
    connect(edit, &QLineEdit::textChanged, this, [this] { Track(); });
    ++i;
  }
  // The row after the last field row: with 29 fields, (29+1)/2 = 15.
  const int last = (i + 1) / 2;
  skip_ = new QCheckBox(QStringLiteral("不檢核"), this);
  short_search_ = new QLineEdit(this);
  short_search_->setPlaceholderText(QStringLiteral("輸入銀行簡稱後可按F1查詢"));
  // Wide enough for its whole hint.
  short_search_->setMinimumWidth(
      short_search_->fontMetrics().horizontalAdvance(short_search_->placeholderText()) + 24);
  grid->addWidget(skip_, last, 0);
  // In the right half, beside the wide fields, where the hint has room.
  grid->addWidget(new QLabel(QStringLiteral("以簡稱查詢："), this), last, 3);
  grid->addWidget(short_search_, last, 4, 1, 2, Qt::AlignLeft);
  content()->addLayout(grid);
  // As a widget shortcut, F1 acts only while the short-name box has focus.
  auto* f1 =
      new QShortcut(QKeySequence(Qt::Key_F1), short_search_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(f1, &QShortcut::activated, this, &TFrmS5ACmE::SearchByShortName);
  connect(skip_, &QCheckBox::toggled, this, [this] { Track(); });
  // Five text columns plus two yes/no combo boxes, which Load builds per row.
  groups_ = new QTableWidget(0, 7, this);
  groups_->setHorizontalHeaderLabels({QStringLiteral("群組代碼"), QStringLiteral("群組名稱"),
                                      QStringLiteral("繳費類別"), QStringLiteral("費用代號"),
                                      QStringLiteral("入帳帳號"), QStringLiteral("授權核印"),
                                      QStringLiteral("舊客戶")});
  groups_->setMinimumHeight(140);
  // Cells cannot be edited; only the two combo boxes per row change data.
  groups_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(groups_, &QTableWidget::cellClicked, this, [this] {
    if (groups_->rowCount() == 0) {
      ShowMessage(this, Box::kInfo, QStringLiteral("該客戶尚未歸屬任何群組，無法進行此操作。"));
    }
  });
  content()->addWidget(groups_);

  connect(fields_["CTGRP"], &QLineEdit::editingFinished, this, &TFrmS5ACmE::CategoryLeft);
  // Alt+Down in the category field opens the same list as its button.
  fields_["CTGRP"]->installEventFilter(new AltDownFilter(this, [this] { PickCategory(); }));
  connect(fields_["CTID"], &QLineEdit::editingFinished, this, &TFrmS5ACmE::CustomerIdLeft);
  // When the name is left and the account name is still blank, the account name is filled from it
  // through half2holoBig5 with the field's 80-byte limit.
  connect(fields_["CTNAME"], &QLineEdit::editingFinished, this, [this] {
    if (fields_["CTACNONAME1"]->text().trimmed().isEmpty()) {
      fields_["CTACNONAME1"]->setText(Q(half2holoBig5(S(fields_["CTNAME"]->text()), 80)));
    }
  });
  // Anything typed into the account name goes through the same conversion when the field is left.
  connect(fields_["CTACNONAME1"], &QLineEdit::editingFinished, this, [this] {
    fields_["CTACNONAME1"]->setText(Q(half2holoBig5(S(fields_["CTACNONAME1"]->text()), 80)));
  });
  connect(fields_["CTBKID1"], &QLineEdit::editingFinished, this, &TFrmS5ACmE::BankLeft);
  connect(fields_["CTBRID1"], &QLineEdit::editingFinished, this, &TFrmS5ACmE::BranchLeft);

  // Each button is bound to a function key.
  save_ = AddButton("BtnSave", Qt::Key_F2);
  delete_ = AddButton("BtnDel", Qt::Key_F4);
  prev_ = AddButton("BtnPrev", Qt::Key_F7);
  next_ = AddButton("BtnNext", Qt::Key_F8);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(save_, &QPushButton::clicked, this, &TFrmS5ACmE::Save);
  connect(delete_, &QPushButton::clicked, this, &TFrmS5ACmE::Delete);
  connect(prev_, &QPushButton::clicked, this, [this] { Step(-1); });
  connect(next_, &QPushButton::clicked, this, [this] { Step(1); });
  connect(exit, &QPushButton::clicked, this, &TFrmS5ACmE::LeaveWindow);
  // Load comes after every widget exists, since it fills fields_, bank_name_, skip_, groups_ and
  // the buttons.
  Load(customer);
  SetupForm(this);
}

// Resets the whole window to one customer, or to a blank form in add mode; Save, Delete and Step
// all end by calling it.
void TFrmS5ACmE::Load(const std::string& customer) {
  customer_ = customer;
  // The new-category, title and remark flags start cleared on every load.
  flags_ = masterdata::CustomerForm();
  SetTitle(add_mode_ ? QStringLiteral("客戶資料　新　增") : QStringLiteral("客戶資料　維　護"));
  std::optional<masterdata::CustomerForm> row;
  if (!add_mode_) row = masterdata::LoadCustomer(*desktop_.session.connectionData, customer);
  tracker_ = TInputTracker();
  for (auto& [column, edit] : fields_) {
    // Blocking signals keeps setText from running Track against a tracker that is only half reset.
    const QSignalBlocker quiet(edit);
    edit->setText(row ? Q(row->Get(column)) : QString());
    // The base is read back from the field rather than the row, so an untouched field compares
    // equal later in Track.
    tracker_.SetBase(column, S(edit->text()));
  }
  // BankLeft reacts only when the code differs from this remembered one, so leaving the field
  // untouched keeps the branch.
  left_bank_ = Trim(S(fields_["CTBKID1"]->text()));
  // The category name is locked only when the loaded category has a known name; in add mode there
  // is no row, so it stays editable.
  fields_["CTGRPNAME"]->setReadOnly(
      row && masterdata::CategoryName(*desktop_.session.connectionPublic, row->Get("CTGRP")));
  bank_name_->setText(row ? Q(BranchName(*desktop_.session.connectionPublic, row->Get("CTBKID1"),
                                         row->Get("CTBRID1")))
                          : QString());
  skip_->setChecked(row && row->skip_id_check);
  // The check box is tracked under the pseudo-column SKIP as the text True or False.
  tracker_.SetBase("SKIP", skip_->isChecked() ? "True" : "False");
  // The customer id is the record's key and is typed only in add mode.
  fields_["CTID"]->setReadOnly(!add_mode_);
  for (QPushButton* b : {delete_, prev_, next_}) b->setVisible(!add_mode_);
  // groups_loaded_ keeps the rows as loaded; Save passes it beside GroupsNow so the two can be
  // compared.
  groups_loaded_ = add_mode_
                       ? std::vector<masterdata::CustomerGroupRow>{}
                       : masterdata::CustomerGroups(*desktop_.session.connectionData, customer);
  groups_->setRowCount(0);
  groups_->setVisible(!add_mode_);
  for (const masterdata::CustomerGroupRow& g : groups_loaded_) {
    const int r = groups_->rowCount();
    groups_->insertRow(r);
    const std::string cells[] = {g.GRPCODE, g.GRPNAME, g.PAYTYPE, g.PAYCODE, g.ACNO};
    for (int c = 0; c < 5; ++c) groups_->setItem(r, c, new QTableWidgetItem(Q(cells[c])));
    for (int c = 5; c < 7; ++c) {
      auto* box = new QComboBox(groups_);
      box->addItems({kYes, kNo});
      // Index 0 means yes and 1 means no; column 5 shows verified and column 6 old_customer.
      box->setCurrentIndex((c == 5 ? g.verified : g.old_customer) ? 0 : 1);
      // Connected after the index is set, so building the box does not mark the groups as touched.
      connect(box, &QComboBox::currentIndexChanged, this, [this] {
        groups_touched_ = true;
        Track();
      });
      groups_->setCellWidget(r, c, box);
    }
  }
  // Cleared for each load, since switches made on the previous customer no longer apply.
  groups_touched_ = false;
  if (!add_mode_) {
    // The customer's position in order_; an id not found gives an index equal to the size.
    const auto it = std::find(order_.begin(), order_.end(), customer);
    UpdateNavButtons(static_cast<int>(it - order_.begin()), static_cast<int>(order_.size()), prev_,
                     next_, nullptr, delete_);
  }
  // Save starts disabled; only Track turns it on again.
  save_->setEnabled(false);
  // Add mode starts at the category, which also supplies the next customer number; edit mode
  // starts at the name, since the id is locked.
  fields_[add_mode_ ? "CTGRP" : "CTNAME"]->setFocus();
}

// Sets a yes/no box by row and column; a cell without a combo box is left alone.
void TFrmS5ACmE::SetGroupFlag(int row, int column, bool yes) {
  if (auto* box = qobject_cast<QComboBox*>(groups_->cellWidget(row, column))) {
    box->setCurrentIndex(yes ? 0 : 1);
  }
}

// Copies the loaded rows and overwrites only the two flags from the boxes. The loop stops at the
// shorter of table and list, so rows pair up by index with groups_loaded_.
std::vector<masterdata::CustomerGroupRow> TFrmS5ACmE::GroupsNow() const {
  std::vector<masterdata::CustomerGroupRow> now = groups_loaded_;
  for (int r = 0; r < groups_->rowCount() && r < static_cast<int>(now.size()); ++r) {
    now[static_cast<std::size_t>(r)].verified =
        qobject_cast<QComboBox*>(groups_->cellWidget(r, 5))->currentText() == kYes;
    now[static_cast<std::size_t>(r)].old_customer =
        qobject_cast<QComboBox*>(groups_->cellWidget(r, 6))->currentText() == kYes;
  }
  return now;
}

// Save is enabled while any field or the check box differs from its base, or a group box has been
// switched; switching a box back still leaves groups_touched_ set.
void TFrmS5ACmE::Track() {
  for (auto& [column, edit] : fields_) tracker_.SetCurrent(column, S(edit->text()));
  tracker_.SetCurrent("SKIP", skip_->isChecked() ? "True" : "False");
  save_->setEnabled(tracker_.IsModified() || groups_touched_);
}

// A blank code changes nothing. A known code fills and locks the name; an unknown one unlocks it
// for typing. In add mode an empty customer id then gets the next number for that category.
void TFrmS5ACmE::CategoryLeft() {
  const std::string code = Trim(S(fields_["CTGRP"]->text()));
  if (code.empty()) return;
  const std::optional<std::string> phrase =
      masterdata::CategoryName(*desktop_.session.connectionPublic, code);
  if (phrase) fields_["CTGRPNAME"]->setText(Q(*phrase));
  fields_["CTGRPNAME"]->setReadOnly(phrase.has_value());
  if (add_mode_ && fields_["CTID"]->text().trimmed().isEmpty()) {
    fields_["CTID"]->setText(
        Q(masterdata::NextCustomerNumber(*desktop_.session.connectionData, code)));
  }
}

// Asks the data store whether the typed number may be used; on refusal the message is shown, then
// the field the check names is cleared and focused.
void TFrmS5ACmE::CustomerIdLeft() {
  const masterdata::CustomerCheck taken = masterdata::CheckCustomerNumberOnLeave(
      *desktop_.session.connectionData, add_mode_, S(fields_["CTID"]->text()));
  if (!taken) return;
  QLineEdit* number = fields_.at(masterdata::CustomerColumnOf(taken.field));
  ShowRefusal(this, taken);
  number->clear();
  number->setFocus();
}

void TFrmS5ACmE::PickCategory() {
  QStringList items, codes;
  for (const masterdata::Phrase& p :
       masterdata::CategoryPhrases(*desktop_.session.connectionPublic)) {
    codes << Q(p.code);
    // The code is padded on the right to 3 characters so the names line up.
    items << Q(StrLeny(p.code, ' ', 3, FillSide::kRight) + "  " + p.text);
  }
  // The new-entry line is always last, so its index equals codes.size().
  items << kNew;
  QLineEdit* field = fields_["CTGRP"];
  // indexOf gives -1 for a code not in the list; max turns that into the first line.
  const int current = std::max(0, static_cast<int>(codes.indexOf(field->text().trimmed())));
  const int i = DropDown(field, items, current);
  // Focus returns to the field whether or not a line was taken.
  field->setFocus();
  if (i < 0) return;
  if (i == codes.size()) {
    // A new category: in add mode the clerk starts the customer over; in edit mode only the
    // category is typed again.
    flags_.new_category = true;
    for (auto& [column, edit] : fields_) {
      if (add_mode_ || column == "CTGRP" || column == "CTGRPNAME") edit->clear();
    }
    // The name must now be typed, so it is unlocked even if an earlier code had locked it.
    fields_["CTGRPNAME"]->setReadOnly(false);
    fields_["CTGRP"]->setFocus();
    return;
  }
  fields_["CTGRP"]->setText(codes[i]);
  // Rerunning the leave logic makes the name, and in add mode the customer id, follow the chosen
  // code.
  CategoryLeft();
}

void TFrmS5ACmE::BankLeft() {
  // A picker sets these fields and moves focus itself, so the leave handler stays out while one
  // runs.
  if (picking_) return;
  const std::string bank = Trim(S(fields_["CTBKID1"]->text()));
  // Leaving with the same code keeps the branch and the name label.
  if (bank == left_bank_) return;
  left_bank_ = bank;
  // A different bank makes the old branch meaningless.
  fields_["CTBRID1"]->clear();
  // A bank counts as participating when some BankList line starts with the code and a space, e.g.
  // code 123 matches a line beginning "123 ". An empty code matches nothing.
  const bool participating = std::any_of(
      desktop_.session.state.BankList.begin(), desktop_.session.state.BankList.end(),
      [&bank](const std::string& line) { return !bank.empty() && line.rfind(bank + " ", 0) == 0; });
  if (participating) {
    bank_name_->setText(Q(BankName(*desktop_.session.connectionPublic, bank)));
    fields_["CTBRID1"]->setFocus();
  } else if (!bank.empty()) {
    PickBank();
  }
}

void TFrmS5ACmE::BranchLeft() {
  if (picking_) return;
  const std::string branch = Trim(S(fields_["CTBRID1"]->text()));
  // A blank branch is not checked.
  if (branch.empty()) return;
  const std::string name =
      BranchName(*desktop_.session.connectionPublic, S(fields_["CTBKID1"]->text()), branch);
  // An unknown branch for this bank opens the branch list instead of showing a name.
  if (name.empty()) {
    PickBranch();
    return;
  }
  bank_name_->setText(Q(name));
}

void TFrmS5ACmE::PickBank() {
  // picking_ stays set for the whole pick, including the nested PickBranch, and is restored on
  // return.
  const QScopedValueRollback<bool> picking(picking_, true);
  QStringList items;
  for (const std::string& line : desktop_.session.state.BankList) items << Q(line);
  const int i =
      PickFromList(this, QStringLiteral("銀行代碼"), items, fields_["CTBKID1"]->text(), 0, 3);
  if (i < 0) return;
  // List lines are a 3-character code, a space and the name: left(3) is the code and mid(4) the
  // name.
  fields_["CTBKID1"]->setText(items[i].left(3));
  left_bank_ = S(items[i].left(3));
  fields_["CTBRID1"]->clear();
  bank_name_->setText(items[i].mid(4));
  // Goes straight on to the branch list for the new bank.
  PickBranch();
}

void TFrmS5ACmE::PickBranch() {
  const QScopedValueRollback<bool> picking(picking_, true);
  QStringList items;
  for (const masterdata::BankRecord& b :
       masterdata::BranchesOf(*desktop_.session.connectionPublic, S(fields_["CTBKID1"]->text()))) {
    items << Q(b.BKBRANCH + " " + b.BKNAME);
  }
  // When no branches come back, no list is shown.
  if (items.isEmpty()) return;
  const int i =
      PickFromList(this, QStringLiteral("分行代碼"), items, fields_["CTBRID1"]->text(), 0, 4);
  if (i < 0) return;
  // A 4-character branch code and a space come first, so mid(5) is the name.
  fields_["CTBRID1"]->setText(items[i].left(4));
  bank_name_->setText(items[i].mid(5));
  // With bank and branch set, focus moves on to the account number.
  fields_["CTACNO1"]->setFocus();
}

void TFrmS5ACmE::PickTitle(const std::string& column) {
  QStringList items, titles;
  for (const masterdata::Phrase& p : masterdata::TitlePhrases(*desktop_.session.connectionPublic)) {
    titles << Q(p.text);
    // The title is padded to 40 characters with its code after it.
    items << Q(StrLeny(p.text, ' ', 40, FillSide::kRight) + "   " + p.code);
  }
  items << kNew;
  const int i = PickFromList(this, QStringLiteral("職稱"), items, fields_[column]->text(), 0, 40);
  if (i < 0) return;
  // fresh is true only for the new-entry line at the end.
  const bool fresh = i == titles.size();
  (column == "CTTITLEC1" ? flags_.new_title1 : flags_.new_title2) = fresh;
  fields_[column]->setText(fresh ? QString() : titles[i]);
  // A chosen title locks the field; the new-entry line clears and unlocks it for typing.
  fields_[column]->setReadOnly(!fresh);
  fields_[column]->setFocus();
}

void TFrmS5ACmE::PickRemark() {
  QStringList items;
  for (const std::string& text : masterdata::RemarkTexts(*desktop_.session.connectionPublic)) {
    items << Q(text);
  }
  // Counted before the new-entry line is appended, so count is that line's index.
  const int count = static_cast<int>(items.size());
  items << kNew;
  const int i =
      PickFromList(this, QStringLiteral("備註"), items, fields_["CTREMARK"]->text(), 0, 80);
  if (i < 0) return;
  flags_.new_remark = i == count;
  fields_["CTREMARK"]->setText(flags_.new_remark ? QString() : items[i]);
  fields_["CTREMARK"]->setFocus();
}

// TFrmSerRemark::Pick is handed the two code fields to fill; the name label is then refreshed from
// whatever they hold.
void TFrmS5ACmE::SearchByShortName() {
  TFrmSerRemark::Pick(desktop_, short_search_->text(), fields_["CTBKID1"], fields_["CTBRID1"],
                      this);
  bank_name_->setText(Q(BranchName(*desktop_.session.connectionPublic,
                                   S(fields_["CTBKID1"]->text()), S(fields_["CTBRID1"]->text()))));
}

void TFrmS5ACmE::Save() {
  // Starts from flags_ so the new-category, title and remark flags travel with the values.
  masterdata::CustomerForm form = flags_;
  for (auto& [column, edit] : fields_) form.values[column] = S(edit->text());
  form.skip_id_check = skip_->isChecked();
  // Validation runs first; a refusal stops the save before anything is written.
  const masterdata::CustomerCheck check = masterdata::ValidateCustomer(
      *desktop_.session.connectionPublic, form, desktop_.session.state.TodayROC);
  if (check) {
    Refuse(check);
    return;
  }
  const masterdata::CustomerSave r = masterdata::SaveCustomer(
      *desktop_.session.connectionPublic, *desktop_.session.connectionData, form, add_mode_,
      groups_loaded_, GroupsNow(), desktop_.session.state.UserID, desktop_.clock);
  if (!r.ok()) {
    Refuse(r.refusal);
    return;
  }
  ShowStatusNote(buttonBar(), Q(r.notice));
  // After a save, add mode reloads a blank form for the next customer; edit mode reloads the saved
  // record, so the tracker's base matches what was stored and Save goes disabled.
  Load(add_mode_ ? std::string() : form.Get("CTID"));
}

// Shows the refusal and focuses the field it names, when that field is on the form.
void TFrmS5ACmE::Refuse(const Refusal<masterdata::CustomerField>& refusal) {
  ShowRefusal(this, refusal);
  auto it = fields_.find(masterdata::CustomerColumnOf(refusal.field));
  if (it != fields_.end()) it->second->setFocus();
}

void TFrmS5ACmE::Delete() {
  if (!ConfirmDelete(this)) return;
  // The editor's own Delete button asks for confirmation before removing customer_.
  masterdata::DeleteCustomer(*desktop_.session.connectionData, customer_);
  ShowStatusNote(buttonBar(), QStringLiteral("資料已刪除"));
  // RemoveFromOrder drops the id from order_ and returns the id to show next; an empty result
  // means none remain, so the window closes.
  const std::string next = RemoveFromOrder(order_, customer_);
  if (next.empty()) {
    Leave();
    return;
  }
  Load(next);
}

void TFrmS5ACmE::Step(int delta) {
  // An enabled Save means unsaved edits, which need confirmation before moving; an empty target
  // leaves the window as it is.
  if (save_->isEnabled() && !ConfirmDiscard(this)) return;
  const std::string target = StepInOrder(order_, customer_, delta);
  if (!target.empty()) Load(target);
}

void TFrmS5ACmE::LeaveWindow() {
  // The same unsaved-edit check as Step, before closing.
  if (save_->isEnabled() && !ConfirmDiscard(this)) return;
  Leave();
}

// ---------------------------------------------------------------- maintenance list

namespace {
// Converts the list column definitions: field name as Latin-1, title as UTF-8.
std::vector<GridColumn> CustomerColumns() {
  std::vector<GridColumn> columns;
  for (const masterdata::CustomerListColumn& c : masterdata::CustomerListColumns()) {
    columns.push_back({QString::fromLatin1(c.field), QString::fromUtf8(c.title), c.width_chars});
  }
  return columns;
}
}  // namespace

// Lists CTBASE in the data store, keyed by CTPKEY.
TFrmS5ACmG::TFrmS5ACmG(Desktop& desktop, QWidget* parent)
    : TFrmTableList(QStringLiteral("客戶資料維護"), *desktop.session.connectionData,
                    db::DbKind::kData, "CTBASE", CustomerColumns(), "CTPKEY", parent),
      desktop_(desktop) {
  setObjectName("TFrmS5ACmG");
  // Customers are added elsewhere, so the list's add button is hidden.
  addButton()->hide();
  auto* row = new QHBoxLayout;
  // Two independent choices side by side: each needs its own exclusive group.
  auto* mode_group = new QButtonGroup(this);
  auto* sort_group = new QButtonGroup(this);
  const char* modes[3] = {"用戶編號", "客戶名稱", "客戶類別"};
  for (int i = 0; i < 3; ++i) {
    search_modes_[i] = new QRadioButton(QString::fromUtf8(modes[i]), this);
    mode_group->addButton(search_modes_[i]);
    row->addWidget(search_modes_[i]);
    // Switching the search mode clears the key, so old text is not matched against the new column.
    connect(search_modes_[i], &QRadioButton::clicked, this, [this] { search_->clear(); });
  }
  search_modes_[0]->setChecked(true);
  search_ = new QLineEdit(this);
  row->addWidget(new QLabel(QStringLiteral("搜尋鍵值"), this));
  row->addWidget(search_);
  row->addWidget(new QLabel(QStringLiteral("資料排序："), this));
  const char* sorts[3] = {"不排序", "用戶編號", "客戶名稱"};
  for (int i = 0; i < 3; ++i) {
    sorts_[i] = new QRadioButton(QString::fromUtf8(sorts[i]), this);
    sort_group->addButton(sorts_[i]);
    row->addWidget(sorts_[i]);
    connect(sorts_[i], &QRadioButton::clicked, this, [this, i] { SetSort(i); });
  }
  sorts_[0]->setChecked(true);
  count_ = new QLabel(this);
  row->addWidget(count_);
  content()->insertLayout(0, row);
  connect(search_, &QLineEdit::textChanged, this, &TFrmS5ACmG::Search);
  QPushButton* print = AddButton("BtnPrint", Qt::Key_F9);
  connect(print, &QPushButton::clicked, this, &TFrmS5ACmG::Print);
  // Opens a modal editor for the current row's CTID, passing Order() so its Prev and Next follow
  // this list's sort.
  on_edit = [this](std::int64_t) {
    TFrmS5ACmE editor(desktop_, S(CurrentValue("CTID")), Order(), this);
    editor.exec();
  };
  // Returns false when the user declines and true after deleting the current row's customer.
  on_delete = [this](std::int64_t) {
    if (!ConfirmDelete(this)) return false;
    masterdata::DeleteCustomer(*desktop_.session.connectionData, S(CurrentValue("CTID")));
    return true;
  };
  // The English locale groups digits with commas, e.g. 12,345.
  count_->setText(QStringLiteral("資料筆數：") +
                  QLocale(QLocale::English).toString(model()->TotalRows()));
  SetupForm(this);
}

// Keys go to the list base unchanged.
void TFrmS5ACmG::keyPressEvent(QKeyEvent* event) { TFrmTableList::keyPressEvent(event); }

// Sort 0 is key order, 1 customer id, 2 name with the id breaking ties.
void TFrmS5ACmG::SetSort(int sort) {
  sort_ = sort;
  model()->SetOrder(sort == 0 ? "CTPKEY" : sort == 1 ? "CTID" : "CTNAME, CTID");
}

// For sort 2 the range column is CTIDNO rather than the name, matching the third pair of range
// captions in Print.
std::string TFrmS5ACmG::RangeColumn() const {
  return sort_ == 0 ? "CTPKEY" : sort_ == 1 ? "CTID" : "CTIDNO";
}

// The editor's walk order comes from the data store for the current sort.
std::vector<std::string> TFrmS5ACmG::Order() const {
  return masterdata::CustomerIdsInOrder(*desktop_.session.connectionData, sort_);
}

// Runs on every text change. A blank key leaves the selection alone; mode 0 searches ids, 1 names,
// 2 categories, and no match also leaves the selection as it was.
void TFrmS5ACmG::Search() {
  const std::string text = Trim(S(search_->text()));
  if (text.empty()) return;
  const int search = search_modes_[0]->isChecked() ? 0 : search_modes_[1]->isChecked() ? 1 : 2;
  const std::optional<std::int64_t> id =
      masterdata::FindCustomerStartingWith(*desktop_.session.connectionData, search, sort_, text);
  if (id) SelectId(*id);
}

// Builds the listing for the range column of the current sort, between low and high.
report::ReportDocument TFrmS5ACmG::Report(const std::string& low, const std::string& high) const {
  return masterdata::CustomerListReport(*desktop_.session.connectionData, RangeColumn(), low, high,
                                        desktop_.session.state.CompanyName,
                                        desktop_.session.state.TodayROC);
}

void TFrmS5ACmG::Print() {
  // The range: first and last value in the current order.
  const std::string column = RangeColumn();
  // Starts the range dialog at the first and last values of the range column.
  const auto [low, high] =
      masterdata::CustomerRangeBounds(*desktop_.session.connectionData, column);
  TFrmBase range(QStringLiteral("列印範圍"), this);
  auto* form = new QFormLayout;
  // Caption pairs indexed by sort_, in the same order as RangeColumn's columns.
  const QString names[3][2] = {{QStringLiteral("起始資料序號"), QStringLiteral("終止資料序號")},
                               {QStringLiteral("起始用戶編號"), QStringLiteral("終止用戶編號")},
                               {QStringLiteral("起始統編字號"), QStringLiteral("終止統編字號")}};
  auto* from = new QLineEdit(Q(low), &range);
  auto* to = new QLineEdit(Q(high), &range);
  form->addRow(names[sort_][0] + "：", from);
  form->addRow(names[sort_][1] + "：", to);
  range.content()->addLayout(form);
  QPushButton* ok = range.AddButton("BtnOK", Qt::Key_F2);
  QPushButton* exit = range.AddButton("BtnExit", Qt::Key_F10);
  // OK closes the dialog as accepted; any other result ends Print below.
  connect(ok, &QPushButton::clicked, &range, [&range] { range.Leave(QDialog::Accepted); });
  connect(exit, &QPushButton::clicked, &range, [&range] { range.Leave(); });
  SetupForm(&range);
  // range lives on the stack, and from and to are its children, so they stay readable until Print
  // returns.
  if (range.exec() != QDialog::Accepted) return;

  TPrintPanel panel(desktop_.user_settings, "TFrmS5ACmG",
                    {OutputKind::kPrinter, OutputKind::kPreview, OutputKind::kExcelOpen,
                     OutputKind::kExcelFile, OutputKind::kText},
                    this);
  if (panel.exec() != QDialog::Accepted) return;
  const report::ReportDocument doc = Report(S(from->text()), S(to->text()));
  // The row count is shown before any output, for every kind.
  ShowMessage(this, Box::kInfo, QStringLiteral("資料筆數 %1").arg(doc.rows.size()));
  switch (panel.kind()) {
    case OutputKind::kPrinter:
      report::PrintWithDialog(doc, this);
      break;
    case OutputKind::kPreview:
      report::ShowPreview(doc, this);
      break;
    case OutputKind::kText: {
      // An existing file is overwritten only after the user confirms.
      if (QFileInfo::exists(panel.path()) &&
          !AskOkCancel(this, Box::kInfo, QString::fromUtf8(kFileExistsQuestion))) {
        return;
      }
      std::size_t rows = 0;
      std::string message;
      masterdata::WriteCustomerList(*desktop_.session.connectionData, S(panel.path()), column,
                                    S(from->text()), S(to->text()), desktop_.session.state.TodayROC,
                                    &rows, &message);
      // The file's folder is stored in the user settings after the write.
      desktop_.user_settings.Write(kSettingPrintCopyPath,
                                   S(QFileInfo(panel.path()).absolutePath()));
      ShowMessage(this, Box::kInfo, Q(message));
      break;
    }
    case OutputKind::kExcelFile:
    case OutputKind::kExcelOpen: {
      // The workbook holds what the grid shows, for the rows of the range.
      const SheetLayout sheet = masterdata::CustomerListSheet(
          *desktop_.session.connectionData, column, S(from->text()), S(to->text()));
      // The same sheet serves both Excel kinds; the flag tells them apart.
      SpreadsheetOutput(this, sheet, panel.kind() == OutputKind::kExcelOpen, panel.path());
      break;
    }
  }
}

}  // namespace duvo::ui
