// Named counters of a company (table SEQNO): the daily number of debit records, the transaction
// sequence of upload files per debit date, and the like. A number is read, advanced and written
// inside one write transaction, so two PCs sharing the database never receive the same number.
#ifndef DUVO_CORE_TDBASE_H_
#define DUVO_CORE_TDBASE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/db/connection.h"

namespace duvo {

// Counter names in use.
inline constexpr char kCounterDebitRecord[] = "全國繳費代收扣款";
inline constexpr char kCounterTransactionSeq[] = "委託單位交易序號";

class TDBase {
 public:
  explicit TDBase(db::Connection& data) : data_(data) {}

  // The next number of the counter `name` (1 for a new counter), or a negative value when every
  // attempt failed. Inside a caller's transaction the number belongs to that transaction: it is
  // used up only when the caller commits. A database held by another writer past the busy
  // time-out is not retried: db::BusyError.
  std::int64_t NextNumber(std::string_view name);
  // prefix + the next number of counter name+prefix, zero-filled to min(width, 8) digits; empty
  // when no number could be had.
  std::string NextCode(std::string_view name, std::string_view prefix, int width);

  // For a caller that gives out many numbers inside one write transaction it holds (BEGIN
  // IMMEDIATE): the last number given out (0 for a new counter), and storing the new last one.
  // Nobody else can take a number in between, so the run of numbers is the caller's.
  std::int64_t Last(std::string_view name);
  void StoreLast(std::string_view name, std::int64_t number);

  // How long to wait between attempts (tests shorten it).
  void set_retry_wait(std::function<void()> wait) { wait_ = std::move(wait); }

 private:
  std::int64_t Attempt(std::string_view name);

  db::Connection& data_;
  std::function<void()> wait_;
};

}  // namespace duvo

#endif  // DUVO_CORE_TDBASE_H_
