/*
 * Hashes and verifies passwords with libsodium's Argon2id string functions, initialising the
 * library once before use.
 */
#include "core/password_hash.h"

#include <sodium.h>

#include <stdexcept>

namespace duvo {
namespace {

void EnsureSodium() {
  // The function-local static runs sodium_init only once, even under concurrent first calls. A
  // failure is remembered and thrown again on every later call.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium 無法初始化");
}

}  // namespace

std::string HashPassword(std::string_view password) {
  EnsureSodium();
  char out[crypto_pwhash_STRBYTES];
  // Interactive limits: a login stays quick on a clerk's PC while guessing stays costly.
  if (crypto_pwhash_str(out, password.data(), password.size(),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw std::runtime_error("密碼無法加密儲存（記憶體不足）");
  }
  return std::string(out);
}

bool VerifyPassword(std::string_view hash, std::string_view password) {
  EnsureSodium();
  if (!IsPasswordHash(hash)) return false;
  // The hash is copied into a std::string because the library reads a NUL-terminated string, and a
  // string_view need not end in one.
  std::string h(hash);
  return crypto_pwhash_str_verify(h.c_str(), password.data(), password.size()) == 0;
}

bool IsPasswordHash(std::string_view stored) {
  return stored.rfind("$argon2id$", 0) == 0 && stored.size() < crypto_pwhash_STRBYTES;
}

}  // namespace duvo
