/*
 * Keeps one base and one current value per input control name, and reports whether any control's
 * current value differs from its base. SetBase and SetCurrent register an unknown control first,
 * so a control first met through SetCurrent starts with base equal to current and does not count
 * as changed. AcceptAll copies every current value into base. NearIndexFromLB picks the row of a
 * typed-search list by comparing upper-cased, right-trimmed UTF-8 slices.
 */
#include "core/input_tracker.h"

#include "core/big5_text.h"
#include "shared/strings.h"

namespace duvo {

void TInputTracker::Register(std::string_view control, std::string_view value) {
  // The map's transparent comparator allows lookup by string_view without building a string. A
  // control that is already known keeps both of its values.
  if (entries_.find(control) != entries_.end()) return;
  entries_.emplace(std::string(control), Entry{std::string(value), std::string(value)});
}

void TInputTracker::SetBase(std::string_view control, std::string_view value) {
  // Register leaves a known control untouched, so both fields are set here explicitly; after this
  // the control reads as unchanged.
  Register(control, value);
  entries_.find(control)->second.base = std::string(value);
  entries_.find(control)->second.current = std::string(value);
}

void TInputTracker::SetCurrent(std::string_view control, std::string_view value) {
  Register(control, value);
  entries_.find(control)->second.current = std::string(value);
}

bool TInputTracker::IsModified() const {
  for (const auto& [name, entry] : entries_) {
    if (entry.current != entry.base) return true;
  }
  return false;
}

std::string TInputTracker::CurrentValue(std::string_view control) const {
  auto it = entries_.find(control);
  return it == entries_.end() ? std::string() : it->second.current;
}

std::string TInputTracker::BaseValue(std::string_view control) const {
  auto it = entries_.find(control);
  return it == entries_.end() ? std::string() : it->second.base;
}

void TInputTracker::AcceptAll() {
  for (auto& [name, entry] : entries_) entry.base = entry.current;
}

namespace {
// The characters [start, start + length) of a UTF-8 text.
std::string Part(std::string_view text, std::size_t start, std::size_t length) {
  // Counts characters, not bytes, by stepping one whole UTF-8 sequence at a time up to the start,
  // then measures `length` further characters.
  std::size_t i = 0;
  std::size_t n = 0;
  while (i < text.size() && n < start) {
    i += Utf8SequenceLength(static_cast<unsigned char>(text[i]));
    ++n;
  }
  std::size_t b = i;
  n = 0;
  while (i < text.size() && n < length) {
    i += Utf8SequenceLength(static_cast<unsigned char>(text[i]));
    ++n;
  }
  return std::string(text.substr(b, i - b));
}
}  // namespace

int NearIndexFromLB(const std::vector<std::string>& items, std::string_view text,
                    std::size_t start, std::size_t length) {
  if (items.empty()) return -1;
  const std::string key = ToUpperAscii(TrimRight(Part(text, 0, length)));
  // Empty or all-blank typed text selects the first row.
  if (key.empty()) return 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Only as many characters as the key has are compared. For "A02" with length 8, the key is
    // "A02", and "A0200   陳美玲" gives "A02" at index 1.
    std::string part = ToUpperAscii(TrimRight(Part(items[i], start, CharCount(key))));
    if (part == key) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string part = ToUpperAscii(TrimRight(Part(items[i], start, length)));
    // This is plain byte ordering after upper-casing. For "A015" no row starts with it, and
    // "A0200" is the first full slice that sorts after "A015", so the result is 1.
    if (part > key) return static_cast<int>(i);
  }
  return static_cast<int>(items.size()) - 1;
}

}  // namespace duvo
