// The bank's result file of a debit upload, read as the import reads it: the frame checks, then
// every answer matched against three sent records and stored.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "debit/result_import.h"
#include "fuzz_support.h"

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
    d.pub->Execute("INSERT INTO DUVOERRCODE (MTYPE, MCODE, MMSG) VALUES ('P', '4001', '存款不足')");
    return d;
  }();
  return dbs;
}

// The three records of the seed upload, sent and waiting for their answers; every input starts
// from the same rows so a replay does what the run did.
void ResetRecords(db::Connection& data) {
  data.Execute("DELETE FROM ACMPAY");
  const char* numbers[] = {"1A00000101000001", "1A00000101000002", "1A00000101000003"};
  int n = 0;
  for (const char* trn_no : numbers) {
    ++n;
    data.Execute(
        "INSERT INTO ACMPAY (APDSEQ, APDCOMNO, APDKEYDATE, APDPAYDATE, APDCTID, APDOTHERNAME, "
        "APDBKBROUT, APDBKACTOUT, APDOTHERSNID, APDCASH, APDCROSSNO, APDDUEDATE, APDGRPCODE, "
        "APDTYPE, APDPAYTYPE, APDPAYCODE, APDBKBRIN, APDBKACTIN, APDCOMEFROM, APDSTAT, "
        "APDTRNNO, APDPATCHNO) VALUES (?, '1A000001', '20261211', '20261214', ?, '客戶', "
        "'0990012', '00110000010', 'A123456789', 1234, 'A01B', '20261221', 'G1', '520', "
        "'10001', '0001', '0990012', '00110000036', '人工登錄', '11', ?, '01')",
        {"20261211000" + std::to_string(n), "C" + std::to_string(n), trn_no});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Databases& dbs = Open();
  ResetRecords(*dbs.data);
  const auto path = fuzz::WriteInput("result.txt", fuzz::AsText(data, size));
  std::size_t lines = 0;
  const debit::ResultImport r = debit::ImportBankResult(
      *dbs.pub, *dbs.data, path, [&lines](const debit::ResultLine&) { ++lines; });
  // Every line counted is a line handed on, and a refused file hands on none.
  if (r.ok && r.lines != lines) __builtin_trap();
  if (!r.ok && lines != 0) __builtin_trap();
  return 0;
}
