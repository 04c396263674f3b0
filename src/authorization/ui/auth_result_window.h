// The bank's answer to an authorization file read back: every record listed as a success or a
// failure, with its report and exports.
#ifndef DUVO_AUTHORIZATION_UI_AUTH_RESULT_WINDOW_H_
#define DUVO_AUTHORIZATION_UI_AUTH_RESULT_WINDOW_H_

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <memory>
#include <optional>
#include <string>

#include "authorization/auth_result.h"
#include "core/ui/desktop.h"
#include "core/ui/form_conventions.h"
#include "core/ui/work_grid.h"
#include "report/report_document.h"

namespace duvo::ui {

class TFrmS01EAPROBR : public TFrmBase {
  Q_OBJECT

 public:
  TFrmS01EAPROBR(Desktop& desktop, QWidget* parent = nullptr);

  QLineEdit* pathEdit() const { return path_; }
  WorkTableModel* model() const { return model_.get(); }
  QRadioButton* choice(authorization::AuthResultRows rows) const;
  // "資料筆數：N 成功筆數：S 錯誤筆數：F"
  QString Counters() const;
  // Whether the list is shown (it is covered while the path is not the imported file's).
  bool ListShown() const;
  // F2: true when the whole file was imported (false when refused or stopped halfway).
  bool Import();
  // The report of the records the report choice names.
  report::ReportDocument Report() const;

 private:
  void Browse();
  void Print();
  void PathChanged();
  void UpdatePrint();
  authorization::AuthResultRows Rows() const;

  Desktop& desktop_;
  QLineEdit* path_;
  QRadioButton* successes_choice_;
  QRadioButton* failures_choice_;
  QRadioButton* all_choice_;
  std::unique_ptr<WorkTableModel> model_;
  TWorkGrid* grid_;
  QStackedWidget* cover_;
  QLabel* lines_;
  QLabel* successes_;
  QLabel* failures_;
  QPushButton* import_;
  QPushButton* print_;
  // The path of the file last imported and its reference batch; nothing before the first import.
  std::optional<QString> imported_;
  bool complete_ = true;  // false when that import stopped on a busy database
  std::string batch_;
};

}  // namespace duvo::ui

#endif  // DUVO_AUTHORIZATION_UI_AUTH_RESULT_WINDOW_H_
