// The one source of "now" for the whole program. Windows and services ask the clock and never
// the system directly, so tests and training can fix the date.
#ifndef DUVO_CORE_CLOCK_H_
#define DUVO_CORE_CLOCK_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/dates.h"
#include "shared/local_time.h"

namespace duvo {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime Now() const = 0;

  Date Today() const;
  // Today as eight Gregorian digits (TodayAD) and seven ROC digits (TodayROC).
  std::string TodayAD() const;
  std::string TodayROC() const;
};

// The machine's local time; a fixed date replaces the real one when given (time of day stays
// real, so stored timestamps keep moving).
class SystemClock : public Clock {
 public:
  explicit SystemClock(std::optional<Date> fixed_date = std::nullopt) : fixed_date_(fixed_date) {}
  LocalDateTime Now() const override;

 private:
  std::optional<Date> fixed_date_;
};

// A clock that always answers the same moment.
class FixedClock : public Clock {
 public:
  explicit FixedClock(LocalDateTime now) : now_(now) {}
  explicit FixedClock(const Date& date, int hour = 9, int minute = 0, int second = 0)
      : now_{date.year, date.month, date.day, hour, minute, second, 0} {}
  LocalDateTime Now() const override { return now_; }
  void Set(LocalDateTime now) { now_ = now; }

 private:
  LocalDateTime now_;
};

// The program's date-time text (short date "yyyy/M/d", then the time "HH:mm:ss"), used for
// time stamps of records and logs.
std::string DateTimeText(const LocalDateTime& t);
// The short date "yyyy/M/d" alone.
std::string ShortDateText(const LocalDateTime& t);
// Reads a DateTimeText back; nullopt when it is not one.
std::optional<LocalDateTime> ParseDateTimeText(std::string_view text);

inline constexpr char kTodayVariable[] = "DUVO_TODAY";

// The program's clock: the system clock, with the date fixed by DUVO_TODAY (Gregorian YYYYMMDD)
// when that variable is set. An invalid DUVO_TODAY gives nullptr and a message.
std::unique_ptr<Clock> MakeProgramClock(std::string* error);

}  // namespace duvo

#endif  // DUVO_CORE_CLOCK_H_
