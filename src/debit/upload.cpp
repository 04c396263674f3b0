#include "debit/upload.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <variant>

#include "core/app_state.h"
#include "core/db/dialect.h"
#include "core/fail_point.h"
#include "core/pending_files.h"
#include "core/statements.h"
#include "core/tdbase.h"
#include "debit/bank_file.h"
#include "debit/file_register.h"
#include "debit/records.h"
#include "shared/atomic_file.h"
#include "shared/strings.h"

namespace duvo::debit {

namespace {

const std::string& HomeBankField() {
  static const std::string field = std::string(HomeBankCode()) + "0000";
  return field;
}

std::string Digits(std::int64_t n, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*lld", width, static_cast<long long>(n));
  return buffer;
}

// A detail record of a row through the shared field table, the values' positions resolved once.
// The bank fields are the bank codes with "0000".
class DetailLine {
 public:
  DetailLine() : slots_(DetailLayout().size(), nullptr) {}

  std::optional<std::string> Build(const UploadRow& row, const std::string& trn_no,
                                   bool overdue_allowed, std::vector<FieldProblem>& problems) {
    Fill(row, trn_no, overdue_allowed);
    return BuildRecord(DetailLayout(), slots_, problems);
  }

  // The fields the row's values would not fit (a transaction number always fits: it is made to
  // the field's width).
  void Check(const UploadRow& row, std::vector<FieldProblem>& problems) {
    static const std::string any_trn_no(16, '0');
    Fill(row, any_trn_no, false);
    CheckFields(DetailLayout(), slots_, problems);
  }

 private:
  void Fill(const UploadRow& row, const std::string& trn_no, bool overdue_allowed) {
    static const Positions p = Resolve();
    // Assigned in place: the texts keep their room from record to record.
    amount_ = std::to_string(row.amount);
    amount_ += "00";
    payer_bank_.assign(row.payer_bank_branch, 0, 3);
    payer_bank_ += "0000";
    collecting_bank_.assign(row.in_bank_branch, 0, 3);
    collecting_bank_ += "0000";
    company_.assign(trn_no, 0, 8);
    overdue_ = overdue_allowed ? "Y" : "N";
    const bool both_home = payer_bank_ == HomeBankField() && collecting_bank_ == HomeBankField();
    slots_[p.trn_no] = &trn_no;
    slots_[p.amount] = &amount_;
    slots_[p.payer_bank] = &payer_bank_;
    slots_[p.collecting_bank] = &collecting_bank_;
    slots_[p.company] = &company_;
    slots_[p.pay_type] = &row.pay_type;
    slots_[p.payer_id] = &row.id_no;
    slots_[p.pay_code] = &row.pay_code;
    slots_[p.cross_no] = &row.cross_no;
    slots_[p.due_date] = &row.due_date;
    slots_[p.overdue] = &overdue_;
    slots_[p.payer_account] = &row.account;
    slots_[p.collecting_account] = both_home ? &row.in_account : &empty_;
  }

  struct Positions {
    std::size_t trn_no, amount, payer_bank, collecting_bank, company, pay_type, payer_id, pay_code,
        cross_no, due_date, overdue, payer_account, collecting_account;
  };
  static Positions Resolve() {
    const RecordLayout& d = DetailLayout();
    return {d.Index("trn_no"),
            d.Index("amount_cents"),
            d.Index("payer_bank"),
            d.Index("collecting_bank"),
            d.Index("company_code"),
            d.Index("pay_type"),
            d.Index("payer_id"),
            d.Index("pay_code"),
            d.Index("cross_no"),
            d.Index("due_date"),
            d.Index("overdue_allowed"),
            d.Index("payer_account"),
            d.Index("collecting_account")};
  }
  FieldSlots slots_;
  std::string amount_, payer_bank_, collecting_bank_, company_, overdue_, empty_;
};

FieldValues FrameValues(const UploadCompany& company, const std::string& batch,
                        const std::string& pay_date, const std::string& transfer_type) {
  return {{"company_id", company.id_no},
          {"home_bank", HomeBankField()},
          {"batch", batch},
          {"pay_date", pay_date},
          {"transfer_type", transfer_type}};
}

// The message of a record that could not be built: the file is not written.
std::string RecordRefused(const RecordLayout& layout, const std::vector<FieldProblem>& problems,
                          const std::string& seq = "") {
  return std::string(layout.kind_caption()) + (seq.empty() ? "" : "（序號 " + seq + "）") + "：" +
         ProblemWords(problems) + "，檔案未拷貝。";
}

// Opens the file under its temporary name with a placeholder line where the header goes: the
// header is written over it when the file is finished (a re-made file learns its transfer type
// only from its last record; both kinds finish alike). False with the message on failure.
bool StartFile(AtomicFile& file, UploadResult& result) {
  if (!file.ok()) {
    result.message = "檔案開啟失敗\n" + file.error();
    return false;
  }
  file.Write(std::string(kRecordLength, ' ') + "\r\n");
  return true;
}

// Appends the trailer, puts the header over the placeholder line and flushes the file to disk,
// still under its temporary name. False (with the message in the result) when that fails.
bool FinishFile(AtomicFile& file, const UploadCompany& company, const std::string& pay_date,
                const std::string& transfer_type, UploadResult& result) {
  FieldValues frame = FrameValues(company, result.batch, pay_date, transfer_type);
  frame["total_cents"] = std::to_string(result.total) + "00";
  frame["count"] = std::to_string(result.records);
  // A header or trailer value that does not fit (the company's number, the transfer type) is the
  // company's data to correct: no file rather than a cut one.
  std::vector<FieldProblem> problems;
  const std::optional<std::string> header = BuildRecord(HeaderLayout(), frame, problems);
  const std::optional<std::string> trailer =
      header ? BuildRecord(TrailerLayout(), frame, problems) : std::nullopt;
  if (!trailer) {
    file.Abandon();
    result.message = RecordRefused(header ? TrailerLayout() : HeaderLayout(), problems);
    return false;
  }
  file.Write(*trailer + "\r\n");
  file.WriteAt(0, *header);
  if (file.Sync()) return true;
  result.message = "檔案寫入失敗\n" + file.error();
  return false;
}

// A folder in the way of the file would stop the rename only after the records were marked.
bool TargetCanBeReplaced(const std::filesystem::path& path, UploadResult& result) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return true;
  result.message = "檔案寫入失敗\n無法更新檔案 " + path.string() + "：" + std::strerror(EISDIR);
  return false;
}

// Renames the finished file into place (`step` names the fail points of the writer). When the
// rename fails after the records were committed, the temporary file and its record stay, and
// the next start finishes it.
bool PlaceFile(AtomicFile& file, const PendingFile& pending, const std::string& step,
               UploadResult& result) {
  FailPoint(step + ".before_rename");
  if (file.Rename()) {
    FailPoint(step + ".after_rename");
    return true;
  }
  std::uint64_t size = 0;
  std::string digest;
  if (!pending.digest.empty() && DigestFile(pending.target, &size, &digest) &&
      size == pending.size && digest == pending.digest) {
    file.Release();  // another program's start finished it meanwhile
    return true;
  }
  result.message = "檔案寫入失敗\n" + file.error();
  return false;
}

// The problems of a row other than values that do not fit their fields.
void AddRowProblems(bool verified, const std::string& today, UploadRow& row) {
  std::vector<std::string>& p = row.problems;
  if (row.account.empty()) p.emplace_back("轉出帳號");
  if (row.in_account.empty()) p.emplace_back("轉入帳號");
  if (row.id_no.empty()) p.emplace_back("身分證/統一編號");
  if (row.payer_bank_branch.size() != 7) p.emplace_back("轉出銀行代碼");
  if (row.in_bank_branch.size() != 7) p.emplace_back("轉入銀行代碼");
  if (row.cross_no.empty()) p.emplace_back("銷帳編號");
  if (row.due_date.empty() || row.due_date < today || row.due_date < row.pay_date) {
    p.emplace_back("繳款期限已過或不可小於扣款日");
  }
  if (row.group.empty()) p.emplace_back("群組代碼");
  if (row.pay_type.empty()) p.emplace_back("繳費類別");
  if (row.pay_code.empty()) p.emplace_back("費用代號");
  if (row.amount < 1) p.emplace_back("帳款金額不得為0");
  if (!verified) p.emplace_back("用戶資料未核印");
}

void AddProblems(bool verified, const std::string& today, DetailLine& line, UploadRow& row) {
  AddRowProblems(verified, today, row);
  // The bank's fields have fixed widths: a longer value would have to be cut, so the row waits
  // until it is corrected.
  std::vector<FieldProblem> misfits;
  line.Check(row, misfits);
  for (const FieldProblem& misfit : misfits) row.problems.push_back(misfit.Word());
}

}  // namespace

namespace {

// A text column trimmed without copying it first.
std::string TrimmedText(const db::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value.raw())) return Trim(*text);
  return Trim(value.AsText());
}

// The position of a column in a query's rows, looked up at its first row: a lookup by name for
// every row costs a case-folded copy of the name and a hash.
class ColumnAt {
 public:
  explicit ColumnAt(const char* name) : name_(name) {}
  const db::Value& operator()(const db::Row& r) {
    if (at_ < 0) {
      at_ = r.columns().IndexOf(name_);
      if (at_ < 0) throw db::Error(std::string("查詢結果沒有欄位 ") + name_);
    }
    return r[static_cast<std::size_t>(at_)];
  }

 private:
  const char* name_;
  int at_ = -1;
};

constexpr std::size_t kFirstFee = 18;
constexpr const char* kReaderColumns[UploadRowReader::kCount] = {
    "APDSEQ",     "APDCTID",     "APDOTHERNAME",    "APDCASH",      "APDPAYDATE", "APDDUEDATE",
    "APDBKBROUT", "APDBKACTOUT", "APDBKACTNAMEOUT", "APDOTHERSNID", "APDGRPCODE", "APDPAYTYPE",
    "APDPAYCODE", "APDBKACTIN",  "APDBKBRIN",       "APDCROSSNO",   "APDREMARK",  "APDTYPE",
    "APDFEE1",    "APDFEE2",     "APDFEE3",         "APDFEE4",      "APDFEE5"};

}  // namespace

std::string UploadRowReader::Columns() {
  std::string list;
  for (const char* name : kReaderColumns) list += std::string(list.empty() ? "" : ", ") + name;
  return list;
}

UploadRow UploadRowReader::Read(const db::Row& r) {
  if (!resolved_) {
    for (std::size_t i = 0; i < kCount; ++i) {
      ix_[i] = r.columns().IndexOf(kReaderColumns[i]);
      if (ix_[i] < 0) throw db::Error(std::string("查詢結果沒有欄位 ") + kReaderColumns[i]);
    }
    resolved_ = true;
  }
  std::size_t next = 0;
  // Trimmed straight from the stored text: a copy of every field first would double the
  // allocations of a loop that runs once per record of a batch.
  auto text = [&] { return TrimmedText(r[static_cast<std::size_t>(ix_[next++])]); };
  UploadRow row;
  row.seq = text();
  row.customer = text();
  row.name = text();
  row.amount = r[static_cast<std::size_t>(ix_[next++])].AsInt();
  row.pay_date = text();
  row.due_date = text();
  row.payer_bank_branch = text();
  row.account = text();
  row.account_name = text();
  row.id_no = text();
  row.group = text();
  row.pay_type = text();
  row.pay_code = text();
  row.in_account = text();
  row.in_bank_branch = text();
  row.cross_no = text();
  row.remark = text();
  row.transfer_type = text();
  for (std::size_t i = 0; i < row.fees.size(); ++i) {
    row.fees[i] = r[static_cast<std::size_t>(ix_[kFirstFee + i])].AsReal();
  }
  return row;
}

std::string ProblemText(const UploadRow& row) {
  std::string text;
  for (const std::string& p : row.problems) text += (text.empty() ? "" : ",") + p;
  return text;
}

namespace {

// The waiting records of the criteria as the list reads them: the select list (after `select`),
// whether the customer is verified in the record's group, and the filters; no order yet.
struct WaitingQuery {
  std::string sql;
  db::Params params;
};
WaitingQuery WaitingRecords(db::Connection& data, const UploadCriteria& c,
                            const std::string& select = "") {
  std::string from = Trim(c.group_from), to = Trim(c.group_to);
  if (from.empty()) from = Trim(data.Scalar("SELECT MIN(GRPCODE) FROM GRPKEYSET").AsText());
  if (to.empty()) to = Trim(data.Scalar("SELECT MAX(GRPCODE) FROM GRPKEYSET").AsText());
  // Whether the customer is verified in the record's group comes with the record.
  WaitingQuery q;
  q.sql = "SELECT " + select + UploadRowReader::Columns() +
          ", (SELECT VerifyFg FROM CTGRPDETAIL WHERE CTID = TRIM(ACMPAY.APDCTID) AND GRPCODE "
          "= TRIM(ACMPAY.APDGRPCODE) LIMIT 1) AS UPLOADVERIFIED FROM ACMPAY WHERE APDPAYDATE = ? "
          "AND APDSTAT = ?";
  q.params = {Trim(c.pay_date), kStatEntered};
  // With no keyed group at all, an empty end leaves the range open on that side.
  if (!from.empty()) {
    q.sql += " AND APDGRPCODE >= ?";
    q.params.emplace_back(from);
  }
  if (!to.empty()) {
    q.sql += " AND APDGRPCODE <= ?";
    q.params.emplace_back(to);
  }
  const std::string cf = Trim(c.customer_from), ct = Trim(c.customer_to);
  if (!(cf.empty() && ct.empty())) {
    if (cf == ct) {
      q.sql += " AND APDCTID = ?";
      q.params.emplace_back(cf);
    } else {
      q.sql += " AND APDCTID >= ? AND APDCTID <= ?";
      q.params.emplace_back(std::min(cf, ct));
      q.params.emplace_back(std::max(cf, ct));
    }
  }
  return q;
}

}  // namespace

std::size_t ListUploadRows(db::Connection& data, const UploadCriteria& c, const std::string& today,
                           const std::function<bool(const UploadRow&)>& each) {
  const WaitingQuery q = WaitingRecords(data, c);
  std::size_t n = 0;
  UploadRowReader columns;
  DetailLine line;
  ColumnAt verified("UPLOADVERIFIED");
  data.QueryEach(q.sql + " ORDER BY APDSEQ", q.params, [&](const db::Row& r) {
    UploadRow row = columns.Read(r);
    AddProblems(verified(r).AsInt() != 0, today, line, row);
    ++n;
    return each(row);
  });
  return n;
}

std::string UnnumberedNotice(std::size_t count) {
  return "當日交易序號已達999999，尚有" + std::to_string(count) + "筆未拷貝。";
}

std::string NextBatch(db::Connection& data, const std::string& pay_date) {
  const db::Value last =
      data.Scalar("SELECT PATCHNO FROM ACMPATCHNO WHERE PAYDATE = ? AND MEMO = ?",
                  {Trim(pay_date), kBatchCounterMemo});
  const std::int64_t next = (last.is_null() ? 0 : std::atoll(Trim(last.AsText()).c_str())) + 1;
  return next > 99 ? std::string() : Digits(next, 2);
}

std::filesystem::path UploadFileName(const std::filesystem::path& folder,
                                     const std::string& pay_date, const std::string& batch) {
  return folder / ("ACMPAY" + pay_date + batch + ".txt");
}

bool CompanyForUpload(db::Connection& pub, const std::string& company_id, UploadCompany* company) {
  if (Trim(company_id).empty()) return false;
  std::unique_ptr<db::Row> row =
      pub.QueryOne("SELECT COIDNO, COCPNO FROM Company WHERE COID = ?", {Trim(company_id)});
  if (!row) return false;
  company->id_no = Trim(row->Text("COIDNO"));
  company->code = Trim(row->Text("COCPNO"));
  return true;
}

BoxKind FailureBox(const UploadResult& result) {
  return result.message == kNothingWritten ? BoxKind::kNotice : BoxKind::kInfo;
}

std::filesystem::path RemakeFileName(const std::filesystem::path& folder,
                                     const std::string& batch_text) {
  const std::string text = Trim(batch_text);
  return UploadFileName(folder, text.substr(0, std::min<std::size_t>(8, text.size())),
                        text.size() > 8 ? text.substr(8) : std::string());
}

namespace {

// A record to write: its physical key, its values and, when the reader built it already, its
// detail line with a transaction number of the batch's shape that the writer numbers in place.
struct PageRecord {
  std::int64_t rowid = 0;
  UploadRow row;
  std::string line;
};
// Records of one page to write, in record-number order.
using UploadPage = std::vector<PageRecord>;
// Fills the next page (emptied by the caller); false when no page is left.
using PageSource = std::function<bool(UploadPage&)>;

constexpr std::size_t kPage = 2000;
// Where the transaction number stands in a detail line.
const std::size_t kTrnNoOffset = DetailLayout().Offset(DetailLayout().Index("trn_no"));
const std::size_t kTrnNoWidth = DetailLayout()[DetailLayout().Index("trn_no")].width;

// Writes a new batch of the debit date with the records `next_page` hands over (see
// WriteNewUpload). When it hands over none, the batch is used up all the same if `use_empty_batch`,
// else nothing changes.
UploadResult WriteBatch(db::Connection& data, const UploadCompany& company,
                        const std::string& pay_date, const std::string& transfer_type,
                        bool allow_overdue, const std::filesystem::path& path,
                        const std::string& user, const Clock& clock,
                        std::vector<std::string>* written, const std::string& expected_batch,
                        bool use_empty_batch, const PageSource& next_page) {
  UploadResult result;
  std::vector<std::string> sent;
  db::Transaction tx(data, db::TxMode::kImmediate);
  result.batch = NextBatch(data, pay_date);
  if (result.batch.empty()) {
    result.message = kBatchesExhausted;
    return result;
  }
  if (!expected_batch.empty() && expected_batch != result.batch) {
    result.message = kBatchTaken;
    return result;
  }
  if (!TargetCanBeReplaced(path, result)) return result;
  AtomicFile file(path, kBankFileMode);
  if (!StartFile(file, result)) return result;
  const std::string line_end = "\r\n";
  // The transaction holds the write lock, so the day's transaction numbers are read once and
  // stored once.
  TDBase counters(data);
  const std::string counter = std::string(kTransactionCounter) + Trim(pay_date);
  std::int64_t last_number = counters.Last(counter);
  const std::string now = DateTimeText(clock.Now());
  const std::string today = clock.TodayAD();
  // The records are read in pages (a cursor must not run over rows this loop changes), and the
  // lines go out in large writes. Each record is changed by its physical key, found in the same
  // read. "OR FAIL": a plain UPDATE of a NOT NULL column may abort, so SQLite keeps a statement
  // journal for every row, which doubles the page writes of a large batch; one row per statement
  // fails alike either way, and any failure rolls the whole batch back.
  const std::string update_sql =
      db::UpdateOrFail(data.engine()) + " ACMPAY SET APDTYPE = ?, APDCOPYDATE = ?, APDPATCHNO = ?, APDTRNNO = ?, "
      "APDCOMNO = ?, APDSTAT = ?, APDCANDUE = ?, APDMODIFIER = ?, APDTIME2 = ? WHERE " +
      data.RowIdName() + " = ?";
  // The values every record gets; only the transaction number and the key change per record.
  db::Params update{transfer_type, today,       result.batch, std::string(), company.code,
                    kStatSent,     allow_overdue, user,        now,           0LL};
  std::string buffer;
  DetailLine line;
  std::vector<FieldProblem> misfits;
  UploadMeant meant;  // what the file must hold when read back
  bool any = false;
  UploadPage page;
  std::string trn_no = company.code + result.batch + "000000";
  while (true) {
    page.clear();
    if (!next_page(page)) break;
    any = any || !page.empty();
    for (PageRecord& entry : page) {
      const UploadRow& row = entry.row;
      if (last_number >= kLastTransactionNumber) {
        ++result.unnumbered;
        continue;
      }
      // The last six digits are the number (at most kLastTransactionNumber), written in place.
      std::int64_t number = last_number + 1;
      for (std::size_t i = 1; i <= 6; ++i, number /= 10) {
        trn_no[trn_no.size() - i] = static_cast<char>('0' + number % 10);
      }
      std::optional<std::string> record;
      if (!entry.line.empty() && trn_no.size() == kTrnNoWidth) {
        entry.line.replace(kTrnNoOffset, kTrnNoWidth, trn_no);
        record = std::move(entry.line);
      } else {
        misfits.clear();
        record = line.Build(row, trn_no, allow_overdue, misfits);
      }
      if (!record) continue;  // the list holds such a row back too
      ++last_number;
      meant.Add(trn_no, row.amount);
      buffer += *record;
      buffer += line_end;
      update[3] = trn_no;
      update[9] = static_cast<long long>(entry.rowid);
      data.Execute(update_sql, update);
      ++result.records;
      result.total += row.amount;
      if (written) sent.push_back(row.seq);
    }
    file.Write(buffer);
    buffer.clear();
  }
  if (!any && !use_empty_batch) {
    file.Abandon();
    result.message = kNothingWritten;
    return result;  // rolled back: the batch stays free
  }
  if (result.records > 0) counters.StoreLast(counter, last_number);
  if (data.Execute("UPDATE ACMPATCHNO SET PATCHNO = ? WHERE PAYDATE = ? AND MEMO = ?",
                   {result.batch, Trim(pay_date), kBatchCounterMemo}) == 0) {
    data.Execute("INSERT INTO ACMPATCHNO (PAYDATE, MEMO, PATCHNO) VALUES (?, ?, ?)",
                 {Trim(pay_date), kBatchCounterMemo, result.batch});
  }
  if (result.records == 0) {
    file.Abandon();
    tx.Commit();  // the batch number is used up all the same
    result.message = kNothingWritten;
    return result;
  }
  if (!FinishFile(file, company, pay_date, transfer_type, result)) {
    return result;  // the transaction rolls back: nothing was sent
  }
  meant.count = static_cast<std::int64_t>(result.records);
  meant.total = result.total;
  // The read-back also takes the file's size and digest for its records below.
  FileDigest digest;
  if (const std::optional<std::string> bad = CheckUploadReadBack(file.temp(), meant, &digest)) {
    file.Abandon();
    result.message = *bad;
    return result;  // rolled back as well
  }
  FailPoint("upload.after_temp_write");
  // The database commits first and the file is renamed after: a crash in between leaves a
  // batch whose file waits under its temporary name, which the record written here lets the
  // next start finish. The other order could leave a file the bank would answer for records
  // still waiting, whose batch and transaction numbers the next upload would use again.
  PendingFile pending{file.temp(), path, digest.size, digest.sha256,
                      Trim(pay_date) + result.batch};
  RecordPendingFile(data, pending);
  RegisterDigestedFile(data, path,
                       {kFileDebitUpload, result.batch, static_cast<std::int64_t>(result.records),
                        result.total, Trim(pay_date), user, kOutcomeWritten, {}},
                       clock, pending.size, pending.digest);
  tx.Commit();  // a failure throws; the temporary file goes with `file`
  FailPoint("upload.after_commit");
  if (!PlaceFile(file, pending, "upload", result)) {
    file.Release();  // the next start tries again with it
    result.message += "\n批號 " + pending.batch + " 已標示為已拷貝，檔案暫存為 " +
                      pending.temp.string() + "，下次啟動時將再完成。";
    return result;
  }
  try {
    ForgetPendingFile(data, pending.temp);
  } catch (const db::Error&) {
    // The file is in place; the next start sees that and drops the record.
  }
  result.ok = true;
  if (written) *written = std::move(sent);
  return result;
}

}  // namespace

UploadResult WriteNewUpload(db::Connection& data, const UploadCompany& company,
                            const std::string& pay_date, const std::string& transfer_type,
                            std::vector<std::string> seqs, bool allow_overdue,
                            const std::filesystem::path& path, const std::string& user,
                            const Clock& clock, std::vector<std::string>* written,
                            const std::string& expected_batch) {
  for (std::string& seq : seqs) seq = Trim(seq);
  std::sort(seqs.begin(), seqs.end());
  seqs.erase(std::unique(seqs.begin(), seqs.end()), seqs.end());
  // The chosen records are read in pages of record numbers through the record-number index.
  const std::string sql = "SELECT " + data.RowIdName() + " AS UPLOADROWID, APDSTAT, " +
                          UploadRowReader::Columns() +
                          " FROM ACMPAY WHERE APDSEQ >= ? AND APDSEQ <= ? ORDER BY APDSEQ";
  const std::string date = Trim(pay_date);
  UploadRowReader columns;
  ColumnAt rowid("UPLOADROWID"), stat("APDSTAT"), date_at("APDPAYDATE"), seq("APDSEQ");
  std::size_t first = 0;
  return WriteBatch(
      data, company, pay_date, transfer_type, allow_overdue, path, user, clock, written,
      expected_batch, true, [&](UploadPage& page) {
        if (first >= seqs.size()) return false;
        const std::size_t last = std::min(seqs.size(), first + kPage) - 1;
        data.QueryEach(sql, {seqs[first], seqs[last]}, [&](const db::Row& r) {
          // Only the chosen ones, still waiting for this debit date.
          if (TrimmedText(stat(r)) == kStatEntered && TrimmedText(date_at(r)) == date &&
              std::binary_search(seqs.begin() + static_cast<std::ptrdiff_t>(first),
                                 seqs.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                                 TrimmedText(seq(r)))) {
            page.push_back({rowid(r).AsInt(), columns.Read(r), {}});
          }
          return true;
        });
        first = last + 1;
        return true;
      });
}

UploadResult WriteUploadOf(db::Connection& data, const UploadCompany& company,
                           const UploadCriteria& criteria, bool allow_overdue,
                           const std::filesystem::path& path, const std::string& user,
                           const Clock& clock,
                           const std::function<void(const UploadRow&)>& held_back,
                           const std::string& expected_batch) {
  const WaitingQuery q = WaitingRecords(
      data, criteria, data.RowIdName() + " AS UPLOADROWID, APDSEQ AS UPLOADPAGEKEY, ");
  // The file's transfer type is the last listed record's, whether it may be sent or not.
  std::string transfer_type;
  data.QueryEach(q.sql + " ORDER BY APDSEQ DESC LIMIT 1", q.params, [&](const db::Row& r) {
    transfer_type = Trim(r.Text("APDTYPE"));
    return false;
  });
  // Pages of the list, each after the last record number of the one before: the records sent
  // leave the waiting ones, those held back stay.
  const std::string today = clock.TodayAD();
  const std::string first_sql = q.sql + " ORDER BY APDSEQ LIMIT " + std::to_string(kPage);
  const std::string next_sql =
      q.sql + " AND APDSEQ > ? ORDER BY APDSEQ LIMIT " + std::to_string(kPage);
  db::Params params = q.params;
  bool first = true, done = false;
  UploadRowReader columns;
  DetailLine line;
  ColumnAt rowid("UPLOADROWID"), page_key("UPLOADPAGEKEY"), verified("UPLOADVERIFIED");
  std::vector<FieldProblem> misfits;
  // A transaction number of the batch's shape (the company's code, then digits): every field
  // but the number itself is as the writer would make it.
  const std::string trn_shape = company.code + std::string(8, '0');
  return WriteBatch(
      data, company, criteria.pay_date, transfer_type, allow_overdue, path, user, clock, nullptr,
      expected_batch, false, [&](UploadPage& page) {
        if (done) return false;
        std::size_t n = 0;
        std::string key;
        data.QueryEach(first ? first_sql : next_sql, params, [&](const db::Row& r) {
          ++n;
          key = page_key(r).AsText();
          UploadRow row = columns.Read(r);
          AddRowProblems(verified(r).AsInt() != 0, today, row);
          // The line is built once, here: what does not fit is the row's problem, and the
          // writer puts the transaction number into the line it was given.
          misfits.clear();
          std::optional<std::string> record = line.Build(row, trn_shape, allow_overdue, misfits);
          for (const FieldProblem& misfit : misfits) row.problems.push_back(misfit.Word());
          if (row.problems.empty()) {
            page.push_back({rowid(r).AsInt(), std::move(row), std::move(*record)});
          } else if (held_back) {
            held_back(row);
          }
          return true;
        });
        if (first) {
          params.emplace_back(std::string());
          first = false;
        }
        params.back() = key;
        done = n < kPage;
        return true;
      });
}

std::vector<std::string> BatchesCopiedOn(db::Connection& data, const std::string& copy_date) {
  std::vector<std::string> batches;
  data.QueryEach(
      "SELECT DISTINCT APDPAYDATE, APDPATCHNO FROM ACMPAY WHERE APDCOPYDATE = ? "
      "ORDER BY APDPAYDATE, APDPATCHNO",
      {Trim(copy_date)}, [&batches](const db::Row& r) {
        batches.push_back(Trim(r.Text("APDPAYDATE")) + Trim(r.Text("APDPATCHNO")));
        return true;
      });
  return batches;
}

UploadResult WriteRemake(db::Connection& data, const UploadCompany& company,
                         const std::string& copy_date, const std::string& batch_text,
                         const std::filesystem::path& path,
                         const FileRegistration& registration) {
  UploadResult result;
  const std::string text = Trim(batch_text);
  if (text.size() != 10) {
    result.message = "拷貝序號不可空白";
    return result;
  }
  const std::string pay_date = text.substr(0, 8);
  result.batch = text.substr(8, 2);
  if (!TargetCanBeReplaced(path, result)) return result;
  AtomicFile file(path, kBankFileMode);
  if (!StartFile(file, result)) return result;
  const std::string line_end = "\r\n";
  std::string transfer_type, refused;
  UploadRowReader columns;
  DetailLine line;
  UploadMeant meant;
  const RecordFilter batch = BatchFilter(copy_date, text);
  data.QueryEach("SELECT APDTRNNO, APDCANDUE, " + UploadRowReader::Columns() +
                     " FROM ACMPAY WHERE " + batch.sql + " ORDER BY APDSEQ",
                 batch.params, [&](const db::Row& r) {
                   const UploadRow row = columns.Read(r);
                   transfer_type = row.transfer_type;
                   const std::string trn_no = Trim(r.Text("APDTRNNO"));
                   // The stored records are written again as they are; one that no longer fits
                   // (changed since it was sent) stops the file instead of going out cut.
                   std::vector<FieldProblem> problems;
                   const std::optional<std::string> record =
                       line.Build(row, trn_no, r.Bool("APDCANDUE"), problems);
                   if (!record) {
                     refused = RecordRefused(DetailLayout(), problems, row.seq);
                     return false;
                   }
                   file.Write(*record + line_end);
                   meant.Add(trn_no, row.amount);
                   ++result.records;
                   result.total += row.amount;
                   return true;
                 });
  if (!refused.empty()) {
    file.Abandon();
    result.message = refused;
    return result;
  }
  if (result.records == 0) {
    file.Abandon();
    result.message = kNothingWritten;
    return result;
  }
  if (!FinishFile(file, company, pay_date, transfer_type, result)) {
    return result;
  }
  meant.count = static_cast<std::int64_t>(result.records);
  meant.total = result.total;
  if (const std::optional<std::string> bad = CheckUploadReadBack(file.temp(), meant)) {
    file.Abandon();
    result.message = *bad;
    return result;
  }
  FailPoint("remake.after_temp_write");
  if (!PlaceFile(file, PendingFile{}, "remake", result)) return result;
  // The file is in place; a register row that cannot be written is only missing.
  (void)TryRegisterFile(data, path,
                        {kFileDebitRemake,
                         result.batch,
                         static_cast<std::int64_t>(result.records),
                         result.total,
                         pay_date,
                         registration.user,
                         kOutcomeWritten,
                         {}},
                        RegistrationClock(registration));
  // The batch has a file again, whatever an interrupted upload left of it.
  try {
    ForgetPendingBatch(data, text, BankFileKind::kDebit);
  } catch (const db::Error&) {
    // Only the reminder stays; the file is in place.
  }
  result.ok = true;
  return result;
}

}  // namespace duvo::debit
