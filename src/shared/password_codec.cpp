/*
 * Builds and reverses the stored form of the password. EncodePassword derives three numbers from
 * the moment of saving, writes each as padded decimal text, and scrambles that text with the fixed
 * build-time key. It then scrambles the password's Big5 bytes with those three numbers as key,
 * multiplier and addend, and writes every byte as three decimal digits. DecodePassword reads the
 * 9-digit header group and the two 15-digit groups back into the three numbers and undoes the body
 * with them.
 */
#include "shared/password_codec.h"

#include <cstdlib>

#include "build_config.h"
#include "shared/big5_codec.h"

namespace duvo {
namespace {

// Only the low 16 bits of each build setting are used.
constexpr std::uint32_t kK0 = build::kCodecK0 & 0xFFFFu;
constexpr std::uint32_t kM0 = build::kCodecM0 & 0xFFFFu;
constexpr std::uint32_t kA0 = build::kCodecA0 & 0xFFFFu;

bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Turns one header group (digits of scrambled decimal text) back into its number.
std::optional<std::uint32_t> HeaderNumber(std::string_view digits) {
  std::string bytes = Bytes(digits);
  if (bytes.empty()) return std::nullopt;
  std::string text = Unscramble(bytes, kK0, kM0, kA0);
  if (text.empty() || !AllDigits(text)) return std::nullopt;
  return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

}  // namespace

std::string Pad(long long n, int width) {
  std::string s = std::to_string(n);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

std::string Digits(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char b : bytes) out += Pad(b, 3);
  return out;
}

std::string Bytes(std::string_view digits) {
  if (digits.size() % 3 != 0 || !AllDigits(digits)) return {};
  std::string out;
  out.reserve(digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); i += 3) {
    int v = (digits[i] - '0') * 100 + (digits[i + 1] - '0') * 10 + (digits[i + 2] - '0');
    // Three digits can reach 999; a group above 255 is not a byte, and the whole result becomes
    // empty.
    if (v > 255) return {};
    out.push_back(static_cast<char>(v));
  }
  return out;
}

std::string Scramble(std::string_view bytes, std::uint32_t key, std::uint32_t mul,
                     std::uint32_t add) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) {
    auto o = static_cast<unsigned char>(b ^ ((key >> 8) & 0xFFu));
    out.push_back(static_cast<char>(o));
    // The key advances with the output byte, which is the scrambled one. Unscramble advances with
    // its input byte, which is that same scrambled value, so both keys stay in step.
    key = (key + o) * mul + add;
  }
  return out;
}

std::string Unscramble(std::string_view bytes, std::uint32_t key, std::uint32_t mul,
                       std::uint32_t add) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) {
    out.push_back(static_cast<char>(b ^ ((key >> 8) & 0xFFu)));
    key = (key + b) * mul + add;
  }
  return out;
}

std::optional<std::string> EncodePassword(std::string_view plain, const LocalDateTime& now) {
  std::optional<std::string> big5 = ToBig5(plain);
  if (!big5) return std::nullopt;
  long long s1 = now.millisecond % 1000;
  // s1 always ends in 256..999. It is therefore always three digits, and as a key its bits 8-15
  // are 1 to 3. Millisecond 10 gives 266.
  if (s1 < 256) s1 += 256;
  // Example for 2026-12-12 with s1 = 266: ((126 * 12 + 12) * 30) + 12 + 11 * 266 = 45732 + 2926 =
  // 48658.
  long long s2 = ((now.year - 1900LL) * 12 + now.month) * 30 + now.day + 11 * s1;
  long long s3 = (now.hour * 23LL + now.minute) * 60 + now.second + 11 * s1;
  std::string out = Digits(Scramble(Pad(s1, 3), kK0, kM0, kA0));
  out += Digits(Scramble(Pad(s2, 5), kK0, kM0, kA0));
  out += Digits(Scramble(Pad(s3, 5), kK0, kM0, kA0));
  out += Digits(Scramble(*big5, static_cast<std::uint32_t>(s1), static_cast<std::uint32_t>(s2),
                         static_cast<std::uint32_t>(s3)));
  return out;
}

std::optional<std::string> EncodePassword(std::string_view plain) {
  return EncodePassword(plain, RealLocalNow());
}

std::string DecodePassword(std::string_view digits) {
  // The first 39 digits are the header: s1 as 3 bytes (9 digits), then s2 and s3 as 5 bytes (15
  // digits) each.
  if (digits.size() < 39 || (digits.size() - 39) % 3 != 0 || !AllDigits(digits)) return {};
  auto s1 = HeaderNumber(digits.substr(0, 9));
  auto s2 = HeaderNumber(digits.substr(9, 15));
  auto s3 = HeaderNumber(digits.substr(24, 15));
  if (!s1 || !s2 || !s3) return {};
  std::string body = Bytes(digits.substr(39));
  std::string big5 = Unscramble(body, *s1, *s2, *s3);
  std::optional<std::string> text = FromBig5(big5);
  return text ? *text : std::string();
}

}  // namespace duvo
