#include "debit/result_import.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "core/app_state.h"
#include "core/checks.h"
#include "core/dates.h"
#include "core/db/dialect.h"
#include "core/text_file.h"
#include "debit/bank_file.h"
#include "debit/records.h"
#include "shared/strings.h"
#include "core/fail_point.h"
#include "core/line_reader.h"

namespace duvo::debit {

bool IsSuccessCode(const std::string& code) {
  const std::string c = Trim(code);
  return c.empty() || c == "0" || c == "00" || c == "000" || c == "0000";
}

std::string ResultCodeText(db::Connection& pub, const std::string& code) {
  if (IsSuccessCode(code)) return {};
  const std::string text =
      Trim(pub.Scalar("SELECT MMSG FROM DUVOERRCODE WHERE MTYPE = 'P' AND MCODE = ?", {Trim(code)})
               .AsText());
  return " ," + (text.empty() ? std::string("訊息代碼未定義") : text);
}

namespace {

// Reads the file line by line, without line ends, skipping blank lines; counts every line so
// that a problem can be pointed at. With `digest`, the bytes are hashed on the way.
class LineReader {
 public:
  explicit LineReader(const std::filesystem::path& path, bool digest = false)
      : in_(path, digest) {}
  bool Next(std::string* line) {
    std::string_view text;
    while (in_.Next(&text)) {
      // Blank: nothing above a space (as Trim sees it).
      for (const char c : text) {
        if (static_cast<unsigned char>(c) > ' ') {
          line->assign(text);
          return true;
        }
      }
    }
    return false;
  }
  std::size_t number() const { return in_.number(); }
  bool failed() const { return in_.failed(); }
  FileDigest Digest() { return in_.Digest(); }

 private:
  FileLineReader in_;
};

// Trimmed straight from the stored text, without a copy of it first: runs for every line.
std::string TrimmedText(const db::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value.raw())) return Trim(*text);
  return Trim(value.AsText());
}

// Fields the import does not use as text: a file must not be refused over them. The amount is
// judged by the import itself (a non-number fails only its line).
const std::vector<std::string_view>& DetailUnread() {
  static const std::vector<std::string_view> unread = {"amount_cents", "payer_bank", "company_code",
                                                       "payer_id", "overdue_allowed"};
  return unread;
}
const std::vector<std::string_view>& HeaderUnread() {
  static const std::vector<std::string_view> unread = {"company_id", "batch", "transfer_type"};
  return unread;
}
// The trailer's count and total are compared, not required: a bad one is a warning.
const std::vector<std::string_view>& TrailerUnread() {
  static const std::vector<std::string_view> unread = {"company_id",  "batch", "pay_date",
                                                       "total_cents", "count", "transfer_type"};
  return unread;
}

// The home bank and the direction "2" (an answer, not an upload) mark a header or a trailer of
// the bank's result for us.
std::optional<ReadError> CheckFrameRecord(const RecordLayout& layout, const std::string& line,
                                          std::size_t number,
                                          const std::vector<std::string_view>& unread,
                                          RecordValues* values) {
  if (auto error = ReadRecord(layout, line, number, values, unread)) return error;
  const std::size_t bank = layout.Index("home_bank");
  if ((*values)[bank] != std::string(HomeBankCode()) + "0000") {
    return FieldError(layout, bank, line, number);
  }
  const std::size_t direction = layout.Index("direction");
  if ((*values)[direction] != "2") return FieldError(layout, direction, line, number);
  return std::nullopt;
}

// The transaction numbers a file has answered so far. A day's numbers are a company code and a
// batch (ten characters) and six digits, so they are kept as one bit per number under their first
// ten characters: a set of a million texts would cost more than the rest of the import together.
// Numbers of any other shape are kept as texts.
class AnsweredNumbers {
 public:
  // True when `trn_no` was not there yet (and is now).
  bool Insert(const std::string& trn_no) {
    if (trn_no.size() != 16 || !IsDigits(std::string_view(trn_no).substr(10))) {
      return others_.insert(trn_no).second;
    }
    const std::string_view prefix = std::string_view(trn_no).substr(0, 10);
    if (!last_ || last_prefix_ != prefix) {
      last_prefix_.assign(prefix);
      std::vector<std::uint64_t>& bits = by_prefix_[last_prefix_];
      if (bits.empty()) bits.resize(kNumbers / 64);
      last_ = &bits;
    }
    const std::size_t n = static_cast<std::size_t>(std::atol(trn_no.c_str() + 10));
    std::uint64_t& word = (*last_)[n / 64];
    const std::uint64_t bit = std::uint64_t{1} << (n % 64);
    if (word & bit) return false;
    word |= bit;
    return true;
  }

 private:
  static constexpr std::size_t kNumbers = 1000000;
  std::unordered_map<std::string, std::vector<std::uint64_t>> by_prefix_;
  std::string last_prefix_;
  std::vector<std::uint64_t>* last_ = nullptr;
  std::unordered_set<std::string> others_;
};

// "5,001,235.00": cents as the clerk reads an amount.
std::string Dollars(std::int64_t cents) {
  const std::int64_t rest = cents % 100;
  return WithThousands(cents / 100) + (rest < 10 ? ".0" : ".") + std::to_string(rest);
}

// What the first reading learns of a sound file.
struct FileCheck {
  bool unreadable = false;  // reading failed: nothing is known of the file
  std::string pay_date;
  std::string batch;  // the header's, as the upload it answers was numbered
  std::vector<std::string> warnings;
};

// Reads every record of the file before anything is stored. Returns the error that makes the
// file unusable, if any.
std::optional<ReadError> CheckFile(const std::filesystem::path& path, FileCheck* check) {
  const RecordLayout& header = HeaderLayout();
  const RecordLayout& detail = DetailLayout();
  const RecordLayout& trailer = TrailerLayout();
  LineReader reader(path);
  std::string line, pending;
  RecordValues values;
  if (!reader.Next(&line)) {
    check->unreadable = reader.failed();
    return ReadError{reader.number() + 1, header.kind_caption(), "記錄長度", "0"};
  }
  if (auto error = CheckFrameRecord(header, line, reader.number(), HeaderUnread(), &values)) {
    return error;
  }
  // Every detail takes the header's debit date as its own: one that is no date would match
  // nothing and fail every line for a reason the clerk cannot see.
  const std::size_t pay_date = header.Index("pay_date");
  if (!IsValidDate(values[pay_date], kDateAdYYYYMMDD)) {
    return FieldError(header, pay_date, line, reader.number());
  }
  check->pay_date = values[pay_date];
  // Not checked (a bad one must not refuse the answers), only kept for the register.
  check->batch = Trim(std::string(RawField(header, header.Index("batch"), line)));
  // Every line but the last (the trailer) is a detail; one line is held back to know which.
  const std::size_t amount = detail.Index("amount_cents");
  std::size_t pending_number = 0, details = 0;
  std::int64_t cents = 0;
  bool cents_overflow = false;
  bool have_pending = false;
  while (reader.Next(&line)) {
    if (have_pending) {
      if (!DetailPlainlyReadable(pending)) {
        if (auto error = ReadRecord(detail, pending, pending_number, &values, DetailUnread())) {
          return error;
        }
      }
      ++details;
      const std::string_view raw = RawField(detail, amount, pending);
      if (IsDigits(raw)) {
        cents_overflow |=
            __builtin_add_overflow(cents, std::atoll(std::string(raw).c_str()), &cents);
      }
    }
    pending.swap(line);
    pending_number = reader.number();
    have_pending = true;
  }
  // A read that failed is no end of the file: its last line is no trailer.
  check->unreadable = reader.failed();
  if (check->unreadable || !have_pending) {
    return ReadError{reader.number() + 1, trailer.kind_caption(), "記錄長度", "0"};
  }
  if (auto error = CheckFrameRecord(trailer, pending, pending_number, TrailerUnread(), &values)) {
    return error;
  }
  // The bank's layout does not ask for the trailer's figures to be checked, so a difference only
  // warns the clerk; a figure that is no number differs too.
  const std::size_t count_field = trailer.Index("count");
  const std::string_view count = RawField(trailer, count_field, pending);
  if (!IsDigits(count) || std::strtoull(std::string(count).c_str(), nullptr, 10) != details) {
    check->warnings.push_back(
        std::string(kTrailerCountDiffers) + "（尾筆 " +
        (IsDigits(count) ? std::to_string(std::strtoull(std::string(count).c_str(), nullptr, 10))
                         : FieldError(trailer, count_field, pending, 0).value) +
        " 筆，明細 " + std::to_string(details) + " 筆）");
  }
  const std::size_t total_field = trailer.Index("total_cents");
  const std::string_view total = RawField(trailer, total_field, pending);
  const std::int64_t total_cents =
      IsDigits(total) ? std::strtoll(std::string(total).c_str(), nullptr, 10) : -1;
  if (cents_overflow || total_cents != cents) {
    check->warnings.push_back(
        std::string(kTrailerTotalDiffers) + "（尾筆 " +
        (total_cents >= 0 ? Dollars(total_cents)
                          : FieldError(trailer, total_field, pending, 0).value) +
        " 元，明細 " + (cents_overflow ? "超過上限" : Dollars(cents) + " 元") + "）");
  }
  return std::nullopt;
}

}  // namespace

bool DetailPlainlyReadable(std::string_view record) {
  static const PlainRecordCheck check(DetailLayout(), DetailUnread());
  return check(record);
}

bool DetailReadable(std::string_view record) {
  RecordValues values;
  return !ReadRecord(DetailLayout(), record, 1, &values, DetailUnread());
}

ResultImport ImportBankResult(db::Connection& pub, db::Connection& data,
                              const std::filesystem::path& file,
                              const std::function<void(const ResultLine&)>& each,
                              const FileRegistration& registration) {
  ResultImport result;
  FileFacts facts{kFileDebitResult, {}, 0, 0, {}, registration.user, kOutcomeImported, {}};
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    result.message = "檔案不存在，請重新選擇檔案。";
    return result;
  }
  FileCheck check;
  if (const std::optional<ReadError> bad = CheckFile(file, &check)) {
    if (check.unreadable) {
      result.message = "無法讀取 " + file.string();
      return result;
    }
    result.message = kBadResultFile;
    result.detail = bad->Text();
    RegisterRefusedFile(data, file, facts, result.message + "\n" + result.detail,
                        RegistrationClock(registration));
    return result;
  }
  result.pay_date = check.pay_date;
  facts.batch = check.batch;
  result.warnings = std::move(check.warnings);

  const RecordLayout& layout = DetailLayout();
  struct Positions {
    std::size_t trn_no, amount, pay_type, pay_code, cross_no, due_date, payer_account,
        collecting_account, collecting_bank, status, bank_trn_no, result_code, debited_on;
    std::size_t fees[5];
  };
  static const Positions p = {layout.Index("trn_no"),
                              layout.Index("amount_cents"),
                              layout.Index("pay_type"),
                              layout.Index("pay_code"),
                              layout.Index("cross_no"),
                              layout.Index("due_date"),
                              layout.Index("payer_account"),
                              layout.Index("collecting_account"),
                              layout.Index("collecting_bank"),
                              layout.Index("status"),
                              layout.Index("bank_trn_no"),
                              layout.Index("result_code"),
                              layout.Index("debited_on"),
                              {layout.Index("fee1"), layout.Index("fee2"), layout.Index("fee3"),
                               layout.Index("fee4"), layout.Index("fee5")}};
  // The register's digest is taken on the way through the file here, not in the first pass:
  // that pass is all that stands before the list's first rows.
  LineReader reader(file, true);
  std::string line, pending;
  reader.Next(&line);  // the header
  db::Transaction tx(data, db::TxMode::kImmediate);
  // A file holds few distinct result codes; their texts are looked up once.
  std::map<std::string, std::string> code_texts;
  // The bank answers each transaction once; a second answer in the same file is not applied.
  AnsweredNumbers answered;
  bool have_pending = false;
  std::size_t pending_number = 0;
  // One matching read and one write per line, both prepared once and found in the statement
  // cache by their text. The write is "OR FAIL": a plain UPDATE of a NOT NULL column may abort,
  // so SQLite would keep a statement journal for every line; a failure of a one-row statement
  // rolls the whole import back either way. Where the engine's UPDATE hands back the row it
  // changed (the server), the two are one statement: there each is a round trip.
  const std::string rowid = data.RowIdName();
  const std::string match_where = "APDTRNNO = ? AND APDPAYDATE = ? AND APDDUEDATE = ?";
  const std::string match_sql = "SELECT " + rowid +
                                ", APDCTID, APDOTHERNAME, APDOTHERSNID, APDBKBROUT FROM ACMPAY "
                                "WHERE " +
                                match_where;
  const std::string set_sql =
      db::UpdateOrFail(data.engine()) +
      " ACMPAY SET APDBKTRNNO = ?, APDSTAT = ?, APDRSCODE = ?, APDSTATMSG = ?, "
      "APDRSPAYDATE = ?, APDFEE1 = ?, APDFEE2 = ?, APDFEE3 = ?, APDFEE4 = ?, APDFEE5 = ? WHERE ";
  const bool one_statement = db::UpdateReturns(data.engine());
  // The first match in the order the records were added, as the separate read finds it.
  const std::string store_sql =
      one_statement ? set_sql + rowid + " = (SELECT " + rowid + " FROM ACMPAY WHERE " +
                          match_where + " ORDER BY " + rowid +
                          " LIMIT 1) RETURNING " + rowid +
                          ", APDCTID, APDOTHERNAME, APDOTHERSNID, APDBKBROUT"
                    : set_sql + rowid + " = ?";
  db::Params match(3), store(one_statement ? 13 : 11);
  // The first pass read and checked every field already; here only the fields the import uses
  // are read again, each as that reading found it: straight from the bytes of a line the quick
  // look vouches for (its fields are plain ASCII, so the bytes are the text), else decoded.
  std::size_t number = 0;
  const std::string* detail = nullptr;
  bool plain = false;
  auto take = [&](std::size_t i, std::string& to, bool trimmed) {
    if (plain) {
      const std::string_view raw = RawField(layout, i, *detail);
      to.assign(trimmed ? TrimmedView(raw) : raw);
      return;
    }
    std::optional<std::string> value = ReadField(layout, i, *detail);
    if (!value) throw std::logic_error(FieldError(layout, i, *detail, number).Text());
    to = trimmed ? Trim(*value) : std::move(*value);
  };
  // One line's record, its texts' room kept from line to line.
  ResultLine r;
  std::string fee;
  auto handle = [&](const std::string& line_text, std::size_t line_number) {
    detail = &line_text;
    number = line_number;
    plain = DetailPlainlyReadable(line_text);
    r.matched = r.success = false;
    r.customer.clear();
    r.name.clear();
    r.id_no.clear();
    r.payer_bank_branch.clear();
    r.amount = 0;
    take(p.trn_no, r.trn_no, true);
    take(p.status, r.status, false);
    take(p.pay_type, r.pay_type, true);
    take(p.pay_code, r.pay_code, true);
    take(p.cross_no, r.cross_no, true);
    take(p.due_date, r.due_date, false);
    take(p.payer_account, r.payer_account, true);
    take(p.collecting_account, r.collecting_account, true);
    take(p.collecting_bank, r.collecting_bank, true);
    take(p.result_code, r.result_code, true);
    take(p.bank_trn_no, r.bank_trn_no, true);
    take(p.debited_on, r.debited_on, false);
    for (std::size_t i = 0; i < 5; ++i) {
      // The fees are whole dollars in the first three of four digits.
      take(p.fees[i], fee, false);
      fee.resize(std::min(fee.size(), layout[p.fees[i]].width - 1));
      r.fees[i] = IsDigits(fee) ? std::atoll(fee.c_str()) : 0;
    }
    std::string message;
    // Whole dollars: the cents, always "00", are the last two digits.
    const std::string_view amount =
        RawField(layout, p.amount, line_text).substr(0, layout[p.amount].width - 2);
    const bool amount_ok = IsDigits(amount);
    if (amount_ok) r.amount = std::atoll(std::string(amount).c_str());
    ++result.lines;
    facts.total += r.amount;
    if (!r.trn_no.empty() && !answered.Insert(r.trn_no)) {
      r.message = kDuplicateTrnNo;
      ++result.failures;
      if (each) each(r);
      return;
    }
    auto known = code_texts.find(r.result_code);
    if (known == code_texts.end()) {
      known = code_texts.emplace(r.result_code, ResultCodeText(pub, r.result_code)).first;
    }
    const std::string& code_text = known->second;
    store[0] = r.bank_trn_no;
    store[1] = kStatAnswered;
    store[2] = r.result_code;
    store[3] = code_text.size() > 2 ? code_text.substr(2) : "";
    store[4] = r.debited_on;
    for (std::size_t i = 0; i < 5; ++i) store[5 + i] = r.fees[i];
    std::int64_t rowid_found = 0;
    // By position: the select list above (the RETURNING list is the same).
    auto take_match = [&](const db::Row& record) {
      r.matched = true;
      rowid_found = record[0].AsInt();
      r.customer = TrimmedText(record[1]);
      r.name = TrimmedText(record[2]);
      r.id_no = TrimmedText(record[3]);
      r.payer_bank_branch = TrimmedText(record[4]);
      return false;  // the first match, as before
    };
    if (one_statement) {
      store[10] = r.trn_no;
      store[11] = result.pay_date;
      store[12] = r.due_date;
      data.QueryEach(store_sql, store, take_match);
    } else {
      match[0] = r.trn_no;
      match[1] = result.pay_date;
      match[2] = r.due_date;
      data.QueryEach(match_sql, match, take_match);
      if (r.matched) {
        store[10] = static_cast<long long>(rowid_found);
        data.Execute(store_sql, store);
      }
    }
    if (!r.matched) {
      message += " ,資料庫無對應資料";
    }
    if (!amount_ok) message += " ,金額";
    if (!Trim(r.debited_on).empty() && !IsValidDate(r.debited_on, kDateAdYYYYMMDD))
      message += " ,實際扣帳日";
    if (r.status != kStatAnswered) message += " ,非回饋格式";
    message += code_text;
    if (message.rfind(" ,", 0) == 0) message.erase(0, 2);
    message = Trim(message);
    r.success = message.empty();
    r.message = r.success ? kDebitSucceeded : message;
    if (r.success) {
      ++result.successes;
      result.amount += r.amount;
    } else {
      ++result.failures;
    }
    if (each) each(r);
  };
  while (reader.Next(&line)) {
    if (have_pending) handle(pending, pending_number);
    pending.swap(line);
    pending_number = reader.number();
    have_pending = true;
  }
  if (reader.failed()) {
    // Cut short after the first pass read it whole: nothing of it is kept.
    result = ResultImport{};
    result.message = "無法讀取 " + file.string();
    return result;
  }
  facts.records = static_cast<std::int64_t>(result.lines);
  facts.date = result.pay_date;
  const FileDigest digest = reader.Digest();
  RegisterDigestedFile(data, file, facts, RegistrationClock(registration), digest.size,
                       digest.sha256);
  FailPoint("import_result.before_commit");
  tx.Commit();
  FailPoint("import_result.after_commit");
  result.ok = true;
  return result;
}

std::string WithThousands(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<std::size_t>(i), ",");
  return n < 0 ? "-" + digits : digits;
}

bool WriteResultList(db::Connection& work, const std::filesystem::path& path, bool successes,
                     const std::string& today_roc, std::string* message) {
  const std::vector<std::size_t> widths = {20, 50, 30, 20, 16, 12, 12, 12,
                                           10, 30, 20, 10, 8,  12, 12, 50};
  std::vector<std::size_t> head_widths = widths;
  head_widths[6] = head_widths[7] = 16;
  FixedWidthTextWriter writer(path, widths);
  writer.AddLine(successes ? "  全國繳費(代收)扣款資料回饋成功明細檔"
                           : "  全國繳費(代收)扣款資料回饋失敗明細檔");
  writer.AddLine("  (製表日期: " + today_roc.substr(0, 3) + "年" + today_roc.substr(3, 2) + "月" +
                 today_roc.substr(5, 2) + "日) ##");
  writer.AddLine(FixedWidthTextWriter::FormatLine(
      {"用戶編號", "客戶名稱", "轉出銀行", "轉出帳號", "銷帳編號", "委繳戶統編", "銀行交易序號",
       "實際扣帳營業日", "繳款期限", "轉入銀行", "轉入帳號", "金額", "手續費", "繳費類別",
       "費用代號", "訊息"},
      head_widths));
  std::int64_t count = 0, amount = 0, fees = 0;
  bool ok = writer.ok();
  work.QueryEach(successes ? "SELECT * FROM WkAcmPay WHERE WKACTIVE = '*' ORDER BY rowid"
                           : "SELECT * FROM WkAcmPay WHERE WKACTIVE <> '*' ORDER BY rowid",
                 {}, [&](const db::Row& r) {
                   const std::int64_t cash = r.Int("WKCASH");
                   // Fees are whole dollars, like the amounts.
                   const std::int64_t fee = r.Int("WKFEE1");
                   ok = writer.AddRow({Trim(r.Text("WKOTHERNO")), Trim(r.Text("WKOTHERNAME")),
                                       Trim(r.Text("WKBKNAMEOUT")), Trim(r.Text("WKBKACTOUT")),
                                       Trim(r.Text("WKCROSSNO")), Trim(r.Text("WKOTHERSNID")),
                                       Trim(r.Text("WKBKTRNNO")), Trim(r.Text("WKRSPAYDATE")),
                                       Trim(r.Text("WKDUEDATE")), Trim(r.Text("WKBKNAMEIN")),
                                       Trim(r.Text("WKBKACTIN")), WithThousands(cash),
                                       WithThousands(fee), Trim(r.Text("WKPAYTYPE")),
                                       Trim(r.Text("WKPAYCODE")), Trim(r.Text("WKMEMO"))});
                   ++count;
                   amount += cash;
                   fees += fee;
                   return ok;
                 });
  writer.AddLine("總筆數: " + std::to_string(count) + " 手續費總計: " + WithThousands(fees) +
                 "金額總計: " + WithThousands(amount));
  if (ok) ok = writer.Commit();
  *message = ok ? "匯出文字檔成功!!" : "檔案開啟失敗\n" + writer.error();
  return ok;
}

}  // namespace duvo::debit
