// The code tables of the payment service (transfer types, payment types, fee codes) and the
// company's key sets that bundle one of each with an inbound account.
#ifndef DUVO_AUTHORIZATION_CODE_TABLES_H_
#define DUVO_AUTHORIZATION_CODE_TABLES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/db/connection.h"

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

struct CodeSave {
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
struct KeySetSave {
  bool ok = false;
  std::string message;  // "提示視窗"; on success "存檔成功"
  KeySetField focus = KeySetField::kNone;
};
KeySetSave SaveKeySet(db::Connection& data, const KeySetForm& form);
bool KeySetInUse(db::Connection& data, const std::string& setid);
// The first empty pick list ("未設定往來銀行帳號，請檢核。" …) in the order of the mode, or empty.
std::string KeySetPickListProblem(db::Connection& pub, db::Connection& data, bool add_mode);
// Deletes a key set in a transaction; refused while a group key uses it.
std::string DeleteKeySet(db::Connection& data, const std::string& setid);

}  // namespace duvo::authorization

#endif  // DUVO_AUTHORIZATION_CODE_TABLES_H_
