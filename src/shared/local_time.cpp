/*
 * Reads the system clock once and breaks it into local calendar fields, keeping the milliseconds
 * within the current second.
 */
#include "shared/local_time.h"

#include <chrono>
#include <ctime>

namespace duvo {

LocalDateTime RealLocalNow() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm tm{};
  // localtime_r fills the caller's tm instead of shared static storage.
  localtime_r(&t, &tm);
  return LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min,         tm.tm_sec,     static_cast<int>(ms.count())};
}

}  // namespace duvo
