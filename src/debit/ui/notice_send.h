// The e-mail notices of the debit query window: F3 sends the notices of the listed rows, and the
// mail settings window of the installation is reachable from the same window.
#ifndef DUVO_DEBIT_UI_NOTICE_SEND_H_
#define DUVO_DEBIT_UI_NOTICE_SEND_H_

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include "core/ui/desktop.h"
#include "core/ui/form_conventions.h"
#include "setup/mail_settings.h"

namespace duvo::ui {

// Sends the notices of every row of the query list (the work table the query window filled),
// with progress, a stop button and the outcome shown at the end. Says what is missing when the
// mail settings are not complete.
void SendNoticesOfList(Desktop& desktop, QWidget* parent);

// The installation's mail settings (server, port, sender, user, password, security mode).
void OpenMailSettings(Desktop& desktop, QWidget* parent);

// The mail settings window. The stored password is never put back into its field: an empty
// field keeps it.
class TFrmMailSetting : public TFrmBase {
  Q_OBJECT
 public:
  explicit TFrmMailSetting(Desktop& desktop, QWidget* parent = nullptr);

  QLineEdit* hostEdit() const { return host_; }
  QLineEdit* portEdit() const { return port_; }
  QComboBox* securityBox() const { return security_; }
  QLineEdit* senderEdit() const { return sender_; }
  QLineEdit* senderNameEdit() const { return sender_name_; }
  QLineEdit* userEdit() const { return user_; }
  QLineEdit* passwordEdit() const { return password_; }
  QLineEdit* bankEdit() const { return bank_; }
  QLineEdit* pauseEdit() const { return pause_; }
  QLineEdit* caFileEdit() const { return ca_file_; }

 private:
  // The settings as the fields give them (the stored password when its field is empty), or the
  // refusal shown and the focus moved.
  std::optional<MailSettings> FromFields();
  void Save();
  void TestConnection();
  QWidget* FieldOf(MailField field) const;

  Desktop& desktop_;
  QLineEdit* host_;
  QLineEdit* port_;
  QComboBox* security_;
  QLineEdit* sender_;
  QLineEdit* sender_name_;
  QLineEdit* user_;
  QLineEdit* password_;
  QLineEdit* bank_;
  QLineEdit* pause_;
  QLineEdit* ca_file_;
};

}  // namespace duvo::ui

#endif  // DUVO_DEBIT_UI_NOTICE_SEND_H_
