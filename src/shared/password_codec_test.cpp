/*
 * Tests the building blocks of the password codec and the round trip through EncodePassword and
 * DecodePassword. It checks the length and digits-only shape of the stored text, a different form
 * for each moment, and empty results for broken values.
 */
#include "shared/password_codec.h"

#include <gtest/gtest.h>

#include <set>

namespace duvo {
namespace {

TEST(CodecBlocksTest, PadDigitsBytes) {
  EXPECT_EQ(Pad(7, 3), "007");
  EXPECT_EQ(Pad(12345, 3), "12345");  // a longer number stays whole
  // The constructor that takes a length keeps the embedded zero byte.
  EXPECT_EQ(Digits(std::string("A\0\xFF", 3)), "065000255");
  EXPECT_EQ(Bytes("065000255"), std::string("A\0\xFF", 3));
  EXPECT_EQ(Bytes("06500"), "");   // not a multiple of three
  EXPECT_EQ(Bytes("256"), "");     // not a byte
  EXPECT_EQ(Bytes("06a"), "");
}

TEST(CodecBlocksTest, UnscrambleUndoesScramble) {
  const std::string plain = "Secret \x01\xFF mixed";
  for (std::uint32_t key : {0u, 256u, 999u, 0xFFFFu}) {
    std::string scrambled = Scramble(plain, key, 56740, 31000);
    EXPECT_NE(scrambled, plain);
    EXPECT_EQ(Unscramble(scrambled, key, 56740, 31000), plain);
  }
}

TEST(PasswordCodecTest, RoundTripHasFormAndVariesWithTime) {
  // Milliseconds 10, 255 and 256 give s1 = 266, 511 and 256, so the same second yields three
  // different forms.
  const LocalDateTime moments[] = {
      {2026, 12, 12, 17, 55, 1, 10},    {2026, 12, 12, 17, 55, 1, 255},
      {2026, 12, 12, 17, 55, 1, 256},  {2026, 12, 12, 23, 59, 59, 999},
      {1999, 1, 1, 0, 0, 0, 500},      {2099, 12, 31, 12, 0, 0, 1},
  };
  const std::string passwords[] = {"", "a", "Passw0rd!", "密碼123", std::string(40, 'x')};
  for (const std::string& password : passwords) {
    std::set<std::string> forms;
    for (const LocalDateTime& at : moments) {
      std::optional<std::string> encoded = EncodePassword(password, at);
      ASSERT_TRUE(encoded);
      // 39 header digits, then three per Big5 byte (two for each Chinese character).
      std::size_t bytes = password == "密碼123" ? 7 : password.size();
      EXPECT_EQ(encoded->size(), 39 + 3 * bytes);
      EXPECT_EQ(encoded->find_first_not_of("0123456789"), std::string::npos);
      EXPECT_EQ(DecodePassword(*encoded), password);
      forms.insert(*encoded);
    }
    EXPECT_EQ(forms.size(), std::size(moments)) << "every moment gives another form";
  }
}

TEST(PasswordCodecTest, BrokenStoredValuesDecodeToNothing) {
  std::string good = *EncodePassword("secret", LocalDateTime{2026, 12, 12, 10, 0, 0, 400});
  EXPECT_EQ(DecodePassword(good.substr(0, good.size() - 1)), "");  // not 39 + 3n
  EXPECT_EQ(DecodePassword(good.substr(0, 38)), "");
  EXPECT_EQ(DecodePassword(""), "");
  std::string letters = good;
  // A letter inside the header fails the all-digits check.
  letters[5] = 'x';
  EXPECT_EQ(DecodePassword(letters), "");
  std::string header = good;
  // Every header group starts with 0, 1 or 2, because it stands for a byte; a leading 9 makes it
  // larger than 255.
  header[0] = '9';  // first group no longer a byte
  EXPECT_EQ(DecodePassword(header), "");
}

TEST(PasswordCodecTest, RefusesWhatBig5CannotCarry) {
  // The emoji has no Big5 code, so encoding gives nullopt.
  EXPECT_FALSE(EncodePassword("key😀", LocalDateTime{2026, 1, 1, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace duvo
