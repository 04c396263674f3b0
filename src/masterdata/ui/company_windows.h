// The companies of the installation: list and edit window.
#ifndef DUVO_MASTERDATA_UI_COMPANY_WINDOWS_H_
#define DUVO_MASTERDATA_UI_COMPANY_WINDOWS_H_

#include <QCheckBox>
#include <QFormLayout>
#include <map>

#include "core/ui/desktop.h"
#include "core/ui/input_controls.h"
#include "core/ui/table_list.h"
#include "masterdata/companies.h"

namespace duvo::ui {

// The returned editor is a member of fields_, and std::map::at throws std::out_of_range for a
// column that has no field in the window, so callers must only name columns the window created.
class TFrmS1AcpE : public TFrmBase {
  Q_OBJECT

 public:
  TFrmS1AcpE(Desktop& desktop, QWidget* parent = nullptr);
  void OpenAdd();
  void OpenEdit(const std::string& coid);
  QLineEdit* field(const std::string& column) const { return fields_.at(column); }
  QCheckBox* skipCheck() const { return skip_; }
  QLineEdit* serialEdit() const { return serial_; }
  QPushButton* saveButton() const { return save_; }

 private:
  masterdata::CompanyForm Form() const;
  void Track();
  void Save();
  void PickBranch();
  std::string FindBranchName(const std::string& code) const;

  // Held by reference, so the desktop must outlive this window.
  Desktop& desktop_;
  // Starts true, so a window that is never opened through OpenEdit counts as adding.
  bool add_mode_ = true;
  std::map<std::string, std::string> loaded_;
  std::map<std::string, QLineEdit*> fields_;
  QCheckBox* skip_;
  QCheckBox* backup_;
  QLineEdit* serial_;
  QFormLayout* form_;
  QPushButton* save_;
  // Starts false, separate from the checkbox backup_, so a value can be compared with it.
  bool loaded_backup_ = false;
};

class TFrmS1AcpG : public TFrmTableList {
  Q_OBJECT
 public:
  TFrmS1AcpG(Desktop& desktop, QWidget* parent = nullptr);

 private:
  // The same pointer holds for the whole life of the list window.
  TFrmS1AcpE* editor_;
};

}  // namespace duvo::ui

#endif  // DUVO_MASTERDATA_UI_COMPANY_WINDOWS_H_
