// The login window and the company choice.
#ifndef DUVO_ACCESS_UI_LOGIN_WINDOW_H_
#define DUVO_ACCESS_UI_LOGIN_WINDOW_H_

#include <QLabel>
#include <QListWidget>

#include "access/login.h"
#include "core/ui/desktop.h"
#include "setup/startup.h"
#include "core/ui/form_conventions.h"
#include "core/ui/input_controls.h"

namespace duvo::ui {

// Modal login dialog. The desktop it references supplies the session, clock, settings and login
// data that Login reads and writes.
class TFrmLoginPwd : public TFrmBase {
  Q_OBJECT

 public:
  // relogin: opened by "登出" from the main window.
  TFrmLoginPwd(Desktop& desktop, bool relogin, QWidget* parent = nullptr);

  // These accessors expose the controls and status text so tests can type, press keys and check
  // focus.
  Big5LineEdit* userIdEdit() const { return user_id_; }
  QLineEdit* passwordEdit() const { return password_; }
  QString statusText() const { return status_->text(); }
  QPushButton* loginButton() const { return login_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Login();
  bool ChooseCompany(const std::string& user_id, bool service, bool is_admin,
                     const std::string& last_company);
  void SetStatus(const QString& text);

  Desktop& desktop_;
  bool relogin_;
  Big5LineEdit* user_id_;
  QLineEdit* password_;
  QLabel* status_;
  QPushButton* login_;
  // Becomes true on first show, so the work-database check never repeats.
  bool refreshed_ = false;
};

// Modal list of companies. Accepting it leaves the chosen company selected in the session.
class TFrmS3ComCH : public TFrmBase {
  Q_OBJECT

 public:
  // user_id empty and service true: every company is offered.
  TFrmS3ComCH(Desktop& desktop, const std::string& user_id, bool service,
              QWidget* parent = nullptr);
  QListWidget* list() const { return list_; }

 private:
  void Choose();

  Desktop& desktop_;
  // Passed to CompaniesOf and SelectCompany, and it stops RememberCompany when true.
  bool service_;
  // Row i of list_ shows companies_[i]; Choose depends on this matching.
  std::vector<CompanyChoice> companies_;
  QListWidget* list_;
  // Disabled when companies_ is empty.
  QPushButton* ok_;
};

}  // namespace duvo::ui

#endif  // DUVO_ACCESS_UI_LOGIN_WINDOW_H_
