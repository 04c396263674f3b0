// The message-code file, imported into DUVOERRCODE.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_support.h"
#include "masterdata/holidays.h"

namespace {

using namespace duvo;

// Made once per process with one seeded row, so a refused import has a row it must keep, and later
// inputs start from whatever the last accepted import left.
db::Connection& Public() {
  static std::unique_ptr<db::Connection> pub = [] {
    auto c = fuzz::OpenScratchDb(db::DbKind::kPublic, "Public.db", "20261211");
    c->Execute("INSERT INTO DUVOERRCODE (MTYPE, MCODE, MMSG) VALUES ('P', 'OLD', '舊')");
    return c;
  }();
  return *pub;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  db::Connection& pub = Public();
  const std::int64_t before = pub.Scalar("SELECT COUNT(*) FROM DUVOERRCODE").AsInt();
  const masterdata::TableImport r = masterdata::ImportMessageCodes(
      pub, fuzz::WriteInput("duvoSysErrCode.txt", fuzz::AsText(data, size)));
  const std::int64_t after = pub.Scalar("SELECT COUNT(*) FROM DUVOERRCODE").AsInt();
  if (!r.ok && after != before) __builtin_trap();
  // An accepted file replaces the whole table, so the count afterwards must equal the rows the
  // import reports.
  if (r.ok && static_cast<std::size_t>(after) != r.rows) __builtin_trap();
  // An empty download never clears the table.
  if (r.ok && size == 0) __builtin_trap();
  return 0;
}
