/*
 * Checks FileLineReader on byte strings whose line ends fall inside a block, across blocks and at
 * block edges, and on a missing file. For each case, the size and hash gathered while reading are
 * compared with DigestFile's for the same file.
 */
#include "core/line_reader.h"

#include <gtest/gtest.h>

#include "core/pending_files.h"
#include "support/temp_dir.h"

namespace duvo {
namespace {

using duvo::testing::TempDir;
using duvo::testing::WriteFile;

std::vector<std::string> LinesOf(const std::filesystem::path& path, FileDigest* digest = nullptr) {
  FileLineReader reader(path, digest != nullptr);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.Next(&line)) {
    lines.emplace_back(line);
    // number() must equal the count of lines returned so far, so blank lines are counted too.
    EXPECT_EQ(reader.number(), lines.size());
  }
  EXPECT_FALSE(reader.failed());
  if (digest) *digest = reader.Digest();
  return lines;
}

// The lines as getline and a trailing "\r" strip would give them, whatever the blocks cut.
TEST(FileLineReaderTest, LinesAsTheyStandWhereverTheBlocksEnd) {
  const std::string longer(3 << 20, 'x');  // longer than a block: carried over two cuts
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // An empty file yields no line at all, and a lone CR is dropped only when it stands right before
  // an LF.
  const Case cases[] = {
      {"empty file", "", {}},
      {"one line without an end", "abc", {"abc"}},
      {"CRLF ends, a blank line kept", "a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"LF ends and a last line without one", "a\nb\nc", {"a", "b", "c"}},
      {"a lone CR stays inside a line", "a\rb\n", {"a\rb"}},
      {"a line longer than a block", "1\r\n" + longer + "\r\n2", {"1", longer, "2"}},
      {"a long last line without an end", longer, {longer}},
      // The reader's blocks are 1 MB: the CR ends one, the LF starts the next.
      {"a CR at the end of a block, its LF in the next",
       std::string((1 << 20) - 1, 'y') + "\r\nz",
       {std::string((1 << 20) - 1, 'y'), "z"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteFile(dir / "f.txt", c.bytes);
    FileDigest digest;
    EXPECT_EQ(LinesOf(dir / "f.txt", &digest), c.lines) << c.what;
    std::uint64_t size = 0;
    std::string sha256;
    // DigestFile reads the file in a separate pass, which gives the expected size and hash for the
    // reader's single pass.
    ASSERT_TRUE(DigestFile(dir / "f.txt", &size, &sha256));
    EXPECT_EQ(digest.size, size) << c.what;
    EXPECT_EQ(digest.sha256, sha256) << c.what;
  }
}

TEST(FileLineReaderTest, AMissingFileIsNoFile) {
  TempDir dir;
  FileLineReader reader(dir / "none.txt");
  std::string_view line;
  EXPECT_FALSE(reader.opened());
  // A file that did not open reports a failure rather than an end, so a missing file can be told
  // apart from an empty one.
  EXPECT_FALSE(reader.Next(&line));
  EXPECT_TRUE(reader.failed());
}

}  // namespace
}  // namespace duvo
