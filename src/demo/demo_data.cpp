#include "demo/demo_data.h"

#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/big5_text.h"
#include "core/checks.h"
#include "core/dates.h"
#include "core/tdbase.h"

namespace duvo {
namespace {

// Completes a number with the check digit its validator accepts.
template <typename Check>
std::string WithCheckDigit(const std::string& body, Check check) {
  for (char d = '0'; d <= '9'; ++d) {
    if (check(body + d)) return body + d;
  }
  return body + '0';
}

std::string PersonalId(const std::string& body) {
  return WithCheckDigit(body, [](const std::string& s) { return IsValidIdOrBan(s); });
}

std::string HomeAccount(const std::string& body) {
  return WithCheckDigit(body, [](const std::string& s) { return IsValidAccountNo(s); });
}

std::string BusinessNumber(const std::string& body) {
  return WithCheckDigit(body, [](const std::string& s) { return IsValidIdOrBan(s); });
}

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
      {"011", "0015", "北辰商業銀行 大安分行", "大安", "台北市大安區復興南路一段200號", "02-27002222"},
      {"011", "0026", "北辰商業銀行 台中分行", "台中", "台中市西區台灣大道二段300號", "04-23001111"},
      {"022", "", "南嶺商業銀行", "", "高雄市前金區中正四路20號", "07-2150000"},
      {"022", "0017", "南嶺商業銀行 高雄分行", "高雄", "高雄市前金區中正四路20號", "07-2150001"},
      {"022", "0028", "南嶺商業銀行 台南分行", "台南", "台南市中西區民生路二段5號", "06-2220000"},
  };
  for (const Bank& b : banks) {
    pub.Execute(
        "INSERT INTO BANKID (BKID, BKBRANCH, BKNAME, BKSHORTNAME, BKADDR, BKBRTEL) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {b.id, b.branch, b.name, b.short_name, b.address, b.tel});
  }
}

void AddSharedTables(db::Connection& pub, const std::string& company_name,
                     const std::string& company_ban) {
  const std::string coid = kDemoCompanyId;
  const std::string cocpno = "1A000001";
  pub.Execute(
      "INSERT INTO Company (COID, CONAME, CORMBRNO, COIDNO, COCPNO, COBUSMAN, COOWNER, COTEL, "
      "COEXT, COFAX, COADDRTAX, COADDRMAIL, COBACKUP, COEDICODE, COBUSCODE, COCPNO2, CORMACNO, "
      "CORMNAME, CORMIDNO, COSABRNO, COCKTYPE, COSACTNO, COCLNO, COTAXID, COCTNO, COLOGFILE, "
      "COEBANK) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', '', "
      "'', '', '', '')",
      {coid, company_name, "0012", company_ban, cocpno, "林大同", "陳小華", "02-23810000", "123",
       "02-23810001", "台北市中正區忠孝西路一段8號", "台北市中正區忠孝西路一段8號", false,
       company_ban + "0001", "520", "", "", "", "", "", "1"});
  pub.Execute(
      "INSERT INTO URight (URUID, URCOID, URSYSNEW, URPFNEW, URPFAPROVE, URSYSMOD, URSYSQRY, "
      "URSYSACC, URPFMOD, URPFQRY) VALUES ('ADMIN', ?, 1, 1, 1, 0, 0, 0, 0, 0)",
      {coid});
  pub.Execute("UPDATE UserInfo SET UCOID = ? WHERE UID = 'ADMIN'", {coid});

  const char* codes[][3] = {
      {"BUSSINESSCODE", "520", "代收款項"},
      {"BUSSINESSCODE", "530", "代付款項"},
      {"ACMPAYTYPE", "10001", "社區管理費"},
      {"ACMPAYTYPE", "10002", "清潔維護費"},
      {"ACMPAYCODE", "0001", "每月管理費"},
      {"ACMPAYCODE", "0002", "每月清潔費"},
  };
  int order = 1;
  for (const auto& c : codes) {
    const std::string table = c[0];
    if (table == "BUSSINESSCODE") {
      pub.Execute("INSERT INTO BUSSINESSCODE (BUSSINESSCODE, CODEHINT) VALUES (?, ?)", {c[1], c[2]});
    } else if (table == "ACMPAYTYPE") {
      pub.Execute("INSERT INTO ACMPAYTYPE (TYPE, TYPEHINT, TYPEINDEX) VALUES (?, ?, ?)",
                  {c[1], c[2], order++});
    } else {
      pub.Execute("INSERT INTO ACMPAYCODE (CODE, CODEHINT, CODEINDEXKEY) VALUES (?, ?, ?)",
                  {c[1], c[2], order++});
    }
  }

  const char* holidays[][2] = {{"0101", "中華民國開國紀念日"}, {"0228", "和平紀念日"},
                               {"0404", "兒童節"},             {"0405", "民族掃墓節"},
                               {"0501", "勞動節"},             {"1010", "國慶日"}};
  for (const auto& h : holidays) {
    pub.Execute("INSERT INTO Holiday (HLDMMDD, HLDMSG) VALUES (?, ?)", {h[0], h[1]});
  }
  for (const char* remark : {"社區管理費", "清潔維護費", "補繳上月費用"}) {
    pub.Execute("INSERT INTO Remark (REMARK) VALUES (?)", {remark});
  }
  const char* messages[][3] = {{"P", "4001", "存款不足"},     {"P", "4002", "帳號不存在"},
                               {"P", "4003", "帳戶已結清"},   {"P", "4505", "授權已終止"},
                               {"R", "01", "印鑑不符"},       {"R", "02", "無此帳號"},
                               {"R", "03", "委繳戶統一編號不符"}};
  for (const auto& m : messages) {
    pub.Execute("INSERT INTO DUVOERRCODE (MTYPE, MCODE, MMSG) VALUES (?, ?, ?)", {m[0], m[1], m[2]});
  }
  const char* phrases[][3] = {{"10", "A01", "一般住戶"}, {"10", "B01", "公司行號"},
                              {"11", "001", "主任委員"}, {"11", "002", "財務委員"},
                              {"11", "003", "會計"}};
  for (const auto& p : phrases) {
    pub.Execute("INSERT INTO PHRASE (PHTYPE, PHCODE, PHMSG) VALUES (?, ?, ?)", {p[0], p[1], p[2]});
  }
  const char* postal[][2] = {{"100", "台北市中正區"}, {"105", "台北市松山區"},
                             {"106", "台北市大安區"}, {"220", "新北市板橋區"},
                             {"403", "台中市西區"},   {"700", "台南市中西區"},
                             {"801", "高雄市前金區"}};
  for (const auto& p : postal) {
    pub.Execute("INSERT INTO PostalCode (PCCODE, PCCOUNTY) VALUES (?, ?)", {p[0], p[1]});
  }
}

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
  const std::string company_ban = BusinessNumber("8312045");
  const std::string today = clock.TodayAD();
  const std::string stamp = DateTimeText(clock.Now());
  {
    db::Transaction tx(pub, db::TxMode::kImmediate);
    AddBanks(pub);
    AddSharedTables(pub, company_name, company_ban);
    tx.Commit();
  }

  db::Transaction tx(data, db::TxMode::kImmediate);
  const std::string company_account = HomeAccount("0011000001");
  data.Execute("INSERT INTO ACCOUNT (AMACNO, AMNAME, AMSELF, AMBKIN) VALUES (?, ?, 1, ?)",
               {company_account, company_name, home + "0012"});
  data.Execute(
      "INSERT INTO KEYSET (SETID, SETNAME, TRNTYPE, PAYTYPE, PAYCODE, ACTIN) VALUES "
      "(?, ?, ?, ?, ?, ?)",
      {"K01", "管理費代收", "520", "10001", "0001", company_account});
  data.Execute(
      "INSERT INTO KEYSET (SETID, SETNAME, TRNTYPE, PAYTYPE, PAYCODE, ACTIN) VALUES "
      "(?, ?, ?, ?, ?, ?)",
      {"K02", "清潔費代收", "520", "10002", "0002", company_account});
  data.Execute("INSERT INTO GRPDefine (GRPCODE, GRPNAME) VALUES ('G01', '社區管理費')");
  data.Execute("INSERT INTO GRPDefine (GRPCODE, GRPNAME) VALUES ('G02', '清潔維護費')");
  data.Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID, REMARK) VALUES ('G01', 'K01', '每月10日扣款')");
  data.Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID, REMARK) VALUES ('G02', 'K02', '每月20日扣款')");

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
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < payers.size(); ++i) {
    const Payer& p = payers[i];
    const bool company = std::string(p.category) == "B01";
    // Customer numbers are the category followed by a seven-digit serial.
    std::string serial = std::to_string(company ? ++serial_b : ++serial_a);
    const std::string ctid = std::string(p.category) + std::string(7 - serial.size(), '0') + serial;
    const std::string id_no = company ? BusinessNumber(p.id_body) : PersonalId(p.id_body);
    std::string bank, branch, account;
    if (p.home_bank) {
      const auto& hb = home_branches[i % 3];
      bank = home;
      branch = hb[1];
      account = HomeAccount(std::string(hb[0]) + "10" + std::to_string(20000 + i * 37));
    } else {
      const auto& ob = other_branches[i % 3];
      bank = ob[0];
      branch = ob[1];
      account = "0" + std::to_string(52000000000LL + static_cast<long long>(i) * 7919);
    }
    data.Execute(
        "INSERT INTO CTBASE (CTKEYDATE, CTGRP, CTGRPNAME, CTID, CTNAME, CTIDNO, CTOWNER, CTBKID1, "
        "CTBRID1, CTACNO1, CTACNONAME1, CTATNO, CTTEL, CTAFNO, CTFAX, CTCONTACT1, CTTITLEC1, "
        "CTATNO1, CTTEL1, CTMOBILE1, CTMAIL1, CTCONTACT2, CTTITLEC2, CTATNO2, CTTEL2, CTMOBILE2, "
        "CTMAIL2, CTADDRNOM, CTADDRMAIL, CTREMARK, CTAPPFG, CTUPDATEDATE) VALUES (?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, '02', ?, '', '', ?, '', '', '', ?, ?, '', '', '', '', '', '', '100', ?, "
        "'', 0, ?)",
        {today, p.category, company ? "公司行號" : "一般住戶", ctid, p.name, id_no,
         company ? p.name : "", bank, branch, account, half2holoBig5(p.name, 80),
         "2381" + std::to_string(1000 + i), p.name, "0912" + std::to_string(345600 + i),
         "payer" + std::to_string(i + 1) + "@example.com.tw", p.address, today});
    // The customer's base row keeps its old-customer flag before it joins any group.
    data.Execute(
        "INSERT INTO CTGRPDETAIL (GRPCODE, CTID, KEYDATE, PAYTYPE, VerifyFg, CopyEDFg, OldCustFg, "
        "RECODE, REMSG, REDATE, REPNO) VALUES ('', ?, ?, '', 0, 0, 0, '', '', '', '')",
        {ctid, today});
    ids.push_back(ctid);
  }

  // Payers 1-8 pay the management fee (the first five verified); 6-12 pay the cleaning fee
  // (6-9 verified).
  auto join = [&](std::size_t index, const char* group, const char* pay_type, bool verified) {
    data.Execute("INSERT INTO CTGRP (GRPCODE, CTID) VALUES (?, ?)", {group, ids[index]});
    data.Execute(
        "INSERT INTO CTGRPDETAIL (GRPCODE, CTID, KEYDATE, PAYTYPE, VerifyFg, CopyEDFg, OldCustFg, "
        "RECODE, REMSG, REDATE, REPNO) VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, ?, '')",
        {group, ids[index], today, pay_type, verified, verified, verified ? "00" : "",
         verified ? "核印成功" : "", verified ? today : ""});
  };
  for (std::size_t i = 0; i < 8; ++i) join(i, "G01", "10001", i < 5);
  for (std::size_t i = 5; i < 12; ++i) join(i, "G02", "10002", i < 9);

  // Waiting debit records of the verified management-fee payers, due on the next business day.
  HolidayList holidays({"0101", "0228", "0404", "0405", "0501", "1010"});
  const std::string pay_roc = NextBusinessDay(clock.TodayROC(), holidays);
  const std::string pay_date = DateStrTx(pay_roc, kDateRocYYYMMDD, kDateAdYYYYMMDD);
  const std::string due_date =
      DateToStrC(AddDays(*StrToDateC(pay_date, kDateAdYYYYMMDD), 7), kDateAdYYYYMMDD);
  TDBase counters(data);
  for (std::size_t i = 0; i < 5; ++i) {
    std::unique_ptr<db::Row> payer =
        data.QueryOne("SELECT * FROM CTBASE WHERE CTID = ?", {ids[i]});
    const std::string seq = counters.NextCode(kCounterDebitRecord, today, 4);
    data.Execute(
        "INSERT INTO ACMPAY (APDSEQ, APDCOMNO, APDKEYDATE, APDPAYDATE, APDCTID, APDOTHERNAME, "
        "APDBKBROUT, APDBKACTOUT, APDBKACTNAMEOUT, APDOTHERSNID, APDCASH, APDCROSSNO, APDDUEDATE, "
        "APDCANDUE, APDREMARK, APDGRPCODE, APDTYPE, APDPAYTYPE, APDPAYCODE, APDBKBRIN, "
        "APDBKACTIN, APDCOMEFROM, APDAUTH, APDTIME1, APDMODIFIER, APDTIME2, APDSTAT) VALUES "
        "(?, '1A000001', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, '社區管理費', 'G01', '520', '10001', "
        "'0001', ?, ?, '人工登錄', 'ADMIN', ?, 'ADMIN', ?, '99')",
        {seq, today, pay_date, ids[i], payer->Text("CTNAME"),
         payer->Text("CTBKID1") + payer->Text("CTBRID1"), payer->Text("CTACNO1"),
         CutToWidth(payer->Text("CTACNONAME1"), 14), payer->Text("CTIDNO"),
         static_cast<long long>(1500 + 250 * i), today.substr(0, 4) + std::to_string(100001 + i), due_date,
         home + "0012", company_account, stamp, stamp});
  }
  tx.Commit();
}

InstallOptions::Demo DemoCompany() { return {kDemoCompanyId, AddDemoData}; }

}  // namespace duvo
