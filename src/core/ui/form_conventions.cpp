/*
 * Shared conventions for the program's modal windows: message boxes, the TFrmBase frame (title
 * band, scrolling form body, function-key button bar), status notes, a busy panel, read-only mode,
 * a magnifier and column fitting for grids. Message boxes go through a process-wide handler when
 * one is set. One application-wide WindowKeyFilter, installed by the first TFrmBase, takes F2 to
 * F10 and claimed keys from the focused control to its window's DispatchKey. DispatchKey finishes
 * any grid edit and then calls keyPressEvent, which clicks the button registered for that key. The
 * status note and the busy panel each keep a single instance in a function-local static, so each
 * new call replaces the last one.
 */
#include "core/ui/form_conventions.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QCursor>
#include <QPixmap>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QTranslator>
#include <QVBoxLayout>

namespace duvo::ui {
namespace {

// One handler shared by every box call and by SetBoxHandler; when it is empty, real boxes are
// shown.
BoxHandler& Handler() {
  static BoxHandler handler;
  return handler;
}

Answer RunTitled(QWidget* parent, const QString& title, bool warning, const QString& text,
                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
  const BoxRecord record{title, text};
  // With a handler set, no QMessageBox is built, the buttons offered are ignored, and the
  // handler's answer is returned as it is.
  if (Handler()) return Handler()(record);
  QMessageBox box(parent);
  box.setWindowTitle(record.title);
  box.setText(text);
  box.setIcon(warning ? QMessageBox::Warning : QMessageBox::Information);
  box.setStandardButtons(buttons);
  box.setDefaultButton(default_button);
  // Yes, No and Cancel map one to one; any other result, Ok among them, becomes kOk.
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
  // Only Box::kWarning gets the warning icon; every other kind shows the information icon.
  return RunTitled(parent, BoxTitle(kind), kind == Box::kWarning, text, buttons, default_button);
}

struct StatusNoteState {
  // QPointer becomes null once the label is deleted, so the timeout never touches a label that is
  // gone.
  QPointer<QLabel> label;
  // Created once with qApp as parent, so it outlives every window.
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
  // Reset to zero each time a panel is shown.
  BusyCounter counter;
};

BusyState& Busy() {
  static BusyState state;
  return state;
}

// The form of a window in a scroll area that asks for the whole form's size: a window only
// scrolls when the form is taller or wider than the screen allows.
class FormScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override {
    const int frame = 2 * frameWidth();
    // The hint is the whole form plus both frame sides, so the dialog grows to fit it. Only
    // SetupForm's cap at the screen size makes the form scroll.
    return widget() ? widget()->sizeHint() + QSize(frame, frame) : QScrollArea::sizeHint();
  }
};

// Sends the function keys and the keys a window claims to the window before any control of it
// sees them (the control's own binding of the key, and the shortcut a line edit makes of it on
// X11, lose), and notes where Enter was pressed.
class WindowKeyFilter : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    // Both event types are needed: ShortcutOverride decides whether a shortcut takes the key
    // before any KeyPress is sent.
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A key travels up from the focused control; it is looked at once, where it starts.
    if (!widget || widget != QApplication::focusWidget()) return false;
    auto* form = qobject_cast<TFrmBase*>(widget->window());
    // Keys pressed on the form itself already reach its own keyPressEvent. While a popup is open,
    // such as a combo box's list, the popup keeps the keys.
    if (!form || widget == form || QApplication::activePopupWidget()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::KeyPress &&
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      // The key is only noted here. Returning false lets the control handle Enter first, and
      // TFrmBase::keyPressEvent then checks whether the focus is still on it.
      form->NoteEnterIn(widget);
      return false;
    }
    // Keys the window does not claim carry on to the control as usual.
    if (!form->ClaimsKey(key->keyCombination())) return false;
    if (type == QEvent::ShortcutOverride) {
      // Accepted: no shortcut takes the key, it comes as a key press (back here).
      event->accept();
      return true;
    }
    // Returning true consumes the press, so the control never sees it.
    form->DispatchKey(key);
    return true;
  }
};

void InstallWindowKeyFilter() {
  // Built once with qApp as parent, so it lives until the application ends; it is not made before
  // qApp exists.
  static QPointer<WindowKeyFilter> filter;
  if (filter || !qApp) return;
  filter = new WindowKeyFilter(qApp);
  qApp->installEventFilter(filter);
}

// A line edit whose window acts on its Enter itself (the login window's password, for one).
class LineEditPeek : public QLineEdit {
 public:
  static bool HandlesEnter(QLineEdit* edit) {
    // The cast gives access to the protected receivers(). Any connection to returnPressed means
    // the window itself handles Enter in that edit.
    return static_cast<LineEditPeek*>(edit)->receivers(SIGNAL(returnPressed())) > 0;
  }
};

// An input the clerk fills in: Enter there moves on to the next field.
bool IsInputField(QWidget* widget) {
  // A line edit whose Enter is connected does not count as a field, so Enter there is left to the
  // window's handler.
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return !LineEditPeek::HandlesEnter(edit);
  return qobject_cast<QComboBox*>(widget) ||
         qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QCheckBox*>(widget) ||
         qobject_cast<QRadioButton*>(widget);
}

// Whether a grid is in an in-place edit (a cell widget, such as a combo box, is none).
class ViewPeek : public QAbstractItemView {
 public:
  static bool Editing(QAbstractItemView* view) {
    // state() is protected, hence the helper class. Only EditingState counts, not a persistent
    // widget sitting in a cell.
    return static_cast<ViewPeek*>(view)->state() == QAbstractItemView::EditingState;
  }
};

// The in-place editor of a grid that holds `widget` (a persistent cell widget is no editor).
std::pair<QAbstractItemView*, QWidget*> PendingGridEdit(QWidget* widget, QWidget* window) {
  // Walks up from the focused widget toward the window, looking for a widget whose parent is a
  // view's viewport, which is where item editors are placed.
  for (QWidget* w = widget; w && w != window; w = w->parentWidget()) {
    QWidget* parent = w->parentWidget();
    if (!parent) break;
    auto* view = qobject_cast<QAbstractItemView*>(parent->parentWidget());
    // Not directly inside a view's viewport at this level, so it keeps climbing.
    if (!view || parent != view->viewport()) continue;
    // An edit is opened on the current cell.
    const QModelIndex index = view->currentIndex();
    // The first view found decides. If its current cell holds another widget, or the view is not
    // editing, nothing is pending.
    if (!index.isValid() || view->indexWidget(index) != w || !ViewPeek::Editing(view)) {
      return {nullptr, nullptr};
    }
    return {view, w};
  }
  return {nullptr, nullptr};
}

}  // namespace

QSize LargestWindowSize() {
  // The largest client size: the screen constants less the frame allowance.
  return QSize(kScreenWidth - kFrameWidth, kScreenHeight - kFrameHeight);
}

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
  // BoxKind::kInfo, and any value outside the switch, give Box::kInfo.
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
  // Reached only for a value outside the enum; the box then has an empty title.
  return {};
}

void ShowMessage(QWidget* parent, Box kind, const QString& text) {
  Run(parent, kind, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool AskYesNo(QWidget* parent, Box kind, const QString& text) {
  // No is the default button, so Enter in the box declines.
  return Run(parent, kind, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         Answer::kYes;
}

bool AskOkCancel(QWidget* parent, Box kind, const QString& text) {
  const Answer a = Run(parent, kind, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
  return a == Answer::kOk || a == Answer::kYes;  // a test handler answers "yes" for agreeing
}

bool AskYesNoTitled(QWidget* parent, const QString& title, const QString& text) {
  // Titled Yes/No boxes always show the warning icon and default to No.
  return RunTitled(parent, title, true, text, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No) == Answer::kYes;
}

void ShowMessageTitled(QWidget* parent, const QString& title, const QString& text) {
  RunTitled(parent, title, false, text, QMessageBox::Ok, QMessageBox::Ok);
}

void ShowError(QWidget* parent, const QString& text) {
  // A handler receives errors under a fixed title; the real box uses the application name as its
  // title.
  if (Handler()) {
    Handler()(BoxRecord{QStringLiteral("錯誤"), text});
    return;
  }
  QMessageBox::critical(parent, QApplication::applicationName(), text);
}

bool InstallQtTranslation() {
  // The application is its parent, so it lives as long as the application; it is deleted here only
  // when loading fails.
  auto* translator = new QTranslator(QCoreApplication::instance());
  // Loads Qt's own Traditional Chinese texts, such as the standard dialog buttons, from Qt's
  // translations folder.
  if (!translator->load(QStringLiteral("qtbase_zh_TW"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

void SetBoxHandler(BoxHandler handler) { Handler() = std::move(handler); }

const std::map<QString, ButtonStyle>& StandardButtons() {
  // Keyed by object name. The key a button answers to is set separately by AddButton's key
  // argument. An empty colour keeps the default text colour.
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
  // For example, "purple" gives purple text while the button is enabled and grey #a0a0a0 while it
  // is disabled.
  return QString("QPushButton { color: %1; } QPushButton:disabled { color: #a0a0a0; }").arg(colour);
}

TFrmBase::TFrmBase(const QString& title, QWidget* parent) : QDialog(parent) {
  setModal(true);
  auto* outer = new QVBoxLayout(this);
  // No side or top margin, so the title band spans the full width.
  outer->setContentsMargins(0, 0, 0, 8);
  band_ = new QLabel(title, this);
  band_->setObjectName("TitleBand");
  band_->setAlignment(Qt::AlignCenter);
  band_->setMinimumHeight(36);
  band_->setStyleSheet(
      "QLabel#TitleBand { background: #1f4e8c; color: white; font-size: 15pt; font-weight: bold; "
      "padding: 4px 16px; }");
  // An empty title hides the band.
  band_->setVisible(!title.isEmpty());
  outer->addWidget(band_);
  auto* scroll = new FormScrollArea(this);
  scroll->setObjectName("FormScroll");
  scroll->setFrameShape(QFrame::NoFrame);
  // Resizable: when the area is larger than the form, the body stretches to fill it.
  scroll->setWidgetResizable(true);
  auto* body = new QWidget(scroll);
  body->setObjectName("FormBody");
  content_ = new QVBoxLayout(body);
  content_->setContentsMargins(16, 12, 16, 8);
  scroll->setWidget(body);
  outer->addWidget(scroll, 1);
  bar_ = new QWidget(this);
  bar_->setObjectName("ButtonBar");
  bar_layout_ = new QHBoxLayout(bar_);
  bar_layout_->setContentsMargins(16, 0, 16, 0);
  // The status note's place, left of the buttons, so a note never covers one.
  note_slot_ = new QLabel(bar_);
  note_slot_->setObjectName("StatusNoteSlot");
  QFont note_font = note_slot_->font();
  note_font.setPointSize(12);
  // The slot is at least as wide as the note text in 12 pt plus 16 px. Stretch factor 1 pushes the
  // buttons to the right.
  note_slot_->setMinimumWidth(QFontMetrics(note_font).horizontalAdvance(QStringLiteral("資料已存檔")) + 16);
  bar_layout_->addWidget(note_slot_, 1);
  outer->addWidget(bar_);
  setWindowTitle(title);
  // Installed only once for the whole application, by whichever window is built first.
  InstallWindowKeyFilter();
}

void TFrmBase::SetTitle(const QString& title) {
  band_->setText(title);
  band_->setVisible(!title.isEmpty());
  setWindowTitle(title);
}

bool TFrmBase::ClaimsKey(QKeyCombination key) const {
  // Bare F2 to F10 are always claimed, whether or not a button exists for them. Other combinations
  // are claimed only after AddWindowKey.
  if (key.keyboardModifiers() == Qt::NoModifier && key.key() >= Qt::Key_F2 &&
      key.key() <= Qt::Key_F10) {
    return true;
  }
  // Matched on the combined key and modifiers, so Ctrl+F8 and F8 are different keys.
  return claimed_.count(key.toCombined()) > 0;
}

void TFrmBase::DispatchKey(QKeyEvent* event) {
  // An in-place edit of a grid counts as done before the key acts on the window.
  auto [view, editor] = PendingGridEdit(QApplication::focusWidget(), this);
  if (view && editor) {
    // commitData and closeEditor are protected slots, so they are reached through invokeMethod.
    // Committing first puts the typed value into the model before the key's action reads it.
    QMetaObject::invokeMethod(view, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
    QMetaObject::invokeMethod(view, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget*, editor),
                              Q_ARG(QAbstractItemDelegate::EndEditHint,
                                    QAbstractItemDelegate::NoHint));
  }
  // A combo box in a grid (or anywhere) tells its choice when it is chosen; nothing pending.
  QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(),
                 event->isAutoRepeat(), static_cast<quint16>(event->count()));
  // A direct call, so the key's action has run before the filter returns.
  keyPressEvent(&copy);
}

void TFrmBase::AddWindowKey(QKeyCombination key, std::function<void()> action) {
  // claimed_ makes the filter take the key from controls, and key_actions_ gives keyPressEvent its
  // action. A second call for the same key replaces the earlier action.
  claimed_.insert(key.toCombined());
  key_actions_[key.toCombined()] = std::move(action);
}

void TFrmBase::showEvent(QShowEvent* event) {
  // Cleared again at show, so Enter never clicks a button; buttons added after construction are
  // covered too.
  for (QPushButton* button : findChildren<QPushButton*>()) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  // Every table in the window has its columns fitted, and fitted again as its model changes.
  for (QAbstractItemView* grid : findChildren<QAbstractItemView*>()) KeepColumnsFitted(grid);
  QDialog::showEvent(event);
}

QPushButton* TFrmBase::AddButton(const QString& name, int key, const QString& caption) {
  auto* button = new QPushButton(bar_);
  button->setObjectName(name);
  button->setAutoDefault(false);
  button->setFocusPolicy(Qt::StrongFocus);
  auto it = StandardButtons().find(name);
  // A standard name gives its caption and colour unless a caption is passed. Any other name shows
  // `caption`, even when it is empty.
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
  // A key of 0 registers nothing. A second button for the same key replaces the first one in
  // keys_.
  if (key) keys_[key] = button;
  return button;
}

QPushButton* TFrmBase::ButtonForKey(int key) const {
  auto it = keys_.find(key);
  // nullptr when no button is registered for the key.
  return it == keys_.end() ? nullptr : it->second.data();
}

void TFrmBase::keyPressEvent(QKeyEvent* event) {
  // Actions added with AddWindowKey come first, before any Enter or function-key handling.
  if (auto it = key_actions_.find(event->keyCombination().toCombined()); it != key_actions_.end()) {
    event->accept();
    it->second();
    return;
  }
  // Only a plain Enter counts; the keypad's Enter is allowed too.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      !(event->modifiers() & ~Qt::KeypadModifier)) {
    // Enter in a field moves on, unless the field's own Enter already moved the focus (or closed
    // the window).
    QWidget* origin = enter_origin_;
    enter_origin_ = nullptr;
    // enter_origin_ is cleared before the check, so an old note never applies to a later Enter.
    // For example, Enter in a line edit that keeps the focus moves the focus to the next child.
    if (origin && origin == QApplication::focusWidget() && IsInputField(origin) && isVisible()) {
      focusNextChild();
      event->accept();
      return;
    }
  }
  int key = event->key();
  // Esc looks up the F10 button.
  if (key == Qt::Key_Escape) key = Qt::Key_F10;
  if (key >= Qt::Key_F2 && key <= Qt::Key_F10 && event->modifiers() == Qt::NoModifier) {
    QPushButton* button = ButtonForKey(key);
    // A missing, disabled or hidden button still consumes the key, so nothing else acts on it.
    if (button && button->isEnabled() && button->isVisible()) button->click();
    event->accept();
    return;
  }
  // F10, or Esc with a modifier held, is consumed here rather than reaching QDialog, whose Esc
  // would reject the window.
  if (key == Qt::Key_F10) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TFrmBase::DetachFields() {
  // Disconnects every child's signals from this window, so later changes in the fields no longer
  // reach its handlers.
  for (QWidget* child : findChildren<QWidget*>()) child->disconnect(this);
}

void TFrmBase::reject() {
  // Set by Leave: a close the window asked for itself goes straight through.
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
  // When the F10 button is disabled or hidden, Esc and the frame's close button do nothing and the
  // window stays open.
  if (exit->isEnabled() && exit->isVisible()) exit->click();
}

void TFrmBase::Leave(int result) {
  // Raised only while done() runs, then lowered again, so later Esc presses still go through F10.
  leaving_ = true;
  done(result);
  leaving_ = false;
}

void SetupForm(QWidget* window) {
  // The same caption and colour rules as AddButton, applied by object name to buttons made
  // elsewhere.
  for (QPushButton* button : window->findChildren<QPushButton*>()) {
    auto it = StandardButtons().find(button->objectName());
    if (it == StandardButtons().end()) continue;
    button->setText(QString::fromUtf8(it->second.caption));
    if (*it->second.color) button->setStyleSheet(ButtonColour(it->second.color));
  }
  // A fixed-size dialog without the help button.
  window->setWindowFlags((window->windowFlags() | Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) &
                         ~Qt::WindowContextHelpButtonHint);
  for (QPushButton* button : window->findChildren<QPushButton*>()) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  window->adjustSize();
  QSize size = window->sizeHint().expandedTo(window->minimumSize());
  const QSize largest = LargestWindowSize();
  // A form taller than the screen allows scrolls. Its width grows by the scroll bar's extent
  // before boundedTo clips the height, so the bar does not cover the fields.
  if (size.height() > largest.height()) {
    // The form scrolls: room for its vertical scroll bar.
    size.rwidth() += window->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  }
  window->setFixedSize(size.boundedTo(largest));
  if (QScreen* screen = QApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    // Centred on the primary screen's available area, not over the parent window.
    window->move(area.center() - window->rect().center());
  }
}

void ShowStatusNote(QWidget* panel, const QString& text) {
  StatusNoteState& note = Note();
  // The timer is made on first use and reused; its timeout deletes the current note.
  if (!note.timer) {
    note.timer = new QTimer(qApp);
    note.timer->setSingleShot(true);
    QObject::connect(note.timer, &QTimer::timeout, [] {
      if (Note().label) Note().label->deleteLater();
      Note().label = nullptr;
    });
  }
  // Any earlier note goes at once, even when the new text is empty.
  if (note.label) {
    note.label->deleteLater();
    note.label = nullptr;
  }
  note.timer->stop();
  // Empty text or no panel only clears the note.
  if (text.isEmpty() || !panel) return;
  // A window's button bar keeps a place for the note; elsewhere it goes at the panel's left.
  QWidget* place = panel->findChild<QLabel*>("StatusNoteSlot", Qt::FindDirectChildrenOnly);
  if (!place) place = panel;
  auto* label = new QLabel(text, place);
  label->setObjectName("StatusNote");
  label->setStyleSheet("color: purple; font-size: 12pt;");
  label->adjustSize();
  // Centred vertically in its place, and 8 px in from the panel's left edge when there is no slot.
  label->move(place == panel ? 8 : 0, (place->height() - label->height()) / 2);
  label->show();
  note.label = label;
  // The note stays for two seconds unless a new one replaces it.
  note.timer->start(2000);
}

// Empty once the note has timed out or been cleared.
QString CurrentStatusNote() { return Note().label ? Note().label->text() : QString(); }

void BusyCounter::Tick() {
  // For example, 0分59秒 ticks over to 1分0秒; the seconds are not padded with zeros.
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
  // The old panel is always removed first, so panels never stack.
  if (busy.timer) busy.timer->stop();
  if (busy.panel) {
    busy.panel->hide();  // at once: the deletion waits for the event loop
    busy.panel->deleteLater();
    busy.panel = nullptr;
  }
  // With `on` false or no window, the call only removes the panel.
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
  // Centred in the window's size at this moment; it does not follow later resizes.
  panel->move((window->width() - 256) / 2, (window->height() - 192) / 2);
  panel->show();
  panel->raise();
  busy.panel = panel;
  busy.label = label;
  // One timer for the whole process, created on the first show and restarted each time.
  if (!busy.timer) {
    busy.timer = new QTimer(qApp);
    busy.timer->setInterval(1000);
    QObject::connect(busy.timer, &QTimer::timeout, [] {
      BusyState& b = Busy();
      // The timer stops itself once the panel is gone.
      if (!b.panel || !b.label) {
        b.timer->stop();
        return;
      }
      b.counter.Tick();
      b.label->setText(b.counter.Text());
    });
  }
  busy.timer->start();
  // Painted and given one pass of the event loop now, with user input excluded, so the panel
  // appears even if the caller then blocks the event loop.
  panel->repaint();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Null once the panel's deletion has taken effect.
bool BusyPanelShown() { return !Busy().panel.isNull(); }

bool DigitKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses are filtered; every other event takes the default path.
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const QString text = key->text();
  // Editing, movement, Enter and the function keys pass, so F-keys still reach the window.
  if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Tab ||
      key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Return ||
      key->key() == Qt::Key_Enter || key->key() == Qt::Key_Left || key->key() == Qt::Key_Right ||
      (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F12) || key->key() == Qt::Key_Escape) {
    return false;
  }
  // A single digit or comma passes. Every other key press, such as Delete, Up or Ctrl+V, is eaten.
  if (text.size() == 1 && (text[0].isDigit() || text[0] == ',')) return false;
  return true;
}

void SetReadOnly(QWidget* window, bool on, QWidget* except, bool except_read_only) {
  // Navy marks read-only text and black marks editable text.
  const QString style = on ? "color: navy;" : "color: black;";
  for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
    edit->setReadOnly(on);
    edit->setStyleSheet(style);
    // Read-only edits also lose focus, so Tab and Enter skip them.
    edit->setFocusPolicy(on ? Qt::NoFocus : Qt::StrongFocus);
  }
  // Lists are hidden rather than disabled in read-only mode.
  for (QListWidget* list : window->findChildren<QListWidget*>()) list->setVisible(!on);
  for (QCheckBox* box : window->findChildren<QCheckBox*>()) box->setEnabled(!on);
  for (QRadioButton* box : window->findChildren<QRadioButton*>()) box->setEnabled(!on);
  for (QTableView* grid : window->findChildren<QTableView*>()) grid->setEnabled(!on);
  // The exception is set after the loops, so it wins; only a line edit can be the exception.
  if (auto* edit = qobject_cast<QLineEdit*>(except)) {
    edit->setReadOnly(except_read_only);
    edit->setStyleSheet(except_read_only ? "color: navy;" : "color: black;");
    edit->setFocusPolicy(except_read_only ? Qt::NoFocus : Qt::StrongFocus);
  }
}

Magnifier::Magnifier(TFrmBase* window) : QLabel(window), window_(window) {
  setObjectName("Magnifier");
  setFixedSize(120, 120);
  setFrameShape(QFrame::Box);
  setStyleSheet("QLabel#Magnifier { background: white; border: 1px solid black; }");
  // Transparent to the mouse, so clicks land on the widget beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
  // Claimed through the window, so Ctrl+F8 works from any of its controls.
  window->AddWindowKey(QKeyCombination(Qt::ControlModifier, Qt::Key_F8), [this] { Toggle(); });
}

void Magnifier::Toggle() {
  if (isVisible()) {
    hide();
    // Removing the filter stops the following; mouse tracking stays on once it has been set.
    qApp->removeEventFilter(this);
    return;
  }
  // Mouse movements reach the window only while tracked.
  window_->setMouseTracking(true);
  // Only the children that exist now get tracking.
  for (QWidget* child : window_->findChildren<QWidget*>()) child->setMouseTracking(true);
  qApp->installEventFilter(this);
  show();
  raise();
  Follow(QCursor::pos());
}

bool Magnifier::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // The filter sees the whole application's events; moves in other windows are ignored.
    if (widget && widget->window() == window_) {
      Follow(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    }
  }
  return QLabel::eventFilter(watched, event);
}

void Magnifier::Follow(const QPoint& global) {
  const QSize half = size() / 2;
  if (QScreen* screen = window_->screen()) {
    // Grabs a square half the label's size, centred on the cursor, from the whole screen (window
    // id 0), then scales it up twofold: 60x60 pixels fill the 120x120 label.
    const QPixmap area = screen->grabWindow(0, global.x() - half.width() / 2,
                                            global.y() - half.height() / 2, half.width(),
                                            half.height());
    if (!area.isNull()) setPixmap(area.scaled(size()));
  }
  // Centres the label on the cursor, in window coordinates.
  move(window_->mapFromGlobal(global) - QPoint(width() / 2, height() / 2));
}

void FitColumnsToContent(QAbstractItemView* grid) {
  auto* table = qobject_cast<QTableView*>(grid);
  // A table without headings is no data grid (the calendar's month is one).
  if (!table || !table->model() || table->horizontalHeader()->isHidden()) return;
  QAbstractItemModel* model = table->model();
  QHeaderView* header = table->horizontalHeader();
  const QFontMetrics cells(table->font());
  // At most 2000 rows are measured, which bounds the time taken on large models.
  const int rows = std::min(model->rowCount(), 2000);
  // Adds the focus frame margins on both sides plus 12 px to the text width.
  const int margin = 2 * table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr,
                                                     table) + 12;
  for (int c = 0; c < model->columnCount(); ++c) {
    if (table->isColumnHidden(c)) continue;
    // Starts from the heading's own width, so the heading is never cut.
    int width = header->sectionSizeHint(c);
    for (int r = 0; r < rows; ++r) {
      const QString text = model->index(r, c).data(Qt::DisplayRole).toString();
      if (!text.isEmpty()) width = std::max(width, cells.horizontalAdvance(text) + margin);
      if (QWidget* cell = table->indexWidget(model->index(r, c))) {
        // A cell widget needs its full size hint.
        width = std::max(width, cell->sizeHint().width());
      }
    }
    // Columns only ever widen; a column that is already wider stays as it is.
    if (table->columnWidth(c) < width) table->setColumnWidth(c, width);
  }
  // The last column fills the remaining space.
  header->setStretchLastSection(true);
}

void KeepColumnsFitted(QAbstractItemView* grid) {
  auto* table = qobject_cast<QTableView*>(grid);
  if (!table || !table->model()) return;
  QAbstractItemModel* model = table->model();
  FitColumnsToContent(table);
  // The property holds the model already connected, so repeated calls, one at each show, add no
  // duplicate connections; a new model is connected afresh.
  if (table->property("duvoFittedModel").value<QObject*>() == model) return;
  table->setProperty("duvoFittedModel", QVariant::fromValue<QObject*>(model));
  // Rows arrive one by one in some grids: one fitting after the changes, not one per row.
  auto refit = [table] {
    // duvoFitPending folds a burst of signals into one fitting on the next pass of the event loop;
    // for example, 100 rowsInserted signals in a row give one fitting.
    if (table->property("duvoFitPending").toBool()) return;
    table->setProperty("duvoFitPending", true);
    // With `table` as context, the pending fitting is dropped if the table is deleted first.
    QTimer::singleShot(0, table, [table] {
      table->setProperty("duvoFitPending", false);
      FitColumnsToContent(table);
    });
  };
  QObject::connect(model, &QAbstractItemModel::modelReset, table, refit);
  QObject::connect(model, &QAbstractItemModel::rowsInserted, table, refit);
  QObject::connect(model, &QAbstractItemModel::layoutChanged, table, refit);
  QObject::connect(model, &QAbstractItemModel::dataChanged, table, refit);
}

void UpdateNavButtons(int index, int count, QPushButton* previous, QPushButton* next,
                      QPushButton* edit, QPushButton* remove) {
  // An index of -1 or an empty list disables all four buttons.
  const bool any = count > 0 && index >= 0;
  // isHidden, not isVisible: a window loads its first record before it is shown.
  if (previous && !previous->isHidden()) previous->setEnabled(any && index > 0);
  // For example, index 0 of 3 turns previous off and next on, and index 2 of 3 turns next off.
  if (next && !next->isHidden()) next->setEnabled(any && index < count - 1);
  if (edit && !edit->isHidden()) edit->setEnabled(any);
  if (remove && !remove->isHidden()) remove->setEnabled(any);
}

}  // namespace duvo::ui
