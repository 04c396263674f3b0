#include "core/checks.h"

#include <gtest/gtest.h>

namespace duvo {
namespace {

struct Case {
  const char* text;
  bool valid;
};

class IdOrBanTest : public ::testing::TestWithParam<Case> {};

TEST_P(IdOrBanTest, FollowsCheckDigitRules) {
  EXPECT_EQ(IsValidIdOrBan(GetParam().text), GetParam().valid) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdOrBanTest,
    ::testing::Values(
        Case{"A123456789", true}, Case{"A123456788", false},   // check digit changed
        Case{"a123456789", true},                              // upper-cased first
        Case{"  A123456789 ", true},                           // trimmed
        Case{"F131087426", true}, Case{"Z199999990", true},
        Case{"I100000003", true}, Case{"O200000006", true},    // I = 34, O = 35
        Case{"B280000008", true},                              // second digit 8 (new form)
        Case{"A323456789", false},                             // second digit must be 1/2/8/9
        Case{"1234567890", false},                             // ten characters starting with a digit
        Case{"A1234567", false},                               // eight starting with a letter
        Case{"A12345678B", false},                             // a letter after the first
        Case{"A1234 6789", false},                             // blank inside
        Case{"A12345678", false}, Case{"", false},
        Case{"10047514", true},                                // business number, digit sum 25
        Case{"10007919", true},                                // digit sum 30
        Case{"10055433", false},                               // digit sum 21
        Case{"10364274", true},                                // 7th digit 7: 29 passes as 20
        Case{"12114373", false},                               // 7th digit 7: 31 and 22 both fail
        Case{"1004751X", false}, Case{"1004-514", false}));

TEST(ResidentIdTest, ChecksTwoLetterFormUntilEndOf119) {
  EXPECT_TRUE(IsValidResidentId("AA00000018", "1151212"));
  EXPECT_TRUE(IsValidResidentId("fd12345676", "1191231"));
  EXPECT_FALSE(IsValidResidentId("AA00000017", "1151212"));
  EXPECT_FALSE(IsValidResidentId("A100000018", "1151212"));  // second place must be a letter
  EXPECT_FALSE(IsValidResidentId("AA0000001A", "1151212"));
  EXPECT_FALSE(IsValidResidentId("AA000 0018", "1151212"));
  // The form is no longer accepted after ROC 119-12-31.
  EXPECT_FALSE(IsValidResidentId("AA00000018", "1200101"));
}

class AccountNoTest : public ::testing::TestWithParam<Case> {};

TEST_P(AccountNoTest, FollowsWeights) {
  EXPECT_EQ(IsValidAccountNo(GetParam().text), GetParam().valid) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccountNoTest,
    ::testing::Values(Case{"12300123451", true}, Case{"12300123452", false},
                      // 4th digit 7, not "68": the first five digits do not count.
                      Case{"99970123455", true}, Case{"00070123455", true},
                      // 4th and 5th "68": all ten weights count.
                      Case{"11168123452", true}, Case{"22268123452", false},
                      Case{"00012345679", true}, Case{"55571123455", true},
                      Case{"1230012345", false},    // ten characters
                      Case{"123 0123451", false},   // blank inside
                      Case{"1230012345X", false},   // non-digit check digit
                      Case{"123001234510", true},   // longer: place 11 is the check digit
                      Case{" 12300123451 ", true}));

TEST(EmailTest, AcceptsAndRefuses) {
  const Case cases[] = {{"", true},
                        {"   ", true},
                        {"payer@example.com.tw", true},
                        {"王小明@例子.台灣", true},  // Big5 characters are allowed
                        {"a.b-c_d@x.y", true},
                        {"pay.er@examplecom", true},  // "." anywhere counts
                        {"payerexample.com", false},
                        {"pay@er@example.com", false},
                        {"@example.com", false},
                        {"payer@.example.com", false},
                        {"payer@example.com.", false},
                        {"payer@", false},
                        {"pay er@example.com", false},
                        {"payer@exa(mple.com", false},
                        {"payer@example.com;", false},
                        {"pay{er@example.com", false},
                        {"nodots@", false}};
  for (const Case& c : cases) EXPECT_EQ(IsValidEmail(c.text), c.valid) << c.text;
}

TEST(NumberChecksTest, DigitsAndTheirVariants) {
  EXPECT_TRUE(IsDigits(""));
  EXPECT_TRUE(IsDigits("0123456789"));
  EXPECT_FALSE(IsDigits("12a"));
  EXPECT_FALSE(IsDigits(" 12"));

  std::string dashed = "02-2345-6789";
  EXPECT_TRUE(IsDigitsNoDash(dashed));
  EXPECT_EQ(dashed, "0223456789");
  std::string bad_dash = "02-23x";
  EXPECT_FALSE(IsDigitsNoDash(bad_dash));

  std::string grouped = "$1,234,567";
  EXPECT_TRUE(IsDigitsNoGrouping(grouped));
  EXPECT_EQ(grouped, "1234567");

  const std::string plain = " $1,234-5 ";
  EXPECT_TRUE(IsPlainNumber(plain));
  EXPECT_EQ(plain, " $1,234-5 ");  // caller's text unchanged
  EXPECT_TRUE(IsPlainNumber(""));
  EXPECT_FALSE(IsPlainNumber("12.5"));

  EXPECT_TRUE(IsAlnum(""));
  EXPECT_TRUE(IsAlnum("Ab09"));
  EXPECT_FALSE(IsAlnum("A-1"));
  EXPECT_FALSE(IsAlnum("中1"));
}

}  // namespace
}  // namespace duvo
