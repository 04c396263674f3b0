// Fixed-width text counted in Big5 bytes. Text stays UTF-8 in the program; its width is what it
// will occupy once written as Big5: one byte for ASCII, two for every other character.
#ifndef DUVO_CORE_BIG5_TEXT_H_
#define DUVO_CORE_BIG5_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace duvo {

// Length in bytes of the UTF-8 sequence that starts with this byte (1 for a stray byte).
std::size_t Utf8SequenceLength(unsigned char lead);
// Number of characters (code points) of UTF-8 text.
std::size_t CharCount(std::string_view text);
// Width of the text in Big5 bytes.
std::size_t Big5Width(std::string_view text);
// True when the text has a character that takes two bytes in Big5 (any non-ASCII character).
bool HasDoubleByte(std::string_view text);

enum class FillSide { kRight = 0, kLeft = 1 };

// Fits text to exactly `width` Big5 bytes: cut from the right end, or filled with `fill` (a blank
// or "0") on the given side. A double-byte character that would straddle the end is dropped and
// the gap filled, so a character is never cut in half.
std::string StrLeny(std::string_view text, char fill, std::size_t width, FillSide side);
// The last n characters.
std::string StrRight(std::string_view text, std::size_t n);
std::string Spaces(std::size_t n);
// The leading part of text that fits in `width` Big5 bytes without splitting a character.
std::string CutToWidth(std::string_view text, std::size_t width);

// Half-width characters turned into their full-width Big5 forms, the result cut to at most
// max_width Big5 bytes.
std::string half2holoBig5(std::string_view text, std::size_t max_width);

// Cuts text into lines of `width` Big5 bytes for a memo or a report column; a line that would end
// inside a double-byte character takes it whole (one byte more). Each line is trimmed. A line
// break in the text ends a line early.
std::vector<std::string> WrapForMemo(std::string_view text, std::size_t width);

}  // namespace duvo

#endif  // DUVO_CORE_BIG5_TEXT_H_
