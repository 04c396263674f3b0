// The authorization file to the bank: members chosen for verification (or an earlier batch made
// again), the batch change of their requests, the delivery sheet per customer bank and the copy
// panel that writes FSCDF.TXT.
#ifndef DUVO_AUTHORIZATION_UI_AUTH_SEND_WINDOW_H_
#define DUVO_AUTHORIZATION_UI_AUTH_SEND_WINDOW_H_

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <memory>
#include <string>

#include "authorization/auth_send.h"
#include "core/ui/desktop.h"
#include "core/ui/input_controls.h"
#include "core/ui/work_grid.h"
#include "report/report_document.h"

namespace duvo::ui {

// Opens the window unless the company has no home branch (then only says so).
void OpenTFrmS01CAPROBK(Desktop& desktop, QWidget* parent);

// The list: incomplete rows on yellow with green text.
class AuthSendModel : public WorkTableModel {
  Q_OBJECT

 public:
  AuthSendModel(db::Connection& work, std::vector<GridColumn> columns, QObject* parent = nullptr);
  QVariant data(const QModelIndex& index, int role) const override;
  bool Incomplete(int row) const;
};

class TFrmS01CAPROBK : public TFrmBase {
  Q_OBJECT

 public:
  TFrmS01CAPROBK(Desktop& desktop, const authorization::AuthCompany& company,
                 QWidget* parent = nullptr);
  ~TFrmS01CAPROBK() override { DetachFields(); }

  QRadioButton* newMode() const { return add_; }
  QRadioButton* remakeMode() const { return remake_; }
  QRadioButton* byCustomer() const { return by_customer_; }
  QLineEdit* codeFrom() const { return code_from_; }
  QLineEdit* codeTo() const { return code_to_; }
  QRadioButton* byUpdateDate() const { return by_update_; }
  RocDateField* dateFrom() const { return date_from_; }
  RocDateField* dateTo() const { return date_to_; }
  QCheckBox* newCustomers() const { return new_; }
  QCheckBox* oldCustomers() const { return old_; }
  QCheckBox* status(int i) const { return status_[i]; }  // 未核印, 已拷貝, 未拷貝, 已核印
  RocDateField* transferDate() const { return transfer_; }
  RocDateField* copyDate() const { return copy_date_; }
  QComboBox* batch() const { return batch_; }
  AuthSendModel* model() const { return model_.get(); }
  TWorkGrid* grid() const { return grid_; }
  bool Covered() const { return cover_->currentIndex() == 0; }
  QString Counters() const { return rows_->text() + " " + chosen_->text(); }

  bool Select();
  void RowDoubleClicked(int row);
  void ToggleAll();
  void BatchChange();
  // The transfer date chosen in the calendar (what the date button does after picking).
  void TransferDatePicked(const QString& date);
  // F9: the delivery sheet in the preview.
  void Print();
  // F5: the copy panel.
  void Copy();
  // The copy panel's F2: its checks and question, then the file written to `path`.
  bool WriteFile(const QString& path);
  // The checks before a new batch and the overwrite question; false: the panel stays open.
  bool MayWrite(const QString& path);
  // The delivery sheet, then the file; false when nothing was recorded or written.
  bool Write(const QString& path);
  // The delivery sheet of the chosen rows as it stands (numbered first in mode 新增).
  report::ReportDocument Sheet();

 private:
  bool Adding() const { return !remake_->isChecked(); }
  void ModeChanged();
  void Invalidate();
  void UpdateButtons();
  void FillBatches();
  void Focus(authorization::AuthSendField field);
  bool ShowSheetAndWait();
  std::string SheetBatch();

  Desktop& desktop_;
  authorization::AuthCompany company_;
  QRadioButton* add_;
  QRadioButton* remake_;
  QWidget* new_panel_;
  QWidget* remake_panel_;
  QRadioButton* by_customer_;
  QLineEdit* code_from_;
  QLineEdit* code_to_;
  QRadioButton* by_update_;
  RocDateField* date_from_;
  RocDateField* date_to_;
  QCheckBox* new_;
  QCheckBox* old_;
  QCheckBox* status_[4];
  RocDateField* transfer_;
  std::string transfer_date_;
  RocDateField* copy_date_;
  QComboBox* batch_;
  std::unique_ptr<AuthSendModel> model_;
  TWorkGrid* grid_;
  QStackedWidget* cover_;
  QLabel* rows_;
  QLabel* chosen_;
  QPushButton* copy_;
  QPushButton* all_;
  QPushButton* change_;
  QPushButton* print_;
  std::int64_t choosable_ = 0;
  // The batch listed for a re-make, and whether the list holds a re-made batch.
  std::string listed_batch_;
  bool listed_new_ = true;
};

// The batch change of the chosen requests: transaction type and/or remark.
class TFrmSModifyDateACSF : public TFrmBase {
  Q_OBJECT

 public:
  TFrmSModifyDateACSF(std::int64_t count, QWidget* parent = nullptr);
  QCheckBox* typeBox() const { return type_box_; }
  QComboBox* type() const { return type_; }
  QCheckBox* remarkBox() const { return remark_box_; }
  QLineEdit* remark() const { return remark_; }
  authorization::AuthBatchChange Change() const;

 private:
  QCheckBox* type_box_;
  QComboBox* type_;
  QCheckBox* remark_box_;
  QLineEdit* remark_;
};

// The help pages of the window.
class TFrmHelp : public TFrmBase {
  Q_OBJECT

 public:
  explicit TFrmHelp(QWidget* parent = nullptr);
  // A picture of the customer window (page 1 or 2) on a panel centred on the screen.
  void ShowPicture(int page);
};

}  // namespace duvo::ui

#endif  // DUVO_AUTHORIZATION_UI_AUTH_SEND_WINDOW_H_
