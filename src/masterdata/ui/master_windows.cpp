/*
 * Master-data maintenance windows built on TFrmBase and TFrmTableList: bank accounts, holidays,
 * remarks, message codes, and a bank short-name search. Each list window (the G classes) opens its
 * editor (the E classes) as a modal dialog through on_add and on_edit, and deletes through
 * on_delete after ConfirmDelete. Editors keep a baseline of the loaded values and enable Save only
 * while the inputs differ from it. They hand validation and storage to masterdata functions, whose
 * refusals pick the box to show and the field to focus. File imports and downloads go through a
 * PathPanel or the config file's folder key, then reload the grid and report the result message.
 */
#include "masterdata/ui/master_windows.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QKeyEvent>

#include "core/app_state.h"
#include "core/big5_text.h"
#include "core/download.h"
#include "core/output_paths.h"
#include "core/statements.h"
#include "masterdata/accounts.h"
#include "masterdata/bank_codes.h"
#include "masterdata/downloads.h"
#include "masterdata/holidays.h"
#include "masterdata/reference_rows.h"
#include "shared/config_file.h"
#include "shared/strings.h"

namespace duvo::ui {
namespace {

// The configuration file lives in the application directory of the logged-in session, so each call
// reads the current file.
ConfigFile Config(const Desktop& d) { return ConfigFile(d.session.state.AppDir / kConfigFileName); }

// Booleans become "True"/"False" text, so the checkbox state can be compared as a string in
// TInputTracker.
QString Bool(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

// A path panel for reading a file: path, browse button, F2 confirm, F10 leave.
class PathPanel : public TFrmBase {
 public:
  // With folder_only, the path cannot be typed: the browse button picks a folder and appends
  // file_name. Otherwise a file dialog starting at the current path, using filter, fills the
  // field.
  PathPanel(const QString& title, const QString& path, const QString& filter, bool folder_only,
            const QString& file_name, QWidget* parent)
      : TFrmBase(title, parent) {
    auto* row = new QHBoxLayout;
    path_ = new QLineEdit(path, this);
    path_->setMinimumWidth(460);
    path_->setReadOnly(folder_only);
    auto* browse = new QPushButton(QStringLiteral("…"), this);
    row->addWidget(new QLabel(QStringLiteral("匯入路徑："), this));
    row->addWidget(path_, 1);
    row->addWidget(browse);
    content()->addLayout(row);
    connect(browse, &QPushButton::clicked, this, [this, filter, folder_only, file_name] {
      if (folder_only) {
        const QString folder =
            QFileDialog::getExistingDirectory(this, QStringLiteral("請選擇檔案存放路徑"));
        // A cancelled folder dialog returns an empty string, which leaves the path unchanged.
        if (!folder.isEmpty()) path_->setText(folder + "/" + file_name);
      } else {
        const QString file =
            QFileDialog::getOpenFileName(this, QStringLiteral("選擇匯入文字檔案"), path_->text(), filter);
        if (!file.isEmpty()) path_->setText(file);
      }
    });
    QPushButton* ok = AddButton("BtnOK", Qt::Key_F2, QStringLiteral("F2：確認"));
    QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
    // F2 accepts the dialog. The callers loop on exec(), so rejecting an accepted path simply
    // shows the panel again.
    connect(ok, &QPushButton::clicked, this, [this] { Leave(QDialog::Accepted); });
    connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
    SetupForm(this);
  }
  // The path is trimmed, so a path with only spaces counts as empty for the callers' checks.
  QString path() const { return path_->text().trimmed(); }

 private:
  QLineEdit* path_;
};

}  // namespace

// ---------------------------------------------------------------- accounts

TFrmS4AAcNoE::TFrmS4AAcNoE(Desktop& desktop, const std::string& account, QWidget* parent)
    : TFrmBase(QStringLiteral("銀  行  帳  號"), parent), desktop_(desktop), add_mode_(account.empty()) {
  // A new account starts in add mode with an empty account string. Otherwise the given account is
  // loaded read-only for the number and editable for the rest.
  setObjectName("TFrmS4AAcNoE");
  auto* kinds = new QHBoxLayout;
  home_ = new QCheckBox(QStringLiteral("本行帳號"), this);
  other_ = new QCheckBox(QStringLiteral("他行帳號"), this);
  kinds->addWidget(home_);
  kinds->addWidget(other_);
  content()->addLayout(kinds);
  auto* form = new QFormLayout;
  number_ = new QLineEdit(this);
  hint_ = new QLabel(QStringLiteral("分行(3)-科目(2)-流水號(5)-檢核碼(1)"), this);
  auto* number_row = new QHBoxLayout;
  number_row->addWidget(number_);
  number_row->addWidget(hint_);
  form->addRow(QStringLiteral("銀行帳號：*"), number_row);
  name_ = new Big5LineEdit(50, this);
  form->addRow(QStringLiteral("帳戶名稱：*"), name_);
  bank_ = new QLineEdit(this);
  bank_->setMaxLength(3);
  branch_ = new QLineEdit(this);
  branch_->setMaxLength(4);
  bank_name_ = new QLabel(this);
  pick_bank_ = new QPushButton(QStringLiteral("…"), this);
  pick_branch_ = new QPushButton(QStringLiteral("…"), this);
  auto* bank_row = new QHBoxLayout;
  for (QWidget* w : {static_cast<QWidget*>(bank_), static_cast<QWidget*>(pick_bank_),
                     static_cast<QWidget*>(branch_), static_cast<QWidget*>(pick_branch_),
                     static_cast<QWidget*>(bank_name_)}) {
    bank_row->addWidget(w);
  }
  form->addRow(QStringLiteral("銀行代碼："), bank_row);
  content()->addLayout(form);
  // One DigitKeyFilter is shared by the number, bank and branch fields, so they accept digits
  // only.
  auto* digits = new DigitKeyFilter(this);
  number_->installEventFilter(digits);
  bank_->installEventFilter(digits);
  branch_->installEventFilter(digits);
  save_ = AddButton("BtnSave", Qt::Key_F2);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(save_, &QPushButton::clicked, this, &TFrmS4AAcNoE::Save);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  connect(home_, &QCheckBox::clicked, this, [this] { SetKind(true); });
  connect(other_, &QCheckBox::clicked, this, [this] { SetKind(false); });
  connect(number_, &QLineEdit::editingFinished, this, &TFrmS4AAcNoE::NumberLeft);
  // Every text change recomputes the tracker, so Save follows edits immediately.
  for (QLineEdit* e : {number_, static_cast<QLineEdit*>(name_), bank_, branch_}) {
    connect(e, &QLineEdit::textChanged, this, [this] { Track(); });
  }
  // editingFinished comes with every focus loss: only a changed code may touch the branch.
  connect(bank_, &QLineEdit::editingFinished, this, &TFrmS4AAcNoE::BankLeft);
  connect(branch_, &QLineEdit::editingFinished, this, &TFrmS4AAcNoE::BranchLeft);
  // The picker lists the session's bank lines, whose first 3 characters are the code and whose
  // text from position 4 is the name. The branch is cleared only when a different bank is picked.
  connect(pick_bank_, &QPushButton::clicked, this, [this] {
    QStringList items;
    for (const std::string& line : desktop_.session.state.BankList) items << Q(line);
    const int i = PickFromList(this, QStringLiteral("銀行代碼"), items, bank_->text(), 0, 3);
    if (i < 0) return;
    if (items[i].left(3) != bank_left_) SetBankCodes(items[i].left(3), QString());
    bank_name_->setText(items[i].mid(4));
    Track();
  });
  // Each branch line is laid out as branch padded to 4, a space, name padded to 50, a space, short
  // name padded to 16. That is why the code is taken with left(4) and the name with mid(5, 50).
  connect(pick_branch_, &QPushButton::clicked, this, [this] {
    QStringList items;
    for (const masterdata::BankRecord& b :
         masterdata::BranchesOf(*desktop_.session.connectionPublic, S(bank_->text()))) {
      items << Q(StrLeny(b.BKBRANCH, ' ', 4, FillSide::kRight) + " " +
                 StrLeny(b.BKNAME, ' ', 50, FillSide::kRight) + " " +
                 StrLeny(b.BKSHORTNAME, ' ', 16, FillSide::kRight));
    }
    const int i = PickFromList(this, QStringLiteral("分行代碼"), items, branch_->text(), 0, 4);
    if (i < 0) return;
    SetBankCodes(bank_->text(), items[i].left(4));
    bank_name_->setText(items[i].mid(5, 50).trimmed());
    Track();
  });
  Load(account);
  SetupForm(this);
}

// For example, with mask "999-99-99999-9;_" the shown "123-45-6____-_" becomes "123456" followed
// by 5 spaces.
std::string TFrmS4AAcNoE::Number() const {
  // text() drops a mask's unfilled positions; the shown text keeps them, so a half-filled
  // number still shows its blanks.
  QString n = number_->displayText();
  if (!number_->inputMask().isEmpty()) {
    n.remove('-');
    n.replace('_', ' ');
  }
  return S(n);
}

// Storing the codes as the last-left values keeps BankLeft and BranchLeft from treating a
// programmatic change as a clerk's edit.
void TFrmS4AAcNoE::SetBankCodes(const QString& bank, const QString& branch) {
  bank_->setText(bank);
  branch_->setText(branch);
  bank_left_ = bank;
  branch_left_ = branch;
}

// Bank and branch are typed only for another bank's account, and they stay locked while a
// duplicate's values are shown.
void TFrmS4AAcNoE::EnableBankInputs() {
  const bool other = !home_->isChecked() && !showing_duplicate_;
  for (QWidget* w : {static_cast<QWidget*>(bank_), static_cast<QWidget*>(branch_),
                     static_cast<QWidget*>(pick_bank_), static_cast<QWidget*>(pick_branch_)}) {
    w->setEnabled(other);
  }
}

// Compared with the code last committed: if the clerk changes the bank from 004 to 005 the branch
// is cleared, but simply tabbing out changes nothing.
void TFrmS4AAcNoE::BankLeft() {
  if (bank_->text() == bank_left_) return;
  SetBankCodes(bank_->text(), QString());
  bank_name_->setText(Q(BankName(*desktop_.session.connectionPublic, S(bank_->text()))));
  Track();
}

void TFrmS4AAcNoE::BranchLeft() {
  if (branch_->text() == branch_left_) return;
  branch_left_ = branch_->text();
  bank_name_->setText(
      Q(BranchName(*desktop_.session.connectionPublic, S(bank_->text()), S(branch_->text()))));
  Track();
}

void TFrmS4AAcNoE::Load(const std::string& account) {
  // A fresh tracker is built here, and its baselines are taken at the end. So the values just
  // loaded count as unmodified and Save starts disabled.
  SetTitle(add_mode_ ? QStringLiteral("銀  行  帳  號　新　增") : QStringLiteral("銀  行  帳  號　維　護"));
  tracker_ = TInputTracker();
  if (add_mode_) {
    // A duplicate shown before the last save left the form read-only, so it is reopened before the
    // fields are reset.
    if (showing_duplicate_) {
      showing_duplicate_ = false;
      SetReadOnly(this, false);
    }
    home_->setChecked(true);
    other_->setChecked(false);
    SetKind(true);
    number_->clear();
    name_->clear();
    bank_name_->clear();
    number_->setFocus();
  } else {
    const std::optional<masterdata::AccountRecord> row =
        masterdata::LoadAccount(*desktop_.session.connectionData, account);
    const bool home = row && row->AMSELF;
    home_->setChecked(home);
    other_->setChecked(!home);
    home_->setEnabled(false);
    other_->setEnabled(false);
    // An existing number is shown as stored, without the home-bank mask. It cannot be edited, so
    // the kind checkboxes are locked too.
    number_->setInputMask(QString());
    number_->setText(row ? Q(row->AMACNO) : QString());
    number_->setReadOnly(true);
    number_->setStyleSheet("color: blue;");
    name_->setText(row ? Q(row->AMNAME) : QString());
    // The stored bank code is the bank followed by the branch. For example, "0040123" gives bank
    // "004" and branch "0123", and a value of 3 characters or fewer is all bank.
    const std::string bkin = row ? row->AMBKIN : std::string();
    SetBankCodes(Q(bkin.substr(0, std::min<std::size_t>(3, bkin.size()))),
                 Q(bkin.size() > 3 ? bkin.substr(3) : std::string()));
    EnableBankInputs();
    hint_->setVisible(home);
    name_->setFocus();
    name_->selectAll();
  }
  for (auto [name, value] :
       {std::pair{"BANK", S(bank_->text())}, std::pair{"BRANCH", S(branch_->text())},
        std::pair{"HOME", S(Bool(home_->isChecked()))}, std::pair{"NUMBER", Trim(Number())},
        std::pair{"NAME", S(name_->text())}}) {
    tracker_.SetBase(name, value);
  }
  save_->setEnabled(false);
}

// Kind changes only apply to a new account. Home forces the home bank code and the 11-digit mask.
// Other drops the mask, allows 14 characters, and clears the bank if it was the home bank.
void TFrmS4AAcNoE::SetKind(bool home) {
  if (!add_mode_) return;
  home_->setChecked(home);
  other_->setChecked(!home);
  const std::string home_bank = HomeBankCode();
  if (home) {
    if (S(bank_->text()) != home_bank) SetBankCodes(Q(home_bank), QString());
    number_->setInputMask("999-99-99999-9;_");
  } else {
    if (S(bank_->text()) == home_bank) SetBankCodes(QString(), QString());
    number_->setInputMask(QString());
    number_->setMaxLength(14);
  }
  EnableBankInputs();
  hint_->setVisible(home);
  Track();
  number_->setFocus();
}

void TFrmS4AAcNoE::NumberLeft() {
  if (!add_mode_) return;
  // A number made of mask blanks only is passed on as empty, not as a string of spaces.
  const std::string typed = Trim(Number()).empty() ? std::string() : Number();
  const Refusal<masterdata::AccountField> refusal = masterdata::CheckAccountOnLeave(
      *desktop_.session.connectionData, true, home_->isChecked(), typed);
  // A warning means the number itself is unusable: no branch is looked up for it.
  if (refusal && refusal.box == BoxKind::kWarning) {
    ShowRefusal(this, refusal);
    number_->setFocus();
    return;
  }
  // Any refusal that is not a warning is treated as an existing number.
  const bool duplicate = static_cast<bool>(refusal);
  if (showing_duplicate_ && !duplicate) {
    // Another number after a duplicate: the duplicate's values go, the inputs open again.
    showing_duplicate_ = false;
    SetReadOnly(this, false);
    name_->clear();
    bank_name_->clear();
    SetBankCodes(home_->isChecked() ? Q(HomeBankCode()) : QString(), QString());
  }
  // A home-bank number carries its branch, so a matching branch fills the branch code and name.
  if (home_->isChecked() && !typed.empty()) {
    if (auto branch = masterdata::HomeBranchOf(*desktop_.session.connectionPublic, typed)) {
      SetBankCodes(bank_->text(), Q(branch->first));
      bank_name_->setText(Q(branch->second));
    }
  }
  // The refusal is shown first. Then the existing account is loaded read-only, and the number is
  // selected so the clerk can type another one.
  if (duplicate) {
    ShowRefusal(this, refusal);
    ShowDuplicate(masterdata::NormalizedAccount(home_->isChecked(), typed));
    number_->setFocus();
    number_->selectAll();
  }
  EnableBankInputs();
  Track();
}

// The existing record is looked up in its normalized form. showing_duplicate_ is what makes
// NumberLeft and Load reopen the form later.
void TFrmS4AAcNoE::ShowDuplicate(const std::string& number) {
  const std::optional<masterdata::AccountRecord> row =
      masterdata::LoadAccount(*desktop_.session.connectionData, number);
  if (!row) return;
  showing_duplicate_ = true;
  name_->setText(Q(row->AMNAME));
  const std::string& bkin = row->AMBKIN;
  SetBankCodes(Q(bkin.substr(0, std::min<std::size_t>(3, bkin.size()))),
               Q(bkin.size() > 3 ? bkin.substr(3) : std::string()));
  // A stored code longer than 3 characters names a branch, so the branch's name is shown.
  // Otherwise the bank's name is shown.
  bank_name_->setText(bkin.size() > 3 ? Q(BranchName(*desktop_.session.connectionPublic,
                                                     bkin.substr(0, 3), bkin.substr(3)))
                                      : Q(BankName(*desktop_.session.connectionPublic, bkin)));
  SetReadOnly(this, true, number_);
}

// The keys and value forms must match the baselines set in Load, or IsModified would report a
// change that is not there.
void TFrmS4AAcNoE::Track() {
  tracker_.SetCurrent("BANK", S(bank_->text()));
  tracker_.SetCurrent("BRANCH", S(branch_->text()));
  tracker_.SetCurrent("HOME", S(Bool(home_->isChecked())));
  tracker_.SetCurrent("NUMBER", Trim(Number()));
  tracker_.SetCurrent("NAME", S(name_->text()));
  save_->setEnabled(tracker_.IsModified());
}

// SaveAccount validates and writes. A refusal names the field to focus, and any field other than
// name or bank sends the focus to the number.
void TFrmS4AAcNoE::Save() {
  masterdata::AccountForm form;
  form.add_mode = add_mode_;
  form.home_bank = home_->isChecked();
  // A number the mask left half-filled keeps its blanks, so it is refused for its length.
  form.AMACNO = Trim(Number());
  form.AMNAME = S(name_->text());
  form.bank = S(bank_->text());
  form.branch = S(branch_->text());
  const masterdata::AccountSave r = masterdata::SaveAccount(*desktop_.session.connectionPublic,
                                                            *desktop_.session.connectionData, form);
  if (r) {
    ShowRefusal(this, r);
    QWidget* focus = r.field == masterdata::AccountField::kName   ? static_cast<QWidget*>(name_)
                     : r.field == masterdata::AccountField::kBank ? static_cast<QWidget*>(bank_)
                                                                  : static_cast<QWidget*>(number_);
    focus->setFocus();
    return;
  }
  // After an add the form is emptied for the next account. After an edit the same account is
  // reloaded, so the saved values become the new baseline.
  Load(add_mode_ ? std::string() : form.AMACNO);
}

TFrmS4AAcNoG::TFrmS4AAcNoG(Desktop& desktop, QWidget* parent)
    : TFrmTableList(QStringLiteral("銀  行  帳  號"), *desktop.session.connectionData,
                    db::DbKind::kData, "ACCOUNT",
                    {{"AMACNO", QStringLiteral("銀行帳號"), 20}, {"AMNAME", QStringLiteral("帳戶名稱"), 40}},
                    "AMACNO", parent) {
  setObjectName("TFrmS4AAcNoG");
  on_add = [this, &desktop] {
    TFrmS4AAcNoE editor(desktop, "", this);
    editor.exec();
  };
  on_edit = [this, &desktop](std::int64_t) {
    // Outsourced payment accounts are refused for editing and deleting, based on the current row's
    // number and name.
    if (masterdata::IsOutsourcedAccount(S(CurrentValue("AMACNO")), S(CurrentValue("AMNAME")))) {
      ShowMessage(this, Box::kWarning, QStringLiteral("此為付款委外帳號，不可維護!!"));
      return;
    }
    TFrmS4AAcNoE editor(desktop, S(CurrentValue("AMACNO")), this);
    editor.exec();
  };
  // Returns false when refused or not confirmed, and true once the row is deleted.
  on_delete = [this, &desktop](std::int64_t) {
    if (masterdata::IsOutsourcedAccount(S(CurrentValue("AMACNO")), S(CurrentValue("AMNAME")))) {
      ShowMessage(this, Box::kWarning, QStringLiteral("此為付款委外帳號，不可刪除!!"));
      return false;
    }
    if (!ConfirmDelete(this)) return false;
    masterdata::DeleteAccount(*desktop.session.connectionData, S(CurrentValue("AMACNO")));
    return true;
  };
  SetupForm(this);
}

// ---------------------------------------------------------------- holidays

TFrmS8HolidayE::TFrmS8HolidayE(Desktop& desktop, const std::string& mmdd, QWidget* parent)
    : TFrmBase(mmdd.empty() ? QStringLiteral("例 假 日 設 定　新　增")
                            : QStringLiteral("例 假 日 設 定　維　護"),
               parent),
      desktop_(desktop),
      original_(mmdd) {
  setObjectName("TFrmS8HolidayE");
  auto* form = new QFormLayout;
  date_ = new RocDateField(&desktop.session.state.HolidayList, &desktop.clock, this);
  description_ = new Big5LineEdit(20, this);
  form->addRow(QStringLiteral("日期："), date_);
  form->addRow(QStringLiteral("說明："), description_);
  content()->addLayout(form);
  save_ = AddButton("BtnSave", Qt::Key_F2);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(save_, &QPushButton::clicked, this, &TFrmS8HolidayE::Save);
  // Leaving with a date or text that differs from the loaded values asks before discarding them.
  connect(exit, &QPushButton::clicked, this, [this] {
    if ((S(date_->digits()) != base_date_ || S(description_->text()) != base_text_) &&
        !ConfirmDiscard(this)) {
      return;
    }
    Leave();
  });
  connect(date_->edit(), &QLineEdit::editingFinished, this, &TFrmS8HolidayE::DateLeft);
  connect(description_, &QLineEdit::textChanged, this, [this] {
    save_->setEnabled(S(date_->digits()) != base_date_ || S(description_->text()) != base_text_);
  });
  if (!mmdd.empty()) {
    // The stored key is only month and day, so the year is taken from today. For example, TodayROC
    // "1130415" and mmdd "0101" give "1130101".
    date_->setDigits(Q(desktop.session.state.TodayROC.substr(0, 3) + mmdd));
    description_->setText(Q(masterdata::HolidayText(*desktop.session.connectionPublic, mmdd)));
  }
  base_date_ = S(date_->digits());
  base_text_ = S(description_->text());
  save_->setEnabled(false);
  // The form itself is narrow: the window takes the width its title needs, with room to spare
  // on both sides (the title band is drawn in a larger bold font than the form's).
  QFont title_font = font();
  title_font.setPointSize(15);
  title_font.setBold(true);
  // The extra width is 56 pixels on each side of the title, measured in a 15-point bold font.
  setMinimumWidth(QFontMetrics(title_font).horizontalAdvance(windowTitle()) + 2 * 56);
  SetupForm(this);
}

void TFrmS8HolidayE::DateLeft() {
  const std::string digits = S(date_->digits());
  // Fewer than 4 digits is not yet a month and day, so nothing is checked.
  if (digits.size() < 4) return;
  const masterdata::HolidayDateCheck check =
      masterdata::CheckHolidayDateOnLeave(*desktop_.session.connectionPublic, digits, original_);
  if (check.refusal) {
    // The focus stays in the date the clerk is leaving: the row shown is the one that exists.
    description_->setText(Q(check.existing_description));
    ShowRefusal(this, check.refusal);
    save_->setEnabled(false);
    return;
  }
  save_->setEnabled(digits != base_date_ || S(description_->text()) != base_text_);
}

void TFrmS8HolidayE::Save() {
  const masterdata::HolidaySave refused = masterdata::SaveHoliday(
      *desktop_.session.connectionPublic, original_, S(date_->digits()), S(description_->text()));
  // A refusal sends the focus to the field it names. kNone shows the box only.
  if (refused) {
    ShowRefusal(this, refused);
    switch (refused.field) {
      case masterdata::HolidayField::kDate:
        date_->edit()->setFocus();
        break;
      case masterdata::HolidayField::kDescription:
        description_->setFocus();
        break;
      case masterdata::HolidayField::kNone:
        break;
    }
    return;
  }
  // An edited holiday closes the editor. A new one is saved, and the form is emptied with blank
  // baselines so further dates can be entered in a row.
  if (!original_.empty()) {
    Leave(QDialog::Accepted);
    return;
  }
  ShowStatusNote(buttonBar(), QStringLiteral("資料已存檔"));
  date_->edit()->clear();
  description_->clear();
  base_date_.clear();
  base_text_.clear();
  save_->setEnabled(false);
  date_->edit()->setFocus();
}

TFrmS8HolidayG::TFrmS8HolidayG(Desktop& desktop, QWidget* parent)
    : TFrmTableList(QStringLiteral("例 假 日 設 定"), *desktop.session.connectionPublic,
                    db::DbKind::kPublic, "Holiday",
                    {{"HLDMMDD", QStringLiteral("日期"), 6, false, QStringLiteral("XX/XX")},
                     {"HLDMSG", QStringLiteral("說明"), 60}},
                    "HLDMMDD", parent),
      desktop_(desktop) {
  ClaimKey(Qt::ControlModifier | Qt::Key_K);  // the address panel, even from a field
  setObjectName("TFrmS8HolidayG");
  QPushButton* read = AddButton("BtnRead", Qt::Key_F7, QStringLiteral("F7：讀檔"));
  QPushButton* download = AddButton("BtnDownload", Qt::Key_F8, QStringLiteral("F8：下載"));
  connect(read, &QPushButton::clicked, this, &TFrmS8HolidayG::OpenFilePanel);
  connect(download, &QPushButton::clicked, this, [this] {
    Download(Q(Config(desktop_).Read(masterdata::kHolidayFolderKey).value));
  });
  on_add = [this] {
    TFrmS8HolidayE editor(desktop_, "", this);
    editor.exec();
  };
  on_edit = [this](std::int64_t) {
    TFrmS8HolidayE editor(desktop_, S(CurrentValue("HLDMMDD")), this);
    editor.exec();
  };
  on_delete = [this](std::int64_t) {
    if (!ConfirmDelete(this)) return false;
    masterdata::DeleteHoliday(*desktop_.session.connectionPublic, S(CurrentValue("HLDMMDD")));
    return true;
  };
  SetupForm(this);
}

// Any close of the list reloads the session's holiday list, so date fields use the table as it now
// stands.
void TFrmS8HolidayG::done(int result) {
  // The calendar rule follows the table at once.
  desktop_.session.state.HolidayList =
      HolidayList(LoadHolidayList(*desktop_.session.connectionPublic));
  TFrmTableList::done(result);
}

bool TFrmS8HolidayG::ReadFile(const QString& path) {
  masterdata::TableImport r;
  {
    // The busy state covers only the import. It has ended before the grid reloads and the message
    // box appears.
    BusyGuard busy(this);
    r = masterdata::ImportHolidays(*desktop_.session.connectionPublic, S(path),
                                   desktop_.session.state.TodayROC);
  }
  Reload();
  // A successful import puts its message in the status note as well as in the box. A failed one
  // shows the box only.
  if (r.ok) ShowStatusNote(buttonBar(), Q(r.message));
  ShowMessage(this, Box::kInfo, Q(r.message));
  return r.ok;
}

void TFrmS8HolidayG::OpenFilePanel() {
  PathPanel panel(QStringLiteral("例假日檔案所在目錄"),
                  Q((desktop_.session.state.AppDir / "Holiday.txt").string()),
                  QStringLiteral("例假日檔(*.TXT *.txt);;All Files(*)"), false, QString(), this);
  // Each problem shows a box and reopens the panel. The loop ends on a readable .TXT path, or when
  // the clerk leaves the panel.
  while (panel.exec() == QDialog::Accepted) {
    const QString path = panel.path();
    QString problem;
    if (path.isEmpty()) {
      problem = QStringLiteral("路徑欄位不得空白!!");
    } else if (!path.endsWith(".TXT", Qt::CaseInsensitive)) {
      problem = QStringLiteral("副檔名錯誤!");
    } else if (!QFileInfo::exists(path)) {
      problem = QStringLiteral("匯入檔案不存在");
    }
    if (problem.isEmpty()) {
      ReadFile(path);
      return;
    }
    ShowMessage(this, Box::kInfo, problem);
  }
}

void TFrmS8HolidayG::Download(const QString& folder, bool ask) {
  const NetworkSettings network = ReadNetworkSettings(Config(desktop_));
  // The offline check comes before the question, so an unreachable network never asks for
  // confirmation.
  if (IsOffline(S(folder), network)) {
    ShowMessage(this, Box::kNotice, QStringLiteral("未連線到網際網路"));
    return;
  }
  // The confirmation is asked only when ask is set.
  if (ask && !AskYesNo(this, Box::kInfo,
                       QStringLiteral("確定要至澄川銀行網頁下載並更新最新的例假日檔？\r\n"
                                      "注意：下載完畢系統會自動更新資料庫！"))) {
    return;
  }
  masterdata::DownloadImport r;
  {
    BusyGuard busy(this);
    r = masterdata::DownloadHolidays(*desktop_.session.connectionPublic,
                                     desktop_.session.state.AppDir, S(folder),
                                     desktop_.session.state.TodayROC, network);
  }
  Reload();
  if (r.ok) ShowStatusNote(buttonBar(), QStringLiteral("檔案已下載，更新中"));
  ShowMessage(this, r.ok ? Box::kInfo : Box::kWarning, Q(r.message));
}

void TFrmS8HolidayG::keyPressEvent(QKeyEvent* event) {
  // Ctrl+K edits the download address. ClaimKey in the constructor lets the key reach the window
  // even from a field.
  if (event->key() == Qt::Key_K && event->modifiers() == Qt::ControlModifier) {
    ConfigFile config = Config(desktop_);
    TFrmBase panel(QStringLiteral("例假日檔案所在位置"), this);
    auto* row = new QHBoxLayout;
    auto* address = new QLineEdit(
        Q(JoinAddress(config.Read(masterdata::kHolidayFolderKey).value, "Holiday.txt")), &panel);
    address->setMinimumWidth(480);
    row->addWidget(new QLabel(QStringLiteral("下載路徑："), &panel));
    row->addWidget(address);
    panel.content()->addLayout(row);
    QPushButton* ok = panel.AddButton("BtnOK", Qt::Key_F2, QStringLiteral("F2：確認"));
    QPushButton* exit = panel.AddButton("BtnExit", Qt::Key_F10);
    connect(ok, &QPushButton::clicked, &panel, [&panel] { panel.Leave(QDialog::Accepted); });
    connect(exit, &QPushButton::clicked, &panel, [&panel] { panel.Leave(); });
    SetupForm(&panel);
    if (panel.exec() != QDialog::Accepted) return;
    // The panel's address names the file; its folder is what the installation keeps.
    QString folder = address->text().trimmed();
    // "/Holiday.txt" is 12 characters. For example, "C:/dl/Holiday.txt" is stored as "C:/dl"
    // before downloading from it.
    if (folder.endsWith("/Holiday.txt", Qt::CaseInsensitive)) folder.chop(12);
    config.Write(masterdata::kHolidayFolderKey, S(folder), true);
    Download(folder);
    return;
  }
  TFrmTableList::keyPressEvent(event);
}

// ---------------------------------------------------------------- remarks

TFrmS9RemarkE::TFrmS9RemarkE(Desktop& desktop, std::int64_t key, QWidget* parent)
    : TFrmBase(QStringLiteral("備註、摘要設定"), parent), desktop_(desktop), key_(key) {
  // Key 0 means a new remark. Any other key loads that remark and shows delete and navigation.
  setObjectName("TFrmS9RemarkE");
  auto* form = new QFormLayout;
  text_ = new Big5LineEdit(80, this);
  text_->setMinimumWidth(520);
  form->addRow(QStringLiteral("摘要內容："), text_);
  content()->addLayout(form);
  save_ = AddButton("BtnSave", Qt::Key_F2);
  delete_ = AddButton("BtnDel", Qt::Key_F4);
  prev_ = AddButton("BtnPrev", Qt::Key_F7);
  next_ = AddButton("BtnNext", Qt::Key_F8);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(text_, &QLineEdit::textChanged, this,
          [this] { save_->setEnabled(S(text_->text()) != base_); });
  // In add mode the text is cleared after saving for the next remark. In edit mode the saved text
  // becomes the new baseline.
  connect(save_, &QPushButton::clicked, this, [this] {
    const Refusal<masterdata::RemarkField> refused =
        masterdata::SaveRemark(*desktop_.session.connectionPublic, key_, S(text_->text()));
    if (refused) {
      ShowRefusal(this, refused);
      if (refused.field == masterdata::RemarkField::kText) text_->setFocus();
      return;
    }
    ShowStatusNote(buttonBar(), QStringLiteral("資料已存檔"));
    if (key_ == 0) text_->clear();
    base_ = S(text_->text());
    save_->setEnabled(false);
    text_->setFocus();
  });
  // Step(0) finds the remark that takes the deleted one's place, or closes the editor if none are
  // left.
  connect(delete_, &QPushButton::clicked, this, [this] {
    if (!ConfirmDelete(this)) return;
    masterdata::DeleteRemark(*desktop_.session.connectionPublic, key_);
    ShowStatusNote(buttonBar(), QStringLiteral("資料已刪除"));
    Step(0);
  });
  connect(prev_, &QPushButton::clicked, this, [this] { Step(-1); });
  connect(next_, &QPushButton::clicked, this, [this] { Step(1); });
  connect(exit, &QPushButton::clicked, this, [this] {
    if (save_->isEnabled() && !ConfirmDiscard(this)) return;
    Leave();
  });
  Load(key);
  SetupForm(this);
}

void TFrmS9RemarkE::Load(std::int64_t key) {
  key_ = key;
  SetTitle(key == 0 ? QStringLiteral("備註、摘要設定　新　增") : QStringLiteral("備註、摘要設定　維　護"));
  base_ =
      key == 0 ? std::string() : masterdata::RemarkText(*desktop_.session.connectionPublic, key);
  text_->setText(Q(base_));
  // Delete and navigation exist only for a stored remark. UpdateNavButtons gets its position in
  // the ordered list and the list's size.
  for (QPushButton* b : {delete_, prev_, next_}) b->setVisible(key != 0);
  if (key != 0) {
    std::vector<std::int64_t> keys;
    for (const auto& [text, k] : masterdata::RemarksInOrder(*desktop_.session.connectionPublic)) {
      keys.push_back(k);
    }
    const auto it = std::find(keys.begin(), keys.end(), key);
    UpdateNavButtons(static_cast<int>(it - keys.begin()), static_cast<int>(keys.size()), prev_,
                     next_, nullptr, delete_);
  }
  save_->setEnabled(false);
  text_->setFocus();
}

// Only moving away asks to discard unsaved text. After a delete (delta 0) there is nothing to
// keep.
void TFrmS9RemarkE::Step(int delta) {
  if (delta != 0 && save_->isEnabled() && !ConfirmDiscard(this)) return;
  const std::vector<std::pair<std::string, std::int64_t>> rows =
      masterdata::RemarksInOrder(*desktop_.session.connectionPublic);
  if (rows.empty()) {
    ShowMessage(this, Box::kWarning, QStringLiteral("無符合條件之資料!!\n"));
    Leave();
    return;
  }
  // After a delete (delta 0) the remark that took the deleted one's place is shown.
  std::size_t index = 0;
  const std::string current = base_;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // For example, with texts A, C, E and C just deleted, the remaining rows are A and E. E is the
    // first text not less than "C", so it is shown. If E was deleted instead, no row matches, and
    // index ends on the last row, C.
    if (rows[i].second == key_ || (delta == 0 && rows[i].first >= current)) {
      index = i;
      break;
    }
    index = i;
  }
  // Stepping stops at either end instead of wrapping.
  if (delta < 0 && index > 0) --index;
  if (delta > 0 && index + 1 < rows.size()) ++index;
  Load(rows[index].second);
}

// Rows are ordered by text and then key, matching the order used for navigation in the editor.
TFrmS9RemarkG::TFrmS9RemarkG(Desktop& desktop, QWidget* parent)
    : TFrmTableList(QStringLiteral("備註、摘要設定"), *desktop.session.connectionPublic,
                    db::DbKind::kPublic, "Remark", {{"REMARK", QStringLiteral("摘要內容"), 80}},
                    "REMARK, REPKEY", parent) {
  setObjectName("TFrmS9RemarkG");
  on_add = [this, &desktop] {
    TFrmS9RemarkE editor(desktop, 0, this);
    editor.exec();
  };
  on_edit = [this, &desktop](std::int64_t key) {
    TFrmS9RemarkE editor(desktop, key, this);
    editor.exec();
  };
  on_delete = [this, &desktop](std::int64_t key) {
    if (!ConfirmDelete(this)) return false;
    masterdata::DeleteRemark(*desktop.session.connectionPublic, key);
    return true;
  };
  SetupForm(this);
}

// ---------------------------------------------------------------- message codes

TFrmErrMsgDownLoad::TFrmErrMsgDownLoad(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("訊息代碼下載"), parent), desktop_(desktop) {
  setObjectName("TFrmErrMsgDownLoad");
  grid_ = new TWorkGrid(this);
  grid_->setMinimumSize(640, 360);
  content()->addWidget(grid_);
  // The message-code grid reads DUVOERRCODE from the public database, ordered by type and then
  // code.
  model_ = std::make_unique<WorkTableModel>(
      *desktop.session.connectionPublic, "DUVOERRCODE",
      std::vector<GridColumn>{{"MCODE", QStringLiteral("訊息代碼"), 10},
                              {"MMSG", QStringLiteral("訊息"), 50}},
      "MTYPE, MCODE", nullptr, db::DbKind::kPublic);
  grid_->setWorkModel(model_.get());
  QPushButton* read = AddButton("BtnRead", Qt::Key_F8, QStringLiteral("F8：讀檔"));
  QPushButton* download = AddButton("BtnDownload", Qt::Key_F9, QStringLiteral("F9：下載"));
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(read, &QPushButton::clicked, this, [this] {
    // The folder panel appends the fixed file name, so the path names the file itself. A missing
    // file shows a notice and reopens the panel.
    PathPanel panel(QStringLiteral("訊息代碼檔案所在目錄"),
                    Q((desktop_.session.state.AppDir / "duvoSysErrCode.txt").string()), QString(),
                    true, QStringLiteral("duvoSysErrCode.txt"), this);
    while (panel.exec() == QDialog::Accepted) {
      if (!QFileInfo::exists(panel.path())) {
        ShowMessage(this, Box::kNotice, QStringLiteral("匯入來源檔案不存在"));
        continue;
      }
      ReadFile(panel.path());
      return;
    }
  });
  connect(download, &QPushButton::clicked, this, &TFrmErrMsgDownLoad::Download);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  SetupForm(this);
}

bool TFrmErrMsgDownLoad::ReadFile(const QString& path) {
  masterdata::TableImport r =
      masterdata::ImportMessageCodes(*desktop_.session.connectionPublic, S(path));
  model_->Reload();
  ShowMessage(this, Box::kNotice, Q(r.message));
  return r.ok;
}

// Both the folder and the network settings come from one read of the config file.
void TFrmErrMsgDownLoad::Download() {
  const ConfigFile config = Config(desktop_);
  const std::string folder = config.Read(masterdata::kMessageCodeFolderKey).value;
  const NetworkSettings network = ReadNetworkSettings(config);
  if (IsOffline(folder, network)) {
    ShowMessage(this, Box::kNotice, QStringLiteral("未連線到網際網路"));
    return;
  }
  masterdata::DownloadImport r;
  {
    BusyGuard busy(this);
    r = masterdata::DownloadMessageCodes(*desktop_.session.connectionPublic,
                                         desktop_.session.state.AppDir, folder, network);
  }
  model_->Reload();
  if (r.ok) ShowStatusNote(buttonBar(), QStringLiteral("檔案已下載，更新中"));
  ShowMessage(this, r.ok ? Box::kNotice : Box::kWarning, Q(r.message));
}

// ---------------------------------------------------------------- bank short-name search

TFrmSerRemark::TFrmSerRemark(Desktop& desktop, const QString& text, QWidget* parent)
    : TFrmBase(QStringLiteral("銀行簡稱查詢"), parent) {
  setObjectName("TFrmSerRemark");
  list_ = new QListWidget(this);
  list_->setMinimumSize(640, 300);
  content()->addWidget(list_);
  // A database error during the search is treated as no match, so the window shows the no-data
  // title.
  try {
    for (const masterdata::BankRecord& b :
         masterdata::BanksByShortName(*desktop.session.connectionPublic, S(text.trimmed()))) {
      // Each line is the name padded to 80, the bank id padded to 3, and the branch padded to 5.
      // The ids are also kept in the item's data, so they are not parsed back from the text.
      auto* item = new QListWidgetItem(Q(StrLeny(b.BKNAME, ' ', 80, FillSide::kRight) +
                                         StrLeny(b.BKID, ' ', 3, FillSide::kRight) +
                                         StrLeny(b.BKBRANCH, ' ', 5, FillSide::kRight)));
      item->setData(Qt::UserRole, Q(b.BKID));
      item->setData(Qt::UserRole + 1, Q(b.BKBRANCH));
      list_->addItem(item);
    }
  } catch (const db::Error&) {
    list_->clear();
  }
  SetTitle(found() ? QStringLiteral("銀行簡稱查詢") : QStringLiteral("無資料"));
  if (found()) list_->setCurrentRow(0);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  connect(list_, &QListWidget::itemActivated, this, [this] { Leave(QDialog::Accepted); });
  move(150, 50);
}

// Returns false without showing the dialog when nothing matched. It also returns false when the
// clerk leaves the dialog or no row is current. Otherwise it fills both fields from the chosen
// row.
bool TFrmSerRemark::Pick(Desktop& desktop, const QString& text, QLineEdit* bank, QLineEdit* branch,
                         QWidget* parent) {
  TFrmSerRemark search(desktop, text, parent);
  if (!search.found() || search.exec() != QDialog::Accepted) return false;
  QListWidgetItem* item = search.list()->currentItem();
  if (!item) return false;
  bank->setText(item->data(Qt::UserRole).toString());
  branch->setText(item->data(Qt::UserRole + 1).toString());
  return true;
}

}  // namespace duvo::ui
