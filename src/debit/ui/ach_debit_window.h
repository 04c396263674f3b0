// The ACH debit file import: the file read and checked into a list, the rows without problems
// chosen, and the chosen rows imported as waiting debits of one group, debit date and deadline.
#ifndef DUVO_DEBIT_UI_ACH_DEBIT_WINDOW_H_
#define DUVO_DEBIT_UI_ACH_DEBIT_WINDOW_H_

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <memory>
#include <vector>

#include "core/ui/desktop.h"
#include "core/ui/input_controls.h"
#include "core/ui/work_grid.h"
#include "debit/ach_debit.h"
#include "report/report_document.h"

namespace duvo::ui {

class TFrmN0AcmPayIn : public TFrmBase {
  Q_OBJECT

 public:
  TFrmN0AcmPayIn(Desktop& desktop, QWidget* parent = nullptr);

  QLineEdit* pathEdit() const { return path_; }
  QRadioButton* failuresChoice() const { return show_failures_; }
  WorkTableModel* model() const { return model_.get(); }
  TWorkGrid* grid() const { return grid_; }
  // "資料筆數：… 錯誤筆數：… 選取筆數：… 金額：…"
  QString Counters() const;

  // F2: reads and checks the file into the list.
  bool Read();
  // Double-click: toggles a row, or shows the problems of a row that has them.
  void RowDoubleClicked(int row);
  // F5: opens the import panel while a row is selected.
  void OpenImport();
  // The panel's F2 once its fields passed: imports the selected rows. False when a stop at a
  // duplicate or a database error (shown) left rows unhandled; they stay listed.
  bool Import(debit::AchImportTarget target);
  // F9: the print panel.
  void Print();
  // The printed list of the report choice.
  report::ReportDocument Report() const;

 private:
  void Browse();
  void UpdateCounters();
  bool Successes() const { return !show_failures_->isChecked(); }

  Desktop& desktop_;
  QLineEdit* path_;
  QRadioButton* show_failures_;
  std::unique_ptr<WorkTableModel> model_;
  TWorkGrid* grid_;
  QLabel* transactions_;
  QLabel* errors_;
  QLabel* selected_;
  QLabel* amount_;
  // The counters of the reading: they describe the file, so an import leaves them.
  std::size_t read_transactions_ = 0, read_errors_ = 0;
};

// The import panel: the group (with what its key set gives), the debit date and the deadline,
// both set through their calendars.
class AchImportPanel : public TFrmBase {
  Q_OBJECT

 public:
  AchImportPanel(Desktop& desktop, TFrmN0AcmPayIn& owner);
  ~AchImportPanel() override { DetachFields(); }

  QComboBox* group() const { return group_; }
  RocDateField* payDate() const { return pay_; }
  RocDateField* dueDate() const { return due_; }
  QString GroupDetails() const;
  debit::AchImportTarget Target() const;
  // F2: checks the fields, then imports through the window.
  bool Confirm();

 private:
  void ChooseGroup(int index);
  void DatePicked(RocDateField* field, debit::AchField which);

  Desktop& desktop_;
  TFrmN0AcmPayIn& owner_;
  std::vector<debit::DebitGroup> groups_;
  QComboBox* group_;
  QLabel* group_name_;
  QLabel* pay_type_;
  QLabel* pay_code_;
  QLabel* in_account_;
  RocDateField* pay_;
  RocDateField* due_;
  // The last dates the calendar gave that passed, put back when a pick is refused.
  QString good_pay_, good_due_;
};

}  // namespace duvo::ui

#endif  // DUVO_DEBIT_UI_ACH_DEBIT_WINDOW_H_
