// The database maintenance windows: backup and restore (TFrmS2BBakup, also the exit backup),
// compacting the work database (TFrmS2AIndexR) and the database password (TFrmChangeDBPassword).
#ifndef DUVO_SETUP_UI_MAINTENANCE_WINDOWS_H_
#define DUVO_SETUP_UI_MAINTENANCE_WINDOWS_H_

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <atomic>

#include "core/ui/desktop.h"
#include "core/ui/form_conventions.h"
#include "core/ui/window_registry.h"
#include "setup/backup.h"

namespace duvo::ui {

class TFrmS2BBakup : public TFrmBase {
  Q_OBJECT

 public:
  enum class Mode {
    kBackup,      // from the menu
    kExitBackup,  // before the program ends; may run by itself and decides whether it may end
    kRestore,
  };
  TFrmS2BBakup(Desktop& desktop, Mode mode, bool pending_upgrade = false,
               QWidget* parent = nullptr);

  // Whether the program may end (the exit backup's answer).
  bool leavingAllowed() const { return leaving_allowed_; }
  // The exit backup runs by itself (pending upgrade, or the company asks for it).
  bool automatic() const { return automatic_; }

  QLineEdit* pathEdit() const { return path_; }
  QLineEdit* dateEdit() const { return date_; }
  QListWidget* offeredList() const { return offered_; }
  QListWidget* chosenList() const { return chosen_; }
  QLabel* statusLabel() const { return status_; }
  QLabel* lastDateLabel() const { return last_date_; }
  // Takes the typed path (Enter in the path field); in the restore mode the lists follow it.
  void TakePath();
  // Moves every line to the chosen list (the "全選" button).
  void ChooseAll();
  // F2.
  void Run();
  // The drive of the backup folder as the runs see it (tests put in a removable one).
  void setMedium(BackupMedium medium) { medium_ = std::move(medium); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildLists();
  void BuildRestoreLists(bool tell_fallback);
  void Move(QListWidget* from, QListWidget* to, bool all);
  void UpdateRunButton();
  void SetRunning(bool running);
  void ResetAfterCancel();
  void RunBackup();
  void RunRestore();
  void Finish();
  void OnExit();
  std::vector<std::string> ChosenIds() const;
  std::string DateAd() const;

  Desktop& desktop_;
  Mode mode_;
  bool automatic_ = false;
  bool leaving_allowed_ = false;
  bool ran_ = false;
  bool auto_started_ = false;
  std::atomic<bool> stop_{false};
  BackupMedium medium_;
  std::vector<std::pair<std::string, std::string>> companies_;  // COID, CONAME
  QLineEdit* path_;
  QLineEdit* date_;
  QLabel* date_caption_;
  QListWidget* offered_;
  QListWidget* chosen_;
  QLabel* last_date_;
  QLabel* notice_;
  QLabel* file_;
  QLabel* percent_;
  QLabel* status_;
  QPushButton* run_;
  QPushButton* stop_button_;
  QPushButton* remove_one_;
  QPushButton* remove_all_;
};

class TFrmS2AIndexR : public TFrmBase {
  Q_OBJECT

 public:
  TFrmS2AIndexR(Desktop& desktop, QWidget* parent = nullptr);
  QListWidget* pendingList() const { return pending_; }
  QListWidget* clearedList() const { return cleared_; }
  // F2.
  void Run();

 private:
  void Fill();

  Desktop& desktop_;
  QListWidget* pending_;
  QListWidget* cleared_;
  QProgressBar* progress_;
  QPushButton* run_;
  QPushButton* exit_;
};

class TFrmChangeDBPassword : public TFrmBase {
  Q_OBJECT

 public:
  TFrmChangeDBPassword(Desktop& desktop, QWidget* parent = nullptr);
  QLineEdit* newEdit() const { return new_; }
  QLineEdit* confirmEdit() const { return confirm_; }
  // 確定.
  void Confirm();

 private:
  Desktop& desktop_;
  QLineEdit* new_;
  QLineEdit* confirm_;
};

// Opens the exit backup; true when the program may end.
bool RunExitBackup(Desktop& desktop, bool pending_upgrade, QWidget* parent);

// S2A compact, S2B backup, S2C restore, S2D the database password; the exit backup of the main
// window.
void RegisterMaintenanceWindows(WindowRegistry& main, Desktop& desktop);

}  // namespace duvo::ui

#endif  // DUVO_SETUP_UI_MAINTENANCE_WINDOWS_H_
