/*
 * Maintains three simple code tables in the shared database (looked up through kKinds by kind 0, 1
 * or 2) and the KEYSET rows of the data database. For codes, CheckCode validates, SaveCode
 * inserts, overwrites or edits a hint, and DeleteCode removes the row matching both code and hint.
 * For key sets, KeySetPickListProblem reports the first empty lookup table. SaveKeySet validates
 * and then inserts or updates by PKIND, and deleting or editing is refused while GRPKEYSET uses
 * the set. The remaining functions fill pick lists and a work table and move between key sets in
 * SETID order.
 */
#include "authorization/code_tables.h"

#include "core/checks.h"
#include "core/statements.h"
#include "shared/strings.h"

namespace duvo::authorization {
namespace {

// Each entry holds the kind, two display strings, the minimum code length, and the table, code
// column and hint column used to build the SQL below.
const CodeKind kKinds[] = {
    {0, "繳費類別     設定", "繳費類別", 5, "ACMPAYTYPE", "TYPE", "TYPEHINT"},
    {1, "費用代號     設定", "費用代號", 4, "ACMPAYCODE", "CODE", "CODEHINT"},
    {2, "公司轉帳類別     設定", "轉帳類別", 3, "BUSSINESSCODE", "BUSSINESSCODE", "CODEHINT"},
};

}  // namespace

// Any kind outside 0..2 falls back to entry 0; for example, Kind(5) is the payment-type table.
const CodeKind& Kind(int kind) { return kKinds[kind >= 0 && kind <= 2 ? kind : 0]; }

// Table and column names are spliced in from kKinds, never from the caller; both values are
// trimmed and returned in code order.
std::vector<CodeEntry> CodeEntries(db::Connection& pub, int kind) {
  const CodeKind& k = Kind(kind);
  std::vector<CodeEntry> entries;
  pub.QueryEach(std::string("SELECT ") + k.code_column + " AS C, " + k.hint_column + " AS H FROM " +
                    k.table + " ORDER BY " + k.code_column,
                {}, [&entries](const db::Row& row) {
                  entries.push_back({Trim(row.Text("C")), Trim(row.Text("H"))});
                  return true;
                });
  return entries;
}

// Only a minimum length is checked: for kind 1, "12345" passes, while "123" and "12a4" both get
// the too-short message. The messages are indexed through Kind(kind).kind, so an invalid kind gets
// kind 0's messages.
std::string CheckCode(int kind, const std::string& raw) {
  const std::string code = Trim(raw);
  const char* empty[] = {"繳費類別欄位不可空白", "費用代號欄位不可空白", "轉帳類別不得空白。"};
  const char* short_code[] = {"繳費類別欄位長度不足，請輸滿5位數字。",
                              "費用代號欄位長度不足，請輸滿4位數字。",
                              "轉帳類別欄位長度不足，請輸滿3位數字。"};
  const int k = Kind(kind).kind;
  if (code.empty()) return empty[k];
  if (code.size() < Kind(kind).length || !IsDigits(code)) return short_code[k];
  return {};
}

// Inserting an existing code without overwrite returns needs_overwrite_answer and changes nothing.
// After the user agrees, the caller repeats the call with overwrite set, and only the hint is
// updated.
CodeSave SaveCode(db::Connection& pub, int kind, const std::string& raw_code,
                  const std::string& raw_hint, bool insert, bool overwrite,
                  const std::string& old_hint) {
  CodeSave r;
  r.message = CheckCode(kind, raw_code);
  if (!r.message.empty()) return r;
  const CodeKind& k = Kind(kind);
  const std::string code = Trim(raw_code);
  const std::string hint = Trim(raw_hint);
  const std::string table = k.table;
  if (insert) {
    const bool exists = pub.Scalar("SELECT COUNT(*) FROM " + table + " WHERE " + k.code_column +
                                       " = ?",
                                   {code})
                            .AsInt() > 0;
    if (exists && !overwrite) {
      r.needs_overwrite_answer = true;
      r.message = "資料已存在，是否覆蓋？";
      return r;
    }
    if (exists) {
      pub.Execute("UPDATE " + table + " SET " + k.hint_column + " = ? WHERE " + k.code_column +
                      " = ?",
                  {hint, code});
    } else {
      pub.Execute("INSERT INTO " + table + " (" + k.code_column + ", " + k.hint_column +
                      ") VALUES (?, ?)",
                  {code, hint});
    }
  } else {
    // An edit finds its row by code and the trimmed old hint, so if the hint has changed meanwhile
    // no row is updated, yet ok is still returned.
    pub.Execute("UPDATE " + table + " SET " + k.hint_column + " = ? WHERE " + k.code_column +
                    " = ? AND COALESCE(TRIM(" + k.hint_column + "), '') = ?",
                {hint, code, Trim(old_hint)});
  }
  r.ok = true;
  r.message.clear();
  return r;
}

void DeleteCode(db::Connection& pub, int kind, const std::string& code, const std::string& hint) {
  const CodeKind& k = Kind(kind);
  // COALESCE makes a NULL hint match an empty hint argument.
  pub.Execute(std::string("DELETE FROM ") + k.table + " WHERE " + k.code_column + " = ? AND " +
                  "COALESCE(TRIM(" + k.hint_column + "), '') = ?",
              {Trim(code), Trim(hint)});
}

bool KeySetInUse(db::Connection& data, const std::string& setid) {
  return data.Scalar("SELECT COUNT(*) FROM GRPKEYSET WHERE SETID = ?", {Trim(setid)}).AsInt() > 0;
}

Refusal<KeySetField> KeySetPickListProblem(db::Connection& pub, db::Connection& data,
                                           bool add_mode) {
  using R = Refusal<KeySetField>;
  // True when the table has no rows at all.
  auto empty = [](db::Connection& c, const char* table) {
    return c.Scalar(std::string("SELECT COUNT(*) FROM ") + table).AsInt() == 0;
  };
  // Without an account in the data database there is nothing to collect into, so this is reported
  // before any code table.
  if (empty(data, "ACCOUNT")) {
    return R::Of("未設定往來銀行帳號，請檢核。", KeySetField::kAccount, BoxKind::kNotice);
  }
  struct List {
    const char* table;
    const char* message;
    KeySetField field;
  };
  const List transfer{"BUSSINESSCODE", "未設定轉帳類別，請檢核。", KeySetField::kTransfer};
  const List pay_type{"ACMPAYTYPE", "未設定繳費類別，請檢核。", KeySetField::kPayType};
  const List pay_code{"ACMPAYCODE", "未設定費用代號，請檢核。", KeySetField::kPayCode};
  const List add_order[] = {transfer, pay_type, pay_code};
  const List edit_order[] = {pay_type, pay_code, transfer};
  // The first empty table in the form's field order is reported: transfer type first when adding,
  // last when editing.
  for (const List& list : add_mode ? add_order : edit_order) {
    if (empty(pub, list.table)) return R::Of(list.message, list.field, BoxKind::kNotice);
  }
  return R::None();
}

KeySetSave SaveKeySet(db::Connection& data, const KeySetForm& f) {
  // SETID is trimmed and upper-cased before every check, so "k1 " and "K1" count as the same set.
  const std::string setid = ToUpperAscii(Trim(f.SETID));
  if (f.add_mode &&
      data.Scalar("SELECT COUNT(*) FROM KEYSET WHERE SETID = ?", {setid}).AsInt() > 0) {
    return {false, "組別代碼重複，請重新輸入。", KeySetField::kSetId};
  }
  if (setid.empty()) return {false, "組別代碼不得空白", KeySetField::kSetId};
  if (!IsAlnum(setid) || setid.size() > 10) {
    return {false, "組別代碼只能輸入英數字（最長10位）", KeySetField::kSetId};
  }
  if (Trim(f.ACTIN).empty()) return {false, "入帳帳號不得空白", KeySetField::kAccount};
  const std::string trn = Trim(f.TRNTYPE), pay = Trim(f.PAYTYPE), code = Trim(f.PAYCODE);
  if (trn.empty()) return {false, "轉帳類別不得空白", KeySetField::kTransfer};
  // The three codes are checked for exact length only, in the form's field order.
  if (trn.size() != 3) return {false, "轉帳類別須為三碼英數字", KeySetField::kTransfer};
  if (pay.empty()) return {false, "繳費類別不得空白", KeySetField::kPayType};
  if (pay.size() != 5) return {false, "繳費類別須為五碼英數字", KeySetField::kPayType};
  if (code.empty()) return {false, "費用代號不得空白", KeySetField::kPayCode};
  if (code.size() != 4) return {false, "費用代號須為四碼英數字", KeySetField::kPayCode};
  if (f.add_mode) {
    data.Execute(
        "INSERT INTO KEYSET (SETID, SETNAME, TRNTYPE, PAYTYPE, PAYCODE, ACTIN) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {setid, Trim(f.SETNAME), trn, pay, code, Trim(f.ACTIN)});
  } else {
    // A set referenced in GRPKEYSET cannot be edited. The update matches PKIND and does not write
    // SETID, so an edit never renames a set.
    if (KeySetInUse(data, setid)) {
      return {false, "群組鍵值已使用此組別，無法進行此操作。", KeySetField::kNone};
    }
    data.Execute(
        "UPDATE KEYSET SET SETNAME = ?, TRNTYPE = ?, PAYTYPE = ?, PAYCODE = ?, ACTIN = ? "
        "WHERE PKIND = ?",
        {Trim(f.SETNAME), trn, pay, code, Trim(f.ACTIN), static_cast<long long>(f.PKIND)});
  }
  return {true, "存檔成功", KeySetField::kNone};
}

std::string DeleteKeySet(db::Connection& data, const std::string& setid) {
  // The in-use check runs before the delete's transaction starts.
  if (KeySetInUse(data, setid)) return "群組鍵值已使用此組別，無法刪除。";
  try {
    db::Transaction tx(data, db::TxMode::kImmediate);
    data.Execute("DELETE FROM KEYSET WHERE SETID = ?", {Trim(setid)});
    tx.Commit();
  } catch (const db::Error&) {
    // Any database error during the delete comes back as a message; an empty string means the set
    // was deleted.
    return "資料刪除時發生錯誤！";
  }
  return {};
}

}  // namespace duvo::authorization

namespace duvo::authorization {
namespace {

// Where one key-set field's pick list comes from.
struct ChoiceSource {
  const char* column;
  bool data_db;  // else the shared database
  const char* query;
};

// Three lists come from the shared database and the collecting accounts from the data database;
// each query names its columns C and H.
const ChoiceSource kChoiceSources[] = {
    {"TRNTYPE", false,
     "SELECT BUSSINESSCODE AS C, CODEHINT AS H FROM BUSSINESSCODE ORDER BY BUSSINESSCODE"},
    {"PAYTYPE", false, "SELECT TYPE AS C, TYPEHINT AS H FROM ACMPAYTYPE ORDER BY TYPEINDEX, TYPE"},
    {"PAYCODE", false,
     "SELECT CODE AS C, CODEHINT AS H FROM ACMPAYCODE ORDER BY CODEINDEXKEY, CODE"},
    {"ACTIN", true, "SELECT AMACNO AS C, AMNAME AS H FROM ACCOUNT ORDER BY AMACNO"},
};

// A NULL scalar becomes nullopt, so the navigation functions can tell "no such set".
std::optional<std::int64_t> IdOf(const db::Value& v) {
  if (v.is_null()) return std::nullopt;
  return v.AsInt();
}

}  // namespace

// The entries are read first, then the work table is emptied and refilled inside one transaction,
// so it is replaced as a whole.
void FillCodeWorkTable(db::Connection& pub, db::Connection& work, int kind) {
  const std::vector<CodeEntry> entries = CodeEntries(pub, kind);
  db::Transaction tx(work);
  EmptyWorkTable(work, "WkAcmSet");
  for (const CodeEntry& e : entries) {
    work.Execute("INSERT INTO WkAcmSet (WKCODE, WKCODEHINT) VALUES (?, ?)", {e.code, e.hint});
  }
  tx.Commit();
}

// A column with no source gives an empty list.
std::vector<CodeEntry> KeySetChoices(db::Connection& pub, db::Connection& data,
                                     const std::string& column) {
  std::vector<CodeEntry> choices;
  for (const ChoiceSource& source : kChoiceSources) {
    if (column != source.column) continue;
    (source.data_db ? data : pub).QueryEach(source.query, {}, [&choices](const db::Row& r) {
      choices.push_back({Trim(r.Text("C")), Trim(r.Text("H"))});
      return true;
    });
  }
  return choices;
}

// The loaded form is always in edit mode, keyed by PKIND.
std::optional<KeySetForm> LoadKeySet(db::Connection& data, std::int64_t pkind) {
  std::unique_ptr<db::Row> row =
      data.QueryOne("SELECT * FROM KEYSET WHERE PKIND = ?", {static_cast<long long>(pkind)});
  if (!row) return std::nullopt;
  KeySetForm form;
  form.add_mode = false;
  form.PKIND = pkind;
  form.SETID = Trim(row->Text("SETID"));
  form.SETNAME = Trim(row->Text("SETNAME"));
  form.TRNTYPE = Trim(row->Text("TRNTYPE"));
  form.PAYTYPE = Trim(row->Text("PAYTYPE"));
  form.PAYCODE = Trim(row->Text("PAYCODE"));
  form.ACTIN = Trim(row->Text("ACTIN"));
  return form;
}

// Picks the first set after the deleted SETID, or failing that the last one before it. With K1 and
// K3 left after deleting K2, that gives K3; after deleting the last set, the one before it.
std::optional<std::int64_t> KeySetAfterDelete(db::Connection& data, const std::string& setid) {
  if (auto next =
          IdOf(data.Scalar("SELECT PKIND FROM KEYSET WHERE SETID > ? ORDER BY SETID", {setid}))) {
    return next;
  }
  return IdOf(data.Scalar("SELECT PKIND FROM KEYSET WHERE SETID < ? ORDER BY SETID DESC", {setid}));
}

// Only the sign of delta matters; sets used by any group are skipped, so stepping lands only on
// sets that can be edited.
std::optional<std::int64_t> StepKeySet(db::Connection& data, const std::string& setid, int delta) {
  return IdOf(data.Scalar(delta < 0 ? "SELECT PKIND FROM KEYSET WHERE SETID < ? AND SETID NOT IN "
                                      "(SELECT SETID FROM GRPKEYSET) ORDER BY SETID DESC"
                                    : "SELECT PKIND FROM KEYSET WHERE SETID > ? AND SETID NOT IN "
                                      "(SELECT SETID FROM GRPKEYSET) ORDER BY SETID",
                          {setid}));
}

bool AnyKeySet(db::Connection& data) {
  return data.Scalar("SELECT COUNT(*) FROM KEYSET").AsInt() > 0;
}

}  // namespace duvo::authorization
