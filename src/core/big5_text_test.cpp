/*
 * Tests for the Big5 text helpers: byte widths, fitting text to a byte width, taking the last
 * characters, turning half-width text into full-width text, and wrapping text into memo lines.
 * Every width in these tests is counted in Big5 bytes, where an ASCII character takes one byte and
 * a Chinese or full-width character takes two.
 */
#include "core/big5_text.h"

#include <gtest/gtest.h>

#include "shared/big5_codec.h"

namespace duvo {
namespace {

TEST(Big5WidthTest, CountsBytesOfBig5) {
  EXPECT_EQ(Big5Width(""), 0u);
  EXPECT_EQ(Big5Width("ABC"), 3u);
  EXPECT_EQ(Big5Width("王小明"), 6u);
  EXPECT_EQ(Big5Width("A王1"), 4u);
  for (const char* s : {"A王1", "臺北市中正區", "ＡＢ　"}) {
    // Big5Width has to agree with the byte length that a real conversion through ToBig5 produces,
    // including for full-width letters and the full-width space.
    EXPECT_EQ(Big5Width(s), ToBig5(s)->size()) << s;
  }
  EXPECT_TRUE(HasDoubleByte("A王"));
  EXPECT_FALSE(HasDoubleByte("ABC 123"));
}

TEST(StrLenyTest, FitsMixedTextWithoutSplittingCharacters) {
  const struct {
    const char* text;
    char fill;
    std::size_t width;
    FillSide side;
    const char* expected;
  } cases[] = {
      {"ABC", ' ', 5, FillSide::kRight, "ABC  "},
      {"123", '0', 6, FillSide::kLeft, "000123"},
      {"ABCDEF", ' ', 4, FillSide::kRight, "ABCD"},
      {"王小明", ' ', 6, FillSide::kRight, "王小明"},
      {"王小明", ' ', 8, FillSide::kRight, "王小明  "},
      // The third character would straddle byte 5: dropped, the gap filled.
      {"王小明", ' ', 5, FillSide::kRight, "王小 "},
      {"A王小", ' ', 4, FillSide::kRight, "A王 "},
      {"A王小", ' ', 4, FillSide::kLeft, " A王"},
      {"", ' ', 3, FillSide::kRight, "   "},
      {"ABC", ' ', 0, FillSide::kRight, ""},
  };
  for (const auto& c : cases) {
    std::string fitted = StrLeny(c.text, c.fill, c.width, c.side);
    EXPECT_EQ(fitted, c.expected) << c.text << "/" << c.width;
    // Every fitted result must be exactly `width` Big5 bytes long. This holds when text is padded,
    // cut, or has a two-byte character dropped and the gap filled.
    EXPECT_EQ(ToBig5(fitted)->size(), c.width) << c.text << "/" << c.width;
  }
}

TEST(StrRightTest, LastCharacters) {
  EXPECT_EQ(StrRight("1151212", 4), "1212");
  EXPECT_EQ(StrRight("王小明", 2), "小明");
  EXPECT_EQ(StrRight("AB", 5), "AB");
  EXPECT_EQ(Spaces(3), "   ");
}

TEST(Half2HoloTest, TurnsHalfWidthIntoBig5FullWidth) {
  EXPECT_EQ(half2holoBig5("A1 b", 100), "Ａ１　ｂ");
  EXPECT_EQ(half2holoBig5("台北市1號", 100), "台北市１號");
  // Five bytes hold only two full-width characters (four bytes), because a third one would need
  // bytes 5 and 6.
  EXPECT_EQ(half2holoBig5("ABCD", 5), "ＡＢ");  // never half a character
  // Every printable ASCII character gets a form that Big5 can carry.
  std::string all;
  // The loop runs from the space (0x20) up to '~' (0x7E), which covers every printable ASCII
  // character.
  for (char c = ' '; c < 0x7F; ++c) all.push_back(c);
  std::string wide = half2holoBig5(all, 1000);
  ASSERT_TRUE(IsBig5Encodable(wide)) << wide;
  // Each of the 95 characters turns into a two-byte Big5 character.
  EXPECT_EQ(Big5Width(wide), all.size() * 2);
}

TEST(WrapForMemoTest, LinesOfBytesTakingWholeCharacters) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(WrapForMemo("ABCDEFG", 3), (Lines{"ABC", "DEF", "G"}));
  // "A王" ends inside 王 at byte 2 of width 2: the line takes one byte more.
  EXPECT_EQ(WrapForMemo("A王小明", 2), (Lines{"A王", "小", "明"}));
  EXPECT_EQ(WrapForMemo("王小明", 4), (Lines{"王小", "明"}));
  // The doubled blank at the break is trimmed from both lines, so "AB " becomes "AB" and " CD"
  // becomes "CD".
  EXPECT_EQ(WrapForMemo("AB  CD", 3), (Lines{"AB", "CD"}));  // lines trimmed
  EXPECT_EQ(WrapForMemo("", 5), Lines{});
  // CR LF ends a line without leaving an empty line or a stray CR behind.
  EXPECT_EQ(WrapForMemo("AB\r\nCD", 10), (Lines{"AB", "CD"}));
}

}  // namespace
}  // namespace duvo
