/*
 * Database helpers. They include wrappers that turn db::Error into a result, a builder of range
 * conditions for WHERE clauses, single-value lookups of groups, customers, banks and companies,
 * and loaders of text lists. String lookups trim their keys and results and return an empty string
 * when no row matches. GroupTransferType, GroupPayType, GroupPayCode and GroupInAccount each go
 * through GroupKeySet, which makes two queries: GRPKEYSET, then KEYSET. Customer and group data
 * come from the connection passed as data; banks, postal codes, holidays and companies come from
 * pub.
 */
#include "core/statements.h"

#include "core/app_state.h"
#include "core/big5_text.h"
#include "core/db/schema.h"
#include "shared/strings.h"

namespace duvo {
namespace {

std::string Key(std::string_view value) { return Trim(value); }

// The key set row of a group: its first group key, then that key set.
std::unique_ptr<db::Row> GroupKeySet(db::Connection& data, std::string_view group) {
  // A group may have several key rows. Ordering by PKIND decides which SETID QueryOne yields.
  std::unique_ptr<db::Row> key = data.QueryOne(
      "SELECT SETID FROM GRPKEYSET WHERE GRPCODE = ? ORDER BY PKIND", {Key(group)});
  // No key row means no key set, so every GroupValue for this group returns an empty string.
  if (!key) return nullptr;
  return data.QueryOne("SELECT * FROM KEYSET WHERE SETID = ?", {Trim(key->Text("SETID"))});
}

std::string GroupValue(db::Connection& data, std::string_view group, const char* column) {
  std::unique_ptr<db::Row> set = GroupKeySet(data, group);
  return set ? Trim(set->Text(column)) : std::string();
}

std::string CustomerValue(db::Connection& data, std::string_view customer, const char* column) {
  std::unique_ptr<db::Row> row =
      data.QueryOne("SELECT * FROM CTBASE WHERE CTID = ?", {Key(customer)});
  return row ? Trim(row->Text(column)) : std::string();
}

std::string CompanyValue(db::Connection& pub, std::string_view company_id, const char* column) {
  std::unique_ptr<db::Row> row =
      pub.QueryOne("SELECT * FROM Company WHERE COID = ?", {Key(company_id)});
  return row ? Trim(row->Text(column)) : std::string();
}

std::string WithoutNul(std::string_view value) {
  std::string out(value);
  std::erase(out, '\0');
  return out;
}

std::string CustomerLine(const db::Row& row, bool by_name) {
  // Each field is brought to a fixed width by StrLeny (12, 50, 12 and 80) and separated by three
  // blanks. This keeps the lines of a list aligned.
  const std::string id = StrLeny(Trim(row.Text("CTID")), ' ', 12, FillSide::kRight);
  const std::string name = StrLeny(Trim(row.Text("CTNAME")), ' ', 50, FillSide::kRight);
  // The by-name list puts the name first so the line reads in the order it is sorted.
  std::string line = by_name ? name + "   " + id : id + "   " + name;
  line += "   " + StrLeny(Trim(row.Text("CTIDNO")), ' ', 12, FillSide::kRight);
  line += "   " + StrLeny(Trim(row.Text("CTACNONAME1")), ' ', 80, FillSide::kRight);
  line += "   " + std::string(row.Bool("CTAPPFG") ? "1" : "0");
  // The last character names the ordering field; "0" for fields that begin with "CT".
  line += "   0";
  return line;
}

}  // namespace

// Only db::Error becomes false. Any other exception still propagates.
bool RunStatement(db::Connection& connection, std::string_view sql, const db::Params& params) {
  try {
    connection.Execute(sql, params);
    return true;
  } catch (const db::Error&) {
    return false;
  }
}

// rows may be null when only the outcome matters. On failure, *rows is left untouched.
QueryOutcome OpenQuery(db::Connection& connection, std::string_view sql, const db::Params& params,
                       std::vector<db::Row>* rows) {
  try {
    std::vector<db::Row> result = connection.Query(sql, params);
    bool empty = result.empty();
    if (rows) *rows = std::move(result);
    return empty ? QueryOutcome::kEmpty : QueryOutcome::kHasRows;
  } catch (const db::Error&) {
    return QueryOutcome::kFailed;
  }
}

void EmptyWorkTable(db::Connection& work, std::string_view table) {
  // Only a table defined in the work schema can be emptied, and its name is taken from that
  // definition. The caller's text therefore never reaches the SQL itself.
  const db::TableDef* def = db::FindTable(db::DbKind::kWork, table);
  if (!def) throw db::Error("不是工作資料表：" + std::string(table));
  work.Execute("DELETE FROM " + def->name);
}

Filter RangeFilter(const std::vector<std::string>& fields, const std::vector<std::string>& lows,
                   const std::vector<std::string>& highs) {
  Filter filter;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Field names are pasted into the condition text, so each must be a plain identifier. Only the
    // values travel as parameters.
    if (!db::IsPlainIdentifier(fields[i])) throw db::Error("欄位名稱不合法：" + fields[i]);
    const std::string raw_low = i < lows.size() ? lows[i] : std::string();
    // A missing low defaults to empty and a missing high to kRangeTop.
    const std::string raw_high = i < highs.size() ? highs[i] : std::string(kRangeTop);
    // A range from empty (or a single NUL) up to kRangeTop covers everything, so it adds no
    // condition.
    if ((raw_low.empty() || raw_low == std::string(1, '\0')) && raw_high == kRangeTop) continue;
    const std::string low = WithoutNul(raw_low);
    const std::string high = WithoutNul(raw_high);
    std::string part;
    // Equal bounds, compared after NULs are removed, give an equality test. For example, fields
    // {CTID, GRPCODE} with lows {A01, G1} and highs {A09, G1} give "(CTID >= ? and CTID <= ?) and
    // GRPCODE = ?" with the parameters A01, A09 and G1.
    if (low == high) {
      part = fields[i] + " = ?";
      filter.params.emplace_back(low);
    } else {
      part = "(" + fields[i] + " >= ? and " + fields[i] + " <= ?)";
      filter.params.emplace_back(low);
      filter.params.emplace_back(high);
    }
    if (!filter.condition.empty()) filter.condition += " and ";
    filter.condition += part;
  }
  return filter;
}

std::string GroupTransferType(db::Connection& data, std::string_view group) {
  return GroupValue(data, group, "TRNTYPE");
}
std::string GroupPayType(db::Connection& data, std::string_view group) {
  return GroupValue(data, group, "PAYTYPE");
}
std::string GroupPayCode(db::Connection& data, std::string_view group) {
  return GroupValue(data, group, "PAYCODE");
}
std::string GroupInAccount(db::Connection& data, std::string_view group) {
  return GroupValue(data, group, "ACTIN");
}

std::string GroupInBank(db::Connection& data, std::string_view group) {
  std::string account = GroupInAccount(data, group);
  // Without an account, no ACCOUNT lookup is made.
  if (account.empty()) return {};
  std::unique_ptr<db::Row> row =
      data.QueryOne("SELECT AMBKIN FROM ACCOUNT WHERE AMACNO = ?", {account});
  return row ? Trim(row->Text("AMBKIN")) : std::string();
}

std::string GroupName(db::Connection& data, std::string_view group) {
  std::unique_ptr<db::Row> row =
      data.QueryOne("SELECT GRPNAME FROM GRPDefine WHERE GRPCODE = ?", {Key(group)});
  return row ? Trim(row->Text("GRPNAME")) : std::string();
}

std::string CustomerName(db::Connection& data, std::string_view customer) {
  return CustomerValue(data, customer, "CTNAME");
}
std::string CustomerIdNo(db::Connection& data, std::string_view customer) {
  return CustomerValue(data, customer, "CTIDNO");
}

std::string CustomerMail(db::Connection& data, std::string_view customer) {
  std::unique_ptr<db::Row> row =
      data.QueryOne("SELECT CTMAIL1, CTMAIL2 FROM CTBASE WHERE CTID = ?", {Key(customer)});
  if (!row) return {};
  std::string mail = Trim(row->Text("CTMAIL1"));
  // CTMAIL2 is used only when CTMAIL1 is blank after trimming.
  return mail.empty() ? Trim(row->Text("CTMAIL2")) : mail;
}

std::string BranchName(db::Connection& pub, std::string_view bank, std::string_view branch) {
  std::unique_ptr<db::Row> row = pub.QueryOne(
      "SELECT BKNAME FROM BANKID WHERE BKID = ? AND BKBRANCH = ? ORDER BY BKPKEY",
      {Key(bank), Key(branch)});
  return row ? Trim(row->Text("BKNAME")) : std::string();
}

std::string BankName(db::Connection& pub, std::string_view bank) {
  std::vector<db::Row> rows = pub.Query(
      "SELECT BKBRANCH, BKNAME FROM BANKID WHERE BKID = ? ORDER BY BKPKEY", {Key(bank)});
  if (rows.empty()) return {};
  std::string own;
  bool has_own = false;
  // A row with a blank branch names the bank itself. If there are several, the last one in BKPKEY
  // order wins.
  for (const db::Row& row : rows) {
    if (Trim(row.Text("BKBRANCH")).empty()) {
      own = Trim(row.Text("BKNAME"));
      has_own = true;
    }
  }
  if (has_own) return own;
  // With no such row, the first branch row's name up to its first blank is used. For example, "ABC
  // Taipei" gives "ABC".
  std::string first = Trim(rows.front().Text("BKNAME"));
  std::size_t blank = first.find(' ');
  return blank == std::string::npos ? first : first.substr(0, blank);
}

std::string PayCodeHint(db::Connection& pub, std::string_view code) {
  std::unique_ptr<db::Row> row =
      pub.QueryOne("SELECT CODEHINT FROM ACMPAYCODE WHERE CODE = ?", {Key(code)});
  return row ? Trim(row->Text("CODEHINT")) : std::string();
}

std::string CompanyCodeOfCurrent(db::Connection& pub, std::string_view company_id) {
  return CompanyValue(pub, company_id, "COCPNO");
}
std::string CompanyBranchOfCurrent(db::Connection& pub, std::string_view company_id) {
  return CompanyValue(pub, company_id, "CORMBRNO");
}

bool IsVerified(db::Connection& data, std::string_view customer, std::string_view group) {
  std::unique_ptr<db::Row> row = data.QueryOne(
      "SELECT VerifyFg FROM CTGRPDETAIL WHERE CTID = ? AND GRPCODE = ?", {Key(customer), Key(group)});
  return row && row->Bool("VerifyFg");
}

bool IsHomeBranchAccount(db::Connection& pub, std::string_view account) {
  std::string filled = Trim(account);
  // The account is left-padded with zeros to 14 characters, and characters 3 to 5 are taken as the
  // branch. For example, "12345678901" becomes "00012345678901", giving branch "123".
  if (filled.size() < 14) filled.insert(0, 14 - filled.size(), '0');
  const std::string branch = filled.substr(3, 3);
  // The account counts as home-branch when any BANKID row of the home bank has a branch starting
  // with those three characters.
  db::Value n = pub.Scalar("SELECT COUNT(*) FROM BANKID WHERE BKID = ? AND substr(BKBRANCH, 1, 3) = ?",
                           {std::string(HomeBankCode()), branch});
  return n.AsInt() > 0;
}

CustomerLists BuildCustomerLists(db::Connection& data) {
  CustomerLists lists;
  const char* columns = "SELECT CTID, CTNAME, CTIDNO, CTACNONAME1, CTAPPFG FROM CTBASE ";
  // CTBASE is read twice, once per ordering. Names that are equal fall back to CTID order.
  data.QueryEach(std::string(columns) + "ORDER BY CTID", {}, [&lists](const db::Row& row) {
    lists.by_id.push_back(CustomerLine(row, false));
    return true;
  });
  data.QueryEach(std::string(columns) + "ORDER BY CTNAME, CTID", {}, [&lists](const db::Row& row) {
    lists.by_name.push_back(CustomerLine(row, true));
    return true;
  });
  return lists;
}

void AppendOpLog(db::Connection& data, const OpLogEntry& e) {
  data.Execute(
      "INSERT INTO OPLOG (USERID, WKNAME, WKMSG, OPDT, GRPCODE, PAYTYPE, CTID) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {e.USERID, e.WKNAME, e.WKMSG, e.OPDT, e.GRPCODE, e.PAYTYPE, e.CTID});
}

std::vector<std::string> LoadBankList(db::Connection& pub) {
  std::vector<std::string> list;
  // One line per bank code, with the name of its first row.
  pub.QueryEach(
      "SELECT b.BKID AS BKID, (SELECT a.BKNAME FROM BANKID a WHERE a.BKID = b.BKID "
      "ORDER BY a.BKPKEY LIMIT 1) AS BKNAME FROM BANKID b GROUP BY b.BKID ORDER BY b.BKID",
      {}, [&list](const db::Row& row) {
        list.push_back(row.Text("BKID") + " " + Trim(row.Text("BKNAME")));
        return true;
      });
  return list;
}

std::vector<std::string> LoadPostalList(db::Connection& pub) {
  std::vector<std::string> list;
  pub.QueryEach("SELECT PCCODE, PCCOUNTY FROM PostalCode ORDER BY PCCODE", {},
                [&list](const db::Row& row) {
                  // The code is padded to four characters and the county follows with no
                  // separator.
                  list.push_back(StrLeny(row.Text("PCCODE"), ' ', 4, FillSide::kRight) +
                                 row.Text("PCCOUNTY"));
                  return true;
                });
  return list;
}

std::vector<std::string> LoadHolidayList(db::Connection& pub) {
  std::vector<std::string> list;
  pub.QueryEach("SELECT HLDMMDD FROM Holiday ORDER BY HLDMMDD", {}, [&list](const db::Row& row) {
    list.push_back(Trim(row.Text("HLDMMDD")));
    return true;
  });
  return list;
}

}  // namespace duvo
