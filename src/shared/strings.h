// Small text helpers used by both programs. Text is UTF-8; case folding is ASCII only, which is
// what matching keys and codes needs (Big5 and other characters are left alone).
#ifndef DUVO_SHARED_STRINGS_H_
#define DUVO_SHARED_STRINGS_H_

#include <string>
#include <string_view>
#include <vector>

namespace duvo {

// Removes control characters and blanks (everything up to and including ' ') at both ends.
std::string Trim(std::string_view text);
// The part of `text` Trim keeps, without a copy.
std::string_view TrimmedView(std::string_view text);
std::string TrimRight(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);
bool ContainsNoCase(std::string_view haystack, std::string_view needle);
bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
// Splits at '\n' and drops a '\r' before it; a final line break gives no empty last line.
std::vector<std::string> SplitLines(std::string_view text);
std::vector<std::string> Split(std::string_view text, char separator);
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

}  // namespace duvo

#endif  // DUVO_SHARED_STRINGS_H_
