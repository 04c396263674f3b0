// 全部設定 and the save of a group's member list over a company with many customers, on
// encrypted database files as an installation has them.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "authorization/groups.h"
#include "core/db/migrations.h"
#include "support/temp_dir.h"

namespace duvo {
namespace {

// Holds one company's scratch directory with its data and work connections, which stay open for
// the whole run once CompanyWith has made them.
struct Company {
  testing::TempDir dir;
  std::unique_ptr<db::Connection> data, work;
};

Company& CompanyWith(std::int64_t customers) {
  // Keyed by customer count, so each Arg builds its company once, before its timing loop starts,
  // and later calls with the same count reuse it.
  static std::map<std::int64_t, std::unique_ptr<Company>> made;
  std::unique_ptr<Company>& c = made[customers];
  if (c) return *c;
  c = std::make_unique<Company>();
  const db::MigrationContext context{"20261211"};
  c->data = db::OpenDatabase(db::DbKind::kData, c->dir / "Data01.db", "bench-key", context, true);
  c->work = db::OpenDatabase(db::DbKind::kWork, c->dir / "Work.db", "bench-key", context, true);
  c->data->Execute("INSERT INTO KEYSET (SETID, PAYTYPE, PAYCODE) VALUES ('K1', '10001', '0001')");
  (void)authorization::SaveGroup(*c->data, true, "G1", "管理費");
  (void)authorization::SaveGroupKey(*c->data, true, 0, "G1", "K1", "");
  db::Transaction tx(*c->data, db::TxMode::kImmediate);
  for (std::int64_t i = 0; i < customers; ++i) {
    // Adding 1000000000 gives every id the same width, for example i = 5 gives "A1000000005", so
    // text order matches number order.
    const std::string id = "A" + std::to_string(1000000000 + i);
    c->data->Execute(
        "INSERT INTO CTBASE (CTID, CTNAME, CTGRP, CTKEYDATE) VALUES (?, ?, 'A01', '20261201')",
        {id, "客戶" + std::to_string(i)});
    // Detail rows start with an empty GRPCODE, so no customer begins in G1; every third one (i =
    // 0, 3, 6, …) has OldCustFg set.
    c->data->Execute(
        "INSERT INTO CTGRPDETAIL (GRPCODE, CTID, KEYDATE, PAYTYPE, VerifyFg, CopyEDFg, OldCustFg, "
        "RECODE, REMSG, REDATE, REPNO) VALUES ('', ?, '20261201', '', 0, 0, ?, '', '', '', '')",
        {id, i % 3 == 0});
  }
  tx.Commit();
  return *c;
}

// Clears G1's rows so each iteration saves the full list onto an empty group rather than onto the
// previous iteration's members.
void ResetGroup(Company& c) {
  c.data->Execute("DELETE FROM CTGRP WHERE GRPCODE = 'G1'");
  c.data->Execute("DELETE FROM CTGRPDETAIL WHERE GRPCODE = 'G1'");
}

// Everyone into the group, as the window's 全部設定 does with no filter.
void BM_AddAll(benchmark::State& state) {
  Company& c = CompanyWith(state.range(0));
  for (auto _ : state) {
    // Building and loading the list is left out of the timing, so only AddAll is measured.
    state.PauseTiming();
    authorization::MemberList members(*c.data, *c.work);
    members.Load("G1");
    state.ResumeTiming();
    benchmark::DoNotOptimize(members.AddAll(Filter{}, [] {}));
  }
  // Counting customers per iteration makes the reported rate customers per second.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Saving the full member list: memberships and state rows written in one transaction.
void BM_SaveFullGroup(benchmark::State& state) {
  Company& c = CompanyWith(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ResetGroup(c);
    authorization::MemberList members(*c.data, *c.work);
    members.Load("G1");
    members.AddAll(Filter{});
    // Reset, load and AddAll are untimed, so only Save is measured.
    state.ResumeTiming();
    members.Save();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveFullGroup)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duvo

BENCHMARK_MAIN();
