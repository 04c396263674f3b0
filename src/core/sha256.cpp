/*
 * Wraps an OpenSSL digest context. The constructor starts SHA-256, Add feeds bytes in any number
 * of pieces, and Hex finishes the digest and formats it.
 */
#include "core/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <utility>

namespace duvo {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
    // This frees a context that was created but failed to initialise, since a destructor never
    // runs after its constructor throws.
    EVP_MD_CTX_free(ctx_);
    throw std::runtime_error("無法啟用加密函式庫");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

Sha256::Sha256(Sha256&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  // Swapping hands this object's old context to the moved-from object, whose destructor frees it.
  std::swap(ctx_, other.ctx_);
  return *this;
}

void Sha256::Add(const void* data, std::size_t n) { EVP_DigestUpdate(ctx_, data, n); }

std::string Sha256::Hex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_, out, &length);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // The high nibble comes before the low one, so byte 0xba becomes "ba".
    hex.push_back(kDigits[out[i] >> 4]);
    hex.push_back(kDigits[out[i] & 15]);
  }
  return hex;
}

}  // namespace duvo
