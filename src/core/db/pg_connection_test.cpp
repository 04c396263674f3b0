// The server connection's own ways: rows handed out as they come, statements planned once per
// connection.
#include "core/db/pg_connection.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/pg_server.h"

namespace duvo::db {
namespace {

// A query of many rows whose row 100,000 cannot be computed: a connection that read the whole
// result before the first row would fail at once; one that hands rows out as they come gives the
// first rows, and a caller that stops before that row sees no error.
constexpr char kLongQueryFailingLate[] =
    "SELECT g, 1 / (100000 - g) AS q FROM generate_series(1, 300000) AS g";

class PgConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DUVO_SKIP_WITHOUT_SERVER(Engine::kPostgres);
    server_ = std::make_unique<testing::PgTestDatabase>();
    db_ = OpenPostgres(PgOptions{server_->settings(), "duvo_stream", true});
    db_->Execute("CREATE TABLE T (N INTEGER, S TEXT)");
  }
  // Reads the first `wanted` rows of the query, checking they come in order.
  int ReadFirst(const char* sql, int wanted) {
    int seen = 0;
    db_->QueryEach(sql, {}, [&](const Row& row) {
      EXPECT_EQ(row.Int("g"), seen + 1);
      return ++seen < wanted;
    });
    return seen;
  }

  std::unique_ptr<testing::PgTestDatabase> server_;
  std::unique_ptr<Connection> db_;
};

TEST_F(PgConnectionTest, AQueryStoppedEarlyLeavesTheConnectionReady) {
  struct Case {
    const char* name;
    bool in_transaction;
  };
  for (const Case& c : {Case{"outside a transaction", false}, Case{"inside one", true}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Transaction> tx;
    if (c.in_transaction) tx = std::make_unique<Transaction>(*db_, TxMode::kImmediate);
    // Inside a transaction the rest is read and dropped (a cancel would spoil the transaction),
    // so the query there must not fail later on.
    const char* sql = c.in_transaction
                          ? "SELECT g FROM generate_series(1, 300000) AS g"
                          : kLongQueryFailingLate;
    EXPECT_EQ(ReadFirst(sql, 10), 10);
    // The same connection goes on: a write, a read, and the same query once more.
    EXPECT_EQ(db_->Execute("INSERT INTO T (N, S) VALUES (?, ?)", {7, "seven"}), 1);
    EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM T WHERE N = ?", {7}).AsInt(), 1);
    EXPECT_EQ(ReadFirst(sql, 3), 3);
    if (tx) tx->Commit();
    EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM T").AsInt(), 1);
    db_->Execute("DELETE FROM T");
  }
}

TEST_F(PgConnectionTest, AnErrorOfALaterRowIsReportedWhenTheRowsAreReadToTheEnd) {
  int seen = 0;
  EXPECT_THROW(db_->QueryEach(kLongQueryFailingLate, {}, [&](const Row&) {
    ++seen;
    return true;
  }),
               Error);
  // Rows before the failing one were handed out as they came.
  EXPECT_EQ(seen, 99999);
  EXPECT_EQ(db_->Scalar("SELECT 1 + 1").AsInt(), 2);
}

TEST_F(PgConnectionTest, StatementsRunFromInsideARowKeepTheRestOfTheRows) {
  for (int i = 1; i <= 2000; ++i) {
    db_->Execute("INSERT INTO T (N, S) VALUES (?, ?)", {i, std::to_string(i)});
  }
  int seen = 0;
  db_->QueryEach("SELECT N, S FROM T ORDER BY N", {}, [&](const Row& row) {
    ++seen;
    EXPECT_EQ(row.Int("N"), seen);
    // A read and a write of the same table from inside the list, and a list inside the list.
    if (seen % 500 == 1) {
      EXPECT_EQ(db_->Scalar("SELECT S FROM T WHERE N = ?", {seen}).AsText(), std::to_string(seen));
      db_->Execute("UPDATE T SET S = ? WHERE N = ?", {"x", seen});
      int inner = 0;
      db_->QueryEach("SELECT N FROM T WHERE N <= 3 ORDER BY N", {}, [&](const Row& r) {
        EXPECT_EQ(r.Int("N"), ++inner);
        return true;
      });
      EXPECT_EQ(inner, 3);
    }
    return true;
  });
  EXPECT_EQ(seen, 2000);
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM T WHERE S = 'x'").AsInt(), 4);
}

TEST_F(PgConnectionTest, ACallbackThatThrowsLeavesTheConnectionReady) {
  EXPECT_THROW(db_->QueryEach(kLongQueryFailingLate, {},
                              [](const Row&) -> bool { throw std::runtime_error("stop"); }),
               std::runtime_error);
  EXPECT_EQ(db_->Scalar("SELECT 1 + 1").AsInt(), 2);
}

// A statement planned once still fits its table after the table changed.
TEST_F(PgConnectionTest, APreparedQueryOfAChangedTableSeesItsNewColumns) {
  db_->Execute("INSERT INTO T (N, S) VALUES (1, 'a')");
  EXPECT_EQ(db_->QueryOne("SELECT * FROM T")->size(), 2u);
  db_->Execute("ALTER TABLE T ADD COLUMN M INTEGER");
  db_->Execute("UPDATE T SET M = 5");
  auto row = db_->QueryOne("SELECT * FROM T");
  ASSERT_EQ(row->size(), 3u);
  EXPECT_EQ(row->Int("M"), 5);
}

// Another PC (another connection) adds a column to, or widens one of, a table whose statements
// this connection has prepared: outside a transaction the statement is prepared again and runs;
// inside one the work fails with a message saying to run it again, and runs once it is.
TEST_F(PgConnectionTest, ATableChangedByAnotherConnectionIsReadInItsNewShape) {
  db_->Execute("INSERT INTO T (N, S) VALUES (1, 'a')");
  EXPECT_EQ(db_->QueryOne("SELECT * FROM T")->size(), 2u);
  EXPECT_EQ(db_->Scalar("SELECT S FROM T WHERE N = ?", {1}).AsText(), "a");
  auto other = OpenPostgres(PgOptions{server_->settings(), "duvo_stream", false});
  other->Execute("ALTER TABLE T ADD COLUMN M INTEGER DEFAULT 5");

  // Outside a transaction, through both ways of reading.
  auto row = db_->QueryOne("SELECT * FROM T");
  ASSERT_EQ(row->size(), 3u);
  EXPECT_EQ(row->Int("M"), 5);
  other->Execute("ALTER TABLE T ALTER COLUMN S TYPE VARCHAR(20)");
  EXPECT_EQ(db_->Scalar("SELECT S FROM T WHERE N = ?", {1}).AsText(), "a");

  // Inside a transaction: refused with the message, the transaction rolled back, then fine.
  ASSERT_EQ(db_->QueryOne("SELECT * FROM T")->size(), 3u);
  other->Execute("ALTER TABLE T ADD COLUMN K INTEGER DEFAULT 7");
  {
    Transaction tx(*db_, TxMode::kImmediate);
    db_->Execute("INSERT INTO T (N, S) VALUES (2, 'b')");
    try {
      db_->QueryOne("SELECT * FROM T");
      ADD_FAILURE() << "a stale plan inside a transaction ran";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("請重新執行"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM T").AsInt(), 1);
  row = db_->QueryOne("SELECT * FROM T");
  ASSERT_EQ(row->size(), 4u);
  EXPECT_EQ(row->Int("K"), 7);
}

// LIKE matches as on the embedded files: ASCII letters in either case, other letters only as
// they are.
TEST_F(PgConnectionTest, LikeIgnoresTheCaseOfAsciiLettersOnly) {
  for (const char* s : {"ABC", "abd", "xab", "\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}) {
    db_->Execute("INSERT INTO T (S) VALUES (?)", {s});
  }
  struct Case {
    const char* pattern;
    long long matches;
  };
  for (const Case& c : {Case{"ab%", 2}, Case{"%AB%", 3}, Case{"\xc3\xa9T%", 1}}) {
    EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM T WHERE S LIKE ?", {c.pattern}).AsInt(), c.matches)
        << c.pattern;
  }
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM T WHERE S NOT LIKE 'AB%'").AsInt(), 3);
}

}  // namespace
}  // namespace duvo::db
