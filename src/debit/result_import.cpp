#include "debit/result_import.h"

#include <fstream>

#include "core/app_state.h"
#include "core/checks.h"
#include "core/dates.h"
#include "debit/bank_file.h"
#include "debit/records.h"
#include "shared/strings.h"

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
  bool have_pending = false;
  // Every line but the last (the trailer) is an answer; one line is held back to know which.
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
    r.result_code = Trim(Field(detail, "result_code"));
    r.bank_trn_no = Trim(Field(detail, "bank_trn_no"));
    r.debited_on = Field(detail, "debited_on");
    for (int i = 0; i < 5; ++i) {
      const std::string fee = Field(detail, ("fee" + std::to_string(i + 1)).c_str()).substr(0, 3);
      r.fees[i] = IsDigits(fee) ? static_cast<double>(std::atoi(fee.c_str())) : 0.0;
    }
    std::string message;
    std::unique_ptr<db::Row> record = data.QueryOne(
        "SELECT APDSEQ, APDCTID, APDOTHERNAME, APDOTHERSNID FROM ACMPAY WHERE APDTRNNO = ? AND "
        "APDPAYDATE = ? AND APDDUEDATE = ?",
        {r.trn_no, result.pay_date, r.due_date});
    const std::string code_text = ResultCodeText(pub, r.result_code);
    if (record) {
      r.matched = true;
      r.customer = Trim(record->Text("APDCTID"));
      r.name = Trim(record->Text("APDOTHERNAME"));
      r.id_no = Trim(record->Text("APDOTHERSNID"));
      data.Execute(
          "UPDATE ACMPAY SET APDBKTRNNO = ?, APDSTAT = ?, APDRSCODE = ?, APDSTATMSG = ?, "
          "APDRSPAYDATE = ?, "
          "APDFEE1 = ?, APDFEE2 = ?, APDFEE3 = ?, APDFEE4 = ?, APDFEE5 = ? WHERE APDSEQ = ?",
          {r.bank_trn_no, kStatAnswered, r.result_code,
           code_text.size() > 2 ? code_text.substr(2) : "", r.debited_on, r.fees[0], r.fees[1],
           r.fees[2], r.fees[3], r.fees[4], Trim(record->Text("APDSEQ"))});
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
  tx.Commit();
  result.ok = true;
  return result;
}

}  // namespace duvo::debit
