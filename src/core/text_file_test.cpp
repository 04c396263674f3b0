/*
 * Tests reading of the byte-order mark on every kind of mark, on short and empty files and on a
 * missing file. Also tests the exact bytes the fixed-width Big5 writer produces, and that a
 * refused row keeps an existing file intact with no temporary file left behind.
 */
#include "core/text_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace duvo {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::TempDir;
using duvo::testing::WriteFile;

TEST(ReadTextFileWithBomTest, RemovesAndReportsTheMark) {
  TempDir dir;
  const struct {
    std::string bytes;
    TextEncoding encoding;
    std::string rest;
  } cases[] = {
      {"\xEF\xBB\xBF" "abc", TextEncoding::kUtf8, "abc"},
      {std::string("\xFF\xFE" "a\0", 4), TextEncoding::kUtf16Le, std::string("a\0", 2)},
      {std::string("\xFE\xFF" "\0a", 4), TextEncoding::kUtf16Be, std::string("\0a", 2)},
      {"abc", TextEncoding::kNone, "abc"},
      {"", TextEncoding::kNone, ""},
      {"\xEF\xBB", TextEncoding::kNone, "\xEF\xBB"},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto path = dir / ("f" + std::to_string(n++));
    WriteFile(path, c.bytes);
    TextFileContent content = ReadTextFileWithBom(path);
    ASSERT_TRUE(content.ok);
    EXPECT_EQ(content.encoding, c.encoding) << n;
    EXPECT_EQ(content.bytes, c.rest) << n;
  }
  EXPECT_FALSE(ReadTextFileWithBom(dir / "missing").ok);
}

TEST(FixedWidthTextWriterTest, WritesBig5LinesByteForByte) {
  TempDir dir;
  auto path = dir / "list.txt";
  // Field widths are 4, 6 and 3 bytes, each field followed by one blank except the last.
  FixedWidthTextWriter writer(path, {4, 6, 3});
  ASSERT_TRUE(writer.AddRow({"A01", "王小明", "1"}));
  // "A0200" is cut to "A020" and the name to three characters (six Big5 bytes). The empty third
  // field becomes three blanks.
  ASSERT_TRUE(writer.AddRow({"A0200", "陳大文先生", ""}));  // cut to width, never mid-character
  ASSERT_TRUE(writer.Commit());
  const std::string expected =
      "A01  \xA4\xFD\xA4\x70\xA9\xFA 1  \r\n"
      "A020 \xB3\xAF\xA4\x6A\xA4\xE5 \x20\x20\x20\r\n";
  EXPECT_EQ(ReadFile(path), expected);
}

TEST(FixedWidthTextWriterTest, RefusedRowLeavesOldFileWhole) {
  TempDir dir;
  auto path = dir / "list.txt";
  WriteFile(path, "old");
  {
    FixedWidthTextWriter writer(path, {4});
    ASSERT_TRUE(writer.AddRow({"A"}));
    // The second row fails. The error must name row 2, and Commit must then fail as well.
    EXPECT_FALSE(writer.AddRow({"😀"}));  // no Big5 form
    EXPECT_NE(writer.error().find("第2筆"), std::string::npos);
    EXPECT_FALSE(writer.Commit());
  }
  EXPECT_EQ(ReadFile(path), "old");
  int files = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  // Only the old file is left, so the writer's temporary was removed when it abandoned the file.
  EXPECT_EQ(files, 1);  // no temporary left behind
}

}  // namespace
}  // namespace duvo
