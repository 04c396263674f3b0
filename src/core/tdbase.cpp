#include "core/tdbase.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace duvo {

// Takes the write lock before reading the counter, so no other writer can read the same value in
// between. A counter with no row first gets a row with SENO 0, which the update then raises to 1.
// Any db::Error other than a busy lock gives -1; the transaction is then dropped without Commit,
// so nothing of that attempt stays.
std::int64_t TDBase::Attempt(std::string_view name) {
  try {
    db::Transaction tx(data_, db::TxMode::kImmediate);
    db::Value current =
        data_.Scalar("SELECT MAX(SENO) AS max_f FROM SEQNO WHERE SENAME = ?", {std::string(name)});
    std::int64_t number = 0;
    if (current.is_null()) {
      data_.Execute("INSERT INTO SEQNO (SENO, SENAME) VALUES (?, ?)", {0, std::string(name)});
    } else {
      number = current.AsInt();
    }
    ++number;
    data_.Execute("UPDATE SEQNO SET SENO = ? WHERE SENAME = ?",
                  {static_cast<long long>(number), std::string(name)});
    tx.Commit();
    return number;
  } catch (const db::BusyError&) {
    // The lock was already waited for as long as the busy time-out allows; more attempts would
    // keep the clerk waiting for minutes.
    throw;
  } catch (const db::Error&) {
    return -1;
  }
}

// One first attempt plus at most 10 retries makes 11 attempts. Between them it calls the injected
// wait, or else sleeps 10 ms. A BusyError from Attempt passes straight through, without retries.
std::int64_t TDBase::NextNumber(std::string_view name) {
  std::int64_t result = Attempt(name);
  for (int retry = 0; result < 0 && retry < 10; ++retry) {
    if (wait_) {
      wait_();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result = Attempt(name);
  }
  return result;
}

std::int64_t TDBase::Last(std::string_view name) {
  const db::Value current =
      data_.Scalar("SELECT MAX(SENO) FROM SEQNO WHERE SENAME = ?", {std::string(name)});
  // No row for the counter gives 0, so the first number a caller gives out is 1.
  return current.is_null() ? 0 : current.AsInt();
}

void TDBase::StoreLast(std::string_view name, std::int64_t number) {
  // The update must report how many rows it changed. When it changes none, the counter has no row
  // yet and one is inserted with the number.
  if (data_.Execute("UPDATE SEQNO SET SENO = ? WHERE SENAME = ?",
                    {static_cast<long long>(number), std::string(name)}) == 0) {
    data_.Execute("INSERT INTO SEQNO (SENO, SENAME) VALUES (?, ?)",
                  {static_cast<long long>(number), std::string(name)});
  }
}

std::string TDBase::NextCode(std::string_view name, std::string_view prefix, int width) {
  // Each prefix counts on its own. Counter kCounterDebitRecord with prefix "20261212" and width 4
  // gives "202612120001", then "202612120002". Prefix "20261213" starts again at 0001.
  std::int64_t n = NextNumber(std::string(name) + std::string(prefix));
  if (n <= 0) return {};
  std::string digits = std::to_string(n);
  // A width of 12 is clamped to 8, giving "P00000001". Digits longer than the width are never cut,
  // so 12345 at width 4 gives "P12345".
  const std::size_t w = static_cast<std::size_t>(std::clamp(width, 0, 8));
  if (digits.size() < w) digits.insert(0, w - digits.size(), '0');
  return std::string(prefix) + digits;
}

}  // namespace duvo
