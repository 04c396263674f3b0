/*
 * Selecting, counting and printing the WkAcmPay list of the debit exchange window, plus the check
 * on a result file's debit date. SideCondition is the single definition of the two report sides,
 * so the count and the printed list always cover the same rows. A row that is neither selected nor
 * carries an error text belongs to neither side.
 */
#include "debit/debit_exchange_list.h"

#include <string>

#include "core/dates.h"
#include "debit/result_import.h"
#include "shared/strings.h"

namespace duvo::debit {

namespace {

// The success side is every selected row; the rejected side is an unselected row with a non-empty
// WKMEMO. COALESCE makes a NULL count as empty.
std::string SideCondition(bool successes) {
  return successes ? "WKACTIVE = '*'"
                   : "COALESCE(WKACTIVE, '') = '' AND COALESCE(WKMEMO, '') <> ''";
}

}  // namespace

void SelectRowsWithoutErrors(db::Connection& work, bool select) {
  if (select) {
    // Each row is rewritten, so a row with an error text loses any earlier selection rather than
    // keeping it.
    work.Execute(
        "UPDATE WkAcmPay SET WKACTIVE = CASE WHEN COALESCE(WKMEMO, '') = '' THEN '*' ELSE '' END");
  } else {
    work.Execute("UPDATE WkAcmPay SET WKACTIVE = ''");
  }
}

std::int64_t CountExchangeReportRows(db::Connection& work, bool successes) {
  std::int64_t n = 0;
  work.QueryEach("SELECT COUNT(*) AS N FROM WkAcmPay WHERE " + SideCondition(successes), {},
                 [&n](const db::Row& r) {
                   n = r.Int("N");
                   return false;
                 });
  return n;
}

report::ReportDocument ExchangeListReport(db::Connection& work, const ReportHeading& heading,
                                          bool successes) {
  report::ReportDocument doc;
  doc.company_name = heading.company_name;
  doc.title = "扣款資料";
  doc.print_date_roc = heading.today_roc;
  // The eleven columns do not fit upright. In each column entry the third value is the width and a
  // fourth value is the wrap width.
  doc.landscape = true;
  // Codes, accounts and dates stay on one line; names wrap at 20 bytes, messages at 50.
  doc.columns = {{"用戶編號", "", 20},
                 {"客戶名稱", "", 26, 20},
                 {"轉出銀行代碼", "", 18},
                 {"轉出帳號", "", 22},
                 {"轉出戶名", "", 26, 20},
                 {"銷帳編號", "", 22},
                 {"金額", "", 16, 0, report::Align::kRight},
                 {"轉入帳號", "", 22},
                 {"指定扣帳日", "", 16},
                 {"繳款期限", "", 16},
                 {"訊息", "", 50, 50}};
  std::int64_t total = 0;
  // Ordering by the row id prints the rows in the order the file listed them.
  work.QueryEach(
      "SELECT * FROM WkAcmPay WHERE " + SideCondition(successes) + " ORDER BY " +
          work.RowIdName(),
      {}, [&](const db::Row& r) {
        total += r.Int("WKCASH");
        doc.rows.push_back(
            {Trim(r.Text("WKOTHERNO")), Trim(r.Text("WKOTHERNAME")),
             Trim(r.Text("WKBKIDOUT")) + Trim(r.Text("WKBRIDOUT")), Trim(r.Text("WKBKACTOUT")),
             Trim(r.Text("WKBKACTNAMEOUT")), Trim(r.Text("WKCROSSNO")), WithThousands(r.Int("WKCASH")),
             Trim(r.Text("WKBKACTIN")), Str2Format(Trim(r.Text("WKPAYDATE")), kRocMask),
             Str2Format(Trim(r.Text("WKDUEDATE")), kRocMask), Trim(r.Text("WKMEMO"))});
        return true;
      });
  // The total is summed only over the printed side's rows, the same ones that are counted.
  doc.summary = {{"筆數合計：", WithThousands(static_cast<std::int64_t>(doc.rows.size()))},
                 {"金額合計：", WithThousands(total)}};
  return doc;
}

ExchangeRefusal CheckResultPayDate(const std::string& pay_date_roc) {
  const std::string day = Trim(pay_date_roc);
  // A short or empty date is treated as not yet chosen (a notice); a full-length but impossible
  // date such as "1151232" gets a warning.
  if (day.size() < 7) {
    return ExchangeRefusal::Of("請選擇要銷帳的扣帳日期", ExchangeField::kPayDate, BoxKind::kNotice);
  }
  if (!IsValidDate(day, kDateRocYYYMMDD)) {
    return ExchangeRefusal::Of("扣帳日期不合法", ExchangeField::kPayDate, BoxKind::kWarning);
  }
  return ExchangeRefusal::None();
}

}  // namespace duvo::debit
