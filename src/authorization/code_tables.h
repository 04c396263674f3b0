// The code tables of the payment service (transfer types, payment types, fee codes) and the
// company's key sets that bundle one of each with an inbound account.
#ifndef DUVO_AUTHORIZATION_CODE_TABLES_H_
#define DUVO_AUTHORIZATION_CODE_TABLES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/refusal.h"

namespace duvo::authorization {

// Kinds of the code window: 0 payment types, 1 fee codes, 2 transfer types.
struct CodeKind {
  int kind;
  const char* title;   // "繳費類別     設定"
  const char* label;   // "繳費類別"
  std::size_t length;  // digits of a code
  const char* table;
  const char* code_column;
  const char* hint_column;
};
const CodeKind& Kind(int kind);

struct CodeEntry {
  std::string code;
  std::string hint;
};
std::vector<CodeEntry> CodeEntries(db::Connection& pub, int kind);

// The refusal for a code as typed (title "提示視窗"), or empty.
std::string CheckCode(int kind, const std::string& code);

struct [[nodiscard]] CodeSave {
  bool ok = false;
  std::string message;
  bool needs_overwrite_answer = false;  // "資料已存在，是否覆蓋？"
};
// insert: a new code (an existing one asks first; overwrite = the clerk said Yes); otherwise the
// description of the row with that code and old description changes.
CodeSave SaveCode(db::Connection& pub, int kind, const std::string& code, const std::string& hint,
                  bool insert, bool overwrite, const std::string& old_hint = {});
void DeleteCode(db::Connection& pub, int kind, const std::string& code, const std::string& hint);

struct KeySetForm {
  bool add_mode = true;
  std::int64_t PKIND = 0;
  std::string SETID, SETNAME, TRNTYPE, PAYTYPE, PAYCODE, ACTIN;
};
enum class KeySetField { kNone, kSetId, kAccount, kTransfer, kPayType, kPayCode };
struct [[nodiscard]] KeySetSave {
  bool ok = false;
  std::string message;  // "提示視窗"; on success "存檔成功"
  KeySetField focus = KeySetField::kNone;
};
KeySetSave SaveKeySet(db::Connection& data, const KeySetForm& form);
bool KeySetInUse(db::Connection& data, const std::string& setid);
// The first empty pick list ("未設定往來銀行帳號，請檢核。" …) in the order of the mode, or empty.
[[nodiscard]] Refusal<KeySetField> KeySetPickListProblem(db::Connection& pub, db::Connection& data,
                                                         bool add_mode);
// Deletes a key set in a transaction; refused while a group key uses it.
std::string DeleteKeySet(db::Connection& data, const std::string& setid);

// Fills the code window's scratch list (WkAcmSet) with the codes of a kind.
void FillCodeWorkTable(db::Connection& pub, db::Connection& work, int kind);

// One choice of a key set's pick list: the code and its description.
// `column` is the key set's field the list fills: "TRNTYPE", "PAYTYPE", "PAYCODE" or "ACTIN"
// (accounts come from the company database, the codes from the shared one).
[[nodiscard]] std::vector<CodeEntry> KeySetChoices(db::Connection& pub, db::Connection& data,
                                                   const std::string& column);
// The stored key set of a row, or nothing when the row is gone.
[[nodiscard]] std::optional<KeySetForm> LoadKeySet(db::Connection& data, std::int64_t pkind);
// The key set an edit window shows after deleting `setid`: the next one, else the one before.
[[nodiscard]] std::optional<std::int64_t> KeySetAfterDelete(db::Connection& data,
                                                            const std::string& setid);
// The next (delta > 0) or previous key set after `setid` that no group key uses (those cannot
// be edited, so stepping passes over them).
[[nodiscard]] std::optional<std::int64_t> StepKeySet(db::Connection& data, const std::string& setid,
                                                     int delta);
[[nodiscard]] bool AnyKeySet(db::Connection& data);

}  // namespace duvo::authorization

#endif  // DUVO_AUTHORIZATION_CODE_TABLES_H_
