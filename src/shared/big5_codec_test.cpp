/*
 * Checks a round trip of Traditional Chinese text through Big5, and checks that each kind of
 * failure is reported: an emoji, a cut-off double-byte character and bytes that are not UTF-8.
 */
#include "shared/big5_codec.h"

#include <gtest/gtest.h>

namespace duvo {
namespace {

TEST(Big5CodecTest, RoundTripsText) {
  const std::string text = "全國性繳費(稅)業務 A-1　臺北";
  Big5Conversion big5 = Utf8ToBig5(text);
  ASSERT_TRUE(big5.ok);
  EXPECT_EQ(big5.text.substr(0, 2), "\xA5\xFE");  // 全
  EXPECT_EQ(FromBig5(big5.text), text);
}

TEST(Big5CodecTest, ReportsWhereConversionFails) {
  Big5Conversion emoji = Utf8ToBig5("AB😀C");
  EXPECT_FALSE(emoji.ok);
  // "A" and "B" take one byte each, so the emoji starts at byte 2.
  EXPECT_EQ(emoji.bad_offset, 2u);
  EXPECT_FALSE(FromBig5("A\xA4"));       // cut-off double-byte character
  EXPECT_FALSE(ToBig5("bad \xFF utf8"));  // not UTF-8
  EXPECT_TRUE(IsBig5Encodable("台灣"));
  EXPECT_FALSE(IsBig5Encodable("한국"));
}

}  // namespace
}  // namespace duvo
