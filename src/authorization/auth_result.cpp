#include "authorization/auth_result.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "authorization/auth_file.h"
#include "authorization/groups.h"
#include "core/checks.h"
#include "core/dates.h"
#include "core/fail_point.h"
#include "core/file_register.h"
#include "core/fixed_record.h"
#include "core/statements.h"
#include "core/text_file.h"
#include "shared/strings.h"

namespace duvo::authorization {

std::string ReplyCodeText(db::Connection& pub, const std::string& code) {
  if (code == "00") return kReplySucceeded;
  const std::string text = Trim(
      pub.Scalar("SELECT MMSG FROM DUVOERRCODE WHERE MTYPE = 'R' AND MCODE = ?", {code}).AsText());
  return text.empty() ? std::string(kUnknownReplyCode) : text;
}

namespace {

struct Line {
  std::size_t number = 0;  // 1-based, blank lines counted, so a problem can be pointed at
  std::string text;        // without its line end
};

// The lines that are not blank; nothing when the file cannot be read.
std::optional<std::vector<Line>> ReadLines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<Line> lines;
  std::string text;
  std::size_t number = 0;
  while (std::getline(in, text)) {
    ++number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (!Trim(text).empty()) lines.push_back({number, text});
  }
  if (in.bad()) return std::nullopt;
  return lines;
}

// Fields the frame does not judge: the bank may fill them as it likes, so they must not refuse
// the file.
const std::vector<std::string_view>& HeaderUnread() {
  static const std::vector<std::string_view> unread = {"home_bank", "transfer_date"};
  return unread;
}
const std::vector<std::string_view>& TrailerUnread() {
  static const std::vector<std::string_view> unread = {"home_bank"};
  return unread;
}

struct Frame {
  const char* message;
  ReadError error;
};

// The frame checks in the order the clerk's messages follow: enough lines, then the header and
// the trailer (whose count must be the details'), then every detail's length and record kind.
// What a detail holds is judged record by record by the import: one bad answer must not cost
// the clerk the others.
std::optional<Frame> CheckFrame(const std::vector<Line>& lines) {
  if (lines.size() <= 2) {
    return Frame{kTooFewResultLines,
                 ReadError{lines.empty() ? 1 : lines.back().number + 1,
                           AuthTrailerLayout().kind_caption(), "記錄長度", "0"}};
  }
  RecordValues values;
  const RecordLayout& header = AuthHeaderLayout();
  const Line& first = lines.front();
  if (auto error = ReadRecord(header, first.text, first.number, &values, HeaderUnread())) {
    return Frame{kBadResultFrame, *error};
  }
  // "2": an answer of the bank, not one of our own request files given by mistake.
  const std::size_t direction = header.Index("direction");
  if (values[direction] != "2") {
    return Frame{kBadResultFrame, FieldError(header, direction, first.text, first.number)};
  }
  const RecordLayout& trailer = AuthTrailerLayout();
  const Line& last = lines.back();
  if (auto error = ReadRecord(trailer, last.text, last.number, &values, TrailerUnread())) {
    return Frame{kBadResultFrame, *error};
  }
  const std::size_t count = trailer.Index("count");
  if (values[count].size() > 18 || std::stoull(values[count]) != lines.size() - 2) {
    return Frame{kBadResultFrame, FieldError(trailer, count, last.text, last.number)};
  }
  const RecordLayout& detail = AuthDetailLayout();
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.text.size() != detail.length()) {
      return Frame{kBadResultDetail, ReadError{line.number, detail.kind_caption(), "記錄長度",
                                               std::to_string(line.text.size())}};
    }
    if (line.text.compare(0, detail[0].width, detail[0].value) != 0) {
      return Frame{kBadResultDetail, FieldError(detail, 0, line.text, line.number)};
    }
  }
  return std::nullopt;
}

const char* SourceWordOf(std::string_view code) {
  if (code == "1") return "整批";
  if (code == "2") return "臨櫃";
  if (code == "9") return "舊客戶";
  return "";
}
const char* TrnTypeWordOf(std::string_view code) {
  if (code == "1") return "新增";
  if (code == "2") return "刪除";
  if (code == "3") return "確認";
  return "";
}

enum class Outcome { kVerified, kNotVerified, kUnchanged };

// "13" verifies like a success; a successful delete takes the verification away; any other
// reply refuses it. A success of an unknown kind of request leaves the member as it was.
Outcome OutcomeOf(const std::string& reply, const std::string& trn_type) {
  if (reply == "13") return Outcome::kVerified;
  if (reply != "00") return Outcome::kNotVerified;
  if (trn_type == "1" || trn_type == "3") return Outcome::kVerified;
  if (trn_type == "2") return Outcome::kNotVerified;
  return Outcome::kUnchanged;
}

const char* LogText(Outcome outcome, bool verified_before) {
  if (outcome == Outcome::kVerified) return verified_before ? kStateUnchanged : kNowVerified;
  return verified_before ? kNoLongerVerified : kStateUnchanged;
}

// The request the answer belongs to, as the ledger holds it.
struct Request {
  std::string customer, group, pay_type, pay_code, trn_type, batch;
  std::int64_t row = 0;
};

// One detail record read field by field. A field that does not read is named in `error` and
// shown as its bytes stand; when it is one the answer is found or stored by, the record is not
// applied.
struct Detail {
  AuthResultLine line;
  std::string pay_type;      // as the file gives it, to find the request
  std::string verify_date;   // Gregorian yyyyMMdd, as stored
  bool keys_read = false;    // year, serial, payment type and account read: it can be looked up
  bool answer_read = false;  // and so did the reply, its date and the fee: it can be stored
};

Detail ReadDetail(std::string_view text) {
  const RecordLayout& layout = AuthDetailLayout();
  Detail d;
  AuthResultLine& r = d.line;
  std::string bad;  // the fields that did not read, named
  const auto field = [&](const char* name, bool* read = nullptr) {
    const std::size_t i = layout.Index(name);
    std::optional<std::string> value = ReadField(layout, i, text);
    if (value) return *std::move(value);
    bad += std::string(layout[i].caption) + "錯誤";
    if (read) *read = false;
    return ShownBytes(RawField(layout, i, text));
  };
  // In the order of the record, so the fields named in the error text are too.
  bool keys = true, answer = true;
  r.batch = Trim(field("batch"));
  r.company_code1 = Trim(field("company_code1"));
  r.company_code2 = Trim(field("company_code2"));
  r.year = field("year", &keys);
  r.serial = field("serial", &keys);
  d.pay_type = Trim(field("pay_type", &keys));
  r.bank = field("bank");
  r.branch = Trim(field("branch"));
  r.account = field("account", &keys);
  r.id_no = Trim(field("id_no"));
  r.submit_date = field("submit_date");
  r.verify_date = Trim(field("verify_date", &answer));
  if (answer && !r.verify_date.empty()) {
    // A verification date must be one: it is stored as a Gregorian date.
    d.verify_date = DateStrTx(r.verify_date, kDateRocYYYMMDD, kDateAdYYYYMMDD);
    if (r.verify_date.size() != 7 || d.verify_date.empty()) {
      bad += std::string(layout[layout.Index("verify_date")].caption) + "錯誤";
      answer = false;
    }
  }
  r.reply_code = Trim(field("reply", &answer));
  // The fee is read leniently: blank is no fee, blanks around the digits do not matter.
  const std::size_t fee = layout.Index("fee");
  const std::string fee_text = Trim(std::string(RawField(layout, fee, text)));
  if (fee_text.empty() || IsDigits(fee_text)) {
    for (const char c : fee_text) r.fee = r.fee * 10 + (c - '0');  // three digits at most
  } else {
    bad += std::string(layout[fee].caption) + "錯誤";
    answer = false;
  }
  r.remark = TrimRight(field("remark"));
  // The codes are kept only when they are known ones, so no stray byte goes further; an unknown
  // one fails the record but leaves the answer applied.
  const std::string_view source = RawField(layout, layout.Index("source"), text);
  const std::string_view trn_type = RawField(layout, layout.Index("trn_type"), text);
  r.source_word = SourceWordOf(source);
  r.trn_type_word = TrnTypeWordOf(trn_type);
  if (!r.source_word.empty()) r.source = source;
  if (!r.trn_type_word.empty()) r.trn_type = trn_type;
  r.error = bad;
  d.keys_read = keys;
  d.answer_read = keys && answer;
  return d;
}

// The request answered by a record, or nothing.
std::optional<Request> FindRequest(db::Connection& data, const AuthResultLine& r,
                                   const std::string& pay_type) {
  std::unique_ptr<db::Row> row = data.QueryOne(
      "SELECT ACSFCTID, ACSFGRPCODE, ACSFPAYTYPE, ACSFPAYCODE, ACSFTRNTYPE, ACSFPATCHNO, " +
          data.RowIdName() +
          " AS REQUESTROWID FROM ACSF WHERE ACSFTRNO = ? AND ACSFYEAR = ? AND "
          "TRIM(ACSFAPROACT) = ? AND TRIM(ACSFPAYTYPE) = ? ORDER BY REQUESTROWID LIMIT 1",
      {r.serial, r.year, Trim(r.account), pay_type});
  if (!row) return std::nullopt;
  return Request{Trim(row->Text("ACSFCTID")),    Trim(row->Text("ACSFGRPCODE")),
                 Trim(row->Text("ACSFPAYTYPE")), Trim(row->Text("ACSFPAYCODE")),
                 Trim(row->Text("ACSFTRNTYPE")), Trim(row->Text("ACSFPATCHNO")),
                 row->Int("REQUESTROWID")};
}

// Stores the answer on the request and the member and logs the member's change, inside the
// caller's transaction; the error text when the member row is missing (the caller then rolls
// back).
std::string ApplyAnswer(db::Connection& data, const AuthResultContext& context, const Request& q,
                        const AuthResultLine& r, const std::string& verify_date) {
  data.Execute(
      "UPDATE ACSF SET ACSFAPRODATE = ?, ACSFSTAT = ?, ACSFSTATMSG = ?, ACSFAPROFEE = ? WHERE " +
          data.RowIdName() + " = ?",
      {verify_date, r.reply_code, r.reply_text, r.fee, q.row});
  if (!data.QueryOne("SELECT VerifyFg FROM CTGRPDETAIL WHERE GRPCODE = ? AND CTID = ?",
                     {q.group, q.customer})) {
    return kNoMember;
  }
  const Outcome outcome = OutcomeOf(r.reply_code, q.trn_type);
  if (outcome == Outcome::kUnchanged) return {};
  VerificationAnswer answer;
  answer.verified = outcome == Outcome::kVerified;
  answer.reply_code = r.reply_code;
  answer.reply_text = r.reply_text;
  answer.date = verify_date;
  answer.batch = q.batch;
  answer.pay_type = q.pay_type;
  const std::optional<bool> before = RecordVerification(data, q.group, q.customer, answer);
  if (!before) return kNoMember;
  AppendOpLog(data, {context.user, kResultOperation, LogText(outcome, *before),
                     DateTimeText(context.clock.Now()), q.group, q.pay_type, q.customer});
  return {};
}

}  // namespace

AuthResultImport ImportAuthResult(db::Connection& pub, db::Connection& data,
                                  const std::filesystem::path& file,
                                  const AuthResultContext& context,
                                  const std::function<void(const AuthResultLine&)>& each) {
  AuthResultImport result;
  if (Trim(file.string()).empty()) {
    result.message = kEmptyResultPath;
    return result;
  }
  std::error_code fs_error;
  // A folder or anything else that is not a file cannot be read as one.
  if (!std::filesystem::is_regular_file(file, fs_error)) {
    result.message = kResultFileMissing;
    return result;
  }
  std::optional<std::vector<Line>> lines = ReadLines(file);
  if (!lines) {
    result.message = kResultFileMissing;
    return result;
  }
  FileFacts facts{kFileAuthResult, {}, 0, 0, {}, context.user, kOutcomeImported, {}};
  if (std::optional<Frame> bad = CheckFrame(*lines)) {
    result.message = bad->message;
    result.detail = bad->error.Text();
    RegisterRefusedFile(data, file, facts, result.message + "\n" + result.detail, context.clock);
    return result;
  }
  // Each record commits by itself, so the file is registered once the run ends, stopped or not:
  // a stopped file imported again must be asked about too.
  auto register_file = [&] {
    facts.batch = result.batch;
    facts.records = static_cast<std::int64_t>(result.lines);
    facts.date = DateStrTx(result.batch.substr(0, std::min<std::size_t>(7, result.batch.size())),
                           kDateRocYYYMMDD, kDateAdYYYYMMDD);
    facts.message = result.detail;
    (void)TryRegisterFile(data, file, facts, context.clock);
  };

  // A file holds few distinct reply codes; their texts are looked up once.
  std::map<std::string, std::string> code_texts;
  auto code_text = [&](const std::string& code) -> const std::string& {
    auto known = code_texts.find(code);
    if (known == code_texts.end()) known = code_texts.emplace(code, ReplyCodeText(pub, code)).first;
    return known->second;
  };
  // The bank answers each request once; a second answer in the same file is not applied.
  std::set<std::string> answered;

  result.ok = true;
  for (std::size_t i = 1; i + 1 < lines->size(); ++i) {
    const Line& line = (*lines)[i];
    Detail d = ReadDetail(line.text);
    AuthResultLine& r = d.line;
    if (i == 1) result.batch = r.batch;
    r.reply_text = code_text(r.reply_code);
    const bool repeated = d.keys_read && !answered.insert(r.year + r.serial).second;
    if (repeated) r.error += kDuplicateSerial;
    try {
      // Each record is committed by itself, under the write lock only while it is written:
      // other PCs wait for one record, not for the file, and a stop keeps what went before.
      std::optional<db::Transaction> tx;
      const bool apply = d.answer_read && !repeated;
      if (apply) tx.emplace(data, db::TxMode::kImmediate);
      std::optional<Request> q;
      if (d.keys_read) q = FindRequest(data, r, d.pay_type);
      if (!q) {
        if (d.keys_read) r.error += kNoRequest;
      } else {
        r.found = true;
        r.customer = q->customer;
        r.name = CustomerName(data, q->customer);
        r.group = q->group;
        r.pay_type = q->pay_type;
        r.pay_code = q->pay_code;
        if (q->group.empty()) {
          r.error += kNoGroup;
        } else if (GroupPayType(data, q->group) != q->pay_type) {
          r.error += kPayTypeChanged;
        } else if (apply) {
          const std::string error = ApplyAnswer(data, context, *q, r, d.verify_date);
          if (error.empty()) {
            FailPoint("auth_result.before_commit");
            tx->Commit();
            FailPoint("auth_result.after_commit");
          }
          r.error += error;
        }
      }
    } catch (const db::BusyError& e) {
      // Another PC holds the database: this record and the rest are left for another try, the
      // records before it stay imported.
      result.stopped = true;
      result.message = e.what();
      result.detail = "已處理" + std::to_string(result.lines) + "筆，自第" +
                      std::to_string(line.number) + "行（交易序號" + r.serial + "）起未處理。";
      // Stopped before anything was stored, the file was never imported: registered as such,
      // the clerk's next try would be asked about a second import that never happened.
      if (result.lines > 0) register_file();
      return result;
    } catch (const std::exception& e) {
      // The record's transaction is rolled back as it goes; the import goes on.
      r.error += e.what();
    }
    if (r.source.empty()) r.error += kBadSource;
    if (r.trn_type.empty()) r.error += kBadTrnType;
    if (r.batch != result.batch) r.error += kOtherBatch;
    r.success = r.found && r.error.empty() && (r.reply_code == "00" || r.reply_code == "13");
    ++result.lines;
    ++(r.success ? result.successes : result.failures);
    if (each) each(r);
  }
  register_file();
  return result;
}

void ClearAuthResultList(db::Connection& work) { work.Execute("DELETE FROM WKACSF"); }

void AddAuthResultListRow(db::Connection& work, const AuthResultLine& r) {
  // A batch id that is not this import's is not shown: the error text says so instead.
  work.Execute(
      "INSERT INTO WKACSF (WKACTIVE, WKCTID, WKCTNAME, WKYEAR, WKCUSCODE1, WKCUSCODE2, WKPAYTYPE, "
      "WKPAYCODE, WKAPROBK, WKAPROBR, WKACNO, WKCTIDNO, WKSOURCE, WKTRNTYPE, WKTRNO, WKPATCHNO, "
      "WKPREDATE, WKFEE, WKSDATE, WKREMARK, WKSTAT, WKSTATMSG, WKMEMO) VALUES (?, ?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {r.success ? "*" : "",
       r.customer,
       r.name,
       r.year,
       r.company_code1,
       r.company_code2,
       r.pay_type,
       r.pay_code,
       r.bank,
       r.branch,
       r.account,
       r.id_no,
       r.source_word,
       r.trn_type_word,
       r.serial,
       r.error.find(kOtherBatch) == std::string::npos ? r.batch : std::string(),
       r.submit_date,
       r.fee,
       r.verify_date,
       r.remark,
       r.reply_code,
       r.reply_text,
       r.error});
}

AuthResultImport FillAuthResultList(db::Connection& pub, db::Connection& data, db::Connection& work,
                                    const std::filesystem::path& file,
                                    const AuthResultContext& context,
                                    const std::function<void(std::size_t)>& progress) {
  // The list changes with the import or not at all: a refused file leaves the clerk the list of
  // the last file that went through. A stopped import lists the records it did import.
  db::Transaction tx(work);
  ClearAuthResultList(work);
  std::size_t listed = 0;
  AuthResultImport result =
      ImportAuthResult(pub, data, file, context, [&](const AuthResultLine& line) {
        AddAuthResultListRow(work, line);
        if (progress) progress(++listed);
      });
  if (result.ok) tx.Commit();
  return result;
}

namespace {

std::string RowsCondition(AuthResultRows rows) {
  switch (rows) {
    case AuthResultRows::kSuccesses:
      return " WHERE WKACTIVE = '*'";
    case AuthResultRows::kFailures:
      return " WHERE COALESCE(WKACTIVE, '') <> '*'";
    case AuthResultRows::kAll:
      break;
  }
  return "";
}

// The listed records of a choice in the list's order: failures first, each kind by serial, and
// records of the same serial in file order.
void EachListed(db::Connection& work, AuthResultRows rows,
                const std::function<void(const db::Row&)>& each) {
  work.QueryEach("SELECT * FROM WKACSF" + RowsCondition(rows) + " ORDER BY WKACTIVE, WKTRNO, " +
                     work.RowIdName(),
                 {}, [&each](const db::Row& r) {
                   each(r);
                   return true;
                 });
}

// "1,234": fees as the lists show them, whole dollars with thousands separators.
std::string Thousands(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return n < 0 ? "-" + digits : digits;
}

// The fields of one listed record as the report and the text file show them.
struct ListedRecord {
  std::string customer, name, bank_branch, account, id_no, pay_type, fee, serial, source, trn_type,
      reply, error;
  std::int64_t fee_value = 0;
};

ListedRecord RecordOf(const db::Row& r) {
  ListedRecord x;
  x.customer = Trim(r.Text("WKCTID"));
  x.name = Trim(r.Text("WKCTNAME"));
  x.bank_branch = Trim(r.Text("WKAPROBK")) + Trim(r.Text("WKAPROBR"));
  x.account = Trim(r.Text("WKACNO"));
  x.id_no = Trim(r.Text("WKCTIDNO"));
  x.pay_type = Trim(r.Text("WKPAYTYPE"));
  x.fee_value = r.Get("WKFEE").AsInt();
  x.fee = Thousands(x.fee_value);
  x.serial = Trim(r.Text("WKTRNO"));
  x.source = Trim(r.Text("WKSOURCE"));
  x.trn_type = Trim(r.Text("WKTRNTYPE"));
  x.reply = Trim(r.Text("WKSTATMSG"));
  x.error = Trim(r.Text("WKMEMO"));
  return x;
}

}  // namespace

std::int64_t CountAuthResultRows(db::Connection& work, AuthResultRows rows) {
  return work.Scalar("SELECT COUNT(*) FROM WKACSF" + RowsCondition(rows)).AsInt();
}

std::string AuthResultTitle(AuthResultRows rows) {
  switch (rows) {
    case AuthResultRows::kSuccesses:
      return "  授權檔回饋成功明細表";
    case AuthResultRows::kFailures:
      return "  授權檔回饋失敗明細表";
    case AuthResultRows::kAll:
      break;
  }
  return "  授權檔回饋明細表";
}

report::ReportDocument AuthResultReport(db::Connection& work, const AuthResultHeading& heading,
                                        AuthResultRows rows) {
  report::ReportDocument doc;
  doc.company_name = heading.company_name;
  doc.title = "授權核印結果";
  doc.print_date_roc = heading.today_roc;
  doc.header_lines = {"檔案批號：" + heading.batch};
  doc.landscape = true;
  // Numbers and codes are never cut (a 16-digit account, a 10-character ID); the name and the
  // two messages wrap at what their columns hold, so the twelve columns fit a landscape page.
  doc.columns = {{"用戶編號", "", 23},
                 {"客戶名稱", "", 26, 16},
                 {"提回行代碼", "", 18},
                 {"委繳戶帳號", "", 36},
                 {"委繳戶統編", "身分證字號", 22},
                 {"繳費類別", "", 14},
                 {"核印費", "", 11, 0, report::Align::kRight},
                 {"交易序號", "", 17, 0, report::Align::kCenter},  // kept off the fee
                 {"資料來源", "", 14},
                 {"交易類別", "", 14},
                 {"回覆訊息", "", 30, 18},
                 {"錯誤訊息", "", 42, 26}};
  std::int64_t fees = 0;
  EachListed(work, rows, [&](const db::Row& r) {
    const ListedRecord x = RecordOf(r);
    fees += x.fee_value;
    doc.rows.push_back({x.customer, x.name, x.bank_branch, x.account, x.id_no, x.pay_type, x.fee,
                        x.serial, x.source, x.trn_type, x.reply, x.error});
  });
  doc.summary = {{"筆數合計：", Thousands(static_cast<std::int64_t>(doc.rows.size()))},
                 {"核印費合計：", Thousands(fees)}};
  return doc;
}

SheetLayout AuthResultSheet(db::Connection& work, AuthResultRows rows,
                            const std::string& today_roc) {
  SheetLayout sheet;
  sheet.title = Trim(AuthResultTitle(rows));
  sheet.subtitle = "製表日期:;" + Str2Format(today_roc, kRocMask);
  sheet.columns = {{"用戶編號", 14},    {"客戶名稱", 24},      {"統一編號", 12},
                   {"繳費類別", 10},    {"交易類別", 10},      {"資料來源", 10},
                   {"核印費", 8, true}, {"核印 - 總行碼", 12}, {"核印 - 分行碼", 12},
                   {"帳號", 18},        {"交易序號", 10},      {"回覆訊息", 24},
                   {"錯誤訊息", 30}};
  std::int64_t fees = 0;
  EachListed(work, rows, [&](const db::Row& r) {
    const ListedRecord x = RecordOf(r);
    fees += x.fee_value;
    sheet.rows.push_back({x.customer, x.name, x.id_no, x.pay_type, x.trn_type, x.source,
                          std::to_string(x.fee_value), Trim(r.Text("WKAPROBK")),
                          Trim(r.Text("WKAPROBR")), x.account, x.serial, x.reply, x.error});
  });
  sheet.footer = {"總筆數:;" + std::to_string(sheet.rows.size()) + ";核印費總計:;" +
                  std::to_string(fees)};
  return sheet;
}

bool WriteAuthResultText(db::Connection& work, const std::filesystem::path& path,
                         AuthResultRows rows, const std::string& today_roc, std::string* message) {
  // Every field is followed by one blank: the empty last field gives the one after the reply.
  std::vector<std::size_t> widths = {20, 50, 10, 20, 12, 10, 8, 16, 10, 10, 30, 0};
  std::vector<std::size_t> heading_widths = widths;
  heading_widths[10] = 50;
  FixedWidthTextWriter writer(path, widths);
  writer.AddLine(AuthResultTitle(rows));
  writer.AddLine("  (製表日期: " + today_roc.substr(0, 3) + "年" + today_roc.substr(3, 2) + "月" +
                 today_roc.substr(5, 2) + "日" + ")" + " " + "#" + "#");
  writer.AddLine(" ");
  writer.AddLine(" ");
  writer.AddLine(FixedWidthTextWriter::FormatLine(
      {"用戶編號", "客戶名稱", "提回行代碼", "委繳戶帳號", "委繳戶統編", "繳費類別", "核印費",
       "交易序號", "資料來源", "交易類別", "回覆訊息"},
      heading_widths));
  std::int64_t count = 0, fees = 0;
  bool ok = writer.ok();
  EachListed(work, rows, [&](const db::Row& r) {
    if (!ok) return;
    const ListedRecord x = RecordOf(r);
    ok = writer.AddRow({x.customer, x.name, x.bank_branch, x.account, x.id_no, x.pay_type, x.fee,
                        x.serial, x.source, x.trn_type, x.reply});
    ++count;
    fees += x.fee_value;
  });
  writer.AddLine(" ");
  writer.AddLine("總筆數: " + std::to_string(count) + " " + "核印費總計:" + " " + Thousands(fees));
  if (ok) ok = writer.Commit();
  *message = ok ? std::string(kTextExported) : std::string(kTextNotOpened) + "\n" + writer.error();
  return ok;
}

}  // namespace duvo::authorization
