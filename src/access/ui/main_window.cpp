/*
 * Builds the main window's menu tree from MenuItems. Top-level entries become menu-bar menus,
 * entries with children become submenus, and the rest become actions that call Trigger. Openers
 * registered by ID in openers_ decide what an action does. BuildMenu later shows only items
 * allowed by the loaded rights that also have an opener. Refresh rewrites the status bar, title
 * and background after each opened window and on activation. Close, logout and upgrade share
 * leaving_allowed_ with the desktop's exit_backup callback, so that once the backup has agreed, no
 * later close asks it again. TFrmAbout shows contact details from the public connection and lets
 * an administrator edit them.
 */
#include "access/ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPixmap>
#include <QProcess>
#include <QShortcut>
#include <QStandardPaths>
#include <QStatusBar>
#include <QUrl>

#include "access/contact_info.h"
#include "access/menu.h"
#include "access/ui/login_window.h"
#include "access/ui/password_windows.h"
#include "access/ui/user_windows.h"
#include "core/statements.h"
#include "shared/config_file.h"
#include "shared/strings.h"

namespace duvo::ui {
namespace {

// Scans every menu item for one naming id as its parent. A true result turns the item into a
// submenu rather than an action.
bool HasChildren(const std::string& id) {
  for (const MenuItemDef& item : MenuItems()) {
    if (item.parent == id) return true;
  }
  return false;
}

// An explicit desktop path wins. Otherwise the candidates are tried in order, and the first
// existing one is returned as a canonical path. An empty result makes OpenManual report an error.
QString ManualPath(const Desktop& desktop) {
  if (!desktop.manual_path.isEmpty()) return desktop.manual_path;
  const QString app_dir = Q(desktop.session.state.AppDir.string());
  const QString exe_dir = QCoreApplication::applicationDirPath();
  const QStringList candidates = {
      app_dir + "/manual/index.html",
      // Where the package puts it, whatever the prefix: beside bin/ under share/doc.
      exe_dir + "/../share/doc/duvo/manual/index.html",
#ifdef DUVO_SOURCE_MANUAL
      QStringLiteral(DUVO_SOURCE_MANUAL),
#endif
  };
  for (const QString& path : candidates) {
    if (QFileInfo::exists(path)) return QFileInfo(path).canonicalFilePath();
  }
  return {};
}

// Order: desktop override, then an executable beside this program, then a PATH search.
// findExecutable returns an empty string when nothing is found, which Upgrade treats as a failure.
QString UpgradeProgram(const Desktop& desktop) {
  if (!desktop.upgrade_program.isEmpty()) return desktop.upgrade_program;
  const QString beside = QCoreApplication::applicationDirPath() + "/duvo-upgrade";
  if (QFileInfo(beside).isExecutable()) return beside;
  return QStandardPaths::findExecutable("duvo-upgrade");
}

}  // namespace

TFrmMainZam::TFrmMainZam(Desktop& desktop, QWidget* parent)
    : QMainWindow(parent), desktop_(desktop) {
  setObjectName("TFrmMainZam");
  // menus_.at requires every parent to come before its children in MenuItems; otherwise at throws
  // std::out_of_range.
  for (const MenuItemDef& item : MenuItems()) {
    const QString caption = Q(item.caption);
    if (item.parent.empty()) {
      QMenu* menu = menuBar()->addMenu(caption);
      menus_[item.id] = menu;
      actions_[item.id] = menu->menuAction();
    } else if (HasChildren(item.id)) {
      QMenu* menu = menus_.at(item.parent)->addMenu(caption);
      menus_[item.id] = menu;
      actions_[item.id] = menu->menuAction();
    } else {
      QAction* action = menus_.at(item.parent)->addAction(caption);
      // The ID is copied into the lambda so the connection does not depend on the lifetime of the
      // item it came from.
      const std::string id = item.id;
      connect(action, &QAction::triggered, this, [this, id] { Trigger(id); });
      actions_[item.id] = action;
    }
    // Every action, menu or leaf, is named by its ID, so it can be looked up by object name.
    actions_[item.id]->setObjectName(Q(item.id));
  }
  background_ = new QLabel(this);
  background_->setAlignment(Qt::AlignCenter);
  background_->setStyleSheet(
      "QLabel { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #dbe7f5, stop:1 "
      "#9fb9dc); color: #1f4e8c; font-size: 28pt; font-weight: bold; }");
  setCentralWidget(background_);
  date_label_ = new QLabel(this);
  user_label_ = new QLabel(this);
  version_label_ = new QLabel(QStringLiteral("版本：") + ProgramVersion(), this);
  for (QLabel* label : {date_label_, user_label_, version_label_}) {
    label->setMinimumWidth(160);
    statusBar()->addWidget(label);
  }

  // The main window's keys act wherever the focus is in it (a key press on the bare window
  // with no focused control never reaches keyPressEvent on every desktop).
  auto* leave = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, [this] { close(); });
  leave->setObjectName("EscLeaves");
  new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_K), this, this,
                [this] { ToggleHiddenItem(); });
  // Only registered IDs can ever become visible, because BuildMenu passes openers_ membership to
  // VisibleMenuItems.
  Register("Q1", [this] { close(); });
  Register("Q2", [this] { LogOut(); });
  Register("H1", [this] {
    TFrmAbout about(desktop_, this);
    about.exec();
  });
  Register("H2", [this] { OpenManual(); });
  Register("H3", [this] { Upgrade(); });
  Register("S1B", [this] {
    TFrmS1BUserG users(desktop_, this);
    users.exec();
  });
  Register("S1C", [this] {
    TFrmS1CPwdCg change(desktop_, 2, this);
    change.exec();
  });
  Register("S1D", [this] {
    TFrmS1EPwdSet rules(desktop_, this);
    rules.exec();
  });
  Register("S3", [this] {
    // A service session passes an empty user ID to list every company. After a confirmed switch
    // the menu is rebuilt, since rights depend on the company.
    const bool service = desktop_.service != ServiceKind::kNone;
    TFrmS3ComCH choice(desktop_, service ? std::string() : desktop_.session.state.UserID, service,
                       this);
    if (choice.exec() == QDialog::Accepted) BuildMenu();
  });
  Refresh();
}

void TFrmMainZam::Register(const std::string& id, std::function<void()> open) {
  openers_[id] = std::move(open);
}

// Both visibility and enablement follow the same set, so VisibleItems and Trigger agree. IsAdmin
// is overwritten from the loaded rights each time.
void TFrmMainZam::BuildMenu() {
  Session& session = desktop_.session;
  MenuRights rights = LoadMenuRights(*session.connectionPublic, session.state.UserID,
                                     session.state.CompanyID, desktop_.service);
  session.state.IsAdmin = rights.admin;
  const std::set<std::string> visible =
      VisibleMenuItems(rights, [this](const std::string& id) { return openers_.count(id) > 0; });
  for (auto& [id, action] : actions_) {
    const bool on = visible.count(id) > 0;
    action->setVisible(on);
    action->setEnabled(on);
  }
  Refresh();
}

std::set<std::string> TFrmMainZam::VisibleItems() const {
  std::set<std::string> ids;
  for (const auto& [id, action] : actions_) {
    if (action->isVisible() && action->isEnabled()) ids.insert(id);
  }
  return ids;
}

QAction* TFrmMainZam::Action(const std::string& id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

QString TFrmMainZam::statusText() const {
  return date_label_->text() + " " + user_label_->text() + " " + version_label_->text();
}

// Hidden or disabled items are ignored even when triggered from code. Items that require a company
// get a notice while no company is selected.
void TFrmMainZam::Trigger(const std::string& id) {
  QAction* action = Action(id);
  if (!action || !action->isEnabled()) return;
  const MenuItemDef* item = FindMenuItem(id);
  if (item && item->company_required && desktop_.session.state.CompanyID.empty()) {
    ShowMessage(this, Box::kNotice, QString::fromUtf8(kNoCompanyNotice));
    return;
  }
  Open(id);
}

// Refresh runs even for an ID without an opener, so the status bar and title pick up any change
// the opened window made.
void TFrmMainZam::Open(const std::string& id) {
  auto it = openers_.find(id);
  if (it != openers_.end()) it->second();
  Refresh();
}

void TFrmMainZam::Refresh() {
  AppState& state = desktop_.session.state;
  state.RefreshToday(desktop_.clock);
  // TodayROC is refreshed from the clock first, so the date stays current across midnight.
  date_label_->setText(QStringLiteral("日期：") + Q(Str2Format(state.TodayROC, kRocMask)));
  user_label_->setText(QStringLiteral("操作者：") + Q(state.UserID));
  setWindowTitle(Q(state.CompanyName));
  const QString picture = Q((state.AppDir / "BMP" / "DUVO底圖.bmp").string());
  // The bitmap under the installation's BMP folder replaces the text background when it exists;
  // otherwise the title text is shown.
  if (QFileInfo::exists(picture)) {
    background_->setPixmap(QPixmap(picture));
    background_->setScaledContents(true);
  } else {
    background_->setText(QStringLiteral("全國性繳費(稅)業務\n委託單位作業系統"));
  }
}

bool TFrmMainZam::event(QEvent* event) {
  // Reactivation refreshes the date, user and company title after modal windows or time spent
  // elsewhere.
  if (event->type() == QEvent::WindowActivate) Refresh();
  return QMainWindow::event(event);
}

void TFrmMainZam::keyPressEvent(QKeyEvent* event) { QMainWindow::keyPressEvent(event); }

// Ctrl+K flips the SB item only when it exists and has an opener. Enablement follows visibility,
// so a hidden SB cannot be triggered.
void TFrmMainZam::ToggleHiddenItem() {
  QAction* sb = Action("SB");
  if (sb && openers_.count("SB")) {
    sb->setVisible(!sb->isVisible());
    sb->setEnabled(sb->isVisible());
  }
}

std::vector<std::string> TFrmMainZam::RegisteredItems() const {
  std::vector<std::string> ids;
  for (const auto& [id, open] : openers_) ids.push_back(id);
  return ids;
}

void TFrmMainZam::closeEvent(QCloseEvent* event) {
  // The backup is asked only while a user is logged in and leaving is not yet allowed. A refusal
  // ignores the close event and keeps the window open.
  if (!leaving_allowed_ && desktop_.exit_backup && !desktop_.session.state.UserID.empty()) {
    if (!desktop_.exit_backup(false)) {
      event->ignore();
      return;
    }
    leaving_allowed_ = true;
  }
  // The logout is recorded for ordinary sessions only, and only while a connection exists.
  if (desktop_.service == ServiceKind::kNone && !desktop_.session.state.UserID.empty() &&
      desktop_.session.connectionPublic) {
    RecordLogout(*desktop_.session.connectionPublic, desktop_.session.state.UserID);
  }
  event->accept();
}

// The logout is recorded before the login dialog opens; relogin true marks the dialog as opened
// from here. On acceptance the menu is rebuilt for the new user and company, and loggedOut is
// emitted.
void TFrmMainZam::LogOut() {
  if (desktop_.service == ServiceKind::kNone && !desktop_.session.state.UserID.empty()) {
    RecordLogout(*desktop_.session.connectionPublic, desktop_.session.state.UserID);
  }
  TFrmLoginPwd login(desktop_, true, this);
  if (login.exec() != QDialog::Accepted) {
    // The exit backup decides; when it keeps the program, the previous user and company stay.
    if (!leaving_allowed_ && desktop_.exit_backup) {
      if (!desktop_.exit_backup(false)) return;
      leaving_allowed_ = true;
    }
    // Nobody is logged in any more: the program ends rather than keep the last user's session.
    desktop_.session.state.UserID.clear();
    close();
    return;
  }
  BuildMenu();
  emit loggedOut();
}

void TFrmMainZam::Upgrade() {
  if (!AskYesNo(this, Box::kWarning, QStringLiteral("執行更新程式將先退出本系統，確定?!"))) return;
  // The upgrade starts whatever the exit backup answers, and the program then ends without
  // asking again. When the upgrade does not start, the program stays, and only the exit
  // backup's own answer lets a later close skip it.
  if (!leaving_allowed_ && desktop_.exit_backup) leaving_allowed_ = desktop_.exit_backup(true);
  const QString program = UpgradeProgram(desktop_);
  // The tool upgrades the installation this program runs on, wherever that was chosen.
  const QStringList arguments = {QStringLiteral("--home"),
                                 QString::fromStdString(desktop_.session.state.AppDir.string())};
  // startDetached lets the upgrade tool outlive this process. If it cannot start, the program
  // stays and leaving_allowed_ keeps the backup's answer.
  if (program.isEmpty() || !QProcess::startDetached(program, arguments)) {
    ShowError(this, QStringLiteral("無法呼叫更新執行檔!"));
    return;
  }
  // Set so that closeEvent does not ask the backup a second time.
  leaving_allowed_ = true;
  close();
}

void TFrmMainZam::OpenManual() {
  const QString path = ManualPath(desktop_);
  if (path.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
    ShowError(this, QStringLiteral("無法開啟操作手冊!"));
  }
}

TFrmAbout::TFrmAbout(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("關於"), parent), desktop_(desktop) {
  setObjectName("TFrmAbout");
  auto* grid = new QGridLayout;
  int row = 0;
  // Both helpers capture row by reference and advance it. fixed spans both columns, and pair puts
  // a caption beside an interactive value label.
  auto fixed = [&](const QString& text) {
    auto* label = new QLabel(text, this);
    grid->addWidget(label, row++, 0, 1, 2);
    return label;
  };
  auto pair = [&](const QString& caption) {
    grid->addWidget(new QLabel(caption, this), row, 0);
    auto* value = new QLabel(this);
    // Lets links in the value label be activated; mail_ relies on this to open the mail program.
    value->setTextInteractionFlags(Qt::TextBrowserInteraction);
    grid->addWidget(value, row++, 1);
    return value;
  };
  fixed(QStringLiteral("歡迎利用　留下寶貴意見"));
  fixed(QStringLiteral("本行將竭誠為您服務，感謝您的支持與愛護"));
  fixed(QStringLiteral("澄川銀行　敬上"));
  tel_ = pair(QStringLiteral("24小時客服專線："));
  mobile_ = pair(QStringLiteral("手機請撥："));
  contact_ = pair(QStringLiteral("業務洽詢方式："));
  mail_ = pair(QStringLiteral("電子郵件："));
  addr_ = pair(QStringLiteral("營運管理事業群"));
  memo1_ = fixed(QString());
  fixed(QStringLiteral("〈2〉適用作業系統：Linux"));
  const std::string url =
      ConfigFile(desktop.session.state.AppDir / kConfigFileName).Read("ABOUTURL").value;
  if (!url.empty()) {
    // The URL is HTML-escaped inside the link. External links are off so linkActivated can open
    // the URL and report a failure.
    auto* link = fixed(QStringLiteral("澄川銀行全球資訊網：<a href=\"%1\">%1</a>").arg(Q(url).toHtmlEscaped()));
    link->setOpenExternalLinks(false);
    connect(link, &QLabel::linkActivated, this, [this](const QString& href) {
      if (!QDesktopServices::openUrl(QUrl(href))) {
        ShowError(this, QStringLiteral("無法開啟URL！請確認是否與網際網路相連！"));
      }
    });
  }
  // __DATE__ is the compiler's build date of this translation unit.
  fixed(QStringLiteral("版本：%1　建置：%2").arg(ProgramVersion(), QStringLiteral(__DATE__)));
  content()->addLayout(grid);
  connect(mail_, &QLabel::linkActivated, this, [this](const QString& address) {
    if (!QDesktopServices::openUrl(QUrl("mailto:" + address + "?subject= &body= "))) {
      ShowError(this, QStringLiteral("無法開啟郵件程式！"));
    }
  });

  panel_ = new QWidget(this);
  auto* form = new QFormLayout(panel_);
  // Seven captions for seven editors. Load and SaveEdits address fields_ by this position, and
  // position 5 gets a default text.
  const char* captions[] = {"客服專線", "手機請撥", "聯絡方式", "澄銀網址", "版權宣言", "作業系統", "營運管理事業群"};
  for (const char* caption : captions) {
    auto* edit = new QLineEdit(panel_);
    fields_.push_back(edit);
    form->addRow(QString::fromUtf8(caption), edit);
  }
  content()->addWidget(panel_);
  panel_->hide();
  QPushButton* save = AddButton("BtnSave", Qt::Key_F2);
  QPushButton* edit = AddButton("BtnEdit", Qt::Key_F5);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  save->hide();
  // The edit button is visible only if the session is admin when the window is built.
  edit->setVisible(desktop.session.state.IsAdmin);
  connect(edit, &QPushButton::clicked, this, [this, save, edit] {
    panel_->show();
    save->show();
    edit->hide();
    adjustSize();
  });
  connect(save, &QPushButton::clicked, this, [this, save, edit] {
    SaveEdits();
    panel_->hide();
    save->hide();
    edit->show();
  });
  // F10 while editing hides the panel without saving; a second press leaves the window.
  connect(exit, &QPushButton::clicked, this, [this, save, edit] {
    if (panel_->isVisible()) {
      panel_->hide();
      save->hide();
      edit->show();
      return;
    }
    Leave();
  });
  Load();
  SetupForm(this);
  setMinimumSize(520, 0);
}

// The values array lists the fields in the same order as the captions; the loop writes fields_[i]
// from values[i].
void TFrmAbout::Load() {
  const ContactInfo info = LoadContactInfo(*desktop_.session.connectionPublic);
  tel_->setText(Q(info.XTEL));
  mobile_->setText(Q(info.XFAX));
  contact_->setText(Q(info.XMEMO3));
  const QString mail = Q(info.XEMAIL);
  mail_->setText(mail.isEmpty() ? QString()
                                : QString("<a href=\"%1\">%1</a>").arg(mail.toHtmlEscaped()));
  memo1_->setText(QStringLiteral("〈1〉") + Q(info.XMEMO1));
  addr_->setText(Q(info.XADDR));
  const std::string* values[] = {&info.XTEL,   &info.XFAX,   &info.XMEMO3, &info.XEMAIL,
                                 &info.XMEMO1, &info.XMEMO2, &info.XADDR};
  for (std::size_t i = 0; i < fields_.size(); ++i) fields_[i]->setText(Q(*values[i]));
  // An empty field 5 gets the default operating-system line, so it is saved unless cleared again.
  if (fields_[5]->text().isEmpty()) fields_[5]->setText(QStringLiteral("適用作業系統：Linux"));
}

// Passes the seven editor texts in fields_ order, then reloads so the labels show what was stored.
void TFrmAbout::SaveEdits() {
  SaveContactInfo(
      *desktop_.session.connectionPublic,
      {S(fields_[0]->text()), S(fields_[1]->text()), S(fields_[2]->text()), S(fields_[3]->text()),
       S(fields_[4]->text()), S(fields_[5]->text()), S(fields_[6]->text())});
  Load();
}

}  // namespace duvo::ui
