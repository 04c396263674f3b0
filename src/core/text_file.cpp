/*
 * Reads whole text files and removes a byte-order mark, or builds fixed-width Big5 export files. A
 * writer formats each row into padded fields, converts it to Big5 and collects the lines in a
 * buffer. The buffer is written to an AtomicFile whenever it reaches 64 KiB, and once more at
 * Commit. The first refused row leaves an error that blocks every later call, so Commit abandons
 * the file.
 */
#include "core/text_file.h"

#include "core/big5_text.h"
#include "shared/big5_codec.h"

namespace duvo {

TextFileContent ReadTextFileWithBom(const std::filesystem::path& path) {
  TextFileContent content;
  // A failed read returns ok false with no encoding.
  if (!ReadWholeFile(path, &content.bytes)) return content;
  content.ok = true;
  const std::string& b = content.bytes;
  // The three-byte UTF-8 mark is tested first, and each mark needs the full byte count. So a
  // two-byte file holding "\xEF\xBB" is left whole with kNone.
  if (b.size() >= 3 && b.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    content.encoding = TextEncoding::kUtf8;
    content.bytes.erase(0, 3);
  } else if (b.size() >= 2 && b.compare(0, 2, "\xFF\xFE") == 0) {
    content.encoding = TextEncoding::kUtf16Le;
    content.bytes.erase(0, 2);
  } else if (b.size() >= 2 && b.compare(0, 2, "\xFE\xFF") == 0) {
    content.encoding = TextEncoding::kUtf16Be;
    content.bytes.erase(0, 2);
  }
  return content;
}

FixedWidthTextWriter::FixedWidthTextWriter(const std::filesystem::path& path,
                                           std::vector<std::size_t> widths)
    : file_(path), widths_(std::move(widths)) {}

std::string FixedWidthTextWriter::FormatLine(const std::vector<std::string>& values,
                                             const std::vector<std::size_t>& widths) {
  std::string line;
  // Fields are joined by one blank. A value missing for a width becomes a blank-filled field, and
  // values beyond the last width are dropped. The writer's test shows that widths count Big5
  // bytes, and that a field is never cut mid-character.
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (i > 0) line.push_back(' ');
    std::string_view value = i < values.size() ? std::string_view(values[i]) : std::string_view();
    line += StrLeny(value, ' ', widths[i], FillSide::kRight);
  }
  return line;
}

bool FixedWidthTextWriter::AddRow(const std::vector<std::string>& values) {
  if (!ok()) return false;
  Big5Conversion big5 = Utf8ToBig5(FormatLine(values, widths_));
  if (!big5.ok) {
    // rows_ + 1 is the 1-based number of the refused row. Setting error_ makes ok() false, so
    // every later AddRow, AddLine and Commit refuses too.
    error_ = "第" + std::to_string(rows_ + 1) + "筆資料含有無法轉為Big5的字元，無法匯出。";
    return false;
  }
  buffer_ += big5.text;
  buffer_ += "\r\n";
  ++rows_;
  // Below 65536 buffered bytes the row is kept in memory. At or above that the buffer is written
  // out, and the result of that write is returned.
  return buffer_.size() < (1u << 16) || Flush();
}

// A title line is not counted in rows_ and never triggers a write by itself; it waits for the next
// flush.
bool FixedWidthTextWriter::AddLine(const std::string& text) {
  if (!ok()) return false;
  Big5Conversion big5 = Utf8ToBig5(text);
  if (!big5.ok) {
    error_ = "標題含有無法轉為Big5的字元，無法匯出。";
    return false;
  }
  buffer_ += big5.text;
  buffer_ += "\r\n";
  return true;
}

bool FixedWidthTextWriter::Flush() {
  bool written = file_.Write(buffer_);
  // The buffer is cleared even when the write fails, so the same bytes are never written twice.
  buffer_.clear();
  return written;
}

bool FixedWidthTextWriter::Commit() {
  // Abandoning the file on any error leaves an existing file of that name as it was.
  if (!ok()) {
    file_.Abandon();
    return false;
  }
  return Flush() && file_.Commit();
}

}  // namespace duvo
