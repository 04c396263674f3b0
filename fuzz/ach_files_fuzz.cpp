// The two ACH files that arrive from outside, the debits and the authorizations, read as their
// import windows read them: the frame first, then every line through its field table.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "authorization/ach_auth.h"
#include "debit/ach_debit.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace duvo;
  const std::string_view bytes = fuzz::AsText(data, size);

  // A refused file lists nothing; an accepted one lists lines of the file, in file order.
  const debit::AchFile debits = debit::ParseAchFile(bytes);
  if (debits.refusal && !debits.transactions.empty()) __builtin_trap();
  std::size_t last = 0;
  for (const debit::AchTransaction& t : debits.transactions) {
    if (t.line <= last || t.line > size) __builtin_trap();
    last = t.line;
  }

  const authorization::AchAuthFile auths = authorization::ParseAchAuthFile(bytes);
  if (auths.refusal && !auths.records.empty()) __builtin_trap();
  if (!auths.refusal && auths.records.empty()) __builtin_trap();
  last = 0;
  for (const authorization::AchAuthRecord& r : auths.records) {
    if (r.line <= last || r.line > size) __builtin_trap();
    last = r.line;
  }
  return 0;
}
