// How user passwords are kept: Argon2id hashes (libsodium's crypto_pwhash_str), never the
// password itself.
#ifndef DUVO_CORE_PASSWORD_HASH_H_
#define DUVO_CORE_PASSWORD_HASH_H_

#include <string>
#include <string_view>

namespace duvo {

// A new salted hash of the password. Throws std::runtime_error when the library cannot hash
// (out of memory).
std::string HashPassword(std::string_view password);
// True when the password matches a hash made by HashPassword.
bool VerifyPassword(std::string_view hash, std::string_view password);
// True when the text looks like a hash of HashPassword (rather than an old stored form).
bool IsPasswordHash(std::string_view stored);

}  // namespace duvo

#endif  // DUVO_CORE_PASSWORD_HASH_H_
