/*
 * Builds and reads the bank's fixed-width records through a RecordLayout. Values go in as UTF-8,
 * are fitted as Big5 bytes and padded to their widths; records coming back are cut at the layout's
 * offsets, decoded and checked field by field. Fit and CharsFit serve both directions.
 * PlainRecordCheck judges plain ASCII records on a byte table before ReadRecord is needed, and
 * ShownBytes and NonBlankLines prepare outside bytes for messages.
 */
#include "core/fixed_record.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "core/checks.h"
#include "shared/big5_codec.h"
#include "shared/strings.h"

namespace duvo {

namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A number must be digits in every byte, untrimmed; digit and letter fields are judged without
// their blanks, so padding passes.
bool CharsFit(const BankField& f, std::string_view value) {
  if (f.kind == FieldKind::kNumber) return IsDigits(value);
  switch (f.chars) {
    case FieldChars::kDigits:
      return IsDigits(TrimmedView(value));
    case FieldChars::kAlnum:
      return IsAlnum(TrimmedView(value));
    case FieldChars::kBig5:
      return true;
  }
  return true;
}

// The Big5 bytes of the value in `bytes` (the value itself when it is ASCII, else its conversion
// kept in `scratch`), or why it cannot go into the field. Runs for every field of every record
// of a batch, so an ASCII value is not copied.
std::optional<FieldProblem::Kind> Fit(const BankField& f, std::string_view utf8,
                                      std::string* scratch, std::string_view* bytes) {
  // Checks run in order: no Big5 form, then width in Big5 bytes, then characters on the UTF-8
  // value. After a conversion *bytes views *scratch, valid only until the next Fit with the same
  // scratch.
  if (IsAscii(utf8)) {
    *bytes = utf8;
  } else {
    Big5Conversion converted = Utf8ToBig5(utf8);
    if (!converted.ok) return FieldProblem::kNotBig5;
    *scratch = std::move(converted.text);
    *bytes = *scratch;
  }
  // Width counts Big5 bytes: two CJK characters are six UTF-8 bytes but four Big5 bytes, so they
  // fit a field of width 4.
  if (bytes->size() > f.width) return FieldProblem::kTooLong;
  if (!CharsFit(f, utf8)) return FieldProblem::kWrongChars;
  return std::nullopt;
}

}  // namespace

RecordLayout::RecordLayout(const char* kind_caption, std::size_t length,
                           std::vector<BankField> fields, char fill)
    : kind_caption_(kind_caption), length_(length), fill_(fill), fields_(std::move(fields)) {
  // Offsets are the running sum of widths: widths 1, 3, 5 give offsets 0, 1, 4 and 9 bytes used;
  // bytes after the last field up to length_ are left to the fill.
  std::size_t offset = 0;
  for (const BankField& f : fields_) {
    offsets_.push_back(offset);
    offset += f.width;
  }
  if (offset > length_) throw std::logic_error("bank record longer than its length");
}

std::size_t RecordLayout::Index(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (name == fields_[i].name) return i;
  }
  throw std::logic_error("no bank field " + std::string(name));
}

std::string FieldProblem::Word() const {
  switch (kind) {
    case kTooLong:
      return caption + "過長";
    case kNotBig5:
      return caption + "含無法轉換之字元";
    case kWrongChars:
      return caption + "格式錯誤";
  }
  return caption;
}

std::string ProblemWords(const std::vector<FieldProblem>& problems) {
  std::string words;
  for (const FieldProblem& p : problems) words += (words.empty() ? "" : ",") + p.Word();
  return words;
}

void CheckFields(const RecordLayout& layout, const FieldSlots& values,
                 std::vector<FieldProblem>& problems) {
  std::string scratch;
  std::string_view big5;
  // Stops at the shorter of layout and values; a null slot (the default) and a literal are not
  // checked.
  for (std::size_t i = 0; i < layout.size() && i < values.size(); ++i) {
    if (!values[i] || layout[i].kind == FieldKind::kLiteral) continue;
    if (const auto problem = Fit(layout[i], *values[i], &scratch, &big5)) {
      problems.push_back({layout[i].caption, *problem});
    }
  }
}

std::optional<std::string> BuildRecord(const RecordLayout& layout, const FieldSlots& values,
                                       std::vector<FieldProblem>& problems) {
  std::string record;
  record.reserve(layout.length());
  std::string scratch;
  std::string_view big5;
  bool fits = true;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const BankField& f = layout[i];
    // A literal always takes its own bytes; other fields take their slot, or the default when the
    // slot is null or past the end of `values`. Defaults and literals pass through Fit too.
    std::string_view value = f.value;
    if (f.kind != FieldKind::kLiteral && i < values.size() && values[i]) value = *values[i];
    if (const auto problem = Fit(f, value, &scratch, &big5)) {
      problems.push_back({f.caption, *problem});
      fits = false;
      // Carries on after a problem so every field's problem is listed; the partial record is
      // dropped below.
      continue;
    }
    // Fit keeps big5.size() within the width, so this cannot wrap. Number width 5 with "42" gives
    // "00042"; text width 5 with "AB" gives "AB   ".
    const std::size_t fill = f.width - big5.size();
    if (f.kind == FieldKind::kNumber) record.append(fill, '0');
    record += big5;
    if (f.kind != FieldKind::kNumber) record.append(fill, ' ');
  }
  if (!fits) return std::nullopt;
  record.append(layout.length() - record.size(), layout.fill());
  return record;
}

std::optional<std::string> BuildRecord(const RecordLayout& layout, const FieldValues& values,
                                       std::vector<FieldProblem>& problems) {
  FieldSlots slots(layout.size(), nullptr);
  for (std::size_t i = 0; i < layout.size(); ++i) {
    // Literals have an empty name and get no slot; map keys the layout lacks are ignored. Slots
    // point at the map's own strings.
    if (!*layout[i].name) continue;
    const auto it = values.find(layout[i].name);
    if (it != values.end()) slots[i] = &it->second;
  }
  return BuildRecord(layout, slots, problems);
}

std::string ReadError::Text() const {
  return "第" + std::to_string(line) + "行" + record + "之" + field + "不正確：「" + value + "」";
}

ReadError FieldError(const RecordLayout& layout, std::size_t field, std::string_view record,
                     std::size_t line) {
  // Clamping the offset keeps substr from throwing on a short record; substr also cuts the width
  // to what remains.
  const std::size_t offset = std::min(layout.Offset(field), record.size());
  return {line, layout.kind_caption(), layout[field].caption,
          ShownBytes(record.substr(offset, layout[field].width))};
}

std::string_view RawField(const RecordLayout& layout, std::size_t field, std::string_view record) {
  const std::size_t offset = layout.Offset(field);
  // A field reaching past the record's end yields empty, which ReadField refuses by its width.
  if (offset + layout[field].width > record.size()) return {};
  return record.substr(offset, layout[field].width);
}

std::optional<std::string> ReadField(const RecordLayout& layout, std::size_t field,
                                     std::string_view record) {
  const BankField& f = layout[field];
  const std::string_view raw = RawField(layout, field, record);
  if (raw.size() != f.width) return std::nullopt;
  std::string value;
  if (IsAscii(raw)) {
    value.assign(raw);
  } else if (std::optional<std::string> text = FromBig5(raw)) {
    value = std::move(*text);
  } else {
    return std::nullopt;
  }
  if (!CharsFit(f, value)) return std::nullopt;
  return value;
}

std::optional<ReadError> ReadRecord(const RecordLayout& layout, std::string_view record,
                                    std::size_t line, RecordValues* values,
                                    const std::vector<std::string_view>& unread) {
  // Every position starts empty, so literal and unread fields are empty strings after a successful
  // read.
  values->assign(layout.size(), std::string());
  if (record.size() != layout.length()) {
    values->clear();
    return ReadError{line, layout.kind_caption(), "記錄長度", std::to_string(record.size())};
  }
  // The first field tells the kind of record; the other literals are the bank's business.
  if (record.substr(0, layout[0].width) != layout[0].value) {
    values->clear();
    return FieldError(layout, 0, record, line);
  }
  // Field 0 is the literal checked above and is skipped; the first field that fails ends the read.
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const BankField& f = layout[i];
    if (f.kind == FieldKind::kLiteral ||
        std::find(unread.begin(), unread.end(), f.name) != unread.end()) {
      continue;
    }
    std::optional<std::string> value = ReadField(layout, i, record);
    if (!value) {
      values->clear();
      return FieldError(layout, i, record, line);
    }
    (*values)[i] = std::move(*value);
  }
  return std::nullopt;
}

namespace {
constexpr unsigned char kPrintable = 1, kDigit = 2, kAlnum = 4;
}  // namespace

PlainRecordCheck::PlainRecordCheck(const RecordLayout& layout,
                                   const std::vector<std::string_view>& unread)
    : length_(layout.length()), kind_width_(layout[0].width), kind_(layout[0].value) {
  // The first field is the record's kind, as ReadRecord takes it.
  if (layout[0].kind != FieldKind::kLiteral) {
    throw std::logic_error("a bank record starts with its kind");
  }
  // Only bytes 0x20 to 0x7e get classes, so a control byte or any byte from 0x80 up fails every
  // run.
  for (int c = 0x20; c <= 0x7e; ++c) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    classes_[c] = kPrintable | (digit ? kDigit : 0) | (digit || letter ? kAlnum : 0);
  }
  for (std::size_t i = 1; i < layout.size(); ++i) {
    const BankField& f = layout[i];
    if (f.kind == FieldKind::kLiteral ||
        std::find(unread.begin(), unread.end(), f.name) != unread.end()) {
      continue;
    }
    // A digit field padded with blanks fails here, since a space lacks kDigit, and is left to
    // ReadRecord, which trims.
    const unsigned char need = f.kind == FieldKind::kNumber || f.chars == FieldChars::kDigits
                                   ? kPrintable | kDigit
                               : f.chars == FieldChars::kAlnum ? kPrintable | kAlnum
                                                               : kPrintable;
    const std::size_t offset = layout.Offset(i);
    // Neighbouring fields that ask the same are one run.
    if (!runs_.empty() && runs_.back().need == need &&
        runs_.back().offset + runs_.back().width == offset) {
      runs_.back().width += f.width;
    } else {
      runs_.push_back({offset, f.width, need});
    }
  }
}

bool PlainRecordCheck::operator()(std::string_view record) const {
  if (record.size() != length_ || record.substr(0, kind_width_) != kind_) return false;
  for (const Run& run : runs_) {
    unsigned char all = run.need;
    const auto* bytes = reinterpret_cast<const unsigned char*>(record.data() + run.offset);
    // ANDing the classes of all bytes keeps a bit only when every byte has it.
    for (std::size_t i = 0; i < run.width; ++i) all &= classes_[bytes[i]];
    if (all != run.need) return false;
  }
  return true;
}

std::string ShownBytes(std::string_view raw) {
  // The raw value is tried as Big5 as a whole; when it decodes, only control characters are
  // escaped, otherwise every byte from 0x80 up is too. A tab shows as \x09.
  const std::optional<std::string> text = FromBig5(raw);
  std::string shown;
  for (const char c : text ? std::string_view(*text) : raw) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7f && (text || b < 0x80)) {
      shown += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      shown += hex;
    }
  }
  return shown;
}

std::vector<NumberedLine> NonBlankLines(std::string_view bytes) {
  std::vector<NumberedLine> lines;
  std::size_t no = 0, start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view text = bytes.substr(start, end - start);
    // One carriage return is taken off; the kept text is untrimmed, as Trim only decides
    // blankness.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    ++no;
    if (!Trim(text).empty()) lines.push_back({text, no});
    start = end + 1;
  }
  return lines;
}

}  // namespace duvo
