// What every window of the desktop program shares: the title band and the function-key button
// bar, key dispatch, the message boxes with their fixed titles, the status note, the busy panel
// and a few input helpers.
#ifndef DUVO_CORE_UI_FORM_CONVENTIONS_H_
#define DUVO_CORE_UI_FORM_CONVENTIONS_H_

#include <QDialog>
#include <QElapsedTimer>
#include <QKeyCombination>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "core/refusal.h"

class QAbstractItemView;

namespace duvo::ui {

// UTF-8 of the domain <-> QString.
QString Q(const std::string& text);
std::string S(const QString& text);

// The four kinds of message box and their fixed titles.
enum class Box { kWarning, kNotice, kInfo, kConfirm };
QString BoxTitle(Box kind);

enum class Answer { kOk, kCancel, kYes, kNo };

// Message boxes. Tests install a handler that records the message and answers for the user.
void ShowMessage(QWidget* parent, Box kind, const QString& text);
// The box a domain refusal is shown in.
Box BoxOf(BoxKind kind);
// Shows a domain refusal in its box (the caller moves the focus to its field).
template <typename Field>
void ShowRefusal(QWidget* parent, const Refusal<Field>& refusal) {
  ShowMessage(parent, BoxOf(refusal.box), QString::fromStdString(refusal.message));
}
// Yes/No with No preselected.
bool AskYesNo(QWidget* parent, Box kind, const QString& text);
bool AskOkCancel(QWidget* parent, Box kind, const QString& text);
// Yes/No with No preselected under a window's own title ("刪除確認視窗").
bool AskYesNoTitled(QWidget* parent, const QString& title, const QString& text);
// An OK box under a window's own title ("欄位資料錯誤！").
void ShowMessageTitled(QWidget* parent, const QString& title, const QString& text);
// The standard error dialog (shell failures).
void ShowError(QWidget* parent, const QString& text);
// Loads Qt's own texts in Traditional Chinese (the standard buttons of the boxes, the print
// preview and the print dialog). False when the translation is not installed: Qt then speaks
// English there, and nothing else changes.
bool InstallQtTranslation();

struct BoxRecord {
  QString title;
  QString text;
};
using BoxHandler = std::function<Answer(const BoxRecord&)>;
// Replaces the dialogs (nullptr restores them).
void SetBoxHandler(BoxHandler handler);

// Caption and colour of a standard button, by its object name ("BtnSave" -> "F2：存檔", purple).
struct ButtonStyle {
  const char* caption;
  const char* color;  // empty: the default colour
};
const std::map<QString, ButtonStyle>& StandardButtons();

// The screen every window must fit on (the smallest a clerk's desktop has), and what the window
// frame of the desktop takes from it. A window taller or wider scrolls its form inside; the
// title band and the function-key bar always stay in view.
inline constexpr int kScreenWidth = 1280;
inline constexpr int kScreenHeight = 768;
inline constexpr int kFrameWidth = 8;
inline constexpr int kFrameHeight = 40;
QSize LargestWindowSize();

// The base of every window: coloured title band, content area, function-key button bar. F2-F10
// and Esc (as F10) press the button registered for the key, only while it is enabled and
// visible. The function keys and the keys a window claims reach the window whatever has the
// focus: an edit's own binding of the same key (Ctrl+K in a line edit, F2 in a grid) loses, and
// an in-place edit of a grid is committed before the key acts. Enter in an input field moves to
// the next field.
class TFrmBase : public QDialog {
  Q_OBJECT

 public:
  explicit TFrmBase(const QString& title, QWidget* parent = nullptr);

  // Adds a button to the bar; its caption and colour come from the standard table when the name
  // is a standard one, otherwise `caption` is used. `key` is Qt::Key_F2 ... Qt::Key_F10.
  QPushButton* AddButton(const QString& name, int key, const QString& caption = {});
  QPushButton* ButtonForKey(int key) const;
  void SetTitle(const QString& title);
  QVBoxLayout* content() const { return content_; }
  // Closes the window with a result (what the F10 handler calls once it decided to leave).
  void Leave(int result = QDialog::Rejected);
  QWidget* buttonBar() const { return bar_; }
  // The window handles this key in its keyPressEvent whatever has the focus (Ctrl+K, Ctrl+F8).
  void ClaimKey(QKeyCombination key) { claimed_.insert(key.toCombined()); }
  // A key of the window with what it does, whatever has the focus.
  void AddWindowKey(QKeyCombination key, std::function<void()> action);
  bool ClaimsKey(QKeyCombination key) const;
  // Hands a key pressed in one of the window's controls to the window: a pending in-place edit
  // of a grid is committed first.
  void DispatchKey(QKeyEvent* event);
  // The control Enter was pressed in (set before the control sees the key).
  void NoteEnterIn(QWidget* field) { enter_origin_ = field; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Esc and the close button of the frame run F10 when a button has it.
  void reject() override;
  // For the destructor of a window whose fields act when left: a window destroyed while shown
  // takes the focus from its field, and the field's handler must not reach the half-destroyed
  // window.
  void DetachFields();

 private:
  QLabel* band_;
  QVBoxLayout* content_;
  QWidget* bar_;
  QHBoxLayout* bar_layout_;
  QLabel* note_slot_;
  std::map<int, QPointer<QPushButton>> keys_;
  std::set<int> claimed_;
  std::map<int, std::function<void()>> key_actions_;
  QPointer<QWidget> enter_origin_;
  bool leaving_ = false;
};

// A small picture box that shows the screen around the mouse pointer two-fold, centred on the
// pointer, while it is on; Ctrl+F8 switches it on and off in the window it belongs to.
class Magnifier : public QLabel {
 public:
  explicit Magnifier(TFrmBase* window);
  void Toggle();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Follow(const QPoint& global);

  TFrmBase* window_;
};

// Sizes a grid's columns to their content (header and every loaded row, up to a limit) and keeps
// them so when the rows change; the last column takes the remaining width. Every grid of a
// window gets this when the window is shown.
void FitColumnsToContent(QAbstractItemView* grid);
void KeepColumnsFitted(QAbstractItemView* grid);

// Applies the common look to a window: the program font, fixed size (at most the screen a window
// must fit, the form scrolling inside beyond it), centred; standard buttons get their captions
// and colours; buttons inside the form are never default buttons, so Enter in a field does not
// press the "…" beside it.
void SetupForm(QWidget* window);

// One application-wide note at the left of a panel; it disappears 2 seconds after it was shown.
// A new note replaces the old one and restarts the time. nullptr text removes it at once.
void ShowStatusNote(QWidget* panel, const QString& text);
QString CurrentStatusNote();

// The elapsed-time counter of the busy panel: starts at "0分1秒" and counts seconds.
class BusyCounter {
 public:
  void Tick();
  QString Text() const;

 private:
  int minutes_ = 0;
  int seconds_ = 1;
};

// One busy panel at a time, centred on the window, counting every second.
void ShowBusyPanel(QWidget* window, bool on);
bool BusyPanelShown();

// Shows the busy panel for as long as it lives, so an error escaping the work cannot leave the
// panel standing.
class BusyGuard {
 public:
  explicit BusyGuard(QWidget* window) : window_(window) { ShowBusyPanel(window_, true); }
  ~BusyGuard() { ShowBusyPanel(window_, false); }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  QWidget* window_;
};

// Lets digits, "," and backspace through; drops every other key.
class DigitKeyFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Read-only mode of a window's inputs (navy text, no tab stop), with one named edit excepted.
void SetReadOnly(QWidget* window, bool on, QWidget* except = nullptr,
                 bool except_read_only = false);

// Enables previous / next / edit / delete buttons for a position in a list of `count` rows.
void UpdateNavButtons(int index, int count, QPushButton* previous, QPushButton* next,
                      QPushButton* edit, QPushButton* remove);

}  // namespace duvo::ui

#endif  // DUVO_CORE_UI_FORM_CONVENTIONS_H_
