// The result file in the company's own layout, read through the exchange definition and stored
// as the bank-format import stores its answers.
#include <cstdlib>
#include <map>

#include "core/checks.h"
#include "core/dates.h"
#include "core/statements.h"
#include "debit/records.h"
#include "debit/result_import.h"
#include "shared/strings.h"

namespace duvo::debit {
namespace {

// Returns the prefix of text holding its first n UTF-8 characters, taking each character's byte
// count from its lead byte: 0xF0 and up four, 0xE0 three, 0xC0 two, anything else one. For "扣款成功"
// and n = 2 it copies two three-byte sequences, six bytes. A last sequence cut short by the end of
// text is copied only as far as the text goes, since substr stops at the end.
std::string CutChars(const std::string& text, int n) {
  std::string out;
  int chars = 0;
  for (std::size_t i = 0; i < text.size() && chars < n; ++chars) {
    std::size_t len = 1;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0xF0) len = 4; else if (c >= 0xE0) len = 3; else if (c >= 0xC0) len = 2;
    out += text.substr(i, len);
    i += len;
  }
  return out;
}

// These fields are read as dates because of their names, whatever type the layout gives them. A
// blank value skips the date check.
bool IsDateColumn(const std::string& field) {
  return field == "WKPAYDATE" || field == "WKDUEDATE" || field == "WKRSPAYDATE";
}

}  // namespace

// Reads the file through the layout and matches each line to an ACMPAY record by transaction
// number, pay date, pay code and amount. It writes the answer onto each matched record and passes
// every line to each when each is set. result counts lines, successes, failures and the successful
// amount, and ok is set only when the read finishes without error.
ResultImport ImportCustomResult(db::Connection& pub, db::Connection& data,
                                const exchange::CompanyFormat& format,
                                const std::filesystem::path& file,
                                const CustomResultOptions& options,
                                const std::function<void(const ResultLine&)>& each,
                                const FileRegistration& registration) {
  ResultImport result;
  FileFacts facts{kFileDebitResult, {}, 0, 0, options.pay_date, registration.user,
                  kOutcomeImported, {}};
  result.pay_date = options.pay_date;
  std::error_code ec;
  // A missing file returns before anything is registered, so neither the records nor the register
  // change.
  if (!std::filesystem::is_regular_file(file, ec)) {
    result.message = "匯入檔案不存在";
    return result;
  }
  const std::vector<exchange::FieldBinding> bound = exchange::BoundFields(format);
  // by_column[c] lists the indices in bound of every field bound to file column c, so one column
  // can feed several fields. A field whose column is absent from the header gets no entry, and
  // operator[] below reads it as empty.
  std::vector<std::vector<std::size_t>> by_column;
  std::vector<std::string> names;
  // Caches each result code's text for the whole file, so ResultCodeText is asked once for each
  // distinct code.
  std::map<std::string, std::string> code_texts;
  // Stays zero until the first line registers the file, then holds the register row's key for the
  // later updates.
  std::int64_t registered_id = 0;
  const exchange::FileRead read = exchange::ReadCompanyFile(
      format, file, 0,
      [&](const std::vector<std::string>& columns) {
        names = columns;
        by_column.assign(columns.size(), {});
        for (std::size_t c = 0; c < columns.size(); ++c) {
          for (std::size_t i = 0; i < bound.size(); ++i) {
            if (Trim(bound[i].column) == Trim(columns[c])) by_column[c].push_back(i);
          }
        }
      },
      [&](const exchange::FileRecord& record) {
        std::map<std::string, std::string> v;
        std::string message;
        for (std::size_t c = 0; c < by_column.size(); ++c) {
          for (std::size_t i : by_column[c]) {
            const exchange::FieldBinding& b = bound[i];
            const std::string& field = b.system.field;
            std::string value =
                CutChars(c < record.values.size() ? Trim(record.values[c]) : std::string(),
                         b.system.length > 0 ? b.system.length : 1 << 20);
            bool ok = true;
            if (field == "WKBKIDOUT") {
              // A payer bank code may be blank, or three or seven digits.
              ok = value.empty() || (IsDigits(value) && (value.size() == 3 || value.size() == 7));
            } else if (field == "WKBKACTOUT") {
              ok = IsDigitsNoDash(value);
            } else if (IsDateColumn(field) && !value.empty()) {
              std::optional<std::string> roc = exchange::FileDateToRoc(
                  value, format.date_format, format.date_separator, options.today_ad);
              ok = roc.has_value();
              // Stored as the bank's own file gives them: Gregorian yyyymmdd.
              if (roc) value = DateStrTx(*roc, kDateRocYYYMMDD, kDateAdYYYYMMDD);
            } else if (field == "WKCASH") {
              std::string digits = value;
              // The amount must pass IsDigitsNoGrouping, be non-empty and be above zero. The
              // test's "-5" fails here.
              ok = IsDigitsNoGrouping(digits) && !digits.empty() && std::atoll(digits.c_str()) > 0;
              value = digits;
            }
            // Each failed column is named by its header text followed by ", ", so a bad amount
            // puts "amount, " into the message.
            if (!ok || (b.system.required && value.empty())) message += names[c] + ", ";
            v[field] = value;
          }
        }
        if (!record.error.empty()) message += record.error + ", ";
        ResultLine r;
        r.trn_no = v["WKTRNNO"];
        r.status = v["WKSTAT"];
        r.pay_type = v["WKPAYTYPE"];
        r.pay_code = v["WKPAYCODE"];
        r.cross_no = v["WKCROSSNO"];
        r.due_date = v["WKDUEDATE"];
        // Missing or non-numeric amounts and fees become 0 through atoll.
        r.amount = std::atoll(v["WKCASH"].c_str());
        r.payer_account = v["WKBKACTOUT"];
        r.collecting_account = v["WKBKACTIN"];
        r.result_code = v["WKRSCODE"];
        r.bank_trn_no = v["WKBKTRNNO"];
        r.debited_on = v["WKRSPAYDATE"];
        r.fees[0] = std::atoll(v["WKFEE1"].c_str());
        const bool checks_passed = message.empty();
        auto known = code_texts.find(r.result_code);
        if (known == code_texts.end()) {
          known = code_texts.emplace(r.result_code, ResultCodeText(pub, r.result_code)).first;
        }
        const std::string& code_text = known->second;
        // The record lookup, its update and the register change for this line all share this
        // transaction.
        db::Transaction tx(data, db::TxMode::kImmediate);
        std::unique_ptr<db::Row> record_row = data.QueryOne(
            "SELECT " + data.RowIdName() +
                " AS RESULTROWID, APDCTID, APDOTHERNAME, APDOTHERSNID, APDBKBROUT, APDPAYTYPE FROM "
                "ACMPAY WHERE APDTRNNO = ? AND APDPAYDATE = ? AND APDPAYCODE = ? AND APDCASH = ?",
            {r.trn_no, options.pay_date, r.pay_code, static_cast<long long>(r.amount)});
        // A matched record supplies the customer, name, id and payer branch, and its own pay type
        // replaces the one the file bound.
        if (record_row) {
          r.matched = true;
          r.customer = Trim(record_row->Text("APDCTID"));
          r.name = Trim(record_row->Text("APDOTHERNAME"));
          r.id_no = Trim(record_row->Text("APDOTHERSNID"));
          r.payer_bank_branch = Trim(record_row->Text("APDBKBROUT"));
          r.pay_type = Trim(record_row->Text("APDPAYTYPE"));
          // The record's bank sequence is the line's transaction number whatever else the
          // layout binds; a company layout's fees are shown in the report, never stored.
          data.Execute(
              "UPDATE ACMPAY SET APDBKTRNNO = ?, APDSTAT = ?, APDRSCODE = ?, APDSTATMSG = ?, "
              "APDRSPAYDATE = ? WHERE " +
                  data.RowIdName() + " = ?",
              {r.trn_no, kStatAnswered, r.result_code,
               code_text.size() > 2 ? code_text.substr(2) : "", r.debited_on,
               static_cast<long long>(record_row->Int("RESULTROWID"))});
          // The line's message gets the whole code text, while APDSTATMSG above keeps the text
          // without its first two characters, or empty when the text has two or fewer.
          message += code_text;
        } else {
          // An unmatched line updates nothing, yet it still counts toward the register's record
          // count and total below.
          message += std::string(kNoResultRecord) + ", ";
        }
        ++result.lines;
        facts.records = static_cast<std::int64_t>(result.lines);
        facts.total += r.amount;
        // Each line commits on its own, so the register row goes with the first line's change and
        // its counts with each later one: once anything of the file is stored the register names
        // it, whatever stops the read afterwards.
        if (registered_id == 0) {
          registered_id = RegisterFile(data, file, facts, RegistrationClock(registration)).id;
        } else {
          data.Execute("UPDATE FILEREGISTER SET FRRECORDS = ?, FRTOTAL = ? WHERE FRINDEXKEY = ?",
                       {static_cast<long long>(facts.records), static_cast<long long>(facts.total),
                        static_cast<long long>(registered_id)});
        }
        tx.Commit();
        // Success needs a matched record, the file's own status equal to kStatAnswered and no
        // failed check. A matched line with another status has still been written as answered
        // above.
        r.success = record_row && r.status == kStatAnswered && checks_passed;
        if (r.success) {
          ++result.successes;
          result.amount += r.amount;
          message = Trim(message.rfind(" ,", 0) == 0 ? message.substr(2) : message);
          // If nothing is left after trimming, the message falls back to kDebitSucceeded.
          r.message = message.empty() ? kDebitSucceeded : message;
        } else {
          ++result.failures;
          if (r.status != kStatAnswered && record_row) message += "非回饋格式, ";
          if (message.rfind(" ,", 0) == 0) message.erase(0, 2);
          // The last item's trailing ", " is dropped before the suffix, so an unmatched line with
          // no failed check reads kNoResultRecord followed by " 資料不合法".
          if (message.size() >= 2 && message.ends_with(", ")) message.resize(message.size() - 2);
          r.message = message + " 資料不合法";
        }
        if (each) each(r);
        // Returning true keeps the read going to the next line.
        return true;
      });
  // Lines before a read error stay committed. The result keeps ok false and carries the reader's
  // message.
  if (!read.ok) {
    result.message = read.message;
    // A file refused before any of it was stored is registered as refused; one stopped later is
    // registered as imported already.
    if (registered_id == 0) {
      RegisterRefusedFile(data, file, facts, read.message, RegistrationClock(registration));
    }
    return result;
  }
  // A file without lines stores nothing, yet it was read and accepted.
  if (registered_id == 0) RegisterFile(data, file, facts, RegistrationClock(registration));
  result.ok = true;
  return result;
}

}  // namespace duvo::debit
