// Reading and writing the text files exchanged with the bank and with list exports.
#ifndef DUVO_CORE_TEXT_FILE_H_
#define DUVO_CORE_TEXT_FILE_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shared/atomic_file.h"

namespace duvo {

enum class TextEncoding { kNone = 0, kUtf16Le = 1, kUtf16Be = 2, kUtf8 = 3 };

struct TextFileContent {
  bool ok = false;
  std::string bytes;  // the file without its byte-order mark
  TextEncoding encoding = TextEncoding::kNone;  // which mark was removed
};

// Reads a whole file and removes a leading UTF-16 LE, UTF-16 BE or UTF-8 byte-order mark.
TextFileContent ReadTextFileWithBom(const std::filesystem::path& path);

// Writes a fixed-width Big5 text file, one line per row: fields left-aligned and blank-filled to
// their byte widths, separated by one blank, lines ended by CR LF. The file appears only when
// Commit() succeeds; until then an existing file of that name is untouched.
class FixedWidthTextWriter {
 public:
  FixedWidthTextWriter(const std::filesystem::path& path, std::vector<std::size_t> widths);

  bool ok() const { return error_.empty() && file_.ok(); }
  std::string error() const { return error_.empty() ? file_.error() : error_; }

  // False when the row has a character Big5 cannot carry (the error names the row and field).
  bool AddRow(const std::vector<std::string>& values);
  // A line of its own (a title above the rows), converted to Big5 and ended by CR LF.
  bool AddLine(const std::string& text);
  bool Commit();
  std::size_t rows() const { return rows_; }

  // The line of one row as UTF-8, without its line end.
  static std::string FormatLine(const std::vector<std::string>& values,
                                const std::vector<std::size_t>& widths);

 private:
  bool Flush();

  AtomicFile file_;
  std::vector<std::size_t> widths_;
  std::string buffer_;
  std::string error_;
  std::size_t rows_ = 0;
};

}  // namespace duvo

#endif  // DUVO_CORE_TEXT_FILE_H_
