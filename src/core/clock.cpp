#include "core/clock.h"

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
  if (fixed_date_) {
    now.year = fixed_date_->year;
    now.month = fixed_date_->month;
    now.day = fixed_date_->day;
  }
  return now;
}

std::unique_ptr<Clock> MakeProgramClock(std::string* error) {
  const char* fixed = std::getenv(kTodayVariable);
  if (fixed == nullptr || *fixed == '\0') return std::make_unique<SystemClock>();
  std::optional<Date> date = StrToDateC(fixed, kDateAdYYYYMMDD);
  if (!date) {
    if (error) *error = std::string(kTodayVariable) + " 必須是西元年月日八碼 (YYYYMMDD)：" + fixed;
    return nullptr;
  }
  return std::make_unique<SystemClock>(date);
}

}  // namespace duvo
