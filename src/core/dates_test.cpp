/*
 * Checks the date helpers: conversion between Gregorian (AD) and ROC date strings, date and month
 * validation, in-place rewriting of an entered field, normalisation with separators, next-day and
 * next-business-day stepping, and weekday arithmetic. In the expected values, ROC year 1 is 1912,
 * so AD = ROC + 1911.
 */
#include "core/dates.h"

#include <gtest/gtest.h>

namespace duvo {
namespace {

TEST(DateTypesTest, ConvertsBetweenAllTypes) {
  const Date d{2020, 2, 29};
  EXPECT_EQ(DateToStrC(d, kDateAdYYMMDD), "200229");
  EXPECT_EQ(DateToStrC(d, kDateAdYYYYMMDD), "20200229");
  EXPECT_EQ(DateToStrC(d, kDateRocYYMMDD), "090229");
  EXPECT_EQ(DateToStrC(d, kDateRocYYYMMDD), "1090229");
  EXPECT_EQ(DateToStrC(d, kDateRocYYYYMMDD), "01090229");
  // The loop skips type 2. A two-digit ROC year such as 09 for 2020 would read back as ROC 9.
  for (int type : {0, 1, 3, 4}) {
    EXPECT_EQ(StrToDateC(DateToStrC(d, type), type), d) << "type " << type;
  }
  // A two-digit ROC year keeps only the last two digits of the year.
  EXPECT_EQ(StrToDateC("980101", kDateRocYYMMDD), (Date{2009, 1, 1}));
  // Before the ROC calendar there is no ROC form.
  EXPECT_EQ(DateToStrC(Date{1911, 12, 31}, kDateRocYYYMMDD), "");
  // 1912 is ROC year 1, the first year with an ROC form, padded to three digits.
  EXPECT_EQ(DateToStrC(Date{1912, 1, 1}, kDateRocYYYMMDD), "0010101");
}

// Each case converts text from type `from` to type `to`. An empty expectation means the input was
// refused for its length, a non-digit or a date that does not exist. The first pair crosses ROC 99
// to 100 (2010 to 2011).
TEST(DateTypesTest, DateStrTxAcrossCenturies) {
  const struct {
    const char* text;
    int from;
    int to;
    const char* expected;
  } cases[] = {
      {"0991231", 3, 1, "20101231"}, {"1000101", 3, 1, "20110101"},
      {"20110101", 1, 3, "1000101"}, {"19991231", 1, 3, "0881231"},
      {"20000229", 1, 3, "0890229"}, {"0890229", 3, 1, "20000229"},
      {"1150229", 3, 1, ""},          // 2026 is not a leap year
      {"21000229", 1, 3, ""},         // 2100 is not a leap year
      {"1131301", 3, 1, ""},          // month 13
      {"113010", 3, 1, ""},           // wrong length for type 3
      {"11301a1", 3, 1, ""},          // non-digit
      {"991231", 0, 1, "19991231"},   {"251231", 0, 1, "20251231"},
      {"981231", 2, 3, "0981231"},    {"01151212", 4, 3, "1151212"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateStrTx(c.text, c.from, c.to), c.expected) << c.text << " " << c.from;
  }
}

// The mask inserts slashes only as far as the digits reach, so four digits give 115/1 and empty
// text stays empty. Format2Str removes the slashes again.
TEST(DateTypesTest, MaskRoundTrip) {
  EXPECT_EQ(Str2Format("1151212", kRocMask), "115/12/12");
  EXPECT_EQ(Str2Format("20261212", kAdMask), "2026/12/12");
  EXPECT_EQ(Str2Format("", kRocMask), "");
  EXPECT_EQ(Str2Format("1151", kRocMask), "115/1");
  EXPECT_EQ(Format2Str("115/12/12"), "1151212");
  EXPECT_EQ(Format2Str("2026/12/12", kAdMask), "20261212");
}

// Gregorian leap rule: 2020 and 2000 (divisible by 400) have 29 February; 2021 and 1900 do not.
// Surrounding blanks are trimmed, but separators, day 00 and letters fail.
TEST(IsValidDateTest, LeapYearsAndLengths) {
  EXPECT_TRUE(IsValidDate("1090229", kDateRocYYYMMDD));   // 2020
  EXPECT_TRUE(IsValidDate("0890229", kDateRocYYYMMDD));   // 2000
  EXPECT_FALSE(IsValidDate("1100229", kDateRocYYYMMDD));  // 2021
  EXPECT_FALSE(IsValidDate("20000230", kDateAdYYYYMMDD));
  EXPECT_FALSE(IsValidDate("19000229", kDateAdYYYYMMDD)); // divisible by 100
  EXPECT_TRUE(IsValidDate(" 1151231 ", kDateRocYYYMMDD)); // trimmed
  EXPECT_FALSE(IsValidDate("1151200", kDateRocYYYMMDD));
  EXPECT_FALSE(IsValidDate("115/12/31", kDateRocYYYMMDD));
  EXPECT_FALSE(IsValidDate("11512a1", kDateRocYYYMMDD));  // refused, never thrown
  EXPECT_TRUE(IsValidDate("1151130", kDateRocYYYMMDD));
  EXPECT_FALSE(IsValidDate("1151131", kDateRocYYYMMDD));
}

TEST(IsValidMonthTest, OneToTwelve) {
  EXPECT_TRUE(IsValidMonth("1"));
  EXPECT_TRUE(IsValidMonth("09"));
  EXPECT_TRUE(IsValidMonth("12"));
  EXPECT_FALSE(IsValidMonth("0"));
  EXPECT_FALSE(IsValidMonth("13"));
  EXPECT_FALSE(IsValidMonth(""));
  EXPECT_FALSE(IsValidMonth("1a"));
}

// CheckDateField rewrites the text in place and also returns validity, so each case checks both.
// Six digits not starting with 1 gain a leading zero, blanks become zeros, and a failing field
// keeps its text.
TEST(CheckDateFieldTest, RewritesAndValidates) {
  const char* msg = "扣款日期不合法!!";
  const struct {
    const char* in;
    bool ok;
    const char* out;
  } cases[] = {
      {"", true, ""},
      {"980101", true, "0980101"},     // six ROC digits get the leading zero
      {"1151212", true, "1151212"},
      {"20261212", true, "20261212"},  // eight digits: a Gregorian date
      {"20261312", false, "20261312"},
      {"1151312", false, "1151312"},   // month 13
      {"11512", false, "11512"},       // five characters or fewer
      {"115 212", true, "1150212"},    // blanks become zeros
      {"100101", false, "100101"},     // starts with "1": no zero added, wrong length
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(CheckDateField(msg, text), c.ok) << c.in;
    EXPECT_EQ(text, c.out) << c.in;
  }
  // With kMonthFieldMessage, the same call checks a month instead of a date.
  std::string month = "13";
  EXPECT_FALSE(CheckDateField(kMonthFieldMessage, month));
  month = "7";
  EXPECT_TRUE(CheckDateField(kMonthFieldMessage, month));
}

// Empty input yields an empty string, not nullopt; every other failure yields nullopt. With a
// separator the parts may be unpadded: 2026/1/5 is 2026-01-05, ROC 115.
TEST(NormalizeDateTest, SeparatorsAndTypes) {
  EXPECT_EQ(NormalizeDate("", 1, 3), std::string());
  EXPECT_EQ(NormalizeDate("2026/1/5", 1, 3, '/'), "1150105");
  EXPECT_EQ(NormalizeDate("115-12-5", 3, 1, '-'), "20261205");
  EXPECT_EQ(NormalizeDate("980101", 2, 1), "20090101");  // type 2 padded to type 3
  EXPECT_EQ(NormalizeDate(" 20261212 ", 1, 3), "1151212");
  EXPECT_EQ(NormalizeDate("11512", 3, 1), std::nullopt);    // shorter than six
  EXPECT_EQ(NormalizeDate("115121x", 3, 1), std::nullopt);
  EXPECT_EQ(NormalizeDate("2026/13/1", 1, 3, '/'), std::nullopt);
  EXPECT_EQ(NormalizeDate("2026/12", 1, 3, '/'), std::nullopt);
}

// ROC 110 (2021) is not a leap year, so 28 February rolls to 1 March. The six-digit 991231 rolls
// to the three-digit year 100. Unreadable text gives an empty string.
TEST(NextDayTest, RollsOverMonthsYearsAndCenturies) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"1090228", "1090229"}, {"0890228", "0890229"}, {"1100228", "1100301"},
      {"0991231", "1000101"}, {"991231", "1000101"},  {"1150430", "1150501"},
      {"1150131", "1150201"}, {"1151130", "1151201"}, {"1150715", "1150716"},
      {"abc", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NextDay(c.in), c.out) << c.in;
}

// A HolidayList holds MMDD strings. Saturdays and Sundays count as holidays unlisted; a listed
// weekday counts too.
TEST(BusinessDayTest, WeekendsAndListedHolidays) {
  const HolidayList none;
  const HolidayList new_year({"0101"});
  const HolidayList monday({"1214"});
  EXPECT_TRUE(IsHoliday("1151212", none));   // Saturday 2026-12-12
  EXPECT_TRUE(IsHoliday("1151213", none));   // Sunday
  EXPECT_FALSE(IsHoliday("1151214", none));
  EXPECT_TRUE(IsHoliday("1151214", monday));
  // Friday 2026-12-11 -> Monday, or Tuesday when Monday is listed.
  EXPECT_EQ(NextBusinessDay("1151211", none), "1151214");
  EXPECT_EQ(NextBusinessDay("1151211", monday), "1151215");
  // Thursday 2020-12-31 -> Friday 2021-01-01, or Monday 01-04 when New Year is listed.
  EXPECT_EQ(NextBusinessDay("1091231", none), "1100101");
  EXPECT_EQ(NextBusinessDay("1091231", new_year), "1100104");
  // A calendar that lists every day never yields a business day.
  std::vector<std::string> all;
  // Builds all 12 × 31 MMDD strings, including days that do not exist such as 0231, so every real
  // day is listed.
  for (int m = 1; m <= 12; ++m) {
    for (int d = 1; d <= 31; ++d) {
      all.push_back((m < 10 ? "0" : "") + std::to_string(m) + (d < 10 ? "0" : "") +
                    std::to_string(d));
    }
  }
  EXPECT_EQ(NextBusinessDay("1151211", HolidayList(all)), "");
}

// Weekdays count from Sunday as 0: 1 January 1970 was a Thursday (4) and 12 December 2026 a
// Saturday (6).
TEST(DayOfWeekTest, KnownDays) {
  EXPECT_EQ(DayOfWeek(Date{1970, 1, 1}), 4);
  EXPECT_EQ(DayOfWeek(Date{2000, 2, 29}), 2);
  EXPECT_EQ(DayOfWeek(Date{2026, 12, 12}), 6);
  EXPECT_EQ(AddDays(Date{2020, 2, 28}, 2), (Date{2020, 3, 1}));
}

}  // namespace
}  // namespace duvo
