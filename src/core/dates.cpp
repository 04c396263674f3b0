/*
 * Converts dates between Date values and the five text date types, and does calendar arithmetic by
 * counting days since 1970-01-01. Parsing always goes through StrToDateC, which checks the length
 * and digits and then IsRealDate. Formatting goes through DateToStrC, which returns an empty
 * string when the year does not fit the type. The higher-level checks, normalising, mask
 * formatting and business-day stepping are all built on these two. Holidays come from a
 * HolidayProvider, which holds month-and-day keys only.
 */
#include "core/dates.h"

#include <algorithm>

#include "core/big5_text.h"
#include "shared/strings.h"

namespace duvo {
namespace {

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// No digit check is done here, so callers must first make sure with AllDigits that only digits are
// passed.
int Number(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

// Pads only and never cuts. ZeroPad(5, 2) gives "05", while ZeroPad(123, 2) stays "123".
std::string ZeroPad(int n, int width) {
  std::string s = std::to_string(n);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

bool IsRealDate(const Date& d) {
  return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= DaysInMonth(d.year, d.month);
}

// Days since 1970-01-01 of a Gregorian date (proleptic), after H. Hinnant's civil algorithm.
long DaysFromCivil(int y, int m, int d) {
  // Counting from March puts January and February at the end of the previous year, so a leap day
  // is the last day of its counted year. DaysFromCivil(1970, 1, 1) traces to doe = 135080, plus
  // era 4 * 146097, minus 719468, which is 0.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// This is the inverse of DaysFromCivil. The day count is shifted to 0000-03-01 and split into
// 400-year eras of 146097 days each.
Date CivilFromDays(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
  return Date{y, m, d};
}

}  // namespace

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return (m == 2 && IsLeapYear(y)) ? 29 : kDays[m - 1];
}

int DayOfWeek(const Date& date) {
  long days = DaysFromCivil(date.year, date.month, date.day);
  // 1970-01-01 was a Thursday (4).
  return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

Date AddDays(const Date& date, int days) {
  return CivilFromDays(DaysFromCivil(date.year, date.month, date.day) + days);
}

long DaysBetween(const Date& from, const Date& to) {
  return DaysFromCivil(to.year, to.month, to.day) - DaysFromCivil(from.year, from.month, from.day);
}

int DateTypeLength(int type) {
  switch (type) {
    case kDateAdYYMMDD: return 6;
    case kDateAdYYYYMMDD: return 8;
    case kDateRocYYMMDD: return 6;
    case kDateRocYYYMMDD: return 7;
    case kDateRocYYYYMMDD: return 8;
    default: return 0;
  }
}

// 2020-12-31 as type 3 gives ROC year 109 and "1091231". Any ROC type returns empty for years
// before 1912. Type 3 also returns empty after ROC 999, and types 0 and 2 keep only the last two
// digits of the year.
std::string DateToStrC(const Date& date, int type) {
  const std::string md = ZeroPad(date.month, 2) + ZeroPad(date.day, 2);
  const int roc = date.year - kRocYearOffset;
  switch (type) {
    case kDateAdYYMMDD: return ZeroPad(date.year % 100, 2) + md;
    case kDateAdYYYYMMDD: return date.year > 9999 ? std::string() : ZeroPad(date.year, 4) + md;
    case kDateRocYYMMDD:
      return roc < 1 ? std::string() : ZeroPad(roc % 100, 2) + md;
    case kDateRocYYYMMDD:
      return (roc < 1 || roc > 999) ? std::string() : ZeroPad(roc, 3) + md;
    case kDateRocYYYYMMDD:
      return roc < 1 ? std::string() : ZeroPad(roc, 4) + md;
    default: return {};
  }
}

std::optional<Date> StrToDateC(std::string_view text, int type) {
  const int len = DateTypeLength(type);
  if (len == 0 || static_cast<int>(text.size()) != len || !AllDigits(text)) return std::nullopt;
  // Year lengths are 2, 4, 2, 3 and 4 for types 0 to 4, because month and day always take the last
  // four digits.
  const int year_len = len - 4;
  int year = Number(text.substr(0, static_cast<std::size_t>(year_len)));
  switch (type) {
    case kDateAdYYMMDD:
      // Two-digit Gregorian years: 00-69 are 2000-2069, 70-99 are 1970-1999.
      year += year < 70 ? 2000 : 1900;
      break;
    case kDateAdYYYYMMDD: break;
    // ROC years have no century guess, so the two-digit type 2 reads "09" as 9 + 1911 = 1920.
    default: year += kRocYearOffset; break;
  }
  Date d{year, Number(text.substr(static_cast<std::size_t>(year_len), 2)),
         Number(text.substr(static_cast<std::size_t>(year_len) + 2, 2))};
  if (!IsRealDate(d)) return std::nullopt;
  return d;
}

std::string DateStrTx(std::string_view text, int from_type, int to_type) {
  std::optional<Date> d = StrToDateC(text, from_type);
  return d ? DateToStrC(*d, to_type) : std::string();
}

// Empty text gives empty output even when the mask has literals of its own. With the default mask,
// "10912" gives "109/12/", because the literal is copied before output stops at the next 'X'. Text
// beyond the last 'X' is dropped.
std::string Str2Format(std::string_view text, std::string_view mask) {
  if (text.empty()) return {};
  std::string out;
  std::size_t next = 0;
  for (char m : mask) {
    if (m == 'X') {
      if (next >= text.size()) break;
      out.push_back(text[next++]);
    } else {
      out.push_back(m);
    }
  }
  return out;
}

// Each character that matches any literal in the mask is removed wherever it stands, not only at
// the mask's positions. So "109/12/31" gives "1091231".
std::string Format2Str(std::string_view formatted, std::string_view mask) {
  std::string literals;
  for (char m : mask) {
    if (m != 'X' && literals.find(m) == std::string::npos) literals.push_back(m);
  }
  std::string out;
  for (char c : formatted) {
    if (literals.find(c) == std::string::npos) out.push_back(c);
  }
  return out;
}

bool IsValidDate(std::string_view text, int type) {
  return StrToDateC(Trim(text), type).has_value();
}

bool IsValidMonth(std::string_view text) {
  std::string t = Trim(text);
  if (t.empty() || t.size() > 2 || !AllDigits(t)) return false;
  int m = Number(t);
  return m >= 1 && m <= 12;
}

bool CheckDateField(std::string_view message, std::string& text) {
  if (text.empty()) return true;
  // The month check is chosen by comparing the message text, not by a separate flag.
  if (message == kMonthFieldMessage) return IsValidMonth(text);
  if (CharCount(text) <= 5) return false;
  // A six-character date that starts with something other than 0 or 1 is taken as a ROC year under
  // 100, so "991231" becomes "0991231". A six-character date that starts with 0 or 1 stays six
  // long and then fails the seven-character type-3 check.
  if (text.size() == 6 && text[0] != '0' && text[0] != '1') text.insert(0, "0");
  // Blanks become zeros only after that padding, so they never count as a leading digit.
  std::replace(text.begin(), text.end(), ' ', '0');
  return text.size() == 8 ? IsValidDate(text, kDateAdYYYYMMDD)
                          : IsValidDate(text, kDateRocYYYMMDD);
}

std::optional<std::string> NormalizeDate(std::string_view text, int from_type, int to_type,
                                         char separator) {
  std::string t = Trim(text);
  if (t.empty()) return std::string();
  if (separator != '\0') {
    // Each of the three parts is trimmed and a one-digit part gets a zero, so "109/1/5" with '/'
    // becomes "1090105". The year part is not padded.
    std::vector<std::string> parts = Split(t, separator);
    if (parts.size() != 3) return std::nullopt;
    t.clear();
    for (std::string& part : parts) {
      part = Trim(part);
      if (part.size() == 1) part.insert(0, "0");
      t += part;
    }
  } else {
    // The stripped copy is used only for the digit test. `t` itself goes on unchanged to
    // DateStrTx, whose own digit check then applies.
    std::string plain;
    for (char c : t) {
      if (c != ',' && c != '$' && c != '-') plain.push_back(c);
    }
    if (t.size() < 6 || !AllDigits(plain)) return std::nullopt;
  }
  // A type-2 input is padded on the left to seven digits and read as type 3, so "991231" becomes
  // "0991231", ROC 99, which is 2010.
  if (from_type == kDateRocYYMMDD) {
    if (t.size() < 7) t.insert(0, 7 - t.size(), '0');
    from_type = kDateRocYYYMMDD;
  }
  std::string converted = DateStrTx(t, from_type, to_type);
  if (converted.empty()) return std::nullopt;
  return converted;
}

// For "1091231" the day is 2020-12-31 and the next is 2021-01-01, giving "1100101". The result is
// empty when the next day's ROC year passes 999.
std::string NextDay(std::string_view roc_date) {
  std::string t(roc_date);
  if (t.size() == 6) t.insert(0, "0");
  std::optional<Date> d = StrToDateC(t, kDateRocYYYMMDD);
  if (!d) return {};
  int y = d->year;
  int m = d->month;
  int day = d->day + 1;
  if (day > DaysInMonth(y, m)) {
    day = 1;
    if (++m > 12) {
      m = 1;
      ++y;
    }
  }
  return DateToStrC(Date{y, m, day}, kDateRocYYYMMDD);
}

// Duplicate values fold into one entry.
HolidayList::HolidayList(const std::vector<std::string>& mmdd_values)
    : mmdd_(mmdd_values.begin(), mmdd_values.end()) {}

bool HolidayList::IsListedHoliday(std::string_view mmdd) const {
  return mmdd_.count(std::string(mmdd)) > 0;
}

std::vector<std::string> HolidayList::Values() const {
  // The set has no order, so the values are sorted to give a stable list.
  std::vector<std::string> values(mmdd_.begin(), mmdd_.end());
  std::sort(values.begin(), values.end());
  return values;
}

bool IsHoliday(std::string_view roc_date, const HolidayProvider& holidays) {
  std::string t(roc_date);
  if (t.size() == 6) t.insert(0, "0");
  std::optional<Date> d = StrToDateC(t, kDateRocYYYMMDD);
  if (!d) return false;
  int dow = DayOfWeek(*d);
  if (dow == 0 || dow == 6) return true;
  // The lookup key is the last four characters, "MMDD", of the seven-digit form, so a listed
  // holiday matches every year.
  return holidays.IsListedHoliday(t.substr(t.size() - 4));
}

std::string NextBusinessDay(std::string_view roc_date, const HolidayProvider& holidays) {
  std::string day = NextDay(roc_date);
  // The search starts from the day after roc_date and tests at most 366 days. An empty NextDay
  // result, such as past ROC 999, also ends the loop.
  for (int guard = 0; !day.empty() && guard < 366; ++guard) {
    if (!IsHoliday(day, holidays)) return day;
    day = NextDay(day);
  }
  return {};
}

}  // namespace duvo
