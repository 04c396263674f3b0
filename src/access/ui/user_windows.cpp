/*
 * User maintenance. TFrmS1BUserG lists users from a work table and opens a single TFrmS1BUserE
 * editor, created once and reused for both adding and editing, and rebuilds the list after each
 * modal run. The editor holds the id, name and password fields, two company lists (available and
 * selected) and three right boxes for one company at a time. A TInputTracker keeps the values
 * accepted at open and the current ones, and Save is enabled only while they differ. Rights edited
 * per company are cached in rights_shown_ and sent with the form to SaveUser.
 */
#include "access/ui/user_windows.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>

#include "core/big5_text.h"
#include "shared/strings.h"

namespace duvo::ui {
namespace {

// The stored password is never shown back: edit mode shows this mask, and typing replaces it.
const QString kPasswordMask = QStringLiteral("●●●●●●");

// Captions in rights_ order, which ShowRights maps to URSYSNEW, URPFNEW and URPFAPROVE.
const char* kRightCaptions[3] = {"(S) 系統資料  作業", "(P) 繳費管理 作業", "(R) 委託授權 作業"};

// The visible text is built by StrLeny with widths 4 and 30 and right fill; the company id itself
// is kept as UserRole data, so lookups never parse the text.
QString ListItemText(const CompanyChoice& c) {
  return Q(StrLeny(c.COID, ' ', 4, FillSide::kRight) + StrLeny(c.CONAME, ' ', 30, FillSide::kRight));
}

QString Bool(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

// Three digits in box order; for example, only URPFNEW set gives "010". This string is the tracker
// value for each company.
std::string RightsText(const UserRights& r) {
  return std::string(r.URSYSNEW ? "1" : "0") + (r.URPFNEW ? "1" : "0") + (r.URPFAPROVE ? "1" : "0");
}

}  // namespace

TFrmS1BUserE::TFrmS1BUserE(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("使用者資料設定"), parent), desktop_(desktop) {
  setObjectName("TFrmS1BUserE");
  auto* form = new QFormLayout;
  id_ = new Big5LineEdit(10, this);
  id_->setObjectName("CEUID");
  id_->setUpperCase(true);
  id_->setChars(Big5LineEdit::Chars::kAlnum);
  name_ = new Big5LineEdit(20, this);
  name_->setObjectName("CEUNAME");
  password_ = new QLineEdit(this);
  password_->setObjectName("CEUPASSWORD");
  password_->setMaxLength(12);
  admin_ = new QCheckBox(QStringLiteral("系統管理者"), this);
  reset_ = new QCheckBox(QStringLiteral("密碼重設"), this);
  form->addRow(QStringLiteral("使用者代碼："), id_);
  form->addRow(QStringLiteral("使用者姓名："), name_);
  form->addRow(QStringLiteral("使用者密碼："), password_);
  auto* flags = new QHBoxLayout;
  flags->addWidget(admin_);
  flags->addWidget(reset_);
  form->addRow(QString(), flags);
  content()->addLayout(form);

  auto* lists = new QGridLayout;
  available_ = new QListWidget(this);
  selected_ = new QListWidget(this);
  available_->setMinimumSize(260, 160);
  selected_->setMinimumSize(260, 160);
  lists->addWidget(new QLabel(QStringLiteral("未設定權限"), this), 0, 0);
  lists->addWidget(new QLabel(QStringLiteral("已設定權限"), this), 0, 2);
  lists->addWidget(available_, 1, 0);
  lists->addWidget(selected_, 1, 2);
  auto* moves = new QVBoxLayout;
  auto* pick = new QPushButton(QStringLiteral("&S  選  取   > "), this);
  auto* pick_all = new QPushButton(QStringLiteral("&A 全  選 >> "), this);
  auto* drop = new QPushButton(QStringLiteral("&E   <  刪  除"), this);
  auto* drop_all = new QPushButton(QStringLiteral("&D << 全  刪"), this);
  for (QPushButton* b : {pick, pick_all, drop, drop_all}) moves->addWidget(b);
  lists->addLayout(moves, 1, 1);
  auto* rights = new QHBoxLayout;
  for (int i = 0; i < 3; ++i) {
    rights_[i] = new QCheckBox(QString::fromUtf8(kRightCaptions[i]), this);
    rights->addWidget(rights_[i]);
    // clicked fires only on user clicks, not on setChecked, so ShowRights can load the boxes
    // without calling RightToggled; ToggleAll calls RightToggled itself.
    connect(rights_[i], &QCheckBox::clicked, this, &TFrmS1BUserE::RightToggled);
  }
  lists->addLayout(rights, 2, 0, 1, 3);
  content()->addLayout(lists);

  save_ = AddButton("BtnSave", Qt::Key_F2);
  delete_ = AddButton("BtnDel", Qt::Key_F4);
  all_ = AddButton("BtnAll", Qt::Key_F6, QStringLiteral("F6：全　選"));
  prev_ = AddButton("BtnPrev", Qt::Key_F7);
  next_ = AddButton("BtnNext", Qt::Key_F8);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(save_, &QPushButton::clicked, this, &TFrmS1BUserE::Save);
  connect(delete_, &QPushButton::clicked, this, &TFrmS1BUserE::Delete);
  connect(all_, &QPushButton::clicked, this, &TFrmS1BUserE::ToggleAll);
  connect(prev_, &QPushButton::clicked, this, [this] { Step(-1); });
  connect(next_, &QPushButton::clicked, this, [this] { Step(1); });
  connect(exit, &QPushButton::clicked, this, &TFrmS1BUserE::LeaveWindow);
  connect(pick, &QPushButton::clicked, this, [this] { MoveCurrent(available_, selected_); });
  connect(pick_all, &QPushButton::clicked, this, [this] { MoveAll(available_, selected_); });
  connect(drop, &QPushButton::clicked, this, [this] { MoveCurrent(selected_, available_); });
  connect(drop_all, &QPushButton::clicked, this, [this] { MoveAll(selected_, available_); });
  connect(available_, &QListWidget::currentRowChanged, this, [this] { ShowRights(available_); });
  connect(selected_, &QListWidget::currentRowChanged, this, [this] { ShowRights(selected_); });
  // Leaving the id field runs the taken-id check, which does something only in add mode.
  connect(id_, &QLineEdit::editingFinished, this, &TFrmS1BUserE::IdLeft);
  for (QLineEdit* edit : {static_cast<QLineEdit*>(id_), static_cast<QLineEdit*>(name_), password_}) {
    // textEdited fires only for user edits, so setText while loading does not reach Track.
    connect(edit, &QLineEdit::textEdited, this, [this] { Track(); });
  }
  // toggled also fires on setChecked; during loading Track returns early on loading_.
  connect(admin_, &QCheckBox::toggled, this, [this] { Track(); });
  connect(reset_, &QCheckBox::toggled, this, [this] { Track(); });
  SetupForm(this);
}

// Starts each open from a new tracker and an empty rights cache, so nothing from the previous user
// carries over.
void TFrmS1BUserE::Clear() {
  tracker_ = TInputTracker();
  rights_shown_.clear();
  reset_->setChecked(false);
}

// In add mode the id field starts with the prompt text selected so typing replaces it. The
// password shows the default password, read-only, in blue. The admin box starts checked, every
// company starts in the available list, and delete and navigation are hidden.
void TFrmS1BUserE::OpenAdd() {
  loading_ = true;
  Clear();
  add_mode_ = true;
  uid_.clear();
  SetTitle(QStringLiteral("使用者資料設定　新　增"));
  id_->setReadOnly(false);
  id_->setStyleSheet(QString());
  id_->setText(QString::fromUtf8(kUserIdPrompt));
  id_->selectAll();
  name_->clear();
  password_->setEchoMode(QLineEdit::Normal);
  password_->setText(Q(desktop_.login.default_password));
  password_->setReadOnly(true);
  password_->setStyleSheet("color: blue;");
  admin_->setChecked(true);
  FillLists({});
  for (QPushButton* b : {delete_, prev_, next_}) b->hide();
  Track();
  tracker_.AcceptAll();
  loading_ = false;
  Track();
  id_->setFocus();
}

// An unknown uid returns before anything changes. Otherwise the fields are filled with loading_
// set, the id becomes read-only, and the password shows kPasswordMask, so Save can tell when a new
// one was typed.
void TFrmS1BUserE::OpenEdit(const std::string& uid) {
  std::optional<UserRecord> user = LoadUser(*desktop_.session.connectionPublic, uid);
  if (!user) return;
  loading_ = true;
  Clear();
  add_mode_ = false;
  uid_ = user->UID;
  SetTitle(QStringLiteral("使用者資料設定　維　護"));
  id_->setText(Q(user->UID));
  id_->setReadOnly(true);
  id_->setStyleSheet("color: blue;");
  name_->setText(Q(user->UNAME));
  password_->setReadOnly(false);
  password_->setStyleSheet(QString());
  password_->setEchoMode(QLineEdit::Password);
  password_->setText(kPasswordMask);
  admin_->setChecked(user->UADMFG);
  FillLists(user->companies);
  for (QPushButton* b : {delete_, prev_, next_}) b->show();
  // The user's position in UserIds decides which navigation and delete buttons UpdateNavButtons
  // enables.
  std::vector<std::string> ids = UserIds(*desktop_.session.connectionPublic);
  auto it = std::find(ids.begin(), ids.end(), uid_);
  UpdateNavButtons(static_cast<int>(it - ids.begin()), static_cast<int>(ids.size()), prev_, next_,
                   nullptr, delete_);
  // Showing the first selected company reads its stored rights and registers them with the tracker
  // before AcceptAll, so they count as unchanged.
  if (selected_->count() > 0) selected_->setCurrentRow(0);
  ShowRights(selected_);
  Track();
  tracker_.AcceptAll();
  loading_ = false;
  Track();
  name_->setFocus();
}

// Every company from AllCompanies goes into exactly one list: the selected list if its id is in
// selected, otherwise the available list, each in AllCompanies' order.
void TFrmS1BUserE::FillLists(const std::vector<std::string>& selected) {
  available_->clear();
  selected_->clear();
  std::set<std::string> chosen(selected.begin(), selected.end());
  for (const CompanyChoice& c : AllCompanies(*desktop_.session.connectionPublic)) {
    auto* item = new QListWidgetItem(ListItemText(c));
    item->setData(Qt::UserRole, Q(c.COID));
    (chosen.count(c.COID) ? selected_ : available_)->addItem(item);
  }
}

// Rights are shown and editable only for the current item of the selected list. They come from the
// cache first; otherwise from the stored rights, or all false in add mode. That first read is
// cached and registered as the tracker baseline under "R:" plus the id. For the available list or
// no current item, the boxes are cleared and disabled.
void TFrmS1BUserE::ShowRights(QListWidget* from) {
  QListWidgetItem* item = from->currentItem();
  UserRights shown;
  if (item && from == selected_) {
    const std::string coid = S(item->data(Qt::UserRole).toString());
    auto it = rights_shown_.find(coid);
    if (it != rights_shown_.end()) {
      shown = it->second;
    } else {
      std::optional<UserRights> stored = add_mode_ ? std::nullopt
          : StoredRights(*desktop_.session.connectionPublic, uid_, coid);
      shown = stored.value_or(UserRights{});
      rights_shown_[coid] = shown;
      tracker_.Register("R:" + coid, RightsText(shown));
    }
  }
  const bool editable = item && from == selected_;
  rights_[0]->setChecked(shown.URSYSNEW);
  rights_[1]->setChecked(shown.URPFNEW);
  rights_[2]->setChecked(shown.URPFAPROVE);
  for (QCheckBox* box : rights_) box->setEnabled(editable);
  all_->setEnabled(editable);
  // This property records which company the boxes belong to; clearing it makes RightToggled ignore
  // clicks.
  rights_[0]->setProperty("company", editable ? item->data(Qt::UserRole) : QVariant());
}

// Copies the three boxes into the cache and tracker for the recorded company. The F6 caption
// becomes clear-all when all three are checked and select-all otherwise.
void TFrmS1BUserE::RightToggled() {
  const QVariant company = rights_[0]->property("company");
  if (!company.isValid()) return;
  const std::string coid = S(company.toString());
  UserRights r{rights_[0]->isChecked(), rights_[1]->isChecked(), rights_[2]->isChecked()};
  rights_shown_[coid] = r;
  tracker_.SetCurrent("R:" + coid, RightsText(r));
  all_->setText(r.URSYSNEW && r.URPFNEW && r.URPFAPROVE ? QStringLiteral("F6：全不選")
                                                        : QStringLiteral("F6：全　選"));
  Track();
}

// The caption decides the direction: the select-all caption checks every box, any other caption
// clears them. RightToggled then records the result and flips the caption.
void TFrmS1BUserE::ToggleAll() {
  const bool all = all_->text() == QStringLiteral("F6：全　選");
  for (QCheckBox* box : rights_) box->setChecked(all);
  RightToggled();
}

// Inserts the item where it keeps the target sorted by company id string. For example, "03" moved
// into "01","05" lands at index 1. The moved item becomes current, so its rights show at once.
void TFrmS1BUserE::MoveCurrent(QListWidget* from, QListWidget* to) {
  const int row = from->currentRow();
  if (row < 0) return;
  QListWidgetItem* item = from->takeItem(row);
  // Keep both lists in company order.
  int at = 0;
  while (at < to->count() && to->item(at)->data(Qt::UserRole).toString() < item->data(Qt::UserRole).toString()) ++at;
  to->insertItem(at, item);
  to->setCurrentItem(item);
  ShowRights(to);
  Track();
}

// Repeatedly moves row 0; each move goes through ShowRights and Track.
void TFrmS1BUserE::MoveAll(QListWidget* from, QListWidget* to) {
  while (from->count() > 0) {
    from->setCurrentRow(0);
    MoveCurrent(from, to);
  }
}

// Does nothing if the id is not in the available list.
void TFrmS1BUserE::SelectCompany(const QString& coid) {
  for (int i = 0; i < available_->count(); ++i) {
    if (available_->item(i)->data(Qt::UserRole).toString() == coid) {
      available_->setCurrentRow(i);
      MoveCurrent(available_, selected_);
      return;
    }
  }
}

// Ids in list order, which MoveCurrent keeps sorted.
std::vector<std::string> TFrmS1BUserE::SelectedCompanies() const {
  std::vector<std::string> list;
  for (int i = 0; i < selected_->count(); ++i) {
    list.push_back(S(selected_->item(i)->data(Qt::UserRole).toString()));
  }
  return list;
}

// Snapshots every field into the tracker. Companies are joined with trailing commas, for example
// "01,03,". Save is enabled exactly while the tracker reports a change.
void TFrmS1BUserE::Track() {
  if (loading_) return;
  tracker_.SetCurrent("ID", S(id_->text()));
  tracker_.SetCurrent("NAME", S(name_->text()));
  tracker_.SetCurrent("PASSWORD", S(password_->text()));
  tracker_.SetCurrent("ADMIN", S(Bool(admin_->isChecked())));
  tracker_.SetCurrent("RESET", S(Bool(reset_->isChecked())));
  std::string companies;
  for (const std::string& c : SelectedCompanies()) companies += c + ",";
  tracker_.SetCurrent("COMPANIES", companies);
  save_->setEnabled(tracker_.IsModified());
}

// On a refused id the field is cleared, and focus returns to it only when the refusal names the id
// field.
void TFrmS1BUserE::IdLeft() {
  if (!add_mode_) return;
  const Refusal<UserField> taken =
      CheckUserIdOnLeave(*desktop_.session.connectionPublic, add_mode_, S(id_->text()));
  if (taken) {
    ShowRefusal(this, taken);
    id_->clear();
    if (taken.field == UserField::kId) id_->setFocus();
  }
  Track();
}

void TFrmS1BUserE::Save() {
  UserForm form;
  form.add_mode = add_mode_;
  form.uid = S(id_->text());
  form.name = S(name_->text());
  // A new password counts as typed only in edit mode, and only when the text is no longer the
  // mask.
  form.password_typed = !add_mode_ && password_->text() != kPasswordMask;
  form.password = S(password_->text());
  form.admin = admin_->isChecked();
  form.reset = reset_->isChecked();
  form.selected_companies = SelectedCompanies();
  // Rights are sent only for selected companies that were shown at least once; a company moved
  // back to the available list is left out even if cached.
  for (const std::string& coid : form.selected_companies) {
    auto it = rights_shown_.find(coid);
    if (it != rights_shown_.end()) form.rights_entered[coid] = it->second;
  }
  const UserSaveResult r = SaveUser(*desktop_.session.connectionPublic, desktop_.login, form);
  if (!r.ok()) {
    ShowRefusal(this, r.refusal);
    switch (r.refusal.field) {
      case UserField::kId:
        id_->setFocus();
        break;
      case UserField::kName:
        name_->setFocus();
        break;
      case UserField::kPassword:
        password_->setFocus();
        break;
      case UserField::kCompanies:
        available_->setFocus();
        break;
      case UserField::kNone:
        break;
    }
    return;
  }
  if (!r.notice.empty()) ShowMessage(this, Box::kWarning, Q(r.notice));
  // After success, add mode reopens an empty add form. Edit mode reloads the user by the trimmed,
  // upper-cased id and puts focus on the F10 button.
  if (add_mode_) {
    OpenAdd();
  } else {
    OpenEdit(ToUpperAscii(Trim(form.uid)));
    ButtonForKey(Qt::Key_F10)->setFocus();
  }
  save_->setEnabled(false);
}

// The refusal is checked before asking, so a refused delete never shows the question.
void TFrmS1BUserE::Delete() {
  if (add_mode_) return;
  if (const Refusal<UserField> refused = UserDeleteRefusal(uid_, desktop_.session.state.UserID)) {
    ShowRefusal(this, refused);
    return;
  }
  if (!AskYesNo(this, Box::kWarning, QStringLiteral("確定刪除資料？\n"))) return;
  // The user to show next is chosen before deleting: the next id, or the previous one when the
  // deleted user was last. For example, deleting C from A,B,C shows B, and deleting the only user
  // disables delete.
  std::vector<std::string> ids = UserIds(*desktop_.session.connectionPublic);
  auto it = std::find(ids.begin(), ids.end(), uid_);
  std::string neighbour;
  if (it != ids.end()) {
    if (it + 1 != ids.end()) {
      neighbour = *(it + 1);
    } else if (it != ids.begin()) {
      neighbour = *(it - 1);
    }
  }
  if (const Refusal<UserField> refused =
          DeleteUser(*desktop_.session.connectionPublic, uid_, desktop_.session.state.UserID)) {
    ShowRefusal(this, refused);
    return;
  }
  ShowStatusNote(buttonBar(), QStringLiteral("資料已刪除"));
  if (neighbour.empty()) {
    delete_->setEnabled(false);
  } else {
    OpenEdit(neighbour);
  }
}

// Unsaved changes, meaning Save is enabled, need confirmation. The target index must stay inside
// UserIds; for example, Step(-1) on the first user gives -1 and does nothing.
void TFrmS1BUserE::Step(int delta) {
  if (save_->isEnabled() &&
      !AskYesNo(this, Box::kWarning, QStringLiteral("資料未存檔,確定放棄資料？\n"))) {
    return;
  }
  std::vector<std::string> ids = UserIds(*desktop_.session.connectionPublic);
  auto it = std::find(ids.begin(), ids.end(), uid_);
  if (it == ids.end()) return;
  const long index = (it - ids.begin()) + delta;
  if (index < 0 || index >= static_cast<long>(ids.size())) return;
  OpenEdit(ids[static_cast<std::size_t>(index)]);
}

void TFrmS1BUserE::LeaveWindow() {
  if (desktop_.rebuild_menu) desktop_.rebuild_menu();
  if (save_->isEnabled() &&
      !AskYesNo(this, Box::kWarning, QStringLiteral("資料未存檔,確定放棄資料？\n"))) {
    return;
  }
  Leave();
}

TFrmS1BUserG::TFrmS1BUserG(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("使用者資料設定"), parent), desktop_(desktop) {
  setObjectName("TFrmS1BUserG");
  grid_ = new TWorkGrid(this);
  grid_->setMinimumSize(640, 320);
  content()->addWidget(grid_);
  add_ = AddButton("BtnAdd", Qt::Key_F2);
  delete_ = AddButton("BtnDel", Qt::Key_F4);
  edit_ = AddButton("BtnEdit", Qt::Key_F5);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  // One editor, owned by this window, serves both add and edit.
  editor_ = new TFrmS1BUserE(desktop, this);
  // exec runs the editor modally, and the list is rebuilt however it closed.
  connect(add_, &QPushButton::clicked, this, [this] {
    editor_->OpenAdd();
    editor_->exec();
    Rebuild();
  });
  connect(edit_, &QPushButton::clicked, this, &TFrmS1BUserG::Edit);
  connect(delete_, &QPushButton::clicked, this, &TFrmS1BUserG::Delete);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  // Enter on a row opens the user, as a double click does (both activate the row).
  connect(grid_, &QTableView::activated, this, [this] { Edit(); });
  Rebuild();
  SetupForm(this);
}

// RebuildUserList refills the WKUser work table from the public data. The model is created on
// first use and reloaded afterwards. With rows, the last row is selected and the grid gets focus;
// with none, edit and delete are disabled and Add gets focus.
void TFrmS1BUserG::Rebuild() {
  RebuildUserList(*desktop_.session.connectionPublic, *desktop_.session.connectionWork);
  if (!model_) {
    model_ = std::make_unique<WorkTableModel>(
        *desktop_.session.connectionWork, "WKUser",
        std::vector<GridColumn>{{"WKID", QStringLiteral("代碼"), 10},
                                {"WKNAME", QStringLiteral("名稱"), 16},
                                {"WKCOID", QStringLiteral("使用公司"), 36}},
        "WKID");
    grid_->setWorkModel(model_.get());
  } else {
    model_->Reload();
  }
  const bool any = model_->TotalRows() > 0;
  edit_->setEnabled(any);
  delete_->setEnabled(any);
  if (any) {
    grid_->selectRow(model_->rowCount() - 1);
    grid_->setFocus();
  } else {
    add_->setFocus();
  }
}

// The WKID of the current row, or empty when no row is current.
std::string TFrmS1BUserG::CurrentUid() const {
  const QModelIndex index = grid_->currentIndex();
  return index.isValid() ? S(model_->Value(index.row(), "WKID")) : std::string();
}

void TFrmS1BUserG::Edit() {
  const std::string uid = CurrentUid();
  // The edit_ check stops activation on a grid whose edit button is disabled.
  if (uid.empty() || !edit_->isEnabled()) return;
  editor_->OpenEdit(uid);
  editor_->exec();
  Rebuild();
}

// Applies the same refusal, confirmation and delete steps as the editor, then rebuilds the list.
void TFrmS1BUserG::Delete() {
  const std::string uid = CurrentUid();
  if (uid.empty()) return;
  if (const Refusal<UserField> refused = UserDeleteRefusal(uid, desktop_.session.state.UserID)) {
    ShowRefusal(this, refused);
    return;
  }
  if (!AskYesNo(this, Box::kWarning, QStringLiteral("確定刪除資料？\n"))) return;
  if (const Refusal<UserField> refused =
          DeleteUser(*desktop_.session.connectionPublic, uid, desktop_.session.state.UserID)) {
    ShowRefusal(this, refused);
    return;
  }
  ShowStatusNote(buttonBar(), QStringLiteral("資料已刪除"));
  Rebuild();
}

}  // namespace duvo::ui
