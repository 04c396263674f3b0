/*
 * Provides the windows for payment groups, for group keys that tie a group to a key set, and for
 * assigning customers to a group. Each list window opens its editor modally after checking whether
 * the operation is allowed. Each editor follows one pattern: Load captures base values and
 * disables save, edits compare against those bases, and save, delete and step each end in another
 * Load or in leaving. The assignment window filters a customer grid on the left and edits the
 * selected group's members on the right through members_, which holds changes until Save.
 * Switching groups or leaving offers to save them.
 */
#include "authorization/ui/group_windows.h"

#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QStyle>
#include <QStyledItemDelegate>
#include <map>

#include "core/big5_text.h"
#include "core/statements.h"
#include "shared/strings.h"

namespace duvo::ui {
namespace {

// Shows a group code as the group's name (from the group table): the key list keeps the code in a
// second column for this, as the key table itself holds no name.
class GroupNameDelegate : public QStyledItemDelegate {
 public:
  // Clears the name cache on each model reset, so names are looked up once per reload.
  GroupNameDelegate(db::Connection& data, QAbstractItemModel* model, QObject* parent)
      : QStyledItemDelegate(parent), data_(data) {
    // Names may have changed in the group window meanwhile.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { names_.clear(); });
  }
  // Trims the value and caches each lookup. For example " G01 " becomes "G01"; its first paint
  // queries GroupName, and later paints read the cache. An unmatched code also caches whatever
  // GroupName returned for it.
  QString displayText(const QVariant& value, const QLocale&) const override {
    const std::string code = Trim(S(value.toString()));
    auto it = names_.find(code);
    if (it == names_.end()) it = names_.emplace(code, Q(GroupName(data_, code))).first;
    return it->second;
  }

 private:
  db::Connection& data_;
  // mutable because displayText is const yet fills the cache.
  mutable std::map<std::string, QString> names_;
};

}  // namespace

// ---------------------------------------------------------------- payment groups

TFrmS8DCustGroupE::TFrmS8DCustGroupE(Desktop& desktop, const std::string& code, QWidget* parent)
    : TFrmBase(QStringLiteral("繳費群組設定"), parent), desktop_(desktop), add_mode_(code.empty()) {
  // An empty code puts the dialog in add mode. The code accepts up to 10 uppercase letters and
  // digits, and the name up to 80 characters.
  setObjectName("TFrmS8DCustGroupE");
  auto* form = new QFormLayout;
  code_ = new Big5LineEdit(10, this);
  code_->setUpperCase(true);
  code_->setChars(Big5LineEdit::Chars::kAlnum);
  name_ = new Big5LineEdit(80, this);
  name_->setMinimumWidth(420);
  form->addRow(QStringLiteral("群組代碼："), code_);
  form->addRow(QStringLiteral("群組名稱："), name_);
  content()->addLayout(form);
  save_ = AddButton("BtnSave", Qt::Key_F2);
  delete_ = AddButton("BtnDel", Qt::Key_F4);
  prev_ = AddButton("BtnPrev", Qt::Key_F7);
  next_ = AddButton("BtnNext", Qt::Key_F8);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  // Compares the raw texts against the bases from Load, so adding a trailing space also counts as
  // a change.
  auto track = [this] {
    save_->setEnabled(S(code_->text()) != base_code_ || S(name_->text()) != base_name_);
  };
  connect(code_, &QLineEdit::textChanged, this, track);
  connect(name_, &QLineEdit::textChanged, this, track);
  // On failure focus goes to the code when r.field names it, otherwise to the name. On success add
  // mode reloads a blank form, and edit mode reloads the trimmed code so the bases match the saved
  // values.
  connect(save_, &QPushButton::clicked, this, [this] {
    authorization::GroupSave r = authorization::SaveGroup(
        *desktop_.session.connectionData, add_mode_, S(code_->text()), S(name_->text()));
    if (!r.ok) {
      ShowMessage(this, Box::kNotice, Q(r.message));
      (r.field == authorization::GroupField::kCode ? code_ : name_)->setFocus();
      return;
    }
    ShowStatusNote(buttonBar(), Q(r.message));
    Load(add_mode_ ? std::string() : Trim(S(code_->text())));
  });
  // Uses the edit-window refusal check, then asks for confirmation. After the delete it shows the
  // group GroupAfterDelete returns, or leaves when none is left.
  connect(delete_, &QPushButton::clicked, this, [this] {
    const std::string group = Trim(S(code_->text()));
    const Refusal<authorization::GroupField> refused =
        authorization::GroupEditDeleteRefusal(*desktop_.session.connectionData, group);
    if (refused) {
      ShowRefusal(this, refused);
      return;
    }
    if (!ConfirmDelete(this)) return;
    authorization::DeleteGroup(*desktop_.session.connectionData, group);
    ShowStatusNote(buttonBar(), QStringLiteral("資料已刪除"));
    const std::optional<std::string> next =
        authorization::GroupAfterDelete(*desktop_.session.connectionData, group);
    if (!next) {
      Leave();
      return;
    }
    Load(*next);
  });
  connect(prev_, &QPushButton::clicked, this, [this] { Step(-1); });
  connect(next_, &QPushButton::clicked, this, [this] { Step(1); });
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  Load(code);
  SetupForm(this);
}

// Reads the name from the data connection. The setText calls fire track, which is why save is
// disabled afterwards. The code field is locked, silver and blue, in edit mode.
void TFrmS8DCustGroupE::Load(const std::string& code) {
  SetTitle(add_mode_ ? QStringLiteral("繳費群組設定　新  增")
                     : QStringLiteral("繳費群組設定　維  護"));
  base_code_ = code;
  base_name_ = code.empty() ? std::string() : GroupName(*desktop_.session.connectionData, code);
  code_->setText(Q(base_code_));
  name_->setText(Q(base_name_));
  code_->setReadOnly(!add_mode_);
  code_->setStyleSheet(add_mode_ ? QString() : "background: silver; color: blue;");
  for (QPushButton* b : {delete_, prev_, next_}) b->setVisible(!add_mode_);
  save_->setEnabled(false);
  (add_mode_ ? code_ : name_)->setFocus();
}

// Steps from base_code_, the code that was loaded, rather than from the field text.
void TFrmS8DCustGroupE::Step(int delta) {
  if (save_->isEnabled() &&
      !AskYesNo(this, Box::kWarning, QStringLiteral("資料未存檔，確定放棄資料？"))) {
    return;
  }
  const std::optional<std::string> found =
      authorization::StepGroup(*desktop_.session.connectionData, base_code_, delta);
  if (found) Load(*found);
}

// Lists GRPDefine keyed by GRPCODE. Editing passes the selected row's code and ignores the numeric
// key.
TFrmS8DCustGroupG::TFrmS8DCustGroupG(Desktop& desktop, QWidget* parent)
    : TFrmTableList(QStringLiteral("繳費群組設定"), *desktop.session.connectionData,
                    db::DbKind::kData, "GRPDefine",
                    {{"GRPCODE", QStringLiteral("群組代碼"), 20},
                     {"GRPNAME", QStringLiteral("群組名稱"), 80}},
                    "GRPCODE", parent) {
  setObjectName("TFrmS8DCustGroupG");
  on_add = [this, &desktop] {
    TFrmS8DCustGroupE editor(desktop, "", this);
    editor.exec();
  };
  on_edit = [this, &desktop](std::int64_t) {
    TFrmS8DCustGroupE editor(desktop, S(CurrentValue("GRPCODE")), this);
    editor.exec();
  };
  // Uses the list-window refusal check. It returns true only when DeleteGroup returns no error
  // text, which is also shown to the user.
  on_delete = [this, &desktop](std::int64_t) {
    const std::string code = S(CurrentValue("GRPCODE"));
    const Refusal<authorization::GroupField> refused =
        authorization::GroupListDeleteRefusal(*desktop.session.connectionData, code);
    if (refused) {
      ShowRefusal(this, refused);
      return false;
    }
    if (!AskYesNo(this, Box::kWarning, QStringLiteral("確定刪除？"))) return false;
    const std::string failed = authorization::DeleteGroup(*desktop.session.connectionData, code);
    if (!failed.empty()) ShowMessage(this, Box::kWarning, Q(failed));
    return failed.empty();
  };
  SetupForm(this);
}

// ---------------------------------------------------------------- group keys

TFrmS8ECustGroupKeyE::TFrmS8ECustGroupKeyE(Desktop& desktop, std::int64_t pkind, QWidget* parent)
    : TFrmBase(QStringLiteral("群組鍵值設定"), parent), desktop_(desktop), add_mode_(pkind == 0) {
  // pkind 0 means add mode. The group code can be typed or picked only in add mode; the set id is
  // read-only and changes only through ChooseKeySet.
  setObjectName("TFrmS8ECustGroupKeyE");
  auto* form = new QFormLayout;
  group_ = new Big5LineEdit(10, this);
  group_->setUpperCase(true);
  group_->setChars(Big5LineEdit::Chars::kAlnum);
  group_name_ = new QLabel(this);
  auto* pick_group = new QPushButton(QStringLiteral("…"), this);
  auto* group_row = new QHBoxLayout;
  group_row->addWidget(group_);
  group_row->addWidget(pick_group);
  group_row->addWidget(group_name_, 1);
  setid_ = new QLineEdit(this);
  setid_->setReadOnly(true);
  set_name_ = new QLabel(this);
  auto* pick_set = new QPushButton(QStringLiteral("…"), this);
  auto* set_row = new QHBoxLayout;
  set_row->addWidget(setid_);
  set_row->addWidget(pick_set);
  set_row->addWidget(set_name_, 1);
  codes_ = new QLabel(this);
  remark_ = new Big5LineEdit(80, this);
  form->addRow(QStringLiteral("群組代碼："), group_row);
  form->addRow(QStringLiteral("組別代碼："), set_row);
  form->addRow(QString(), codes_);
  form->addRow(QStringLiteral("備註："), remark_);
  content()->addLayout(form);
  save_ = AddButton("BtnSave", Qt::Key_F2);
  delete_ = AddButton("BtnDel", Qt::Key_F4);
  prev_ = AddButton("BtnPrev", Qt::Key_F7);
  next_ = AddButton("BtnNext", Qt::Key_F8);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  pick_group->setVisible(add_mode_);
  // Offers only groups that have no key yet, with each code padded to 8 before the name.
  connect(pick_group, &QPushButton::clicked, this, [this] {
    QStringList items, codes;
    for (const authorization::GroupChoice& g :
         authorization::GroupsWithoutKey(*desktop_.session.connectionData)) {
      codes << Q(g.GRPCODE);
      items << Q(StrLeny(g.GRPCODE, ' ', 8, FillSide::kRight) + g.GRPNAME);
    }
    const int i = PickFromList(this, QStringLiteral("群組代碼"), items, group_->text(), 0, 8);
    if (i >= 0) group_->setText(codes[i]);
  });
  // Lists every key set as its id, two spaces and its name; the chosen id goes through
  // ChooseKeySet so the labels follow.
  connect(pick_set, &QPushButton::clicked, this, [this] {
    QStringList items, codes;
    for (const authorization::KeySetSummary& set :
         authorization::KeySetSummaries(*desktop_.session.connectionData)) {
      codes << Q(set.SETID);
      items << Q(set.SETID + "  " + set.SETNAME);
    }
    const int i = PickFromList(this, QStringLiteral("組別代碼"), items, setid_->text(), 0, 10);
    if (i >= 0) ChooseKeySet(codes[i]);
  });
  // Every keystroke in the group code queries the group's name for the label before Track runs.
  connect(group_, &QLineEdit::textChanged, this, [this] {
    group_name_->setText(Q(GroupName(*desktop_.session.connectionData, S(group_->text()))));
    Track();
  });
  connect(remark_, &QLineEdit::textChanged, this, [this] { Track(); });
  // After an add, the dialog closes as accepted with a notice once no group is left without a key;
  // otherwise a blank form is shown for the next one. An edit reloads the same key.
  connect(save_, &QPushButton::clicked, this, [this] {
    authorization::GroupSave r =
        authorization::SaveGroupKey(*desktop_.session.connectionData, add_mode_, pkind_,
                                    S(group_->text()), S(setid_->text()), S(remark_->text()));
    if (!r.ok) {
      ShowMessage(this, Box::kNotice, Q(r.message));
      return;
    }
    ShowStatusNote(buttonBar(), Q(r.message));
    if (add_mode_) {
      if (authorization::GroupsWithoutKey(*desktop_.session.connectionData).empty()) {
        ShowMessage(this, Box::kNotice, QStringLiteral("存檔完成"));
        Leave(QDialog::Accepted);
        return;
      }
      Load(0);
    } else {
      Load(pkind_);
    }
  });
  // Refused while customers use the group. After a delete the dialog shows the first remaining key
  // rather than a neighbour, or leaves when none remains.
  connect(delete_, &QPushButton::clicked, this, [this] {
    if (authorization::GroupHasCustomers(*desktop_.session.connectionData, S(group_->text()))) {
      ShowMessage(this, Box::kNotice, QStringLiteral("尚有客戶使用此設定，無法刪除"));
      return;
    }
    if (!ConfirmDelete(this)) return;
    authorization::DeleteGroupKey(*desktop_.session.connectionData, pkind_);
    ShowStatusNote(buttonBar(), QStringLiteral("資料已刪除"));
    const std::optional<std::int64_t> any =
        authorization::FirstGroupKey(*desktop_.session.connectionData);
    if (!any) {
      Leave();
      return;
    }
    Load(*any);
  });
  connect(prev_, &QPushButton::clicked, this, [this] { Step(-1); });
  connect(next_, &QPushButton::clicked, this, [this] { Step(1); });
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  Load(pkind);
  SetupForm(this);
}

// An empty or unknown set id is still written to the field, but the name and code labels are
// cleared. Track runs because the set id has no textChanged connection.
void TFrmS8ECustGroupKeyE::ChooseKeySet(const QString& setid) {
  const std::optional<authorization::KeySetSummary> set =
      authorization::KeySetBySetId(*desktop_.session.connectionData, S(setid));
  setid_->setText(setid);
  set_name_->setText(set ? Q(set->SETNAME) : QString());
  codes_->setText(set ? QStringLiteral("入帳帳號：%1　轉帳類別：%2　繳費類別：%3　費用代號：%4")
                            .arg(Q(set->ACTIN), Q(set->TRNTYPE), Q(set->PAYTYPE), Q(set->PAYCODE))
                      : QString());
  Track();
}

// pkind 0 loads no record, so all fields are blank. ChooseKeySet calls Track before base_ is set
// here, which is why save is disabled at the end.
void TFrmS8ECustGroupKeyE::Load(std::int64_t pkind) {
  pkind_ = pkind;
  SetTitle(add_mode_ ? QStringLiteral("群組鍵值設定　新  增")
                     : QStringLiteral("群組鍵值設定　維  護"));
  std::optional<authorization::GroupKeyRecord> key;
  if (pkind) key = authorization::LoadGroupKey(*desktop_.session.connectionData, pkind);
  group_->setText(key ? Q(key->GRPCODE) : QString());
  remark_->setText(key ? Q(key->REMARK) : QString());
  ChooseKeySet(key ? Q(key->SETID) : QString());
  group_->setReadOnly(!add_mode_);
  group_->setStyleSheet(add_mode_ ? QString() : "background: silver; color: blue;");
  for (QPushButton* b : {delete_, prev_, next_}) b->setVisible(!add_mode_);
  // The snapshot joins the three texts with "|", for example group "G1", set "S1" and an empty
  // remark give "G1|S1|"; Track builds the same string to compare.
  base_ = S(group_->text() + "|" + setid_->text() + "|" + remark_->text());
  save_->setEnabled(false);
}

void TFrmS8ECustGroupKeyE::Track() {
  save_->setEnabled(S(group_->text() + "|" + setid_->text() + "|" + remark_->text()) != base_);
}

// Steps from the group code in the field.
void TFrmS8ECustGroupKeyE::Step(int delta) {
  if (save_->isEnabled() &&
      !AskYesNo(this, Box::kWarning, QStringLiteral("資料未存檔，確定放棄資料？"))) {
    return;
  }
  // Keys whose group has customers are passed over.
  const std::optional<std::int64_t> found =
      authorization::StepGroupKey(*desktop_.session.connectionData, S(group_->text()), delta);
  if (found) Load(*found);
}

// GRPCODE is listed twice: column 1 shows the group name through the delegate, because the key
// table stores only the code.
TFrmS8ECustGroupKeyG::TFrmS8ECustGroupKeyG(Desktop& desktop, QWidget* parent)
    : TFrmTableList(QStringLiteral("群組鍵值設定"), *desktop.session.connectionData,
                    db::DbKind::kData, "GRPKEYSET",
                    {{"GRPCODE", QStringLiteral("群組代碼"), 20},
                     {"GRPCODE", QStringLiteral("群組名稱"), 30},
                     {"SETID", QStringLiteral("組別代碼"), 30},
                     {"REMARK", QStringLiteral("備註"), 40}},
                    "GRPCODE", parent) {
  setObjectName("TFrmS8ECustGroupKeyG");
  grid()->setItemDelegateForColumn(
      1, new GroupNameDelegate(*desktop.session.connectionData, model(), grid()));
  // Every column in view, the remark included.
  int width = grid()->verticalHeader()->sizeHint().width() + 2 * grid()->frameWidth() +
              grid()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // Adds every column's width to the header, two frame widths and the scroll bar width, so no
  // column is cut off.
  for (int c = 0; c < model()->columnCount(); ++c) width += grid()->columnWidth(c);
  grid()->setMinimumWidth(width);
  on_add = [this, &desktop] {
    const Refusal<authorization::GroupField> refused =
        authorization::GroupKeyAddRefusal(*desktop.session.connectionData);
    if (refused) {
      ShowRefusal(this, refused);
      return;
    }
    TFrmS8ECustGroupKeyE editor(desktop, 0, this);
    editor.exec();
  };
  // Refuses while customers use the group, or when no key set exists to pick.
  on_edit = [this, &desktop](std::int64_t pkind) {
    if (authorization::GroupHasCustomers(*desktop.session.connectionData,
                                         S(CurrentValue("GRPCODE")))) {
      ShowMessage(this, Box::kNotice, QStringLiteral("尚有客戶使用此設定，無法進行此操作"));
      return;
    }
    if (!authorization::AnyKeySet(*desktop.session.connectionData)) {
      ShowMessage(this, Box::kNotice, QStringLiteral("未設定組別代碼，請檢核。"));
      return;
    }
    TFrmS8ECustGroupKeyE editor(desktop, pkind, this);
    editor.exec();
  };
  // Deletes by the row's numeric key and returns true only when DeleteGroupKey returns no error
  // text.
  on_delete = [this, &desktop](std::int64_t pkind) {
    if (authorization::GroupHasCustomers(*desktop.session.connectionData,
                                         S(CurrentValue("GRPCODE")))) {
      ShowMessage(this, Box::kNotice, QStringLiteral("尚有客戶使用此設定，無法刪除"));
      return false;
    }
    if (!AskYesNo(this, Box::kWarning, QStringLiteral("確定刪除？"))) return false;
    const std::string failed =
        authorization::DeleteGroupKey(*desktop.session.connectionData, pkind);
    if (!failed.empty()) ShowMessage(this, Box::kWarning, Q(failed));
    return failed.empty();
  };
  SetupForm(this);
}

// ---------------------------------------------------------------- assignment

TFrmS5ECustGrpSet::TFrmS5ECustGrpSet(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("客戶群組設定"), parent),
      desktop_(desktop),
      members_(*desktop.session.connectionData, *desktop.session.connectionWork) {
  // members_ works across the data and work connections and holds membership changes until Save.
  setObjectName("TFrmS5ECustGrpSet");
  auto* filter = new QHBoxLayout;
  class_ = new QComboBox(this);
  // The first class entry is the "all" choice, followed by the classes read from the data
  // connection.
  class_->addItem(QStringLiteral("全部"));
  for (const std::string& c : authorization::CustomerClasses(*desktop.session.connectionData)) {
    class_->addItem(Q(c));
  }
  by_keydate_ = new QRadioButton(QStringLiteral("客戶登錄日"), this);
  by_update_ = new QRadioButton(QStringLiteral("客戶異動日"), this);
  by_keydate_->setChecked(true);
  // Both date fields take the session's holiday list and the desktop clock.
  start_ = new RocDateField(&desktop.session.state.HolidayList, &desktop.clock, this);
  end_ = new RocDateField(&desktop.session.state.HolidayList, &desktop.clock, this);
  filter->addWidget(new QLabel(QStringLiteral("客戶類別："), this));
  filter->addWidget(class_);
  filter->addWidget(by_keydate_);
  filter->addWidget(by_update_);
  filter->addWidget(start_);
  filter->addWidget(new QLabel(QStringLiteral("～"), this));
  filter->addWidget(end_);
  content()->addLayout(filter);

  auto* grids = new QGridLayout;
  customers_ = new TWorkGrid(this);
  customers_->setMinimumSize(420, 360);
  // Customers come from CTBASE on the data connection, keyed by CTID.
  customer_model_ = std::make_unique<WorkTableModel>(
      *desktop.session.connectionData, "CTBASE",
      std::vector<GridColumn>{{"CTID", QStringLiteral("用戶編號"), 10},
                              {"CTNAME", QStringLiteral("客戶名稱"), 20},
                              {"CTGRP", QStringLiteral("客戶類別"), 15}},
      "CTID", nullptr, db::DbKind::kData);
  customers_->setWorkModel(customer_model_.get());
  // Clicking a header reorders by that column's field; the section number indexes columns()
  // directly.
  connect(customers_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    customer_model_->SetOrder(customer_model_->columns()[static_cast<std::size_t>(section)].field);
  });
  auto* buttons = new QVBoxLayout;
  // Each caption is paired with a member function, so one loop builds and connects all four
  // buttons.
  const std::pair<const char*, void (TFrmS5ECustGrpSet::*)()> actions[] = {
      {"設定 >", &TFrmS5ECustGrpSet::AddCurrent},
      {"全部設定 >>", &TFrmS5ECustGrpSet::AddAll},
      {"< 移除", &TFrmS5ECustGrpSet::RemoveCurrent},
      {"<< 全部移除", &TFrmS5ECustGrpSet::RemoveAll}};
  for (const auto& [caption, action] : actions) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    connect(b, &QPushButton::clicked, this, action);
    buttons->addWidget(b);
  }
  auto* group_row = new QHBoxLayout;
  group_ = new QComboBox(this);
  group_->setEditable(true);
  group_name_ = new QLabel(this);
  group_codes_ = new QLabel(this);
  // The combo is editable, so besides these codes a typed code is loaded on each text change.
  for (const std::string& code : authorization::GroupKeyCodes(*desktop.session.connectionData)) {
    group_->addItem(Q(code));
  }
  group_row->addWidget(new QLabel(QStringLiteral("群組代碼："), this));
  group_row->addWidget(group_);
  group_row->addWidget(group_name_, 1);
  member_grid_ = new TWorkGrid(this);
  member_grid_->setMinimumSize(380, 320);
  grids->addWidget(customers_, 0, 0, 3, 1);
  grids->addLayout(buttons, 1, 1);
  grids->addLayout(group_row, 0, 2);
  grids->addWidget(group_codes_, 1, 2);
  grids->addWidget(member_grid_, 2, 2);
  content()->addLayout(grids);

  QPushButton* ok = AddButton("BtnOK", Qt::Key_F2);
  QPushButton* save = AddButton("BtnSave5", Qt::Key_F5, QStringLiteral("F5：儲存"));
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(ok, &QPushButton::clicked, this, &TFrmS5ECustGrpSet::ApplyFilter);
  connect(save, &QPushButton::clicked, this, [this] { Save(); });
  connect(exit, &QPushButton::clicked, this, &TFrmS5ECustGrpSet::LeaveWindow);
  connect(class_, &QComboBox::currentTextChanged, this, &TFrmS5ECustGrpSet::ApplyFilter);
  connect(by_keydate_, &QRadioButton::toggled, this, &TFrmS5ECustGrpSet::ApplyFilter);
  connect(start_->edit(), &QLineEdit::editingFinished, this, &TFrmS5ECustGrpSet::ApplyFilter);
  connect(end_->edit(), &QLineEdit::editingFinished, this, &TFrmS5ECustGrpSet::ApplyFilter);
  // Every text change calls LoadGroup, which returns early when the normalized code has not
  // changed.
  connect(group_, &QComboBox::currentTextChanged, this, &TFrmS5ECustGrpSet::LoadGroup);
  // Loads the initial group, which also creates the member model before any add or remove can
  // reload it.
  LoadGroup();
  SetupForm(this);
}

// Empty dates are allowed; a non-empty date must be a valid ROC YYYMMDD date, or focus returns to
// it. The filter is kept in filter_ so AddAll adds exactly what the grid shows.
void TFrmS5ECustGrpSet::ApplyFilter() {
  for (RocDateField* d : {start_, end_}) {
    const std::string digits = S(d->digits());
    if (!digits.empty() && !IsValidDate(digits, kDateRocYYYMMDD)) {
      ShowMessage(this, Box::kWarning, QStringLiteral("日期不合法"));
      d->edit()->setFocus();
      return;
    }
  }
  const Filter f = authorization::CustomerFilter(S(class_->currentText()), by_update_->isChecked(),
                                                 S(start_->digits()), S(end_->digits()));
  customer_model_->SetFilter(f.condition, f.params);
  filter_ = f;
}

void TFrmS5ECustGrpSet::LoadGroup() {
  // Trimmed and uppercased, so " g1" and "G1" count as the same group.
  const QString code = group_->currentText().trimmed().toUpper();
  if (code == loaded_group_) return;
  // Answering no goes on to load the new group without saving the pending changes.
  if (members_.modified() && AskYesNo(this, Box::kInfo, QStringLiteral("資料已異動，是否存檔？"))) {
    members_.Save();
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The callback lets the window repaint during a long load while keeping out user input.
  members_.Load(S(code), [] { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
  QApplication::restoreOverrideCursor();
  loaded_group_ = code;
  db::Connection& company = *desktop_.session.connectionData;
  group_name_->setText(Q(GroupName(company, S(code))));
  group_codes_->setText(QStringLiteral("繳費類別：%1　費用代號：%2　入帳帳號：%3")
                            .arg(Q(GroupPayType(company, S(code))),
                                 Q(GroupPayCode(company, S(code))),
                                 Q(GroupInAccount(company, S(code)))));
  // The member model is created on the first call, after members_ has filled WKCTGRP, and only
  // reloaded after that.
  if (!member_model_) {
    member_model_ = std::make_unique<WorkTableModel>(
        *desktop_.session.connectionWork, "WKCTGRP",
        std::vector<GridColumn>{{"WKCTID", QStringLiteral("用戶編號"), 15},
                                {"WKCTNAME", QStringLiteral("客戶名稱"), 35}},
        "WKCTID");
    member_grid_->setWorkModel(member_model_.get());
  } else {
    member_model_->Reload();
  }
}

// After adding, selection moves to the next customer so repeated presses add rows in order.
void TFrmS5ECustGrpSet::AddCurrent() {
  const QModelIndex index = customers_->currentIndex();
  if (!index.isValid()) return;
  members_.Add(S(customer_model_->Value(index.row(), "CTID")));
  member_model_->Reload();
  // The next press adds the next customer.
  if (index.row() + 1 < customer_model_->rowCount()) customers_->selectRow(index.row() + 1);
}

// The inner scope ends the busy state before the member grid reloads.
void TFrmS5ECustGrpSet::AddAll() {
  {
    BusyGuard busy(this);
    members_.AddAll(filter_,
                    [] { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
  }
  member_model_->Reload();
}

// Asks first only when members_ returns a question. A database error is reported, and the grid
// reloads either way.
void TFrmS5ECustGrpSet::RemoveCurrent() {
  const QModelIndex index = member_grid_->currentIndex();
  if (!index.isValid()) return;
  const std::string customer = S(member_model_->Value(index.row(), "WKCTID"));
  const std::string question = members_.RemovalQuestion(customer);
  if (!question.empty() && !AskYesNo(this, Box::kWarning, Q(question))) return;
  try {
    members_.Remove(customer);
  } catch (const db::Error&) {
    ShowMessage(this, Box::kWarning, QStringLiteral("移除時發生錯誤。"));
  }
  member_model_->Reload();
}

// The yes or no answer only decides whether rows already in those states are removed too; there is
// no way to cancel.
void TFrmS5ECustGrpSet::RemoveAll() {
  const bool all = AskYesNoTitled(this, QStringLiteral("移除確認"),
                                  QStringLiteral("是否一併移除已核印、已拷貝狀態之資料？"));
  try {
    members_.RemoveAll(all);
  } catch (const db::Error& e) {
    ShowMessage(this, Box::kNotice, Q(e.what()));
  }
  member_model_->Reload();
}

// Always reports success and returns true.
bool TFrmS5ECustGrpSet::Save() {
  members_.Save();
  ShowMessage(this, Box::kNotice, QStringLiteral("儲存成功"));
  return true;
}

// Answering no leaves without saving the pending changes.
void TFrmS5ECustGrpSet::LeaveWindow() {
  if (members_.modified() && AskYesNo(this, Box::kInfo, QStringLiteral("資料已異動，是否存檔？"))) {
    Save();
  }
  Leave();
}

}  // namespace duvo::ui
