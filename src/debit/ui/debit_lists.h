// The list windows of the debit records: maintenance of the waiting records (with the bulk
// change) and the upload file to the bank (new batch and re-make).
#ifndef DUVO_DEBIT_UI_DEBIT_LISTS_H_
#define DUVO_DEBIT_UI_DEBIT_LISTS_H_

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
#include "debit/work_lists.h"
#include "report/report_document.h"

namespace duvo::ui {

// Lets a window paint (and its busy panel count) while a long list is filled.
void KeepWindowAlive(std::size_t rows_so_far);

// The chunks a list window's fill commits: a first one of a page, then larger ones.
struct FillChunks {
  std::size_t first = 500;
  std::size_t every = 5000;
};

// What a fill needs to open its own connections on its thread: the same files under the same key.
struct FillSources {
  const db::Connection* data;
  const db::Connection* pub;
  const db::Connection* work;
  std::string key;
};
FillSources SourcesOf(const Session& session);

struct FillConnections {
  std::unique_ptr<db::Connection> data, pub, work;
};
FillConnections OpenFill(const FillSources& sources);

// The chunks of a list reported to the fill running it.
debit::ListChunks FeedTo(BackgroundFill::Control& control, const FillChunks& chunks);

// A "from ～ to" pair of code fields, each with a button that opens the list of codes.
struct CodeRangeFields {
  QLineEdit* from = nullptr;
  QLineEdit* to = nullptr;
};

class TFrmN0AcmPayG : public TFrmBase {
  Q_OBJECT

 public:
  TFrmN0AcmPayG(Desktop& desktop, QWidget* parent = nullptr);
  ~TFrmN0AcmPayG() override;

  QRadioButton* byPayDate() const { return by_pay_date_; }
  QRadioButton* byCustomer() const { return by_customer_; }
  RocDateField* startDate() const { return start_; }
  RocDateField* endDate() const { return end_; }
  const CodeRangeFields& codes() const { return codes_; }
  WorkTableModel* model() const { return model_.get(); }
  TWorkGrid* grid() const { return grid_; }
  QString Totals() const { return count_->text() + " " + sum_->text(); }
  ListFiller* filler() const { return filler_; }
  void setChunks(const FillChunks& chunks) { chunks_ = chunks; }

  // Starts listing; true when rows are shown (the rest may still be coming).
  bool Select();
  void ToggleAll();
  void Edit();
  void Delete();
  void BulkChange();

 private:
  void DateLeft(RocDateField* field, bool start);
  void FillGrew();
  void FillEnded(const QString& error);
  void StopFill();
  void Cover(bool on);
  void UpdateButtons();
  std::string CurrentSeq() const;

  Desktop& desktop_;
  QRadioButton* by_pay_date_;
  QRadioButton* by_customer_;
  RocDateField* start_;
  RocDateField* end_;
  CodeRangeFields codes_;
  std::unique_ptr<WorkTableModel> model_;
  ListFiller* filler_;
  FillChunks chunks_;
  TWorkGrid* grid_;
  QStackedWidget* cover_;
  QLabel* count_;
  QLabel* sum_;
  QPushButton* delete_;
  QPushButton* edit_;
  QPushButton* all_;
  QPushButton* bulk_;
};

class TFrmN0AcmPayGModify : public TFrmBase {
  Q_OBJECT

 public:
  TFrmN0AcmPayGModify(Desktop& desktop, std::int64_t count, QWidget* parent = nullptr);
  ~TFrmN0AcmPayGModify() override { DetachFields(); }

  QCheckBox* box(int i) const { return boxes_[i]; }  // debit date, deadline, amount, remark
  RocDateField* payDate() const { return pay_; }
  RocDateField* dueDate() const { return due_; }
  QLineEdit* amount() const { return amount_; }
  QLineEdit* remark() const { return remark_; }
  debit::BulkChange Change() const;
  bool Confirm();

 private:
  void Tick(int i, bool on);

  Desktop& desktop_;
  QCheckBox* boxes_[4];
  RocDateField* pay_;
  RocDateField* due_;
  QLineEdit* amount_;
  QLineEdit* remark_;
};

class TFrmN0AcmPayBk : public TFrmBase {
  Q_OBJECT

 public:
  TFrmN0AcmPayBk(Desktop& desktop, QWidget* parent = nullptr);
  ~TFrmN0AcmPayBk() override;

  QRadioButton* remakeMode() const { return remake_; }
  RocDateField* payDate() const { return pay_date_; }
  const CodeRangeFields& groups() const { return groups_; }
  const CodeRangeFields& customers() const { return customers_; }
  RocDateField* copyDate() const { return copy_date_; }
  QComboBox* batch() const { return batch_; }
  WorkTableModel* model() const { return model_.get(); }
  TWorkGrid* grid() const { return grid_; }
  QString Totals() const { return count_->text() + " " + sum_->text(); }
  // The order the grid shows: 0 debit date, 1 group code, 2 customer number.
  void SetSort(int order);
  ListFiller* filler() const { return filler_; }
  void setChunks(const FillChunks& chunks) { chunks_ = chunks; }

  // Starts listing; true when rows are shown (the rest may still be coming).
  bool List();
  void ToggleAll();
  void RowDoubleClicked(int row);
  // F5: proposes the file and opens the copy panel.
  void Copy();
  // The copy panel's F2: writes the file to `path`.
  bool WriteFile(const QString& path, bool allow_overdue);
  void Print();
  report::ReportDocument Report() const;

 private:
  bool NewMode() const { return !remake_->isChecked(); }
  void ModeChanged();
  void FillBatches();
  void UpdateButtons();
  void FillEnded(const QString& error);
  void StopFill();

  Desktop& desktop_;
  QRadioButton* remake_;
  QWidget* new_panel_;
  QWidget* remake_panel_;
  RocDateField* pay_date_;
  CodeRangeFields groups_;
  CodeRangeFields customers_;
  RocDateField* copy_date_;
  QComboBox* batch_;
  QRadioButton* sort_[3];
  std::unique_ptr<WorkTableModel> model_;
  ListFiller* filler_;
  FillChunks chunks_;
  // The file's transfer type as the running fill finds it (written by its thread, read after).
  std::shared_ptr<std::string> filled_transfer_type_;
  TWorkGrid* grid_;
  QLabel* count_;
  QLabel* sum_;
  QPushButton* copy_;
  QPushButton* all_;
  QPushButton* print_;
  // What the listing was made of: the file's transfer type, debit date and group (report).
  std::string transfer_type_, listed_pay_date_, listed_group_from_;
  std::string listed_copy_date_, listed_batch_;
  bool listed_new_ = true;
  std::int64_t selectable_ = 0;  // listed rows without problems
  std::string proposed_batch_;
};

}  // namespace duvo::ui

#endif  // DUVO_DEBIT_UI_DEBIT_LISTS_H_
