/*
 * Builds a complete demonstration company through the same save functions the windows call. The
 * shared database is filled in one immediate transaction: banks and branches, the company row with
 * the administrator's rights, code tables, this year's holidays, remarks, message codes, phrases
 * and postal codes. The company database then receives the company account, two key sets, two
 * groups with their keys, twelve payers, group memberships with invented verifications, and five
 * waiting debit records. Every checked result goes through Require, so a refusal throws and stops
 * the build. Check digits are found by trying digits against the program's own validators.
 */
#include "demo/demo_data.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "access/users.h"
#include "authorization/code_tables.h"
#include "authorization/groups.h"
#include "core/app_state.h"
#include "core/big5_text.h"
#include "core/checks.h"
#include "core/dates.h"
#include "debit/records.h"
#include "masterdata/accounts.h"
#include "masterdata/bank_codes.h"
#include "masterdata/companies.h"
#include "masterdata/customers.h"
#include "masterdata/holidays.h"
#include "masterdata/reference_rows.h"
#include "setup/installation.h"

namespace duvo {
namespace {

// The demo's own data always passes the checks; a refusal here is a bug in the demo.
void Require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("demo data refused: " + what);
}

// Completes a number with the check digit its validator accepts.
template <typename Check>
std::string WithCheckDigit(const std::string& body, Check check) {
  // Digits are tried from 0 to 9 and the first one the validator accepts is kept. When none is
  // accepted, the body comes back with 0 appended, unchecked.
  for (char d = '0'; d <= '9'; ++d) {
    if (check(body + d)) return body + d;
  }
  return body + '0';
}

// Personal IDs and business numbers go through the same validator; the two functions differ only
// in which bodies their callers pass.
std::string PersonalId(const std::string& body) {
  return WithCheckDigit(body, [](const std::string& s) { return IsValidIdOrBan(s); });
}

std::string HomeAccount(const std::string& body) {
  return WithCheckDigit(body, [](const std::string& s) { return IsValidAccountNo(s); });
}

std::string BusinessNumber(const std::string& body) {
  return WithCheckDigit(body, [](const std::string& s) { return IsValidIdOrBan(s); });
}

// Each bank appears once with an empty branch and then once per branch, every row saved as new.
// The home bank's code comes from HomeBankCode, so the demo branches sit under whatever code that
// returns.
void AddBanks(db::Connection& pub) {
  const std::string home = HomeBankCode();
  struct Bank {
    std::string id, branch, name, short_name, address, tel;
  };
  const std::vector<Bank> banks = {
      {home, "", "澄川銀行", "", "台北市中正區重慶南路一段1號", "02-23456789"},
      {home, "0012", "澄川銀行 營業部", "營業部", "台北市中正區重慶南路一段1號", "02-23456789"},
      {home, "0023", "澄川銀行 松山分行", "松山", "台北市松山區八德路四段100號", "02-27654321"},
      {home, "0035", "澄川銀行 板橋分行", "板橋", "新北市板橋區文化路一段50號", "02-29601234"},
      {"011", "", "北辰商業銀行", "", "台北市大安區敦化南路二段10號", "02-27001111"},
      {"011", "0015", "北辰商業銀行 大安分行", "大安", "台北市大安區復興南路一段200號",
       "02-27002222"},
      {"011", "0026", "北辰商業銀行 台中分行", "台中", "台中市西區台灣大道二段300號",
       "04-23001111"},
      {"022", "", "南嶺商業銀行", "", "高雄市前金區中正四路20號", "07-2150000"},
      {"022", "0017", "南嶺商業銀行 高雄分行", "高雄", "高雄市前金區中正四路20號", "07-2150001"},
      {"022", "0028", "南嶺商業銀行 台南分行", "台南", "台南市中西區民生路二段5號", "06-2220000"},
  };
  for (const Bank& b : banks) {
    const masterdata::BankEdit edit{
        true, 0, {b.id, b.branch, b.name, b.short_name, b.address, b.tel}};
    const masterdata::BankSave saved = masterdata::SaveBank(pub, edit, true);
    Require(saved.ok, saved.message);
  }
}

void AddSharedTables(db::Connection& pub, const std::string& company_name,
                     const std::string& company_ban, const Clock& clock) {
  // The company is saved under kDemoCompanyId. The administrator is given default rights to it,
  // and it is stored as the administrator's last company.
  const std::string coid = kDemoCompanyId;
  masterdata::CompanyForm company;
  company.values = {{"CONAME", company_name},
                    {"CORMBRNO", "0012"},
                    {"COIDNO", company_ban},
                    {"COCPNO", "1A000001"},
                    {"COBUSMAN", "林大同"},
                    {"COOWNER", "陳小華"},
                    {"COTEL", "02-23810000"},
                    {"COEXT", "123"},
                    {"COFAX", "02-23810001"},
                    {"COADDRTAX", "台北市中正區忠孝西路一段8號"},
                    {"COADDRMAIL", "台北市中正區忠孝西路一段8號"},
                    {"COBUSCODE", "520"}};
  const masterdata::CompanyCheck added = masterdata::AddCompanyRow(pub, coid, company);
  Require(!added.refused(), added.message);
  GrantRights(pub, kAdminUserId, coid, UserRights{});
  Require(RememberCompany(pub, kAdminUserId, coid), "last company");

  // Code table kinds: 0 payment types, 1 fee codes, 2 transfer types.
  const struct {
    int kind;
    const char* code;
    const char* hint;
  } codes[] = {
      {2, "520", "代收款項"},     {2, "530", "代付款項"},    {0, "10001", "社區管理費"},
      {0, "10002", "清潔維護費"}, {1, "0001", "每月管理費"}, {1, "0002", "每月清潔費"},
  };
  // Each code is saved as a new entry of its kind, and a refusal stops the build.
  for (const auto& c : codes) {
    const authorization::CodeSave saved =
        authorization::SaveCode(pub, c.kind, c.code, c.hint, true, false);
    Require(saved.ok, saved.message);
  }

  const char* holidays[][2] = {
      {"0101", "中華民國開國紀念日"}, {"0228", "和平紀念日"}, {"0404", "兒童節"},
      {"0405", "民族掃墓節"},         {"0501", "勞動節"},     {"1010", "國慶日"}};
  // Holidays are stored for the current ROC year: with today 1151211 the year is 115, so 0101
  // becomes 1150101.
  const std::string year = clock.TodayROC().substr(0, 3);
  for (const auto& h : holidays) {
    // SaveHoliday and SaveRemark return a result that tests true on refusal, hence the negation,
    // unlike the ok flags checked above.
    const masterdata::HolidaySave refused = masterdata::SaveHoliday(pub, "", year + h[0], h[1]);
    Require(!refused, refused.message);
  }
  for (const char* remark : {"社區管理費", "清潔維護費", "補繳上月費用"}) {
    Require(!masterdata::SaveRemark(pub, 0, remark), remark);
  }
  const std::vector<masterdata::MessageCodeRecord> messages = {
      {"P", "4001", "存款不足"},        {"P", "4002", "帳號不存在"}, {"P", "4003", "帳戶已結清"},
      {"P", "4505", "授權已終止"},      {"R", "01", "印鑑不符"},     {"R", "02", "無此帳號"},
      {"R", "03", "委繳戶統一編號不符"}};
  // Message codes, category and title phrases, and postal codes are written without their results
  // being checked.
  masterdata::ReplaceMessageCodes(pub, messages);
  masterdata::SaveCategoryPhrase(pub, "A01", "一般住戶");
  masterdata::SaveCategoryPhrase(pub, "B01", "公司行號");
  for (const char* title : {"主任委員", "財務委員", "會計"}) masterdata::AddTitlePhrase(pub, title);
  const char* postal[][2] = {{"100", "台北市中正區"}, {"105", "台北市松山區"},
                             {"106", "台北市大安區"}, {"220", "新北市板橋區"},
                             {"403", "台中市西區"},   {"700", "台南市中西區"},
                             {"801", "高雄市前金區"}};
  for (const auto& p : postal) masterdata::SavePostalCode(pub, p[0], p[1]);
}

// id_body receives a check digit, category decides between a personal ID and a business number,
// and home_bank decides between a home-bank account and another bank's.
struct Payer {
  const char* id_body;  // personal ID without check digit, or business number body
  const char* name;
  const char* category;
  bool home_bank;
  const char* address;
};

}  // namespace

void AddDemoData(db::Connection& pub, db::Connection& data, const Clock& clock) {
  const std::string home = HomeBankCode();
  const std::string company_name = "澄心社區管理委員會";
  // The body 8312045 gets whichever digit makes it pass as a business number.
  const std::string company_ban = BusinessNumber("8312045");
  const std::string today = clock.TodayAD();
  {
    // A throw inside this block skips Commit, so nothing from the shared tables is committed on
    // its own.
    db::Transaction tx(pub, db::TxMode::kImmediate);
    AddBanks(pub);
    AddSharedTables(pub, company_name, company_ban, clock);
    tx.Commit();
  }

  // The company database is filled through the same functions the windows save with, so the
  // demo holds only what the program itself would write. Each of them commits on its own.
  const std::string company_account = HomeAccount("0011000001");
  masterdata::AccountForm account;
  account.AMACNO = company_account;
  account.AMNAME = company_name;
  account.bank = home;
  account.branch = "0012";
  Require(!masterdata::SaveAccount(pub, data, account).refused(), "account");
  struct KeySet {
    const char *id, *name, *pay_type, *pay_code;
  };
  // Both key sets use transfer type 520 with the payment type and fee code seeded in the shared
  // tables.
  for (const KeySet& k : {KeySet{"K01", "管理費代收", "10001", "0001"},
                          KeySet{"K02", "清潔費代收", "10002", "0002"}}) {
    authorization::KeySetForm form;
    form.SETID = k.id;
    form.SETNAME = k.name;
    form.TRNTYPE = "520";
    form.PAYTYPE = k.pay_type;
    form.PAYCODE = k.pay_code;
    form.ACTIN = company_account;
    Require(authorization::SaveKeySet(data, form).ok, "key set");
  }
  Require(authorization::SaveGroup(data, true, "G01", "社區管理費").ok, "group");
  Require(authorization::SaveGroup(data, true, "G02", "清潔維護費").ok, "group");
  // Each group is tied to one key set, G01 to K01 and G02 to K02.
  Require(authorization::SaveGroupKey(data, true, 0, "G01", "K01", "每月10日扣款").ok, "group key");
  Require(authorization::SaveGroupKey(data, true, 0, "G02", "K02", "每月20日扣款").ok, "group key");

  const std::vector<Payer> payers = {
      {"A12345678", "王小明", "A01", true, "台北市中正區重慶南路一段12號3樓"},
      {"A22010345", "陳美玲", "A01", true, "台北市中正區重慶南路一段12號4樓"},
      {"F12876543", "林志豪", "A01", false, "台北市中正區重慶南路一段12號5樓"},
      {"B22345671", "張雅婷", "A01", true, "台北市中正區重慶南路一段14號2樓"},
      {"E12456789", "李建宏", "A01", false, "台北市中正區重慶南路一段14號3樓"},
      {"H22198765", "黃淑芬", "A01", true, "台北市中正區重慶南路一段14號5樓"},
      {"K12233445", "吳宗翰", "A01", true, "台北市中正區重慶南路一段16號2樓"},
      {"N22554433", "劉怡君", "A01", false, "台北市中正區重慶南路一段16號3樓"},
      {"P12667788", "蔡明哲", "A01", true, "台北市中正區重慶南路一段16號6樓"},
      {"S22889900", "楊佩珊", "A01", true, "台北市中正區重慶南路一段18號2樓"},
      {"2456781", "北辰食品有限公司", "B01", false, "台北市中正區重慶南路一段18號1樓"},
      {"5367102", "南嶺工程行", "B01", true, "台北市中正區重慶南路一段20號1樓"},
  };
  const char* other_branches[][2] = {{"011", "0015"}, {"011", "0026"}, {"022", "0017"}};
  const char* home_branches[][2] = {{"001", "0012"}, {"002", "0023"}, {"003", "0035"}};
  int serial_a = 0;
  int serial_b = 0;
  std::vector<masterdata::CustomerForm> customers;
  // Serials run per category: the ten A01 payers get 1 to 10 and the two B01 payers get 1 and 2,
  // padded to seven digits, e.g. A010000001 and B010000001.
  for (std::size_t i = 0; i < payers.size(); ++i) {
    const Payer& p = payers[i];
    const bool company = std::string(p.category) == "B01";
    // Customer numbers are the category followed by a seven-digit serial.
    std::string serial = std::to_string(company ? ++serial_b : ++serial_a);
    const std::string ctid = std::string(p.category) + std::string(7 - serial.size(), '0') + serial;
    const std::string id_no = company ? BusinessNumber(p.id_body) : PersonalId(p.id_body);
    std::string bank, branch, account_no;
    // Home-bank payers cycle through three branches by index, and their account is prefix + 10 +
    // (20000 + 37i) plus a check digit, so payer 0 gets 0011020000 and its digit. Other-bank
    // payers get 0 followed by 52000000000 + 7919i with no check digit, e.g. 052000015838 for
    // payer 2.
    if (p.home_bank) {
      const auto& hb = home_branches[i % 3];
      bank = home;
      branch = hb[1];
      account_no = HomeAccount(std::string(hb[0]) + "10" + std::to_string(20000 + i * 37));
    } else {
      const auto& ob = other_branches[i % 3];
      bank = ob[0];
      branch = ob[1];
      account_no = "0" + std::to_string(52000000000LL + static_cast<long long>(i) * 7919);
    }
    // Phone, mobile and mail are numbered by index, so every payer differs.
    masterdata::CustomerForm form;
    form.values = {{"CTGRP", p.category},
                   {"CTGRPNAME", company ? "公司行號" : "一般住戶"},
                   {"CTID", ctid},
                   {"CTNAME", p.name},
                   {"CTIDNO", id_no},
                   {"CTOWNER", company ? p.name : ""},
                   {"CTBKID1", bank},
                   {"CTBRID1", branch},
                   {"CTACNO1", account_no},
                   {"CTACNONAME1", half2holoBig5(p.name, 80)},
                   {"CTATNO", "02"},
                   {"CTTEL", "2381" + std::to_string(1000 + i)},
                   {"CTCONTACT1", p.name},
                   {"CTMOBILE1", "0912" + std::to_string(345600 + i)},
                   {"CTMAIL1", "payer" + std::to_string(i + 1) + "@example.com.tw"},
                   {"CTADDRNOM", "100"},
                   {"CTADDRMAIL", p.address}};
    // Each customer is saved as new by the administrator. The form is kept because the memberships
    // and debit records below read its CTID and account fields.
    const masterdata::CustomerSave saved =
        masterdata::SaveCustomer(pub, data, form, true, {}, {}, kAdminUserId, clock);
    Require(saved.ok(), saved.refusal.message);
    customers.push_back(std::move(form));
  }

  // Payers 1-8 pay the management fee (the first five verified); 6-12 pay the cleaning fee
  // (6-9 verified). The verification is the bank's answer, which the demo makes up here.
  {
    // Indexes 0-7 join G01 and 0-4 are verified; indexes 5-11 join G02 and 5-8 are verified, so
    // indexes 5-7 belong to both groups. All memberships and answers commit together.
    db::Transaction tx(data, db::TxMode::kImmediate);
    auto join = [&](std::size_t index, const char* group, const char* pay_type, bool verified) {
      const std::string& ctid = customers[index].values.at("CTID");
      Require(authorization::JoinGroup(data, group, ctid, today, false), "member");
      if (!verified) return;
      const authorization::VerificationAnswer answer{true, "00", "核印成功", today, "", pay_type};
      Require(authorization::RecordVerification(data, group, ctid, answer).has_value(),
              "verification");
    };
    for (std::size_t i = 0; i < 8; ++i) join(i, "G01", "10001", i < 5);
    for (std::size_t i = 5; i < 12; ++i) join(i, "G02", "10002", i < 9);
    tx.Commit();
  }

  // Waiting debit records of the verified management-fee payers, due on the next business day.
  HolidayList holidays({"0101", "0228", "0404", "0405", "0501", "1010"});
  // The pay date is NextBusinessDay of today's ROC date under these month-day holidays, converted
  // to AD, and the deadline is seven days after it.
  const std::string pay_roc = NextBusinessDay(clock.TodayROC(), holidays);
  const std::string pay_date = DateStrTx(pay_roc, kDateRocYYYMMDD, kDateAdYYYYMMDD);
  const std::string due_date =
      DateToStrC(AddDays(*StrToDateC(pay_date, kDateAdYYYYMMDD), 7), kDateAdYYYYMMDD);
  // The five verified G01 payers get one record each, with amounts from 1500 to 2500 in steps of
  // 250. The cross number is the AD year followed by 100001 + i, e.g. 2026100001. The account name
  // is cut to width 14, and InsertDebit's result is not checked.
  for (std::size_t i = 0; i < 5; ++i) {
    const masterdata::CustomerForm& payer = customers[i];
    debit::DebitForm form;
    form.key_date_roc = clock.TodayROC();
    form.pay_date_roc = pay_roc;
    form.customer = payer.Get("CTID");
    form.customer_name = payer.Get("CTNAME");
    form.bank = payer.Get("CTBKID1");
    form.branch = payer.Get("CTBRID1");
    form.account = payer.Get("CTACNO1");
    form.account_name = CutToWidth(payer.Get("CTACNONAME1"), 14);
    form.id_no = payer.Get("CTIDNO");
    form.amount = std::to_string(1500 + 250 * i);
    form.due_date_roc = DateStrTx(due_date, kDateAdYYYYMMDD, kDateRocYYYMMDD);
    form.cross_no = today.substr(0, 4) + std::to_string(100001 + i);
    form.group = "G01";
    form.remark = "社區管理費";
    (void)debit::InsertDebit(data, "1A000001", form, kAdminUserId, clock);
  }
}

// Pairs the demo company id with AddDemoData as an installation option.
InstallOptions::Demo DemoCompany() { return {kDemoCompanyId, AddDemoData}; }

}  // namespace duvo
