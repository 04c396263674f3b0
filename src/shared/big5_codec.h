// Conversion between the program's UTF-8 text and Big5 (code page 950), the encoding of every
// file the bank and the company exchange with us. Conversion happens only at file boundaries.
#ifndef DUVO_SHARED_BIG5_CODEC_H_
#define DUVO_SHARED_BIG5_CODEC_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace duvo {

// Result of a conversion that may meet a character it cannot carry over.
struct Big5Conversion {
  bool ok = false;
  std::string text;
  // Byte offset in the input of the first character that could not be converted (when !ok).
  std::size_t bad_offset = 0;
};

// UTF-8 to Big5. Fails on a character that has no Big5 form or on input that is not UTF-8.
Big5Conversion Utf8ToBig5(std::string_view utf8);
// Big5 to UTF-8. Fails on a byte sequence that is not Big5.
Big5Conversion Big5ToUtf8(std::string_view big5);

// Convenience forms for callers that only need to know whether it worked.
std::optional<std::string> ToBig5(std::string_view utf8);
std::optional<std::string> FromBig5(std::string_view big5);

// UTF-16 little-endian (without its byte-order mark) to UTF-8.
std::optional<std::string> Utf16LeToUtf8(std::string_view utf16le);

// True when the UTF-8 text contains only characters that Big5 can carry.
bool IsBig5Encodable(std::string_view utf8);

}  // namespace duvo

#endif  // DUVO_SHARED_BIG5_CODEC_H_
