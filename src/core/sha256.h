// SHA-256 of large byte streams: the file register's digests of bank files, the pending files'
// checks and the backups' checksums.
#ifndef DUVO_CORE_SHA256_H_
#define DUVO_CORE_SHA256_H_

#include <cstddef>
#include <string>

struct evp_md_ctx_st;

namespace duvo {

// Through the crypto library's code for the processor (several times faster than a portable one
// where the processor has SHA instructions; these streams are whole files of a million records).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Add(const void* data, std::size_t n);
  // The digest in lower-case hex; the hash is then used up.
  std::string Hex();

 private:
  evp_md_ctx_st* ctx_;
};

}  // namespace duvo

#endif  // DUVO_CORE_SHA256_H_
