// TmUpgrade, the upgrade tool's window: proxy settings, automatic or manual mode, the start
// button, the log of the run and the download's progress in the status bar.
#ifndef DUVO_UPGRADE_UI_UPGRADE_WINDOW_H_
#define DUVO_UPGRADE_UI_UPGRADE_WINDOW_H_

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <functional>

#include "core/settings_store.h"
#include "core/ui/form_conventions.h"
#include "upgrade/run.h"

namespace duvo::ui {

struct UpgradeSetup {
  std::filesystem::path home;      // the installation
  std::filesystem::path programs;  // the programs folder (its Purge/ is the tool's)
  std::filesystem::path user_settings = UserSettingsPath();
  // Takes the desktop program's single-instance lock for the rest of the run; false when the
  // desktop program is running.
  std::function<bool()> claim_installation;
  // Trusted authorities for the download (tests); empty: the system's.
  std::string ca_file;
};

class TmUpgrade : public TFrmBase {
  Q_OBJECT

 public:
  explicit TmUpgrade(UpgradeSetup setup, QWidget* parent = nullptr);

  QLineEdit* serverEdit() const { return server_; }
  QLineEdit* portEdit() const { return port_; }
  QLineEdit* userEdit() const { return user_; }
  QLineEdit* passwordEdit() const { return password_; }
  QLineEdit* addressEdit() const { return address_; }
  QLineEdit* packageEdit() const { return package_; }
  QGroupBox* proxyGroup() const { return proxy_; }
  QRadioButton* autoButton() const { return auto_; }
  QRadioButton* manualButton() const { return manual_; }
  QPlainTextEdit* logBox() const { return log_; }
  QProgressBar* progressBar() const { return progress_; }
  QLabel* downloadText() const { return download_text_; }
  QPushButton* startButton() const { return start_; }

  // "開始升級": from the button the clerk confirms first; the auto-run path does not ask.
  void StartUpgrade(bool from_button = true);
  // The last run's outcome (tests and the caller's exit code).
  const upgrade::RunResult& lastResult() const { return result_; }

  // Closing keeps the proxy fields for the next time; while a run is in progress the window
  // refuses to close.
  void done(int result) override;
  bool running() const { return running_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ApplyMode();
  void ChoosePackage();
  void SaveProxy();
  void OnProgress(std::uint64_t received, std::int64_t total);

  UpgradeSetup setup_;
  SettingsStore settings_;
  QGroupBox* proxy_ = nullptr;
  QLineEdit* server_ = nullptr;
  QLineEdit* port_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QRadioButton* auto_ = nullptr;
  QRadioButton* manual_ = nullptr;
  QLineEdit* address_ = nullptr;
  QLineEdit* package_ = nullptr;
  QPushButton* choose_ = nullptr;
  QPushButton* start_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* download_text_ = nullptr;
  bool auto_run_checked_ = false;
  bool auto_run_ = false;
  bool running_ = false;
  upgrade::RunResult result_;
};

}  // namespace duvo::ui

#endif  // DUVO_UPGRADE_UI_UPGRADE_WINDOW_H_
