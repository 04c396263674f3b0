/*
 * Reads a fixed-width ACH result file of 160-character detail records, skipping its first and last
 * lines, and checks each transaction against the customer's own data, the list of participating
 * banks and amount rules. Each transaction is also given a write-off number not yet used in
 * ACMPAY. The checked rows are written to the WkAcmPay scratch table for the grid and can be read
 * back after the clerk toggles them. ImportAchRows writes the selected rows that have no problems
 * into ACMPAY, one transaction per row, asking a DuplicatePolicy about matching records. The
 * module also renders the successes or failures as a printed report, a sheet or a fixed-width text
 * file.
 */
#include "debit/ach_debit.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_set>

#include "core/app_state.h"
#include "core/checks.h"
#include "core/dates.h"
#include "core/file_register.h"
#include "core/statements.h"
#include "core/tdbase.h"
#include "core/text_file.h"
#include "debit/records.h"
#include "debit/result_import.h"
#include "shared/big5_codec.h"
#include "shared/strings.h"

namespace duvo::debit {

const RecordLayout& AchTransactionLayout() {
  // Only the named fields are read; the others belong to the bank's clearing and say nothing
  // about the payer.
  static const RecordLayout layout(
      "明細資料", 160,
      {
          {"kind", 1, FieldKind::kText, FieldChars::kAlnum, "", "交易類別"},
          {"", 2, FieldKind::kText, FieldChars::kBig5, "", ""},
          {"", 3, FieldKind::kText, FieldChars::kBig5, "", ""},
          {"", 6, FieldKind::kText, FieldChars::kBig5, "", ""},
          {"first_bank", 7, FieldKind::kNumber, FieldChars::kDigits, "", "發動行代號"},
          {"first_account", 14, FieldKind::kNumber, FieldChars::kDigits, "", "發動者帳號"},
          {"second_bank", 7, FieldKind::kNumber, FieldChars::kDigits, "", "收受行代號"},
          {"second_account", 14, FieldKind::kNumber, FieldChars::kDigits, "", "收受者帳號"},
          {"amount", 10, FieldKind::kNumber, FieldChars::kDigits, "", "金額"},
          {"", 2, FieldKind::kText, FieldChars::kBig5, "", ""},
          {"", 1, FieldKind::kText, FieldChars::kBig5, "", ""},
          {"", 10, FieldKind::kText, FieldChars::kBig5, "", ""},
          {"id_no", 10, FieldKind::kText, FieldChars::kAlnum, "", "收受者統編/身分證號碼"},
          {"", 6, FieldKind::kText, FieldChars::kBig5, "", ""},
          {"", 8, FieldKind::kText, FieldChars::kBig5, "", ""},
          {"", 6, FieldKind::kText, FieldChars::kBig5, "", ""},
          {"", 1, FieldKind::kText, FieldChars::kBig5, "", ""},
          {"customer", 20, FieldKind::kText, FieldChars::kBig5, "", "用戶編號"},
          {"memo", 20, FieldKind::kText, FieldChars::kBig5, "", "備註"},
          {"", 12, FieldKind::kText, FieldChars::kBig5, "", ""},
      },
      ' ');
  // The field widths add up to 160, the record length given to the layout.
  return layout;
}

namespace {

// The field as far as the line reaches.
std::string Field(std::string_view line, std::string_view name) {
  // A line shorter than the record gives an empty field when the field starts past its end. It
  // gives a partial field when the line ends inside the field, because substr stops at the end of
  // the line.
  const RecordLayout& layout = AchTransactionLayout();
  const std::size_t i = layout.Index(name);
  const std::size_t offset = layout.Offset(i);
  if (offset >= line.size()) return {};
  return ShownBytes(line.substr(offset, layout[i].width));
}

std::string WithoutLeadingZeros3(const std::string& account) {
  // At most three leading zeros are removed, and only when all three are there. For example,
  // "00001234567890" becomes "01234567890", and "1234" is left as it is.
  return account.rfind("000", 0) == 0 ? account.substr(3) : account;
}

std::string ZeroFilled(const std::string& text, std::size_t width) {
  // Text that is already at the width or longer is left as it is. For example, "123" at width 5
  // becomes "00123".
  return text.size() >= width ? text : std::string(width - text.size(), '0') + text;
}

std::string Ad(const std::string& roc) {
  // Trims a ROC-calendar YYYMMDD date and converts it to the AD-calendar YYYYMMDD form stored in
  // ACMPAY.
  return DateStrTx(Trim(roc), kDateRocYYYMMDD, kDateAdYYYYMMDD);
}

}  // namespace

AchTransaction ParseAchLine(std::string_view line, std::size_t line_no) {
  AchTransaction t;
  t.line = line_no;
  t.kind = Field(line, "kind");
  // The kind chooses which bank and account pair belongs to the payer. Any other kind leaves the
  // bank empty, and CheckAchTransactions then reports it as a bank that does not participate.
  if (t.kind == "R") {
    t.bank_branch = Field(line, "first_bank");
    t.account = Field(line, "first_account");
  } else if (t.kind == "N") {
    t.bank_branch = Field(line, "second_bank");
    t.account = Field(line, "second_account");
  }
  t.amount = Field(line, "amount");
  t.id_no = Field(line, "id_no");
  t.customer = Field(line, "customer");
  t.memo = Field(line, "memo");
  return t;
}

AchFile ParseAchFile(std::string_view bytes) {
  const std::vector<NumberedLine> lines = NonBlankLines(bytes);
  AchFile file;
  // Fewer than three non-blank lines leaves no detail line between the first and the last, so such
  // a file is refused.
  if (lines.size() < 3) {
    file.refusal = AchRefusal::Of(kAchFileTooShort, AchField::kFile, BoxKind::kNotice);
    return file;
  }
  // Every line except the first and the last is read as a transaction. Each keeps its own line
  // number, so blank lines do not shift the numbers used in the reports.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    file.transactions.push_back(ParseAchLine(lines[i].text, lines[i].no));
  }
  return file;
}

AchFile ReadAchFile(const std::filesystem::path& path, db::Connection* data,
                    const FileRegistration& registration) {
  std::error_code ec;
  std::ifstream in;
  // Checking with an error_code keeps a bad path from throwing. Anything that is not a regular
  // file stays unopened and is reported as missing.
  if (std::filesystem::is_regular_file(path, ec)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    AchFile file;
    file.refusal = AchRefusal::Of(kAchFileMissing, AchField::kFile);
    return file;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  AchFile file = ParseAchFile(bytes);
  // Only files refused after parsing are registered. A missing file returns before this point, and
  // a null connection skips registration.
  if (file.refusal && data != nullptr) {
    RegisterRefusedFile(*data, path, {kFileAchDebit, {}, 0, 0, {}, registration.user, {}, {}},
                        file.refusal.message, RegistrationClock(registration));
  }
  return file;
}

std::vector<AchRow> CheckAchTransactions(db::Connection& data, db::Connection& pub,
                                         const std::vector<AchTransaction>& transactions) {
  // Write-off numbers already used, read once: the search below runs for every row.
  std::unordered_set<std::string> taken;
  data.QueryEach("SELECT DISTINCT APDCROSSNO FROM ACMPAY", {}, [&taken](const db::Row& r) {
    taken.insert(Trim(r.Text("APDCROSSNO")));
    return true;
  });
  // Write-off numbers are tried from 1 up to this limit. next_free is shared by every row of the
  // call, and each number given out is added to taken. For example, with "1", "2" and "4" already
  // used, three rows get 3, 5 and 6.
  constexpr std::int64_t kCrossNoEnd = 9999999999999999;
  std::int64_t next_free = 1;

  std::vector<AchRow> rows;
  rows.reserve(transactions.size());
  for (const AchTransaction& t : transactions) {
    AchRow row;
    row.line = t.line;
    row.customer = Trim(t.customer);
    row.id_no = Trim(t.id_no);
    const std::string bank_branch = Trim(t.bank_branch);
    // The bank code is the first three characters and the branch the next four.
    row.bank = bank_branch.substr(0, 3);
    row.branch = bank_branch.size() > 3 ? bank_branch.substr(3, 4) : std::string();
    const std::string account = Trim(t.account);
    // The account is stored without three leading zeros, but the full account is what gets
    // compared with the customer's zero-filled account.
    row.account = WithoutLeadingZeros3(account);

    std::string problems;
    std::unique_ptr<db::Row> customer =
        data.QueryOne("SELECT CTNAME, CTIDNO, CTBKID1, CTBRID1, CTACNO1 FROM CTBASE WHERE CTID = ?",
                      {row.customer});
    // Mismatches against the customer record are added with a trailing ", ". The other problems
    // are added with a leading " ,", and only a leading " ," is removed at the end.
    if (customer) {
      row.customer_name = Trim(customer->Text("CTNAME"));
      if (row.id_no != Trim(customer->Text("CTIDNO")))
        problems += "收受者統編/身分證號碼與客戶基本資料不符合, ";
      if (row.bank != Trim(customer->Text("CTBKID1")))
        problems += "轉出銀代碼與客戶基本資料不符合, ";
      if (row.branch != Trim(customer->Text("CTBRID1")))
        problems += "轉出銀行分行代碼與客戶基本資料不符合, ";
      if (account != ZeroFilled(Trim(customer->Text("CTACNO1")), 14))
        problems += "轉出帳號與客戶基本資料不符合, ";
    } else {
      problems += " ,未建立此客戶資料";
    }
    if (!IsValidIdOrBan(row.id_no)) problems += " ,收受者統編/身分證號碼檢核錯誤";
    // An empty branch name from the public database means the bank does not participate.
    row.bank_name = BranchName(pub, row.bank, row.branch);
    if (row.bank.empty() || row.bank_name.empty()) {
      problems += " ,轉出銀行非參加行";
    } else if (row.bank == HomeBankCode() && !IsValidAccountNo(row.account)) {
      problems += " ,轉出帳號檢核錯誤";
    }
    const std::string amount = Trim(t.amount);
    // An amount that is empty, contains any non-digit, or is all zeros is an error, and row.amount
    // stays at its default. Ten digits always fit in int64.
    if (amount.empty() || !IsDigits(amount) || amount.find_first_not_of('0') == std::string::npos) {
      problems += " ,金額錯誤";
    } else {
      row.amount = std::stoll(amount);
      if (AboveAmountLimit(amount)) problems += std::string(" ,") + kAmountLimitMessage;
    }

    while (next_free < kCrossNoEnd && taken.count(std::to_string(next_free)) > 0) ++next_free;
    if (next_free < kCrossNoEnd) {
      row.cross_no = std::to_string(next_free);
      taken.insert(row.cross_no);
    }
    row.memo = Trim(t.memo);

    if (problems.rfind(" ,", 0) == 0) problems.erase(0, 2);
    row.problems = problems;
    // Rows start out selected exactly when they have no problems.
    row.selected = problems.empty();
    rows.push_back(std::move(row));
  }
  return rows;
}

bool ToggleAchRow(AchRow& row) {
  // A row with problems is forced to unselected and never toggles.
  if (!row.problems.empty()) {
    row.selected = false;
    return false;
  }
  row.selected = !row.selected;
  return true;
}

AchRefusal CheckAchSelection(const std::vector<AchRow>& rows) {
  for (const AchRow& row : rows) {
    // Only a row that is both selected and free of problems counts as a choice.
    if (row.selected && row.problems.empty()) return AchRefusal::None();
  }
  return AchRefusal::Of(kAchNothingSelected, AchField::kNone, BoxKind::kNotice);
}

AchTotals TotalsOf(const std::vector<AchRow>& rows) {
  AchTotals totals;
  // transactions counts every row. errors counts the rows with problems, and the selected figures
  // count only selected rows without problems.
  totals.transactions = rows.size();
  for (const AchRow& row : rows) {
    if (!row.problems.empty()) ++totals.errors;
    if (row.selected && row.problems.empty()) {
      ++totals.selected;
      totals.selected_amount += row.amount;
    }
  }
  return totals;
}

AchRefusal CheckAchImportTarget(const AchImportTarget& target) {
  const std::string pay = Trim(target.pay_date_roc), due = Trim(target.due_date_roc);
  // The checks run in a fixed order, and the first failure is returned together with the field to
  // put the focus on.
  if (pay.empty()) return AchRefusal::Of("請輸入扣帳日期", AchField::kPayDate, BoxKind::kNotice);
  if (!IsValidDate(pay, kDateRocYYYMMDD))
    return AchRefusal::Of("扣帳日期不合法", AchField::kPayDate, BoxKind::kNotice);
  if (due.empty()) return AchRefusal::Of("請輸入繳款期限", AchField::kDueDate, BoxKind::kNotice);
  if (!IsValidDate(due, kDateRocYYYMMDD))
    return AchRefusal::Of("繳款期限不合法", AchField::kDueDate, BoxKind::kNotice);
  if (Trim(target.group).empty())
    return AchRefusal::Of("請選擇群組", AchField::kGroup, BoxKind::kNotice);
  return AchRefusal::None();
}

std::string AchDuplicateDescription(const std::string& pay_date_ad, const std::string& account,
                                    const std::string& pay_type, const std::string& pay_code) {
  // Each item goes on its own line, with CRLF line endings.
  return " 扣帳日： : " + pay_date_ad + "\r\n" + " 轉出帳號： " + " " + account + "\r\n" +
         " 繳費類別： " + " " + pay_type + "\r\n" + " 費用代號： " + " " + pay_code + "\r\n";
}

std::string AchImportFailure(const std::string& customer, const std::string& reason) {
  return "用戶編號 " + customer + " 匯入失敗：" + reason;
}

namespace {

// What one row came to.
enum class RowOutcome { kInserted, kOverwritten, kSkipped, kStopped };

// What every record of an import shares: the target with what its group's key set gives.
struct AchImportContext {
  // The dates are stored in the AD-calendar form, and the last five fields come from the group's
  // key set.
  std::string company_code, group, pay_date, due_date;
  std::string transfer_type, pay_type, pay_code, in_bank, in_account;
  std::string user;
};

// Writes one row as a record, in its own transaction: the day's counter moves with its record,
// and an error rolls back this record alone. Database errors are thrown.
RowOutcome ImportAchRow(db::Connection& data, const AchImportContext& c, const AchRow& row,
                        const Clock& clock, DuplicatePolicy& duplicates, std::string* seq) {
  const LocalDateTime now = clock.Now();
  const std::string today = clock.TodayAD();
  // A duplicate is an entered record with the same pay date, account, pay type, fee code, ID and
  // amount. The ordering makes the record with the lowest APDSEQ the one that gets overwritten.
  std::unique_ptr<db::Row> found = data.QueryOne(
      "SELECT APDSEQ FROM ACMPAY WHERE APDPAYDATE = ? AND APDBKACTOUT = ? AND APDPAYTYPE = ? "
      "AND APDPAYCODE = ? AND APDOTHERSNID = ? AND APDCASH = ? AND APDSTAT = ? "
      "ORDER BY APDSEQ",
      {c.pay_date, row.account, c.pay_type, c.pay_code, row.id_no,
       static_cast<long long>(row.amount), kStatEntered});
  std::string overwrite;
  if (found) {
    // The question is asked before the write begins, so no lock is held while the clerk
    // thinks it over.
    const DuplicateAction action =
        duplicates.Decide(AchDuplicateDescription(c.pay_date, row.account, c.pay_type, c.pay_code));
    if (action == DuplicateAction::kSkip) return RowOutcome::kSkipped;
    if (action == DuplicateAction::kBreak) return RowOutcome::kStopped;
    // Any other action leaves overwrite empty, so the row is inserted as a new record.
    if (action == DuplicateAction::kCover) overwrite = Trim(found->Text("APDSEQ"));
  }

  // The values follow the order of kColumns exactly. The customer's name fills both the other
  // party's name and the account name.
  db::Params values = {c.company_code,
                       today,
                       c.pay_date,
                       row.customer,
                       row.customer_name,
                       row.bank + row.branch,
                       row.account,
                       row.customer_name,
                       row.id_no,
                       c.group,
                       c.transfer_type,
                       c.pay_type,
                       c.pay_code,
                       c.in_bank,
                       c.in_account,
                       static_cast<long long>(row.amount),
                       row.cross_no,
                       c.due_date,
                       row.memo,
                       kOriginAch,
                       c.user,
                       c.user,
                       ShortDateText(now),
                       DateTimeText(now),
                       kStatEntered};
  static constexpr char kColumns[] =
      "APDCOMNO, APDKEYDATE, APDPAYDATE, APDCTID, APDOTHERNAME, APDBKBROUT, APDBKACTOUT, "
      "APDBKACTNAMEOUT, APDOTHERSNID, APDGRPCODE, APDTYPE, APDPAYTYPE, APDPAYCODE, APDBKBRIN, "
      "APDBKACTIN, APDCASH, APDCROSSNO, APDDUEDATE, APDREMARK, APDCOMEFROM, APDAUTH, "
      "APDMODIFIER, APDTIME1, APDTIME2, APDSTAT";
  // The transaction starts before the counter is read, so the day's counter and the new record are
  // committed or rolled back together.
  db::Transaction tx(data, db::TxMode::kImmediate);
  if (!overwrite.empty()) {
    // Builds "APDCOMNO = ?, APDKEYDATE = ?, …" from the same column list as the insert. The key of
    // the record to overwrite is appended last, so it binds to the WHERE clause.
    std::string sets;
    for (const std::string& column : Split(kColumns, ',')) {
      sets += (sets.empty() ? "" : ", ") + Trim(column) + " = ?";
    }
    values.emplace_back(overwrite);
    data.Execute("UPDATE ACMPAY SET " + sets + ", APDCANDUE = 0 WHERE APDSEQ = ?", values);
    tx.Commit();
    *seq = overwrite;
    return RowOutcome::kOverwritten;
  }
  // A sequence of width 4 is taken from the counter for today. An empty result throws, which rolls
  // back this row's transaction.
  const std::string next = TDBase(data).NextCode(kCounterDebitRecord, today, 4);
  if (next.empty()) throw db::Error("無法取得扣款資料序號");
  // The new sequence goes first to match APDSEQ, which gives 26 placeholders for the 25 columns
  // plus the key.
  values.insert(values.begin(), next);
  std::string marks;
  for (std::size_t k = 0; k < values.size(); ++k) marks += k == 0 ? "?" : ", ?";
  data.Execute(std::string("INSERT INTO ACMPAY (APDSEQ, ") + kColumns + ", APDCANDUE) VALUES (" +
                   marks + ", 0)",
               values);
  tx.Commit();
  *seq = next;
  return RowOutcome::kInserted;
}

}  // namespace

AchImportResult ImportAchRows(db::Connection& data, const std::string& company_code,
                              const std::vector<AchRow>& rows, const AchImportTarget& target,
                              const std::string& user, const Clock& clock,
                              DuplicatePolicy& duplicates) {
  AchImportResult result;
  // The rows from `from` on stay listed as they are, to be imported by a later F5.
  auto keep_from = [&rows, &result](std::size_t from) {
    for (std::size_t k = from; k < rows.size(); ++k) result.remaining.push_back(rows[k]);
  };
  AchImportContext c;
  c.company_code = company_code;
  // The group is trimmed once here, and the same trimmed value is used for each of the five
  // lookups below.
  c.group = Trim(target.group);
  // The target's ROC dates are turned into the AD-calendar form once, and every record shares
  // them.
  c.pay_date = Ad(target.pay_date_roc);
  c.due_date = Ad(target.due_date_roc);
  c.user = user;
  try {
    c.transfer_type = GroupTransferType(data, c.group);
    c.pay_type = GroupPayType(data, c.group);
    c.pay_code = GroupPayCode(data, c.group);
    c.in_bank = GroupInBank(data, c.group);
    c.in_account = GroupInAccount(data, c.group);
  } catch (const db::Error& e) {
    // Nothing is written yet: every row stays for another try.
    result.error = e.what();
    keep_from(0);
    return result;
  }

  std::int64_t total = 0;  // of the records written, for the register
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const AchRow& row = rows[i];
    // Unselected rows and rows with problems are never written. They stay listed for the clerk.
    if (!row.selected || !row.problems.empty()) {
      result.remaining.push_back(row);
      continue;
    }
    std::string seq;
    RowOutcome outcome = RowOutcome::kStopped;
    try {
      outcome = ImportAchRow(data, c, row, clock, duplicates, &seq);
    } catch (const db::Error& e) {
      // The records before this one are committed and stay; this one was rolled back. The run
      // stops here rather than going on past a database that fails (a busy one included: its
      // message tells the clerk to try again), and reports how far it came.
      result.error = AchImportFailure(row.customer, e.what());
      result.failed_customer = row.customer;
      keep_from(i);
      break;
    }
    // The row that was answered with "stop", and every row after it, stay listed to be imported
    // later.
    if (outcome == RowOutcome::kStopped) {
      result.stopped = true;
      keep_from(i);
      break;
    }
    // Skipped rows are counted but appear neither among the records nor in the remaining list.
    if (outcome == RowOutcome::kSkipped) {
      ++result.skipped;
      continue;
    }
    ++(outcome == RowOutcome::kInserted ? result.inserted : result.overwritten);
    result.records.push_back(seq);
    total += row.amount;
  }
  // The file is registered only when it has a source path and at least one record was written. Any
  // error of a run that stopped early is registered along with it, and a failed registration is
  // ignored.
  if (!target.source.empty() && !result.records.empty()) {
    (void)TryRegisterFile(data, target.source,
                          {kFileAchDebit, {}, static_cast<std::int64_t>(result.records.size()),
                           total, c.pay_date, user, kOutcomeImported, result.error},
                          clock);
  }
  return result;
}

std::vector<DebitGroup> AchImportGroups(db::Connection& data) {
  std::vector<DebitGroup> groups;
  // Only groups that have a key set are offered, each with its pay type, fee code and collecting
  // account.
  for (const std::string& code : KeyedGroupCodes(data)) {
    groups.push_back({code, GroupName(data, code), GroupPayType(data, code),
                      GroupPayCode(data, code), GroupInAccount(data, code)});
  }
  return groups;
}

AchRefusal CheckAchGroup(db::Connection& data, const std::string& group) {
  // The group code is trimmed before it is compared, so surrounding spaces in the chosen code do
  // not matter.
  const std::string code = Trim(group);
  if (code.empty()) return AchRefusal::Of("請選擇群組", AchField::kGroup, BoxKind::kNotice);
  for (const std::string& keyed : KeyedGroupCodes(data)) {
    if (keyed == code) return AchRefusal::None();
  }
  // Without its key set a group gives the records no pay type, fee code or collecting account.
  return AchRefusal::Of("群組代碼不存在或未設定：" + code, AchField::kGroup, BoxKind::kNotice);
}

AchRefusal CheckAchPickedDate(AchField field, const std::string& date_roc,
                              const std::string& today_roc) {
  const bool pay = field == AchField::kPayDate;
  const std::string date = Trim(date_roc);
  if (!IsValidDate(date, kDateRocYYYMMDD)) {
    return AchRefusal::Of(pay ? "預付日欄位不合法!!" : "到期日欄位不合法!!", field,
                          BoxKind::kWarning);
  }
  // Both dates are fixed-width digit strings of the same form, so comparing them as strings gives
  // calendar order.
  if (date < Trim(today_roc)) {
    return AchRefusal::Of(pay ? "扣帳日不得小於今日" : "繳費期限不得小於今日", field,
                          BoxKind::kWarning);
  }
  return AchRefusal::None();
}

void ListAchRows(db::Connection& work, const std::vector<AchRow>& rows,
                 const std::string& today_roc) {
  // The old list is deleted and the new one written in one transaction, so the grid never sees a
  // mix of the two lists.
  db::Transaction tx(work);
  work.Execute("DELETE FROM WkAcmPay");
  for (const AchRow& row : rows) {
    work.Execute(
        "INSERT INTO WkAcmPay (WKACTIVE, WKSEQNO, WKKEYDATE, WKOTHERNO, WKOTHERNAME, WKBKIDOUT, "
        "WKBKNAMEOUT, WKBKACTOUT, WKOTHERSNID, WKCASH, WKCROSSNO, WKMEMO, WKSTATMSG) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {std::string(row.selected && row.problems.empty() ? "*" : ""), std::to_string(row.line),
         today_roc, row.customer, row.customer_name, row.bank + row.branch, row.bank_name,
         row.account, row.id_no, static_cast<long long>(row.amount), row.cross_no, row.memo,
         row.problems});
  }
  tx.Commit();
}

std::vector<AchRow> ListedAchRows(db::Connection& work) {
  std::vector<AchRow> rows;
  // Rows come back in the order they were written. Each stored column is read back into the field
  // ListAchRows filled it from.
  work.QueryEach("SELECT * FROM WkAcmPay ORDER BY " + work.RowIdName(), {},
                 [&rows](const db::Row& r) {
                   AchRow row;
                   const std::string line = Trim(r.Text("WKSEQNO"));
                   // A line number that is not all digits reads back as 0.
                   row.line = IsDigits(line) && !line.empty() ? std::stoul(line) : 0;
                   row.customer = Trim(r.Text("WKOTHERNO"));
                   row.customer_name = Trim(r.Text("WKOTHERNAME"));
                   const std::string bank_branch = Trim(r.Text("WKBKIDOUT"));
                   row.bank = bank_branch.substr(0, 3);
                   // The branch is everything after the three-character bank code.
                   row.branch = bank_branch.size() > 3 ? bank_branch.substr(3) : std::string();
                   row.bank_name = Trim(r.Text("WKBKNAMEOUT"));
                   row.account = Trim(r.Text("WKBKACTOUT"));
                   row.id_no = Trim(r.Text("WKOTHERSNID"));
                   row.amount = r.Int("WKCASH");
                   row.cross_no = Trim(r.Text("WKCROSSNO"));
                   row.memo = Trim(r.Text("WKMEMO"));
                   row.problems = Trim(r.Text("WKSTATMSG"));
                   // A row with problems reads back as unselected even if it carries a mark.
                   row.selected = Trim(r.Text("WKACTIVE")) == "*" && row.problems.empty();
                   rows.push_back(std::move(row));
                   return true;
                 });
  return rows;
}

namespace {

constexpr char kAchListTitle[] = "ACH扣款資料匯入";

std::string MadeOn(const std::string& today_roc) {
  // Splits a seven-digit ROC date into a three-digit year, then month, then day.
  return "(製表日期: " + today_roc.substr(0, 3) + "年" + today_roc.substr(3, 2) + "月" +
         today_roc.substr(5, 2) + "日)";
}

std::int64_t AmountOf(const std::vector<AchRow>& rows) {
  std::int64_t total = 0;
  for (const AchRow& row : rows) total += row.amount;
  return total;
}

// The cells every output shows of a row, in the list's column order.
std::vector<std::string> ListCells(const AchRow& row) {
  // The amount, at index 6, is shown with thousands separators.
  return {row.customer, row.customer_name,         row.bank_name, row.account, row.cross_no,
          row.id_no,    WithThousands(row.amount), row.problems};
}

}  // namespace

std::vector<AchRow> AchReportRows(const std::vector<AchRow>& rows, bool successes) {
  std::vector<AchRow> chosen;
  for (const AchRow& row : rows) {
    // Selected rows without problems count as successes, and unselected rows with problems as
    // failures. Unselected rows without problems appear in neither list.
    const bool success = row.selected && row.problems.empty();
    const bool failure = !row.selected && !row.problems.empty();
    if (successes ? success : failure) chosen.push_back(row);
  }
  return chosen;
}

report::ReportDocument AchListReport(const std::vector<AchRow>& rows, bool successes,
                                     const ReportHeading& heading) {
  const std::vector<AchRow> chosen = AchReportRows(rows, successes);
  report::ReportDocument doc;
  doc.company_name = heading.company_name;
  doc.title = kAchListTitle;
  doc.print_date_roc = heading.today_roc;
  doc.header_lines = {successes ? "報表列印：成功" : "報表列印：失敗"};
  // Codes, accounts and numbers are never cut; names and the problem list wrap.
  doc.columns = {{"用戶編號", "", 28},
                 {"客戶名稱", "", 30, 14},
                 {"轉出銀行", "", 36, 20},
                 {"轉出帳號", "", 28},
                 {"銷帳編號", "", 30},
                 {"委繳戶統編", "身分證字號", 22},
                 {"金額", "", 20, 0, report::Align::kRight},
                 {"錯誤訊息", "", 60, 34}};
  doc.landscape = true;
  for (const AchRow& row : chosen) doc.rows.push_back(ListCells(row));
  // The totals cover only the chosen rows.
  doc.summary = {{"筆數合計：", WithThousands(static_cast<std::int64_t>(chosen.size()))},
                 {"金額合計：", WithThousands(AmountOf(chosen))}};
  return doc;
}

SheetLayout AchListSheet(const std::vector<AchRow>& rows, bool successes,
                         const std::string& today_roc) {
  const std::vector<AchRow> chosen = AchReportRows(rows, successes);
  SheetLayout sheet;
  sheet.title = kAchListTitle;
  // The subtitle joins the outcome and the date of making with "#".
  sheet.subtitle = std::string(successes ? "成功" : "失敗") + "#" + MadeOn(today_roc);
  sheet.columns = {{"用戶編號", 20}, {"客戶名稱", 24},   {"轉出銀行", 20},   {"轉出帳號", 16},
                   {"銷帳編號", 18}, {"委繳戶統編", 12}, {"金額", 12, true}, {"錯誤訊息", 50}};
  for (const AchRow& row : chosen) {
    std::vector<std::string> cells = ListCells(row);
    cells[6] = std::to_string(row.amount);  // a number in the sheet, summed there if wanted
    sheet.rows.push_back(std::move(cells));
  }
  // The footer parts are separated by semicolons.
  sheet.footer = {"總筆數:;" + std::to_string(chosen.size()) + ";金額總計:;" +
                  std::to_string(AmountOf(chosen))};
  return sheet;
}

bool WriteAchList(const std::vector<AchRow>& rows, bool successes,
                  const std::filesystem::path& path, const std::string& today_roc,
                  std::string* message) {
  const std::vector<AchRow> chosen = AchReportRows(rows, successes);
  // There are fourteen widths, one for each header column below.
  const std::vector<std::size_t> widths = {20, 50, 30, 20, 16, 12, 10, 30, 20, 10, 10, 10, 10, 50};
  FixedWidthTextWriter writer(path, widths);
  writer.AddLine(successes ? "ACH扣款資料匯入(成功)明細檔" : "ACH扣款資料匯入(失敗)明細檔");
  writer.AddLine("  " + MadeOn(today_roc) + " ##");
  writer.AddLine(" ");
  writer.AddLine(FixedWidthTextWriter::FormatLine(
      {"用戶編號", "客戶名稱", "轉出銀行", "轉出帳號", "銷帳編號", "委繳戶統編", "繳款期限",
       "轉入銀行", "轉入帳號", "金額", "扣帳日", "繳費類別", "費用代號", "錯誤訊息"},
      widths));
  // ok starts from whether the file could be opened. The first row that fails to write stops the
  // rows after it.
  bool ok = writer.ok();
  // A reading knows no deadline, collecting account, debit date, pay type or fee code yet:
  // those come with the group and dates of the import, so their columns stay blank.
  for (const AchRow& row : chosen) {
    if (!ok) break;
    ok =
        writer.AddRow({row.customer, row.customer_name, row.bank_name, row.account, row.cross_no,
                       row.id_no, "", "", "", WithThousands(row.amount), "", "", "", row.problems});
  }
  // The footer lines are added even after a failure, but Commit runs only when everything
  // succeeded.
  writer.AddLine(" ");
  writer.AddLine("總筆數: " + std::to_string(chosen.size()) + " " + "金額總計:" + " " +
                 WithThousands(AmountOf(chosen)));
  if (ok) ok = writer.Commit();
  *message = ok ? "匯出文字檔成功!!" : "檔案開啟失敗\n" + writer.error();
  return ok;
}

}  // namespace duvo::debit
