// The two authorization queries: the state of every member of the payment groups (with a
// member's log of changes, a report and exports), and the requests written to the bank with
// their replies (with a report). Both only read.
#ifndef DUVO_AUTHORIZATION_UI_AUTH_QUERY_WINDOWS_H_
#define DUVO_AUTHORIZATION_UI_AUTH_QUERY_WINDOWS_H_

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <memory>
#include <string>
#include <vector>

#include "authorization/auth_query.h"
#include "core/ui/desktop.h"
#include "core/ui/input_controls.h"
#include "core/ui/work_grid.h"

namespace duvo::ui {

// The conditions both windows share: group code, customer range and the status choice.
struct AuthConditionFields {
  Big5LineEdit* group = nullptr;
  Big5LineEdit* customer_from = nullptr;
  Big5LineEdit* customer_to = nullptr;
  QRadioButton* status[4] = {};  // 全部, 未核印, 已核印成功, 已核印失敗

  authorization::AuthStatus Status() const;
  authorization::AuthListHeading Heading(const Desktop& desktop) const;
};

// 客戶委託查詢: the members of the payment groups and where each stands with the bank.
class TFrmS01FAPROQ : public TFrmBase {
  Q_OBJECT

 public:
  explicit TFrmS01FAPROQ(Desktop& desktop, QWidget* parent = nullptr);
  ~TFrmS01FAPROQ() override { DetachFields(); }

  const AuthConditionFields& conditions() const { return fields_; }
  WorkTableModel* model() const { return model_.get(); }
  TWorkGrid* grid() const { return grid_; }
  bool covered() const { return cover_->currentIndex() == 0; }

  // F2: lists the members meeting the conditions; false when none do.
  bool Query();
  // F3: the log of changes of the current row's member.
  void History();
  // F9: the print panel and the output chosen there.
  void Print();
  report::ReportDocument Report() const;

 private:
  void Cover(bool on);

  Desktop& desktop_;
  AuthConditionFields fields_;
  std::unique_ptr<WorkTableModel> model_;
  TWorkGrid* grid_;
  QStackedWidget* cover_;
  QPushButton* history_;
  QPushButton* print_;
};

// 客戶授權操作歷程: a member's log of changes, oldest first.
class TFrmS01FAPROQLog : public TFrmBase {
  Q_OBJECT

 public:
  struct Member {
    std::string customer, name, group, pay_type;
  };
  TFrmS01FAPROQLog(Desktop& desktop, const Member& member,
                   const std::vector<authorization::HistoryEntry>& entries,
                   QWidget* parent = nullptr);

  QTableWidget* grid() const { return grid_; }
  // The read-only field by caption: "用戶編號", "客戶名稱", "群組代碼", "繳費類別".
  QString Field(const QString& caption) const;

 private:
  QTableWidget* grid_;
  std::vector<std::pair<QString, QLineEdit*>> fields_;
};

// 授權明細查詢: the requests written to the bank, of one batch or all, with their replies.
class TFrmS01FAPROQB : public TFrmBase {
  Q_OBJECT

 public:
  explicit TFrmS01FAPROQB(Desktop& desktop, QWidget* parent = nullptr);
  ~TFrmS01FAPROQB() override { DetachFields(); }

  const AuthConditionFields& conditions() const { return fields_; }
  RocDateField* copyDate() const { return copy_date_; }
  QLineEdit* batch() const { return batch_; }
  WorkTableModel* model() const { return model_.get(); }
  TWorkGrid* grid() const { return grid_; }
  bool covered() const { return cover_->currentIndex() == 0; }
  QString countText() const { return count_->text(); }
  // The batches the batch list offers for the copy date left last.
  const std::vector<std::string>& batches() const { return batches_; }

  // Leaving the copy date: the batch is emptied and the list of the day's batches rebuilt.
  void CopyDateLeft();
  // The batch list's button: the list of the day's batches, or the copy date when it is empty.
  void PickBatch();
  // F2: lists the requests meeting the conditions; false when refused or none do.
  bool Query();
  // F9: the report of every listed request, previewed.
  void Print();
  report::ReportDocument Report() const;

 private:
  void Cover(bool on);

  Desktop& desktop_;
  AuthConditionFields fields_;
  RocDateField* copy_date_;
  QLineEdit* batch_;
  std::vector<std::string> batches_;
  std::unique_ptr<WorkTableModel> model_;
  TWorkGrid* grid_;
  QStackedWidget* cover_;
  QLabel* count_;
  QPushButton* print_;
};

}  // namespace duvo::ui

#endif  // DUVO_AUTHORIZATION_UI_AUTH_QUERY_WINDOWS_H_
