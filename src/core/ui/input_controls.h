// Input controls every window uses: edits limited in Big5 bytes, ROC date edits with their
// calendar, and lists searched by typing.
#ifndef DUVO_CORE_UI_INPUT_CONTROLS_H_
#define DUVO_CORE_UI_INPUT_CONTROLS_H_

#include <QCalendarWidget>
#include <QDate>
#include <QLineEdit>
#include <QListWidget>
#include <functional>

#include "core/clock.h"
#include "core/dates.h"
#include "core/ui/form_conventions.h"

namespace duvo::ui {

// An edit that holds at most `max_bytes` Big5 bytes. Optionally upper-cases letters and accepts
// only some characters.
class Big5LineEdit : public QLineEdit {
  Q_OBJECT

 public:
  enum class Chars { kAny, kAlnum, kDigits };

  explicit Big5LineEdit(int max_bytes, QWidget* parent = nullptr);
  void setUpperCase(bool on) { upper_ = on; }
  void setChars(Chars chars) { chars_ = chars; }
  int maxBytes() const { return max_bytes_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  void Enforce();

  int max_bytes_;
  bool upper_ = false;
  Chars chars_ = Chars::kAny;
};

// One edit field of a record window: its column, caption, Big5 byte length and what it accepts.
struct FieldDef {
  const char* column;
  const char* caption;
  int bytes;
  Big5LineEdit::Chars chars;
  bool upper;
};

// The field's edit, named after its column.
Big5LineEdit* MakeField(const FieldDef& def, QWidget* parent);

// The calendar: Sundays and holidays in red, Saturdays in green, the title in the ROC year for
// ROC date types.
class TFrmPickDate : public TFrmBase {
  Q_OBJECT

 public:
  TFrmPickDate(const QDate& start, int date_type, const HolidayProvider* holidays,
               QWidget* parent = nullptr);
  QDate selectedDate() const { return calendar_->selectedDate(); }
  QString titleText() const;
  QCalendarWidget* calendar() const { return calendar_; }

 private:
  void Paint();

  QCalendarWidget* calendar_;
  QLabel* title_;
  int date_type_;
  const HolidayProvider* holidays_;
};

// Opens the calendar on the text's date (or today) and writes the chosen date back in the type.
// Returns false when cancelled.
bool PickDate(QWidget* parent, QString* text, int date_type, const HolidayProvider* holidays,
              const QDate& today);

// A ROC date edit "999/99/99": its value is the seven digits YYYMMDD.
class RocDateEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit RocDateEdit(QWidget* parent = nullptr);
  QString digits() const;  // the text without the mask ("" when empty)
  void setDigits(const QString& yyymmdd);
};

// A ROC date edit with the calendar button beside it.
class RocDateField : public QWidget {
  Q_OBJECT

 public:
  RocDateField(const HolidayProvider* holidays, const Clock* clock, QWidget* parent = nullptr);
  RocDateEdit* edit() const { return edit_; }
  QString digits() const { return edit_->digits(); }
  void setDigits(const QString& yyymmdd) { edit_->setDigits(yyymmdd); }
  // Opens the calendar (what the button does).
  bool Pick();

 signals:
  // A date was chosen in the calendar (not typed).
  void picked();

 private:
  RocDateEdit* edit_;
  const HolidayProvider* holidays_;
  const Clock* clock_;
};

// What leaving a date field does: an invalid date shows `message` (警告視窗) and keeps the focus
// in the field; a valid one is written back in its full form. True when empty or valid.
bool CheckDateLeft(QWidget* window, RocDateField* field, const char* message);

// A list to pick from, opened on the item nearest to `text` (compared at start/length); returns
// the chosen index or -1.
int PickFromList(QWidget* parent, const QString& title, const QStringList& items,
                 const QString& text, int start, int length);

// Moves a list's current row to the item nearest to a typed text.
void SelectNearest(QListWidget* list, const QString& text, int start, int length);

}  // namespace duvo::ui

#endif  // DUVO_CORE_UI_INPUT_CONTROLS_H_
