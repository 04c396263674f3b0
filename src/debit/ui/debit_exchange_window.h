// Collection debits in and out of files in the company's own layout: the import reads and checks
// a file into the list, and the chosen rows go in as waiting debits of one group and dates; the
// export lists the debits of a day and/or group and writes the chosen ones into a file.
#ifndef DUVO_DEBIT_UI_DEBIT_EXCHANGE_WINDOW_H_
#define DUVO_DEBIT_UI_DEBIT_EXCHANGE_WINDOW_H_

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <memory>
#include <optional>
#include <vector>

#include "core/ui/desktop.h"
#include "core/ui/input_controls.h"
#include "core/ui/work_grid.h"
#include "debit/debit_exchange.h"
#include "debit/records.h"
#include "exchange/company_format.h"
#include "report/report_document.h"

namespace duvo::ui {

class TFrmN01AAcmPayData : public TFrmBase {
  Q_OBJECT

 public:
  TFrmN01AAcmPayData(Desktop& desktop, QWidget* parent = nullptr);

  QRadioButton* exportChoice() const { return export_; }
  QLineEdit* pathEdit() const { return path_; }
  QLineEdit* sheetEdit() const { return sheet_; }
  QCheckBox* noIdCheck() const { return no_id_check_; }
  QRadioButton* failuresChoice() const { return show_failures_; }
  QPushButton* writeButton() const { return write_; }
  QPushButton* selectAllButton() const { return select_all_; }
  QPushButton* printButton() const { return print_; }
  WorkTableModel* model() const { return model_.get(); }
  bool HasFormat() const { return format_.has_value(); }
  bool Importing() const { return !export_->isChecked(); }
  // "原資料筆數：… 錯誤筆數：… 選取筆數：… 金額合計：…"
  QString Counters() const;

  // F2: import reads the file into the list; export opens the group panel.
  bool Confirm();
  // Double-click: toggles a row, or shows the error text of a row that has one.
  void RowDoubleClicked(int row);
  // F5: import opens the group panel for the selected rows; export writes them into the file.
  bool Write();
  // F6: selects every selectable row, or clears them all.
  void SelectAll();
  // F9: the report of the chosen side.
  void Print();
  report::ReportDocument Report() const;

  // The panel's F2 once its fields passed: writes the selected rows as debits (import) or lists
  // the debits of the day and group (export).
  bool ImportTo(const debit::DebitPanel& panel);
  bool ListForExport(const debit::DebitPanel& panel);
  // The dates the group panel starts with (from the first selected row of the reading).
  const std::string& firstPayDate() const { return first_pay_; }
  const std::string& firstDueDate() const { return first_due_; }

 private:
  void LoadFormat();
  void Browse();
  void UpdateCounters();
  void UpdateButtons();
  void StorePath();
  bool Successes() const { return !show_failures_->isChecked(); }

  Desktop& desktop_;
  std::optional<exchange::CompanyFormat> format_;
  QRadioButton* export_;
  QRadioButton* text_type_;
  QRadioButton* excel_type_;
  QLabel* sheet_label_;
  QLineEdit* sheet_;
  QLineEdit* path_;
  QCheckBox* no_id_check_;
  QRadioButton* show_failures_;
  std::unique_ptr<WorkTableModel> model_;
  TWorkGrid* grid_;
  QLabel* rows_;
  QLabel* errors_;
  QLabel* selected_;
  QLabel* amount_;
  QPushButton* write_;
  QPushButton* select_all_;
  QPushButton* print_;
  // The counters of the reading: they describe the file; a skipped duplicate leaves the list.
  std::size_t read_rows_ = 0, read_errors_ = 0;
  std::string first_pay_, first_due_;
};

// The group panel: the group the debits go under, with what its key set gives, the debit date
// and (import only) the deadline.
class DebitExchangePanel : public TFrmBase {
  Q_OBJECT

 public:
  DebitExchangePanel(Desktop& desktop, TFrmN01AAcmPayData& owner, bool import);
  ~DebitExchangePanel() override { DetachFields(); }

  QComboBox* group() const { return group_; }
  RocDateField* payDate() const { return pay_; }
  RocDateField* dueDate() const { return due_; }
  QString GroupDetails() const;
  debit::DebitPanel Panel() const;
  // F2: checks the fields, then hands them to the window.
  bool Confirm();

 private:
  void ChooseGroup(int index);

  TFrmN01AAcmPayData& owner_;
  bool import_;
  std::vector<debit::DebitGroup> groups_;
  QComboBox* group_;
  QLabel* group_name_;
  QLabel* pay_code_;
  QLabel* in_account_;
  QLabel* pay_type_;
  RocDateField* pay_;
  RocDateField* due_;
};

}  // namespace duvo::ui

#endif  // DUVO_DEBIT_UI_DEBIT_EXCHANGE_WINDOW_H_
