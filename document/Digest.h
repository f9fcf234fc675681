// MD5 digests as lower-case hexadecimal text (names of stored images).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;

class TMd5 {
public:
  TMd5();
  ~TMd5();
  TMd5(const TMd5&) = delete;
  TMd5& operator=(const TMd5&) = delete;
  void Add(const char* data, std::size_t size);
  // The digest of everything added; call once.
  std::string Hex();

private:
  evp_md_ctx_st* Ctx;
};
