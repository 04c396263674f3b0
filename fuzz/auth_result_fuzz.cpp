// The bank's answer to an authorization file, read as the import reads it: the frame checks,
// then every record read field by field, matched against three sent requests and stored.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "authorization/auth_result.h"
#include "fuzz_support.h"
#include "shared/big5_codec.h"

namespace {

using namespace duvo;

struct Databases {
  std::unique_ptr<db::Connection> pub, data;
};

Databases& Open() {
  static Databases dbs = [] {
    Databases d;
    d.pub = fuzz::OpenScratchDb(db::DbKind::kPublic, "Public.db", "20261211");
    d.data = fuzz::OpenScratchDb(db::DbKind::kData, "Data01.db", "20261211");
    d.pub->Execute("INSERT INTO DUVOERRCODE (MTYPE, MCODE, MMSG) VALUES ('R', '51', '帳號不符')");
    d.data->Execute("INSERT INTO KEYSET (SETID, PAYTYPE, PAYCODE) VALUES ('K1', '10001', '0001')");
    d.data->Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID) VALUES ('G1', 'K1')");
    return d;
  }();
  return dbs;
}

// The three requests of the seed batch, sent and waiting for their answers, and their members;
// every input starts from the same rows so a replay does what the run did.
void ResetRequests(db::Connection& data) {
  for (const char* table : {"ACSF", "CTGRPDETAIL", "CTBASE", "OPLOG"}) {
    data.Execute(std::string("DELETE FROM ") + table);
  }
  for (int n = 1; n <= 3; ++n) {
    const std::string serial = "000000" + std::to_string(n);
    const std::string customer = "C" + std::to_string(n);
    data.Execute("INSERT INTO CTBASE (CTID, CTNAME) VALUES (?, '客戶')", {customer});
    data.Execute(
        "INSERT INTO ACSF (ACSFCTID, ACSFKEYDATE, ACSFSOURCE, ACSFPATCHNO, ACSFYEAR, ACSFTRNO, "
        "ACSFGRPCODE, ACSFPAYTYPE, ACSFPAYCODE, ACSFAPROBK, ACSFAPROBR, ACSFAPROACT, "
        "ACSFAPROSNID, ACSFPREDATE, ACSFTRNTYPE, ACSFAPRODATE, ACSFSTAT, ACSFSTATMSG, "
        "ACSFFILESTAT) VALUES (?, '1151211', '1', '11512140', '115', ?, 'G1', '10001', '0001', "
        "'012', '0345', ?, 'A123456789', '1151216', '1', '', '', '', '2')",
        {customer, serial, "000000000" + serial});
    data.Execute(
        "INSERT INTO CTGRPDETAIL (GRPCODE, CTID, KEYDATE, PAYTYPE, VerifyFg, CopyEDFg, "
        "OldCustFg) VALUES ('G1', ?, '20261201', '10001', 0, 1, 0)",
        {customer});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Databases& dbs = Open();
  ResetRequests(*dbs.data);
  const auto path = fuzz::WriteInput("answer.txt", fuzz::AsText(data, size));
  static const FixedClock clock{Date{2026, 12, 15}, 9, 30};
  std::size_t lines = 0;
  const authorization::AuthResultImport r = authorization::ImportAuthResult(
      *dbs.pub, *dbs.data, path, {"fuzz", clock}, [&lines](const authorization::AuthResultLine& l) {
        ++lines;
        // Whatever bytes a record holds, what goes to the list, the reports and the Big5 text
        // export has a Big5 form.
        for (const std::string* text :
             {&l.year, &l.serial, &l.account, &l.remark, &l.company_code1, &l.company_code2,
              &l.bank, &l.branch, &l.id_no, &l.submit_date, &l.reply_code, &l.verify_date, &l.batch,
              &l.reply_text, &l.error}) {
          if (!IsBig5Encodable(*text)) __builtin_trap();
        }
      });
  // Every line counted is a line handed on, and a refused file hands on none.
  if (r.ok && r.lines != lines) __builtin_trap();
  if (!r.ok && lines != 0) __builtin_trap();
  if (r.successes + r.failures != r.lines) __builtin_trap();
  return 0;
}
