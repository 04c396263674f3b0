// The bank's fixed 200-byte records of debit files: one field table per record kind, shared by
// the upload writer and the result reader.
#ifndef DUVO_DEBIT_BANK_FILE_H_
#define DUVO_DEBIT_BANK_FILE_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace duvo::debit {

inline constexpr std::size_t kRecordLength = 200;

enum class Align {
  kLeft,   // left-aligned, blank-filled
  kRight,  // right-aligned, "0"-filled
};

struct BankField {
  const char* name;  // key of the value; empty for a constant
  std::size_t length;
  Align align;
  const char* value;    // the constant, or the default when no value is given
  const char* caption;  // how a problem with the field is named to the clerk
};

const std::vector<BankField>& HeaderLayout();
const std::vector<BankField>& DetailLayout();
const std::vector<BankField>& TrailerLayout();

using FieldValues = std::map<std::string, std::string>;

// The record: every field fitted to its width, then "0" up to 200 bytes (no line end). Values
// longer than their field are not cut: they are named in `too_long` (by caption) and the record
// is not to be written.
std::string BuildRecord(const std::vector<BankField>& layout, const FieldValues& values,
                        std::vector<std::string>* too_long);

// The same for the many detail lines of a file, without a map per line: the values stand at
// the positions FieldIndex gives (resolve them once); nullptr means the field's default.
using FieldSlots = std::vector<const std::string*>;
std::size_t FieldIndex(const std::vector<BankField>& layout, std::string_view name);
std::string BuildRecord(const std::vector<BankField>& layout, const FieldSlots& values,
                        std::vector<std::string>* too_long);
// Only the captions of the fields whose values are longer than their width.
void FieldsTooLong(const std::vector<BankField>& layout, const FieldSlots& values,
                   std::vector<std::string>* too_long);

// The field `name` of a record read back (raw, not trimmed); empty when the line is short.
std::string ReadField(const std::vector<BankField>& layout, std::string_view record,
                      std::string_view name);

}  // namespace duvo::debit

#endif  // DUVO_DEBIT_BANK_FILE_H_
