// Dates as the program keeps them: text in one of five date types, shown in the Republic of
// China (Minguo) calendar, where ROC year = Gregorian year - 1911.
#ifndef DUVO_CORE_DATES_H_
#define DUVO_CORE_DATES_H_

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace duvo {

// The date types. The numbers are part of stored layouts and of every date operation.
enum DateType : int {
  kDateAdYYMMDD = 0,     // Gregorian, two-digit year
  kDateAdYYYYMMDD = 1,   // Gregorian, four-digit year
  kDateRocYYMMDD = 2,    // ROC, two-digit year
  kDateRocYYYMMDD = 3,   // ROC, three-digit year: the form of tables and files
  kDateRocYYYYMMDD = 4,  // ROC, four-digit year
};

inline constexpr char kRocMask[] = "XXX/XX/XX";
inline constexpr char kAdMask[] = "XXXX/XX/XX";
inline constexpr int kRocYearOffset = 1911;

// A calendar day, Gregorian year.
struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
  friend bool operator==(const Date&, const Date&) = default;
};

bool IsLeapYear(int gregorian_year);
int DaysInMonth(int gregorian_year, int month);
// 0 = Sunday ... 6 = Saturday.
int DayOfWeek(const Date& date);
Date AddDays(const Date& date, int days);
// Days from `from` to `to` (negative when `to` is earlier).
long DaysBetween(const Date& from, const Date& to);

// Text length of a date type (6, 8, 6, 7 or 8).
int DateTypeLength(int type);

// The date in the text form of a type; empty when the year does not fit the type.
std::string DateToStrC(const Date& date, int type);
// The date of a text of a type (no trimming); nullopt when it is not one.
std::optional<Date> StrToDateC(std::string_view text, int type);
// Conversion between date types; empty when the text is not a date of from_type.
std::string DateStrTx(std::string_view text, int from_type, int to_type);
// Each "X" of the mask takes the next character of the text; other mask characters are copied.
// Output stops at the first "X" for which no character is left.
std::string Str2Format(std::string_view text, std::string_view mask = kRocMask);
// Inverse of Str2Format: the mask's own characters are removed.
std::string Format2Str(std::string_view formatted, std::string_view mask = kRocMask);

// Trimmed text of the type's length whose year, month and day are numbers forming a real
// Gregorian date. Characters other than digits make it false.
bool IsValidDate(std::string_view text, int type);
// Non-empty and a number from 1 to 12.
bool IsValidMonth(std::string_view text);

// The message under which CheckDateField checks a month instead of a date.
inline constexpr char kMonthFieldMessage[] = "月份欄位不合法!!";
// The check made on leaving a date field; `text` may be rewritten (leading "0" for a six-digit
// ROC date, blanks to "0"). On false the window shows `message` in a "警告視窗" box.
bool CheckDateField(std::string_view message, std::string& text);

// Normalises a date typed or imported in from_type (optionally with a separator between year,
// month and day) to to_type. nullopt when it is not a date; empty input gives empty output.
std::optional<std::string> NormalizeDate(std::string_view text, int from_type, int to_type,
                                         char separator = '\0');

// The day after a type-3 date (a six-digit one gets a leading "0"); empty when it is not a date.
std::string NextDay(std::string_view roc_date);

// Where the holidays of the calendar come from: month-and-day values ("MMDD"), the same every
// year.
class HolidayProvider {
 public:
  virtual ~HolidayProvider() = default;
  virtual bool IsListedHoliday(std::string_view mmdd) const = 0;
};

// The holiday list held in memory (the application's HolidayList).
class HolidayList : public HolidayProvider {
 public:
  HolidayList() = default;
  explicit HolidayList(const std::vector<std::string>& mmdd_values);
  bool IsListedHoliday(std::string_view mmdd) const override;
  std::vector<std::string> Values() const;

 private:
  std::unordered_set<std::string> mmdd_;
};

// Saturday, Sunday, or a listed month and day. Takes a type-3 date; false when it is not one.
bool IsHoliday(std::string_view roc_date, const HolidayProvider& holidays);
// The next day after roc_date that is not a holiday; empty when roc_date is not a date or no
// working day follows within a year (a calendar that lists every day).
std::string NextBusinessDay(std::string_view roc_date, const HolidayProvider& holidays);

}  // namespace duvo

#endif  // DUVO_CORE_DATES_H_
