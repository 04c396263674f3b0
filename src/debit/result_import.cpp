#include "debit/result_import.h"

#include <fstream>
#include <map>

#include "core/app_state.h"
#include "core/checks.h"
#include "core/dates.h"
#include "core/text_file.h"
#include "debit/bank_file.h"
#include "debit/records.h"
#include "shared/strings.h"
#include "core/fail_point.h"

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

// Reads the file line by line, without line ends, skipping blank lines.
class LineReader {
 public:
  explicit LineReader(const std::filesystem::path& path) : in_(path, std::ios::binary) {}
  bool ok() const { return static_cast<bool>(in_); }
  bool Next(std::string* line) {
    while (std::getline(in_, *line)) {
      if (!line->empty() && line->back() == '\r') line->pop_back();
      if (!Trim(*line).empty()) return true;
    }
    return false;
  }

 private:
  std::ifstream in_;
};

bool FrameLine(const std::string& line, char kind) {
  return line.size() == kRecordLength && line[0] == kind &&
         line.substr(23, 7) == std::string(HomeBankCode()) + "0000";
}

// Header "1" ... "2" at 44; details "2"; trailer "3" ... "2" at 122; all 200 bytes.
bool FrameIsSound(const std::filesystem::path& path, std::string* pay_date) {
  LineReader reader(path);
  std::string line, previous;
  if (!reader.Next(&line)) return false;
  if (!FrameLine(line, '1') || line[43] != '2') return false;
  *pay_date = line.substr(32, 8);
  bool any_after_header = false;
  while (reader.Next(&line)) {
    if (any_after_header && (previous.size() != kRecordLength || previous[0] != '2')) return false;
    previous = line;
    any_after_header = true;
  }
  return any_after_header && FrameLine(previous, '3') && previous[121] == '2';
}

std::string Field(const std::string& line, const char* name) {
  return ReadField(DetailLayout(), line, name);
}

}  // namespace

ResultImport ImportBankResult(db::Connection& pub, db::Connection& data,
                              const std::filesystem::path& file,
                              const std::function<void(const ResultLine&)>& each) {
  ResultImport result;
  if (!std::filesystem::exists(file)) {
    result.message = "檔案不存在，請重新選擇檔案。";
    return result;
  }
  if (!FrameIsSound(file, &result.pay_date)) {
    result.message = kBadResultFile;
    return result;
  }
  LineReader reader(file);
  std::string line, pending;
  reader.Next(&line);  // the header
  db::Transaction tx(data, db::TxMode::kImmediate);
  // A file holds few distinct result codes; their texts are looked up once.
  std::map<std::string, std::string> code_texts;
  // Every line but the last (the trailer) is an answer; one line is held back to know which.
  bool have_pending = false;
  auto handle = [&](const std::string& detail) {
    ResultLine r;
    r.trn_no = Trim(Field(detail, "trn_no"));
    r.status = Field(detail, "status");
    r.pay_type = Trim(Field(detail, "pay_type"));
    r.pay_code = Trim(Field(detail, "pay_code"));
    r.cross_no = Trim(Field(detail, "cross_no"));
    r.due_date = Field(detail, "due_date");
    r.payer_account = Trim(Field(detail, "payer_account"));
    r.collecting_account = Trim(Field(detail, "collecting_account"));
    r.collecting_bank = Trim(Field(detail, "collecting_bank"));
    r.result_code = Trim(Field(detail, "result_code"));
    r.bank_trn_no = Trim(Field(detail, "bank_trn_no"));
    r.debited_on = Field(detail, "debited_on");
    for (int i = 0; i < 5; ++i) {
      const std::string fee = Field(detail, ("fee" + std::to_string(i + 1)).c_str()).substr(0, 3);
      r.fees[i] = IsDigits(fee) ? static_cast<double>(std::atoi(fee.c_str())) : 0.0;
    }
    std::string message;
    std::unique_ptr<db::Row> record = data.QueryOne(
        "SELECT " + data.RowIdName() +
            " AS RESULTROWID, APDCTID, APDOTHERNAME, APDOTHERSNID, APDBKBROUT FROM ACMPAY WHERE "
            "APDTRNNO = ? AND APDPAYDATE = ? AND APDDUEDATE = ?",
        {r.trn_no, result.pay_date, r.due_date});
    auto known = code_texts.find(r.result_code);
    if (known == code_texts.end()) {
      known = code_texts.emplace(r.result_code, ResultCodeText(pub, r.result_code)).first;
    }
    const std::string& code_text = known->second;
    if (record) {
      r.matched = true;
      r.customer = Trim(record->Text("APDCTID"));
      r.name = Trim(record->Text("APDOTHERNAME"));
      r.id_no = Trim(record->Text("APDOTHERSNID"));
      r.payer_bank_branch = Trim(record->Text("APDBKBROUT"));
      data.Execute(
          "UPDATE ACMPAY SET APDBKTRNNO = ?, APDSTAT = ?, APDRSCODE = ?, APDSTATMSG = ?, "
          "APDRSPAYDATE = ?, APDFEE1 = ?, APDFEE2 = ?, APDFEE3 = ?, APDFEE4 = ?, APDFEE5 = ? "
          "WHERE " +
              data.RowIdName() + " = ?",
          {r.bank_trn_no, kStatAnswered, r.result_code,
           code_text.size() > 2 ? code_text.substr(2) : "", r.debited_on, r.fees[0], r.fees[1],
           r.fees[2], r.fees[3], r.fees[4], static_cast<long long>(record->Int("RESULTROWID"))});
    } else {
      message += " ,資料庫無對應資料";
    }
    const std::string amount = Field(detail, "amount_cents").substr(0, 11);
    if (IsDigits(amount)) {
      r.amount = std::atoll(amount.c_str());
    } else {
      message += " ,金額";
    }
    if (!Trim(r.debited_on).empty() && !IsValidDate(r.debited_on, kDateAdYYYYMMDD))
      message += " ,實際扣帳日";
    if (r.status != kStatAnswered) message += " ,非回饋格式";
    message += code_text;
    if (message.rfind(" ,", 0) == 0) message.erase(0, 2);
    message = Trim(message);
    r.success = message.empty();
    r.message = r.success ? kDebitSucceeded : message;
    ++result.lines;
    if (r.success) {
      ++result.successes;
      result.amount += r.amount;
    } else {
      ++result.failures;
    }
    if (each) each(r);
  };
  while (reader.Next(&line)) {
    if (have_pending) handle(pending);
    pending = line;
    have_pending = true;
  }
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
  std::int64_t count = 0, amount = 0;
  double fees = 0;
  bool ok = writer.ok();
  work.QueryEach(
      successes ? "SELECT * FROM WkAcmPay WHERE WKACTIVE = '*' ORDER BY rowid"
                : "SELECT * FROM WkAcmPay WHERE WKACTIVE <> '*' ORDER BY rowid",
      {}, [&](const db::Row& r) {
        const std::int64_t cash = r.Int("WKCASH");
        const double fee = r.Real("WKFEE1");
        ok = writer.AddRow(
            {Trim(r.Text("WKOTHERNO")), Trim(r.Text("WKOTHERNAME")), Trim(r.Text("WKBKNAMEOUT")),
             Trim(r.Text("WKBKACTOUT")), Trim(r.Text("WKCROSSNO")), Trim(r.Text("WKOTHERSNID")),
             Trim(r.Text("WKBKTRNNO")), Trim(r.Text("WKRSPAYDATE")), Trim(r.Text("WKDUEDATE")),
             Trim(r.Text("WKBKNAMEIN")), Trim(r.Text("WKBKACTIN")), WithThousands(cash),
             WithThousands(static_cast<std::int64_t>(fee)), Trim(r.Text("WKPAYTYPE")),
             Trim(r.Text("WKPAYCODE")), Trim(r.Text("WKMEMO"))});
        ++count;
        amount += cash;
        fees += fee;
        return ok;
      });
  writer.AddLine("總筆數: " + std::to_string(count) +
                 " 手續費總計: " + WithThousands(static_cast<std::int64_t>(fees)) +
                 "金額總計: " + WithThousands(amount));
  if (ok) ok = writer.Commit();
  *message = ok ? "匯出文字檔成功!!" : "檔案開啟失敗\n" + writer.error();
  return ok;
}

}  // namespace duvo::debit
