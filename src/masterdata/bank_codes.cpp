/*
 * Loads the bank list and the participating list into BANKID on the public connection, and
 * supports the save and the searches of the bank-code window. ImportBankFiles reads both files and
 * builds a ParticipatingList. It converts a byte-order-marked bank list to Big5 and writes it
 * back, then parses it with ParseBankList. In one transaction it deletes every BANKID row and
 * inserts each parsed record that takes part. SaveBank checks an edit in the window's order before
 * writing one row, and each search returns the BKPKEY of the first matching row in code order, or
 * 0.
 */
#include "masterdata/bank_codes.h"

#include <map>

#include "core/checks.h"
#include "core/text_file.h"
#include "shared/atomic_file.h"
#include "shared/big5_codec.h"
#include "shared/strings.h"
#include "core/fail_point.h"

namespace duvo::masterdata {
namespace {

constexpr char kFormatError[] = "檔案格式錯誤。";
constexpr char kParticipatingFormatError[] = "檔案格式錯誤。（參加行代碼檔案）";

// Bytes [from, from + length) of a line, as far as the line reaches.
std::string_view Field(std::string_view line, std::size_t from, std::size_t length) {
  // A field that starts past the end is empty, and one that runs past the end is cut short: on a
  // 60-byte line, Field(line, 100, 12) is empty and Field(line, 59, 40) is the last byte.
  if (from >= line.size()) return {};
  return line.substr(from, length);
}

// A text field of the bank list: Big5 to UTF-8, trimmed, full-width blanks removed, trimmed.
bool TextField(std::string_view bytes, bool remove_wide_blanks, std::string* out) {
  // Bytes that are not valid Big5 make ParseBankList refuse the whole list as a format error.
  std::optional<std::string> text = FromBig5(bytes);
  if (!text) return false;
  std::string value = Trim(*text);
  // Full-width blanks are removed inside the text as well as at its ends, and the result is
  // trimmed again.
  if (remove_wide_blanks) value = Trim(ReplaceAll(value, "　", ""));
  *out = std::move(value);
  return true;
}

bool AllDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

ParticipatingList::ParticipatingList(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    // Every line is read both ways: its first 3 characters admit that bank with all its
    // branches, its first 7 admit that branch. A branch line therefore admits its whole bank
    // too, as the bank publishes the list to be read.
    const std::string bank = Trim(line.substr(0, std::min<std::size_t>(3, line.size())));
    const std::string branch = Trim(line.substr(0, std::min<std::size_t>(7, line.size())));
    // Rows hold digits only, so text that is no code cannot match and is not kept.
    if (bank.size() == 3 && AllDigits(bank)) banks_.insert(bank);
    // A 3-character branch key matches a bank's own row, whose branch is empty: " 812" keeps "812"
    // here, although its first three characters, trimmed to "81", are dropped above.
    if ((branch.size() == 3 || branch.size() == 7) && AllDigits(branch)) branches_.insert(branch);
  }
}

bool ParticipatingList::Participates(const std::string& bank, const std::string& branch) const {
  // Joining bank and branch lets a 3-digit entry match a bank row and a 7-digit entry match a
  // branch row.
  return banks_.count(bank) > 0 || branches_.count(bank + branch) > 0;
}

BankListParse ParseBankList(std::string_view big5) {
  BankListParse result;
  const std::vector<std::string> lines = SplitLines(big5);
  // Only the first line must be non-blank; blank lines after it are skipped.
  if (lines.empty() || Trim(lines.front()).empty()) {
    result.message = "第1行空白";
    return result;
  }
  std::map<std::string, std::string> first_names;  // bank code -> name of its first bank line
  std::string last_code;
  std::string last_name;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (Trim(line).empty()) continue;
    // The line number in the message counts from 1 and includes skipped blank lines.
    const std::string where = "（第" + std::to_string(n + 1) + "行）";
    // Bytes 1 to 7 hold the code after the leading digit at byte 0; byte 8 is never read.
    const std::string code = Trim(Field(line, 1, 7));
    // A digit first, then the code: 3 digits for a bank, 7 for a branch.
    if (line[0] < '0' || line[0] > '9' || !IsPlainNumber(code) || !AllDigits(code) ||
        (code.size() != 3 && code.size() != 7)) {
      result.message = std::string(kFormatError) + where;
      return result;
    }
    BankRecord r;
    std::string name;
    // The name is read at bytes 9 to 48, the address at 59 to 98 and the telephone at 100 to 111;
    // the telephone keeps its full-width blanks.
    if (!TextField(Field(line, 9, 40), true, &name) ||
        !TextField(Field(line, 59, 40), true, &r.BKADDR) ||
        !TextField(Field(line, 100, 12), false, &r.BKBRTEL)) {
      result.message = std::string(kFormatError) + where;
      return result;
    }
    r.BKID = code.substr(0, 3);
    if (code.size() == 3) {
      r.BKNAME = name;
      last_code = code;
      last_name = name;
      // emplace keeps the first name when a bank code appears on more than one line.
      first_names.emplace(code, name);
    } else {
      r.BKBRANCH = code.substr(3, 4);
      // Only branch lines read a short name, at bytes 49 to 58.
      if (!TextField(Field(line, 49, 10), true, &r.BKSHORTNAME)) {
        result.message = std::string(kFormatError) + where;
        return result;
      }
      // A branch normally takes the name of the latest bank line. If its own code differs from
      // that line's, it takes the name from an earlier line for its code; a bank with no line at
      // all keeps the latest bank's name.
      std::string bank_name = last_name;
      if (r.BKID != last_code) {
        auto it = first_names.find(r.BKID);
        if (it != first_names.end()) bank_name = it->second;
      }
      r.BKNAME = bank_name + " " + name;
    }
    result.records.push_back(std::move(r));
  }
  result.ok = true;
  return result;
}

BankImport ImportBankFiles(db::Connection& pub, const std::filesystem::path& bank_list,
                           const std::filesystem::path& participating) {
  BankImport result;
  auto fail = [&result](const std::string& reason) {
    // An empty reason yields kBankImportFailed alone.
    result.message = std::string(kBankImportFailed) + (reason.empty() ? "" : "\n" + reason);
    return result;
  };
  std::string participating_bytes;
  // The participating file is read first, so when both files are missing its message is the one
  // reported.
  if (!ReadWholeFile(participating, &participating_bytes)) {
    return fail("參加行代碼檔案不存在,請檢核");
  }
  TextFileContent list = ReadTextFileWithBom(bank_list);
  if (!list.ok) return fail("銀行代碼檔案不存在,請檢核");
  // A list that names no bank (an empty download, a binary file) would drop every row: it is
  // refused before the table is touched. Text never holds a NUL byte.
  const ParticipatingList taking_part(SplitLines(participating_bytes));
  if (taking_part.size() == 0 || participating_bytes.find('\0') != std::string::npos) {
    return fail(kParticipatingFormatError);
  }
  // Only these two encodings are converted; any other list is taken to be Big5 already.
  if (list.encoding == TextEncoding::kUtf8 || list.encoding == TextEncoding::kUtf16Le) {
    std::optional<std::string> utf8 = list.encoding == TextEncoding::kUtf8
                                          ? std::optional<std::string>(list.bytes)
                                          : Utf16LeToUtf8(list.bytes);
    std::optional<std::string> big5 = utf8 ? ToBig5(*utf8) : std::nullopt;
    if (!big5) return fail(kFormatError);
    std::string error;
    // The rewrite happens before parsing, so the file on disk is Big5 even when the parse then
    // refuses it.
    if (!WriteFileAtomically(bank_list, *big5, &error)) return fail(error);
    list.bytes = std::move(*big5);
  }
  BankListParse parsed = ParseBankList(list.bytes);
  if (!parsed.ok) return fail(parsed.message);
  try {
    // The delete and every insert up to Commit share one transaction; a db::Error leaves this
    // scope before Commit and becomes the failure reason.
    db::Transaction tx(pub, db::TxMode::kImmediate);
    pub.Execute("DELETE FROM BANKID");
    for (const BankRecord& r : parsed.records) {
      // On success rows plus dropped equals the number of parsed records.
      if (!taking_part.Participates(r.BKID, r.BKBRANCH)) {
        ++result.dropped;
        continue;
      }
      pub.Execute(
          "INSERT INTO BANKID (BKID, BKBRANCH, BKNAME, BKSHORTNAME, BKADDR, BKBRTEL) "
          "VALUES (?, ?, ?, ?, ?, ?)",
          {r.BKID, r.BKBRANCH, r.BKNAME, r.BKSHORTNAME, r.BKADDR, r.BKBRTEL});
      ++result.rows;
    }
    FailPoint("banks_import.before_commit");
    tx.Commit();
    FailPoint("banks_import.after_commit");
  } catch (const db::Error& e) {
    return fail(e.what());
  }
  result.ok = true;
  result.message = kBankImportDone;
  return result;
}

std::int64_t FindBank(db::Connection& pub, const std::string& bank, const std::string& branch) {
  return pub
      .Scalar("SELECT BKPKEY FROM BANKID WHERE BKID = ? AND BKBRANCH = ? ORDER BY BKPKEY",
              {Trim(bank), Trim(branch)})
      .AsInt();
}

BankSave SaveBank(db::Connection& pub, const BankEdit& edit, bool confirmed_blank_branch) {
  BankSave r;
  const BankRecord& rec = edit.record;
  const std::string bank = Trim(rec.BKID);
  const std::string branch = Trim(rec.BKBRANCH);
  if (bank.empty()) {
    r.message = "銀行碼欄位不得空白!!\n";
    r.title = "警告視窗";
    r.focus = BankField::kCode;
    return r;
  }
  if (Trim(rec.BKNAME).empty()) {
    r.message = "銀行名稱欄位不得空白!!\n";
    r.title = "警告視窗";
    r.focus = BankField::kName;
    return r;
  }
  if (edit.add_mode) {
    // With a blank branch, any row of that bank counts as a duplicate; ORDER BY BKBRANCH puts the
    // bank's own row, with its empty branch, first when it exists.
    const std::int64_t existing =
        branch.empty()
            ? pub.Scalar("SELECT BKPKEY FROM BANKID WHERE BKID = ? ORDER BY BKBRANCH, BKPKEY",
                         {bank})
                  .AsInt()
            : FindBank(pub, bank, branch);
    if (existing != 0) {
      r.message = "銀行帳號資料重覆!!\n";
      r.title = "訊息視窗";
      r.box = BoxKind::kInfo;
      r.focus = BankField::kName;
      r.existing_pkey = existing;
      return r;
    }
    // The confirmation is asked only after the duplicate check, so a duplicate is reported even
    // when the clerk already confirmed.
    if (branch.empty() && !confirmed_blank_branch) {
      r.needs_confirmation = true;
      r.message = "分行碼空白,是否儲存?";
      r.title = "警告視窗";
      return r;
    }
    pub.Execute(
        "INSERT INTO BANKID (BKID, BKBRANCH, BKNAME, BKSHORTNAME, BKADDR, BKBRTEL) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {bank, branch, Trim(rec.BKNAME), Trim(rec.BKSHORTNAME), Trim(rec.BKADDR),
         Trim(rec.BKBRTEL)});
  } else {
    // Edit mode runs no duplicate check and keeps the code and branch; it rewrites the four text
    // columns of row BKPKEY.
    pub.Execute(
        "UPDATE BANKID SET BKNAME = ?, BKSHORTNAME = ?, BKADDR = ?, BKBRTEL = ? WHERE BKPKEY = ?",
        {Trim(rec.BKNAME), Trim(rec.BKSHORTNAME), Trim(rec.BKADDR), Trim(rec.BKBRTEL),
         static_cast<long long>(edit.BKPKEY)});
  }
  r.ok = true;
  return r;
}

std::string LikeContains(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    // "5%_" becomes "%5\%\_%", which the queries below read with ESCAPE '\'.
    if (c == '%' || c == '_' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return "%" + escaped + "%";
}

std::int64_t SearchByCode(db::Connection& pub, const std::string& raw) {
  const std::string digits = Trim(raw);
  if (digits.empty()) return 0;
  // Fewer than three digits match the start of any BKID, so "0" yields the lowest code beginning
  // with 0, and that bank's own row when it has one.
  if (digits.size() < 3) {
    return pub
        .Scalar("SELECT BKPKEY FROM BANKID WHERE substr(BKID, 1, ?) = ? ORDER BY BKID, BKBRANCH",
                {static_cast<long long>(digits.size()), digits})
        .AsInt();
  }
  if (digits.size() == 3) return FindBank(pub, digits, "");
  // "004005" searches bank 004 for a branch beginning "005", such as 0059.
  const std::string rest = digits.substr(3);
  return pub
      .Scalar(
          "SELECT BKPKEY FROM BANKID WHERE BKID = ? AND substr(BKBRANCH, 1, ?) = ? "
          "ORDER BY BKID, BKBRANCH",
          {digits.substr(0, 3), static_cast<long long>(rest.size()), rest})
      .AsInt();
}

std::int64_t SearchByName(db::Connection& pub, const std::string& text) {
  if (Trim(text).empty()) return 0;
  return pub
      .Scalar(
          "SELECT BKPKEY FROM BANKID WHERE BKBRANCH = '' AND BKNAME LIKE ? ESCAPE '\\' "
          "ORDER BY BKID, BKBRANCH",
          {LikeContains(text)})
      .AsInt();
}

std::int64_t SearchByShortName(db::Connection& pub, const std::string& text) {
  if (Trim(text).empty()) return 0;
  return pub
      .Scalar("SELECT BKPKEY FROM BANKID WHERE BKSHORTNAME LIKE ? ESCAPE '\\' "
              "ORDER BY BKID, BKBRANCH",
              {LikeContains(text)})
      .AsInt();
}

std::int64_t SearchBranchByName(db::Connection& pub, const std::string& bank,
                                const std::string& text) {
  if (Trim(text).empty()) return 0;
  return pub
      .Scalar(
          "SELECT BKPKEY FROM BANKID WHERE BKID = ? AND BKBRANCH <> '' AND BKNAME LIKE ? "
          "ESCAPE '\\' ORDER BY BKID, BKBRANCH",
          {Trim(bank), LikeContains(text)})
      .AsInt();
}

}  // namespace duvo::masterdata
