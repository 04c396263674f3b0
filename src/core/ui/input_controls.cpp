/*
 * Implements the program's input controls on top of the shared window base. Big5LineEdit filters
 * and upper-cases keys as they come, then after every change cuts its text to characters Big5 can
 * carry and to a byte width. TFrmPickDate is a frameless calendar window with its own month
 * heading and weekend and holiday colours. PickDate and RocDateField drive it from a masked ROC
 * date edit. PickFromList opens a list in a TFrmBase and preselects the entry nearest a given
 * text.
 */
#include "core/ui/input_controls.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/big5_text.h"
#include "core/input_tracker.h"
#include "shared/big5_codec.h"

namespace duvo::ui {

Big5LineEdit::Big5LineEdit(int max_bytes, QWidget* parent)
    : QLineEdit(parent), max_bytes_(max_bytes) {
  // textEdited fires only for user edits, so the setText inside Enforce does not call Enforce
  // again.
  connect(this, &QLineEdit::textEdited, this, [this] { Enforce(); });
}

void Big5LineEdit::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  // Only printable characters are filtered. Backspace, arrows and the function keys always reach
  // QLineEdit.
  if (!text.isEmpty() && text[0].isPrint()) {
    QChar c = text[0];
    if (chars_ == Chars::kDigits && !c.isDigit()) return;
    if (chars_ == Chars::kAlnum && !(c.unicode() < 128 && c.isLetterOrNumber())) return;
    if (upper_ && c.unicode() < 128 && c.isLower()) {
      // The key is handed on as a copy carrying the upper-case text, so the edit inserts the
      // capital directly.
      QKeyEvent upper(event->type(), event->key(), event->modifiers(), QString(c.toUpper()));
      QLineEdit::keyPressEvent(&upper);
      Enforce();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
  // Enforce runs after every key, because one key can exceed the byte width or paste text that
  // needs cutting.
  Enforce();
}

void Big5LineEdit::inputMethodEvent(QInputMethodEvent* event) {
  QLineEdit::inputMethodEvent(event);
  // Text committed by an input method bypasses keyPressEvent, so it is cut here.
  Enforce();
}

// Works on UTF-8 one character at a time. It drops what Big5 cannot encode, upper-cases ASCII when
// asked, then cuts to max_bytes_.
void Big5LineEdit::Enforce() {
  std::string value = S(text());
  std::string fixed;
  // Characters Big5 cannot carry never enter a field that goes into Big5 files.
  for (std::size_t i = 0; i < value.size();) {
    std::size_t len = Utf8SequenceLength(static_cast<unsigned char>(value[i]));
    std::string ch = value.substr(i, len);
    if (IsBig5Encodable(ch)) fixed += ch;
    i += len;
  }
  if (upper_) {
    // Upper-casing here also catches pasted and input-method text that never passed keyPressEvent.
    for (char& c : fixed) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  fixed = CutToWidth(fixed, static_cast<std::size_t>(max_bytes_));
  // The text is set only when something changed, so an ordinary keystroke keeps its cursor and
  // undo history.
  if (fixed != value) {
    int pos = cursorPosition();
    setText(Q(fixed));
    // The old cursor position is capped at the new length, since cutting can make the text
    // shorter.
    setCursorPosition(std::min(pos, static_cast<int>(text().size())));
  }
}

TFrmPickDate::TFrmPickDate(const QDate& start, int date_type, const HolidayProvider* holidays,
                           QWidget* parent)
    : TFrmBase(QString(), parent), date_type_(date_type), holidays_(holidays) {
  // The frameless dialog has no system title, so the style sheet draws a green border round it
  // instead.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setStyleSheet("TFrmPickDate { border: 3px solid green; }");
  // The window's own month title with its buttons; the calendar's English navigation bar is
  // not shown, and its weekday heads come in Chinese.
  auto* heading = new QHBoxLayout;
  auto* previous = new QToolButton(this);
  previous->setObjectName("BtnPrevMonth");
  previous->setArrowType(Qt::LeftArrow);
  // The arrow buttons take no focus, so the keys keep acting on the calendar.
  previous->setFocusPolicy(Qt::NoFocus);
  auto* following = new QToolButton(this);
  following->setObjectName("BtnNextMonth");
  following->setArrowType(Qt::RightArrow);
  following->setFocusPolicy(Qt::NoFocus);
  title_ = new QLabel(this);
  title_->setObjectName("MonthTitle");
  title_->setAlignment(Qt::AlignCenter);
  heading->addWidget(previous);
  heading->addWidget(title_, 1);
  heading->addWidget(following);
  content()->addLayout(heading);
  calendar_ = new QCalendarWidget(this);
  // The Taiwan locale gives the Chinese weekday heads; with single-letter day names they become 日,
  // 一 and so on.
  calendar_->setLocale(QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan));
  calendar_->setNavigationBarVisible(false);
  calendar_->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
  calendar_->setFirstDayOfWeek(Qt::Sunday);
  calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  calendar_->setGridVisible(true);
  calendar_->setSelectedDate(start);
  connect(previous, &QToolButton::clicked, calendar_, &QCalendarWidget::showPreviousMonth);
  connect(following, &QToolButton::clicked, calendar_, &QCalendarWidget::showNextMonth);
  content()->addWidget(calendar_);
  QPushButton* ok = AddButton("BtnPick", Qt::Key_F2, QStringLiteral("F2：選定"));
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(ok, &QPushButton::clicked, this, [this] { Leave(QDialog::Accepted); });
  connect(exit, &QPushButton::clicked, this, [this] { Leave(QDialog::Rejected); });
  // Activating a date (double click or Enter in the calendar) accepts just as F2 does.
  connect(calendar_, &QCalendarWidget::activated, this, [this] { Leave(QDialog::Accepted); });
  // Each page change repaints the title and the colours for the newly shown month.
  connect(calendar_, &QCalendarWidget::currentPageChanged, this, [this] { Paint(); });
  Paint();
}

QString TFrmPickDate::titleText() const { return title_->text(); }

void TFrmPickDate::Paint() {
  const int year = calendar_->yearShown();
  const int month = calendar_->monthShown();
  // Date types at or above kDateRocYYMMDD count as ROC and show the year less kRocYearOffset.
  const bool roc = date_type_ >= kDateRocYYMMDD;
  title_->setText(QString::number(roc ? year - kRocYearOffset : year) + QStringLiteral(" 年   ") +
                  QString::number(month) + QStringLiteral(" 月"));
  QTextCharFormat red;
  red.setForeground(Qt::red);
  QTextCharFormat green;
  green.setForeground(Qt::darkGreen);
  // A null date clears every per-date format, so colours left over from the previous month do not
  // remain.
  calendar_->setDateTextFormat(QDate(), QTextCharFormat());
  calendar_->setWeekdayTextFormat(Qt::Sunday, red);
  calendar_->setWeekdayTextFormat(Qt::Saturday, green);
  const QDate first(year, month, 1);
  // Walks each day of the shown month. A listed holiday is set after the weekend colour, so it
  // ends up red even on a Saturday.
  for (QDate d = first; d.month() == month; d = d.addDays(1)) {
    if (d.dayOfWeek() == Qt::Sunday) {
      calendar_->setDateTextFormat(d, red);
    } else if (d.dayOfWeek() == Qt::Saturday) {
      calendar_->setDateTextFormat(d, green);
    }
    if (holidays_) {
      const QString mmdd = d.toString("MMdd");
      if (holidays_->IsListedHoliday(S(mmdd))) calendar_->setDateTextFormat(d, red);
    }
  }
}

bool PickDate(QWidget* parent, QString* text, int date_type, const HolidayProvider* holidays,
              const QDate& today) {
  QDate start = today;
  // Text that does not parse as a date of this type starts the calendar at today.
  if (std::optional<Date> d = StrToDateC(S(text->trimmed()), date_type)) {
    start = QDate(d->year, d->month, d->day);
  }
  TFrmPickDate picker(start, date_type, holidays, parent);
  // On cancel, text is left untouched and false is returned.
  if (picker.exec() != QDialog::Accepted) return false;
  const QDate chosen = picker.selectedDate();
  *text = Q(DateToStrC(Date{chosen.year(), chosen.month(), chosen.day()}, date_type));
  return true;
}

RocDateEdit::RocDateEdit(QWidget* parent) : QLineEdit(parent) {
  // Every digit is optional and blanks show as '_', so a partly typed date is allowed while
  // typing.
  setInputMask("999/99/99;_");
  setMaximumWidth(110);
}

QString RocDateEdit::digits() const {
  QString t = text();
  // Strips the mask's slashes and blanks to leave the bare digits.
  t.remove('/');
  t.remove('_');
  return t.trimmed();
}

void RocDateEdit::setDigits(const QString& yyymmdd) {
  // The digits are laid out through kRocMask into the masked form.
  setText(Q(Str2Format(S(yyymmdd), kRocMask)));
}

RocDateField::RocDateField(const HolidayProvider* holidays, const Clock* clock, QWidget* parent)
    : QWidget(parent), holidays_(holidays), clock_(clock) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  edit_ = new RocDateEdit(this);
  auto* button = new QToolButton(this);
  button->setText(QStringLiteral("…"));
  // The "…" button takes no focus, so the date edit keeps it while the picker opens.
  button->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(edit_);
  layout->addWidget(button);
  connect(button, &QToolButton::clicked, this, [this] { Pick(); });
}

bool CheckDateLeft(QWidget* window, RocDateField* field, const char* message) {
  std::string text = S(field->digits());
  // An empty date passes; only a filled-in date is checked.
  if (text.empty()) return true;
  if (!CheckDateField(message, text)) {
    ShowMessage(window, Box::kWarning, QString::fromUtf8(message));
    field->edit()->setFocus();
    return false;
  }
  // The field is rewritten only when the checked text differs from its digits.
  if (Q(text) != field->digits()) field->setDigits(Q(text));
  return true;
}

bool RocDateField::Pick() {
  QString text = edit_->digits();
  // Without a clock, a fixed fallback date stands in for today.
  const Date today = clock_ ? clock_->Today() : Date{2000, 1, 1};
  if (!PickDate(this, &text, kDateRocYYYMMDD, holidays_,
                QDate(today.year, today.month, today.day))) {
    return false;
  }
  edit_->setDigits(text);
  // picked is emitted only after an accepted pick has been written into the edit.
  emit picked();
  return true;
}

int PickFromList(QWidget* parent, const QString& title, const QStringList& items,
                 const QString& text, int start, int length) {
  TFrmBase picker(title, parent);
  auto* list = new QListWidget(&picker);
  list->addItems(items);
  list->setMinimumSize(520, 300);
  picker.content()->addWidget(list);
  QPushButton* ok = picker.AddButton("BtnPick", Qt::Key_F2, QStringLiteral("F2：選定"));
  QPushButton* exit = picker.AddButton("BtnExit", Qt::Key_F10);
  // OK and activating an item accept; F10 leaves with the default Rejected result.
  QObject::connect(ok, &QPushButton::clicked, &picker,
                   [&picker] { picker.Leave(QDialog::Accepted); });
  QObject::connect(exit, &QPushButton::clicked, &picker, [&picker] { picker.Leave(); });
  QObject::connect(list, &QListWidget::itemActivated, &picker,
                   [&picker] { picker.Leave(QDialog::Accepted); });
  SelectNearest(list, text, start, length);
  // When nothing near the text is found, the first row is preselected so that OK always has a row.
  if (list->currentRow() < 0 && list->count() > 0) list->setCurrentRow(0);
  list->setFocus();
  // Returns -1 on cancel; otherwise the row that is current when the window closes.
  if (picker.exec() != QDialog::Accepted) return -1;
  return list->currentRow();
}

void SelectNearest(QListWidget* list, const QString& text, int start, int length) {
  std::vector<std::string> items;
  items.reserve(static_cast<std::size_t>(list->count()));
  for (int i = 0; i < list->count(); ++i) items.push_back(S(list->item(i)->text()));
  // start and length are passed through to NearIndexFromLB over the item texts; a negative index
  // leaves the selection as it was.
  int index = NearIndexFromLB(items, S(text), static_cast<std::size_t>(start),
                              static_cast<std::size_t>(length));
  if (index >= 0) list->setCurrentRow(index);
}

Big5LineEdit* MakeField(const FieldDef& def, QWidget* parent) {
  auto* edit = new Big5LineEdit(def.bytes, parent);
  edit->setChars(def.chars);
  edit->setUpperCase(def.upper);
  // The edit is named after its definition's column.
  edit->setObjectName(def.column);
  return edit;
}

}  // namespace duvo::ui
