/*
 * Sends the debit notices by mail and edits the mail settings. SendNoticesOfList reads the
 * settings from the application's config file, plans the notices, checks the server and asks the
 * clerk. It then runs debit::RunNotices on a worker thread through RunBesideWindow, while each
 * outcome is posted back to the window's thread to be logged and counted. CheckServer uses the
 * same worker pattern for a connection check that can be cancelled, and both the send and
 * TFrmMailSetting's F3 test call it. TFrmMailSetting loads the stored settings into its fields,
 * and FromFields turns them back into a checked MailSettings for both Save and TestConnection.
 */
#include "debit/ui/notice_send.h"

#include <QApplication>
#include <QEventLoop>
#include <QFormLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <atomic>
#include <exception>
#include <thread>

#include "debit/notice_run.h"
#include "shared/config_file.h"
#include "shared/strings.h"

namespace duvo::ui {
namespace {

// Builds a ConfigFile on AppDir and kConfigFileName at each call. Nothing is cached, so values
// saved in the settings window are read by the next send.
ConfigFile Config(const Desktop& desktop) {
  return ConfigFile(desktop.session.state.AppDir / kConfigFileName);
}

// While mail goes out on its worker, the clerk may press the stop button and nothing else: the
// window must not close or list again under a running send.
class OnlyStopButton : public QObject {
 public:
  // Installed on the application object, so it sees the events of every widget and window. The
  // destructor removes it, which limits the blocking to the scope that owns the filter.
  explicit OnlyStopButton(QPushButton* stop) : stop_(stop) { qApp->installEventFilter(this); }
  ~OnlyStopButton() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
        // Escape acts as the stop button. Every key press, Escape included, is swallowed after
        // that.
        if (stop_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) stop_->click();
        return true;
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
      // Close events are dropped, so the window cannot close under a running worker.
      case QEvent::Close:
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        // Mouse clicks pass only when they land on the stop button itself. With no stop button,
        // all clicks are held.
        return !stop_ || watched != stop_;
      // Every other event passes, such as paint, timer and queued-call events, so the panel still
      // redraws and posted steps still run.
      default:
        return false;
    }
  }

 private:
  // QPointer becomes null if the button is deleted. The filter then blocks all clicks and never
  // clicks a deleted button.
  QPointer<QPushButton> stop_;
};

// Runs `work` on a worker thread while the busy panel shows and the window's events go on.
// `work` gets the way to hand a step back to this thread.
void RunBesideWindow(
    QWidget* window, QPushButton* stop,
    const std::function<void(const std::function<void(std::function<void()>)>&)>& work) {
  // A local event loop keeps the window's events flowing while this function waits for the worker.
  QEventLoop loop;
  QObject receiver;
  // Queues the step on receiver, which lives on this thread, so each step runs inside loop.exec
  // below and never on the worker.
  auto post = [&receiver](std::function<void()> step) {
    QMetaObject::invokeMethod(&receiver, std::move(step), Qt::QueuedConnection);
  };
  // The filter goes in before the worker starts and comes out only after the loop and the join are
  // done.
  OnlyStopButton filter(stop);
  std::thread worker([&] {
    work(post);
    // The quit is queued after every step work posted, and queued calls run in order, so the loop
    // ends only after those steps have run.
    post([&loop] { loop.quit(); });
  });
  loop.exec();
  // The join comes after the loop; by then work has already returned.
  worker.join();
  // Steps posted before the quit have run; nothing else is queued for the receiver.
  (void)window;
}

// The busy panel's progress line and stop button, added under its caption.
struct BusyStop {
  QLabel* progress = nullptr;
  QPushButton* stop = nullptr;
};
// Returns empty parts when no BusyPanel child is visible. Callers test parts.stop before using
// either pointer.
BusyStop AddStopToBusyPanel(QWidget* window, const QString& label) {
  BusyStop parts;
  // The panel of an earlier step may still wait for its deletion: only the shown one is ours.
  QWidget* panel = nullptr;
  for (QWidget* candidate : window->findChildren<QWidget*>("BusyPanel")) {
    if (candidate->isVisible()) panel = candidate;
  }
  if (!panel) return parts;
  parts.progress = new QLabel(panel);
  parts.progress->setObjectName("MailProgress");
  parts.progress->setAlignment(Qt::AlignCenter);
  parts.progress->setGeometry(0, 98, panel->width(), 26);
  parts.stop = new QPushButton(label, panel);
  parts.stop->setObjectName("BtnStopMail");
  // Centres the 120-pixel button: a panel 400 wide puts it at x = 140.
  parts.stop->setGeometry((panel->width() - 120) / 2, 128, 120, 30);
  parts.progress->show();
  parts.stop->show();
  return parts;
}

// Checks on a worker that the server answers (TLS and the login included). A server that does
// not answer would hold the clerk for the check's whole time-out: the busy panel's button ends it.
SmtpResult CheckServer(QWidget* window, SmtpClient& client) {
  // The busy state covers the whole check, including its time-out.
  BusyGuard busy(window);
  std::atomic<bool> stop{false};
  BusyStop parts = window ? AddStopToBusyPanel(window, QStringLiteral("取消連線")) : BusyStop{};
  if (parts.stop) {
    parts.progress->setText(QStringLiteral("連線郵件伺服器中…"));
    // The worker reads the atomic flag through the client. Disabling the button after the first
    // press makes any further clicks harmless.
    QObject::connect(parts.stop, &QPushButton::clicked, parts.stop, [&stop, &parts] {
      stop = true;
      parts.stop->setEnabled(false);
    });
  }
  // The client keeps a pointer to the local flag, so it is reset to null before the flag goes out
  // of scope.
  client.SetStop(&stop);
  SmtpResult result;
  // The check ignores post. The worker writes result, and this thread reads it only after the join
  // inside RunBesideWindow.
  RunBesideWindow(window, parts.stop, [&](const auto&) { result = client.Check(); });
  client.SetStop(nullptr);
  return result;
}

// A stopped run comes back as a failure whose answer equals kStoppedAnswer. Callers skip the error
// box in that case.
bool Stopped(const SmtpResult& r) { return !r.ok && r.answer == kStoppedAnswer; }

QString Unreachable(const SmtpResult& r) {
  return QStringLiteral("無法連線到郵件伺服器：") + Q(r.answer);
}

}  // namespace

void SendNoticesOfList(Desktop& desktop, QWidget* parent) {
  // With no parent there is no window, so no stop button is added and the filter holds every
  // click.
  QWidget* window = parent ? parent->window() : nullptr;
  Session& session = desktop.session;
  const MailSettings settings = ReadMailSettings(Config(desktop));
  // Incomplete settings end the run before any database work.
  if (const MailRefusal r = CheckMailSettings(settings)) {
    ShowMessage(parent, Box::kNotice,
                QStringLiteral("郵件設定不完整：") + Q(r.message) +
                    QStringLiteral("\r\n請先於「郵件設定」完成設定。"));
    return;
  }
  const std::vector<debit::PlannedNotice> notices =
      debit::PlanNotices(*session.connectionData, *session.connectionPublic,
                         *session.connectionWork, session.state.CompanyName, settings);
  // Nothing planned means nothing is shown and nothing is sent.
  if (notices.empty()) return;

  SmtpClient client(settings.server);
  // The server is checked before the clerk is asked to start, so a bad server never reaches the
  // confirm box.
  const SmtpResult check = CheckServer(window, client);
  if (!check.ok) {
    if (!Stopped(check)) ShowMessage(parent, Box::kNotice, Unreachable(check));
    return;
  }
  if (!AskYesNo(parent, Box::kConfirm, QStringLiteral("是否開始發送郵件？"))) return;
  std::set<std::string> skip = debit::AlreadyNotified(*session.connectionData, notices);
  // The notices already sent are skipped unless the clerk answers Yes to the resend question,
  // which clears the skip set.
  if (!skip.empty() && AskYesNo(parent, Box::kConfirm, Q(debit::ResendQuestion(skip.size())))) {
    skip.clear();
  }

  std::vector<debit::NoticeResult> results;
  std::atomic<bool> stop{false};
  std::string log_error;  // the first outcome that could not be logged ends the run
  {
    BusyGuard busy(window);
    BusyStop parts = window ? AddStopToBusyPanel(window, QStringLiteral("停止寄送")) : BusyStop{};
    // total is captured by value and results by reference, so each call shows the current count,
    // such as 3 / 10.
    auto show_progress = [&parts, &results, total = notices.size()] {
      if (parts.progress) {
        parts.progress->setText(QStringLiteral("寄送中：%1 / %2").arg(results.size()).arg(total));
      }
    };
    show_progress();
    if (parts.stop) {
      QObject::connect(parts.stop, &QPushButton::clicked, parts.stop, [&stop, &parts] {
        stop = true;
        parts.stop->setEnabled(false);
        parts.stop->setText(QStringLiteral("停止中…"));
      });
    }
    // The user ID is copied on this thread before the worker starts.
    const std::string user = session.state.UserID;
    RunBesideWindow(window, parts.stop, [&](const auto& post) {
      debit::RunNotices(client, settings, notices, skip, stop, [&](const debit::NoticeResult& r) {
        // The database belongs to the window's thread: the outcome is logged
        // there, as it arrives.
        // Nothing may escape the step: a box raised here could never be closed, since every
        // event but the stop button's is held back while the run goes on.
        post([&, r] {
          // r is captured by value, since the worker's reference to it does not outlive the
          // callback.
          results.push_back(r);
          try {
            debit::LogNotice(*session.connectionData, r, desktop.clock.Now(), user);
          } catch (const std::exception& e) {
            if (log_error.empty()) log_error = e.what();
            // Only the first logging error is kept. Setting stop makes RunNotices end the run
            // after it.
            stop = true;
          }
          show_progress();
        });
      });
    });
  }
  // The summary is built after the busy panel has closed, from the outcomes that were actually
  // logged.
  QString summary = Q(debit::SummaryText(debit::Tally(results)));
  if (!log_error.empty()) {
    summary += QStringLiteral("\r\n\r\n寄送結果無法記錄，已停止寄送：") + Q(log_error);
  }
  // If logging failed, a warning box is shown instead of a notice.
  ShowMessage(parent, log_error.empty() ? Box::kNotice : Box::kWarning, summary);
}

void OpenMailSettings(Desktop& desktop, QWidget* parent) {
  // Runs modally; the settings are read and written only inside the window.
  TFrmMailSetting window(desktop, parent);
  window.exec();
}

TFrmMailSetting::TFrmMailSetting(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("郵件設定"), parent), desktop_(desktop) {
  setObjectName("TFrmMailSetting");
  auto* form = new QFormLayout;
  auto edit = [this](const char* name, int width) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setMinimumWidth(width);
    return e;
  };
  host_ = edit("EdtHost", 360);
  port_ = edit("EdtPort", 80);
  port_->setMaximumWidth(100);
  // Ports are limited to 0 through 65535. Pause limits below are 0 through 3600 seconds.
  port_->setValidator(new QIntValidator(0, 65535, port_));
  security_ = new QComboBox(this);
  security_->setObjectName("CmbSecurity");
  security_->addItem(QStringLiteral("STARTTLS（通常為連接埠 587）"));
  security_->addItem(QStringLiteral("SSL/TLS（通常為連接埠 465）"));
  sender_ = edit("EdtSender", 360);
  sender_name_ = edit("EdtSenderName", 360);
  user_ = edit("EdtUser", 360);
  password_ = edit("EdtPassword", 360);
  password_->setEchoMode(QLineEdit::Password);
  bank_ = edit("EdtBank", 360);
  pause_ = edit("EdtPause", 80);
  pause_->setMaximumWidth(100);
  pause_->setValidator(new QIntValidator(0, 3600, pause_));
  ca_file_ = edit("EdtCaFile", 360);
  ca_file_->setPlaceholderText(QStringLiteral("空白：使用系統信任的憑證"));
  form->addRow(QStringLiteral("郵件伺服器："), host_);
  form->addRow(QStringLiteral("連  接  埠："), port_);
  form->addRow(QStringLiteral("加密方式："), security_);
  form->addRow(QStringLiteral("寄件者地址："), sender_);
  form->addRow(QStringLiteral("寄件者名稱："), sender_name_);
  form->addRow(QStringLiteral("登入帳號："), user_);
  form->addRow(QStringLiteral("登入密碼："), password_);
  form->addRow(QStringLiteral("通知主旨銀行名稱："), bank_);
  form->addRow(QStringLiteral("寄送間隔(秒)："), pause_);
  form->addRow(QStringLiteral("信任的憑證檔："), ca_file_);
  content()->addLayout(form);
  auto* note = new QLabel(
      QStringLiteral("連線一律加密（STARTTLS 或 SSL/TLS）並驗證伺服器憑證，不提供未加密的寄送。\n"
                     "變更郵件伺服器、連接埠、登入帳號或憑證檔時，原儲存的密碼將刪除，"
                     "請重新輸入登入密碼。"),
      this);
  note->setStyleSheet("color: navy;");
  content()->addWidget(note);

  const ConfigFile config = Config(desktop_);
  const MailSettings s = ReadMailSettings(config);
  host_->setText(Q(s.server.host));
  port_->setText(QString::number(s.server.port));
  // Index 1 means implicit TLS and any other index means STARTTLS, so the order of the two combo
  // items must stay as added.
  security_->setCurrentIndex(s.server.security == MailSecurity::kImplicitTls ? 1 : 0);
  sender_->setText(Q(s.sender_address));
  sender_name_->setText(Q(s.sender_name));
  user_->setText(Q(s.server.user));
  // The stored password is never put into the field; only the placeholder tells whether one is
  // stored.
  password_->setPlaceholderText(MailPasswordStored(config)
                                    ? QStringLiteral("已設定（空白表示不變更）")
                                    : QStringLiteral("未設定"));
  bank_->setText(Q(s.bank_name));
  pause_->setText(QString::number(s.pause_seconds));
  ca_file_->setText(Q(s.server.ca_file));

  QPushButton* save = AddButton("BtnSave", Qt::Key_F2);
  QPushButton* test = AddButton("BtnTest", Qt::Key_F3, QStringLiteral("F3：測試連線"));
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(save, &QPushButton::clicked, this, [this] { Save(); });
  connect(test, &QPushButton::clicked, this, [this] { TestConnection(); });
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  SetupForm(this);
  host_->setFocus();
}

// Gives the widget to focus for a refusal. kNone, and any value the switch does not return for,
// fall back to the host field.
QWidget* TFrmMailSetting::FieldOf(MailField field) const {
  switch (field) {
    case MailField::kHost:
      return host_;
    case MailField::kPort:
      return port_;
    case MailField::kSecurity:
      return security_;
    case MailField::kSenderAddress:
      return sender_;
    case MailField::kUser:
      return user_;
    case MailField::kPassword:
      return password_;
    case MailField::kPause:
      return pause_;
    case MailField::kNone:
      break;
  }
  return host_;
}

std::optional<MailSettings> TFrmMailSetting::FromFields() {
  // Starts from the stored settings, so values the form does not show, including the stored
  // password, carry over.
  const MailSettings stored = ReadMailSettings(Config(desktop_));
  MailSettings s = stored;
  s.server.host = Trim(S(host_->text()));
  bool number = false;
  s.server.port = port_->text().trimmed().toInt(&number);
  // A port that is not a number becomes 0, which is left for CheckMailSettings to judge.
  if (!number) s.server.port = 0;
  s.server.security =
      security_->currentIndex() == 1 ? MailSecurity::kImplicitTls : MailSecurity::kStartTls;
  s.sender_address = Trim(S(sender_->text()));
  s.sender_name = Trim(S(sender_name_->text()));
  s.server.user = Trim(S(user_->text()));
  s.server.ca_file = Trim(S(ca_file_->text()));
  // A typed password replaces the stored one. A blank field keeps the stored one only when
  // MailPasswordFollows allows it for the new server and user.
  if (!password_->text().isEmpty()) {
    s.server.password = S(password_->text());
  } else if (!MailPasswordFollows(stored.server, s.server)) {
    // Neither a test nor a save hands the stored password to another server or account.
    s.server.password.clear();
  }
  s.bank_name = Trim(S(bank_->text()));
  // A blank bank name takes kDefaultMailBankName.
  if (s.bank_name.empty()) s.bank_name = kDefaultMailBankName;
  s.pause_seconds = pause_->text().trimmed().toInt(&number);
  // A pause that is not a number becomes -1, outside the validator's range, for CheckMailSettings
  // to refuse.
  if (!number) s.pause_seconds = -1;
  if (const MailRefusal r = CheckMailSettings(s)) {
    ShowRefusal(this, r);
    FieldOf(r.field)->setFocus();
    return std::nullopt;
  }
  return s;
}

void TFrmMailSetting::Save() {
  const std::optional<MailSettings> s = FromFields();
  if (!s) return;
  // The password is passed only when one was typed. Otherwise nullopt leaves WriteMailSettings to
  // keep or drop the stored one.
  std::optional<std::string> password;
  if (!password_->text().isEmpty()) password = S(password_->text());
  const ConfigFile config = Config(desktop_);
  // Read before writing, so the note below can tell whether the write dropped a stored password.
  const bool had_password = MailPasswordStored(config);
  if (const MailRefusal r = WriteMailSettings(config, *s, password, desktop_.clock.Now())) {
    ShowRefusal(this, r);
    FieldOf(r.field)->setFocus();
    return;
  }
  password_->clear();
  const bool stored = MailPasswordStored(config);
  password_->setPlaceholderText(stored ? QStringLiteral("已設定（空白表示不變更）")
                                       : QStringLiteral("未設定"));
  // The dropped-password note appears only when a password was stored before, none is stored now,
  // and none was typed.
  ShowStatusNote(buttonBar(), had_password && !stored && !password
                                  ? QStringLiteral("存檔完成；") + Q(kMailPasswordDropped)
                                  : QStringLiteral("存檔完成"));
}

void TFrmMailSetting::TestConnection() {
  const std::optional<MailSettings> s = FromFields();
  if (!s) return;
  SmtpClient client(s->server);
  // Tests the values on the form, even when they have not been saved.
  const SmtpResult r = CheckServer(this, client);
  // A check the clerk stopped shows no box.
  if (Stopped(r)) return;
  ShowMessage(this, Box::kNotice,
              r.ok ? QStringLiteral("郵件伺服器回應正常：") + Q(r.answer) : Unreachable(r));
}

}  // namespace duvo::ui
