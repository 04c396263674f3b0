/*
 * Builds the bank authorization file that asks banks to verify customers' debit accounts, and
 * keeps the ledger and the on-screen list in step with it. Members are selected from the customer
 * tables into AuthRequest values. They are copied into the WKACSF work list, where the clerk
 * chooses rows, edits them and previews their numbers. The chosen rows are read back and passed to
 * WriteNewAuthBatch, which numbers them from the ACMPATCHNO counters, records them in ACSF and
 * writes the file in one immediate transaction. RemakeAuthBatch rebuilds a batch's file from its
 * ACSF rows without touching the counters, and the Check functions refuse bad window input before
 * any of this runs.
 */
#include "authorization/auth_send.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

#include "authorization/auth_file.h"
#include "authorization/auth_readback.h"
#include "core/app_state.h"
#include "core/fail_point.h"
#include "core/pending_files.h"
#include "core/statements.h"
#include "shared/atomic_file.h"
#include "shared/big5_codec.h"
#include "shared/strings.h"

namespace duvo::authorization {

namespace {

// Zero-pads n to width digits; for example, Digits(42, 7) gives "0000042". This is how serials are
// written in both the file and the ledger.
std::string Digits(std::int64_t n, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*lld", width, static_cast<long long>(n));
  return buffer;
}

// Reads a counter column stored as text. A blank value counts as 0, so a counter row with an empty
// number behaves like one that was never used.
std::int64_t Number(const std::string& text) {
  const std::string t = Trim(text);
  return t.empty() ? 0 : std::atoll(t.c_str());
}

// The customer's account as the file and the ledger hold it: 16 digits, zeros in front.
std::string Account16(const std::string& account) {
  // For example, "12345" becomes eleven zeros followed by "12345". An account that is already 16
  // or more characters long is returned unchanged.
  std::string a = Trim(account);
  if (a.size() < 16) a.insert(0, 16 - a.size(), '0');
  return a;
}

// The remark blank-padded to the width it has in the file (Big5 bytes). The record was built, so
// it fits.
std::string RemarkAsWritten(const std::string& remark) {
  // The width is measured in Big5 bytes, because that is what the file holds. If the remark cannot
  // be converted, its UTF-8 byte count is used instead. For example, "AB" is 2 bytes wide and gets
  // 8 spaces, giving the 10-wide ledger value.
  const Big5Conversion big5 = Utf8ToBig5(remark);
  const std::size_t width = big5.ok ? big5.text.size() : remark.size();
  return width < 10 ? remark + std::string(10 - width, ' ') : remark;
}

// Builds the message shown when a record builder rejects a value. It joins the record kind's
// caption, the customer (when one is given) and the problems, and states that no file was written.
std::string RecordRefused(const RecordLayout& layout, const std::vector<FieldProblem>& problems,
                          const std::string& customer = "") {
  return std::string(layout.kind_caption()) +
         (customer.empty() ? "" : "（用戶編號 " + customer + "）") + "：" + ProblemWords(problems) +
         "，檔案未寫入FSCDF.TXT。";
}

}  // namespace

// The batch digit is the last character of an 8-character batch number (transfer date plus digit).
// There is one counter row per transfer date and day of writing, so at most ten batches (0 to 9)
// exist per pair. No row gives 0, a stored 3 gives 4, and a stored 9 gives no digit.
std::optional<int> NextBatchDigit(db::Connection& data, const std::string& transfer_date,
                                  const std::string& today) {
  const db::Value last =
      data.Scalar("SELECT PATCHNO FROM ACMPATCHNO WHERE PAYDATE = ? AND MEMO = ? AND TRNNO = ?",
                  {Trim(transfer_date), kBatchCounterMemo, Trim(today)});
  if (last.is_null()) return 0;
  const std::int64_t used = Number(last.AsText());
  if (used >= 9) return std::nullopt;
  return static_cast<int>(used + 1);
}

// The serial counter is kept per ROC year, taken from the first three characters of today's date.
// A year with no row yet starts from 0, so its first serial is 1.
std::int64_t LastSerial(db::Connection& data, const std::string& roc_year) {
  const db::Value last = data.Scalar("SELECT TRNNO FROM ACMPATCHNO WHERE PAYDATE = ? AND MEMO = ?",
                                     {Trim(roc_year), kSerialCounterMemo});
  return last.is_null() ? 0 : Number(last.AsText());
}

// The check is strict: last plus count must stay below kSerialLimit. For example, with last 100
// and 5 requests, 105 must be less than the limit.
bool SerialsLeft(std::int64_t last, std::size_t count) {
  return last + static_cast<std::int64_t>(count) < kSerialLimit;
}

bool AuthRequest::Complete() const {
  // The in-bank value must be exactly 7 characters, because it is later split into a 3-character
  // bank and a 4-character branch when ACSF is written.
  return !group.empty() && !pay_type.empty() && !pay_code.empty() && !bank.empty() &&
         in_bank.size() == 7;
}

// Turns a source code into the word stored in the work list. Any code other than 2 or 9, including
// an empty one, reads as the batch word. SourceCode below maps the words back.
const char* SourceWord(const std::string& code) {
  if (code == "2") return "臨櫃";
  if (code == "9") return "舊客戶";
  return "整批";
}

// Turns a transaction type code into its list word. Codes other than 2 and 3 read as an addition.
// TrnTypeCode below is the reverse mapping.
const char* TrnTypeWord(const std::string& code) {
  if (code == "2") return "刪除";
  if (code == "3") return "確認";
  return "新增";
}

// Builds one SQL statement from the criteria, reads each membership row, and fills in its group's
// payment type, payment code and in-bank value. It then keeps one request per customer and payment
// type. The ORDER BY decides which membership wins the de-duplication, because the first row seen
// for a pair is kept.
std::vector<AuthRequest> SelectMembers(db::Connection& data, const MemberCriteria& c) {
  using Status = MemberCriteria::Status;
  const bool by_group = c.code_kind == MemberCriteria::CodeKind::kGroup;
  const char* code_column = by_group ? "CTGRPDETAIL.GRPCODE" : "CTGRPDETAIL.CTID";
  const char* date_column = c.date_kind == MemberCriteria::DateKind::kKeyDate
                                ? "CTGRPDETAIL.KEYDATE"
                                : "CTBASE.CTUPDATEDATE";
  std::string sql =
      "SELECT CTGRPDETAIL.CTID, CTGRPDETAIL.GRPCODE, CTGRPDETAIL.KEYDATE, CTGRPDETAIL.VerifyFg, "
      "CTGRPDETAIL.CopyEDFg, CTGRPDETAIL.OldCustFg, CTBASE.CTNAME, CTBASE.CTBKID1, "
      "CTBASE.CTBRID1, CTBASE.CTACNO1, CTBASE.CTIDNO FROM CTGRPDETAIL INNER JOIN CTBASE ON "
      "CTGRPDETAIL.CTID = CTBASE.CTID WHERE " +
      std::string(date_column) + " BETWEEN ? AND ?";
  // Empty date bounds become bounds that include every date, so a missing end leaves that side of
  // the range open.
  db::Params params{Trim(c.date_from).empty() ? "19000101" : Trim(c.date_from),
                    Trim(c.date_to).empty() ? "30001231" : Trim(c.date_to)};
  // A start alone selects the codes up to it: the empty end is the smallest value.
  const std::string from = Trim(c.code_from), to = Trim(c.code_to);
  if (!(from.empty() && to.empty())) {
    // Equal bounds use a plain equality test. Reversed bounds are swapped with min and max, so
    // entering "B" to "A" selects the same range as "A" to "B".
    if (from == to) {
      sql += std::string(" AND ") + code_column + " = ?";
      params.emplace_back(from);
    } else {
      sql += std::string(" AND ") + code_column + " BETWEEN ? AND ?";
      params.emplace_back(std::min(from, to));
      params.emplace_back(std::max(from, to));
    }
  }
  // The old-customer flag filters only when exactly one of the two boxes is ticked. With both
  // ticked or both clear, both kinds are selected.
  if (c.new_customers != c.old_customers) {
    sql += " AND CTGRPDETAIL.OldCustFg = ?";
    params.emplace_back(c.old_customers ? 1 : 0);
  }
  switch (c.status) {
    case Status::kAny:
      break;
    case Status::kUnverified:
      sql += " AND CTGRPDETAIL.VerifyFg = 0";
      break;
    case Status::kUnverifiedCopied:
      sql += " AND CTGRPDETAIL.VerifyFg = 0 AND CTGRPDETAIL.CopyEDFg = 1";
      break;
    case Status::kUnverifiedUncopied:
      sql += " AND CTGRPDETAIL.VerifyFg = 0 AND CTGRPDETAIL.CopyEDFg = 0";
      break;
    case Status::kVerified:
      sql += " AND CTGRPDETAIL.VerifyFg = 1";
      break;
  }
  sql += by_group ? " ORDER BY CTGRPDETAIL.GRPCODE, CTGRPDETAIL.CTID"
                  : " ORDER BY CTGRPDETAIL.CTID, CTGRPDETAIL.GRPCODE";

  struct GroupValues {
    std::string pay_type, pay_code, in_bank;
  };
  std::map<std::string, GroupValues> groups;
  // Looks up each group's values only once. Every row of the same group reuses the three values
  // cached in groups, instead of querying for them again.
  auto group_values = [&](const std::string& group) -> const GroupValues& {
    auto it = groups.find(group);
    if (it == groups.end()) {
      it = groups
               .emplace(group, GroupValues{GroupPayType(data, group), GroupPayCode(data, group),
                                           GroupInBank(data, group)})
               .first;
    }
    return it->second;
  };

  std::vector<AuthRequest> rows;
  data.QueryEach(sql, params, [&](const db::Row& r) {
    AuthRequest q;
    q.group = Trim(r.Text("GRPCODE"));
    if (q.group.empty()) return true;  // the customer's base row, no membership
    q.customer = Trim(r.Text("CTID"));
    q.name = Trim(r.Text("CTNAME"));
    q.id_no = Trim(r.Text("CTIDNO"));
    const GroupValues& g = group_values(q.group);
    q.pay_type = g.pay_type;
    q.pay_code = g.pay_code;
    q.in_bank = g.in_bank;
    q.bank = Trim(r.Text("CTBKID1"));
    q.branch = Trim(r.Text("CTBRID1"));
    q.account = Trim(r.Text("CTACNO1"));
    // Old customers get source 9 and all others get 1. The counter source 2 never comes from this
    // selection.
    q.source = r.Bool("OldCustFg") ? "9" : "1";
    q.member_key_date = Trim(r.Text("KEYDATE"));
    rows.push_back(std::move(q));
    return true;
  });

  // One request per customer and payment type; a customer verified for the payment type in any
  // group needs no new one unless verified members were asked for.
  std::vector<AuthRequest> kept;
  std::set<std::pair<std::string, std::string>> seen;
  for (AuthRequest& q : rows) {
    // Skips a later row whose customer and payment type were already seen. This happens even if
    // that later row is in a different group.
    if (!seen.emplace(q.customer, q.pay_type).second) continue;
    // When verified members are asked for, the verified check is skipped, so those customers are
    // kept and can be sent again.
    if (c.status != Status::kVerified) {
      // The membership row's own payment type: the one it was verified for, even when its
      // group's key has since moved to another type.
      const bool verified =
          data.Scalar(
                  "SELECT COUNT(*) FROM CTGRPDETAIL WHERE CTID = ? AND TRIM(COALESCE(PAYTYPE, '')) "
                  "= ? AND VerifyFg = 1 AND TRIM(COALESCE(GRPCODE, '')) <> ''",
                  {q.customer, q.pay_type})
              .AsInt() > 0;
      if (verified) continue;
    }
    kept.push_back(std::move(q));
  }
  return kept;
}

// Does all of the following under one immediate transaction: reserves a batch digit and a range of
// serials, writes an ACSF row and membership marks for each request, and advances both counters.
// The file is built in memory, written to a temporary file, synced and read back before the
// commit. It is renamed into place only afterwards. Every early return before tx.Commit() leaves
// the transaction uncommitted, so no counter or ledger change is kept.
AuthBatchResult WriteNewAuthBatch(db::Connection& data, const AuthCompany& company,
                                  const std::string& transfer_date,
                                  std::vector<AuthRequest> requests,
                                  const std::filesystem::path& path, const Clock& clock,
                                  const std::string& user) {
  AuthBatchResult result;
  ReadBackContent meant;  // what the file must hold when read back
  const std::string date = Trim(transfer_date);
  // Incomplete rows and rows without a tax or ID number are never written.
  requests.erase(
      std::remove_if(requests.begin(), requests.end(),
                     [](const AuthRequest& q) { return !q.Complete() || Trim(q.id_no).empty(); }),
      requests.end());
  // An empty list after filtering returns before any lock is taken and before any file is opened.
  if (requests.empty()) {
    result.message = kNothingWritten;
    return result;
  }
  // The file's order, and the order the serials are given in.
  std::stable_sort(requests.begin(), requests.end(),
                   [](const AuthRequest& a, const AuthRequest& b) {
                     return std::tie(a.bank, a.customer) < std::tie(b.bank, b.customer);
                   });
  const std::string today = clock.TodayROC();
  // The serial year comes from today's date, not from the transfer date. A batch written late in a
  // year for a date in the next year still numbers within this year.
  const std::string year = today.substr(0, 3);

  // The write lock is taken before the counters are read: another program waits for the commit
  // and then reads the numbers this batch used.
  db::Transaction tx(data, db::TxMode::kImmediate);
  const std::optional<int> digit = NextBatchDigit(data, date, today);
  if (!digit) {
    result.message = kNoBatchLeft;
    return result;
  }
  std::int64_t serial = LastSerial(data, year);
  if (!SerialsLeft(serial, requests.size())) {
    result.message = kSerialsExhausted;
    return result;
  }
  // For example, transfer date 1130510 with digit 3 gives batch 11305103.
  result.batch = date + std::to_string(*digit);

  std::error_code ec;
  // A directory at the target path is refused with EISDIR's message before any temporary file is
  // made.
  if (std::filesystem::is_directory(path, ec)) {
    result.message = "檔案寫入失敗\n無法更新檔案 " + path.string() + "：" + std::strerror(EISDIR);
    return result;
  }
  AtomicFile file(path, kBankFileMode);
  if (!file.ok()) {
    result.message = "檔案開啟失敗\n" + file.error();
    return result;
  }
  std::vector<FieldProblem> problems;
  // The header carries only the transfer date. If it cannot be built, the batch stops before any
  // detail row is inserted.
  const std::optional<std::string> header = BuildAuthHeader(date, problems);
  if (!header) {
    result.message = RecordRefused(AuthHeaderLayout(), problems);
    return result;
  }
  const std::string line_end = "\r\n";
  std::string buffer = *header + line_end;

  const std::string home_bank = HomeBankCode();
  for (const AuthRequest& q : requests) {
    // Serials are given in the sorted order. If the last used serial is 41, the first request gets
    // 0000042 and the next gets 0000043.
    ++serial;
    AuthDetail d;
    d.source = q.source;
    d.batch = result.batch;
    d.home_branch = Trim(company.home_branch);
    d.company_code = Trim(company.code);
    d.year = year;
    d.serial = Digits(serial, 7);
    d.pay_type = q.pay_type;
    d.bank = q.bank;
    d.branch = q.branch;
    d.account = Account16(q.account);
    d.id_no = Trim(q.id_no);
    d.submit_date = date;
    d.trn_type = q.trn_type;
    d.remark = q.remark;
    // A value that would have to be cut stops the batch: the bank would verify something else.
    const std::optional<std::string> record = BuildAuthDetail(d, problems);
    if (!record) {
      result.message = RecordRefused(AuthDetailLayout(), problems, q.customer);
      return result;
    }
    buffer += *record + line_end;
    // Each record is expected back by its year and serial, such as "113" followed by "0000042", so
    // the read-back can match every written record.
    meant.items.push_back({d.year + d.serial, 0});
    // The ledger row stores the account padded to 16 digits and the remark padded to the file
    // width, so it holds the same values as the file. The in-bank value is split into bank (first
    // 3) and branch (next 4); Complete() guaranteed those 7 characters.
    data.Execute(
        "INSERT INTO ACSF (ACSFCTID, ACSFKEYDATE, ACSFSUCODE, ACSFRUCODE, ACSFSDATE, ACSFTYPE, "
        "ACSFSOURCE, ACSFPATCHNO, ACSFMAINBK, ACSFBRBK, ACSFCUSCODE1, ACSFCUSCODE2, ACSFYEAR, "
        "ACSFTRNO, ACSFGRPCODE, ACSFPAYTYPE, ACSFPAYCODE, ACSFAPROBK, ACSFAPROBR, ACSFAPROACT, "
        "ACSFAPROSNID, ACSFPREDATE, ACSFTRNTYPE, ACSFMEMO, ACSFAPRODATE, ACSFSTAT, ACSFSTATMSG, "
        "ACSFFILESTAT) VALUES (?, ?, ?, ?, ?, '1', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, '', '', '', '2')",
        {q.customer,
         today,
         home_bank,
         kReceivingUnit,
         date,
         d.source,
         d.batch,
         q.in_bank.substr(0, 3),
         q.in_bank.substr(3, 4),
         d.company_code,
         d.company_code,
         year,
         d.serial,
         q.group,
         q.pay_type,
         q.pay_code,
         q.bank,
         q.branch,
         d.account,
         d.id_no,
         d.submit_date,
         d.trn_type,
         RemarkAsWritten(d.remark)});
    if (result.first_serial.empty()) result.first_serial = d.serial;
    result.last_serial = d.serial;
    // The membership rows the request belongs to, then its copied mark.
    if (data.Scalar("SELECT COUNT(*) FROM CTGRP WHERE GRPCODE = ? AND CTID = ?",
                    {q.group, q.customer})
            .AsInt() == 0) {
      data.Execute("INSERT INTO CTGRP (GRPCODE, CTID) VALUES (?, ?)", {q.group, q.customer});
    }
    // Marks the membership as copied. If no membership detail exists, one is created unverified
    // and copied with the request's key date and payment type.
    if (data.Execute("UPDATE CTGRPDETAIL SET CopyEDFg = 1 WHERE GRPCODE = ? AND CTID = ?",
                     {q.group, q.customer}) == 0) {
      data.Execute(
          "INSERT INTO CTGRPDETAIL (GRPCODE, CTID, KEYDATE, PAYTYPE, VerifyFg, CopyEDFg, "
          "OldCustFg) VALUES (?, ?, ?, ?, 0, 1, 0)",
          {q.group, q.customer, q.member_key_date, q.pay_type});
    }
    ++result.records;
  }
  // Saves the last serial handed out as the new counter, by update or insert. Because this runs
  // inside the same transaction, a failure later on leaves the counter where it was.
  if (data.Execute("UPDATE ACMPATCHNO SET TRNNO = ? WHERE PAYDATE = ? AND MEMO = ?",
                   {std::to_string(serial), year, kSerialCounterMemo}) == 0) {
    data.Execute("INSERT INTO ACMPATCHNO (PAYDATE, MEMO, TRNNO) VALUES (?, ?, ?)",
                 {year, kSerialCounterMemo, std::to_string(serial)});
  }
  const std::string digit_text = std::to_string(*digit);
  // Records the digit used for this transfer date and day. The next NextBatchDigit call then
  // returns the digit after it.
  if (data.Execute("UPDATE ACMPATCHNO SET PATCHNO = ? WHERE PAYDATE = ? AND MEMO = ? AND TRNNO = ?",
                   {digit_text, date, kBatchCounterMemo, today}) == 0) {
    data.Execute("INSERT INTO ACMPATCHNO (PAYDATE, MEMO, TRNNO, PATCHNO) VALUES (?, ?, ?, ?)",
                 {date, kBatchCounterMemo, today, digit_text});
  }

  // The trailer carries the number of records written, counted only after every detail row was
  // built and stored.
  const std::optional<std::string> trailer = BuildAuthTrailer(result.records, problems);
  if (!trailer) {
    result.message = RecordRefused(AuthTrailerLayout(), problems);
    return result;
  }
  buffer += *trailer + line_end;
  if (!file.Write(buffer) || !file.Sync()) {
    result.message = "檔案寫入失敗\n" + file.error();
    return result;  // the transaction rolls back: nothing was sent
  }
  meant.count = static_cast<std::int64_t>(result.records);
  // Reads the temporary file back and compares it with meant. A mismatch discards the temporary
  // file and ends the batch before anything is committed.
  if (const std::optional<std::string> bad = CheckAuthFileReadBack(file.temp(), meant)) {
    file.Abandon();
    result.message = *bad;
    return result;  // rolled back as well
  }
  FailPoint("auth.after_temp_write");
  // Commit first, rename after: a crash in between leaves a batch whose file waits under its
  // temporary name, which the pending record lets the next start finish. The other order could
  // leave a file at the bank whose serials the next batch would give out again.
  PendingFile pending{file.temp(), path, 0, {}, result.batch, BankFileKind::kAuthorization};
  // The size and digest let the next start recognise this exact temporary file before it finishes
  // the rename.
  if (!DigestFile(file.temp(), &pending.size, &pending.digest)) {
    result.message = "檔案寫入失敗\n" + file.temp().string();
    return result;
  }
  // The pending record and the file register row are written inside the transaction, so they
  // commit or vanish together with the batch.
  RecordPendingFile(data, pending);
  RegisterFile(data, path,
               {kFileAuthFile, result.batch, static_cast<std::int64_t>(result.records), 0,
                DateStrTx(date, kDateRocYYYMMDD, kDateAdYYYYMMDD), user, kOutcomeWritten, {}},
               clock, file.temp());
  tx.Commit();  // a failure throws; the temporary file goes with `file`
  result.committed = true;
  FailPoint("auth.after_commit");
  FailPoint("auth.before_rename");
  // After the commit the batch exists, so a failed rename still sets committed but leaves ok
  // false, and the message names the temporary file.
  if (!file.Rename()) {
    file.Release();  // the next start tries again with it
    result.message = "檔案寫入失敗\n" + file.error() + "\n批號 " + result.batch +
                     " 已寫入授權檔記錄，檔案暫存為 " + pending.temp.string() +
                     "，下次啟動時將再完成；也可以重製方式重新產生此批號的檔案。";
    return result;
  }
  try {
    // Only once the file has its final name is the pending record dropped.
    ForgetPendingFile(data, pending.temp);
  } catch (const db::Error&) {
    // The file is in place; the next start sees that and drops the record.
  }
  result.ok = true;
  return result;
}

// Returns the batch numbers made on one day, to offer them for a remake. The day is matched
// against the TRNNO column of the batch counter rows, where WriteNewAuthBatch stores the day of
// writing.
std::vector<std::string> BatchesMadeOn(db::Connection& data, const std::string& copy_date) {
  std::vector<std::string> batches;
  const std::string day = Trim(copy_date);
  // An invalid or blank day returns an empty list without querying.
  if (!IsValidDate(day, kDateRocYYYMMDD)) return batches;
  // Only the earliest transfer date of the day: its batches are the ones a clerk looks for first.
  const std::unique_ptr<db::Row> row = data.QueryOne(
      "SELECT PAYDATE, PATCHNO FROM ACMPATCHNO WHERE MEMO = ? AND TRNNO = ? ORDER BY PAYDATE, " +
          data.RowIdName(),
      {kBatchCounterMemo, day});
  if (!row) return batches;
  const std::string last = Trim(row->Text("PATCHNO"));
  // The counter holds the last digit used, so a stored 3 yields four batches, digits 0 to 3. A
  // value that is not a single digit yields none, because the loop runs up to -1.
  const int digits = last.size() == 1 && last[0] >= '0' && last[0] <= '9' ? last[0] - '0' : -1;
  for (int d = 0; d <= digits; ++d)
    batches.push_back(Trim(row->Text("PAYDATE")) + std::to_string(d));
  return batches;
}

// Rebuilds a batch's file from its ACSF rows. It reuses the stored serials and never reads or
// changes a counter, so a remake cannot use up numbers. No transaction is opened. The file is
// written, checked and renamed, and only then are the register and pending records updated.
AuthBatchResult RemakeAuthBatch(db::Connection& data, const AuthCompany& company,
                                const std::string& batch, const std::filesystem::path& path,
                                const FileRegistration& registration) {
  AuthBatchResult result;
  ReadBackContent meant;
  result.batch = Trim(batch);
  // Every batch is 8 characters long: a 7-character ROC transfer date and one digit. Any other
  // length is refused with the blank-batch message.
  if (result.batch.size() != 8) {
    result.message = "拷貝序號不可空白";
    return result;
  }
  std::vector<FieldProblem> problems;
  // The header uses the batch's first 7 characters, which are the transfer date that
  // WriteNewAuthBatch wrote into the header.
  const std::optional<std::string> header = BuildAuthHeader(result.batch.substr(0, 7), problems);
  if (!header) {
    result.message = RecordRefused(AuthHeaderLayout(), problems);
    return result;
  }
  const std::string line_end = "\r\n";
  std::string buffer = *header + line_end;
  std::string refused;
  // The list's order when the batch was made, which is the order its serials were given in.
  data.QueryEach(
      "SELECT * FROM ACSF WHERE ACSFPATCHNO = ? ORDER BY ACSFAPROBK, ACSFCTID, ACSFYEAR, "
      "ACSFTRNO",
      {result.batch}, [&](const db::Row& r) {
        AuthDetail d;
        d.source = Trim(r.Text("ACSFSOURCE"));
        d.batch = Trim(r.Text("ACSFPATCHNO"));
        d.home_branch = Trim(company.home_branch);
        d.company_code = Trim(company.code);
        d.year = Trim(r.Text("ACSFYEAR"));
        d.serial = Trim(r.Text("ACSFTRNO"));
        d.pay_type = Trim(r.Text("ACSFPAYTYPE"));
        d.bank = Trim(r.Text("ACSFAPROBK"));
        d.branch = Trim(r.Text("ACSFAPROBR"));
        d.account = Trim(r.Text("ACSFAPROACT"));
        d.id_no = Trim(r.Text("ACSFAPROSNID"));
        d.submit_date = Trim(r.Text("ACSFPREDATE"));
        d.trn_type = Trim(r.Text("ACSFTRNTYPE"));
        // The remark is trimmed only on the right. Leading spaces stay, and the trailing pad added
        // by RemarkAsWritten is removed before the record is rebuilt.
        d.remark = TrimRight(r.Text("ACSFMEMO"));
        const std::optional<std::string> record = BuildAuthDetail(d, problems);
        if (!record) {
          refused = RecordRefused(AuthDetailLayout(), problems, Trim(r.Text("ACSFCTID")));
          // Returning false stops QueryEach at the first refused row, and the message is reported
          // after the query.
          return false;
        }
        buffer += *record + line_end;
        meant.items.push_back({d.year + d.serial, 0});
        if (result.first_serial.empty()) result.first_serial = d.serial;
        result.last_serial = d.serial;
        ++result.records;
        return true;
      });
  if (!refused.empty()) {
    result.message = refused;
    return result;
  }
  // A batch with no ACSF rows, for example one that was never committed, writes no file.
  if (result.records == 0) {
    result.message = kNothingWritten;
    return result;
  }
  const std::optional<std::string> trailer = BuildAuthTrailer(result.records, problems);
  if (!trailer) {
    result.message = RecordRefused(AuthTrailerLayout(), problems);
    return result;
  }
  buffer += *trailer + line_end;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    result.message = "檔案寫入失敗\n無法更新檔案 " + path.string() + "：" + std::strerror(EISDIR);
    return result;
  }
  AtomicFile file(path, kBankFileMode);
  if (!file.ok() || !file.Write(buffer) || !file.Sync()) {
    result.message = "檔案寫入失敗\n" + file.error();
    return result;
  }
  meant.count = static_cast<std::int64_t>(result.records);
  if (const std::optional<std::string> bad = CheckAuthFileReadBack(file.temp(), meant)) {
    file.Abandon();
    result.message = *bad;
    return result;
  }
  if (!file.Rename()) {
    result.message = "檔案寫入失敗\n" + file.error();
    return result;  // the temporary file goes with `file`
  }
  // The file is in place; a register row that cannot be written is only missing.
  (void)TryRegisterFile(data, path,
                        {kFileAuthRemake,
                         result.batch,
                         static_cast<std::int64_t>(result.records),
                         0,
                         DateStrTx(result.batch.substr(0, 7), kDateRocYYYMMDD, kDateAdYYYYMMDD),
                         registration.user,
                         kOutcomeWritten,
                         {}},
                        RegistrationClock(registration));
  // The batch has a file again, whatever an interrupted write left of it.
  try {
    // Clears any pending reminder left for this batch, because a file for it is now in place.
    ForgetPendingBatch(data, result.batch, BankFileKind::kAuthorization);
  } catch (const db::Error&) {
    // Only the reminder stays; the file is in place.
  }
  result.ok = true;
  return result;
}

// ---------------------------------------------------------------- the window and its checks

AuthSendRefusal CompanyForAuth(db::Connection& pub, const std::string& company_id,
                               AuthCompany* company) {
  // Reads both the company code and the home branch. Only the branch is checked: it must be
  // exactly 4 characters, and otherwise a notice refuses the send.
  company->code = CompanyCodeOfCurrent(pub, company_id);
  company->home_branch = CompanyBranchOfCurrent(pub, company_id);
  if (company->home_branch.size() != 4) {
    return AuthSendRefusal::Of(kNoHomeBranch, AuthSendField::kNone, BoxKind::kNotice);
  }
  return AuthSendRefusal::None();
}

// The earliest transfer date offered is the next business day after today, as the holiday provider
// defines it.
std::string FirstTransferDate(const std::string& today, const HolidayProvider& holidays) {
  return NextBusinessDay(today, holidays);
}

AuthSendRefusal CheckPickedTransferDate(const std::string& date, const std::string& today) {
  // ROC dates are compared as 7-character strings, which orders them correctly. For example, with
  // today 1130510, the date 1130510 is refused and 1130511 passes.
  if (!IsValidDate(date, kDateRocYYYMMDD) || date <= today) {
    return AuthSendRefusal::Of("預計提出日必須是明日之後", AuthSendField::kTransferDate,
                               BoxKind::kWarning);
  }
  return AuthSendRefusal::None();
}

// Makes the same check as CheckPickedTransferDate, but gives separate messages for an invalid date
// and a date that is not after today.
AuthSendRefusal CheckTransferDateLeft(const std::string& date, const std::string& today) {
  if (!IsValidDate(date, kDateRocYYYMMDD)) {
    return AuthSendRefusal::Of("傳檔日期不合法", AuthSendField::kTransferDate, BoxKind::kWarning);
  }
  if (date <= today) {
    return AuthSendRefusal::Of("傳檔日必須是明日之後", AuthSendField::kTransferDate,
                               BoxKind::kWarning);
  }
  return AuthSendRefusal::None();
}

bool TransferDateIsHoliday(const std::string& date, const HolidayProvider& holidays) {
  // An invalid date is never reported as a holiday, so the holiday check does not hide the date
  // error.
  return IsValidDate(date, kDateRocYYYMMDD) && IsHoliday(date, holidays);
}

AuthSendRefusal SetCriteriaDates(const std::string& from_roc, const std::string& to_roc,
                                 MemberCriteria* criteria) {
  const std::pair<const std::string*, AuthSendField> fields[] = {
      {&from_roc, AuthSendField::kDateFrom}, {&to_roc, AuthSendField::kDateTo}};
  // Checks both bounds before converting either one. A blank bound is allowed, and the first
  // invalid one is the field reported.
  for (const auto& [text, field] : fields) {
    if (!Trim(*text).empty() && !IsValidDate(Trim(*text), kDateRocYYYMMDD)) {
      return AuthSendRefusal::Of("登錄日期不合法", field, BoxKind::kWarning);
    }
  }
  // Converts a ROC date to an AD date. A blank bound stays blank, and SelectMembers then replaces
  // it with its open default.
  auto ad = [](const std::string& roc) {
    const std::string t = Trim(roc);
    return t.empty() ? t : DateStrTx(t, kDateRocYYYMMDD, kDateAdYYYYMMDD);
  };
  criteria->date_from = ad(from_roc);
  criteria->date_to = ad(to_roc);
  return AuthSendRefusal::None();
}

// Runs the counter checks of WriteNewAuthBatch in advance, without a lock. A batch written
// elsewhere in between can still make the write itself refuse.
AuthSendRefusal CheckNewBatch(db::Connection& data, const std::string& transfer_date,
                              const std::string& today, std::size_t count) {
  const std::string date = Trim(transfer_date);
  if (date.empty()) {
    return AuthSendRefusal::Of("請輸入傳檔日期。", AuthSendField::kTransferDate, BoxKind::kNotice);
  }
  if (!IsValidDate(date, kDateRocYYYMMDD)) {
    return AuthSendRefusal::Of("預計提出日期不合法", AuthSendField::kTransferDate,
                               BoxKind::kNotice);
  }
  if (!NextBatchDigit(data, date, today)) {
    return AuthSendRefusal::Of(kNoBatchLeft, AuthSendField::kTransferDate, BoxKind::kNotice);
  }
  // Uses today's year, as WriteNewAuthBatch does, not the transfer date's year.
  if (!SerialsLeft(LastSerial(data, today.substr(0, 3)), count)) {
    return AuthSendRefusal::Of(kSerialsExhausted, AuthSendField::kRows, BoxKind::kNotice);
  }
  return AuthSendRefusal::None();
}

AuthSendRefusal CheckRemakeChoice(const std::string& copy_date, const std::string& batch) {
  if (Trim(copy_date).empty()) {
    return AuthSendRefusal::Of("拷貝日期不得空白", AuthSendField::kCopyDate, BoxKind::kNotice);
  }
  if (!IsValidDate(Trim(copy_date), kDateRocYYYMMDD)) {
    return AuthSendRefusal::Of("拷貝日期不合法", AuthSendField::kCopyDate, BoxKind::kWarning);
  }
  if (Trim(batch).empty()) {
    return AuthSendRefusal::Of("拷貝序號不可空白", AuthSendField::kBatch, BoxKind::kNotice);
  }
  return AuthSendRefusal::None();
}

// The same rule as ChooseAllAuthRows and kWrittenRows: a row without a tax or ID number cannot be
// chosen.
AuthSendRefusal CheckSelectable(const std::string& id_no) {
  if (Trim(id_no).empty()) {
    return AuthSendRefusal::Of(kNoIdNumber, AuthSendField::kRows, BoxKind::kNotice);
  }
  return AuthSendRefusal::None();
}

namespace {

// Reverses TrnTypeWord. Any unknown word becomes 1 (an addition).
std::string TrnTypeCode(const std::string& word) {
  if (word == "刪除") return "2";
  if (word == "確認") return "3";
  return "1";
}

// Reverses SourceWord. Any unknown word becomes 1 (batch).
std::string SourceCode(const std::string& word) {
  if (word == "臨櫃") return "2";
  if (word == "舊客戶") return "9";
  return "1";
}

// The 20 columns of a work-list row, in the order that FillAuthSendList and FillAuthRemakeList
// give their values.
constexpr char kListInsert[] =
    "INSERT INTO WKACSF (WKACTIVE, WKCTID, WKCTNAME, WKCTIDNO, WKGRPCODE, WKPAYTYPE, WKPAYCODE, "
    "WKAPROBK, WKAPROBR, WKAPROBKBRNAME, WKACNO, WKMEMO, WKSOURCE, WKTRNTYPE, WKTRNO, WKPATCHNO, "
    "WKKEYDATE, WKPREDATE, WKREMARK, WKCTKEYDATE) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?)";

// Complete, chosen and with a tax or ID number: what is numbered, printed and written.
constexpr char kWrittenRows[] =
    "WKACTIVE = '*' AND TRIM(COALESCE(WKGRPCODE, '')) <> '' AND TRIM(COALESCE(WKPAYTYPE, '')) <> "
    "'' AND TRIM(COALESCE(WKPAYCODE, '')) <> '' AND TRIM(COALESCE(WKAPROBK, '')) <> '' AND "
    "LENGTH(COALESCE(WKMEMO, '')) = 7 AND TRIM(COALESCE(WKCTIDNO, '')) <> ''";

}  // namespace

// Replaces the whole work list in one transaction. Rows arrive unchosen, with empty serial and
// batch columns, and each bank name is looked up once per bank code. WKMEMO holds the in-bank
// value, and the return value is the number of rows inserted.
std::size_t FillAuthSendList(db::Connection& pub, db::Connection& work,
                             const std::vector<AuthRequest>& requests, const std::string& today,
                             const std::string& transfer_date) {
  db::Transaction tx(work, db::TxMode::kImmediate);
  work.Execute("DELETE FROM WKACSF");
  std::map<std::string, std::string> bank_names;
  for (const AuthRequest& q : requests) {
    auto name = bank_names.find(q.bank);
    if (name == bank_names.end()) name = bank_names.emplace(q.bank, BankName(pub, q.bank)).first;
    work.Execute(kListInsert, {"",
                               q.customer,
                               q.name,
                               q.id_no,
                               q.group,
                               q.pay_type,
                               q.pay_code,
                               q.bank,
                               q.branch,
                               name->second,
                               q.account,
                               q.in_bank,
                               SourceWord(q.source),
                               TrnTypeWord(q.trn_type),
                               "",
                               "",
                               today,
                               Trim(transfer_date),
                               q.remark,
                               q.member_key_date});
  }
  tx.Commit();
  return requests.size();
}

// Refills the work list from one written batch, with every row chosen and its stored serial and
// batch filled in. All ACSF rows are read before the work transaction begins, so the list is
// cleared and rewritten in a single transaction.
std::size_t FillAuthRemakeList(db::Connection& data, db::Connection& pub, db::Connection& work,
                               const std::string& batch) {
  std::vector<std::vector<db::Value>> rows;
  std::map<std::string, std::string> bank_names;
  data.QueryEach(
      "SELECT * FROM ACSF WHERE ACSFPATCHNO = ? ORDER BY ACSFAPROBK, ACSFCTID, ACSFYEAR, "
      "ACSFTRNO",
      {Trim(batch)}, [&](const db::Row& r) {
        const std::string bank = Trim(r.Text("ACSFAPROBK"));
        auto name = bank_names.find(bank);
        if (name == bank_names.end()) name = bank_names.emplace(bank, BankName(pub, bank)).first;
        const std::string customer = Trim(r.Text("ACSFCTID"));
        rows.push_back({"*",
                        customer,
                        CustomerName(data, customer),
                        Trim(r.Text("ACSFAPROSNID")),
                        Trim(r.Text("ACSFGRPCODE")),
                        Trim(r.Text("ACSFPAYTYPE")),
                        Trim(r.Text("ACSFPAYCODE")),
                        bank,
                        Trim(r.Text("ACSFAPROBR")),
                        name->second,
                        Trim(r.Text("ACSFAPROACT")),
                        Trim(r.Text("ACSFMAINBK")) + Trim(r.Text("ACSFBRBK")),
                        SourceWord(Trim(r.Text("ACSFSOURCE"))),
                        TrnTypeWord(Trim(r.Text("ACSFTRNTYPE"))),
                        Trim(r.Text("ACSFTRNO")),
                        Trim(r.Text("ACSFPATCHNO")),
                        Trim(r.Text("ACSFKEYDATE")),
                        Trim(r.Text("ACSFPREDATE")),
                        TrimRight(r.Text("ACSFMEMO")),
                        ""});
        return true;
      });
  db::Transaction tx(work, db::TxMode::kImmediate);
  work.Execute("DELETE FROM WKACSF");
  for (const std::vector<db::Value>& row : rows) {
    work.Execute(kListInsert, db::Params(row.begin(), row.end()));
  }
  tx.Commit();
  return rows.size();
}

// Reads the list back into requests in kAuthListOrder. It converts the stored words back into
// codes and leaves WKMEMO untrimmed, so its length still decides Complete().
std::vector<AuthRequest> ListedAuthRequests(db::Connection& work, bool chosen_only) {
  std::vector<AuthRequest> rows;
  work.QueryEach(std::string("SELECT * FROM WKACSF") +
                     (chosen_only ? " WHERE WKACTIVE = '*'" : "") + " ORDER BY " + kAuthListOrder,
                 {}, [&rows](const db::Row& r) {
                   AuthRequest q;
                   q.customer = Trim(r.Text("WKCTID"));
                   q.name = Trim(r.Text("WKCTNAME"));
                   q.id_no = Trim(r.Text("WKCTIDNO"));
                   q.group = Trim(r.Text("WKGRPCODE"));
                   q.pay_type = Trim(r.Text("WKPAYTYPE"));
                   q.pay_code = Trim(r.Text("WKPAYCODE"));
                   q.bank = Trim(r.Text("WKAPROBK"));
                   q.branch = Trim(r.Text("WKAPROBR"));
                   q.account = Trim(r.Text("WKACNO"));
                   q.in_bank = r.Text("WKMEMO");
                   q.source = SourceCode(Trim(r.Text("WKSOURCE")));
                   q.trn_type = TrnTypeCode(Trim(r.Text("WKTRNTYPE")));
                   q.remark = TrimRight(r.Text("WKREMARK"));
                   q.member_key_date = Trim(r.Text("WKCTKEYDATE"));
                   rows.push_back(std::move(q));
                   return true;
                 });
  return rows;
}

void ChooseAllAuthRows(db::Connection& work, bool on) {
  if (on) {
    // Choosing all skips rows without an ID number, while clearing the choice resets every row.
    work.Execute("UPDATE WKACSF SET WKACTIVE = '*' WHERE TRIM(COALESCE(WKCTIDNO, '')) <> ''");
  } else {
    work.Execute("UPDATE WKACSF SET WKACTIVE = ''");
  }
}

// Counts only the rows that ChooseAllAuthRows would mark.
std::int64_t ChoosableAuthRows(db::Connection& work) {
  return work.Scalar("SELECT COUNT(*) FROM WKACSF WHERE TRIM(COALESCE(WKCTIDNO, '')) <> ''")
      .AsInt();
}

bool ApplyAuthBatchChange(db::Connection& work, const AuthBatchChange& change) {
  // Returns false without opening a transaction when there is nothing to change. Otherwise both
  // updates touch only chosen rows and commit together.
  if (!change.trn_type && !change.remark) return false;
  db::Transaction tx(work, db::TxMode::kImmediate);
  if (change.trn_type) {
    work.Execute("UPDATE WKACSF SET WKTRNTYPE = ? WHERE WKACTIVE = '*'",
                 {TrnTypeWord(change.trn_type_code)});
  }
  if (change.remark) {
    work.Execute("UPDATE WKACSF SET WKREMARK = ? WHERE WKACTIVE = '*'",
                 {TrimRight(change.remark_text)});
  }
  tx.Commit();
  return true;
}

// Previews the numbers that WriteNewAuthBatch would give, without changing any counter. It returns
// the batch, or an empty string when the digits for the date are used up. Every row's number is
// cleared first, so unchosen or incomplete rows show none. For example, a last serial of 41
// numbers the first written row 0000042.
std::string NumberChosenRows(db::Connection& data, db::Connection& work,
                             const std::string& transfer_date, const std::string& today) {
  const std::optional<int> digit = NextBatchDigit(data, transfer_date, today);
  if (!digit) return {};
  const std::string batch = Trim(transfer_date) + std::to_string(*digit);
  std::int64_t serial = LastSerial(data, today.substr(0, 3));
  std::vector<std::int64_t> ids;
  work.QueryEach(std::string("SELECT WKINDEXKEY FROM WKACSF WHERE ") + kWrittenRows + " ORDER BY " +
                     kAuthListOrder,
                 {}, [&ids](const db::Row& r) {
                   ids.push_back(r.Int("WKINDEXKEY"));
                   return true;
                 });
  db::Transaction tx(work, db::TxMode::kImmediate);
  work.Execute("UPDATE WKACSF SET WKTRNO = '', WKPATCHNO = ''");
  for (const std::int64_t id : ids) {
    work.Execute("UPDATE WKACSF SET WKTRNO = ?, WKPATCHNO = ? WHERE WKINDEXKEY = ?",
                 {Digits(++serial, 7), batch, id});
  }
  tx.Commit();
  return batch;
}

void RemoveWrittenRows(db::Connection& work) {
  // Drops from the list exactly the rows that kWrittenRows selects, which leaves the ones that
  // were not sent.
  work.Execute(std::string("DELETE FROM WKACSF WHERE ") + kWrittenRows);
}

// Builds one section for each verifying bank from the written rows, keyed by the bank name or by
// its code when the name is blank. Because by_bank is a std::map, sections are printed in the
// order of that key. Each section's cover states how many forms are handed to that bank.
report::ReportDocument AuthDeliverySheet(db::Connection& pub, db::Connection& work,
                                         const DeliverySheetInfo& info) {
  report::ReportDocument doc;
  doc.company_name = info.company_name;
  doc.title = "授權核印明細";
  doc.print_date_roc = info.today;
  doc.signatures = false;
  doc.landscape = true;
  doc.columns = {{"用戶編號", "", 30}, {"客戶名稱", "", 46, 25}, {"統一編號/身分證號", "", 32},
                 {"繳費類別", "", 18}, {"扣款帳號", "", 36},     {"交易序號", "", 18},
                 {"交易類別", "", 16}, {"資料來源", "", 16},     {"備註", "", 36, 20}};
  const std::string home_bank = BankName(pub, HomeBankCode());
  const std::string date = info.delivery_date;
  std::map<std::string, report::ReportSection> by_bank;  // the bank's name sorts the parts
  std::map<std::string, std::size_t> counts;
  work.QueryEach(
      std::string("SELECT * FROM WKACSF WHERE ") + kWrittenRows + " ORDER BY WKAPROBKBRNAME, " +
          kAuthListOrder,
      {}, [&](const db::Row& r) {
        const std::string bank = Trim(r.Text("WKAPROBKBRNAME")).empty()
                                     ? Trim(r.Text("WKAPROBK"))
                                     : Trim(r.Text("WKAPROBKBRNAME"));
        by_bank[bank].rows.push_back(
            {Trim(r.Text("WKCTID")), Trim(r.Text("WKCTNAME")), Trim(r.Text("WKCTIDNO")),
             Trim(r.Text("WKPAYTYPE")), Trim(r.Text("WKACNO")), Trim(r.Text("WKTRNO")),
             Trim(r.Text("WKTRNTYPE")), Trim(r.Text("WKSOURCE")), TrimRight(r.Text("WKREMARK"))});
        ++counts[bank];
        return true;
      });
  for (auto& [bank, section] : by_bank) {
    section.cover_title = "全國性繳費(稅)業務約定授權書交付表";
    section.cover_lines = {
        "寄送單位：" + home_bank,
        "收件單位：" + bank,
        "",
        "茲檢送全國性繳費(稅)業務約定授權書資料如附件，委請協助核驗客戶扣款帳",
        "號、原留印鑑及統一編號，如核印成功，請建立授權扣款檔。如核印失敗或資",
        "料不符，請將原因依回覆訊息代號詳實建檔，以利通知委託單位。",
        "",
        "委託單位代號：" + info.company_code,
        "委託單位名稱：" + info.company_name,
        "帳務代理行：" + home_bank,
        "本次交付約定授權書共計 " + std::to_string(counts[bank]) + " 份",
        "預計交付日期：" + (date.size() == 7 ? date.substr(0, 3) + " 年 " + date.substr(3, 2) +
                                                   " 月 " + date.substr(5, 2) + " 日"
                                             : date),
    };
    section.header_lines = {"委託單位代號：" + info.company_code + "　　預計提出日：" +
                            Str2Format(date, kRocMask) + "　　檔案批號：" + info.batch};
    section.summary = {
        {"核印行：", bank}, {"小    計：", std::to_string(counts[bank])}, {"", "共 {pages} 頁"}};
    doc.sections.push_back(std::move(section));
  }
  return doc;
}

}  // namespace duvo::authorization
