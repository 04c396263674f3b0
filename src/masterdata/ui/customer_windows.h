// The customer edit window and the customer maintenance list.
#ifndef DUVO_MASTERDATA_UI_CUSTOMER_WINDOWS_H_
#define DUVO_MASTERDATA_UI_CUSTOMER_WINDOWS_H_

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QTableWidget>
#include <map>

#include "core/input_tracker.h"
#include "core/ui/desktop.h"
#include "core/ui/input_controls.h"
#include "core/ui/table_list.h"
#include "masterdata/customers.h"
#include "report/report_document.h"

namespace duvo::ui {

class TFrmS5ACmE : public TFrmBase {
  Q_OBJECT

 public:
  // customer empty: add mode. order: the customers F7/F8 move through (edit mode).
  TFrmS5ACmE(Desktop& desktop, const std::string& customer, std::vector<std::string> order = {},
             QWidget* parent = nullptr);
  ~TFrmS5ACmE() override { DetachFields(); }
  QLineEdit* field(const std::string& column) const { return fields_.at(column); }
  QCheckBox* skipCheck() const { return skip_; }
  QTableWidget* groupGrid() const { return groups_; }
  QLabel* bankNameLabel() const { return bank_name_; }
  QLineEdit* shortSearchEdit() const { return short_search_; }
  QPushButton* saveButton() const { return save_; }
  // What leaving the category field does (exposed for the pick list and tests).
  void CategoryLeft();
  void CustomerIdLeft();
  void BankLeft();
  void BranchLeft();
  void SetGroupFlag(int row, int column, bool yes);

 private:
  void Load(const std::string& customer);
  void Track();
  void Save();
  // Shows a refusal of the form and puts the focus on the field it names.
  void Refuse(const Refusal<masterdata::CustomerField>& refusal);
  void Delete();
  void Step(int delta);
  void LeaveWindow();
  void PickCategory();
  void PickBank();
  void PickBranch();
  void PickTitle(const std::string& column);
  void PickRemark();
  void SearchByShortName();
  std::vector<masterdata::CustomerGroupRow> GroupsNow() const;

  Desktop& desktop_;
  bool add_mode_;
  std::string customer_;
  std::vector<std::string> order_;
  masterdata::CustomerForm flags_;
  TInputTracker tracker_;
  std::map<std::string, QLineEdit*> fields_;
  std::vector<masterdata::CustomerGroupRow> groups_loaded_;
  bool groups_touched_ = false;
  std::string left_bank_;  // the bank code when the field was last left
  // While a bank or branch list is open: the field it was opened from loses the focus to the
  // list, and that leave must not open another list.
  bool picking_ = false;
  QCheckBox* skip_;
  QLabel* bank_name_;
  QLineEdit* short_search_;
  QTableWidget* groups_;
  QPushButton* save_;
  QPushButton* delete_;
  QPushButton* prev_;
  QPushButton* next_;
};

class TFrmS5ACmG : public TFrmTableList {
  Q_OBJECT

 public:
  TFrmS5ACmG(Desktop& desktop, QWidget* parent = nullptr);
  QLineEdit* searchEdit() const { return search_; }
  void SetSort(int sort);
  // The list report of the customers between the range values.
  report::ReportDocument Report(const std::string& low, const std::string& high) const;
  std::string RangeColumn() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Search();
  void Print();
  std::vector<std::string> Order() const;

  Desktop& desktop_;
  QRadioButton* search_modes_[3];
  QRadioButton* sorts_[3];
  QLineEdit* search_;
  QLabel* count_;
  int sort_ = 0;
};

}  // namespace duvo::ui

#endif  // DUVO_MASTERDATA_UI_CUSTOMER_WINDOWS_H_
