/*
 * Validates identity numbers, business numbers, bank account numbers, e-mail addresses and
 * digit-only texts by their format and check digits. The public checks trim and upper-case a copy
 * of the input and check its length and blanks before any fixed position is read. Only then do
 * they hand the text to the check-digit helpers, which expect those lengths. Letters in ID numbers
 * turn into two-digit codes by their position in kIdLetters.
 */
#include "core/checks.h"

#include <algorithm>

#include "shared/strings.h"

namespace duvo {
namespace {

// Letters of personal IDs in the order of their codes: A = 10 ... Z = 33, I = 34, O = 35.
constexpr std::string_view kIdLetters = "ABCDEFGHJKLMNPQRSTUVXYWZIO";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int DigitValue(char c) { return c - '0'; }

// The code is the letter's position in kIdLetters plus 10. For example 'A' at 0 gives 10, 'Z' at
// 23 gives 33 and 'I' at 24 gives 34. Lower-case letters and digits give -1, so callers upper-case
// first.
int LetterCode(char c) {
  std::size_t pos = kIdLetters.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos) + 10;
}

bool HasBlank(std::string_view t) { return t.find(' ') != std::string_view::npos; }

// The caller must pass exactly 10 characters. For "A123456789": A = 10 gives 1 + 0*9 = 1, and the
// digits 1..8 weighted 8..1 add 120, so s = 121. The check digit is (10 - 1) % 10 = 9, which
// matches.
bool IsValidPersonalId(const std::string& t) {
  int code = LetterCode(t[0]);
  if (code < 0) return false;
  // The tens digit of the letter code has weight 1 and the units digit has weight 9.
  int s = code / 10 + (code % 10) * 9;
  for (int pos = 2; pos <= 9; ++pos) {
    char c = t[static_cast<std::size_t>(pos - 1)];
    if (!IsDigit(c)) return false;
    s += DigitValue(c) * (10 - pos);
  }
  // The check digit makes the weighted sum a multiple of 10. A remainder of 0 needs the digit 0,
  // not 10, which is why the result is taken % 10 again.
  if (!IsDigit(t[9])) return false;
  return DigitValue(t[9]) == (10 - s % 10) % 10;
}

// The caller must pass at least 8 characters. Each weighted product (at most 9*4 = 36) adds its
// two digits. For "10047514" the products are 1,0,0,8,7,10,4,4, whose digit sums add up to 25, a
// multiple of 5.
bool IsValidBusinessNumber(const std::string& t) {
  static constexpr int kWeights[] = {1, 2, 1, 2, 1, 2, 4, 1};
  int s = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    if (!IsDigit(t[i])) return false;
    int product = DigitValue(t[i]) * kWeights[i];
    s += product / 10 + product % 10;
  }
  if (s % 5 == 0) return true;
  // A 7 in the seventh place gives 28, whose digit sum 10 may also count as 1.
  return t[6] == '7' && (s - 10 + 1) % 5 == 0;
}

}  // namespace

bool IsValidIdOrBan(std::string_view text) {
  std::string t = Trim(text);
  // The length and blank checks come before any indexing. An empty or blank-only input fails here.
  if ((t.size() != 8 && t.size() != 10) || HasBlank(t)) return false;
  t = ToUpperAscii(t);
  // Any letter after the first place rejects the text. Other non-digits are caught later by the
  // IsDigit checks in the helpers.
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (kIdLetters.find(t[i]) != std::string_view::npos) return false;
  }
  if (kIdLetters.find(t[0]) != std::string_view::npos) {
    if (t.size() != 10) return false;
    // Only 1, 2, 8 or 9 may follow the letter. The value of this digit still enters the weighted
    // sum.
    if (t[1] != '1' && t[1] != '2' && t[1] != '8' && t[1] != '9') return false;
    return IsValidPersonalId(t);
  }
  // A 10-character text that starts with a digit falls through to here and fails the length test.
  if (!IsDigit(t[0]) || t.size() != 8) return false;
  return IsValidBusinessNumber(t);
}

// today_roc is compared as text, which orders correctly only for seven-digit ROC dates, so
// "1200101" > "1191231". For "AA00000018": 1 + 0*9 from the first A, plus 0*8 from the second A,
// plus 1*1 from place 9 gives s = 2, and the check digit (10 - 2) % 10 = 8 matches.
bool IsValidResidentId(std::string_view text, std::string_view today_roc) {
  if (today_roc > std::string_view("1191231")) return false;
  std::string t = Trim(text);
  if (t.size() != 10 || HasBlank(t)) return false;
  t = ToUpperAscii(t);
  int c1 = LetterCode(t[0]);
  int c2 = LetterCode(t[1]);
  if (c1 < 0 || c2 < 0) return false;
  int s = c1 / 10 + (c1 % 10) * 9 + (c2 % 10) * 8;
  // All eight digit places, including the check digit in place 10, are checked before any value is
  // summed.
  for (int pos = 3; pos <= 10; ++pos) {
    if (!IsDigit(t[static_cast<std::size_t>(pos - 1)])) return false;
  }
  for (int pos = 3; pos <= 9; ++pos) s += DigitValue(t[static_cast<std::size_t>(pos - 1)]) * (10 - pos);
  return DigitValue(t[9]) == (10 - s % 10) % 10;
}

// Only the first 11 characters count: ten weighted digits and the check digit in place 11. Any
// characters after them are ignored.
bool IsValidAccountNo(std::string_view text) {
  std::string t = Trim(text);
  if (HasBlank(t) || t.size() < 11) return false;
  for (std::size_t i = 0; i < 11; ++i) {
    if (!IsDigit(t[i])) return false;
  }
  int weights[10] = {4, 3, 2, 8, 7, 6, 5, 4, 3, 2};
  const char fourth = t[3];
  // When the fourth digit is 2, 6, 7 or 9, the first five places get weight 0, unless places 4 and
  // 5 are "68". That exception can only apply when the fourth digit is 6.
  if ((fourth == '2' || fourth == '6' || fourth == '7' || fourth == '9') && t.substr(3, 2) != "68") {
    std::fill(weights, weights + 5, 0);
  }
  int s = 0;
  for (std::size_t i = 0; i < 10; ++i) s += DigitValue(t[i]) * weights[i];
  // For "12300123451" all ten weights count, giving s = 66. Then 66 % 11 = 0 gives (11 - 0) % 10 =
  // 1, which equals the last digit.
  return DigitValue(t[10]) == (11 - s % 11) % 10;
}

bool IsValidEmail(std::string_view text) {
  std::string t = Trim(text);
  // A trimmed-empty address passes because the field is optional.
  if (t.empty()) return true;
  static constexpr std::string_view kForbidden = " !\"#$%&'()*+,/:;<=>?[\\]^`{";
  // Bytes above 0x7F are not in the forbidden set, so Big5 characters pass. '-', '_', '.', '|',
  // '}' and '~' also pass.
  if (t.find_first_of(kForbidden) != std::string::npos) return false;
  // A '.' anywhere counts, even in the part before the '@'.
  if (t.find('.') == std::string::npos) return false;
  std::size_t at = t.find('@');
  if (at == std::string::npos || t.find('@', at + 1) != std::string::npos) return false;
  if (at == 0) return false;
  std::string_view domain = std::string_view(t).substr(at + 1);
  if (domain.empty() || domain.front() == '.' || domain.back() == '.') return false;
  return true;
}

bool IsDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), IsDigit); }

bool IsDigitsNoDash(std::string& text) {
  // Every dash is removed before the check, and the text stays changed even when the result is
  // false.
  std::erase(text, '-');
  return IsDigits(text);
}

bool IsDigitsNoGrouping(std::string& text) {
  std::erase_if(text, [](char c) { return c == ',' || c == '$'; });
  return IsDigits(text);
}

bool IsPlainNumber(std::string_view text) {
  std::string t = Trim(text);
  // The work is done on a trimmed copy, so the caller's text is never changed.
  std::erase_if(t, [](char c) { return c == ',' || c == '$' || c == '-'; });
  return IsDigits(t);
}

bool IsAlnum(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

}  // namespace duvo
