// The form in which the database password is kept in the configuration file: a string of
// decimal digits that changes at every save. This only keeps the password from being read at a
// glance; the file itself must be protected by its permissions.
#ifndef DUVO_SHARED_PASSWORD_CODEC_H_
#define DUVO_SHARED_PASSWORD_CODEC_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/local_time.h"

namespace duvo {

// n in decimal, filled on the left with "0" to w digits; a longer number stays whole.
std::string Pad(long long n, int width);
// Every byte as three decimal digits.
std::string Digits(std::string_view bytes);
// Inverse of Digits; empty when the length is not a multiple of three or a group is not a byte.
std::string Bytes(std::string_view digits);
// Byte-wise XOR with bits 8-15 of a running key; the key advances with each output byte.
std::string Scramble(std::string_view bytes, std::uint32_t key, std::uint32_t mul,
                     std::uint32_t add);
// Inverse of Scramble: the key advances with each input byte.
std::string Unscramble(std::string_view bytes, std::uint32_t key, std::uint32_t mul,
                       std::uint32_t add);

// Encodes a password at the given moment. The password is carried as its Big5 bytes, so the
// stored form does not depend on this program's internal text encoding; nullopt when the
// password has a character Big5 cannot carry.
std::optional<std::string> EncodePassword(std::string_view plain, const LocalDateTime& now);
// Encodes at the current real time.
std::optional<std::string> EncodePassword(std::string_view plain);
// Decodes a stored value. A value that is not 39 + 3n digits, or whose header does not decode
// to numbers, gives empty: the database will then refuse to open, as it should.
std::string DecodePassword(std::string_view digits);

}  // namespace duvo

#endif  // DUVO_SHARED_PASSWORD_CODEC_H_
