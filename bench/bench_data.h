// What the benchmarks share: a wall clock and the generated debit records they all measure.
#ifndef DUVO_BENCH_BENCH_DATA_H_
#define DUVO_BENCH_BENCH_DATA_H_

#include <chrono>
#include <filesystem>
#include <string>

#include "core/db/connection.h"

namespace duvo::bench {

using Clock = std::chrono::steady_clock;

// Wall time since `since`, in seconds.
double Seconds(Clock::time_point since);

struct DebitRows {
  // Record numbers are this prefix + five digits: unique and ascending.
  std::string seq_prefix = "2026121";
  // Customer numbers are this letter + nine digits.
  char customer_letter = 'A';
  // Also make group G1's key and list every customer as a verified member of it, so the records
  // are ready to be sent.
  bool verified_members = true;
};

// `n` waiting debit records of the debit date 2026-12-14 (group G1, amounts 100–5099), in one
// transaction.
void GenerateWaitingDebits(db::Connection& data, long n, const DebitRows& rows = {});

// The bank's answer to an upload file: every record debited on 2026-12-14.
void WriteBankAnswer(const std::filesystem::path& upload, const std::filesystem::path& answer);

}  // namespace duvo::bench

#endif  // DUVO_BENCH_BENCH_DATA_H_
