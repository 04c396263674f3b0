/*
 * Supplies the program's current date and time through the Clock interface. Today, TodayAD and
 * TodayROC are all derived from whichever Now a subclass provides. MakeProgramClock builds a
 * SystemClock whose date may be fixed by an environment variable, and the text helpers write and
 * read back the "yyyy/M/d HH:mm:ss" stamps.
 */
#include "core/clock.h"

#include <cstdio>
#include <cstdlib>

namespace duvo {

Date Clock::Today() const {
  LocalDateTime now = Now();
  return Date{now.year, now.month, now.day};
}

std::string Clock::TodayAD() const { return DateToStrC(Today(), kDateAdYYYYMMDD); }

std::string Clock::TodayROC() const { return DateToStrC(Today(), kDateRocYYYMMDD); }

LocalDateTime SystemClock::Now() const {
  LocalDateTime now = RealLocalNow();
  // Only the year, month and day are replaced. Hour, minute and second stay those of the real
  // local time.
  if (fixed_date_) {
    now.year = fixed_date_->year;
    now.month = fixed_date_->month;
    now.day = fixed_date_->day;
  }
  return now;
}

std::string ShortDateText(const LocalDateTime& t) {
  return std::to_string(t.year) + "/" + std::to_string(t.month) + "/" + std::to_string(t.day);
}

std::string DateTimeText(const LocalDateTime& t) {
  // Only the time parts get padded to two digits. The date parts from ShortDateText keep no
  // leading zeros.
  auto two = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  return ShortDateText(t) + " " + two(t.hour) + ":" + two(t.minute) + ":" + two(t.second);
}

std::optional<LocalDateTime> ParseDateTimeText(std::string_view text) {
  LocalDateTime t;
  const std::string s(text);
  if (std::sscanf(s.c_str(), "%d/%d/%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                  &t.second) != 6) {
    return std::nullopt;
  }
  // The date is formatted and parsed again, so IsRealDate rejects impossible days such as
  // 2026/2/30. A year above 9999 formats to an empty string and is also rejected.
  if (!StrToDateC(DateToStrC(Date{t.year, t.month, t.day}, kDateAdYYYYMMDD), kDateAdYYYYMMDD)) {
    return std::nullopt;
  }
  return t;
}

std::unique_ptr<Clock> MakeProgramClock(std::string* error) {
  const char* fixed = std::getenv(kTodayVariable);
  // An empty variable counts as unset and gives the real system clock.
  if (fixed == nullptr || *fixed == '\0') return std::make_unique<SystemClock>();
  std::optional<Date> date = StrToDateC(fixed, kDateAdYYYYMMDD);
  if (!date) {
    // `error` may be null, in which case a bad value only gives nullptr.
    if (error) *error = std::string(kTodayVariable) + " 必須是西元年月日八碼 (YYYYMMDD)：" + fixed;
    return nullptr;
  }
  return std::make_unique<SystemClock>(date);
}

}  // namespace duvo
