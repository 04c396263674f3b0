// Every printed report of the program, built by its own function from a company with long names,
// long addresses and seven-digit amounts, must print each value whole: no cell wider than its
// column, no number, code or date wrapped or cut. A new report joins the table below.
#include <QPdfWriter>
#include <QtTest>
#include <functional>

#include "access/users.h"
#include "authorization/auth_query.h"
#include "authorization/groups.h"
#include "core/big5_text.h"
#include "core/db/migrations.h"
#include "debit/ach_debit.h"
#include "debit/debit_query.h"
#include "debit/file_register.h"
#include "debit/records.h"
#include "debit/result_rules.h"
#include "debit/work_lists.h"
#include "masterdata/customers.h"
#include "report/report_renderer.h"
#include "setup/installation.h"
#include "support/auth_answers.h"
#include "support/db_rows.h"
#include "support/demo_install.h"
#include "support/report_fit.h"

namespace duvo::report {

// Each report is built on its own freshly installed demo company and then measured against a
// 300-dpi PDF device; a report with no rows and no sections fails before it is measured.
class EveryReportTest : public QObject {
  Q_OBJECT

  static constexpr char kCompany[] = "澄心社區管理委員會";
  // Passed as the heading date of every report and as each debit's key date.
  static constexpr char kToday[] = "1151211";
  // Used as the query range, as the upload list's pay date and as each file register entry's date;
  // it is written in eight digits, unlike kToday's seven.
  static constexpr char kPayDate[] = "20261214";
  // Number of customers, debits and ACH rows that the constructor builds, one of each per index.
  static constexpr int kLongCustomers = 24;

  // The demo company with long-named customers in group G01, each with a waiting debit of a
  // seven-digit amount due on the demo's debit date.
  struct LongCompany {
    // Declared before work so that it is built first and destroyed last; the work database file
    // lives in its folder.
    testing::DemoInstall demo;
    std::unique_ptr<db::Connection> work;
    std::vector<debit::AchRow> ach_rows;

    LongCompany() {
      // Opens Work01.db in the demo folder as the work database, migrated with a fixed date rather
      // than the day the test runs.
      work = db::OpenDatabase(db::DbKind::kWork, demo.dir / "Work01.db", "",
                              db::MigrationContext{"20261211"}, true);
      for (int i = 0; i < kLongCustomers; ++i) {
        // For i = 0 the serial is 1000101 and the customer id is A011000101; i = 23 gives
        // A011000124. The ids are unique and sort between the customer list's bounds, A and
        // ZZZZZZZZZZ.
        const std::string serial = std::to_string(1000101 + i);
        const std::string ctid = "A01" + serial;
        const std::string name = "北辰食品股份有限公司台中分公司第" + std::to_string(i + 1) + "廠區";
        // A leading zero plus an eleven-digit number that steps by 7919: i = 1 gives 052000007919,
        // and every row has twelve digits.
        const std::string account = "0" + std::to_string(52000000000LL + i * 7919LL);
        masterdata::CustomerForm form;
        form.skip_id_check = true;
        form.values = {{"CTGRP", "A01"},
                       {"CTGRPNAME", "一般住戶"},
                       {"CTID", ctid},
                       {"CTNAME", name},
                       {"CTIDNO", "A123456789"},
                       {"CTBKID1", "011"},
                       {"CTBRID1", "0015"},
                       {"CTACNO1", account},
                       {"CTACNONAME1", name},
                       {"CTATNO", "02"},
                       {"CTTEL", "0423581234"},
                       {"CTCONTACT1", "歐陽美玲（財務部主任）"},
                       {"CTMOBILE1", "0912345678"},
                       {"CTMAIL1", "accounting.department" + std::to_string(i) + "@example.com.tw"},
                       {"CTADDRNOM", "407"},
                       {"CTADDRMAIL",
                        "台中市西屯區台灣大道三段九十九號十二樓之" + std::to_string(i + 1) +
                            "（管理室轉交）"}};
        const masterdata::CustomerSave saved = masterdata::SaveCustomer(
            *demo.pub, *demo.data, form, true, {}, {}, kAdminUserId, demo.clock);
        // A refused save or a failed group join throws, which aborts the whole test instead of
        // measuring a half-built company.
        if (!saved.ok()) throw std::runtime_error("customer: " + saved.refusal.message);
        if (!authorization::JoinGroup(*demo.data, "G01", ctid, "20261211", false)) {
          throw std::runtime_error("member " + ctid);
        }
        debit::DebitForm debit;
        debit.key_date_roc = kToday;
        debit.pay_date_roc = "1151214";
        debit.customer = ctid;
        debit.customer_name = name;
        debit.bank = "011";
        debit.branch = "0015";
        debit.account = account;
        // The only field cut to a width (14) before it is saved; the other name fields carry the
        // full long name.
        debit.account_name = CutToWidth(name, 14);
        debit.id_no = "A123456789";
        // 4999000 + 37·i keeps every amount at seven digits; the largest, for i = 23, is 4999851.
        debit.amount = std::to_string(4999000 + i * 37);
        debit.due_date_roc = "1151231";
        // For i = 0 this is 2026 followed by 100000000001, a sixteen-digit number unique to each
        // row, reused by the matching ACH row.
        debit.cross_no = "2026" + std::to_string(100000000001LL + i);
        debit.group = "G01";
        debit.remark = "社區管理費及公共設施維護";
        debit::InsertDebit(*demo.data, "1A000001", debit, kAdminUserId, demo.clock);

        debit::AchRow ach;
        ach.line = static_cast<std::size_t>(i + 1);
        ach.customer = ctid;
        ach.customer_name = name;
        ach.bank = "011";
        ach.branch = "0015";
        ach.bank_name = "第一商業銀行股份有限公司營業部";
        ach.account = account;
        ach.id_no = "A123456789";
        ach.amount = 4999000 + i * 37;
        ach.cross_no = debit.cross_no;
        ach.memo = "社區管理費";
        // Odd rows carry a long problem text and are unselected, while even rows have neither,
        // giving twelve of each kind for the two ACH import lists.
        ach.problems = i % 2 ? "扣款帳號不符，存款不足，銀行代號錯誤" : "";
        ach.selected = i % 2 == 0;
        ach_rows.push_back(ach);
      }
    }
    // Company name and kToday, the heading that every debit report takes.
    debit::ReportHeading Heading() const { return {kCompany, kToday}; }
    // Every waiting debit listed and selected, half of them then marked as the bank's failures.
    void ListDebits() { debit::FillMaintenanceList(*demo.data, *demo.pub, *work, {}); }
    // Clears WKACTIVE where WKOTHERNO, read as an integer from its fourth character on, is odd.
    // The second update then writes the long memo on rows whose WKACTIVE is empty, so it must run
    // after the first update and after ListDebits has filled WkAcmPay.
    void MarkHalfFailed() {
      testing::SetColumn(*work, "WkAcmPay", "WKACTIVE", db::Value(""),
                         "CAST(SUBSTR(WKOTHERNO, 4) AS INTEGER) % 2 = 1");
      testing::SetColumn(*work, "WkAcmPay", "WKMEMO",
                         db::Value("存款不足，請洽轉出銀行辦理後再行扣款"), "WKACTIVE = ''");
    }
  };

  // One table entry: a name used in failure messages and PDF file names, and a builder that may
  // first prepare data in the company it is given.
  struct Report {
    const char* name;
    std::function<ReportDocument(LongCompany&)> build;
  };

  // Every report the program prints, each from the function its window or command calls.
  static std::vector<Report> Reports() {
    return {
        {"customer list",
         [](LongCompany& c) {
           // A CTID range from A to ZZZZZZZZZZ takes in every A01 customer built above.
           return masterdata::CustomerListReport(*c.demo.data, "CTID", "A", "ZZZZZZZZZZ", kCompany,
                                           kToday);
         }},
        {"user list",
         [](LongCompany& c) {
           return UserListReport(*c.demo.pub, *c.work, kCompany, kToday);
         }},
        {"upload list",
         [](LongCompany& c) {
           // Upload and result lists print what ListDebits put in the work database, so it must
           // run before the report is built.
           c.ListDebits();
           return debit::UploadListReport(*c.work, c.Heading(), kPayDate, "G01");
         }},
        {"result list, successes",
         [](LongCompany& c) {
           c.ListDebits();
           c.MarkHalfFailed();
           return debit::ResultListReport(*c.work, c.Heading(), true);
         }},
        {"result list, failures",
         [](LongCompany& c) {
           c.ListDebits();
           c.MarkHalfFailed();
           return debit::ResultListReport(*c.work, c.Heading(), false);
         }},
        {"debit query",
         [](LongCompany& c) {
           debit::QueryCriteria criteria;
           // A one-day range on kPayDate; FillQueryList writes the matching debits to the work
           // database, which QueryListReport then prints.
           criteria.date_from = criteria.date_to = kPayDate;
           debit::FillQueryList(*c.demo.data, *c.demo.pub, *c.work, criteria);
           return debit::QueryListReport(*c.work, c.Heading());
         }},
        {"ACH import list, successes",
         [](LongCompany& c) { return debit::AchListReport(c.ach_rows, true, c.Heading()); }},
        {"ACH import list, failures",
         [](LongCompany& c) { return debit::AchListReport(c.ach_rows, false, c.Heading()); }},
        {"member list",
         [](LongCompany& c) {
           authorization::FillMemberList(*c.demo.data, *c.work, {});
           return authorization::MemberListReport(*c.work, {kCompany, kToday, "", "", ""});
         }},
        {"request list",
         [](LongCompany& c) {
           // Every unverified member sent to the bank, a few of them answered.
           testing::SendAndAnswer(*c.demo.pub, *c.demo.data, c.demo.dir.path(), c.demo.clock,
                                  {{"A011000101", "00"}, {"A011000102", "03"}});
           // The two answered ids are the first two customers built (serials 1000101 and 1000102),
           // each with a different answer code.
           authorization::FillRequestList(*c.demo.data, *c.demo.pub, *c.work, {});
           return authorization::RequestListReport(*c.work, {kCompany, kToday, "", "", ""});
         }},
        {"file register",
         [](LongCompany& c) {
           // File entries are made up, not read: thirty rows with the widest values, a
           // 64-character hash, 99999 records and a ten-digit total.
           std::vector<FileEntry> rows;
           for (int i = 0; i < 30; ++i) {
             FileEntry e;
             e.id = i + 1;
             e.kind = i % 2 ? "debit-upload" : "auth-import";
             e.file = "ACHP01_1A000001_20261214_" + std::to_string(100 + i) + ".txt";
             e.path = c.demo.dir.path().string() + "/exports/company01/" + e.file;
             e.size = 123456;
             e.sha256 = std::string(64, 'a');
             e.batch = "1A00000" + std::to_string(i % 10);
             e.records = 99999;
             e.total = 9999999999;
             e.date = kPayDate;
             e.user = "ADMIN";
             e.time = "2026-12-11 23:59:59";
             // Every third row (i = 0, 3, 6, …) is refused with a long message, and the rest are
             // written with none.
             e.outcome = i % 3 ? kOutcomeWritten : kOutcomeRefused;
             e.message = i % 3 ? "" : "檔案內容與預定寫入之資料不符，已停止本次作業，請重新產生檔案";
             rows.push_back(e);
           }
           return debit::FileRegisterReport(rows, c.Heading());
         }},
        {"result rule run",
         [](LongCompany&) {
           // Built without the company: 24 made-up items that mirror the customers' ids and names.
           debit::RuleRun run;
           for (int i = 0; i < 24; ++i) {
             debit::RuleItem item;
             item.seq = std::to_string(1000000001LL + i);
             item.customer = "A01" + std::to_string(1000101 + i);
             item.name = "北辰食品股份有限公司台中分公司第" + std::to_string(i + 1) + "廠區";
             item.group = "G01";
             item.pay_type = "02";
             item.code = i % 2 ? "03" : "01";
             item.code_text = "存款不足，請洽轉出銀行辦理後再行扣款";
             item.rule = debit::ResultRule{item.code, debit::kActRetry | debit::kActNotify, 7, 3};
             // Items with i divisible by 3 take no action and list two reasons; the others record
             // a retry.
             item.taken = i % 3 ? debit::kActRetry : debit::kActNone;
             item.retry_seq = std::to_string(2000000001LL + i);
             item.retry_date = "20261221";
             if (i % 3 == 0) item.reasons = {"已達重扣次數上限", "付款人尚未核印"};
             item.notice_outcome = "通知信寄送失敗：收件人信箱不存在";
             run.items.push_back(item);
           }
           return debit::RuleRunReport(run, kCompany, kToday);
         }},
    };
  }

 private slots:
  // A new LongCompany per report keeps one builder's work-table changes, such as marked failures,
  // out of the next report.
  void EveryReportPrintsEveryValueWhole() {
    for (const Report& report : Reports()) {
      LongCompany company;
      const ReportDocument doc = report.build(company);
      QVERIFY2(!doc.rows.empty() || !doc.sections.empty(), report.name);
      // Serves only as the paint device whose 300-dpi metrics ReportMisfit measures with.
      QPdfWriter probe(QString::fromStdString((company.demo.dir / "probe.pdf").string()));
      probe.setResolution(300);
      const QString misfit = testing::ReportMisfit(doc, &probe);
      QVERIFY2(misfit.isEmpty(), qPrintable(QString(report.name) + ": " + misfit));
      // Kept for a look at the pages when DUVO_REPORT_PDFS names a folder.
      const QString keep = qEnvironmentVariable("DUVO_REPORT_PDFS");
      // Writing the pages is optional and runs only when the variable is set; spaces in the report
      // name become underscores in the file name.
      if (!keep.isEmpty()) {
        QString error;
        QVERIFY(WritePdf(doc, keep + "/" + QString(report.name).replace(' ', '_') + ".pdf", &error));
      }
    }
  }

  // The two prints of a result import are told apart by their titles.
  void ResultListsSayWhichListTheyAre() {
    // Both lists come from one marked company, so they read the same marked debits.
    LongCompany company;
    company.ListDebits();
    company.MarkHalfFailed();
    const ReportDocument ok = debit::ResultListReport(*company.work, company.Heading(), true);
    const ReportDocument failed = debit::ResultListReport(*company.work, company.Heading(), false);
    // The titles must contain their own distinct words, and both lists must have rows.
    QVERIFY(QString::fromStdString(ok.title).contains(QStringLiteral("成功")));
    QVERIFY(QString::fromStdString(failed.title).contains(QStringLiteral("失敗")));
    QVERIFY(!ok.rows.empty() && !failed.rows.empty());
  }
};

}  // namespace duvo::report

QTEST_MAIN(duvo::report::EveryReportTest)
#include "every_report_test.moc"
