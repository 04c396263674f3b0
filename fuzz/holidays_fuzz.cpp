// The holiday file, imported into the Holiday table (in a leap year, so 29 February counts).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_support.h"
#include "masterdata/holidays.h"

namespace {

using namespace duvo;

// Built once per process, so the table carries over between inputs: "before" is the seeded row or
// the rows of the last accepted import.
db::Connection& Public() {
  static std::unique_ptr<db::Connection> pub = [] {
    auto c = fuzz::OpenScratchDb(db::DbKind::kPublic, "Public.db", "20241211");
    c->Execute("INSERT INTO Holiday (HLDMMDD, HLDMSG) VALUES ('0101', '元旦')");
    return c;
  }();
  return *pub;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  db::Connection& pub = Public();
  const std::int64_t before = pub.Scalar("SELECT COUNT(*) FROM Holiday").AsInt();
  const masterdata::TableImport r = masterdata::ImportHolidays(
      pub, fuzz::WriteInput("Holiday.txt", fuzz::AsText(data, size)), "1131211");
  const std::int64_t after = pub.Scalar("SELECT COUNT(*) FROM Holiday").AsInt();
  if (!r.ok && after != before) __builtin_trap();
  // An accepted import replaces the table rather than adding to it: the count must equal r.rows,
  // and an accepted import must never leave the table empty.
  if (r.ok && (after == 0 || static_cast<std::size_t>(after) != r.rows)) __builtin_trap();
  return 0;
}
