/*
 * Tests ScratchTable against a new work database holding three WkAcmPay rows. It checks that only
 * schema tables, columns and plain orders are accepted, that the debit lists' orders read pages
 * through an index, and that paging, filtering, alerts and selection totals match the fixture's
 * numbers.
 */
#include "core/scratch_table.h"

#include <gtest/gtest.h>

#include "core/db/migrations.h"
#include "support/db_rows.h"
#include "support/temp_dir.h"

namespace duvo {
namespace {

class ScratchTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = db::OpenDatabase(db::DbKind::kWork, dir_ / "Work.db", "",
                             db::MigrationContext{"20261212"}, true);
    // Rows go in as S3, S1, S2, so ordering by WKSEQNO differs from row-id order. WKACTIVE is "*"
    // except on S2, which gives two selected rows worth 100 + 300 = 400.
    const std::pair<const char*, int> rows[] = {{"S3", 300}, {"S1", 100}, {"S2", 200}};
    for (const auto& [seq, cash] : rows) {
      testing::AddRow(*work_, "WkAcmPay",
                      {{"WKSEQNO", seq}, {"WKCASH", cash}, {"WKACTIVE", seq[1] == '2' ? "" : "*"}});
    }
    // Only S3 has a non-empty alert column, so only its page row has alert set.
    testing::SetColumn(*work_, "WkAcmPay", "WKDETAILSPACE", "轉出帳號", "WKSEQNO = ?", {"S3"});
  }

  testing::TempDir dir_;
  std::unique_ptr<db::Connection> work_;
};

TEST_F(ScratchTableTest, OnlyKnownTablesColumnsAndPlainOrders) {
  EXPECT_THROW(ScratchTable(*work_, "NOPE"), db::Error);
  const ScratchTable table(*work_, "wkacmpay");  // the schema's spelling is used
  EXPECT_EQ(table.name(), "WkAcmPay");
  EXPECT_NO_THROW(table.RequireColumn("WKCASH"));
  // A text that would close the column list and start another statement is no column of the
  // schema.
  EXPECT_THROW(table.RequireColumn("WKCASH) FROM WkAcmPay; --"), db::Error);
  for (const char* order : {"WKSEQNO", "WKPAYDATE, WKSEQNO", "WKSEQNO DESC", ""}) {
    EXPECT_NO_THROW(ScratchTable::RequireOrder(order)) << order;
  }
  for (const char* order : {"WKSEQNO; DROP TABLE WkAcmPay", "1=1 --", "WKSEQNO,(SELECT 1)"}) {
    EXPECT_THROW(ScratchTable::RequireOrder(order), db::Error) << order;
  }
}

// A page of a large list read in one of the debit lists' orders walks an index: sorting the
// whole list again for every page took seconds at a million rows.
TEST_F(ScratchTableTest, TheDebitListsOrdersPageThroughAnIndex) {
  for (const char* order : {"WKSEQNO", "WKGRPCODE, WKSEQNO", "WKOTHERNO, WKSEQNO", "rowid"}) {
    std::string plan;
    // EXPLAIN QUERY PLAN yields one row per step, and a "TEMP B-TREE" step means a sort outside
    // any index that every page would repeat. The values 500 and 1000 only fill the placeholders.
    work_->QueryEach("EXPLAIN QUERY PLAN SELECT rowid AS GRIDROWID, WKSEQNO, WKCASH FROM "
                     "WkAcmPay ORDER BY " + std::string(order) + " LIMIT ? OFFSET ?",
                     {500, 1000}, [&plan](const db::Row& row) {
                       plan += row.Text("detail") + "\n";
                       return true;
                     });
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << order << ":\n" << plan;
  }
}

TEST_F(ScratchTableTest, PagesFilterAndSelectionTotals) {
  ScratchTable table(*work_, "WkAcmPay");
  EXPECT_EQ(table.Count({}), 3);
  EXPECT_EQ(table.Count({"WKCASH >= ?", {200}}), 2);
  // In the order S1, S2, S3, a limit of 2 from offset 1 gives S2, then S3.
  const auto page = table.Page({"WKSEQNO", "WKCASH"}, "WKDETAILSPACE", {}, "WKSEQNO", 2, 1);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].values, (std::vector<std::string>{"S2", "200"}));
  EXPECT_FALSE(page[0].alert);
  EXPECT_EQ(page[1].values[0], "S3");
  EXPECT_TRUE(page[1].alert);

  ScratchTable::Totals t = table.Selected("WKACTIVE", "WKCASH");
  EXPECT_EQ(t.count, 2);
  EXPECT_EQ(t.amount, 400);
  const std::int64_t s2 = page[0].id;
  ASSERT_TRUE(table.MarkOf(s2, "WKACTIVE", "WKCASH"));
  EXPECT_FALSE(table.MarkOf(s2, "WKACTIVE", "WKCASH")->selected);
  table.SetSelected(s2, "WKACTIVE", true);
  EXPECT_TRUE(table.MarkOf(s2, "WKACTIVE", "WKCASH")->selected);
  EXPECT_EQ(table.MarkOf(s2, "WKACTIVE", "")->amount, 0);  // no amount column
  // Selecting S2 adds its 200 to the earlier 400.
  EXPECT_EQ(table.Selected("WKACTIVE", "WKCASH").amount, 600);
  table.SetAllSelected("WKACTIVE", false);
  t = table.Selected("WKACTIVE", "");
  EXPECT_EQ(t.count, 0);
  EXPECT_EQ(t.amount, 0);
  EXPECT_FALSE(table.MarkOf(999999, "WKACTIVE", "WKCASH"));
}

}  // namespace
}  // namespace duvo
