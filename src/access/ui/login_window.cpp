/*
 * Builds the login dialog and the company-choice dialog that it opens. The first time the login
 * window is shown, it may refresh the work database. Login asks CheckLogin for a verdict. A
 * refused login is reported and focus returns to one field; an accepted login writes the user into
 * the session's AppState. Service logins become administrators with no company and pick among
 * every company. Ordinary logins may first pass through the password-change window, then
 * ChooseCompany selects, offers or skips a company before CompleteLogin runs. TFrmS3ComCH lists
 * CompaniesOf's rows, preselects the session's current company, and commits the pick through
 * SelectCompany.
 */
#include "access/ui/login_window.h"

#include <QFormLayout>
#include <QShowEvent>

#include "access/ui/password_windows.h"
#include "access/users.h"
#include "core/big5_text.h"
#include "core/statements.h"
#include "shared/strings.h"

namespace duvo::ui {

TFrmLoginPwd::TFrmLoginPwd(Desktop& desktop, bool relogin, QWidget* parent)
    : TFrmBase(QStringLiteral("全國性繳費(稅)業務　委託單位作業系統"), parent),
      desktop_(desktop),
      relogin_(relogin) {
  setObjectName("TFrmLoginPwd");
  auto* form = new QFormLayout;
  // The 10 given here matches the ten-character limit announced in the placeholder below.
  user_id_ = new Big5LineEdit(10, this);
  user_id_->setObjectName("CEUID");
  // The test types "admin" and reads back "ADMIN", so CheckLogin always receives the upper-cased
  // ID.
  user_id_->setUpperCase(true);
  user_id_->setToolTip(QStringLiteral("使用者代碼不區分大小寫，一律以大寫顯示。"));
  user_id_->setPlaceholderText(QString::fromUtf8(u8"輸入最長10位英數字"));
  password_ = new QLineEdit(this);
  password_->setObjectName("ceUPass");
  password_->setEchoMode(QLineEdit::Password);
  password_->setMaxLength(12);
  password_->setToolTip(QStringLiteral("密碼需注意大小寫。"));
  form->addRow(QStringLiteral("使用者代碼："), user_id_);
  form->addRow(QStringLiteral("密　　碼："), password_);
  content()->addLayout(form);
  status_ = new QLabel(QStringLiteral("請登入使用者資料 ....."), this);
  status_->setObjectName("LoginStatus");
  status_->setMinimumWidth(380);
  content()->addWidget(status_);
  // AddButton binds F2 to this button, so pressing F2 anywhere in the window runs Login.
  login_ = AddButton("BtnLogin", Qt::Key_F2, QStringLiteral("F2：登錄"));
  login_->setStyleSheet("color: purple;");
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(login_, &QPushButton::clicked, this, &TFrmLoginPwd::Login);
  // Closing through exit rejects the dialog, which LogOut in the main window treats as leaving the
  // program.
  connect(exit, &QPushButton::clicked, this, [this] { Leave(QDialog::Rejected); });
  connect(password_, &QLineEdit::returnPressed, this, &TFrmLoginPwd::Login);
  // Return in the ID field only moves on to the password; Return in the password field logs in.
  // qOverload picks the no-argument setFocus, which is overloaded.
  connect(user_id_, &QLineEdit::returnPressed, password_, qOverload<>(&QWidget::setFocus));
  // Prefills the last saved user ID, so focus in showEvent lands on the password field for a
  // returning user.
  user_id_->setText(Q(Trim(desktop_.user_settings.Read(kSettingUserId))));
  // Parented to the window, so Qt deletes it with the dialog.
  new Magnifier(this);  // Ctrl+F8
  SetupForm(this);
}

// Qt calls showEvent on every show, so refreshed_ keeps the work-database check to the first show,
// while focus is chosen again on each show.
void TFrmLoginPwd::showEvent(QShowEvent* event) {
  TFrmBase::showEvent(event);
  if (!refreshed_) {
    refreshed_ = true;
    if (WorkDatabaseNeedsRefresh(desktop_.session)) {
      // The user is told before the refresh starts; the second box shows the outcome as info or,
      // on failure, a warning.
      ShowMessage(this, Box::kInfo, QStringLiteral("請按下確定更新Work.db"));
      std::string message;
      bool ok = RefreshWorkDatabase(desktop_.session, desktop_.clock, &message);
      ShowMessage(this, ok ? Box::kInfo : Box::kWarning, Q(message));
    }
  }
  if (user_id_->text().isEmpty()) {
    user_id_->setFocus();
  } else {
    password_->setFocus();
  }
}

void TFrmLoginPwd::SetStatus(const QString& text) { status_->setText(text); }

// Runs on F2, the button, or Return in the password field. It passes the trimmed-free field texts
// and the clock to CheckLogin and acts only on the returned LoginCheck.
void TFrmLoginPwd::Login() {
  Session& session = desktop_.session;
  const LoginCheck check = CheckLogin(*session.connectionPublic, desktop_.login,
                                      S(user_id_->text()), S(password_->text()), desktop_.clock);
  // Set even for refusals, so a refusal reported on the status line overwrites it, while one shown
  // in a box leaves it visible.
  if (!check.last_login.empty()) SetStatus(Q(check.last_login));
  if (!check.accepted()) {
    // Picks the status line or a message box. In the test, an unknown ID goes to the status line
    // and an empty password to a box.
    if (check.status_line) {
      SetStatus(Q(check.refusal.message));
    } else {
      ShowRefusal(this, check.refusal);
    }
    // The clerk goes on in one of the two fields: the password unless the ID is named.
    QLineEdit* field =
        check.refusal.field == LoginField::kUserId ? static_cast<QLineEdit*>(user_id_) : password_;
    // In the test, an unknown ID clears the ID field and a wrong password clears the password
    // field.
    if (check.clear_field) field->clear();
    field->setFocus();
    // Selecting all lets the next keystrokes replace whatever text the field still holds.
    field->selectAll();
    return;
  }
  AppState& state = session.state;
  // Cleared at once on acceptance, so the password never stays in the field if the dialog is
  // reused after a logout.
  password_->clear();
  // Service logins skip ChooseCompany and CompleteLogin, and they run as administrator with the
  // company cleared.
  if (check.service != ServiceKind::kNone) {
    desktop_.service = check.service;
    state.UserID = check.user_id;
    state.IsAdmin = true;
    state.CompanyID.clear();
    state.CompanyName.clear();
    // An empty user ID with service true lists every company. With zero or one company, the login
    // ends without SelectCompany, and the company stays empty.
    std::vector<CompanyChoice> companies = CompaniesOf(*session.connectionPublic, "", true);
    if (companies.size() < 2) {
      Leave(QDialog::Accepted);
      return;
    }
    TFrmS3ComCH choice(desktop_, "", true, this);
    Leave(choice.exec() == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected);
    return;
  }
  desktop_.service = ServiceKind::kNone;
  state.UserID = check.user_id;
  // The warning and the status text come before the change window; the login then goes on to the
  // company choice.
  if (check.change_mode) {
    ShowMessage(this, Box::kWarning, Q(check.notice));
    SetStatus(Q(check.notice));
    TFrmS1CPwdCg change(desktop_, *check.change_mode, this);
    change.exec();
  }
  // A false result has already reported the problem or rejected the dialog, so the login stops
  // here without CompleteLogin.
  if (!ChooseCompany(check.user_id, false, check.is_admin, check.last_company)) return;
  CompleteLogin(session, check.user_id, check.is_admin, desktop_.clock, desktop_.user_settings);
  Leave(QDialog::Accepted);
}

// Returns true when the login may go on, with the session's company set or deliberately left
// empty.
bool TFrmLoginPwd::ChooseCompany(const std::string& user_id, bool service, bool is_admin,
                                 const std::string& last_company) {
  Session& session = desktop_.session;
  std::vector<CompanyChoice> companies = CompaniesOf(*session.connectionPublic, user_id, service);
  if (companies.empty() && is_admin) {
    // A new installation has no company yet: its administrator logs in without one to add it.
    session.state.CompanyID.clear();
    session.state.CompanyName.clear();
    return true;
  }
  if (companies.empty()) {
    SetStatus(QStringLiteral("此使用者無適用之公司"));
    // Clears the ID and focuses it, as for an unknown user, so another user can be tried.
    user_id_->clear();
    user_id_->setFocus();
    return false;
  }
  // A single company is selected directly, with no dialog. A failing SelectCompany shows its
  // message (if any) and stops the login.
  if (companies.size() == 1) {
    std::string message;
    if (!SelectCompany(session, companies.front(), service, desktop_.clock, &message)) {
      if (!message.empty()) ShowMessage(this, Box::kWarning, Q(message));
      return false;
    }
    return true;
  }
  // Set before the choice window is built, because its constructor preselects the row whose COID
  // equals the session's CompanyID. In the test, a remembered "02" comes up selected.
  session.state.CompanyID = last_company;
  TFrmS3ComCH choice(desktop_, user_id, service, this);
  if (choice.exec() != QDialog::Accepted) {
    // Cancelling the choice rejects the whole login, not just the choice.
    Leave(QDialog::Rejected);
    return false;
  }
  return true;
}

TFrmS3ComCH::TFrmS3ComCH(Desktop& desktop, const std::string& user_id, bool service,
                         QWidget* parent)
    : TFrmBase(QStringLiteral("公司選用切換"), parent), desktop_(desktop), service_(service) {
  setObjectName("TFrmS3ComCH");
  list_ = new QListWidget(this);
  list_->setMinimumSize(480, 220);
  // A monospace font keeps the 50-column padded names aligned, so the IDs line up.
  QFont mono(QStringLiteral("Noto Sans Mono CJK TC"));
  mono.setStyleHint(QFont::Monospace);
  list_->setFont(mono);
  content()->addWidget(list_);
  ok_ = AddButton("BtnOK", Qt::Key_F2);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(ok_, &QPushButton::clicked, this, &TFrmS3ComCH::Choose);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(QDialog::Rejected); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { Choose(); });
  connect(list_, &QListWidget::itemActivated, this, [this] { Choose(); });

  companies_ = CompaniesOf(*desktop_.session.connectionPublic, user_id, service);
  int current = 0;
  for (std::size_t i = 0; i < companies_.size(); ++i) {
    const CompanyChoice& c = companies_[i];
    // Pads the name on the right with spaces to 50 columns, then adds two spaces and the ID. The
    // test relies on the row ending in "  02".
    list_->addItem(Q(StrLeny(c.CONAME, ' ', 50, FillSide::kRight) + "  " + c.COID));
    // When no COID matches the session's company, row 0 stays selected.
    if (c.COID == desktop_.session.state.CompanyID) current = static_cast<int>(i);
  }
  // With no companies, OK is disabled and only exit is useful. Choose checks the disabled state.
  if (companies_.empty()) {
    ok_->setEnabled(false);
    exit->setFocus();
  } else {
    list_->setCurrentRow(current);
    list_->setFocus();
  }
  SetupForm(this);
}

// Reached from OK, a double-click, or activation of an item, so it revalidates the row itself.
void TFrmS3ComCH::Choose() {
  const int row = list_->currentRow();
  // Rejects a disabled OK (empty list) and any row outside companies_, such as -1 when nothing is
  // current.
  if (!ok_->isEnabled() || row < 0 || row >= static_cast<int>(companies_.size())) return;
  std::string message;
  if (!SelectCompany(desktop_.session, companies_[static_cast<std::size_t>(row)], service_,
                     desktop_.clock, &message)) {
    if (!message.empty()) ShowMessage(this, Box::kWarning, Q(message));
    return;
  }
  // Only ordinary logins with a user ID store the pick, so a service session never changes any
  // user's remembered company.
  if (!desktop_.session.state.UserID.empty() && !service_) {
    RememberCompany(*desktop_.session.connectionPublic, desktop_.session.state.UserID,
                    desktop_.session.state.CompanyID);
  }
  Leave(QDialog::Accepted);
}

}  // namespace duvo::ui
