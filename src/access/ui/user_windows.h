// The user list and the user window.
#ifndef DUVO_ACCESS_UI_USER_WINDOWS_H_
#define DUVO_ACCESS_UI_USER_WINDOWS_H_

#include <QCheckBox>
#include <QListWidget>
#include <map>
#include <memory>
#include <set>

#include "core/input_tracker.h"
#include "access/users.h"
#include "core/ui/desktop.h"
#include "core/ui/form_conventions.h"
#include "core/ui/input_controls.h"
#include "core/ui/work_grid.h"

namespace duvo::ui {

// Editor for one user, in add or edit mode. The public accessors let tests drive it. The save
// button stays disabled until the form differs from what was loaded, and F2 saves.
class TFrmS1BUserE : public TFrmBase {
  Q_OBJECT

 public:
  TFrmS1BUserE(Desktop& desktop, QWidget* parent = nullptr);
  // Starts a new user. The password field is read-only and shows the default password from the
  // login settings. After a successful save, the form is ready for the next user and shows the id
  // prompt again.
  void OpenAdd();
  // Loads an existing user. His companies fill the selected list, and the password field is masked
  // and does not show the stored password.
  void OpenEdit(const std::string& uid);

  Big5LineEdit* idEdit() const { return id_; }
  Big5LineEdit* nameEdit() const { return name_; }
  QLineEdit* passwordEdit() const { return password_; }
  QCheckBox* adminBox() const { return admin_; }
  QCheckBox* resetBox() const { return reset_; }
  QListWidget* availableList() const { return available_; }
  QListWidget* selectedList() const { return selected_; }
  // There is no bounds check, so i must be 0 to 2. In the tests, index 2 is the third right,
  // stored as URPFAPROVE.
  QCheckBox* rightBox(int i) const { return rights_[i]; }
  QPushButton* saveButton() const { return save_; }
  void SelectCompany(const QString& coid);  // as "選取" with that company current

 private:
  void Clear();
  void FillLists(const std::vector<std::string>& selected);
  void ShowRights(QListWidget* from);
  void RightToggled();
  void Track();
  void MoveCurrent(QListWidget* from, QListWidget* to);
  void MoveAll(QListWidget* from, QListWidget* to);
  void Save();
  void Delete();
  void Step(int delta);
  void ToggleAll();
  void LeaveWindow();
  void IdLeft();
  std::vector<std::string> SelectedCompanies() const;

  Desktop& desktop_;
  bool add_mode_ = true;
  std::string uid_;
  TInputTracker tracker_;
  std::map<std::string, UserRights> rights_shown_;
  bool loading_ = false;
  Big5LineEdit* id_;
  Big5LineEdit* name_;
  QLineEdit* password_;
  QCheckBox* admin_;
  QCheckBox* reset_;
  QListWidget* available_;
  QListWidget* selected_;
  QCheckBox* rights_[3];
  QPushButton* save_;
  QPushButton* delete_;
  QPushButton* all_;
  QPushButton* prev_;
  QPushButton* next_;
};

// List of all users. In the tests, F4 asks to delete the current user, and Enter opens editor_ as
// a modal dialog exactly once.
class TFrmS1BUserG : public TFrmBase {
  Q_OBJECT

 public:
  TFrmS1BUserG(Desktop& desktop, QWidget* parent = nullptr);
  TWorkGrid* grid() const { return grid_; }
  TFrmS1BUserE* editor() const { return editor_; }
  void Rebuild();

 private:
  void Edit();
  void Delete();
  std::string CurrentUid() const;

  Desktop& desktop_;
  TWorkGrid* grid_;
  std::unique_ptr<WorkTableModel> model_;
  TFrmS1BUserE* editor_;
  QPushButton* edit_;
  QPushButton* delete_;
  QPushButton* add_;
};

}  // namespace duvo::ui

#endif  // DUVO_ACCESS_UI_USER_WINDOWS_H_
