// The debit windows of after the bank answered: the copy of sent (mostly refused) debits into
// new waiting records, and the query of the records of any status with its report, exports and
// e-mail notices.
#ifndef DUVO_DEBIT_UI_DEBIT_AFTER_WINDOWS_H_
#define DUVO_DEBIT_UI_DEBIT_AFTER_WINDOWS_H_

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <memory>
#include <string>

#include "core/ui/desktop.h"
#include "core/ui/input_controls.h"
#include "core/ui/work_grid.h"
#include "debit/copy_failed.h"
#include "debit/debit_query.h"
#include "report/report_document.h"

namespace duvo::ui {

class TFrmN0AcmPayDataCopy : public TFrmBase {
  Q_OBJECT

 public:
  TFrmN0AcmPayDataCopy(Desktop& desktop, QWidget* parent = nullptr);
  ~TFrmN0AcmPayDataCopy() override { DetachFields(); }

  QRadioButton* byBatch() const { return by_batch_; }
  QRadioButton* byDate() const { return by_date_; }
  RocDateField* copyDate() const { return copy_date_; }
  QComboBox* batch() const { return batch_; }
  RocDateField* startDate() const { return start_; }
  RocDateField* endDate() const { return end_; }
  QCheckBox* failedOnly() const { return failed_only_; }
  WorkTableModel* model() const { return model_.get(); }
  TWorkGrid* grid() const { return grid_; }
  QString Totals() const { return count_->text() + " " + sum_->text(); }

  // F2, F5, F6, F7.
  bool List();
  bool Copy();
  void ToggleAll();
  void BulkChange();
  // Fills the batch list of the copy date shown.
  void FillBatches();

 private:
  void ModeChanged();
  void DateLeft(RocDateField* field, bool picked);
  void Focus(debit::CopyField field);
  void UpdateButtons();

  Desktop& desktop_;
  QRadioButton* by_batch_;
  QRadioButton* by_date_;
  QWidget* batch_panel_;
  QWidget* date_panel_;
  RocDateField* copy_date_;
  QComboBox* batch_;
  RocDateField* start_;
  RocDateField* end_;
  QCheckBox* failed_only_;
  std::unique_ptr<WorkTableModel> model_;
  TWorkGrid* grid_;
  QLabel* count_;
  QLabel* sum_;
  QPushButton* copy_;
  QPushButton* all_;
  QPushButton* bulk_;
};

class TFrmN02QAcmData : public TFrmBase {
  Q_OBJECT

 public:
  TFrmN02QAcmData(Desktop& desktop, QWidget* parent = nullptr);
  ~TFrmN02QAcmData() override { DetachFields(); }

  QRadioButton* byDate() const { return by_date_; }
  QRadioButton* byBatch() const { return by_batch_; }
  RocDateField* startDate() const { return start_; }
  RocDateField* endDate() const { return end_; }
  RocDateField* copyDate() const { return copy_date_; }
  QComboBox* batch() const { return batch_; }
  QLineEdit* group() const { return group_; }
  QLineEdit* customer() const { return customer_; }
  QLineEdit* customerName() const { return customer_name_; }
  // 0 waiting, 1 sent, 2 answered with success, 3 answered with failure.
  QCheckBox* statusBox(int i) const { return status_[i]; }
  WorkTableModel* model() const { return model_.get(); }
  TWorkGrid* grid() const { return grid_; }
  // "資料筆數：… 選取筆數：… 扣款成功筆數：… 扣款失敗筆數：…"
  QString Counters() const;

  // F2, F3, F9.
  bool List();
  void SendNotices();
  void Print();
  // The printed list of every listed row.
  report::ReportDocument Report() const;
  // Fills the batch list of the copy date shown.
  void FillBatches();

 private:
  void ModeChanged();
  void PickGroup();
  void PickCustomer(bool by_name);
  void Focus(debit::QueryField field);
  void UpdateButtons();

  Desktop& desktop_;
  QRadioButton* by_date_;
  QRadioButton* by_batch_;
  QStackedWidget* filters_;
  RocDateField* start_;
  RocDateField* end_;
  RocDateField* copy_date_;
  QComboBox* batch_;
  QLineEdit* group_;
  QLineEdit* customer_;
  QLineEdit* customer_name_;
  QCheckBox* status_[4];
  std::unique_ptr<WorkTableModel> model_;
  TWorkGrid* grid_;
  QLabel* rows_;
  QLabel* selected_;
  QLabel* succeeded_;
  QLabel* failed_;
  QPushButton* notify_;
  QPushButton* print_;
  // The debit dates the listing was made for (ROC), for the heads of the exports.
  std::string listed_from_, listed_to_;
};

}  // namespace duvo::ui

#endif  // DUVO_DEBIT_UI_DEBIT_AFTER_WINDOWS_H_
