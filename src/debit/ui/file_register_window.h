// The register of the bank files written and read: filtered by kind and date, each listed file
// checked on disk against the hash it had (F3), and the print panel (F9).
#ifndef DUVO_DEBIT_UI_FILE_REGISTER_WINDOW_H_
#define DUVO_DEBIT_UI_FILE_REGISTER_WINDOW_H_

#include <QComboBox>
#include <QLabel>
#include <QTableWidget>
#include <vector>

#include "core/file_register.h"
#include "core/ui/desktop.h"
#include "core/ui/input_controls.h"
#include "report/report_document.h"

namespace duvo::ui {

class TFrmFileRegister : public TFrmBase {
  Q_OBJECT

 public:
  TFrmFileRegister(Desktop& desktop, QWidget* parent = nullptr);
  ~TFrmFileRegister() override { DetachFields(); }

  QComboBox* kind() const { return kind_; }
  RocDateField* fromDate() const { return from_; }
  RocDateField* toDate() const { return to_; }
  QTableWidget* table() const { return table_; }
  QLabel* details() const { return details_; }
  const std::vector<FileEntry>& rows() const { return rows_; }

  // F2: lists the register rows of the filter. False (with the message shown) for a bad date.
  bool List();
  // F3: checks the current row's file on disk against its stored hash; true when unchanged.
  bool CheckCurrent();
  // F9: the print panel.
  void Print();
  report::ReportDocument Report() const;

 private:
  void ShowDetails();

  Desktop& desktop_;
  QComboBox* kind_;
  RocDateField* from_;
  RocDateField* to_;
  QTableWidget* table_;
  QLabel* details_;
  QLabel* count_;
  std::vector<FileEntry> rows_;
};

}  // namespace duvo::ui

#endif  // DUVO_DEBIT_UI_FILE_REGISTER_WINDOW_H_
