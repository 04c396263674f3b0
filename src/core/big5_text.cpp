/*
 * Measures and fits UTF-8 text by the width it will take in Big5: one byte per ASCII character,
 * two for any other. Utf8SequenceLength drives every walk over the text; CutToWidth underlies
 * StrLeny and half2holoBig5, while WrapForMemo keeps its own running width. Width is judged from
 * the lead byte alone, so a stray continuation byte advances one byte but counts two of width.
 */
#include "core/big5_text.h"

#include "shared/strings.h"

namespace duvo {
namespace {

// Big5 has no full-width forms of these six ASCII characters; the nearest Big5 symbols stand in.
const char* FullWidthSubstitute(char c) {
  switch (c) {
    case '"': return "\xE2\x80\x9D";   // ”
    case '\'': return "\xE2\x80\x99";  // ’
    case '[': return "\xE3\x80\x94";   // 〔
    case ']': return "\xE3\x80\x95";   // 〕
    case '^': return "\xEF\xB8\xBF";   // ︿
    case '`': return "\xE2\x80\xB5";   // ‵
    default: return nullptr;
  }
}

void AppendCodePoint(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // No four-byte branch: the only caller passes code points up to 0xFF5E.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  // Continuation and invalid lead bytes step one byte, so every loop still advances.
  return 1;
}

std::size_t CharCount(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += Utf8SequenceLength(static_cast<unsigned char>(text[i]))) ++n;
  return n;
}

std::size_t Big5Width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    width += lead < 0x80 ? 1 : 2;
    i += Utf8SequenceLength(lead);
  }
  return width;
}

bool HasDoubleByte(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return true;
  }
  return false;
}

std::string CutToWidth(std::string_view text, std::size_t width) {
  std::size_t used = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t w = lead < 0x80 ? 1 : 2;
    // Stops before a character that would overflow: with width 3, "a中b" keeps "a中"; with width 2
    // it keeps only "a", leaving one byte unused.
    if (used + w > width) break;
    used += w;
    i += Utf8SequenceLength(lead);
  }
  // i can pass the end when the last lead byte announces more bytes than remain, hence the clamp.
  return std::string(text.substr(0, std::min(i, text.size())));
}

std::string StrLeny(std::string_view text, char fill, std::size_t width, FillSide side) {
  std::string fitted = CutToWidth(text, width);
  // Cannot underflow, since the cut text is never wider than width. Example: "中文" with fill '0',
  // width 5, kLeft gives width 4, gap 1, result "0中文".
  std::size_t gap = width - Big5Width(fitted);
  if (gap == 0) return fitted;
  std::string padding(gap, fill);
  return side == FillSide::kRight ? fitted + padding : padding + fitted;
}

std::string StrRight(std::string_view text, std::size_t n) {
  std::size_t count = CharCount(text);
  if (n >= count) return std::string(text);
  // Counts characters, not Big5 width: StrRight("中文ab", 3) skips one character and returns "文ab".
  std::size_t skip = count - n;
  std::size_t i = 0;
  while (skip-- > 0) i += Utf8SequenceLength(static_cast<unsigned char>(text[i]));
  return std::string(text.substr(i));
}

std::string Spaces(std::size_t n) { return std::string(n, ' '); }

std::string half2holoBig5(std::string_view text, std::size_t max_width) {
  std::string out;
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t len = Utf8SequenceLength(lead);
    // Only the ASCII space becomes an ideographic space; control bytes, DEL and non-ASCII
    // characters are copied unchanged.
    if (lead == ' ') {
      out += "\xE3\x80\x80";  // ideographic space
    } else if (lead > ' ' && lead < 0x7F) {
      if (const char* sub = FullWidthSubstitute(static_cast<char>(lead))) {
        out += sub;
      } else {
        // Other printable ASCII maps by offset into the full-width block: 'A' (0x41) gives U+FF01
        // + 0x20 = U+FF21, three UTF-8 bytes and a Big5 width of 2.
        AppendCodePoint(out, 0xFF01u + (lead - 0x21u));
      }
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  // The cut comes after conversion because every converted character is twice as wide as its
  // source.
  return CutToWidth(out, max_width);
}

std::vector<std::string> WrapForMemo(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  // A width of 0 acts as 1: each character then ends its own line.
  if (width == 0) width = 1;
  std::string line;
  std::size_t used = 0;
  auto flush = [&] {
    lines.push_back(Trim(line));
    line.clear();
    used = 0;
  };
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t len = Utf8SequenceLength(lead);
    if (lead == '\r' || lead == '\n') {
      // CR LF counts as one break; consecutive breaks still push empty lines.
      if (lead == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      flush();
      ++i;
      continue;
    }
    line.append(text.substr(i, len));
    used += lead < 0x80 ? 1 : 2;
    i += len;
    // The check comes after appending, so a double-byte character may overrun by one: width 5 and
    // "ab中文" reach 6 before the line "ab中文" is flushed.
    if (used >= width) flush();
  }
  // Text ending in a line break adds no extra empty line, since the last flush already cleared it.
  if (!line.empty()) flush();
  return lines;
}

}  // namespace duvo
