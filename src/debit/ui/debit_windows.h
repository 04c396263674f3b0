// The debit entry window (new records, and maintenance of a waiting record) and the debit menu
// items.
#ifndef DUVO_DEBIT_UI_DEBIT_WINDOWS_H_
#define DUVO_DEBIT_UI_DEBIT_WINDOWS_H_

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <map>
#include <string>
#include <vector>

#include "core/input_tracker.h"
#include "core/ui/desktop.h"
#include "core/ui/input_controls.h"
#include "core/ui/window_registry.h"
#include "core/ui/work_grid.h"
#include "debit/records.h"
#include "debit/ui/debit_lists.h"
#include "debit/work_lists.h"
#include "report/report_document.h"

namespace duvo::ui {

// The write-off number field: with the letter conversion on it takes digits, and a letter
// becomes its two-digit position (also in pasted text); with it off it takes digits and letters
// as typed.
class CrossNoEdit : public QLineEdit {
  Q_OBJECT

 public:
  CrossNoEdit(bool convert_letters, QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool convert_;
};

class TFrmN0AcmPayE : public TFrmBase {
  Q_OBJECT

 public:
  // seq empty: a new record. order: the record numbers F7/F8 move through (maintenance).
  TFrmN0AcmPayE(Desktop& desktop, const std::string& seq, std::vector<std::string> order = {},
                QWidget* parent = nullptr);
  ~TFrmN0AcmPayE() override { DetachFields(); }

  QLineEdit* field(const std::string& name) const { return fields_.at(name); }
  RocDateField* date(const std::string& name) const { return dates_.at(name); }
  CrossNoEdit* crossNo() const { return cross_no_; }
  QComboBox* groupBox() const { return group_; }
  QCheckBox* useCustomer() const { return use_customer_; }
  QCheckBox* useAccount() const { return use_account_; }
  QPushButton* saveButton() const { return save_; }
  // The records this window changed or deleted (maintenance), for the list that opened it.
  const std::vector<std::string>& touched() const { return touched_; }
  // The record shown (maintenance); empty for a new one.
  const std::string& seq() const { return seq_; }
  // Fills the form from a customer (what choosing one in either list does).
  void ChooseCustomer(const std::string& customer);
  bool Save();

 signals:
  // Maintenance: F7/F8 or a delete brought another record into the form.
  void recordShown(const QString& seq);

 private:
  void Load(const std::string& seq);
  void Clear();
  void Track();
  debit::DebitForm Form() const;
  void ChooseGroup(int index);
  void PickCustomer(bool by_name);
  void PickBank();
  void PickRemark();
  void CustomerLeft();
  void AmountLeft();
  void Delete();
  void Step(int delta);
  void LeaveWindow();
  void Focus(debit::DebitField field);

  Desktop& desktop_;
  bool new_mode_;
  std::string seq_;
  std::vector<std::string> order_;
  std::vector<std::string> touched_;
  TInputTracker tracker_;
  std::map<std::string, QLineEdit*> fields_;
  std::map<std::string, RocDateField*> dates_;
  CrossNoEdit* cross_no_;
  QComboBox* group_;
  std::vector<debit::DebitGroup> groups_;
  QLabel* bank_name_;
  QLabel* group_name_;
  QCheckBox* use_customer_;
  QCheckBox* use_account_;
  QPushButton* save_;
  QPushButton* delete_;
  QPushButton* prev_;
  QPushButton* next_;
};

// The bank's result file read back: every line listed as a success or a failure.
class TFrmN0AcmPayBKBR : public TFrmBase {
  Q_OBJECT

 public:
  TFrmN0AcmPayBKBR(Desktop& desktop, QWidget* parent = nullptr);
  ~TFrmN0AcmPayBKBR() override;
  QLineEdit* pathEdit() const { return path_; }
  WorkTableModel* model() const { return model_.get(); }
  TWorkGrid* grid() const { return grid_; }
  QString Counters() const;
  // The totals as the list window benchmark reads them.
  QString Totals() const { return Counters(); }
  // The import runs beside the window, its list growing as the answers are read.
  ListFiller* filler() const { return filler_; }
  void setChunks(const FillChunks& chunks) { chunks_ = chunks; }
  QPushButton* printButton() const { return print_; }
  QRadioButton* failuresChoice() const { return show_failures_; }
  QRadioButton* customFormatChoice() const { return custom_format_; }
  // F2: the bank's file, or for "自訂格式" the company's after asking the debit date. The import
  // runs beside the window: a short file is done when this returns, a long one shows its first
  // rows and completes later (F2 and F9 come back then). True when it went well or goes on.
  bool Import();
  // The company's result file for the debits of that debit date (ROC yyymmdd).
  bool ImportCustom(const QString& pay_date_roc);
  // The list report of the lines the report choice names.
  report::ReportDocument Report() const;

 private:
  void Browse();
  void Print();
  void ShowCounters(const debit::ResultImport& r);
  // While the import goes on: the counters of the lines listed so far.
  void ShowGrowingCounters();
  bool Successes() const { return !show_failures_->isChecked(); }
  // Starts the import job; `pay_date` is the debit date the rules are offered for (empty: the
  // file's own).
  bool StartImport(BackgroundFill::Job job, std::shared_ptr<debit::ResultImport> result,
                   const std::string& pay_date);
  void ImportEnded(const QString& error);
  // Leaving waits for a running import: it is never cut short halfway.
  void FinishImport();
  void UpdateButtons();

  Desktop& desktop_;
  QLineEdit* path_;
  QRadioButton* custom_format_;
  std::unique_ptr<WorkTableModel> model_;
  TWorkGrid* grid_;
  QLabel* lines_;
  QLabel* failures_;
  QLabel* successes_;
  QLabel* amount_;
  QRadioButton* show_failures_;
  QPushButton* ok_;
  QPushButton* print_;
  ListFiller* filler_;
  FillChunks chunks_;
  // The running import's outcome (written by its thread, read once it ended).
  std::shared_ptr<debit::ResultImport> running_;
  std::string running_pay_date_;
  bool last_ok_ = false;
  bool leaving_ = false;
};

// P00A the debit entry, P00B maintenance, P01 the upload file, P03 the result import, P06 the
// ACH debit file import.
void RegisterDebitWindows(WindowRegistry& main, Desktop& desktop);

}  // namespace duvo::ui

#endif  // DUVO_DEBIT_UI_DEBIT_WINDOWS_H_
