#include "core/ui/form_conventions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QTranslator>
#include <QVBoxLayout>

namespace duvo::ui {
namespace {

BoxHandler& Handler() {
  static BoxHandler handler;
  return handler;
}

Answer RunTitled(QWidget* parent, const QString& title, bool warning, const QString& text,
                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
  const BoxRecord record{title, text};
  if (Handler()) return Handler()(record);
  QMessageBox box(parent);
  box.setWindowTitle(record.title);
  box.setText(text);
  box.setIcon(warning ? QMessageBox::Warning : QMessageBox::Information);
  box.setStandardButtons(buttons);
  box.setDefaultButton(default_button);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return Answer::kYes;
    case QMessageBox::No:
      return Answer::kNo;
    case QMessageBox::Cancel:
      return Answer::kCancel;
    default:
      return Answer::kOk;
  }
}

Answer Run(QWidget* parent, Box kind, const QString& text, QMessageBox::StandardButtons buttons,
           QMessageBox::StandardButton default_button) {
  return RunTitled(parent, BoxTitle(kind), kind == Box::kWarning, text, buttons, default_button);
}

struct StatusNoteState {
  QPointer<QLabel> label;
  QTimer* timer = nullptr;
};

StatusNoteState& Note() {
  static StatusNoteState state;
  return state;
}

struct BusyState {
  QPointer<QWidget> panel;
  QPointer<QLabel> label;
  QTimer* timer = nullptr;
  BusyCounter counter;
};

BusyState& Busy() {
  static BusyState state;
  return state;
}

}  // namespace

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

Box BoxOf(BoxKind kind) {
  switch (kind) {
    case BoxKind::kWarning:
      return Box::kWarning;
    case BoxKind::kNotice:
      return Box::kNotice;
    case BoxKind::kInfo:
      break;
  }
  return Box::kInfo;
}

QString BoxTitle(Box kind) {
  switch (kind) {
    case Box::kWarning:
      return QStringLiteral("警告視窗");
    case Box::kNotice:
      return QStringLiteral("提示視窗");
    case Box::kInfo:
      return QStringLiteral("訊息視窗");
    case Box::kConfirm:
      return QStringLiteral("確認視窗");
  }
  return {};
}

void ShowMessage(QWidget* parent, Box kind, const QString& text) {
  Run(parent, kind, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool AskYesNo(QWidget* parent, Box kind, const QString& text) {
  return Run(parent, kind, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         Answer::kYes;
}

bool AskOkCancel(QWidget* parent, Box kind, const QString& text) {
  const Answer a = Run(parent, kind, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
  return a == Answer::kOk || a == Answer::kYes;  // a test handler answers "yes" for agreeing
}

bool AskYesNoTitled(QWidget* parent, const QString& title, const QString& text) {
  return RunTitled(parent, title, true, text, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No) == Answer::kYes;
}

void ShowMessageTitled(QWidget* parent, const QString& title, const QString& text) {
  RunTitled(parent, title, false, text, QMessageBox::Ok, QMessageBox::Ok);
}

void ShowError(QWidget* parent, const QString& text) {
  if (Handler()) {
    Handler()(BoxRecord{QStringLiteral("錯誤"), text});
    return;
  }
  QMessageBox::critical(parent, QApplication::applicationName(), text);
}

bool InstallQtTranslation() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QStringLiteral("qtbase_zh_TW"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

void SetBoxHandler(BoxHandler handler) { Handler() = std::move(handler); }

const std::map<QString, ButtonStyle>& StandardButtons() {
  static const std::map<QString, ButtonStyle> buttons = {
      {"BtnAdd", {"F2：新增", "purple"}},
      {"BtnOK", {"F2：確定", "purple"}},
      {"BtnSave", {"F2：存檔", "purple"}},
      {"BtnIns", {"F3：插入", ""}},
      {"BtnPay", {"F3：出帳", ""}},
      {"BtnEdt", {"F3：維護", ""}},
      {"BtnDtl", {"F3：明細", ""}},
      {"BtnDel", {"F4：刪除", ""}},
      {"BtnEdit", {"F5：維護", ""}},
      {"BtnCopy", {"F5：拷貝", ""}},
      {"BtnTns", {"F5：轉換", ""}},
      {"BtnPrev", {"F7：上筆", ""}},
      {"BtnNext", {"F8：下筆", ""}},
      {"BtnPrint", {"F9：報表", "maroon"}},
      {"BtnPrtPaper", {"F9：開票", "maroon"}},
      {"BtnPrint1", {"F9：列印", "maroon"}},
      {"BtnExit", {"F10：離開", ""}},
  };
  return buttons;
}

// A standard button's colour for its enabled state only: a disabled F2 drawn in its colour
// would look usable.
static QString ButtonColour(const char* colour) {
  return QString("QPushButton { color: %1; } QPushButton:disabled { color: #a0a0a0; }").arg(colour);
}

TFrmBase::TFrmBase(const QString& title, QWidget* parent) : QDialog(parent) {
  setModal(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 8);
  band_ = new QLabel(title, this);
  band_->setObjectName("TitleBand");
  band_->setAlignment(Qt::AlignCenter);
  band_->setMinimumHeight(36);
  band_->setStyleSheet(
      "QLabel#TitleBand { background: #1f4e8c; color: white; font-size: 15pt; font-weight: bold; "
      "padding: 4px 16px; }");
  outer->addWidget(band_);
  auto* body = new QWidget(this);
  content_ = new QVBoxLayout(body);
  content_->setContentsMargins(16, 12, 16, 8);
  outer->addWidget(body, 1);
  bar_ = new QWidget(this);
  bar_->setObjectName("ButtonBar");
  bar_layout_ = new QHBoxLayout(bar_);
  bar_layout_->setContentsMargins(16, 0, 16, 0);
  bar_layout_->addStretch(1);
  outer->addWidget(bar_);
  setWindowTitle(title);
}

void TFrmBase::SetTitle(const QString& title) {
  band_->setText(title);
  setWindowTitle(title);
}

QPushButton* TFrmBase::AddButton(const QString& name, int key, const QString& caption) {
  auto* button = new QPushButton(bar_);
  button->setObjectName(name);
  button->setAutoDefault(false);
  button->setFocusPolicy(Qt::StrongFocus);
  auto it = StandardButtons().find(name);
  if (it != StandardButtons().end() && caption.isEmpty()) {
    button->setText(QString::fromUtf8(it->second.caption));
    if (*it->second.color) {
      button->setStyleSheet(ButtonColour(it->second.color));
    }
  } else {
    button->setText(caption);
  }
  button->setMinimumWidth(96);
  bar_layout_->addWidget(button);
  if (key) keys_[key] = button;
  return button;
}

QPushButton* TFrmBase::ButtonForKey(int key) const {
  auto it = keys_.find(key);
  return it == keys_.end() ? nullptr : it->second.data();
}

void TFrmBase::keyPressEvent(QKeyEvent* event) {
  int key = event->key();
  if (key == Qt::Key_Escape) key = Qt::Key_F10;
  if (key >= Qt::Key_F2 && key <= Qt::Key_F10 && event->modifiers() == Qt::NoModifier) {
    QPushButton* button = ButtonForKey(key);
    if (button && button->isEnabled() && button->isVisible()) button->click();
    event->accept();
    return;
  }
  if (key == Qt::Key_F10) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TFrmBase::DetachFields() {
  for (QWidget* child : findChildren<QWidget*>()) child->disconnect(this);
}

void TFrmBase::reject() {
  if (leaving_) {
    QDialog::reject();
    return;
  }
  // Esc and the frame's close button act as F10: the window's own handler decides.
  QPushButton* exit = ButtonForKey(Qt::Key_F10);
  if (!exit) {
    QDialog::reject();
    return;
  }
  if (exit->isEnabled() && exit->isVisible()) exit->click();
}

void TFrmBase::Leave(int result) {
  leaving_ = true;
  done(result);
  leaving_ = false;
}

void SetupForm(QWidget* window) {
  for (QPushButton* button : window->findChildren<QPushButton*>()) {
    auto it = StandardButtons().find(button->objectName());
    if (it == StandardButtons().end()) continue;
    button->setText(QString::fromUtf8(it->second.caption));
    if (*it->second.color) button->setStyleSheet(ButtonColour(it->second.color));
  }
  window->setWindowFlags((window->windowFlags() | Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) &
                         ~Qt::WindowContextHelpButtonHint);
  window->adjustSize();
  window->setFixedSize(window->sizeHint().expandedTo(window->minimumSize()));
  if (QScreen* screen = QApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    window->move(area.center() - window->rect().center());
  }
}

void ShowStatusNote(QWidget* panel, const QString& text) {
  StatusNoteState& note = Note();
  if (!note.timer) {
    note.timer = new QTimer(qApp);
    note.timer->setSingleShot(true);
    QObject::connect(note.timer, &QTimer::timeout, [] {
      if (Note().label) Note().label->deleteLater();
      Note().label = nullptr;
    });
  }
  if (note.label) {
    note.label->deleteLater();
    note.label = nullptr;
  }
  note.timer->stop();
  if (text.isEmpty() || !panel) return;
  auto* label = new QLabel(text, panel);
  label->setObjectName("StatusNote");
  label->setStyleSheet("color: purple; font-size: 12pt;");
  label->adjustSize();
  label->move(8, (panel->height() - label->height()) / 2);
  label->show();
  note.label = label;
  note.timer->start(2000);
}

QString CurrentStatusNote() { return Note().label ? Note().label->text() : QString(); }

void BusyCounter::Tick() {
  if (seconds_ == 59) {
    seconds_ = 0;
    ++minutes_;
  } else {
    ++seconds_;
  }
}

QString BusyCounter::Text() const {
  return QString::number(minutes_) + QStringLiteral("分") + QString::number(seconds_) +
         QStringLiteral("秒");
}

void ShowBusyPanel(QWidget* window, bool on) {
  BusyState& busy = Busy();
  if (busy.timer) busy.timer->stop();
  if (busy.panel) {
    busy.panel->hide();  // at once: the deletion waits for the event loop
    busy.panel->deleteLater();
    busy.panel = nullptr;
  }
  if (!on || !window) return;
  auto* panel = new QWidget(window);
  panel->setObjectName("BusyPanel");
  panel->setFixedSize(256, 192);
  panel->setStyleSheet("QWidget#BusyPanel { background: white; }");
  auto* caption = new QLabel(QStringLiteral("資料處理中，請稍候…"), panel);
  caption->setAlignment(Qt::AlignCenter);
  caption->setGeometry(0, 60, 256, 40);
  busy.counter = BusyCounter();
  auto* label = new QLabel(busy.counter.Text(), panel);
  label->setStyleSheet("color: blue; font-weight: bold; font-size: 10pt;");
  label->move(5, 165);
  label->setMinimumWidth(200);
  panel->move((window->width() - 256) / 2, (window->height() - 192) / 2);
  panel->show();
  panel->raise();
  busy.panel = panel;
  busy.label = label;
  if (!busy.timer) {
    busy.timer = new QTimer(qApp);
    busy.timer->setInterval(1000);
    QObject::connect(busy.timer, &QTimer::timeout, [] {
      BusyState& b = Busy();
      if (!b.panel || !b.label) {
        b.timer->stop();
        return;
      }
      b.counter.Tick();
      b.label->setText(b.counter.Text());
    });
  }
  busy.timer->start();
  panel->repaint();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool BusyPanelShown() { return !Busy().panel.isNull(); }

bool DigitKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const QString text = key->text();
  if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Tab ||
      key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Return ||
      key->key() == Qt::Key_Enter || key->key() == Qt::Key_Left || key->key() == Qt::Key_Right ||
      (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F12) || key->key() == Qt::Key_Escape) {
    return false;
  }
  if (text.size() == 1 && (text[0].isDigit() || text[0] == ',')) return false;
  return true;
}

void SetReadOnly(QWidget* window, bool on, QWidget* except, bool except_read_only) {
  const QString style = on ? "color: navy;" : "color: black;";
  for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
    edit->setReadOnly(on);
    edit->setStyleSheet(style);
    edit->setFocusPolicy(on ? Qt::NoFocus : Qt::StrongFocus);
  }
  for (QListWidget* list : window->findChildren<QListWidget*>()) list->setVisible(!on);
  for (QCheckBox* box : window->findChildren<QCheckBox*>()) box->setEnabled(!on);
  for (QRadioButton* box : window->findChildren<QRadioButton*>()) box->setEnabled(!on);
  for (QTableView* grid : window->findChildren<QTableView*>()) grid->setEnabled(!on);
  if (auto* edit = qobject_cast<QLineEdit*>(except)) {
    edit->setReadOnly(except_read_only);
    edit->setStyleSheet(except_read_only ? "color: navy;" : "color: black;");
    edit->setFocusPolicy(except_read_only ? Qt::NoFocus : Qt::StrongFocus);
  }
}

void UpdateNavButtons(int index, int count, QPushButton* previous, QPushButton* next,
                      QPushButton* edit, QPushButton* remove) {
  const bool any = count > 0 && index >= 0;
  // isHidden, not isVisible: a window loads its first record before it is shown.
  if (previous && !previous->isHidden()) previous->setEnabled(any && index > 0);
  if (next && !next->isHidden()) next->setEnabled(any && index < count - 1);
  if (edit && !edit->isHidden()) edit->setEnabled(any);
  if (remove && !remove->isHidden()) remove->setEnabled(any);
}

}  // namespace duvo::ui
