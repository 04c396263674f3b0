/*
 * Builds the two password windows on TFrmBase: the change form TFrmS1CPwdCg and the rules form
 * TFrmS1EPwdSet. Each constructor lays out its fields, binds F2 to Save and F10 to leaving, and
 * then calls SetupForm. Save gathers the field text into one value and hands it to a checker
 * (ChangePassword or CheckPasswordRules). On a refusal it shows the box and moves focus to the
 * field the refusal names; on success it closes with Accepted. The rules window reads the stored
 * rules when it is built and writes them back only when they pass.
 */
#include "access/ui/password_windows.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>

namespace duvo::ui {
namespace {

// Masked entry limited to 10 characters; the widget is owned by parent.
QLineEdit* PasswordField(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setEchoMode(QLineEdit::Password);
  edit->setMaxLength(10);
  return edit;
}

// Right-aligned numeric entry. digits caps the typed length, so 2 allows up to 99 and 3 up to 999,
// and the single filter passed in is installed on every such field.
QLineEdit* NumberField(QWidget* parent, int digits, DigitKeyFilter* filter) {
  auto* edit = new QLineEdit(parent);
  edit->setMaxLength(digits);
  edit->setMaximumWidth(60);
  edit->setAlignment(Qt::AlignRight);
  edit->installEventFilter(filter);
  return edit;
}

}  // namespace

TFrmS1CPwdCg::TFrmS1CPwdCg(Desktop& desktop, int mode, QWidget* parent)
    : TFrmBase(QStringLiteral("密碼變更"), parent), desktop_(desktop), mode_(mode) {
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("使用者："), new QLabel(Q(desktop.session.state.UserID), this));
  old_ = PasswordField(this);
  new_ = PasswordField(this);
  confirm_ = PasswordField(this);
  old_->setObjectName("OldPassword");
  new_->setObjectName("NewPassword");
  confirm_->setObjectName("ConfirmPassword");
  form->addRow(QStringLiteral("原密碼："), old_);
  form->addRow(QStringLiteral("新密碼："), new_);
  form->addRow(QStringLiteral("確　認："), confirm_);
  content()->addLayout(form);
  QPushButton* save = AddButton("BtnSave", Qt::Key_F2);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(save, &QPushButton::clicked, this, &TFrmS1CPwdCg::Save);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  if (mode_ == 1) {
    // Closed only by a successful save.
    form->labelForField(old_)->hide();
    old_->hide();
    exit->hide();
    // CustomizeWindowHint with only WindowTitleHint leaves the title bar without a close button,
    // so the window cannot be dismissed from there.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  }
  new Magnifier(this);  // Ctrl+F8
  SetupForm(this);
}

// Return, Enter and Down step to the next field and Up to the previous one, so Enter moves through
// the form instead of reaching TFrmBase; every other key goes to TFrmBase.
void TFrmS1CPwdCg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
      event->key() == Qt::Key_Down) {
    focusNextChild();
    return;
  }
  if (event->key() == Qt::Key_Up) {
    focusPreviousChild();
    return;
  }
  TFrmBase::keyPressEvent(event);
}

void TFrmS1CPwdCg::Save() {
  db::Connection& pub = *desktop_.session.connectionPublic;
  // The rules are read again on every save, so rules written in the meantime apply; mode_ is
  // passed through together with the three typed texts.
  const PasswordChangeResult r = ChangePassword(
      pub, ReadPasswordRules(pub), desktop_.login, desktop_.session.state.UserID,
      PasswordChange{mode_, S(old_->text()), S(new_->text()), S(confirm_->text())}, desktop_.clock);
  if (r.ok()) {
    ShowMessage(this, Box::kWarning, Q(r.notice));
    Leave(QDialog::Accepted);
    return;
  }
  ShowRefusal(this, r.refusal);
  // When the result reports the user as deleted, the window closes with Rejected after the box,
  // even in mode 1, where it has no exit button.
  if (r.user_deleted) {
    Leave(QDialog::Rejected);
    return;
  }
  // Otherwise focus goes to the field the refusal names, with its text selected so typing replaces
  // it; a refusal that names no field leaves the focus where it was.
  QLineEdit* focus = nullptr;
  switch (r.refusal.field) {
    case PasswordField::kOld:
      focus = old_;
      break;
    case PasswordField::kNew:
      focus = new_;
      break;
    case PasswordField::kConfirmation:
      focus = confirm_;
      break;
    case PasswordField::kNone:
      return;
  }
  focus->setFocus();
  focus->selectAll();
}

TFrmS1EPwdSet::TFrmS1EPwdSet(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("密碼規則設定"), parent), desktop_(desktop) {
  auto* digits = new DigitKeyFilter(this);
  auto* grid = new QGridLayout;
  length_ = NumberField(this, 2, digits);
  day_check_ = new QCheckBox(QStringLiteral("定期"), this);
  days_ = NumberField(this, 3, digits);
  error_check_ = new QCheckBox(QStringLiteral("登入錯誤次數達"), this);
  errors_ = NumberField(this, 2, digits);
  equal_ = new QCheckBox(QStringLiteral("※新設密碼不可與前兩次密碼相同"), this);
  upper_lower_ = new QCheckBox(QStringLiteral("※必須含有英數字及大小寫區分"), this);
  grid->addWidget(new QLabel(QStringLiteral("密碼長度"), this), 0, 0);
  grid->addWidget(length_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("位至12位（預設建議值，必要條件，範圍1~12）"), this), 0, 2);
  grid->addWidget(day_check_, 1, 0);
  grid->addWidget(days_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("天辦理變更（預設建議值，範圍1~180）"), this), 1, 2);
  grid->addWidget(error_check_, 2, 0);
  grid->addWidget(errors_, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("次，由系統管理者解除（範圍1~10）"), this), 2, 2);
  grid->addWidget(equal_, 3, 0, 1, 3);
  grid->addWidget(upper_lower_, 4, 0, 1, 3);
  auto* note = new QLabel(QStringLiteral("密碼不可空白、不可為中文字（必要條件）"), this);
  note->setStyleSheet("color: red;");
  grid->addWidget(note, 5, 0, 1, 3);
  content()->addLayout(grid);
  // Each check box enables or disables its number field as it toggles.
  connect(day_check_, &QCheckBox::toggled, days_, &QWidget::setEnabled);
  connect(error_check_, &QCheckBox::toggled, errors_, &QWidget::setEnabled);
  QPushButton* ok = AddButton("BtnOK", Qt::Key_F2);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(ok, &QPushButton::clicked, this, &TFrmS1EPwdSet::Save);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });

  const PasswordRules rules = ReadPasswordRules(*desktop_.session.connectionPublic);
  length_->setText(QString::number(rules.PWLENGTH));
  day_check_->setChecked(rules.PWDAYCHK);
  days_->setText(QString::number(rules.PWDAY));
  // setChecked emits toggled only when the state changes, and both fields start enabled, so the
  // enabled state is set explicitly for a rule stored as unchecked.
  days_->setEnabled(rules.PWDAYCHK);
  error_check_->setChecked(rules.PWERRORCHK);
  errors_->setText(QString::number(rules.PWERROR));
  errors_->setEnabled(rules.PWERRORCHK);
  equal_->setChecked(rules.PWEQUAL);
  upper_lower_->setChecked(rules.PWUPPLOW);
  new Magnifier(this);  // Ctrl+F8
  SetupForm(this);
}

void TFrmS1EPwdSet::Save() {
  PasswordRules rules;
  bool ok_length = false, ok_days = false, ok_errors = false;
  rules.PWLENGTH = length_->text().toInt(&ok_length);
  rules.PWDAYCHK = day_check_->isChecked();
  rules.PWDAY = days_->text().toInt(&ok_days);
  rules.PWERRORCHK = error_check_->isChecked();
  rules.PWERROR = errors_->text().toInt(&ok_errors);
  rules.PWEQUAL = equal_->isChecked();
  rules.PWUPPLOW = upper_lower_->isChecked();
  // A field that holds no number reads as 0 and is refused by its range.
  if (!ok_length) rules.PWLENGTH = 0;
  if (!ok_days) rules.PWDAY = 0;
  if (!ok_errors) rules.PWERROR = 0;
  // A refusal converts to true. Focus then moves to the number whose range failed, and nothing is
  // written.
  if (const Refusal<PasswordRuleField> refused = CheckPasswordRules(rules)) {
    ShowRefusal(this, refused);
    switch (refused.field) {
      case PasswordRuleField::kLength:
        length_->setFocus();
        break;
      case PasswordRuleField::kDays:
        days_->setFocus();
        break;
      case PasswordRuleField::kErrors:
        errors_->setFocus();
        break;
      case PasswordRuleField::kNone:
        break;
    }
    return;
  }
  // The rules are written only after every check passes, and then the window closes with Accepted.
  WritePasswordRules(*desktop_.session.connectionPublic, rules);
  Leave(QDialog::Accepted);
}

}  // namespace duvo::ui
