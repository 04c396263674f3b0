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

bool CharsFit(const BankField& f, std::string_view value) {
  if (f.kind == FieldKind::kNumber) return IsDigits(value);
  const std::string trimmed = Trim(value);
  switch (f.chars) {
    case FieldChars::kDigits:
      return IsDigits(trimmed);
    case FieldChars::kAlnum:
      return IsAlnum(trimmed);
    case FieldChars::kBig5:
      return true;
  }
  return true;
}

// The Big5 bytes of the value, or why it cannot go into the field.
std::optional<FieldProblem::Kind> Fit(const BankField& f, std::string_view utf8,
                                      std::string* big5) {
  if (IsAscii(utf8)) {
    big5->assign(utf8);
  } else {
    Big5Conversion converted = Utf8ToBig5(utf8);
    if (!converted.ok) return FieldProblem::kNotBig5;
    *big5 = std::move(converted.text);
  }
  if (big5->size() > f.width) return FieldProblem::kTooLong;
  if (!CharsFit(f, utf8)) return FieldProblem::kWrongChars;
  return std::nullopt;
}


}  // namespace

RecordLayout::RecordLayout(const char* kind_caption, std::size_t length,
                           std::vector<BankField> fields, char fill)
    : kind_caption_(kind_caption), length_(length), fill_(fill), fields_(std::move(fields)) {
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
  std::string big5;
  for (std::size_t i = 0; i < layout.size() && i < values.size(); ++i) {
    if (!values[i] || layout[i].kind == FieldKind::kLiteral) continue;
    if (const auto problem = Fit(layout[i], *values[i], &big5)) {
      problems.push_back({layout[i].caption, *problem});
    }
  }
}

std::optional<std::string> BuildRecord(const RecordLayout& layout, const FieldSlots& values,
                                       std::vector<FieldProblem>& problems) {
  std::string record;
  record.reserve(layout.length());
  std::string big5;
  bool fits = true;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const BankField& f = layout[i];
    std::string_view value = f.value;
    if (f.kind != FieldKind::kLiteral && i < values.size() && values[i]) value = *values[i];
    if (const auto problem = Fit(f, value, &big5)) {
      problems.push_back({f.caption, *problem});
      fits = false;
      continue;
    }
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
  const std::size_t offset = std::min(layout.Offset(field), record.size());
  return {line, layout.kind_caption(), layout[field].caption,
          ShownBytes(record.substr(offset, layout[field].width))};
}

std::string_view RawField(const RecordLayout& layout, std::size_t field, std::string_view record) {
  const std::size_t offset = layout.Offset(field);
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

std::string ShownBytes(std::string_view raw) {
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
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    ++no;
    if (!Trim(text).empty()) lines.push_back({text, no});
    start = end + 1;
  }
  return lines;
}

}  // namespace duvo
