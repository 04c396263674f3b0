/*
 * A list window over BANKID and an editor window for its rows. The list (TFrmS4BBkIdG) searches by
 * code, name or short name, imports two files, and downloads them from configured addresses. The
 * editor (TFrmS4BBkIdE) serves both add and edit. It keeps base_, a snapshot taken with Current(),
 * to detect unsaved changes, and passes add_mode_ and pkey_ to SaveBank to choose between
 * inserting and updating. Imports, downloads and exits rebuild the session's cached BankList from
 * the database, so other windows see the new rows.
 */
#include "masterdata/ui/bank_windows.h"

#include <QApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include "core/download.h"
#include "core/statements.h"
#include "masterdata/downloads.h"
#include "masterdata/reference_rows.h"
#include "shared/config_file.h"
#include "shared/strings.h"

namespace duvo::ui {
namespace {

// Each entry gives the column, its caption and its display width.
std::vector<GridColumn> BankColumns() {
  return {{"BKID", QStringLiteral("銀行碼"), 6},        {"BKBRANCH", QStringLiteral("分行碼"), 6},
          {"BKNAME", QStringLiteral("銀行名稱"), 50},   {"BKSHORTNAME", QStringLiteral("銀行簡稱"), 16},
          {"BKADDR", QStringLiteral("分行地址"), 40},   {"BKBRTEL", QStringLiteral("分行電話"), 12}};
}

// The config file is opened anew on each call, so the download reads the addresses last written by
// the address panel.
ConfigFile Config(const Desktop& d) { return ConfigFile(d.session.state.AppDir / kConfigFileName); }

// Replaces the session's cached bank list with a fresh load from the public database.
void RebuildBankList(Desktop& d) { d.session.state.BankList = LoadBankList(*d.session.connectionPublic); }

// The two-path panel of the file import.
class BankFilePanel : public TFrmBase {
 public:
  // Both paths start as files in the application folder and stay read-only. The "…" picker only
  // chooses a folder and appends the fixed name, so picking C:/x gives C:/x/BANK.TXT.
  BankFilePanel(const QString& app_dir, QWidget* parent) : TFrmBase(QStringLiteral("讀取銀行代碼檔"), parent) {
    auto* form = new QFormLayout;
    auto row = [&](const QString& caption, const QString& path, const QString& name) {
      auto* edit = new QLineEdit(path, this);
      edit->setReadOnly(true);
      edit->setMinimumWidth(420);
      auto* pick = new QPushButton(QStringLiteral("…"), this);
      connect(pick, &QPushButton::clicked, this, [this, edit, name] {
        const QString folder =
            QFileDialog::getExistingDirectory(this, QStringLiteral("請選擇檔案存放路徑"));
        // A cancelled folder dialog returns an empty string, which leaves the path unchanged.
        if (!folder.isEmpty()) edit->setText(folder + "/" + name);
      });
      auto* line = new QHBoxLayout;
      line->addWidget(edit, 1);
      line->addWidget(pick);
      form->addRow(caption, line);
      return edit;
    };
    bank_ = row(QStringLiteral("銀行代碼檔案所在目錄　匯入路徑："), app_dir + "/bank.txt",
                QStringLiteral("BANK.TXT"));
    participating_ = row(QStringLiteral("參加行代碼檔案所在目錄　匯入路徑："),
                         app_dir + "/DUVOBANKID.txt", QStringLiteral("DUVOBANKID.TXT"));
    content()->addLayout(form);
    QPushButton* ok = AddButton("BtnOK", Qt::Key_F2, QStringLiteral("F2：確認"));
    QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
    connect(ok, &QPushButton::clicked, this, [this] {
      // The fields are checked in order, and the first one that fails gets its message and the
      // focus. The empty message is chosen when the trimmed text is blank; otherwise the
      // missing-file message is used.
      const struct {
        QLineEdit* edit;
        const char* empty;
        const char* missing;
      } checks[] = {{bank_, "請選定銀行代碼檔匯入路徑", "銀行代碼檔案不存在,請檢核"},
                    {participating_, "請選定參加行代碼檔匯入路徑", "參加行代碼檔案不存在,請檢核"}};
      for (const auto& c : checks) {
        if (c.edit->text().trimmed().isEmpty() || !QFileInfo::exists(c.edit->text())) {
          ShowMessage(this, Box::kWarning,
                      QString::fromUtf8(c.edit->text().trimmed().isEmpty() ? c.empty : c.missing));
          c.edit->setFocus();
          return;
        }
      }
      // The panel is accepted only when both files exist.
      Leave(QDialog::Accepted);
    });
    connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
    SetupForm(this);
  }
  QString bank() const { return bank_->text(); }
  QString participating() const { return participating_->text(); }

 private:
  QLineEdit* bank_;
  QLineEdit* participating_;
};

}  // namespace

TFrmS4BBkIdE::TFrmS4BBkIdE(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("全 國 繳 費 參 加 銀 行 代 碼"), parent), desktop_(desktop) {
  setObjectName("TFrmS4BBkIdE");
  auto* form = new QFormLayout;
  code_ = new QLineEdit(this);
  // The mask takes three bank digits, a dash and four branch digits, with '_' shown for each
  // unfilled position.
  code_->setInputMask("999-9999;_");
  code_->setObjectName("BankCode");
  name_ = new Big5LineEdit(40, this);
  short_ = new Big5LineEdit(40, this);
  address_ = new Big5LineEdit(40, this);
  tel_ = new Big5LineEdit(15, this);
  form->addRow(QStringLiteral("銀 行 代 碼：*"), code_);
  form->addRow(QStringLiteral("銀 行 名 稱：*"), name_);
  form->addRow(QStringLiteral("銀 行 簡 稱："), short_);
  form->addRow(QStringLiteral("分 行 地 址："), address_);
  form->addRow(QStringLiteral("分 行 電 話："), tel_);
  content()->addLayout(form);
  QPushButton* save = AddButton("BtnSave", Qt::Key_F2);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(save, &QPushButton::clicked, this, &TFrmS4BBkIdE::Save);
  connect(exit, &QPushButton::clicked, this, &TFrmS4BBkIdE::LeaveWindow);
  connect(code_, &QLineEdit::textEdited, this, &TFrmS4BBkIdE::CodeChanged);
  SetupForm(this);
}

masterdata::BankRecord TFrmS4BBkIdE::Current() const {
  // The mask characters are stripped and the remaining digits split after the third. For example,
  // "812-0015" gives BKID "812" and BKBRANCH "0015", while "812-____" gives "812" and an empty
  // branch.
  QString digits = code_->text();
  digits.remove('-');
  digits.remove('_');
  digits = digits.trimmed();
  masterdata::BankRecord r;
  r.BKID = S(digits.left(3).trimmed());
  r.BKBRANCH = S(digits.mid(3).trimmed());
  r.BKNAME = Trim(S(name_->text()));
  r.BKSHORTNAME = Trim(S(short_->text()));
  r.BKADDR = Trim(S(address_->text()));
  r.BKBRTEL = Trim(S(tel_->text()));
  return r;
}

// The comparison is against base_, the snapshot taken when the row was loaded or the add form was
// reset.
bool TFrmS4BBkIdE::Modified() const {
  const masterdata::BankRecord c = Current();
  return c.BKID != base_.BKID || c.BKBRANCH != base_.BKBRANCH || c.BKNAME != base_.BKNAME ||
         c.BKSHORTNAME != base_.BKSHORTNAME || c.BKADDR != base_.BKADDR || c.BKBRTEL != base_.BKBRTEL;
}

// pkey_ 0 marks a new row. Only the first three characters of `bank` are kept, and base_ is taken
// after clearing, so an untouched add form counts as unmodified.
void TFrmS4BBkIdE::OpenAdd(const QString& bank) {
  add_mode_ = true;
  pkey_ = 0;
  SetTitle(QStringLiteral("全 國 繳 費 參 加 銀 行 代 碼　新　增"));
  code_->setReadOnly(false);
  code_->setStyleSheet(QString());
  code_->setText(bank.left(3));
  for (QLineEdit* e : {static_cast<QLineEdit*>(name_), static_cast<QLineEdit*>(short_),
                       static_cast<QLineEdit*>(address_), static_cast<QLineEdit*>(tel_)}) {
    e->clear();
  }
  base_ = Current();
  code_->setFocus();
  code_->setCursorPosition(static_cast<int>(bank.left(3).size()));
}

void TFrmS4BBkIdE::showEvent(QShowEvent* event) {
  TFrmBase::showEvent(event);
  if (!add_mode_) return;
  // Typing goes on after the bank code already in the field (once the focus has settled).
  QTimer::singleShot(0, this, [this] {
    code_->setFocus();
    code_->deselect();
    const int blank = static_cast<int>(code_->text().indexOf('_'));
    code_->setCursorPosition(blank < 0 ? static_cast<int>(code_->text().size()) : blank);
  });
}

// If the row is gone, the fields and pkey_ are left as they were. as_base re-snapshots base_, so
// the loaded values count as unchanged.
void TFrmS4BBkIdE::Show(std::int64_t pkey, bool as_base) {
  const std::optional<masterdata::BankRecord> bank =
      masterdata::LoadBank(*desktop_.session.connectionPublic, pkey);
  if (!bank) return;
  pkey_ = pkey;
  code_->setText(Q(bank->BKID + bank->BKBRANCH));
  name_->setText(Q(bank->BKNAME));
  short_->setText(Q(bank->BKSHORTNAME));
  address_->setText(Q(bank->BKADDR));
  tel_->setText(Q(bank->BKBRTEL));
  if (as_base) base_ = Current();
}

// In edit mode the code identifies the row, so it is made read-only and shown in blue.
void TFrmS4BBkIdE::OpenEdit(std::int64_t pkey) {
  add_mode_ = false;
  SetTitle(QStringLiteral("全 國 繳 費 參 加 銀 行 代 碼　維　護"));
  Show(pkey, true);
  code_->setReadOnly(true);
  code_->setStyleSheet("color: blue;");
  name_->setFocus();
}

// The check runs only in add mode and only once all four branch digits are typed. FindBank's 0
// means no such bank and branch.
void TFrmS4BBkIdE::CodeChanged() {
  if (!add_mode_) return;
  const masterdata::BankRecord c = Current();
  if (c.BKBRANCH.size() < 4) return;
  const std::int64_t existing =
      masterdata::FindBank(*desktop_.session.connectionPublic, c.BKID, c.BKBRANCH);
  if (existing == 0) return;
  ShowMessage(this, Box::kInfo, QStringLiteral("銀行帳號資料重覆!!\n"));
  // The existing row is shown and becomes what is edited.
  add_mode_ = false;
  Show(existing, true);
  name_->setFocus();
}

// SaveBank is called first without confirmation. When it asks for one, a No leaves everything
// unsaved, and a Yes repeats the call with confirmation.
void TFrmS4BBkIdE::Save() {
  masterdata::BankEdit edit{add_mode_, pkey_, Current()};
  masterdata::BankSave r = masterdata::SaveBank(*desktop_.session.connectionPublic, edit, false);
  if (r.needs_confirmation) {
    if (!AskYesNo(this, Box::kWarning, Q(r.message))) return;
    r = masterdata::SaveBank(*desktop_.session.connectionPublic, edit, true);
  }
  if (!r.ok) {
    ShowMessage(this, BoxOf(r.box), Q(r.message));
    // The failure can point to an existing row; loading it switches the window to editing that
    // row.
    if (r.existing_pkey) {
      add_mode_ = false;
      Show(r.existing_pkey, true);
    }
    (r.focus == masterdata::BankField::kCode ? static_cast<QWidget*>(code_) : name_)->setFocus();
    return;
  }
  // After a successful add, the form restarts with the same bank code so the next branch can be
  // typed. After an edit, the window closes as accepted.
  if (add_mode_) {
    OpenAdd(Q(edit.record.BKID));
  } else {
    Leave(QDialog::Accepted);
  }
}

void TFrmS4BBkIdE::LeaveWindow() {
  // The list is rebuilt before the discard question, so even an exit that is cancelled refreshes
  // it.
  RebuildBankList(desktop_);
  if (Modified() && !ConfirmDiscard(this)) return;
  Leave();
}

TFrmS4BBkIdG::TFrmS4BBkIdG(Desktop& desktop, QWidget* parent)
    : TFrmTableList(QStringLiteral("參 加 銀 行 代 碼　設　定"), *desktop.session.connectionPublic,
                    db::DbKind::kPublic, "BANKID", BankColumns(), "BKID, BKBRANCH", parent),
      desktop_(desktop) {
  setObjectName("TFrmS4BBkIdG");
  // Claiming Ctrl+K lets keyPressEvent open the address panel even while the search field has the
  // focus.
  ClaimKey(Qt::ControlModifier | Qt::Key_K);  // the address panel, even from the search field
  editor_ = new TFrmS4BBkIdE(desktop, this);
  auto* search = new QHBoxLayout;
  const char* captions[3] = {"銀行代碼", "銀行名稱", "簡稱"};
  // Mode 0 searches by bank code, 1 by name and 2 by short name.
  for (int i = 0; i < 3; ++i) {
    modes_[i] = new QRadioButton(QString::fromUtf8(captions[i]), this);
    search->addWidget(modes_[i]);
    connect(modes_[i], &QRadioButton::clicked, this, [this, i] { SetMode(i); });
  }
  search->addWidget(new QLabel(QStringLiteral("搜尋鍵值："), this));
  search_ = new QLineEdit(this);
  branch_ = new QLineEdit(this);
  branch_->setPlaceholderText(QStringLiteral("分行名稱"));
  search->addWidget(search_);
  search->addWidget(branch_);
  content()->insertLayout(0, search);
  connect(search_, &QLineEdit::textChanged, this, &TFrmS4BBkIdG::Search);
  // Searches branch names within the bank of the currently selected row. An id of 0 means no match
  // and leaves the selection unchanged.
  connect(branch_, &QLineEdit::textChanged, this, [this](const QString& text) {
    const std::string bank = S(CurrentValue("BKID"));
    const std::int64_t id = masterdata::SearchBranchByName(*desktop_.session.connectionPublic,
                                                           bank, S(text));
    if (id) SelectId(id);
  });
  QPushButton* read = AddButton("BtnRead", Qt::Key_F8, QStringLiteral("F8：讀檔"));
  QPushButton* download = AddButton("BtnDownload", Qt::Key_F9, QStringLiteral("F9：下載"));
  connect(read, &QPushButton::clicked, this, &TFrmS4BBkIdG::OpenFilePanel);
  // The addresses are read from the config on each click.
  connect(download, &QPushButton::clicked, this, [this] {
    const ConfigFile config = Config(desktop_);
    Download(Q(config.Read(masterdata::kBankListUrlKey).value),
             Q(config.Read(masterdata::kParticipatingUrlKey).value));
  });
  on_add = [this] {
    // A new entry starts with the bank code of the selected row.
    editor_->OpenAdd(CurrentValue("BKID"));
    editor_->exec();
  };
  on_edit = [this](std::int64_t id) {
    editor_->OpenEdit(id);
    editor_->exec();
  };
  // Returning true tells the list that the row was deleted. The no-data warning is shown when the
  // model's row count, read right after the delete, is 1 or less.
  on_delete = [this](std::int64_t id) {
    if (!ConfirmDelete(this)) return false;
    masterdata::DeleteBank(*desktop_.session.connectionPublic, id);
    if (model()->TotalRows() <= 1) {
      ShowMessage(this, Box::kWarning, QStringLiteral("無符合條件之資料!!\n"));
    }
    return true;
  };
  // The bank list is rebuilt whenever the F10 button is clicked.
  connect(ButtonForKey(Qt::Key_F10), &QPushButton::clicked, this,
          [this] { RebuildBankList(desktop_); });
  SetMode(0);
  SetupForm(this);
  search_->setFocus();
}

// Switching modes clears both fields. Code mode gets the 7-digit mask, with a length of 8 counting
// the dash; name mode allows 40 characters and short-name mode 16. The branch-name field is
// visible only in name mode.
void TFrmS4BBkIdG::SetMode(int mode) {
  mode_ = mode;
  modes_[mode]->setChecked(true);
  search_->clear();
  branch_->clear();
  search_->setInputMask(mode == 0 ? "999-9999;_" : QString());
  search_->setMaxLength(mode == 0 ? 8 : mode == 1 ? 40 : 16);
  branch_->setVisible(mode == 1);
}

// In code mode the mask characters are removed first, so "81_-____" searches for "81". An empty
// value does nothing.
void TFrmS4BBkIdG::Search() {
  QString value = search_->text();
  if (mode_ == 0) {
    value.remove('-');
    value.remove('_');
  }
  value = value.trimmed();
  if (value.isEmpty()) return;
  db::Connection& pub = *desktop_.session.connectionPublic;
  const std::int64_t id = mode_ == 0   ? masterdata::SearchByCode(pub, S(value))
                          : mode_ == 1 ? masterdata::SearchByName(pub, S(value))
                                       : masterdata::SearchByShortName(pub, S(value));
  if (id) SelectId(id);
}

void TFrmS4BBkIdG::keyPressEvent(QKeyEvent* event) {
  // Only Ctrl alone with K opens the panel; every other key goes to the list.
  if (event->key() == Qt::Key_K && event->modifiers() == Qt::ControlModifier) {
    OpenAddressPanel();
    return;
  }
  TFrmTableList::keyPressEvent(event);
}

bool TFrmS4BBkIdG::ImportFiles(const QString& bank_list, const QString& participating) {
  masterdata::BankImport r;
  {
    // The busy state covers only the import.
    BusyGuard busy(this);
    r = masterdata::ImportBankFiles(*desktop_.session.connectionPublic, S(bank_list),
                                    S(participating));
  }
  // The list and the cached bank list are refreshed whether the import succeeded or not. The
  // result message is shown in a warning box in both cases.
  Reload();
  RebuildBankList(desktop_);
  ShowMessage(this, Box::kWarning, Q(r.message));
  return r.ok;
}

void TFrmS4BBkIdG::OpenFilePanel() {
  BankFilePanel panel(Q(desktop_.session.state.AppDir.string()), this);
  if (panel.exec() == QDialog::Accepted) ImportFiles(panel.bank(), panel.participating());
}

void TFrmS4BBkIdG::Download(const QString& bank_url, const QString& participating_url, bool ask) {
  const NetworkSettings network = ReadNetworkSettings(Config(desktop_));
  // Whether the machine is offline is judged from the bank-list URL and the network settings.
  if (IsOffline(S(bank_url), network)) {
    ShowMessage(this, Box::kNotice, QStringLiteral("未連線到網際網路"));
    return;
  }
  // `ask` is false when the address panel has already been confirmed.
  if (ask && !AskYesNo(this, Box::kInfo,
                       QStringLiteral("確定要至澄川銀行網頁下載並更新最新的銀行總分支機構檔？\n\r"
                                      "注意：下載完畢系統會自動更新資料庫！"))) {
    return;
  }
  masterdata::DownloadImport r;
  {
    BusyGuard busy(this);
    r = masterdata::DownloadBankFiles(*desktop_.session.connectionPublic,
                                      desktop_.session.state.AppDir, S(bank_url),
                                      S(participating_url), network);
  }
  Reload();
  RebuildBankList(desktop_);
  // An error dialog takes precedence, then an invalid address; otherwise the "downloaded" note is
  // shown only on success, and the message always follows.
  if (r.error_dialog) {
    ShowError(this, Q(r.message));
  } else if (r.invalid_address) {
    ShowMessage(this, Box::kInfo, Q(r.message));
  } else {
    if (r.ok) ShowStatusNote(buttonBar(), QStringLiteral("檔案已下載"));
    ShowMessage(this, Box::kWarning, Q(r.message));
  }
}

// Edits the two download addresses. Cancelling leaves the config untouched, while accepting saves
// them and downloads at once without a further question.
void TFrmS4BBkIdG::OpenAddressPanel() {
  ConfigFile config = Config(desktop_);
  TFrmBase panel(QStringLiteral("下載位址"), this);
  auto* note = new QLabel(QStringLiteral("確定要至財金網頁下載並更新最新的銀行總分支機構檔？"), &panel);
  panel.content()->addWidget(note);
  auto* form = new QFormLayout;
  auto* bank = new QLineEdit(Q(config.Read(masterdata::kBankListUrlKey).value), &panel);
  auto* taking_part = new QLineEdit(Q(config.Read(masterdata::kParticipatingUrlKey).value), &panel);
  bank->setMinimumWidth(480);
  form->addRow(QStringLiteral("下載路徑："), bank);
  form->addRow(QStringLiteral("全國繳費參加行代碼下載路徑："), taking_part);
  panel.content()->addLayout(form);
  QPushButton* ok = panel.AddButton("BtnOK", Qt::Key_F2, QStringLiteral("確認"));
  QPushButton* exit = panel.AddButton("BtnExit", Qt::Key_F10, QStringLiteral("離開"));
  connect(ok, &QPushButton::clicked, &panel, [&panel] { panel.Leave(QDialog::Accepted); });
  connect(exit, &QPushButton::clicked, &panel, [&panel] { panel.Leave(); });
  SetupForm(&panel);
  if (panel.exec() != QDialog::Accepted) return;
  // The addresses as edited become the installation's settings.
  config.Write(masterdata::kBankListUrlKey, S(bank->text().trimmed()), true);
  config.Write(masterdata::kParticipatingUrlKey, S(taking_part->text().trimmed()), true);
  Download(bank->text(), taking_part->text(), false);
}

}  // namespace duvo::ui
