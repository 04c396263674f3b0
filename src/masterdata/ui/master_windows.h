// The company's bank accounts, holidays, remarks, message codes and the bank short-name search.
#ifndef DUVO_MASTERDATA_UI_MASTER_WINDOWS_H_
#define DUVO_MASTERDATA_UI_MASTER_WINDOWS_H_

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include "core/input_tracker.h"
#include "core/ui/desktop.h"
#include "core/ui/input_controls.h"
#include "core/ui/table_list.h"

namespace duvo::ui {

class TFrmS4AAcNoE : public TFrmBase {
  Q_OBJECT

 public:
  // account empty: add mode.
  TFrmS4AAcNoE(Desktop& desktop, const std::string& account, QWidget* parent = nullptr);
  QCheckBox* homeBox() const { return home_; }
  QLineEdit* numberEdit() const { return number_; }
  QLineEdit* nameEdit() const { return name_; }
  QLineEdit* bankEdit() const { return bank_; }
  QLineEdit* branchEdit() const { return branch_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* bankPickButton() const { return pick_bank_; }
  QPushButton* branchPickButton() const { return pick_branch_; }

 private:
  void Load(const std::string& account);
  void SetKind(bool home);
  void NumberLeft();
  void BankLeft();
  void BranchLeft();
  // Bank and branch codes set by the window itself, remembered as the values last left.
  void SetBankCodes(const QString& bank, const QString& branch);
  // Bank and branch inputs and their pick buttons: usable for another bank's account only.
  void EnableBankInputs();
  // An existing account typed in add mode is shown read-only (the number stays editable).
  void ShowDuplicate(const std::string& number);
  void Track();
  void Save();
  // The number as typed, an unfilled mask position as a blank, separators removed.
  std::string Number() const;

  Desktop& desktop_;
  bool add_mode_;
  TInputTracker tracker_;
  QCheckBox* home_;
  QCheckBox* other_;
  QLineEdit* number_;
  QLabel* hint_;
  Big5LineEdit* name_;
  QLineEdit* bank_;
  QLineEdit* branch_;
  QLabel* bank_name_;
  QPushButton* pick_bank_;
  QPushButton* pick_branch_;
  QPushButton* save_;
  QString bank_left_, branch_left_;
  bool showing_duplicate_ = false;
};

class TFrmS4AAcNoG : public TFrmTableList {
  Q_OBJECT
 public:
  TFrmS4AAcNoG(Desktop& desktop, QWidget* parent = nullptr);
};

class TFrmS8HolidayE : public TFrmBase {
  Q_OBJECT
 public:
  TFrmS8HolidayE(Desktop& desktop, const std::string& mmdd, QWidget* parent = nullptr);
  ~TFrmS8HolidayE() override { DetachFields(); }
  RocDateField* dateField() const { return date_; }
  QLineEdit* descriptionEdit() const { return description_; }

 private:
  void DateLeft();
  void Save();
  Desktop& desktop_;
  std::string original_;
  std::string base_date_, base_text_;
  RocDateField* date_;
  Big5LineEdit* description_;
  QPushButton* save_;
};

class TFrmS8HolidayG : public TFrmTableList {
  Q_OBJECT
 public:
  TFrmS8HolidayG(Desktop& desktop, QWidget* parent = nullptr);
  bool ReadFile(const QString& path);
  void Download(const QString& folder, bool ask = true);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void done(int result) override;

 private:
  void OpenFilePanel();
  Desktop& desktop_;
};

class TFrmS9RemarkE : public TFrmBase {
  Q_OBJECT
 public:
  TFrmS9RemarkE(Desktop& desktop, std::int64_t key, QWidget* parent = nullptr);
  QLineEdit* textEdit() const { return text_; }

 private:
  void Load(std::int64_t key);
  void Step(int delta);
  Desktop& desktop_;
  std::int64_t key_;
  std::string base_;
  Big5LineEdit* text_;
  QPushButton* save_;
  QPushButton* delete_;
  QPushButton* prev_;
  QPushButton* next_;
};

class TFrmS9RemarkG : public TFrmTableList {
  Q_OBJECT
 public:
  TFrmS9RemarkG(Desktop& desktop, QWidget* parent = nullptr);
};

class TFrmErrMsgDownLoad : public TFrmBase {
  Q_OBJECT
 public:
  TFrmErrMsgDownLoad(Desktop& desktop, QWidget* parent = nullptr);
  bool ReadFile(const QString& path);
  void Download();

 private:
  Desktop& desktop_;
  TWorkGrid* grid_;
  std::unique_ptr<WorkTableModel> model_;
};

// Finds banks by short name; Enter or a double-click writes the bank and branch codes into the
// caller's fields. Nothing found: returns at once and leaves them.
class TFrmSerRemark : public TFrmBase {
  Q_OBJECT
 public:
  TFrmSerRemark(Desktop& desktop, const QString& text, QWidget* parent = nullptr);
  bool found() const { return list_->count() > 0; }
  QListWidget* list() const { return list_; }
  // Runs the search: true when a bank was chosen.
  static bool Pick(Desktop& desktop, const QString& text, QLineEdit* bank, QLineEdit* branch,
                   QWidget* parent);

 private:
  QListWidget* list_;
};

}  // namespace duvo::ui

#endif  // DUVO_MASTERDATA_UI_MASTER_WINDOWS_H_
