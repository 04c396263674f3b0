// The participating banks and branches (table BANKID): reading the bank list and the
// participating list, and the rules of the bank-code edit window.
#ifndef DUVO_MASTERDATA_BANK_CODES_H_
#define DUVO_MASTERDATA_BANK_CODES_H_

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/refusal.h"

namespace duvo::masterdata {

struct BankRecord {
  std::string BKID;
  std::string BKBRANCH;
  std::string BKNAME;
  std::string BKSHORTNAME;
  std::string BKADDR;
  std::string BKBRTEL;
};

// Which banks (3 digits) and branches (bank + branch, 7 digits) take part.
class ParticipatingList {
 public:
  explicit ParticipatingList(const std::vector<std::string>& lines);
  bool Participates(const std::string& bank, const std::string& branch) const;
  std::size_t size() const { return banks_.size() + branches_.size(); }

 private:
  std::set<std::string> banks_;
  std::set<std::string> branches_;
};

struct BankListParse {
  bool ok = false;
  std::string message;  // "檔案格式錯誤。" and where
  std::vector<BankRecord> records;
};

// The records of a bank list (Big5 bytes without byte-order mark). Every non-blank line is a
// record: a digit, the code (3 digits: a bank; 7: a branch), the name, short name, address and
// telephone at their byte positions. A branch takes the name of its bank's line (or of the last
// bank line before it).
BankListParse ParseBankList(std::string_view big5);

inline constexpr char kBankImportDone[] = "銀行代碼檔案讀取完畢!!";
inline constexpr char kBankImportFailed[] = "銀行代碼檔案轉入失敗";

struct BankImport {
  bool ok = false;
  std::string message;  // kBankImportDone, or kBankImportFailed with the reason on a new line
  std::size_t rows = 0;      // rows now in BANKID
  std::size_t dropped = 0;   // records of banks that do not take part
};

// Replaces BANKID with the participating rows of the bank list, in one transaction; a refused
// file leaves the table as it was. A participating list that names no bank or branch, or holds
// binary bytes, is refused. A bank list with a UTF-8 or UTF-16 LE byte-order mark is first
// converted to Big5 and written back without the mark.
BankImport ImportBankFiles(db::Connection& pub, const std::filesystem::path& bank_list,
                           const std::filesystem::path& participating);

// The edit window's save: checks in order and writes. Messages keep the window's wording.
struct BankEdit {
  bool add_mode = true;
  std::int64_t BKPKEY = 0;  // edit mode: the row
  BankRecord record;
};
enum class BankField { kNone, kCode, kName };
struct [[nodiscard]] BankSave {
  bool ok = false;
  bool needs_confirmation = false;  // "分行碼空白,是否儲存?" must be answered first
  std::string message;
  std::string title;
  BankField focus = BankField::kNone;
  std::int64_t existing_pkey = 0;  // "銀行帳號資料重覆!!": the row to show instead
  BoxKind box = BoxKind::kWarning;  // the box of `title`
};
// confirmed_blank_branch: the clerk answered Yes to "分行碼空白,是否儲存?".
BankSave SaveBank(db::Connection& pub, const BankEdit& edit, bool confirmed_blank_branch);
// The row with that code and branch, or 0.
std::int64_t FindBank(db::Connection& pub, const std::string& bank, const std::string& branch);

// Search of the bank-code window: the row to move to, or 0.
std::int64_t SearchByCode(db::Connection& pub, const std::string& digits);
std::int64_t SearchByName(db::Connection& pub, const std::string& text);
std::int64_t SearchByShortName(db::Connection& pub, const std::string& text);
std::int64_t SearchBranchByName(db::Connection& pub, const std::string& bank,
                                const std::string& text);

// A value for a LIKE pattern "%text%" with the wildcards of the text taken literally.
std::string LikeContains(const std::string& text);

}  // namespace duvo::masterdata

#endif  // DUVO_MASTERDATA_BANK_CODES_H_
