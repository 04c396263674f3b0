/*
 * Reads, lists and deletes single rows of the BANKID, Holiday and Remark tables over the caller's
 * connection, and adds or updates PostalCode rows. Every bank row goes through BankOf, so each
 * query here yields the same trimmed BankRecord shape. Each list query collects rows into a vector
 * in the SQL ORDER BY order, and its callback returns true for every row. Text is trimmed as it is
 * read, except the remark text from RemarksInOrder, which keeps its stored form.
 */
#include "masterdata/reference_rows.h"

#include "shared/strings.h"

namespace duvo::masterdata {
namespace {

// BKID, BKBRANCH and BKNAME are read as they are; the other three columns are checked with Has
// first, so a row without them gets empty strings instead of a read of a missing column.
BankRecord BankOf(const db::Row& r) {
  BankRecord b;
  b.BKID = Trim(r.Text("BKID"));
  b.BKBRANCH = Trim(r.Text("BKBRANCH"));
  b.BKNAME = Trim(r.Text("BKNAME"));
  b.BKSHORTNAME = r.Has("BKSHORTNAME") ? Trim(r.Text("BKSHORTNAME")) : std::string();
  b.BKADDR = r.Has("BKADDR") ? Trim(r.Text("BKADDR")) : std::string();
  b.BKBRTEL = r.Has("BKBRTEL") ? Trim(r.Text("BKBRTEL")) : std::string();
  return b;
}

}  // namespace

std::optional<BankRecord> LoadBank(db::Connection& pub, std::int64_t pkey) {
  std::unique_ptr<db::Row> row =
      pub.QueryOne("SELECT * FROM BANKID WHERE BKPKEY = ?", {static_cast<long long>(pkey)});
  // No row means the key is gone, which callers can tell apart from a bank whose fields are all
  // empty.
  if (!row) return std::nullopt;
  return BankOf(*row);
}

void DeleteBank(db::Connection& pub, std::int64_t pkey) {
  pub.Execute("DELETE FROM BANKID WHERE BKPKEY = ?", {static_cast<long long>(pkey)});
}

std::vector<BankRecord> BranchesOf(db::Connection& pub, const std::string& bank) {
  std::vector<BankRecord> branches;
  // BKBRANCH <> '' leaves out the row with an empty branch code, so only branches are returned.
  // With BKID fixed, the ordering amounts to ordering by branch code.
  pub.QueryEach("SELECT * FROM BANKID WHERE BKID = ? AND BKBRANCH <> '' ORDER BY BKID, BKBRANCH",
                {Trim(bank)}, [&branches](const db::Row& r) {
                  branches.push_back(BankOf(r));
                  return true;
                });
  return branches;
}

std::vector<BankRecord> BanksByShortName(db::Connection& pub, const std::string& text) {
  std::vector<BankRecord> banks;
  // The SQL escape character is a single backslash, so a backslash in the LikeContains pattern
  // makes the next character literal.
  pub.QueryEach("SELECT * FROM BANKID WHERE BKSHORTNAME LIKE ? ESCAPE '\\' ORDER BY BKID, BKBRANCH",
                {LikeContains(Trim(text))}, [&banks](const db::Row& r) {
                  banks.push_back(BankOf(r));
                  return true;
                });
  return banks;
}

std::string HolidayText(db::Connection& pub, const std::string& mmdd) {
  return Trim(pub.Scalar("SELECT HLDMSG FROM Holiday WHERE HLDMMDD = ?", {mmdd}).AsText());
}

void DeleteHoliday(db::Connection& pub, const std::string& mmdd) {
  pub.Execute("DELETE FROM Holiday WHERE HLDMMDD = ?", {mmdd});
}

std::string RemarkText(db::Connection& pub, std::int64_t key) {
  return Trim(
      pub.Scalar("SELECT REMARK FROM Remark WHERE REPKEY = ?", {static_cast<long long>(key)})
          .AsText());
}

std::vector<std::pair<std::string, std::int64_t>> RemarksInOrder(db::Connection& pub) {
  std::vector<std::pair<std::string, std::int64_t>> rows;
  // The text is kept untrimmed here. REPKEY breaks ties, so two remarks with equal text keep a
  // fixed order.
  pub.QueryEach("SELECT REMARK, REPKEY FROM Remark ORDER BY REMARK, REPKEY", {},
                [&rows](const db::Row& r) {
                  rows.emplace_back(r.Text("REMARK"), r.Int("REPKEY"));
                  return true;
                });
  return rows;
}

std::vector<std::string> RemarkTexts(db::Connection& pub) {
  std::vector<std::string> texts;
  pub.QueryEach("SELECT REMARK FROM Remark ORDER BY REMARK", {}, [&texts](const db::Row& r) {
    texts.push_back(Trim(r.Text("REMARK")));
    return true;
  });
  return texts;
}

}  // namespace duvo::masterdata

namespace duvo::masterdata {

void SavePostalCode(db::Connection& pub, const std::string& code, const std::string& county) {
  const std::string c = Trim(code);
  // The transaction is opened before the count, so the existence check and the UPDATE or INSERT
  // run inside one transaction.
  db::Transaction tx(pub, db::TxMode::kImmediate);
  // The code is trimmed once and the county on both paths, so " 100 " and "100" name the same row.
  if (pub.Scalar("SELECT COUNT(*) FROM PostalCode WHERE PCCODE = ?", {c}).AsInt() > 0) {
    pub.Execute("UPDATE PostalCode SET PCCOUNTY = ? WHERE PCCODE = ?", {Trim(county), c});
  } else {
    pub.Execute("INSERT INTO PostalCode (PCCODE, PCCOUNTY) VALUES (?, ?)", {c, Trim(county)});
  }
  tx.Commit();
}

}  // namespace duvo::masterdata
