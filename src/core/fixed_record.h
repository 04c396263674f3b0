// The fixed-width records of the files exchanged with the bank: one field table per record
// kind, shared by the writer and the reader of a file. Positions follow from the order of the
// fields, and widths are Big5 bytes, the encoding the bank reads.
#ifndef DUVO_CORE_FIXED_RECORD_H_
#define DUVO_CORE_FIXED_RECORD_H_

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duvo {

enum class FieldKind {
  kNumber,   // right-aligned, "0"-filled
  kText,     // left-aligned, blank-filled
  kLiteral,  // always the same bytes; nobody gives it a value
};

// What a field may hold, on the way out and on the way back. Blank text fields always pass:
// an empty value is what blank-filling writes.
enum class FieldChars {
  kDigits,  // "0"-"9"
  kAlnum,   // ASCII letters and digits
  kBig5,    // any text that has a Big5 form
};

struct BankField {
  const char* name;  // key of the value; empty for a literal
  std::size_t width;
  FieldKind kind;
  FieldChars chars;
  const char* value;    // the literal, or the default when no value is given
  const char* caption;  // how a problem with the field is named to the clerk
};

class RecordLayout {
 public:
  // `length`: the bytes of a record without its line end; what the fields leave free is
  // filled with `fill`.
  RecordLayout(const char* kind_caption, std::size_t length, std::vector<BankField> fields,
               char fill = '0');

  const char* kind_caption() const { return kind_caption_; }  // "首筆資料", "明細資料", ...
  std::size_t length() const { return length_; }
  char fill() const { return fill_; }
  std::size_t size() const { return fields_.size(); }
  const BankField& operator[](std::size_t i) const { return fields_[i]; }
  // Byte offset of field i in the record (0-based).
  std::size_t Offset(std::size_t i) const { return offsets_[i]; }
  // The position of the field named `name`; a name the table does not have is a program error.
  std::size_t Index(std::string_view name) const;

 private:
  const char* kind_caption_;
  std::size_t length_;
  char fill_;
  std::vector<BankField> fields_;
  std::vector<std::size_t> offsets_;
};

// Why a value cannot go into its field.
struct FieldProblem {
  enum Kind { kTooLong, kNotBig5, kWrongChars };
  std::string caption;
  Kind kind = kTooLong;
  // The word that stands in a row's problem list, e.g. "銷帳編號過長".
  std::string Word() const;
};
// The words of the problems joined by ",".
std::string ProblemWords(const std::vector<FieldProblem>& problems);

using FieldValues = std::map<std::string, std::string>;
// The values of a record by field position (RecordLayout::Index); nullptr means the field's
// default. The many detail lines of a file are built this way, without a map per line.
using FieldSlots = std::vector<const std::string*>;

// The record in Big5: every field fitted to its width, then the layout's fill up to its length (no
// line end). Values are UTF-8. A value that does not fit its field (too long in Big5 bytes, without
// a Big5 form, or holding characters the field does not take) is never cut: nothing is built and
// the problems are listed, so the caller decides whether that is a problem of the row or an error.
[[nodiscard]] std::optional<std::string> BuildRecord(const RecordLayout& layout,
                                                     const FieldSlots& values,
                                                     std::vector<FieldProblem>& problems);
[[nodiscard]] std::optional<std::string> BuildRecord(const RecordLayout& layout,
                                                     const FieldValues& values,
                                                     std::vector<FieldProblem>& problems);
// Only the check of BuildRecord: appends the problems of the given values.
void CheckFields(const RecordLayout& layout, const FieldSlots& values,
                 std::vector<FieldProblem>& problems);

// A record that cannot be read, and where: the line of the file (1-based, blank lines counted),
// the kind of record, the field and the value found there.
struct ReadError {
  std::size_t line = 0;
  std::string record;  // the layout's kind caption
  std::string field;   // the field's caption
  std::string value;   // as found, shown safely (bytes without a Big5 form as \xHH)
  std::string Text() const;
};

// The named fields of one record read back, in UTF-8 and not trimmed, by field position.
using RecordValues = std::vector<std::string>;

// Reads a record through its table: the length, the record kind (its first literal), then every
// named field is decoded from Big5 and checked for its characters, so no stray byte goes further.
// `unread` names fields the caller does not use as text (left empty, neither decoded nor
// checked: a field the bank may fill as it likes must not refuse the file). On failure nothing
// is in `values`.
[[nodiscard]] std::optional<ReadError> ReadRecord(const RecordLayout& layout,
                                                  std::string_view record, std::size_t line,
                                                  RecordValues* values,
                                                  const std::vector<std::string_view>& unread = {});
// Whether ReadRecord would take a record, seen on its bytes where they lie, for the usual record:
// the right length and kind, every field it reads printable ASCII and, where the field takes
// digits or letters and digits only, full of them. Large files are read record by record, and
// decoding each field into a text only to look at it was most of that reading; a record this
// cannot vouch for goes through ReadRecord, which decides (and names the fault). It never takes a
// record ReadRecord refuses; a record it takes has fields whose bytes are their text.
class PlainRecordCheck {
 public:
  // `unread` as for ReadRecord.
  PlainRecordCheck(const RecordLayout& layout, const std::vector<std::string_view>& unread = {});
  bool operator()(std::string_view record) const;

 private:
  struct Run {
    std::size_t offset, width;
    unsigned char need;
  };
  std::size_t length_, kind_width_;
  std::string_view kind_;
  std::vector<Run> runs_;
  unsigned char classes_[256] = {};
};

// One named field of a record, decoded and checked as ReadRecord does; nothing when it does not
// read (or the record is too short to hold it). For readers that judge each field by itself.
[[nodiscard]] std::optional<std::string> ReadField(const RecordLayout& layout, std::size_t field,
                                                   std::string_view record);
// The bytes of field `field` of a record as they stand (empty when the record is short).
std::string_view RawField(const RecordLayout& layout, std::size_t field, std::string_view record);

// An error about one field of a record already read: its caption and the value shown safely.
ReadError FieldError(const RecordLayout& layout, std::size_t field, std::string_view record,
                     std::size_t line);

// Bytes read from an outside file as the clerk can read them: Big5 text as it is, control
// characters and bytes that are no Big5 as \xHH, so the result is always valid text.
std::string ShownBytes(std::string_view raw);

// A line of a file that comes from outside, without its line end ("\r\n" or "\n"), and its number
// in the file (1-based, blank lines counted, so messages point at the line a clerk sees).
struct NumberedLine {
  std::string_view text;
  std::size_t no = 0;
};
// The lines of `bytes` that are not blank after trimming; views into `bytes`.
std::vector<NumberedLine> NonBlankLines(std::string_view bytes);

}  // namespace duvo

#endif  // DUVO_CORE_FIXED_RECORD_H_
