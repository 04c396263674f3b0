// The password change (three modes) and the password rules.
#ifndef DUVO_ACCESS_UI_PASSWORD_WINDOWS_H_
#define DUVO_ACCESS_UI_PASSWORD_WINDOWS_H_

#include <QCheckBox>
#include <QLineEdit>

#include "access/login.h"
#include "core/ui/desktop.h"
#include "setup/startup.h"
#include "core/ui/form_conventions.h"

namespace duvo::ui {

class TFrmS1CPwdCg : public TFrmBase {
  Q_OBJECT

 public:
  // mode 0: expired at login; 1: must be set at login (cannot be left without saving); 2: menu.
  TFrmS1CPwdCg(Desktop& desktop, int mode, QWidget* parent = nullptr);
  QLineEdit* oldEdit() const { return old_; }
  QLineEdit* newEdit() const { return new_; }
  QLineEdit* confirmEdit() const { return confirm_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Save();

  Desktop& desktop_;
  int mode_;
  QLineEdit* old_;
  QLineEdit* new_;
  QLineEdit* confirm_;
};

class TFrmS1EPwdSet : public TFrmBase {
  Q_OBJECT

 public:
  explicit TFrmS1EPwdSet(Desktop& desktop, QWidget* parent = nullptr);
  QLineEdit* lengthEdit() const { return length_; }
  QLineEdit* daysEdit() const { return days_; }
  QLineEdit* errorsEdit() const { return errors_; }

 private:
  void Save();

  Desktop& desktop_;
  QLineEdit* length_;
  QCheckBox* day_check_;
  QLineEdit* days_;
  QCheckBox* error_check_;
  QLineEdit* errors_;
  QCheckBox* equal_;
  QCheckBox* upper_lower_;
};

}  // namespace duvo::ui

#endif  // DUVO_ACCESS_UI_PASSWORD_WINDOWS_H_
