// The bank list and the participating list, imported together into BANKID. The input holds the
// bank list, then a line "=====" and the participating list; without that line the participating
// list is the seed's.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "masterdata/bank_codes.h"

namespace {

using namespace duvo;

db::Connection& Public() {
  static std::unique_ptr<db::Connection> pub = [] {
    auto c = fuzz::OpenScratchDb(db::DbKind::kPublic, "Public.db", "20261211");
    return c;
  }();
  return *pub;
}

constexpr std::string_view kSeparator = "\n=====\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  db::Connection& pub = Public();
  const std::string_view input = fuzz::AsText(data, size);
  std::string_view bank_list = input;
  std::string_view participating = "099\r\n011\r\n";
  if (const std::size_t at = input.find(kSeparator); at != std::string_view::npos) {
    bank_list = input.substr(0, at);
    participating = input.substr(at + kSeparator.size());
  }
  // A refused import must leave the rows of the last accepted one.
  const std::int64_t before = pub.Scalar("SELECT COUNT(*) FROM BANKID").AsInt();
  const masterdata::BankImport r =
      masterdata::ImportBankFiles(pub, fuzz::WriteInput("bank.txt", bank_list),
                                  fuzz::WriteInput("DUVOBANKID.txt", participating));
  const std::int64_t after = pub.Scalar("SELECT COUNT(*) FROM BANKID").AsInt();
  if (!r.ok && after != before) __builtin_trap();
  if (r.ok && static_cast<std::size_t>(after) != r.rows) __builtin_trap();
  // The parser alone, on the bytes as they came (no byte-order mark handling).
  (void)masterdata::ParseBankList(bank_list);
  return 0;
}
