// The import of an ACH authorization file: read and check, choose the rows, import them into a
// payment group.
#ifndef DUVO_AUTHORIZATION_UI_ACH_AUTH_WINDOW_H_
#define DUVO_AUTHORIZATION_UI_ACH_AUTH_WINDOW_H_

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <memory>
#include <vector>

#include "authorization/ach_auth.h"
#include "core/input_tracker.h"
#include "core/ui/desktop.h"
#include "core/ui/form_conventions.h"
#include "core/ui/work_grid.h"

namespace duvo::ui {

// The group panel of the import: the group, what its key holds, and the box "舊客戶".
class TFrmS01DAPROBKRGroup : public TFrmBase {
  Q_OBJECT

 public:
  TFrmS01DAPROBKRGroup(std::vector<authorization::AchAuthGroup> groups, QWidget* parent = nullptr);
  QComboBox* groupBox() const { return group_; }
  QCheckBox* oldCustomer() const { return old_; }
  std::string group() const;

 private:
  void Show(int index);
  std::vector<authorization::AchAuthGroup> groups_;
  QComboBox* group_;
  QLabel* name_;
  QLabel* pay_type_;
  QLabel* pay_code_;
  QLabel* in_account_;
  QCheckBox* old_;
};

class TFrmS01DAPROBKR : public TFrmBase {
  Q_OBJECT

 public:
  TFrmS01DAPROBKR(Desktop& desktop, QWidget* parent = nullptr);

  QLineEdit* pathEdit() const { return path_; }
  QCheckBox* idCheck() const { return id_check_; }
  WorkTableModel* model() const { return model_.get(); }
  TWorkGrid* grid() const { return grid_; }
  bool listShown() const { return cover_->currentWidget() == grid_; }
  QString Counters() const;

  // F2: reads and checks the file into the list.
  bool Read();
  void RowDoubleClicked(int row);
  // F6.
  void ToggleAll();
  // F5: the group panel; its F2 imports.
  void OpenImportPanel();
  // Imports the selected rows into `group`; imported and skipped rows leave the list.
  void Import(const std::string& group, bool old_customer);
  // F9: the chosen report (成功: the selected rows, 失敗: the rows with errors).
  QRadioButton* failuresChoice() const { return failures_; }
  report::ReportDocument Report() const;
  void Print();

 private:
  void Browse();
  void InputChanged();
  void UpdateButtons();

  Desktop& desktop_;
  TInputTracker tracker_;
  QLineEdit* path_;
  QCheckBox* id_check_;
  QRadioButton* successes_;
  QRadioButton* failures_;
  bool read_id_check_ = true;  // the box as it was at the reading
  std::unique_ptr<WorkTableModel> model_;
  TWorkGrid* grid_;
  QStackedWidget* cover_;
  QLabel* rows_;
  QLabel* selected_;
  QLabel* errors_;
  QPushButton* ok_;
  QPushButton* import_;
  QPushButton* all_;
  QPushButton* print_;
};

}  // namespace duvo::ui

#endif  // DUVO_AUTHORIZATION_UI_ACH_AUTH_WINDOW_H_
