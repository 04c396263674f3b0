// Payment groups, group keys and the assignment of customers to groups.
#ifndef DUVO_AUTHORIZATION_UI_GROUP_WINDOWS_H_
#define DUVO_AUTHORIZATION_UI_GROUP_WINDOWS_H_

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "authorization/code_tables.h"
#include "authorization/groups.h"
#include "core/ui/desktop.h"
#include "core/ui/input_controls.h"
#include "core/ui/table_list.h"

namespace duvo::ui {

// Edit window for one entry chosen by a text code; the constructor receives that code and Load
// takes the same type, while codeEdit and nameEdit hand the two text fields to callers.
class TFrmS8DCustGroupE : public TFrmBase {
  Q_OBJECT
 public:
  TFrmS8DCustGroupE(Desktop& desktop, const std::string& code, QWidget* parent = nullptr);
  QLineEdit* codeEdit() const { return code_; }
  QLineEdit* nameEdit() const { return name_; }

 private:
  void Load(const std::string& code);
  void Step(int delta);
  Desktop& desktop_;
  bool add_mode_;
  std::string base_code_, base_name_;
  Big5LineEdit* code_;
  Big5LineEdit* name_;
  QPushButton* save_;
  QPushButton* delete_;
  QPushButton* prev_;
  QPushButton* next_;
};

// List window that menu item S9A opens through Opener with only the registry and the desktop.
class TFrmS8DCustGroupG : public TFrmTableList {
  Q_OBJECT
 public:
  TFrmS8DCustGroupG(Desktop& desktop, QWidget* parent = nullptr);
};

// Edit window chosen by an int64 pkind rather than a text code; ChooseKeySet is public, so a key
// set can be picked by its id from outside the window.
class TFrmS8ECustGroupKeyE : public TFrmBase {
  Q_OBJECT
 public:
  TFrmS8ECustGroupKeyE(Desktop& desktop, std::int64_t pkind, QWidget* parent = nullptr);
  QLineEdit* groupEdit() const { return group_; }
  void ChooseKeySet(const QString& setid);

 private:
  void Load(std::int64_t pkind);
  void Track();
  void Step(int delta);
  Desktop& desktop_;
  bool add_mode_;
  std::int64_t pkind_;
  std::string base_;
  Big5LineEdit* group_;
  QLabel* group_name_;
  QLineEdit* setid_;
  QLabel* set_name_;
  QLabel* codes_;
  Big5LineEdit* remark_;
  QPushButton* save_;
  QPushButton* delete_;
  QPushButton* prev_;
  QPushButton* next_;
};

// List window that menu item S9B opens through Opener.
class TFrmS8ECustGroupKeyG : public TFrmTableList {
  Q_OBJECT
 public:
  TFrmS8ECustGroupKeyG(Desktop& desktop, QWidget* parent = nullptr);
};

// Menu item S9C builds this window on the stack and runs it with exec(), and only after
// AnyGroupKey has found a group key in the session's connection data.
class TFrmS5ECustGrpSet : public TFrmBase {
  Q_OBJECT
 public:
  TFrmS5ECustGrpSet(Desktop& desktop, QWidget* parent = nullptr);
  // DetachFields runs in the destructor body, so it runs before customer_model_ and member_model_
  // are destroyed, since the language destroys members after the body in reverse declaration
  // order.
  ~TFrmS5ECustGrpSet() override { DetachFields(); }
  TWorkGrid* customerGrid() const { return customers_; }
  // Raw pointers into models the window owns through unique_ptr; they are valid only while the
  // window exists.
  WorkTableModel* customerModel() const { return customer_model_.get(); }
  WorkTableModel* memberModel() const { return member_model_.get(); }
  QComboBox* groupBox() const { return group_; }
  QComboBox* classBox() const { return class_; }
  // Returns a reference, so a caller changes the window's own list and not a copy.
  authorization::MemberList& members() { return members_; }
  void ApplyFilter();
  void AddCurrent();
  void AddAll();
  void RemoveCurrent();
  void RemoveAll();
  bool Save();

 private:
  void LoadGroup();
  void LeaveWindow();
  Desktop& desktop_;
  authorization::MemberList members_;
  Filter filter_;  // what the customer grid shows, for 全部設定
  TWorkGrid* customers_;
  TWorkGrid* member_grid_;
  std::unique_ptr<WorkTableModel> customer_model_;
  std::unique_ptr<WorkTableModel> member_model_;
  QComboBox* class_;
  QRadioButton* by_keydate_;
  QRadioButton* by_update_;
  RocDateField* start_;
  RocDateField* end_;
  QComboBox* group_;
  QLabel* group_name_;
  QLabel* group_codes_;
  QString loaded_group_;
};

}  // namespace duvo::ui

#endif  // DUVO_AUTHORIZATION_UI_GROUP_WINDOWS_H_
