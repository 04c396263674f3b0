// The participating bank codes: list with search, file import, download and address panel, and
// the edit window.
#ifndef DUVO_MASTERDATA_UI_BANK_WINDOWS_H_
#define DUVO_MASTERDATA_UI_BANK_WINDOWS_H_

#include <QLineEdit>
#include <QRadioButton>

#include "core/ui/desktop.h"
#include "core/ui/input_controls.h"
#include "core/ui/table_list.h"
#include "masterdata/bank_codes.h"

namespace duvo::ui {

class TFrmS4BBkIdE : public TFrmBase {
  Q_OBJECT

 public:
  TFrmS4BBkIdE(Desktop& desktop, QWidget* parent = nullptr);
  // Add mode starts with the bank code of `bank`; edit mode shows the row.
  void OpenAdd(const QString& bank);
  void OpenEdit(std::int64_t pkey);

  QLineEdit* codeEdit() const { return code_; }
  QLineEdit* nameEdit() const { return name_; }
  QLineEdit* shortEdit() const { return short_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  masterdata::BankRecord Current() const;
  void Show(std::int64_t pkey, bool as_base);
  void CodeChanged();
  void Save();
  void LeaveWindow();
  bool Modified() const;

  Desktop& desktop_;
  bool add_mode_ = true;
  std::int64_t pkey_ = 0;
  masterdata::BankRecord base_;
  QLineEdit* code_;
  Big5LineEdit* name_;
  Big5LineEdit* short_;
  Big5LineEdit* address_;
  Big5LineEdit* tel_;
};

class TFrmS4BBkIdG : public TFrmTableList {
  Q_OBJECT

 public:
  TFrmS4BBkIdG(Desktop& desktop, QWidget* parent = nullptr);
  QLineEdit* searchEdit() const { return search_; }
  QLineEdit* branchEdit() const { return branch_; }
  QRadioButton* mode(int i) const { return modes_[i]; }
  // The two imports, as the read-file panel and the download run them.
  bool ImportFiles(const QString& bank_list, const QString& participating);
  void Download(const QString& bank_url, const QString& participating_url, bool ask = true);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SetMode(int mode);
  void Search();
  void OpenFilePanel();
  void OpenAddressPanel();

  Desktop& desktop_;
  TFrmS4BBkIdE* editor_;
  QRadioButton* modes_[3];
  QLineEdit* search_;
  QLineEdit* branch_;
  int mode_ = 0;
};

}  // namespace duvo::ui

#endif  // DUVO_MASTERDATA_UI_BANK_WINDOWS_H_
