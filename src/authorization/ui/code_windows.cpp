/*
 * Provides the windows for maintaining the authorization code tables and the company's key sets.
 * TFrmS01ABG copies one kind's codes into a work table and shows them in a grid. A hidden panel
 * opens for inserting or editing, and while that panel is visible the F2 button saves instead of
 * adding. TFrmS8DSetE edits one KEYSET record through a map of column-keyed fields: Load fills the
 * fields and the tracker's base values, Track enables saving once anything differs, and Save,
 * Delete and Step each end by loading another record. TFrmS8DSetG lists KEYSET and checks each
 * operation's preconditions before it opens that editor modally.
 */
#include "authorization/ui/code_windows.h"

#include <QFormLayout>
#include <QKeyEvent>

#include "core/big5_text.h"
#include "core/statements.h"
#include "shared/strings.h"

namespace duvo::ui {

using authorization::Kind;

// Kind(kind) supplies the window title, the code field's maximum length and its label, so the same
// window serves every code kind.
TFrmS01ABG::TFrmS01ABG(Desktop& desktop, int kind, QWidget* parent)
    : TFrmBase(QString::fromUtf8(Kind(kind).title), parent), desktop_(desktop), kind_(kind) {
  setObjectName("TFrmS01ABG");
  grid_ = new TWorkGrid(this);
  grid_->setMinimumSize(600, 320);
  content()->addWidget(grid_);
  panel_ = new QWidget(this);
  auto* form = new QFormLayout(panel_);
  panel_label_ = new QLabel(panel_);
  code_ = new QLineEdit(panel_);
  code_->setMaxLength(static_cast<int>(Kind(kind).length));
  // The filter is parented to the window, so Qt deletes it together with the window.
  code_->installEventFilter(new DigitKeyFilter(this));
  hint_ = new Big5LineEdit(40, panel_);
  form->addRow(panel_label_);
  form->addRow(QString::fromUtf8(Kind(kind).label) + "：", code_);
  form->addRow(QStringLiteral("備註："), hint_);
  content()->addWidget(panel_);
  // The panel starts hidden, and its visibility serves as the mode flag: the F2 handler,
  // UpdateSave, Delete and Exit all check it to tell browsing from editing.
  panel_->hide();
  add_ = AddButton("BtnAdd", Qt::Key_F2);
  delete_ = AddButton("BtnDel", Qt::Key_F4);
  edit_ = AddButton("BtnEdit", Qt::Key_F5);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  // F2 has two roles. While the panel is open it saves the panel; otherwise it opens a blank panel
  // for a new code.
  connect(add_, &QPushButton::clicked, this, [this] {
    if (panel_->isVisible()) {
      Save();
    } else {
      StartInsert();
    }
  });
  connect(edit_, &QPushButton::clicked, this, &TFrmS01ABG::StartEdit);
  // The double-click goes through edit_'s click(), which does nothing while the button is
  // disabled, that is, while Refill found no rows.
  connect(grid_, &QTableView::doubleClicked, edit_, &QPushButton::click);
  connect(delete_, &QPushButton::clicked, this, &TFrmS01ABG::Delete);
  connect(exit, &QPushButton::clicked, this, &TFrmS01ABG::Exit);
  // Both edits re-run UpdateSave on every keystroke, so F2 is enabled only while something differs
  // from the loaded values.
  connect(code_, &QLineEdit::textChanged, this, &TFrmS01ABG::UpdateSave);
  connect(hint_, &QLineEdit::textChanged, this, &TFrmS01ABG::UpdateSave);
  // Enter moves from the code to the remark. Enter in the remark then moves to F2 if there is
  // something to save, or back to the code.
  connect(code_, &QLineEdit::returnPressed, hint_, qOverload<>(&QWidget::setFocus));
  connect(hint_, &QLineEdit::returnPressed, this, [this] {
    (add_->isEnabled() ? static_cast<QWidget*>(add_) : code_)->setFocus();
  });
  // The grid reads the scratch table WkAcmSet on the work connection, not the public table, so
  // Refill must copy the data over before each reload.
  model_ = std::make_unique<WorkTableModel>(
      *desktop.session.connectionWork, "WkAcmSet",
      std::vector<GridColumn>{{"WKCODE", QString::fromUtf8(Kind(kind).label) + "   ", 15},
                              {"WKCODEHINT", QStringLiteral("備註"), 50}},
      "WKCODE");
  grid_->setWorkModel(model_.get());
  // Fills the grid before SetupForm so the window opens with the current codes and with the delete
  // and edit buttons set correctly.
  Refill();
  SetupForm(this);
}

// Copies this kind's codes from the public connection into the work table, then reloads the model.
// Delete and edit are enabled only when rows exist, and the first row is selected if nothing is
// current, so both buttons always have a target row.
void TFrmS01ABG::Refill() {
  authorization::FillCodeWorkTable(*desktop_.session.connectionPublic,
                                   *desktop_.session.connectionWork, kind_);
  model_->Reload();
  const bool any = model_->TotalRows() > 0;
  delete_->setEnabled(any);
  edit_->setEnabled(any);
  if (any && !grid_->currentIndex().isValid()) grid_->selectRow(0);
}

// Compares the live texts with the base values captured by StartInsert (both empty) or StartEdit.
// For example, editing the remark "A" to "AB" enables F2, and typing it back to "A" disables it
// again.
void TFrmS01ABG::UpdateSave() {
  if (!panel_->isVisible()) return;
  add_->setEnabled(code_->text() != base_code_ || hint_->text() != base_hint_);
}

// Sets up a new entry: the code becomes editable, both fields and their bases are cleared, delete
// and edit are hidden while the panel is open, and F2 becomes the save key but stays disabled
// until something is typed.
void TFrmS01ABG::StartInsert() {
  inserting_ = true;
  panel_label_->setText(QStringLiteral("新增"));
  code_->setReadOnly(false);
  code_->setStyleSheet(QString());
  code_->clear();
  hint_->clear();
  base_code_.clear();
  base_hint_.clear();
  panel_->show();
  delete_->hide();
  edit_->hide();
  add_->setText(QStringLiteral("F2：存檔"));
  add_->setEnabled(false);
  code_->setFocus();
}

// Does nothing without a current row. The stored values are trimmed before they become the bases,
// so padded database values compare equal to the text shown. The code is made read-only and blue,
// so only the remark can change.
void TFrmS01ABG::StartEdit() {
  const QModelIndex index = grid_->currentIndex();
  if (!index.isValid()) return;
  inserting_ = false;
  panel_label_->setText(QStringLiteral("維護"));
  base_code_ = model_->Value(index.row(), "WKCODE").trimmed();
  base_hint_ = model_->Value(index.row(), "WKCODEHINT").trimmed();
  code_->setText(base_code_);
  hint_->setText(base_hint_);
  code_->setReadOnly(true);
  code_->setStyleSheet("color: blue;");
  panel_->show();
  delete_->hide();
  edit_->hide();
  add_->setText(QStringLiteral("F2：存檔"));
  add_->setEnabled(false);
  hint_->setFocus();
}

// The first call passes the insert flag, false and the base remark. If the result asks for an
// overwrite answer, the user must agree, and the call is repeated with both flags true. Declining
// or a failure leaves the panel open with focus on the code.
void TFrmS01ABG::Save() {
  db::Connection& pub = *desktop_.session.connectionPublic;
  authorization::CodeSave r = authorization::SaveCode(pub, kind_, S(code_->text()),
                                                      S(hint_->text()), inserting_, false,
                                                      S(base_hint_));
  if (r.needs_overwrite_answer) {
    if (!AskYesNo(this, Box::kNotice, Q(r.message))) {
      code_->setFocus();
      return;
    }
    // The repeat call always passes true as the insert flag, even when the panel was opened for
    // editing, and it omits the base remark.
    r = authorization::SaveCode(pub, kind_, S(code_->text()), S(hint_->text()), true, true);
  }
  if (!r.ok) {
    ShowMessage(this, Box::kNotice, Q(r.message));
    code_->setFocus();
    return;
  }
  Refill();
  // An edit closes the panel. An insert keeps the panel open and blank so another code can be
  // entered at once.
  if (!inserting_) {
    ClosePanel();
    return;
  }
  code_->clear();
  hint_->clear();
  add_->setEnabled(false);
  code_->setFocus();
}

// Deletes the selected row, identified by both its code and its remark, and only after the user
// confirms. If the panel is open it is closed first, and ClosePanel already refills, so a second
// Refill follows.
void TFrmS01ABG::Delete() {
  const QModelIndex index = grid_->currentIndex();
  if (!index.isValid()) return;
  if (!AskYesNoTitled(this, QStringLiteral("刪除確認視窗"),
                      QStringLiteral("確定要刪除資料？刪除就無法復原！"))) {
    return;
  }
  authorization::DeleteCode(*desktop_.session.connectionPublic, kind_,
                            S(model_->Value(index.row(), "WKCODE")),
                            S(model_->Value(index.row(), "WKCODEHINT")));
  if (panel_->isVisible()) ClosePanel();
  Refill();
}

// Returns the window to browsing: F2 reads as add again and is enabled, the code field is unlocked
// and cleared, and Refill decides whether delete and edit are enabled from the row count.
void TFrmS01ABG::ClosePanel() {
  panel_->hide();
  add_->setText(QStringLiteral("F2：新增"));
  add_->setEnabled(true);
  delete_->show();
  edit_->show();
  code_->setReadOnly(false);
  code_->setStyleSheet(QString());
  code_->clear();
  hint_->clear();
  Refill();
}

// With the panel closed, F10 leaves the window. With it open, F10 only closes the panel. Unsaved
// changes prompt only in edit mode; an unsaved new entry is dropped without asking.
void TFrmS01ABG::Exit() {
  if (!panel_->isVisible()) {
    Leave();
    return;
  }
  if (!inserting_ && (code_->text() != base_code_ || hint_->text() != base_hint_) &&
      !AskYesNo(this, Box::kNotice, QStringLiteral("資料已經異動，是否要放棄？"))) {
    return;
  }
  ClosePanel();
}

// ---------------------------------------------------------------- key sets

namespace {

// Names a KEYSET code column and its caption. kPickSources drives both the four picker rows built
// in the constructor and the caption lookup in OpenList.
struct PickSource {
  const char* column;
  const char* caption;
};

const PickSource kPickSources[] = {
    {"TRNTYPE", "轉帳類別"},
    {"PAYTYPE", "繳費類別"},
    {"PAYCODE", "費用代號"},
    {"ACTIN", "入帳帳號"},
};

}  // namespace

// pkind 0 puts the dialog in add mode, and add_mode_ never changes afterwards; later Loads only
// swap the record shown.
TFrmS8DSetE::TFrmS8DSetE(Desktop& desktop, std::int64_t pkind, QWidget* parent)
    : TFrmBase(QStringLiteral("組別代號設定"), parent),
      desktop_(desktop),
      add_mode_(pkind == 0),
      pkind_(pkind) {
  setObjectName("TFrmS8DSetE");
  auto* form = new QFormLayout;
  // fields_ holds every edit, including SETID and SETNAME, while labels_ holds only the picker
  // columns, so code that uses labels_ skips those two fields.
  auto* setid = new Big5LineEdit(10, this);
  setid->setUpperCase(true);
  setid->setChars(Big5LineEdit::Chars::kAlnum);
  fields_["SETID"] = setid;
  fields_["SETNAME"] = new Big5LineEdit(50, this);
  form->addRow(QStringLiteral("組別代碼："), fields_["SETID"]);
  form->addRow(QStringLiteral("組別名稱："), fields_["SETNAME"]);
  // Each picker column gets a read-only edit, a button that opens its list, and a label for the
  // chosen code's description. The column name is copied into the lambda as a std::string.
  for (const PickSource& source : kPickSources) {
    auto* edit = new QLineEdit(this);
    edit->setReadOnly(true);
    auto* button = new QPushButton(QStringLiteral("…"), this);
    auto* label = new QLabel(this);
    auto* row = new QHBoxLayout;
    row->addWidget(edit);
    row->addWidget(button);
    row->addWidget(label, 1);
    form->addRow(QString::fromUtf8(source.caption) + "：", row);
    fields_[source.column] = edit;
    labels_[source.column] = label;
    const std::string column = source.column;
    connect(button, &QPushButton::clicked, this, [this, column] { OpenList(column); });
  }
  content()->addLayout(form);
  save_ = AddButton("BtnSave", Qt::Key_F2);
  delete_ = AddButton("BtnDel", Qt::Key_F4);
  prev_ = AddButton("BtnPrev", Qt::Key_F7);
  next_ = AddButton("BtnNext", Qt::Key_F8);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(save_, &QPushButton::clicked, this, &TFrmS8DSetE::Save);
  connect(delete_, &QPushButton::clicked, this, &TFrmS8DSetE::Delete);
  connect(prev_, &QPushButton::clicked, this, [this] { Step(-1); });
  connect(next_, &QPushButton::clicked, this, [this] { Step(1); });
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  // Connected after all six fields exist, so a change to any field reaches Track.
  for (auto& [column, edit] : fields_) {
    connect(edit, &QLineEdit::textChanged, this, [this] { Track(); });
  }
  Load(pkind);
  SetupForm(this);
}

// Finds the trimmed code in a fresh Choices query and shows that entry's hint; an unknown or empty
// code clears the label. It queries the database on every call.
void TFrmS8DSetE::Describe(const std::string& column) {
  if (!labels_.count(column)) return;
  std::string hint;
  const std::string code = Trim(S(fields_[column]->text()));
  for (const authorization::CodeEntry& e : Choices(column)) {
    if (e.code == code) {
      hint = e.hint;
      break;
    }
  }
  labels_[column]->setText(Q(hint));
}

// Queried anew on every call through both the public and the data connection, so each list
// reflects the current tables.
std::vector<authorization::CodeEntry> TFrmS8DSetE::Choices(const std::string& column) const {
  return authorization::KeySetChoices(*desktop_.session.connectionPublic,
                                      *desktop_.session.connectionData, column);
}

// Builds parallel display and code lists. Each code is padded on the right to its Big5 width, but
// to at least 8; for example "01" becomes 8 wide before the hint, and a 10-wide code stays 10. An
// empty list returns without a dialog, and the picked index selects from the codes list.
void TFrmS8DSetE::OpenList(const std::string& column) {
  for (const PickSource& source : kPickSources) {
    if (column != source.column) continue;
    QStringList items;
    QStringList codes;
    for (const authorization::CodeEntry& e : Choices(column)) {
      codes << Q(e.code);
      items << Q(
          StrLeny(e.code, ' ', std::max<std::size_t>(8, Big5Width(e.code)), FillSide::kRight) +
          e.hint);
    }
    if (items.isEmpty()) return;
    const int i = PickFromList(this, QString::fromUtf8(source.caption), items,
                               fields_[column]->text(), 0, 8);
    if (i >= 0) Choose(column, codes[i]);
  }
}

// setText fires textChanged and so Track; Describe then refreshes the description label.
void TFrmS8DSetE::Choose(const std::string& column, const QString& code) {
  fields_[column]->setText(code);
  Describe(column);
}

// Resets the tracker and, in edit mode, reads the stored record. Fields without a stored value are
// cleared. Each field's base is recorded after its text is set, and save is disabled at the end to
// override the Track calls fired while fields were being filled.
void TFrmS8DSetE::Load(std::int64_t pkind) {
  pkind_ = pkind;
  tracker_ = TInputTracker();
  SetTitle(add_mode_ ? QStringLiteral("組別代號設定　新  增") : QStringLiteral("組別代號設定　維  護"));
  std::optional<authorization::KeySetForm> stored;
  if (!add_mode_) stored = authorization::LoadKeySet(*desktop_.session.connectionData, pkind);
  const std::map<std::string, std::string> values =
      stored ? std::map<std::string, std::string>{{"SETID", stored->SETID},
                                                  {"SETNAME", stored->SETNAME},
                                                  {"TRNTYPE", stored->TRNTYPE},
                                                  {"PAYTYPE", stored->PAYTYPE},
                                                  {"PAYCODE", stored->PAYCODE},
                                                  {"ACTIN", stored->ACTIN}}
             : std::map<std::string, std::string>{};
  for (auto& [column, edit] : fields_) {
    auto value = values.find(column);
    edit->setText(value != values.end() ? Q(value->second) : QString());
    tracker_.SetBase(column, S(edit->text()));
    if (labels_.count(column)) Describe(column);
  }
  // In edit mode SETID is locked and shown silver. Delete, previous and next appear only in edit
  // mode.
  fields_["SETID"]->setReadOnly(!add_mode_);
  fields_["SETID"]->setStyleSheet(add_mode_ ? QString() : "background: silver;");
  for (QPushButton* b : {delete_, prev_, next_}) b->setVisible(!add_mode_);
  save_->setEnabled(false);
  (add_mode_ ? fields_["SETID"] : fields_["SETNAME"])->setFocus();
}

// Sends every field's current text to the tracker and enables save only while it reports a change.
void TFrmS8DSetE::Track() {
  for (auto& [column, edit] : fields_) tracker_.SetCurrent(column, S(edit->text()));
  save_->setEnabled(tracker_.IsModified());
}

// Sends all six texts untrimmed. On failure the message is shown and focus moves to the field
// named by r.focus, if kFocus maps it. On success add mode reloads a blank form for another entry,
// and edit mode reloads the same record to refresh the bases.
void TFrmS8DSetE::Save() {
  authorization::KeySetForm form;
  form.add_mode = add_mode_;
  form.PKIND = pkind_;
  form.SETID = S(fields_["SETID"]->text());
  form.SETNAME = S(fields_["SETNAME"]->text());
  form.TRNTYPE = S(fields_["TRNTYPE"]->text());
  form.PAYTYPE = S(fields_["PAYTYPE"]->text());
  form.PAYCODE = S(fields_["PAYCODE"]->text());
  form.ACTIN = S(fields_["ACTIN"]->text());
  authorization::KeySetSave r = authorization::SaveKeySet(*desktop_.session.connectionData, form);
  if (!r.ok) {
    ShowMessage(this, Box::kNotice, Q(r.message));
    static const std::map<authorization::KeySetField, const char*> kFocus = {
        {authorization::KeySetField::kSetId, "SETID"},
        {authorization::KeySetField::kAccount, "ACTIN"},
        {authorization::KeySetField::kTransfer, "TRNTYPE"},
        {authorization::KeySetField::kPayType, "PAYTYPE"},
        {authorization::KeySetField::kPayCode, "PAYCODE"}};
    auto it = kFocus.find(r.focus);
    if (it != kFocus.end()) fields_[it->second]->setFocus();
    return;
  }
  ShowStatusNote(buttonBar(), Q(r.message));
  Load(add_mode_ ? 0 : pkind_);
}

// Deletion is refused while a group key uses this set. Otherwise it asks for confirmation, and a
// non-empty result from DeleteKeySet is shown as the reason. After a delete the dialog shows the
// record KeySetAfterDelete picks, or closes when there is none.
void TFrmS8DSetE::Delete() {
  const std::string setid = S(fields_["SETID"]->text());
  if (authorization::KeySetInUse(*desktop_.session.connectionData, setid)) {
    ShowMessage(this, Box::kNotice, QStringLiteral("群組鍵值已使用此組別，無法刪除"));
    return;
  }
  if (!ConfirmDelete(this)) return;
  const std::string refused = authorization::DeleteKeySet(*desktop_.session.connectionData, setid);
  if (!refused.empty()) {
    ShowMessage(this, Box::kWarning, Q(refused));
    return;
  }
  ShowStatusNote(buttonBar(), QStringLiteral("資料已刪除"));
  const std::optional<std::int64_t> shown =
      authorization::KeySetAfterDelete(*desktop_.session.connectionData, setid);
  if (!shown) {
    Leave();
    return;
  }
  Load(*shown);
}

// Enabled save means unsaved edits, so the user must agree to drop them. When StepKeySet finds no
// record in that direction, the current record stays.
void TFrmS8DSetE::Step(int delta) {
  if (save_->isEnabled() &&
      !AskYesNo(this, Box::kWarning, QStringLiteral("資料未存檔，確定放棄資料？"))) {
    return;
  }
  // Key sets that a group key uses cannot be edited: they are stepped over.
  const std::string setid = S(fields_["SETID"]->text());
  const std::optional<std::int64_t> found =
      authorization::StepKeySet(*desktop_.session.connectionData, setid, delta);
  if (found) Load(*found);
}

// Lists KEYSET on the data connection, keyed by SETID. Add and edit check KeySetPickListProblem
// first (true for add, false for edit), and edit also refuses a set in use. The editor runs
// modally.
TFrmS8DSetG::TFrmS8DSetG(Desktop& desktop, QWidget* parent)
    : TFrmTableList(QStringLiteral("組別代號設定"), *desktop.session.connectionData,
                    db::DbKind::kData, "KEYSET",
                    {{"SETID", QStringLiteral("組別代碼"), 10},
                     {"SETNAME", QStringLiteral("組別名稱"), 18},
                     {"ACTIN", QStringLiteral("入帳帳號"), 18},
                     {"TRNTYPE", QStringLiteral("轉帳類別"), 9},
                     {"PAYTYPE", QStringLiteral("繳費類別"), 9},
                     {"PAYCODE", QStringLiteral("費用代號"), 9}},
                    "SETID", parent) {
  setObjectName("TFrmS8DSetG");
  on_add = [this, &desktop] {
    const Refusal<authorization::KeySetField> problem = authorization::KeySetPickListProblem(
        *desktop.session.connectionPublic, *desktop.session.connectionData, true);
    if (problem) {
      ShowRefusal(this, problem);
      return;
    }
    TFrmS8DSetE editor(desktop, 0, this);
    editor.exec();
  };
  on_edit = [this, &desktop](std::int64_t pkind) {
    if (authorization::KeySetInUse(*desktop.session.connectionData, S(CurrentValue("SETID")))) {
      ShowMessage(this, Box::kNotice, QStringLiteral("群組鍵值已使用此組別，無法進行此操作。"));
      return;
    }
    const Refusal<authorization::KeySetField> problem = authorization::KeySetPickListProblem(
        *desktop.session.connectionPublic, *desktop.session.connectionData, false);
    if (problem) {
      ShowRefusal(this, problem);
      return;
    }
    TFrmS8DSetE editor(desktop, pkind, this);
    editor.exec();
  };
  // Returns true only when the set was actually deleted; a refusal, a declined confirmation or a
  // non-empty DeleteKeySet result all return false.
  on_delete = [this, &desktop](std::int64_t) {
    const std::string setid = S(CurrentValue("SETID"));
    if (authorization::KeySetInUse(*desktop.session.connectionData, setid)) {
      ShowMessage(this, Box::kNotice, QStringLiteral("群組鍵值已使用此組別，無法刪除。"));
      return false;
    }
    if (!AskYesNo(this, Box::kWarning, QStringLiteral("確定刪除？"))) return false;
    const std::string refused = authorization::DeleteKeySet(*desktop.session.connectionData, setid);
    if (!refused.empty()) {
      ShowMessage(this, Box::kWarning, Q(refused));
      return false;
    }
    return true;
  };
  SetupForm(this);
}

}  // namespace duvo::ui
