/*
 * Splits a file into lines, reading it in 1 MiB blocks. Fill loads the next block, adds to the
 * byte count and feeds the optional SHA-256. Next scans the current block for LF and returns a
 * view into the block when a whole line is there; a line that crosses a block end is gathered in
 * carry_ instead. Digest hands out the total size and the hash once reading is over.
 */
#include "core/line_reader.h"

#include <cstring>

namespace duvo {

namespace {
constexpr std::size_t kBlock = 1 << 20;
}  // namespace

FileLineReader::FileLineReader(const std::filesystem::path& path, bool digest)
    : in_(path, std::ios::binary), block_(kBlock) {
  opened_ = static_cast<bool>(in_);
  failed_ = !opened_;
  if (digest) sha_.emplace();
}

bool FileLineReader::Fill() {
  if (ended_ || failed_) return false;
  in_.read(block_.data(), static_cast<std::streamsize>(block_.size()));
  const std::streamsize n = in_.gcount();
  if (in_.bad()) {
    failed_ = true;
    return false;
  }
  // After a short final read the stream's failbit is set, so the following read yields nothing and
  // the file is marked as ended here.
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  if (sha_) sha_->Add(block_.data(), static_cast<std::size_t>(n));
  size_ += static_cast<std::uint64_t>(n);
  begin_ = 0;
  end_ = static_cast<std::size_t>(n);
  return true;
}

bool FileLineReader::Next(std::string_view* line) {
  if (failed_) return false;
  carry_.clear();
  bool carried = false;
  while (true) {
    // When the bytes run out, a partly gathered line is still returned as the last line, unless
    // the reading failed.
    if (begin_ == end_ && !Fill()) {
      if (failed_ || !carried) return false;
      break;  // the last line has no end
    }
    const char* start = block_.data() + begin_;
    const auto* found = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    if (found == nullptr) {
      carry_.append(start, end_ - begin_);
      carried = true;
      begin_ = end_;
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(found - start);
    begin_ += length + 1;
    if (carried) {
      carry_.append(start, length);
    } else {
      *line = std::string_view(start, length);
      ++number_;
      if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
      return true;
    }
    break;
  }
  *line = carry_;
  ++number_;
  // The CR is stripped only after the line is assembled, so a CR that closed one block is caught
  // when its LF opens the next.
  if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
  return true;
}

FileDigest FileLineReader::Digest() {
  FileDigest digest;
  digest.size = size_;
  if (sha_) {
    digest.sha256 = sha_->Hex();
    // The hash is handed out only once; a later call reports the size and leaves sha256 empty.
    sha_.reset();
  }
  return digest;
}

}  // namespace duvo
