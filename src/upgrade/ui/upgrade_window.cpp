/*
 * Builds the upgrade tool's window and drives one upgrade run from it. The constructor lays out
 * the proxy fields, the automatic or manual choice, the package row, the log and a status bar with
 * the download progress. It then fills the proxy fields from the per-user settings and the address
 * from the installation's config file. StartUpgrade claims the installation, confirms, saves the
 * proxy, builds RunOptions and calls upgrade::RunUpgrade synchronously, with OnProgress feeding
 * the status bar and letting events through. running_ stays set for that whole call, so done()
 * refuses to close and a second StartUpgrade returns at once.
 */
#include "upgrade/ui/upgrade_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/app_state.h"
#include "shared/config_file.h"
#include "upgrade/proxy_settings.h"

namespace duvo::ui {
namespace {

// Title of every warning box the window raises, including the refusal to close while a run is on.
const QString kWarningTitle = QStringLiteral("警告訊息");
const QString kStillRunning = QStringLiteral("升級作業進行中，請等待升級完成後再關閉視窗！");

}  // namespace

// settings_ is built from setup_.user_settings after the move, which works only because setup_ is
// declared before settings_ in the class; reordering those fields would read a moved-from path.
TmUpgrade::TmUpgrade(UpgradeSetup setup, QWidget* parent)
    : TFrmBase(QStringLiteral("系統升級作業"), parent),
      setup_(std::move(setup)),
      settings_(setup_.user_settings) {
  setObjectName(QStringLiteral("TmUpgrade"));
  setWindowTitle(QStringLiteral("系統升級作業"));

  auto* top = new QHBoxLayout;
  proxy_ = new QGroupBox(QStringLiteral("Proxy 設定"));
  auto* proxy_form = new QFormLayout(proxy_);
  server_ = new QLineEdit;
  server_->setObjectName(QStringLiteral("EdtServer"));
  port_ = new QLineEdit;
  port_->setObjectName(QStringLiteral("EdtPort"));
  port_->setMaximumWidth(120);
  user_ = new QLineEdit;
  user_->setObjectName(QStringLiteral("EdtUsername"));
  password_ = new QLineEdit;
  password_->setObjectName(QStringLiteral("EdtPassword"));
  password_->setEchoMode(QLineEdit::Password);
  proxy_form->addRow(QStringLiteral("Server"), server_);
  proxy_form->addRow(QStringLiteral("Port"), port_);
  proxy_form->addRow(QStringLiteral("Username"), user_);
  proxy_form->addRow(QStringLiteral("Password"), password_);
  top->addWidget(proxy_, 1);

  auto* mode = new QGroupBox(QStringLiteral("更新模式"));
  auto* mode_layout = new QVBoxLayout(mode);
  auto_ = new QRadioButton(QStringLiteral("自動"));
  auto_->setObjectName(QStringLiteral("RbAuto"));
  manual_ = new QRadioButton(QStringLiteral("手動"));
  manual_->setObjectName(QStringLiteral("RbManual"));
  // The group, owned by the window, keeps the two buttons mutually exclusive; the ids 0 and 1 are
  // not read anywhere in this file.
  auto* group = new QButtonGroup(this);
  group->addButton(auto_, 0);
  group->addButton(manual_, 1);
  // Checked before the toggled signal is connected, so this emits nothing; the initial enabled
  // states come from the explicit ApplyMode call at the end of the constructor.
  auto_->setChecked(true);
  mode_layout->addWidget(auto_);
  mode_layout->addWidget(manual_);
  mode_layout->addStretch();
  top->addWidget(mode);
  content()->addLayout(top);

  auto* where = new QFormLayout;
  address_ = new QLineEdit;
  address_->setObjectName(QStringLiteral("EdtAddress"));
  where->addRow(QStringLiteral("下載位址"), address_);
  auto* package_row = new QHBoxLayout;
  package_ = new QLineEdit;
  package_->setObjectName(QStringLiteral("EdtPackage"));
  choose_ = new QPushButton(QStringLiteral("選擇…"));
  choose_->setObjectName(QStringLiteral("BtnChoose"));
  package_row->addWidget(package_, 1);
  package_row->addWidget(choose_);
  where->addRow(QStringLiteral("升級套件"), package_row);
  content()->addLayout(where);

  auto* start_row = new QHBoxLayout;
  start_ = new QPushButton(QStringLiteral("開始升級"));
  start_->setObjectName(QStringLiteral("BtnUpgrade"));
  start_row->addWidget(start_);
  start_row->addStretch();
  auto* version = new QLabel(QStringLiteral("Ver. ") + QString::fromUtf8(ProgramVersion()));
  version->setObjectName(QStringLiteral("LblVersion"));
  start_row->addWidget(version);
  content()->addLayout(start_row);

  auto* result = new QGroupBox(QStringLiteral("升級結果"));
  auto* result_layout = new QVBoxLayout(result);
  log_ = new QPlainTextEdit;
  log_->setObjectName(QStringLiteral("MemoLog"));
  log_->setReadOnly(true);
  result_layout->addWidget(log_);
  content()->addWidget(result, 1);

  // The status bar is an ordinary widget placed in the content layout, below the log, not the main
  // window's own status bar.
  auto* status = new QStatusBar;
  status->setSizeGripEnabled(false);
  progress_ = new QProgressBar;
  progress_->setObjectName(QStringLiteral("PbDownload"));
  progress_->setValue(0);
  download_text_ = new QLabel;
  download_text_->setObjectName(QStringLiteral("LblDownload"));
  download_text_->setMinimumWidth(320);
  status->addWidget(progress_, 1);
  status->addWidget(download_text_);
  content()->addWidget(status);

  QPushButton* exit = AddButton(QStringLiteral("BtnExit"), Qt::Key_F10);

  // The proxy fields as the user left them; a stored password is never shown, only that there
  // is one.
  const upgrade::ProxySettings proxy = upgrade::LoadProxySettings(settings_);
  server_->setText(Q(proxy.server));
  port_->setText(Q(proxy.port));
  user_->setText(Q(proxy.user));
  // Only a hint is set, never the text, so an empty field after loading means "keep the stored
  // password" when SaveProxy runs.
  if (upgrade::HasStoredProxyPassword(settings_)) {
    password_->setPlaceholderText(QStringLiteral("（已儲存，留空則不變）"));
  }
  const ConfigFile config(setup_.home / kConfigFileName);
  address_->setText(Q(config.Read("DUVOURL").value));

  // Only auto_ is watched: checking manual_ unchecks auto_ through the exclusive group, so this
  // one connection covers both directions.
  connect(auto_, &QRadioButton::toggled, this, [this] { ApplyMode(); });
  connect(choose_, &QPushButton::clicked, this, [this] { ChoosePackage(); });
  connect(start_, &QPushButton::clicked, this, [this] { StartUpgrade(true); });
  // F10, Esc and the frame's close button all come here (and are refused while a run is on).
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  ApplyMode();
  resize(960, 700);
}

// Automatic mode uses the proxy and the download address; manual mode uses only the package path
// and its chooser.
void TmUpgrade::ApplyMode() {
  const bool automatic = auto_->isChecked();
  proxy_->setEnabled(automatic);
  // Disabling proxy_ already greys its children, but address_ sits outside the group, so each
  // edit's own flag is set too.
  for (QLineEdit* edit : {server_, port_, user_, password_, address_}) edit->setEnabled(automatic);
  package_->setEnabled(!automatic);
  choose_->setEnabled(!automatic);
}

void TmUpgrade::ChoosePackage() {
  const QString file = QFileDialog::getOpenFileName(
      this, QStringLiteral("選擇升級套件"), package_->text(),
      QStringLiteral("升級套件 (*.tar *.tar.gz *.tgz *.tar.xz *.zip);;所有檔案 (*)"));
  // A cancelled dialog returns an empty name and leaves the previous path in place.
  if (!file.isEmpty()) package_->setText(file);
}

void TmUpgrade::showEvent(QShowEvent* event) {
  TFrmBase::showEvent(event);
  // auto_run_checked_ makes the marker check happen on the first show only, even if the window is
  // hidden and shown again.
  if (auto_run_checked_) return;
  auto_run_checked_ = true;
  // An unattended upgrade leaves the marker "0.0" in the tool folder; it is used once.
  if (upgrade::TakeAutoRunMarker(setup_.programs)) {
    auto_run_ = true;
    // The zero-delay timer lets showEvent return and the window appear before the blocking run
    // starts.
    QTimer::singleShot(0, this, [this] { StartUpgrade(false); });
  }
}

void TmUpgrade::done(int result) {
  // The run keeps the window's thread busy but lets events through while it downloads (progress)
  // and shows messages: a close then would pull the window away under the run, half-way through
  // a database or a program replacement.
  if (running_) {
    ShowMessageTitled(this, kWarningTitle, kStillRunning);
    return;
  }
  // Every accepted close, whatever its result code, stores the proxy fields.
  SaveProxy();
  TFrmBase::done(result);
}

void TmUpgrade::SaveProxy() {
  upgrade::ProxySettings proxy;
  // The basic-authentication switch has no field: libcurl answers what the proxy asks for, and
  // the stored value is kept as it was.
  proxy.basic = upgrade::LoadProxySettings(settings_).basic;
  proxy.server = S(server_->text());
  proxy.port = S(port_->text());
  proxy.user = S(user_->text());
  proxy.password = S(password_->text());
  std::string error;
  // The last flag is true for a blank or whitespace-only password field; the test shows that this
  // keeps the stored password.
  upgrade::SaveProxySettings(settings_, proxy, password_->text().trimmed().isEmpty(), &error);
}

// A total of zero or less means the length is unknown, so only the byte count is shown and the bar
// keeps its last range. Example: received 1000 of total 4000 sets maximum 4000 and value 1000 (a
// quarter). Both numbers are capped at INT32_MAX to fit the bar's int range.
void TmUpgrade::OnProgress(std::uint64_t received, std::int64_t total) {
  if (total > 0) {
    progress_->setMaximum(static_cast<int>(std::min<std::int64_t>(total, INT32_MAX)));
    progress_->setValue(static_cast<int>(std::min<std::uint64_t>(received, INT32_MAX)));
    download_text_->setText(QStringLiteral("%1 bytes of %2 bytes.").arg(received).arg(total));
  } else {
    download_text_->setText(QStringLiteral("%1 bytes.").arg(received));
  }
  // User input stays queued, so clicks and keys wait until the run ends, while repaints and timers
  // run here; the test's close attempt fires from this call.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TmUpgrade::StartUpgrade(bool from_button) {
  if (running_) return;  // one run at a time, however it was asked for
  // An empty claim_installation skips the check; a claim that fails stops before any question or
  // change.
  if (setup_.claim_installation && !setup_.claim_installation()) {
    ShowMessageTitled(this, kWarningTitle, QStringLiteral("請先將 DUVO 關閉後再執行更新！"));
    return;
  }
  // The auto-run path passes false and starts without asking.
  if (from_button && !AskYesNo(this, Box::kConfirm, QStringLiteral("開始執行更新?"))) return;
  const bool automatic = auto_->isChecked();
  // Manual mode needs a package path; automatic mode does not check the address here.
  if (!automatic && package_->text().trimmed().isEmpty()) {
    ShowMessageTitled(this, kWarningTitle, QStringLiteral("請選擇升級套件！"));
    package_->setFocus();
    return;
  }
  // Saved before the options are built, because the network settings below are read back from the
  // store rather than from the fields.
  SaveProxy();
  log_->clear();

  upgrade::RunOptions options;
  options.home = setup_.home;
  options.programs = setup_.programs;
  options.automatic = automatic;
  options.package = S(package_->text().trimmed());
  options.package_url = S(address_->text());
  // The auto-run flag goes to this one run only and is cleared, so a later button press runs as a
  // normal run.
  options.auto_run = auto_run_;
  auto_run_ = false;
  options.network = upgrade::ToNetworkSettings(upgrade::LoadProxySettings(settings_));
  options.network.ca_file = setup_.ca_file;
  // The callbacks capture this; they are safe to call only because RunUpgrade returns before the
  // window can go away.
  options.progress = [this](std::uint64_t got, std::int64_t total) { OnProgress(got, total); };
  options.warn = [this](const std::string& message) {
    ShowMessageTitled(this, kWarningTitle, Q(message));
  };
  progress_->setValue(0);
  download_text_->clear();
  start_->setEnabled(false);
  {
    running_ = true;
    // The destructor clears running_ when the block ends, even if RunUpgrade throws, so the window
    // can close afterwards.
    struct Finished {
      bool& running;
      ~Finished() { running = false; }
    } finished{running_};
    BusyGuard busy(this);
    result_ = upgrade::RunUpgrade(options);
  }
  start_->setEnabled(true);
  progress_->setValue(0);
  // Only automatic runs download, so only they end with "Done" in the status text.
  if (automatic) download_text_->setText(QStringLiteral("Done"));
  if (result_.nothing_to_do) return;  // an older package: nothing applied, no log shown
  log_->setPlainText(Q(result_.log));
  if (!result_.message.empty()) ShowMessageTitled(this, kWarningTitle, Q(result_.message));
}

}  // namespace duvo::ui
