/*
 * Converts between UTF-8 and CP950, and from UTF-16LE to UTF-8, through iconv, reusing one
 * descriptor per direction per thread. Pure ASCII input is returned as a copy because those bytes
 * mean the same in UTF-8 and CP950. Converter::Run fills a Big5Conversion, growing its output
 * buffer as needed and recording where an unconvertible sequence starts.
 */
#include "shared/big5_codec.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace duvo {
namespace {

// One conversion descriptor per direction and thread: opening iconv is costly, and a descriptor
// carries shift state, so it must not be shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      // When this constructor throws for a thread_local, the thread's next call constructs it
      // again.
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  Big5Conversion Run(std::string_view in) {
    Big5Conversion result;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset shift state
    result.text.resize(in.size() * 2 + 8);
    char* in_ptr = const_cast<char*>(in.data());
    std::size_t in_left = in.size();
    std::size_t produced = 0;
    while (in_left > 0) {
      char* out_ptr = result.text.data() + produced;
      std::size_t out_left = result.text.size() - produced;
      std::size_t rc = iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
      produced = result.text.size() - out_left;
      // A result other than -1 means all input was consumed.
      if (rc != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) {
        // The initial room is twice the input plus 8 bytes, e.g. 14 bytes for 3 input bytes;
        // output already produced is kept, since produced is recomputed from out_left.
        result.text.resize(result.text.size() * 2);
        continue;
      }
      // EILSEQ or EINVAL: a character without a counterpart, or a cut-off sequence.
      result.bad_offset = in.size() - in_left;
      // bad_offset is where the failing sequence starts, because in_left still counts it: "AB😀C"
      // gives 2. The partial output is dropped.
      result.text.clear();
      return result;
    }
    result.text.resize(produced);
    result.ok = true;
    return result;
  }

 private:
  iconv_t cd_;
};

Converter& ToBig5Converter() {
  thread_local Converter converter("CP950", "UTF-8");
  return converter;
}

Converter& FromBig5Converter() {
  thread_local Converter converter("UTF-8", "CP950");
  return converter;
}

bool IsAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

Big5Conversion Utf8ToBig5(std::string_view utf8) {
  if (IsAscii(utf8)) return {true, std::string(utf8), 0};
  return ToBig5Converter().Run(utf8);
}

Big5Conversion Big5ToUtf8(std::string_view big5) {
  if (IsAscii(big5)) return {true, std::string(big5), 0};
  return FromBig5Converter().Run(big5);
}

std::optional<std::string> ToBig5(std::string_view utf8) {
  Big5Conversion c = Utf8ToBig5(utf8);
  if (!c.ok) return std::nullopt;
  return std::move(c.text);
}

std::optional<std::string> FromBig5(std::string_view big5) {
  Big5Conversion c = Big5ToUtf8(big5);
  if (!c.ok) return std::nullopt;
  return std::move(c.text);
}

std::optional<std::string> Utf16LeToUtf8(std::string_view utf16le) {
  // There is no ASCII shortcut here, because in UTF-16LE even ASCII characters take two bytes
  // each.
  thread_local Converter converter("UTF-8", "UTF-16LE");
  Big5Conversion c = converter.Run(utf16le);
  if (!c.ok) return std::nullopt;
  return std::move(c.text);
}

bool IsBig5Encodable(std::string_view utf8) { return Utf8ToBig5(utf8).ok; }

}  // namespace duvo
