// The customer import: a file in the company's own layout read and checked into a list, the rows
// that passed chosen, and the chosen ones written as customers of the current company; the list
// of accepted or rejected rows printed.
#ifndef DUVO_MASTERDATA_UI_CUSTOMER_IMPORT_WINDOW_H_
#define DUVO_MASTERDATA_UI_CUSTOMER_IMPORT_WINDOW_H_

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <array>
#include <memory>
#include <optional>

#include "core/ui/desktop.h"
#include "core/ui/form_conventions.h"
#include "core/ui/work_grid.h"
#include "exchange/company_format.h"
#include "masterdata/customer_import.h"
#include "report/report_document.h"

namespace duvo::ui {

class TFrmS5ECtmIn : public TFrmBase {
  Q_OBJECT

 public:
  explicit TFrmS5ECtmIn(Desktop& desktop, QWidget* parent = nullptr);
  ~TFrmS5ECtmIn() override { DetachFields(); }

  QRadioButton* fileTypeChoice(exchange::FileType type) const {
    return types_[static_cast<int>(type)];
  }
  QLineEdit* sheetEdit() const { return sheet_; }
  QLineEdit* pathEdit() const { return path_; }
  QCheckBox* noIdCheckBox() const { return no_id_check_; }
  QCheckBox* oldCustomerBox() const { return old_customer_; }
  QRadioButton* orderChoice(masterdata::ImportOrder order) const {
    return orders_[static_cast<int>(order)];
  }
  QRadioButton* failuresChoice() const { return failures_; }
  WorkTableModel* model() const { return model_.get(); }
  TWorkGrid* grid() const { return grid_; }
  QPushButton* readButton() const { return read_; }
  QPushButton* importButton() const { return import_; }
  QPushButton* printButton() const { return print_; }
  // "原資料筆數：… 資料錯誤筆數：… 選取筆數：…"
  QString Counters() const;
  // The grid is hidden: nothing read yet, the settings differ from the last read, or the
  // writing emptied the list.
  bool Covered() const { return covered_; }

  // F2: reads and checks the file into the list.
  bool Read();
  // Double-click: toggles a row, or shows the error text of a rejected one.
  void RowDoubleClicked(int row);
  // F5: writes the selected rows.
  void Import();
  // F9: the print panel.
  void Print();
  // The printed list of the report choice (TFrmRS5ECtmIn).
  report::ReportDocument Report() const;

 private:
  struct ReadSettings {
    QString path, sheet;
    masterdata::ImportOrder order = masterdata::ImportOrder::kFile;
    bool no_id_check = false;
    bool operator==(const ReadSettings&) const = default;
  };
  ReadSettings Current() const;
  masterdata::ImportOrder Order() const;
  bool Successes() const { return !failures_->isChecked(); }
  void Browse();
  void LockInputs();
  void SettingsChanged();
  void SetCovered(bool covered);
  void UpdateCounters();
  void UpdatePrint();

  Desktop& desktop_;
  std::optional<exchange::CompanyFormat> format_;
  std::array<QRadioButton*, 3> types_{};
  QLineEdit* sheet_;
  QLineEdit* path_;
  QPushButton* browse_;
  QCheckBox* no_id_check_;
  QCheckBox* old_customer_;
  std::array<QRadioButton*, 3> orders_{};
  QRadioButton* successes_;
  QRadioButton* failures_;
  std::unique_ptr<WorkTableModel> model_;
  QStackedWidget* cover_;
  TWorkGrid* grid_;
  QLabel* rows_;
  QLabel* rejected_;
  QLabel* selected_;
  QLabel* handled_;
  QPushButton* read_;
  QPushButton* import_;
  QPushButton* print_;
  bool covered_ = true;
  std::optional<ReadSettings> last_read_;
  // Rejected rows never leave the list by writing, so their count is the reading's.
  std::size_t read_rejected_ = 0;
};

}  // namespace duvo::ui

#endif  // DUVO_MASTERDATA_UI_CUSTOMER_IMPORT_WINDOW_H_
