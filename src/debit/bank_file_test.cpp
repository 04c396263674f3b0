/*
 * Tests the three debit layouts through BuildRecord, ReadRecord and PlainRecordCheck. They check
 * that positions follow from the widths, and that values are padded by kind and measured in Big5
 * bytes. Values that do not fit are refused with the field labels joined. Reading checks every
 * field except the ones named as unread, and the quick check never accepts a record that
 * ReadRecord refuses.
 */
#include "debit/bank_file.h"

#include <gtest/gtest.h>

#include "shared/big5_codec.h"

namespace duvo::debit {
namespace {

// Positions (1-based) the bank reads; the table derives them from the widths.
TEST(BankFileTest, PositionsFollowFromTheWidths) {
  // Holding the layout by reference is fine because each layout function returns a static that
  // outlives the test.
  struct Case {
    const RecordLayout& layout;
    const char* field;
    std::size_t position;
  };
  const Case cases[] = {
      {HeaderLayout(), "company_id", 14},  {HeaderLayout(), "pay_date", 33},
      {HeaderLayout(), "direction", 44},   {DetailLayout(), "amount_cents", 18},
      {DetailLayout(), "due_date", 89},    {DetailLayout(), "collecting_account", 114},
      {DetailLayout(), "status", 130},     {DetailLayout(), "result_code", 142},
      {DetailLayout(), "fee5", 170},       {TrailerLayout(), "total_cents", 41},
      {TrailerLayout(), "count", 57},      {TrailerLayout(), "transfer_type", 119},
      {TrailerLayout(), "direction", 122},
  };
  for (const Case& c : cases) {
    // Offset is 0-based and the bank counts from 1. For company_id that is 1+8+3+1 = 13, plus 1,
    // giving 14.
    EXPECT_EQ(c.layout.Offset(c.layout.Index(c.field)) + 1, c.position) << c.field;
  }
}

TEST(BankFileTest, ValuesAreFittedByKind) {
  std::vector<FieldProblem> problems;
  // No value is given for direction, so it takes its preset "1". The four literal zero runs and
  // the frame literals fill in by themselves.
  const std::optional<std::string> record = BuildRecord(TrailerLayout(),
                                                        FieldValues{{"company_id", "83120451"},
                                                                    {"home_bank", "0990000"},
                                                                    {"batch", "1"},
                                                                    {"pay_date", "20261214"},
                                                                    {"total_cents", "123400"},
                                                                    {"count", "3"},
                                                                    {"transfer_type", "520"}},
                                                        problems);
  ASSERT_TRUE(record) << ProblemWords(problems);
  // Number fields are padded on the left with zeros, so batch "1" becomes "01" and count "3"
  // becomes ten digits. Text fields are padded on the right with spaces, so company_id gets two.
  // The 78 zeros fill bytes 123 to 200, past direction.
  EXPECT_EQ(*record, std::string("3????????V011") + "83120451  " + "0990000" + "01" + "20261214" +
                         "0000000000123400" + "0000000003" + std::string(52, '0') + "520" + "1" +
                         std::string(78, '0'));
}

// Widths are Big5 bytes: a Chinese character takes two, whatever its UTF-8 length.
TEST(BankFileTest, WidthsAreBig5Bytes) {
  const std::string name = "王小明大同";  // 15 bytes in UTF-8, 10 in Big5
  // One slot per field; nullptr means no value was given for that field.
  FieldSlots slots(DetailLayout().size(), nullptr);
  slots[DetailLayout().Index("payer_id")] = &name;
  std::vector<FieldProblem> problems;
  const std::optional<std::string> record = BuildRecord(DetailLayout(), slots, problems);
  ASSERT_TRUE(record) << ProblemWords(problems);
  ASSERT_EQ(record->size(), kRecordLength);
  // payer_id sits at 0-based offset 57. Five characters take 10 Big5 bytes, and one space pads
  // them to 11.
  EXPECT_EQ(record->substr(57, 11), *ToBig5(name) + " ");

  const std::string longer = "王小明大同鄉";  // 12 Big5 bytes in a field of 11
  slots[DetailLayout().Index("payer_id")] = &longer;
  // The same problems vector is reused. The call above succeeded, so this expects one problem: the
  // 12-byte value in the 11-byte field.
  EXPECT_FALSE(BuildRecord(DetailLayout(), slots, problems));
  EXPECT_EQ(ProblemWords(problems), "身分證/統一編號過長");
}

// A value that does not fit is refused, never cut; every field of the record is named.
TEST(BankFileTest, ValuesThatDoNotFitAreRefused) {
  struct Case {
    const RecordLayout& layout;
    FieldValues values;
    const char* words;
  };
  const Case cases[] = {
      {HeaderLayout(), {{"company_id", "12345678901"}}, "統一編號過長"},
      {HeaderLayout(), {{"pay_date", "2026-12-1"}}, "扣款日過長"},
      {HeaderLayout(), {{"batch", "1A"}}, "批號格式錯誤"},
      {DetailLayout(), {{"cross_no", "01020304050607080"}}, "銷帳編號過長"},
      {DetailLayout(), {{"amount_cents", "12.5"}}, "金額格式錯誤"},
      {DetailLayout(), {{"trn_no", "1A000001-1"}}, "委託單位交易序號格式錯誤"},
      {DetailLayout(), {{"payer_id", "A12345678😀"}}, "身分證/統一編號含無法轉換之字元"},
      {DetailLayout(),
       {{"cross_no", "01020304050607080"}, {"payer_account", "12345678901234567"}},
       "銷帳編號過長,轉出帳號過長"},
      {TrailerLayout(), {{"count", "12345678901"}}, "總筆數過長"},
      {TrailerLayout(), {{"total_cents", "-100"}}, "總金額格式錯誤"},
  };
  for (const Case& c : cases) {
    // A fresh vector for each case keeps the expected words from carrying over between cases.
    std::vector<FieldProblem> problems;
    EXPECT_FALSE(BuildRecord(c.layout, c.values, problems)) << c.words;
    EXPECT_EQ(ProblemWords(problems), c.words);
  }
}

TEST(BankFileTest, ReadingChecksEveryFieldItUses) {
  std::vector<FieldProblem> problems;
  const std::optional<std::string> good = BuildRecord(
      DetailLayout(),
      FieldValues{
          {"trn_no", "1A00000101000001"}, {"amount_cents", "123400"}, {"cross_no", "銷帳一"}},
      problems);
  ASSERT_TRUE(good);
  RecordValues values;
  // ReadRecord returns an error only on failure, so an empty result means the record was read.
  // Text values come back with their padding, as the cross_no check shows.
  ASSERT_FALSE(ReadRecord(DetailLayout(), *good, 2, &values));
  EXPECT_EQ(values[DetailLayout().Index("trn_no")], "1A00000101000001");
  EXPECT_EQ(values[DetailLayout().Index("cross_no")], "銷帳一          ");

  struct Case {
    std::size_t at;
    std::string bytes;
    const char* field;
    const char* value;
  };
  // Each case overwrites bytes at a 0-based offset of the good record. For example, 97 is the
  // first byte of payer_account, which starts at position 98. The expected value shows the whole
  // field, with bytes that cannot be shown written as \x escapes.
  const Case cases[] = {
      {1, "\xFF\xFF", "委託單位交易序號", "\\xFF\\xFF00000101000001"},
      {1, "\xA5\xD2", "委託單位交易序號", "甲00000101000001"},  // Big5, but no letter or digit
      {131, "12345\x01", "銀行交易序號", "12345\\x010000"},
      {153, "01A0", "手續費1", "01A0"},
      {97, "00000000000000-1", "轉出帳號", "00000000000000-1"},
      {0, "3", "記錄別", "3"},
  };
  for (const Case& c : cases) {
    std::string bad = *good;
    bad.replace(c.at, c.bytes.size(), c.bytes);
    const std::optional<ReadError> error = ReadRecord(DetailLayout(), bad, 7, &values);
    ASSERT_TRUE(error) << c.field;
    EXPECT_EQ(error->line, 7u);
    EXPECT_EQ(error->record, "明細資料");
    EXPECT_EQ(error->field, c.field);
    EXPECT_EQ(error->value, c.value);
    // A failed read leaves values empty, so no partial record is left behind.
    EXPECT_TRUE(values.empty());
  }
  const std::optional<ReadError> short_line =
      ReadRecord(DetailLayout(), good->substr(1), 3, &values);
  ASSERT_TRUE(short_line);
  // Dropping the first byte leaves 199 bytes, and the length is checked before any field.
  EXPECT_EQ(short_line->Text(), "第3行明細資料之記錄長度不正確：「199」");
  // A field nobody reads may hold what the bank likes.
  std::string odd = *good;
  odd.replace(57, 2, "\xFF\xFF");
  // Fields named in the last argument are not checked, so two 0xFF bytes in payer_id pass.
  EXPECT_FALSE(ReadRecord(DetailLayout(), odd, 3, &values, {"payer_id"}));
}

// The quick look at a record's bytes takes the usual record without reading it and leaves every
// other to ReadRecord: whatever byte stands at whatever place of a small record with every kind
// of field, it never takes what ReadRecord refuses, and it takes the plain records.
TEST(BankFileTest, TheQuickLookNeverTakesWhatTheReadingRefuses) {
  const RecordLayout layout("測試資料", 12,
                            {{"", 1, FieldKind::kLiteral, FieldChars::kBig5, "2", "記錄別"},
                             {"number", 2, FieldKind::kNumber, FieldChars::kDigits, "", "數"},
                             {"alnum", 2, FieldKind::kText, FieldChars::kAlnum, "", "碼"},
                             {"digits", 2, FieldKind::kText, FieldChars::kDigits, "", "日"},
                             {"text", 2, FieldKind::kText, FieldChars::kBig5, "", "名"},
                             {"", 1, FieldKind::kLiteral, FieldChars::kBig5, "0", "保留"},
                             {"unread", 1, FieldKind::kText, FieldChars::kDigits, "", "略"}});
  const std::vector<std::string_view> unread = {"unread"};
  // The quick check is given the same unread list as the ReadRecord calls, so both judge the same
  // fields.
  const PlainRecordCheck quick(layout, unread);
  const std::string plain = "212A934Zz0X0";
  RecordValues values;
  ASSERT_FALSE(ReadRecord(layout, plain, 1, &values, unread));
  EXPECT_TRUE(quick(plain));
  std::size_t taken = 0, refused = 0;
  // Every byte value at every one of the 12 places gives 3072 one-byte variants. The rule checked
  // is one-way: the quick check accepting a record must mean ReadRecord accepts it too.
  for (std::size_t at = 0; at < plain.size(); ++at) {
    for (int b = 0; b < 256; ++b) {
      std::string record = plain;
      record[at] = static_cast<char>(b);
      const bool read = !ReadRecord(layout, record, 1, &values, unread);
      const bool looked = quick(record);
      refused += read ? 0 : 1;
      taken += looked ? 1 : 0;
      EXPECT_TRUE(read || !looked) << "byte " << b << " at " << at;
    }
  }
  // Both sides of the comparison were reached.
  EXPECT_GT(refused, 1000u);
  EXPECT_GT(taken, 500u);
  // The literal after the fields and the unread field are nobody's business.
  EXPECT_TRUE(quick("212A934Zz\xFF\xFF" "0"));
  // 11 bytes and 13 bytes are both refused on length alone. A record that opens with "1" is
  // refused by the kind literal.
  EXPECT_FALSE(quick(plain.substr(1)));
  EXPECT_FALSE(quick(plain + "0"));
  EXPECT_FALSE(quick("1" + plain.substr(1)));
}

}  // namespace
}  // namespace duvo::debit
