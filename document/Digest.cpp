// MD5 through OpenSSL's EVP interface, written as lower-case hexadecimal.

#include "document/Digest.h"

#include <openssl/evp.h>
#include <stdexcept>

// Feeds bytes to an OpenSSL MD5 context that lives as long as the object; Add may be called
// repeatedly, and Hex finishes the digest, so it comes last.
TMd5::TMd5() : Ctx(EVP_MD_CTX_new()) {
  if (!Ctx || EVP_DigestInit_ex(Ctx, EVP_md5(), nullptr) != 1) {
    // The destructor does not run when a constructor throws.
    EVP_MD_CTX_free(Ctx);
    throw std::runtime_error("MD5 is not available");
  }
}

TMd5::~TMd5() { EVP_MD_CTX_free(Ctx); }

void TMd5::Add(const char* data, std::size_t size) { EVP_DigestUpdate(Ctx, data, size); }

std::string TMd5::Hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(Ctx, digest, &length);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0x3f gives "3f".
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}
