/*
 * Checks the authorization record tables against the byte positions the bank reads, compares built
 * header, trailer and detail records byte for byte, shows that values which do not fit are refused
 * with the problem wording, and reads a reply detail back through the same table. The detail tests
 * all start from Sample(), changing one value at a time.
 */
#include "authorization/auth_file.h"

#include <gtest/gtest.h>

#include "shared/big5_codec.h"

namespace duvo::authorization {
namespace {

// Positions (1-based) and widths the bank reads; the tables derive the positions.
TEST(AuthFileTest, PositionsFollowFromTheWidths) {
  // The layout is held by reference; that holds because each layout is a static that lives to the
  // end of the program.
  struct Case {
    const RecordLayout& layout;
    const char* field;
    std::size_t position, width;
  };
  const Case cases[] = {
      {AuthHeaderLayout(), "home_bank", 2, 3},      {AuthHeaderLayout(), "transfer_date", 8, 7},
      {AuthHeaderLayout(), "direction", 15, 1},     {AuthDetailLayout(), "source", 2, 1},
      {AuthDetailLayout(), "batch", 3, 8},          {AuthDetailLayout(), "home_bank", 11, 3},
      {AuthDetailLayout(), "home_branch", 14, 4},   {AuthDetailLayout(), "company_code1", 18, 8},
      {AuthDetailLayout(), "company_code2", 26, 8}, {AuthDetailLayout(), "year", 34, 3},
      {AuthDetailLayout(), "serial", 37, 7},        {AuthDetailLayout(), "pay_type", 44, 5},
      {AuthDetailLayout(), "bank", 49, 3},          {AuthDetailLayout(), "branch", 52, 4},
      {AuthDetailLayout(), "account", 56, 16},      {AuthDetailLayout(), "id_no", 72, 10},
      {AuthDetailLayout(), "submit_date", 82, 7},   {AuthDetailLayout(), "verify_date", 89, 7},
      {AuthDetailLayout(), "reply", 96, 2},         {AuthDetailLayout(), "trn_type", 98, 1},
      {AuthDetailLayout(), "fee", 99, 3},           {AuthDetailLayout(), "remark", 102, 10},
      {AuthTrailerLayout(), "home_bank", 2, 3},     {AuthTrailerLayout(), "count", 8, 9},
  };
  // Offset counts from 0 and the bank counts from 1: the detail batch follows two one-byte fields,
  // so its offset is 2 and its position 3.
  for (const Case& c : cases) {
    const std::size_t i = c.layout.Index(c.field);
    EXPECT_EQ(c.layout.Offset(i) + 1, c.position) << c.layout.kind_caption() << c.field;
    EXPECT_EQ(c.layout[i].width, c.width) << c.layout.kind_caption() << c.field;
  }
}

TEST(AuthFileTest, HeaderAndTrailerAreFilledToTheirLength) {
  std::vector<FieldProblem> problems;
  // The expected bytes below assume a home bank code of "099" and the receiving unit "950".
  const std::optional<std::string> header = BuildAuthHeader("1151215", problems);
  const std::optional<std::string> trailer = BuildAuthTrailer(3, problems);
  ASSERT_TRUE(header && trailer) << ProblemWords(problems);
  // Record type, home bank, receiving unit and date make 15 bytes, direction defaults to "1", and
  // 135 blanks reach 150.
  EXPECT_EQ(*header, "10999501151215" + std::string("1") + std::string(135, ' '));
  // "3", "099", "950" and the count zero-filled to nine digits make 16 bytes, followed by 134
  // blanks.
  EXPECT_EQ(*trailer, "3099950000000003" + std::string(134, ' '));
}

// The fields are listed in AuthDetail's declaration order; serial "42" and bank "12" are short on
// purpose so that zero-filling shows, and the remark is five Big5 characters, exactly ten bytes.
AuthDetail Sample() {
  return {"9",  "11512150", "0012",       "1A000001",   "115",     "42", "10001",
          "12", "0345",     "0000123456", "A123456789", "1151215", "2",  "王小明大同"};
}

TEST(AuthFileTest, DetailFitsEveryValueByItsKind) {
  std::vector<FieldProblem> problems;
  const std::optional<std::string> record = BuildAuthDetail(Sample(), problems);
  ASSERT_TRUE(record) << ProblemWords(problems);
  // Exactly 150 bytes, with no line end.
  ASSERT_EQ(record->size(), kAuthRecordLength);
  // The remark is five characters of two Big5 bytes each: exactly its ten bytes.
  EXPECT_EQ(*record,
            "2"
            "9"
            "11512150"
            "099"
            "0012"
            "1A000001"
            "1A000001"
            "115"
            "0000042"
            "10001"
            "012"
            "0345"
            "0000000000123456"
            "A123456789"
            "1151215"
            "       "
            "  "
            "2"
            "000" +
                *ToBig5("王小明大同") + std::string(39, ' '));
}

// A value that does not fit is refused, never cut: the bank would verify something else.
TEST(AuthFileTest, ValuesThatDoNotFitAreRefused) {
  // The lambdas below capture nothing, so each converts to this plain function pointer.
  struct Case {
    const char* what;
    void (*change)(AuthDetail&);
    const char* word;
  };
  // The words are the field captions with an ending; the company code case gets two, joined by a
  // comma, because one value fills two fields, and the dash case shows that digit fields refuse
  // other characters as well as extra length.
  const Case cases[] = {
      {"remark of 12 Big5 bytes", [](AuthDetail& d) { d.remark = "王小明大同鄉"; }, "備註過長"},
      {"account of 17 digits", [](AuthDetail& d) { d.account = "12345678901234567"; },
       "扣款帳號過長"},
      {"account with a dash", [](AuthDetail& d) { d.account = "123-456"; }, "扣款帳號格式錯誤"},
      {"serial past seven digits", [](AuthDetail& d) { d.serial = "10000000"; }, "交易序號過長"},
      {"ID number of 11", [](AuthDetail& d) { d.id_no = "A1234567890"; },
       "統一編號/身分證字號過長"},
      {"company code of 9", [](AuthDetail& d) { d.company_code = "1A0000012"; },
       "委託單位代號過長,委託單位代號過長"},
      {"remark without Big5", [](AuthDetail& d) { d.remark = "😀"; }, "備註含無法轉換之字元"},
  };
  // A fresh Sample for each case, so only the one changed value can be at fault.
  for (const Case& c : cases) {
    AuthDetail d = Sample();
    c.change(d);
    std::vector<FieldProblem> problems;
    EXPECT_FALSE(BuildAuthDetail(d, problems)) << c.what;
    EXPECT_EQ(ProblemWords(problems), c.word) << c.what;
  }
}

// The bank's reply comes back through the same table.
TEST(AuthFileTest, ReplyIsReadThroughTheSameTable) {
  // Building first and then patching gives a record shaped like the bank's reply.
  std::vector<FieldProblem> problems;
  std::string record = *BuildAuthDetail(Sample(), problems);
  // Offsets count from 0: verify date at position 89 is offset 88, reply at 96 is 95, fee at 99 is
  // 98.
  record.replace(88, 7, "1151220");
  record.replace(95, 2, "00");
  record.replace(98, 3, "030");
  RecordValues values;
  // An empty result means the record read without error; the 2 is the line number, which appears
  // only in an error's text.
  ASSERT_FALSE(ReadRecord(AuthDetailLayout(), record, 2, &values));
  const RecordLayout& d = AuthDetailLayout();
  EXPECT_EQ(values[d.Index("serial")], "0000042");
  EXPECT_EQ(values[d.Index("verify_date")], "1151220");
  EXPECT_EQ(values[d.Index("reply")], "00");
  EXPECT_EQ(values[d.Index("fee")], "030");
  // The remark comes back decoded from Big5 into the text it was built from.
  EXPECT_EQ(values[d.Index("remark")], "王小明大同");

  // Offset 36 is the serial's position 37; a letter in a digit field makes the read fail.
  record.replace(36, 7, "00A0042");
  const std::optional<ReadError> error = ReadRecord(AuthDetailLayout(), record, 5, &values);
  ASSERT_TRUE(error);
  // The text joins the line number, the layout's caption, the field's caption and the raw value.
  EXPECT_EQ(error->Text(), "第5行明細資料之交易序號不正確：「00A0042」");
  // A record one byte short fails on its length, and the error names the length rather than a
  // field.
  EXPECT_EQ(ReadRecord(AuthDetailLayout(), record.substr(0, 149), 1, &values)->field, "記錄長度");
}

}  // namespace
}  // namespace duvo::authorization
