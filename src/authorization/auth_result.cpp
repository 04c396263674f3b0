#include "authorization/auth_result.h"

#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "authorization/auth_file.h"
#include "authorization/groups.h"
#include "core/checks.h"
#include "core/dates.h"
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
// A wrong source or transaction type fails only its record (the request is still answered), so
// the codes are judged by the import, not by the frame.
const std::vector<std::string_view>& DetailUnread() {
  static const std::vector<std::string_view> unread = {"source", "trn_type"};
  return unread;
}

struct Frame {
  const char* message;
  ReadError error;
};

// The frame checks in the order the clerk's messages follow: enough lines, then the header and
// the trailer (whose count must be the details'), then every detail read through its table.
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
    if (auto error = ReadRecord(detail, lines[i].text, lines[i].number, &values, DetailUnread())) {
      return Frame{kBadResultDetail, *error};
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
};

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
  if (std::optional<Frame> bad = CheckFrame(*lines)) {
    result.message = bad->message;
    result.detail = bad->error.Text();
    return result;
  }

  const RecordLayout& layout = AuthDetailLayout();
  struct Positions {
    std::size_t source, batch, company_code1, company_code2, year, serial, pay_type, bank, branch,
        account, id_no, submit_date, verify_date, reply, trn_type, fee, remark;
  };
  static const Positions p = {
      layout.Index("source"),        layout.Index("batch"), layout.Index("company_code1"),
      layout.Index("company_code2"), layout.Index("year"),  layout.Index("serial"),
      layout.Index("pay_type"),      layout.Index("bank"),  layout.Index("branch"),
      layout.Index("account"),       layout.Index("id_no"), layout.Index("submit_date"),
      layout.Index("verify_date"),   layout.Index("reply"), layout.Index("trn_type"),
      layout.Index("fee"),           layout.Index("remark")};

  // A file holds few distinct reply codes; their texts are looked up once.
  std::map<std::string, std::string> code_texts;
  auto code_text = [&](const std::string& code) -> const std::string& {
    auto known = code_texts.find(code);
    if (known == code_texts.end()) known = code_texts.emplace(code, ReplyCodeText(pub, code)).first;
    return known->second;
  };

  db::Transaction tx(data, db::TxMode::kImmediate);
  RecordValues v;
  for (std::size_t i = 1; i + 1 < lines->size(); ++i) {
    const Line& line = (*lines)[i];
    // Checked by the frame already; nothing new can fail here.
    if (const auto bad = ReadRecord(layout, line.text, line.number, &v, DetailUnread())) {
      throw std::logic_error(bad->Text());
    }
    AuthResultLine r;
    r.year = v[p.year];
    r.company_code1 = Trim(v[p.company_code1]);
    r.company_code2 = Trim(v[p.company_code2]);
    r.bank = v[p.bank];
    r.branch = Trim(v[p.branch]);
    r.account = v[p.account];
    r.id_no = Trim(v[p.id_no]);
    r.serial = v[p.serial];
    r.submit_date = v[p.submit_date];
    r.remark = TrimRight(v[p.remark]);
    r.reply_code = Trim(v[p.reply]);
    r.verify_date = Trim(v[p.verify_date]);
    r.batch = Trim(v[p.batch]);
    r.fee = std::stoll(v[p.fee]);  // three digits, checked by the frame
    // Unread by the table: kept only when they are one of the known codes, so no stray byte
    // goes further.
    const std::string_view source = RawField(layout, p.source, line.text);
    const std::string_view trn_type = RawField(layout, p.trn_type, line.text);
    r.source_word = SourceWordOf(source);
    r.trn_type_word = TrnTypeWordOf(trn_type);
    if (!r.source_word.empty()) r.source = source;
    if (!r.trn_type_word.empty()) r.trn_type = trn_type;
    if (i == 1) result.batch = r.batch;
    r.reply_text = code_text(r.reply_code);

    std::unique_ptr<db::Row> row = data.QueryOne(
        "SELECT ACSFCTID, ACSFGRPCODE, ACSFPAYTYPE, ACSFPAYCODE, ACSFTRNTYPE, ACSFPATCHNO, " +
            data.RowIdName() +
            " AS REQUESTROWID FROM ACSF WHERE ACSFTRNO = ? AND ACSFYEAR = ? AND "
            "TRIM(ACSFAPROACT) = ? AND TRIM(ACSFPAYTYPE) = ? ORDER BY REQUESTROWID LIMIT 1",
        {r.serial, r.year, Trim(r.account), Trim(v[p.pay_type])});
    if (!row) {
      r.error = kNoRequest;
    } else {
      r.found = true;
      Request q{Trim(row->Text("ACSFCTID")),    Trim(row->Text("ACSFGRPCODE")),
                Trim(row->Text("ACSFPAYTYPE")), Trim(row->Text("ACSFPAYCODE")),
                Trim(row->Text("ACSFTRNTYPE")), Trim(row->Text("ACSFPATCHNO"))};
      const std::int64_t request_row = row->Int("REQUESTROWID");
      r.customer = q.customer;
      r.name = CustomerName(data, q.customer);
      r.group = q.group;
      r.pay_type = q.pay_type;
      r.pay_code = q.pay_code;
      if (q.group.empty()) {
        r.error = kNoGroup;
      } else if (GroupPayType(data, q.group) != q.pay_type) {
        r.error = kPayTypeChanged;
      } else {
        const std::string verify_date = DateStrTx(r.verify_date, kDateRocYYYMMDD, kDateAdYYYYMMDD);
        // Each record under its own savepoint: one that fails takes back only its own changes.
        db::Transaction record(data);
        try {
          data.Execute(
              "UPDATE ACSF SET ACSFAPRODATE = ?, ACSFSTAT = ?, ACSFSTATMSG = ?, ACSFAPROFEE = ? "
              "WHERE " +
                  data.RowIdName() + " = ?",
              {verify_date, r.reply_code, r.reply_text, r.fee, request_row});
          std::unique_ptr<db::Row> member =
              data.QueryOne("SELECT VerifyFg FROM CTGRPDETAIL WHERE GRPCODE = ? AND CTID = ?",
                            {q.group, q.customer});
          if (!member) {
            r.error = kNoMember;
          } else {
            const Outcome outcome = OutcomeOf(r.reply_code, q.trn_type);
            if (outcome != Outcome::kUnchanged) {
              VerificationAnswer answer;
              answer.verified = outcome == Outcome::kVerified;
              answer.reply_code = r.reply_code;
              answer.reply_text = r.reply_text;
              answer.date = verify_date;
              answer.batch = q.batch;
              answer.pay_type = q.pay_type;
              const std::optional<bool> before =
                  RecordVerification(data, q.group, q.customer, answer);
              if (!before) {
                r.error = kNoMember;
              } else {
                AppendOpLog(data,
                            {context.user, kResultOperation, LogText(outcome, *before),
                             DateTimeText(context.clock.Now()), q.group, q.pay_type, q.customer});
              }
            }
          }
          if (r.error.empty()) record.Commit();
        } catch (const db::BusyError&) {
          // The whole import was rolled back with it: nothing is left to go on with.
          throw;
        } catch (const std::exception& e) {
          // The savepoint is rolled back as `record` goes; the import goes on.
          r.error = e.what();
        }
      }
    }
    if (r.source.empty()) r.error += kBadSource;
    if (r.trn_type.empty()) r.error += kBadTrnType;
    if (r.batch != result.batch) r.error += kOtherBatch;
    r.success = r.found && r.error.empty() && (r.reply_code == "00" || r.reply_code == "13");
    ++result.lines;
    ++(r.success ? result.successes : result.failures);
    if (each) each(r);
  }
  tx.Commit();
  result.ok = true;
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
  // the last file that went through.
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
