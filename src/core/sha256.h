#pragma once
// SHA-256 fed piece by piece, so a download is hashed as it arrives.
#include <cstddef>
#include <string>

namespace velk {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const char* p, size_t n);
  // The digest as 64 lower-case hexadecimal digits; call once.
  std::string hex();

 private:
  void* ctx_;  // OpenSSL's EVP_MD_CTX, kept out of this header
};

}  // namespace velk
