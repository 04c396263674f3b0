/*
 * Qt windows for database maintenance. TFrmS2BBakup handles backup, restore and the backup offered
 * at exit; TFrmS2AIndexR rebuilds the work database; TFrmChangeDBPassword changes the database
 * password. Each window builds its widgets in its constructor and hands the work to
 * BackupDatabases, RestoreDatabases, CompactWorkDatabase or ChangeDatabasePassword. Progress
 * callbacks update labels and pump the event loop so that clicks, such as F9 setting stop_, are
 * handled mid-run. Restore and the password change release all three session connections before
 * touching files and call ReopenSession afterwards, whatever the outcome.
 * RegisterMaintenanceWindows binds the windows to codes S2A to S2D and installs the desktop's
 * exit-backup hook.
 */
#include "setup/ui/maintenance_windows.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "access/login.h"
#include "core/dates.h"
#include "setup/backup.h"
#include "setup/db_maintenance.h"
#include "shared/config_file.h"
#include "shared/strings.h"

namespace duvo::ui {
namespace {

namespace fs = std::filesystem;

// The id at the start of a list line ("01 公司名稱" -> "01").
std::string LineId(const QListWidgetItem* item) { return S(item->text().section(' ', 0, 0)); }

// Gives each of the four move buttons the same minimum width of 150.
QPushButton* MoveButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setMinimumWidth(150);
  return button;
}

// Keeps the work of a long run from freezing the window: the F9 key must still reach it.
void LetTheWindowBreathe() { QApplication::processEvents(QEventLoop::AllEvents, 20); }

// The question for the next medium of a backup folder on a removable drive; asked again for the
// same segment, it says why.
std::function<bool(const fs::path&, const std::string&, int)> NextMediumQuestion(QWidget* parent,
                                                                                bool restore) {
  // Every copy of the returned function shares this, as std::function copies its target; it holds
  // the last segment asked about.
  auto asked = std::make_shared<std::string>();
  return [parent, restore, asked](const fs::path&, const std::string& segment, int number) {
    QString question = QStringLiteral("請放置 ") + Q(segment) + QStringLiteral(" 磁片 #") +
                       QString::number(number);
    // Asking again for the same segment adds the reason: the segment was not on the medium
    // (restore), or the medium was full (backup).
    if (*asked == segment) {
      question += restore ? QStringLiteral("不存在, 請置換磁片!")
                          : QStringLiteral("容量不足,請置換磁片!");
    }
    *asked = segment;
    // True means the user placed the medium and chose OK.
    return AskOkCancel(parent, Box::kConfirm, question);
  };
}

// Asks for the database password the archives were made under (another installation's, or this
// one's before it was changed). Nothing when the user gives up.
std::optional<std::string> AskArchivePassword(QWidget* parent, bool again) {
  // A modal dialog on the stack; its widgets are owned by it and go with it.
  QDialog dialog(parent);
  dialog.setObjectName("DlgArchivePassword");
  dialog.setWindowTitle(BoxTitle(Box::kConfirm));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(again ? QStringLiteral("備份檔的資料庫密碼不符，請重新輸入：")
                                     : QStringLiteral("備份檔的資料庫密碼與本系統不同，\n"
                                                      "請輸入備份時的資料庫密碼："),
                               &dialog));
  auto* edit = new QLineEdit(&dialog);
  edit->setObjectName("EdtArchivePassword");
  edit->setEchoMode(QLineEdit::Password);
  layout->addWidget(edit);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("確定"), &dialog);
  ok->setObjectName("BtnOk");
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("取消"), &dialog);
  cancel->setObjectName("BtnCancel");
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  // Cancel or closing gives nullopt; an accepted empty field gives an empty string, not nullopt.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return S(edit->text());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TFrmS2BBakup

TFrmS2BBakup::TFrmS2BBakup(Desktop& desktop, Mode mode, bool pending_upgrade, QWidget* parent)
    : TFrmBase(mode == Mode::kRestore ? QStringLiteral("資料庫回存作業")
                                      : QStringLiteral("資料庫備份作業"),
               parent),
      desktop_(desktop),
      mode_(mode) {
  setObjectName("TFrmS2BBakup");
  const bool restore = mode_ == Mode::kRestore;
  Session& session = desktop_.session;
  const bool service = desktop_.service != ServiceKind::kNone;
  for (const CompanyChoice& company :
       CompaniesOf(*session.connectionPublic, session.state.UserID, service)) {
    // Companies with an empty CONAME are left out of both lists.
    if (!company.CONAME.empty()) companies_.emplace_back(company.COID, company.CONAME);
  }

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("路 徑 名 稱："), this), 0, 0);
  path_ = new QLineEdit(this);
  path_->setObjectName("EdtPath");
  path_->setMinimumWidth(520);
  grid->addWidget(path_, 0, 1, 1, 2);
  auto* folder = new QPushButton(QStringLiteral("…"), this);
  folder->setObjectName("BtnFolder");
  folder->setFocusPolicy(Qt::NoFocus);
  folder->setMaximumWidth(48);
  grid->addWidget(folder, 0, 3);
  date_caption_ = new QLabel(QStringLiteral("備份日期："), this);
  date_ = new QLineEdit(this);
  date_->setObjectName("EdtDate");
  // The mask takes a three-digit year and two-digit month and day, such as 115/12/11, showing '_'
  // in unfilled places.
  date_->setInputMask(QStringLiteral("999/99/99;_"));
  date_->setMaximumWidth(120);
  grid->addWidget(date_caption_, 1, 0);
  grid->addWidget(date_, 1, 1);
  content()->addLayout(grid);

  auto* lists = new QGridLayout;
  lists->addWidget(new QLabel(restore ? QStringLiteral("選擇回存之公司")
                                      : QStringLiteral("選擇備份之公司"), this), 0, 0);
  lists->addWidget(new QLabel(restore ? QStringLiteral("選定回存之公司")
                                      : QStringLiteral("選定備份之公司"), this), 0, 2);
  offered_ = new QListWidget(this);
  chosen_ = new QListWidget(this);
  for (QListWidget* list : {offered_, chosen_}) {
    // Both lists sort by text, so the order items are added is not the order shown.
    list->setSortingEnabled(true);
    list->setMinimumSize(360, 260);
  }
  offered_->setObjectName("LstOffered");
  chosen_->setObjectName("LstChosen");
  lists->addWidget(offered_, 1, 0);
  lists->addWidget(chosen_, 1, 2);
  auto* moves = new QVBoxLayout;
  QPushButton* add_one = MoveButton(QStringLiteral("&S  選  取   > "), this);
  QPushButton* add_all = MoveButton(QStringLiteral("&A 全  選 >> "), this);
  // The remove buttons are kept as members because SetRunning disables them during a run; the add
  // buttons stay enabled.
  remove_one_ = MoveButton(QStringLiteral("&E   <  刪  除"), this);
  remove_all_ = MoveButton(QStringLiteral("&D << 全  刪"), this);
  moves->addStretch();
  for (QPushButton* b : {add_one, add_all, remove_one_, remove_all_}) moves->addWidget(b);
  moves->addStretch();
  lists->addLayout(moves, 1, 1);
  content()->addLayout(lists);

  auto* note = new QLabel(QStringLiteral("建議將備份檔備份至外部媒體"), this);
  note->setStyleSheet("color: maroon;");
  content()->addWidget(note);
  last_date_ = new QLabel(this);
  last_date_->setObjectName("LblLastDate");
  content()->addWidget(last_date_);
  // Shown only when an exit backup runs by itself.
  notice_ = new QLabel(QStringLiteral("資料庫自動備份中...請稍候"), this);
  notice_->setStyleSheet("QLabel { background: yellow; color: black; font-weight: bold; padding: 4px; }");
  notice_->hide();
  content()->addWidget(notice_);
  file_ = new QLabel(this);
  percent_ = new QLabel(this);
  status_ = new QLabel(this);
  status_->setObjectName("LblStatus");
  for (QLabel* label : {file_, percent_, status_}) content()->addWidget(label);
  file_->hide();
  percent_->hide();

  run_ = AddButton("BtnRun", Qt::Key_F2,
                   restore ? QStringLiteral("F2：回存") : QStringLiteral("F2：備份"));
  QPushButton* cancel = AddButton("BtnCancel", Qt::Key_F3, QStringLiteral("F3：取消"));
  stop_button_ = AddButton("BtnStop", Qt::Key_F9, QStringLiteral("F9：放棄"));
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  stop_button_->hide();

  connect(add_one, &QPushButton::clicked, this, [this] { Move(offered_, chosen_, false); });
  connect(add_all, &QPushButton::clicked, this, [this] { ChooseAll(); });
  connect(remove_one_, &QPushButton::clicked, this, [this] { Move(chosen_, offered_, false); });
  connect(remove_all_, &QPushButton::clicked, this, [this] { Move(chosen_, offered_, true); });
  connect(run_, &QPushButton::clicked, this, [this] { Run(); });
  // The click only gets through while a callback pumps events; the running job sees the flag
  // through progress.cancel.
  connect(stop_button_, &QPushButton::clicked, this, [this] { stop_ = true; });
  connect(cancel, &QPushButton::clicked, this, [this] { Leave(); });
  connect(exit, &QPushButton::clicked, this, [this] { OnExit(); });
  connect(path_, &QLineEdit::returnPressed, this, [this] { TakePath(); });
  connect(path_, &QLineEdit::textChanged, this, [this] { UpdateRunButton(); });
  connect(date_, &QLineEdit::editingFinished, this, [this] {
    // Restore lists are rebuilt only once the typed date is valid.
    if (IsValidDate(Format2Str(S(date_->text())), 3)) BuildRestoreLists(true);
  });
  connect(folder, &QPushButton::clicked, this, [this] {
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("選擇資料夾"),
                                                             path_->text());
    // Cancelling the picker keeps the current path.
    if (chosen.isEmpty()) return;
    path_->setText(chosen);
    if (mode_ == Mode::kRestore) BuildRestoreLists(true);
  });

  // Opening.
  AppState& state = session.state;
  const BackupSettings settings = ReadBackupSettings(state);
  path_->setText(Q(DefaultBackupFolder(state).string()));
  if (!restore) {
    date_caption_->hide();
    date_->hide();
    if (!settings.date.empty()) {
      last_date_->setText(QStringLiteral("上次備份日期：") + Q(settings.date));
    }
    BuildLists();
    if (mode_ == Mode::kExitBackup) {
      // An exit backup runs by itself when an upgrade is pending, or when the current company asks
      // for a backup at exit.
      automatic_ = pending_upgrade ||
                   (!state.CompanyID.empty() &&
                    CompanyWantsExitBackup(*session.connectionPublic, state.CompanyID));
    }
  } else {
    std::string date = settings.date;
    // The stored date loses its slashes and is left-padded to seven digits: "99/01/05" becomes
    // "990105", then "0990105". With no stored date, today's ROC date is shown.
    date.erase(std::remove(date.begin(), date.end(), '/'), date.end());
    while (!date.empty() && date.size() < 7) date.insert(0, "0");
    date_->setText(Q(Str2Format(date.empty() ? state.TodayROC : date)));
    BuildRestoreLists(true);
  }
  if (automatic_) notice_->show();
  UpdateRunButton();
  SetupForm(this);
}

void TFrmS2BBakup::showEvent(QShowEvent* event) {
  TFrmBase::showEvent(event);
  // auto_started_ keeps a second show event from starting the run again.
  if (!automatic_ || auto_started_) return;
  auto_started_ = true;
  // Runs once the window is on the screen, and closes it afterwards.
  QTimer::singleShot(0, this, [this] {
    ChooseAll();
    // If the folder is refused, RunBackup returns before leaving_allowed_ is set, and
    // RunExitBackup then reports false.
    RunBackup();
    Leave(QDialog::Accepted);
  });
}

void TFrmS2BBakup::BuildLists() {
  offered_->clear();
  chosen_->clear();
  // The public-database line is always offered first; companies follow with "id name" lines.
  offered_->addItem(QString::fromUtf8(kPublicBackupText));
  for (const auto& [id, name] : companies_) offered_->addItem(Q(id + " " + name));
  if (offered_->count() > 0) offered_->setCurrentRow(0);
}

std::string TFrmS2BBakup::DateAd() const {
  // The field's text, stripped of its mask, converted by DateStrTx(…, 3, 1); the fallback display
  // below uses the reverse, DateStrTx(…, 1, 3).
  return DateStrTx(Format2Str(S(date_->text())), 3, 1);
}

// Only archives present in the folder for the chosen date are offered, limited to the user's
// companies. Every call in this window passes true, so both messages are shown.
void TFrmS2BBakup::BuildRestoreLists(bool tell_fallback) {
  offered_->clear();
  chosen_->clear();
  std::vector<std::string> ids;
  for (const auto& company : companies_) ids.push_back(company.first);
  const RestoreSet set = FindRestoreSet(S(path_->text()), DateAd(), ids);
  // With no archives, both lists stay empty and the run button turns off.
  if (!set.any) {
    if (tell_fallback) ShowMessage(this, Box::kInfo, QStringLiteral("這個路徑沒有回存檔!"));
    UpdateRunButton();
    return;
  }
  if (!set.fallback_message.empty()) {
    if (tell_fallback) ShowMessage(this, Box::kInfo, Q(set.fallback_message));
    // The archives found are for another date, so the field is moved to that date.
    date_->setText(Q(Str2Format(DateStrTx(set.date_ad, 1, 3))));
  }
  if (set.has_public) offered_->addItem(QString::fromUtf8(kPublicBackupText));
  for (const auto& [id, name] : companies_) {
    if (std::find(set.company_ids.begin(), set.company_ids.end(), id) != set.company_ids.end()) {
      offered_->addItem(Q(id + " " + name));
    }
  }
  if (offered_->count() > 0) offered_->setCurrentRow(0);
  UpdateRunButton();
}

void TFrmS2BBakup::TakePath() {
  // Enter in the path field only acts when restoring.
  if (mode_ != Mode::kRestore) return;
  if (path_->text().trimmed().isEmpty()) {
    ShowMessage(this, Box::kInfo, QStringLiteral("請輸入路徑名稱!"));
    offered_->clear();
    chosen_->clear();
    UpdateRunButton();
    return;
  }
  BuildRestoreLists(true);
}

void TFrmS2BBakup::Move(QListWidget* from, QListWidget* to, bool all) {
  if (all) {
    while (from->count() > 0) to->addItem(from->takeItem(0));
  } else if (QListWidgetItem* item = from->currentItem()) {
    to->addItem(from->takeItem(from->row(item)));
  }
  // Each non-empty list gets a current row, so the single-move buttons always have a target.
  if (from->count() > 0 && !from->currentItem()) from->setCurrentRow(0);
  if (to->count() > 0 && !to->currentItem()) to->setCurrentRow(0);
  UpdateRunButton();
}

void TFrmS2BBakup::ChooseAll() { Move(offered_, chosen_, true); }

void TFrmS2BBakup::UpdateRunButton() {
  // A run needs at least one chosen line and a non-blank path.
  run_->setEnabled(chosen_->count() > 0 && !path_->text().trimmed().isEmpty());
}

std::vector<std::string> TFrmS2BBakup::ChosenIds() const {
  std::vector<std::string> ids;
  // The first space-separated field of each line: the COID, or the first word of the public line.
  for (int i = 0; i < chosen_->count(); ++i) ids.push_back(LineId(chosen_->item(i)));
  return ids;
}

void TFrmS2BBakup::SetRunning(bool running) {
  // Ending a run turns run_ back on unconditionally; Finish and ResetAfterCancel follow with
  // UpdateRunButton to apply the real rule.
  run_->setEnabled(!running);
  remove_one_->setEnabled(!running);
  remove_all_->setEnabled(!running);
  stop_button_->setVisible(running);
  file_->setVisible(running);
  percent_->setVisible(running);
}

void TFrmS2BBakup::ResetAfterCancel() {
  // A declined confirmation undoes the run's marks, so OnExit asks again and an exit backup does
  // not count as allowed.
  leaving_allowed_ = false;
  ran_ = false;
  SetRunning(false);
  UpdateRunButton();
}

void TFrmS2BBakup::Run() {
  // Does nothing while the run button is disabled.
  if (!run_->isEnabled()) return;
  if (mode_ == Mode::kRestore) {
    RunRestore();
  } else {
    RunBackup();
  }
}

void TFrmS2BBakup::RunBackup() {
  AppState& state = desktop_.session.state;
  std::error_code ec;
  const fs::path folder = S(path_->text().trimmed());
  // A new installation has no default folder yet; the exit backup must not be refused for that.
  // A folder that cannot be made is refused below like any other.
  MakeDefaultBackupFolder(state, folder, nullptr);
  if (folder.empty() || !fs::is_directory(folder, ec)) {
    ShowMessage(this, Box::kInfo, QStringLiteral("這個路徑錯誤!"));
    // A bad path sends every chosen line back to the offered list.
    Move(chosen_, offered_, true);
    return;
  }
  SetRunning(true);
  // Marked before the confirmation; ResetAfterCancel reverses this when the user declines.
  ran_ = true;
  if (mode_ == Mode::kExitBackup) leaving_allowed_ = true;
  // Only asked when a database password is set and the run was not started automatically.
  if (!desktop_.session.db_key.empty() && !automatic_ &&
      !AskOkCancel(this, Box::kInfo,
                   QStringLiteral("備份前請確定所有使用者都離線！\n確定要備份嗎？"))) {
    ResetAfterCancel();
    return;
  }
  status_->setText(QStringLiteral("資料庫備份中....."));
  stop_ = false;
  BackupRequest request;
  request.ids = ChosenIds();
  request.folder = folder;
  // A backup is always dated today, whatever the date field holds.
  request.date_ad = state.TodayAD;
  request.key = desktop_.session.db_key;
  BackupProgress progress;
  progress.file = [this](const std::string& file) {
    file_->setText(QStringLiteral("處理中檔案名稱：") + Q(file));
    LetTheWindowBreathe();
  };
  progress.percent = [this](int percent) {
    percent_->setText(QStringLiteral("完成百分比：%1%").arg(percent));
    LetTheWindowBreathe();
  };
  progress.cancel = &stop_;
  progress.next_medium = NextMediumQuestion(this, false);
  request.medium = medium_;
  const BackupResult result = BackupDatabases(state, request, progress);
  if (result.ok) {
    status_->setText(QStringLiteral("資料庫備份完畢!"));
  } else if (result.error.find(kCancelledText) != std::string::npos) {
    status_->setText(QStringLiteral("使用者中斷！ ") + Q(result.error));
  } else {
    status_->setText(QStringLiteral("錯誤: ") + Q(result.error));
  }
  // The last-backup date is saved whenever at least one archive was made, even if the run ended in
  // an error or a stop.
  if (!result.archives.empty()) {
    const std::string date = BackupDateText(state.TodayROC);
    std::string error;
    if (WriteBackupSettings(state, {folder.string(), date}, &error)) {
      last_date_->setText(QStringLiteral("上次備份日期：") + Q(date));
    }
  }
  Finish();
}

void TFrmS2BBakup::RunRestore() {
  Session& session = desktop_.session;
  // Checked again with no company filter, only to see that any archive exists for the date.
  const RestoreSet set = FindRestoreSet(S(path_->text().trimmed()), DateAd(), {});
  if (!set.any) {
    ShowMessage(this, Box::kInfo, QStringLiteral("這個路徑沒有回存檔!"));
    offered_->clear();
    chosen_->clear();
    UpdateRunButton();
    return;
  }
  SetRunning(true);
  ran_ = true;
  if (!AskOkCancel(this, Box::kInfo,
                   QStringLiteral("回存前請確定所有使用者都離線！\n本作業將覆蓋原有資料，若要使用"
                                  "資料庫密碼功能，\n請重設密碼！確定要回存嗎？"))) {
    ResetAfterCancel();
    return;
  }
  status_->setText(QStringLiteral("資料庫回存中....."));
  stop_ = false;
  RestoreRequest request;
  request.ids = ChosenIds();
  request.folder = S(path_->text().trimmed());
  request.date_ad = DateAd();
  request.key = session.db_key;
  BackupProgress progress;
  progress.file = [this](const std::string& file) {
    file_->setText(QStringLiteral("處理中檔案名稱：") + Q(file));
    LetTheWindowBreathe();
  };
  progress.percent = [this](int percent) {
    percent_->setText(QStringLiteral("完成百分比：%1%").arg(percent));
    LetTheWindowBreathe();
  };
  progress.cancel = &stop_;
  progress.next_medium = NextMediumQuestion(this, true);
  request.medium = medium_;
  // All connections are released before files are overwritten. They stay released, even after a
  // failure, until ReopenSession.
  session.connectionData.reset();
  session.connectionPublic.reset();
  session.connectionWork.reset();
  RestoreResult result = RestoreDatabases(session.state, request, progress);
  // Archives of another database password: with that password they are restored and re-keyed
  // to the installation's, which stays as it is.
  for (bool again = false; !result.ok && result.other_key; again = true) {
    std::optional<std::string> password = AskArchivePassword(this, again);
    if (!password) break;
    request.archive_key = std::move(*password);
    status_->setText(QStringLiteral("資料庫回存中....."));
    result = RestoreDatabases(session.state, request, progress);
  }
  std::string reopen_error;
  // Reopening runs whatever the outcome; a restore failure is reported ahead of a reopen failure.
  const bool reopened = ReopenSession(session, desktop_.clock, &reopen_error);
  if (!result.ok) {
    status_->setText(result.error.find(kCancelledText) != std::string::npos
                         ? QStringLiteral("使用者中斷！ ") + Q(result.error)
                         : QStringLiteral("錯誤: ") + Q(result.error));
  } else if (!reopened) {
    status_->setText(QStringLiteral("錯誤: ") + Q(reopen_error));
  } else {
    status_->setText(QStringLiteral("資料庫回存完畢!"));
    // The restored data may carry another company name, so the top-level window's title is
    // refreshed.
    if (parentWidget()) parentWidget()->window()->setWindowTitle(Q(session.state.CompanyName));
  }
  Finish();
}

void TFrmS2BBakup::Finish() {
  SetRunning(false);
  file_->hide();
  percent_->hide();
  // Every chosen line returns to the offered list after a run.
  Move(chosen_, offered_, true);
  // The current company's line shows its current name.
  const AppState& state = desktop_.session.state;
  for (int i = 0; i < offered_->count(); ++i) {
    if (!state.CompanyID.empty() && LineId(offered_->item(i)) == state.CompanyID) {
      offered_->item(i)->setText(Q(state.CompanyID + " " + state.CompanyName));
    }
  }
  UpdateRunButton();
}

void TFrmS2BBakup::OnExit() {
  // After any run, the window closes as accepted without asking.
  if (ran_) {
    Leave(QDialog::Accepted);
    return;
  }
  const QString question = mode_ == Mode::kRestore
                               ? QStringLiteral("公司資料尚未回存，確定離開?")
                               : QStringLiteral("公司資料尚未備份，確定離開?");
  if (AskOkCancel(this, Box::kInfo, question)) {
    // In exit mode, agreeing to leave unbacked still counts as allowed to leave.
    if (mode_ == Mode::kExitBackup) leaving_allowed_ = true;
    Leave(QDialog::Accepted);
  } else {
    leaving_allowed_ = false;
  }
}

bool RunExitBackup(Desktop& desktop, bool pending_upgrade, QWidget* parent) {
  TFrmS2BBakup window(desktop, TFrmS2BBakup::Mode::kExitBackup, pending_upgrade, parent);
  window.exec();
  // True only when an exit backup got past its folder check and was not declined, or when the user
  // agreed to leave without one.
  return window.leavingAllowed();
}

// ---------------------------------------------------------------------------------------------
// TFrmS2AIndexR

TFrmS2AIndexR::TFrmS2AIndexR(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("工  作  資  料  庫  重  整  作  業"), parent), desktop_(desktop) {
  setObjectName("TFrmS2AIndexR");
  auto* lists = new QHBoxLayout;
  pending_ = new QListWidget(this);
  pending_->setObjectName("LstPending");
  cleared_ = new QListWidget(this);
  cleared_->setObjectName("LstCleared");
  for (QListWidget* list : {pending_, cleared_}) {
    list->setMinimumSize(300, 320);
    lists->addWidget(list);
  }
  content()->addLayout(lists);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("完成進度"), this));
  progress_ = new QProgressBar(this);
  row->addWidget(progress_);
  content()->addLayout(row);
  run_ = AddButton("BtnRun", Qt::Key_F2, QStringLiteral("F2：重整"));
  exit_ = AddButton("BtnExit", Qt::Key_F10);
  connect(run_, &QPushButton::clicked, this, [this] { Run(); });
  connect(exit_, &QPushButton::clicked, this, [this] { Leave(); });
  Fill();
  SetupForm(this);
}

void TFrmS2AIndexR::Fill() {
  pending_->clear();
  cleared_->clear();
  std::vector<std::string> tables;
  // Without a work connection the lists stay empty.
  if (desktop_.session.connectionWork) tables = WorkTables(*desktop_.session.connectionWork);
  for (const std::string& table : tables) pending_->addItem(Q(table));
  // Five steps per table plus five more: with 4 tables the range is 0 to 25. Each finished table
  // adds 5, and success jumps to the maximum.
  progress_->setRange(0, 5 * static_cast<int>(tables.size()) + 5);
  progress_->setValue(0);
}

void TFrmS2AIndexR::Run() {
  if (!run_->isEnabled()) return;
  if (!AskYesNo(this, Box::kNotice, QStringLiteral("重整工作資料庫,請確定是否執行?"))) return;
  // The run button is never re-enabled, so the window allows one rebuild; exit comes back once the
  // job returns.
  run_->setEnabled(false);
  exit_->setEnabled(false);
  const CompactResult result =
      CompactWorkDatabase(desktop_.session, desktop_.clock, [this](const std::string& table) {
        // The table leaves the pending list if it is there; either way it is added to the cleared
        // list.
        const QList<QListWidgetItem*> found = pending_->findItems(Q(table), Qt::MatchExactly);
        if (!found.isEmpty()) delete pending_->takeItem(pending_->row(found.front()));
        cleared_->addItem(Q(table));
        cleared_->setCurrentRow(cleared_->count() - 1);
        progress_->setValue(progress_->value() + 5);
        LetTheWindowBreathe();
      });
  exit_->setEnabled(true);
  if (result.ok) {
    progress_->setValue(progress_->maximum());
    ShowMessage(this, Box::kInfo, QStringLiteral("重整完畢!!"));
  } else if (!result.failed_table.empty()) {
    ShowMessage(this, Box::kWarning, Q(result.message));
    // After a failure on a named table, the lists are reloaded from the work database and progress
    // restarts at zero.
    Fill();
  } else {
    ShowMessage(this, Box::kInfo, QStringLiteral("重整失敗!!"));
  }
}

// ---------------------------------------------------------------------------------------------
// TFrmChangeDBPassword

TFrmChangeDBPassword::TFrmChangeDBPassword(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("資料庫密碼設定"), parent), desktop_(desktop) {
  setObjectName("TFrmChangeDBPassword");
  auto* grid = new QGridLayout;
  new_ = new QLineEdit(this);
  new_->setObjectName("EdtNew");
  confirm_ = new QLineEdit(this);
  confirm_->setObjectName("EdtConfirm");
  for (QLineEdit* edit : {new_, confirm_}) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setMinimumWidth(240);
  }
  grid->addWidget(new QLabel(QStringLiteral("新密碼："), this), 0, 0);
  grid->addWidget(new_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("確認新密碼："), this), 1, 0);
  grid->addWidget(confirm_, 1, 1);
  content()->addLayout(grid);
  content()->addWidget(new QLabel(QStringLiteral("若要清除密碼，欄位值請空白(不輸入"), this));
  content()->addWidget(new QLabel(QStringLiteral("任何資料)，直接按下確定即可"), this));
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("確定"), this);
  ok->setObjectName("BtnConfirm");
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName("BtnClose");
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  content()->addLayout(buttons);
  // Enter in the first field moves to the second; Enter there confirms.
  connect(new_, &QLineEdit::returnPressed, this, [this] { confirm_->setFocus(); });
  connect(confirm_, &QLineEdit::returnPressed, this, [this] { Confirm(); });
  connect(ok, &QPushButton::clicked, this, [this] { Confirm(); });
  connect(cancel, &QPushButton::clicked, this, [this] { Leave(); });
  SetupForm(this);
}

void TFrmChangeDBPassword::Confirm() {
  // The raw texts are compared before trimming; a mismatch clears both fields.
  if (new_->text() != confirm_->text()) {
    new_->clear();
    confirm_->clear();
    new_->setFocus();
    ShowMessage(this, Box::kWarning,
                QStringLiteral("新密碼與確認新密碼不同，請重新設定！"));
    return;
  }
  if (!AskYesNo(this, Box::kWarning,
                QStringLiteral("執行此功能時，請確定所有使用者都離線！\n確定要變更密碼嗎？"))) {
    return;
  }
  Session& session = desktop_.session;
  // All connections are released before the database files change.
  session.connectionData.reset();
  session.connectionPublic.reset();
  session.connectionWork.reset();
  // Trimmed; an empty result removes the password, as the labels tell the user.
  const std::string fresh = Trim(S(new_->text()));
  const DbPasswordChange result =
      ChangeDatabasePassword(session.state.AppDir, fresh, session.db_key, desktop_.clock);
  // The session key changes only on success, so the reopen uses whichever key the files now have.
  if (result.ok) session.db_key = fresh;
  std::string reopen_error;
  const bool reopened = ReopenSession(session, desktop_.clock, &reopen_error);
  if (!result.ok) {
    // On failure the window stays open and any reopen error is not shown.
    ShowMessage(this, Box::kWarning, Q(result.message));
    return;
  }
  // The configuration holds the new password now, in its stored form.
  const StartupScan scan = ScanConfigFile(ConfigFile(session.state.AppDir / kConfigFileName));
  // If the configuration cannot be scanned, state keeps its previous stored form.
  if (scan.ok) session.state.DbUserPwd = scan.settings.DbUserPwd;
  ShowMessage(this, Box::kInfo, QStringLiteral("密碼設定完成！\n"));
  if (!reopened) ShowMessage(this, Box::kWarning, Q(reopen_error));
  Leave(QDialog::Accepted);
}

// ---------------------------------------------------------------------------------------------

void RegisterMaintenanceWindows(WindowRegistry& main, Desktop& desktop) {
  main.Register("S2A", Opener<TFrmS2AIndexR>(&main, &desktop));
  main.Register("S2B", [&main, &desktop] {
    // Plain backup mode is never automatic, so false is passed for the pending upgrade.
    TFrmS2BBakup window(desktop, TFrmS2BBakup::Mode::kBackup, false, main.host());
    window.exec();
  });
  main.Register("S2C", [&main, &desktop] {
    TFrmS2BBakup window(desktop, TFrmS2BBakup::Mode::kRestore, false, main.host());
    window.exec();
  });
  main.Register("S2D", Opener<TFrmChangeDBPassword>(&main, &desktop));
  // The hook captures `main` and `desktop` by reference; both must outlive every call to it.
  desktop.exit_backup = [&main, &desktop](bool pending_upgrade) {
    return RunExitBackup(desktop, pending_upgrade, main.host());
  };
}

}  // namespace duvo::ui
