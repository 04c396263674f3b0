/*
 * Maintains payment groups, the key sets assigned to them and the customers in each group. Group
 * and group-key saves validate their input and write GRPDefine or GRPKEYSET directly, while
 * deletions run in immediate transactions and turn database errors into a message. MemberList
 * edits one group's membership in the scratch table WKCTGRP on its work connection. Load fills
 * that table, Add, AddAll, Remove and RemoveAll change it and set the modified flag, and Save
 * writes the difference back to CTGRP and CTGRPDETAIL in one transaction. JoinGroup and
 * RecordVerification change one customer directly, and the last block steps through groups and
 * group keys and lists choices for windows.
 */
#include "authorization/groups.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "core/checks.h"
#include "shared/strings.h"

namespace duvo::authorization {

// The code is trimmed and upper-cased before any check, so " ab1 " is stored as "AB1", while the
// name is only trimmed. The checks run in order: empty code, IsAlnum and at most 10 characters,
// empty name, then the duplicate check in add mode. The first failure returns with its field to
// focus. Edit mode updates by code and reports success even when no row matches.
GroupSave SaveGroup(db::Connection& data, bool add_mode, const std::string& raw_code,
                    const std::string& raw_name) {
  const std::string code = ToUpperAscii(Trim(raw_code));
  const std::string name = Trim(raw_name);
  if (code.empty()) return {false, "群組代碼不得空白，請檢核。", GroupField::kCode};
  if (!IsAlnum(code) || code.size() > 10)
    return {false, "群組代碼只能輸入英數字（最長10位）", GroupField::kCode};
  if (name.empty()) return {false, "群組名稱不得空白，請檢核。", GroupField::kName};
  if (add_mode) {
    if (data.Scalar("SELECT COUNT(*) FROM GRPDefine WHERE GRPCODE = ?", {code}).AsInt() > 0) {
      return {false, "群組代碼重複，請檢核。", GroupField::kCode};
    }
    data.Execute("INSERT INTO GRPDefine (GRPCODE, GRPNAME) VALUES (?, ?)", {code, name});
  } else {
    data.Execute("UPDATE GRPDefine SET GRPNAME = ? WHERE GRPCODE = ?", {name, code});
  }
  return {true, "存檔成功", GroupField::kNone};
}

// Only CTGRPDETAIL rows count, so a customer with a CTGRP row but no detail row does not make the
// group busy.
bool GroupHasCustomers(db::Connection& data, const std::string& group) {
  return data.Scalar("SELECT COUNT(*) FROM CTGRPDETAIL WHERE GRPCODE = ?", {Trim(group)}).AsInt() >
         0;
}

namespace {

// The group windows show their refusals in a "提示視窗" box.
Refusal<GroupField> Refuse(std::string text, GroupField field = GroupField::kNone) {
  return Refusal<GroupField>::Of(std::move(text), field, BoxKind::kNotice);
}

}  // namespace

// The list window refuses first when ACMPAY rows for the group have APDSTAT '99', and then when
// any group key names the group. Neither refusal sets a field to focus.
Refusal<GroupField> GroupListDeleteRefusal(db::Connection& data, const std::string& code) {
  if (data.Scalar("SELECT COUNT(*) FROM ACMPAY WHERE APDGRPCODE = ? AND APDSTAT = '99'",
                  {Trim(code)})
          .AsInt() > 0) {
    return Refuse("尚有未拷貝的扣款資料使用此設定，目前無法進行此操作。");
  }
  if (data.Scalar("SELECT COUNT(*) FROM GRPKEYSET WHERE GRPCODE = ?", {Trim(code)}).AsInt() > 0) {
    return Refuse("此群組鍵值已設定，無法刪除");
  }
  return {};
}

// The edit window refuses when the group has customer detail rows instead, using the same text as
// the list window's group-key refusal.
Refusal<GroupField> GroupEditDeleteRefusal(db::Connection& data, const std::string& code) {
  return GroupHasCustomers(data, code) ? Refuse("此群組鍵值已設定，無法刪除")
                                       : Refusal<GroupField>::None();
}

// A database error rolls back and becomes the message, and success returns an empty string. The
// statement names only GRPDefine.
std::string DeleteGroup(db::Connection& data, const std::string& code) {
  try {
    db::Transaction tx(data, db::TxMode::kImmediate);
    data.Execute("DELETE FROM GRPDefine WHERE GRPCODE = ?", {Trim(code)});
    tx.Commit();
  } catch (const db::Error&) {
    return "資料刪除時發生錯誤！";
  }
  return {};
}

// Lists the groups with no row in GRPKEYSET, in code order; these are the groups a new group key
// can still take.
std::vector<GroupChoice> GroupsWithoutKey(db::Connection& data) {
  std::vector<GroupChoice> groups;
  data.QueryEach(
      "SELECT GRPCODE, GRPNAME FROM GRPDefine WHERE GRPCODE NOT IN (SELECT GRPCODE FROM GRPKEYSET) "
      "ORDER BY GRPCODE",
      {}, [&groups](const db::Row& r) {
        groups.push_back({Trim(r.Text("GRPCODE")), Trim(r.Text("GRPNAME"))});
        return true;
      });
  return groups;
}

// Adding a group key needs a group still without one and at least one key set. The first of these
// that is missing is reported with its field to focus.
Refusal<GroupField> GroupKeyAddRefusal(db::Connection& data) {
  if (GroupsWithoutKey(data).empty())
    return Refuse("已無群組可以設定，請檢核。", GroupField::kCode);
  if (data.Scalar("SELECT COUNT(*) FROM KEYSET").AsInt() == 0) {
    return Refuse("未設定組別代碼，請檢核。", GroupField::kSetId);
  }
  return {};
}

GroupSave SaveGroupKey(db::Connection& data, bool add_mode, std::int64_t pkind,
                       const std::string& raw_group, const std::string& raw_setid,
                       const std::string& remark) {
  const std::string group = ToUpperAscii(Trim(raw_group));
  const std::string setid = Trim(raw_setid);
  // The duplicate check comes before the empty checks and runs only in add mode. The group is
  // upper-cased but the set id is only trimmed, so the set id is compared and stored as typed.
  if (add_mode &&
      data.Scalar("SELECT COUNT(*) FROM GRPKEYSET WHERE GRPCODE = ? AND SETID = ?", {group, setid})
              .AsInt() > 0) {
    return {false, "群組鍵值重複，請檢核。", GroupField::kCode};
  }
  if (group.empty()) return {false, "群組代碼不得空白，請檢核。", GroupField::kCode};
  if (setid.empty()) return {false, "組別代碼不得空白，請檢核。", GroupField::kSetId};
  if (add_mode) {
    data.Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID, REMARK) VALUES (?, ?, ?)",
                 {group, setid, Trim(remark)});
  } else {
    // Edit mode rewrites the row by PKIND, so it can change both the group and the set id without
    // any duplicate check.
    data.Execute("UPDATE GRPKEYSET SET GRPCODE = ?, SETID = ?, REMARK = ? WHERE PKIND = ?",
                 {group, setid, Trim(remark), static_cast<long long>(pkind)});
  }
  return {true, "存檔成功", GroupField::kNone};
}

std::string DeleteGroupKey(db::Connection& data, std::int64_t pkind) {
  try {
    db::Transaction tx(data, db::TxMode::kImmediate);
    data.Execute("DELETE FROM GRPKEYSET WHERE PKIND = ?", {static_cast<long long>(pkind)});
    tx.Commit();
  } catch (const db::Error&) {
    return "資料刪除時發生錯誤！";
  }
  return {};
}

// Builds an AND-joined WHERE fragment over CTBASE with one positional parameter per condition; an
// empty condition means no filter. A class of "全部" or an empty class adds no class condition.
Filter CustomerFilter(const std::string& customer_class, bool by_update_date,
                      const std::string& start_roc, const std::string& end_roc) {
  Filter f;
  auto add = [&f](const std::string& part, const std::string& value) {
    if (!f.condition.empty()) f.condition += " AND ";
    f.condition += part;
    f.params.emplace_back(value);
  };
  if (!customer_class.empty() && customer_class != "全部") add("CTGRP = ?", customer_class);
  // Both date bounds are inclusive and apply to the update date or the key date, as chosen.
  const std::string column = by_update_date ? "CTUPDATEDATE" : "CTKEYDATE";
  // A ROC date plus 19110000 is the Gregorian date as a number.
  auto gregorian = [](const std::string& roc) {
    // atoll reads only leading digits, so text that is not a number becomes 0 and yields 19110000
    // instead of failing.
    return std::to_string(std::atoll(Trim(roc).c_str()) + 19110000);
  };
  if (!Trim(start_roc).empty()) add(column + " >= ?", gregorian(start_roc));
  if (!Trim(end_roc).empty()) add(column + " <= ?", gregorian(end_roc));
  return f;
}

// Replaces the scratch list with the group's members in customer order, inside one work
// transaction. The LEFT JOINs keep members that lack a CTBASE or CTGRPDETAIL row. The modified
// flag is cleared only after the commit.
void MemberList::Load(const std::string& group, const std::function<void()>& keep_responding) {
  group_ = ToUpperAscii(Trim(group));
  db::Transaction tx(work_);
  EmptyWorkTable(work_, "WKCTGRP");
  std::size_t n = 0;
  data_.QueryEach(
      "SELECT CTGRP.CTID AS CTID, CTBASE.CTNAME AS CTNAME, CTBASE.CTKEYDATE AS CTKEYDATE, "
      "D.VerifyFg AS V, D.CopyEDFg AS C, D.OldCustFg AS O FROM CTGRP "
      "LEFT JOIN CTBASE ON CTGRP.CTID = CTBASE.CTID "
      "LEFT JOIN CTGRPDETAIL D ON D.GRPCODE = CTGRP.GRPCODE AND D.CTID = CTGRP.CTID "
      "WHERE CTGRP.GRPCODE = ? ORDER BY CTGRP.CTID",
      {group_}, [&](const db::Row& r) {
        work_.Execute(
            "INSERT INTO WKCTGRP (WKGRPCODE, WKCTID, WKCTNAME, WKKEYDATE, WKVerifyFg, WKCopyEDFg, "
            "WKOldCustFg, WKDELETEDFg) VALUES (?, ?, ?, ?, ?, ?, ?, 0)",
            {group_, Trim(r.Text("CTID")), Trim(r.Text("CTNAME")), Trim(r.Text("CTKEYDATE")),
             r.Bool("V"), r.Bool("C"), r.Bool("O")});
        // The callback runs after every 500th row (500, 1000, …) so a long load can keep the
        // caller responding; a null callback is skipped.
        if (keep_responding && ++n % 500 == 0) keep_responding();
        return true;
      });
  tx.Commit();
  modified_ = false;
}

// Refuses a customer who is already listed or is absent from CTBASE. A new entry starts neither
// verified nor copied and takes its old-customer flag from the customer's detail row with an empty
// group code.
bool MemberList::Add(const std::string& raw_customer) {
  const std::string customer = Trim(raw_customer);
  if (work_.Scalar("SELECT COUNT(*) FROM WKCTGRP WHERE WKCTID = ?", {customer}).AsInt() > 0) {
    return false;
  }
  std::unique_ptr<db::Row> row = data_.QueryOne(
      "SELECT CTBASE.CTNAME AS CTNAME, CTBASE.CTKEYDATE AS CTKEYDATE, D.OldCustFg AS O FROM CTBASE "
      "LEFT JOIN CTGRPDETAIL D ON D.CTID = CTBASE.CTID AND D.GRPCODE = '' WHERE CTBASE.CTID = ?",
      {customer});
  if (!row) return false;
  work_.Execute(
      "INSERT INTO WKCTGRP (WKGRPCODE, WKCTID, WKCTNAME, WKKEYDATE, WKVerifyFg, WKCopyEDFg, "
      "WKOldCustFg, WKDELETEDFg) VALUES (?, ?, ?, ?, 0, 0, ?, 0)",
      {group_, customer, Trim(row->Text("CTNAME")), Trim(row->Text("CTKEYDATE")), row->Bool("O")});
  modified_ = true;
  return true;
}

// Returns the count added. Customers already listed, and repeats within the query result, are both
// skipped through the same set, and the modified flag is set only when something was added.
std::size_t MemberList::AddAll(const Filter& filter, const std::function<void()>& keep_responding) {
  // The filter speaks of CTBASE alone; the join brings the old-customer flag of the base row.
  const std::string sql =
      "SELECT C.CTID AS CTID, C.CTNAME AS CTNAME, C.CTKEYDATE AS CTKEYDATE, D.OldCustFg AS O "
      "FROM (SELECT CTID, CTNAME, CTKEYDATE FROM CTBASE" +
      (filter.condition.empty() ? std::string() : " WHERE " + filter.condition) +
      ") C LEFT JOIN CTGRPDETAIL D ON D.CTID = C.CTID AND D.GRPCODE = '' ORDER BY C.CTID";
  db::Transaction tx(work_);
  // The members already listed are read once: a look-up per customer would cost as much as the
  // insert itself over a whole company.
  std::unordered_set<std::string> listed;
  work_.QueryEach("SELECT WKCTID FROM WKCTGRP", {}, [&listed](const db::Row& r) {
    listed.insert(r.Text("WKCTID"));
    return true;
  });
  std::size_t added = 0, seen = 0;
  // The parameter vector is reused for every insert; the customer number is moved in only after
  // the set has stored its own copy.
  db::Params values(5);
  data_.QueryEach(sql, filter.params, [&](const db::Row& r) {
    std::string customer = Trim(r.Text("CTID"));
    if (listed.insert(customer).second) {
      values[0] = group_;
      values[1] = std::move(customer);
      values[2] = Trim(r.Text("CTNAME"));
      values[3] = Trim(r.Text("CTKEYDATE"));
      values[4] = r.Bool("O");
      work_.Execute(
          "INSERT INTO WKCTGRP (WKGRPCODE, WKCTID, WKCTNAME, WKKEYDATE, WKVerifyFg, WKCopyEDFg, "
          "WKOldCustFg, WKDELETEDFg) VALUES (?, ?, ?, ?, 0, 0, ?, 0)",
          values);
      ++added;
    }
    if (keep_responding && ++seen % 500 == 0) keep_responding();
    return true;
  });
  tx.Commit();
  if (added > 0) modified_ = true;
  return added;
}

// Asks before removing a verified or copied customer, and verified takes precedence. An unlisted
// customer, or one with neither flag, gives an empty string, meaning no question is asked.
std::string MemberList::RemovalQuestion(const std::string& customer) const {
  std::unique_ptr<db::Row> row = work_.QueryOne(
      "SELECT WKVerifyFg, WKCopyEDFg FROM WKCTGRP WHERE WKCTID = ?", {Trim(customer)});
  if (!row) return {};
  if (row->Bool("WKVerifyFg")) return "此客戶已核印完畢。是否確定要移除？";
  if (row->Bool("WKCopyEDFg")) return "此客戶已拷貝核印檔案。是否確定要移除？";
  return {};
}

void MemberList::Remove(const std::string& customer) {
  db::Transaction tx(work_);
  work_.Execute("DELETE FROM WKCTGRP WHERE WKCTID = ?", {Trim(customer)});
  tx.Commit();
  modified_ = true;
}

// Without include_answered, only rows that are neither verified nor copied are deleted. The
// modified flag is set even when nothing was deleted.
void MemberList::RemoveAll(bool include_answered) {
  db::Transaction tx(work_);
  work_.Execute(include_answered ? "DELETE FROM WKCTGRP"
                                 : "DELETE FROM WKCTGRP WHERE WKVerifyFg = 0 AND WKCopyEDFg = 0");
  tx.Commit();
  modified_ = true;
}

// Counts the scratch table, so the result includes edits not yet saved.
std::size_t MemberList::size() const {
  return static_cast<std::size_t>(work_.Scalar("SELECT COUNT(*) FROM WKCTGRP").AsInt());
}

namespace {

// JoinGroup with the group's payment type already known, for a whole member list at once.
bool AddMember(db::Connection& data, const std::string& group, const std::string& pay_type,
               const std::string& customer, const std::string& key_date, bool old_customer) {
  // Inserts the CTGRP row when it is missing, then returns false without writing if a detail row
  // already exists. A new detail row starts uncopied, with empty reply fields.
  if (data.Scalar("SELECT COUNT(*) FROM CTGRP WHERE GRPCODE = ? AND CTID = ?", {group, customer})
          .AsInt() == 0) {
    data.Execute("INSERT INTO CTGRP (GRPCODE, CTID) VALUES (?, ?)", {group, customer});
  }
  if (data.Scalar("SELECT COUNT(*) FROM CTGRPDETAIL WHERE GRPCODE = ? AND CTID = ?",
                  {group, customer})
          .AsInt() > 0) {
    return false;
  }
  // A verification of the same payment type in another group carries over.
  const bool verified =
      data.Scalar(
              "SELECT COUNT(*) FROM CTGRPDETAIL WHERE CTID = ? AND PAYTYPE = ? AND VerifyFg = 1 "
              "AND GRPCODE <> ''",
              {customer, pay_type})
          .AsInt() > 0;
  data.Execute(
      "INSERT INTO CTGRPDETAIL (GRPCODE, CTID, KEYDATE, PAYTYPE, VerifyFg, CopyEDFg, OldCustFg, "
      "RECODE, REMSG, REDATE, REPNO) VALUES (?, ?, ?, ?, ?, 0, ?, '', '', '', '')",
      {group, customer, key_date, pay_type, verified, old_customer});
  return true;
}

}  // namespace

// Reads the group's payment type and adds the member within one immediate transaction. It returns
// false when the customer already had a detail row for the group.
bool JoinGroup(db::Connection& data, const std::string& group, const std::string& customer,
               const std::string& key_date, bool old_customer) {
  const std::string g = Trim(group);
  db::Transaction tx(data, db::TxMode::kImmediate);
  const bool added =
      AddMember(data, g, GroupPayType(data, g), Trim(customer), key_date, old_customer);
  tx.Commit();
  return added;
}

// Returns nothing when the customer has no detail row in the group; otherwise it returns the
// verified flag as it was before the update. Every answer clears the copied flag and stores the
// reply fields. The old-customer flag takes the answer's verified value only when the answer's
// payment type matches the stored one, and is kept otherwise.
std::optional<bool> RecordVerification(db::Connection& data, const std::string& group,
                                       const std::string& customer,
                                       const VerificationAnswer& answer) {
  const db::Params key = {Trim(group), Trim(customer)};
  db::Transaction tx(data, db::TxMode::kImmediate);
  std::unique_ptr<db::Row> row = data.QueryOne(
      "SELECT VerifyFg, PAYTYPE FROM CTGRPDETAIL WHERE GRPCODE = ? AND CTID = ?", key);
  if (!row) return std::nullopt;
  const bool before = row->Bool("VerifyFg");
  const bool same_type = Trim(row->Text("PAYTYPE")) == Trim(answer.pay_type);
  data.Execute(
      "UPDATE CTGRPDETAIL SET VerifyFg = ?, CopyEDFg = 0, RECODE = ?, REMSG = ?, REDATE = ?, "
      "REPNO = ?, OldCustFg = CASE WHEN ? THEN ? ELSE OldCustFg END WHERE GRPCODE = ? AND "
      "CTID = ?",
      {answer.verified, answer.reply_code, answer.reply_text, answer.date, answer.batch, same_type,
       answer.verified, key[0], key[1]});
  tx.Commit();
  return before;
}

namespace {

// Texts read into a sorted list, to be asked about by binary search: over a whole company this is
// far lighter than a hash set of as many nodes (short customer numbers need no allocation).
class SortedTexts {
 public:
  // Takes the first column of each row, whatever its name, and then sorts. Has relies on that
  // order, which Add leaves to a later Sort.
  void Read(db::Connection& db, const std::string& sql, const db::Params& params) {
    db.QueryEach(sql, params, [this](const db::Row& r) {
      texts_.push_back(r.Text(r.columns().names().front()));
      return true;
    });
    std::sort(texts_.begin(), texts_.end());
  }
  // Texts given one by one; Sort() before the first question.
  void Add(std::string text) { texts_.push_back(std::move(text)); }
  void Sort() { std::sort(texts_.begin(), texts_.end()); }
  bool Has(const std::string& text) const {
    return std::binary_search(texts_.begin(), texts_.end(), text);
  }

 private:
  std::vector<std::string> texts_;
};

}  // namespace

// Deletes the CTGRP and CTGRPDETAIL rows of customers no longer listed, then inserts the missing
// CTGRP rows and missing detail rows of listed customers, all in one immediate transaction.
// Existing detail rows are left unchanged, so their verification and reply fields survive a save.
void MemberList::Save() {
  struct Member {
    std::string customer, key_date;
    bool old_customer;
  };
  // In customer order; every way into the list stores the number trimmed, so a number listed
  // twice comes twice in a row.
  std::vector<Member> listed;
  work_.QueryEach("SELECT WKCTID, WKKEYDATE, WKOldCustFg FROM WKCTGRP ORDER BY WKCTID", {},
                  [&](const db::Row& r) {
                    listed.push_back({Trim(r.Text("WKCTID")), Trim(r.Text("WKKEYDATE")),
                                      r.Bool("WKOldCustFg")});
                    return true;
                  });
  SortedTexts members;
  for (const Member& m : listed) members.Add(m.customer);
  members.Sort();
  // The payment type is read before the transaction opens and is stored in every new detail row.
  const std::string pay_type = GroupPayType(data_, group_);
  db::Transaction tx(data_, db::TxMode::kImmediate);
  // What the group holds is read once, each table in one pass, rather than asked per member (as
  // JoinGroup asks for one): over a whole company the questions cost more than the writes.
  for (const db::Row& r : data_.Query("SELECT CTID FROM CTGRP WHERE GRPCODE = ?", {group_})) {
    const std::string customer = Trim(r.Text("CTID"));
    if (members.Has(customer)) continue;
    data_.Execute("DELETE FROM CTGRP WHERE GRPCODE = ? AND CTID = ?", {group_, customer});
    data_.Execute("DELETE FROM CTGRPDETAIL WHERE GRPCODE = ? AND CTID = ?", {group_, customer});
  }
  SortedTexts joined, with_state, verified;
  joined.Read(data_, "SELECT CTID FROM CTGRP WHERE GRPCODE = ?", {group_});
  with_state.Read(data_, "SELECT CTID FROM CTGRPDETAIL WHERE GRPCODE = ?", {group_});
  // A verification of the same payment type in another group carries over.
  verified.Read(data_,
                "SELECT CTID FROM CTGRPDETAIL WHERE PAYTYPE = ? AND VerifyFg = 1 AND GRPCODE <> ''",
                {pay_type});
  // The slots that are the same for every insert are filled once: the group in slot 0 of both, and
  // the payment type in slot 3 of state. The loop fills the rest.
  db::Params membership(2), state(6);
  membership[0] = state[0] = group_;
  state[3] = pay_type;
  const std::string* previous = nullptr;
  for (Member& m : listed) {
    // A number listed twice was written the first time.
    const bool again = previous && *previous == m.customer;
    previous = &m.customer;
    if (again) continue;
    if (!joined.Has(m.customer)) {
      membership[1] = m.customer;
      data_.Execute("INSERT INTO CTGRP (GRPCODE, CTID) VALUES (?, ?)", membership);
    }
    if (with_state.Has(m.customer)) continue;
    state[1] = m.customer;
    // The key date is moved out because this member is not read again.
    state[2] = std::move(m.key_date);
    // VerifyFg is set when the customer holds a verified detail row of this payment type in any
    // group with a non-empty code.
    state[4] = verified.Has(m.customer);
    state[5] = m.old_customer;
    data_.Execute(
        "INSERT INTO CTGRPDETAIL (GRPCODE, CTID, KEYDATE, PAYTYPE, VerifyFg, CopyEDFg, OldCustFg, "
        "RECODE, REMSG, REDATE, REPNO) VALUES (?, ?, ?, ?, ?, 0, ?, '', '', '', '')",
        state);
  }
  tx.Commit();
  modified_ = false;
}

}  // namespace duvo::authorization

namespace duvo::authorization {
namespace {

// A null value becomes nothing; any other value becomes its trimmed text.
std::optional<std::string> TextOf(const db::Value& v) {
  if (v.is_null()) return std::nullopt;
  return Trim(v.AsText());
}

std::optional<std::int64_t> IdOf(const db::Value& v) {
  if (v.is_null()) return std::nullopt;
  return v.AsInt();
}

KeySetSummary SummaryOf(const db::Row& r) {
  return {Trim(r.Text("SETID")),   Trim(r.Text("SETNAME")), Trim(r.Text("ACTIN")),
          Trim(r.Text("TRNTYPE")), Trim(r.Text("PAYTYPE")), Trim(r.Text("PAYCODE"))};
}

}  // namespace

// Orders the codes after `code` first and then the rest from the start, taking the first of them.
// With A, B and C, deleting B gives C, while deleting C gives A.
std::optional<std::string> GroupAfterDelete(db::Connection& data, const std::string& code) {
  return TextOf(data.Scalar(
      "SELECT GRPCODE FROM GRPDefine ORDER BY CASE WHEN GRPCODE > ? THEN 0 ELSE 1 END, GRPCODE",
      {code}));
}

// Only the sign of delta is used, to pick the direction. The result is nothing when no group lies
// that way.
std::optional<std::string> StepGroup(db::Connection& data, const std::string& code, int delta) {
  return TextOf(data.Scalar(
      delta < 0 ? "SELECT GRPCODE FROM GRPDefine WHERE GRPCODE < ? ORDER BY GRPCODE DESC"
                : "SELECT GRPCODE FROM GRPDefine WHERE GRPCODE > ? ORDER BY GRPCODE",
      {code}));
}

std::vector<KeySetSummary> KeySetSummaries(db::Connection& data) {
  std::vector<KeySetSummary> sets;
  data.QueryEach("SELECT * FROM KEYSET ORDER BY SETID", {}, [&sets](const db::Row& r) {
    sets.push_back(SummaryOf(r));
    return true;
  });
  return sets;
}

// The set id is compared exactly as given, neither trimmed nor upper-cased.
std::optional<KeySetSummary> KeySetBySetId(db::Connection& data, const std::string& setid) {
  std::unique_ptr<db::Row> row = data.QueryOne("SELECT * FROM KEYSET WHERE SETID = ?", {setid});
  if (!row) return std::nullopt;
  return SummaryOf(*row);
}

std::optional<GroupKeyRecord> LoadGroupKey(db::Connection& data, std::int64_t pkind) {
  std::unique_ptr<db::Row> row =
      data.QueryOne("SELECT * FROM GRPKEYSET WHERE PKIND = ?", {static_cast<long long>(pkind)});
  if (!row) return std::nullopt;
  return GroupKeyRecord{Trim(row->Text("GRPCODE")), Trim(row->Text("SETID")),
                        Trim(row->Text("REMARK"))};
}

// Gives the group key with the smallest group code, or nothing when there are none.
std::optional<std::int64_t> FirstGroupKey(db::Connection& data) {
  return IdOf(data.Scalar("SELECT PKIND FROM GRPKEYSET ORDER BY GRPCODE"));
}

// Steps by group code and returns the PKIND, passing over group keys whose group has any customer
// detail row.
std::optional<std::int64_t> StepGroupKey(db::Connection& data, const std::string& group,
                                         int delta) {
  return IdOf(data.Scalar(delta < 0
                              ? "SELECT PKIND FROM GRPKEYSET WHERE GRPCODE < ? AND GRPCODE "
                                "NOT IN (SELECT GRPCODE FROM CTGRPDETAIL) ORDER BY GRPCODE DESC"
                              : "SELECT PKIND FROM GRPKEYSET WHERE GRPCODE > ? AND GRPCODE "
                                "NOT IN (SELECT GRPCODE FROM CTGRPDETAIL) ORDER BY GRPCODE",
                          {group}));
}

bool AnyGroupKey(db::Connection& data) {
  return data.Scalar("SELECT COUNT(*) FROM GRPKEYSET").AsInt() > 0;
}

std::vector<std::string> GroupKeyCodes(db::Connection& data) {
  std::vector<std::string> codes;
  data.QueryEach("SELECT GRPCODE FROM GRPKEYSET ORDER BY GRPCODE", {}, [&codes](const db::Row& r) {
    codes.push_back(Trim(r.Text("GRPCODE")));
    return true;
  });
  return codes;
}

// Lists the distinct non-empty CTGRP values of CTBASE, which are what CustomerFilter's class
// condition compares against.
std::vector<std::string> CustomerClasses(db::Connection& data) {
  std::vector<std::string> classes;
  data.QueryEach("SELECT DISTINCT CTGRP FROM CTBASE WHERE CTGRP <> '' ORDER BY CTGRP", {},
                 [&classes](const db::Row& r) {
                   classes.push_back(Trim(r.Text("CTGRP")));
                   return true;
                 });
  return classes;
}

}  // namespace duvo::authorization
