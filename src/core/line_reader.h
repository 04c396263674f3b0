// Reading a file of lines (the bank's files, the files we wrote and read back) in large blocks.
#ifndef DUVO_CORE_LINE_READER_H_
#define DUVO_CORE_LINE_READER_H_

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sha256.h"

namespace duvo {

// A file's size and the SHA-256 of its bytes (lower-case hex), as the file register keeps them.
struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;
};

// Hands out the lines of a file without their ends ("\n", and a "\r" before it), blank ones
// included, counting every line (1-based) so that a problem can be pointed at; a last line
// without an end is a line, nothing after a last end is not. With `digest`, takes the SHA-256
// of every byte on the way: a large file that is read anyway is not read once more for it.
class FileLineReader {
 public:
  explicit FileLineReader(const std::filesystem::path& path, bool digest = false);
  FileLineReader(const FileLineReader&) = delete;
  FileLineReader& operator=(const FileLineReader&) = delete;

  bool opened() const { return opened_; }
  // The next line, valid until the next call; false at the end or when reading failed.
  bool Next(std::string_view* line);
  std::size_t number() const { return number_; }
  // Whether reading failed (rather than ended).
  bool failed() const { return failed_; }
  // After the last line, when asked for at the start: the bytes read and their digest.
  FileDigest Digest();

 private:
  bool Fill();

  std::ifstream in_;
  bool opened_ = false, failed_ = false, ended_ = false;
  std::vector<char> block_;
  std::size_t begin_ = 0, end_ = 0;
  std::string carry_;  // a line cut by the end of a block
  std::size_t number_ = 0;
  std::uint64_t size_ = 0;
  std::optional<Sha256> sha_;
};

}  // namespace duvo

#endif  // DUVO_CORE_LINE_READER_H_
