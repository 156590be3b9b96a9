// A time-stamp authority's reply as signing reads it, checked against one
// fixed query (imprint of "folivant fuzz signature", nonce 0x4142434445464748,
// the one fuzz/make_timestamp_reply_seeds.py answers). A reply that passes
// gives a token that must read as a CMS ContentInfo.
#include <openssl/evp.h>
#include <openssl/pkcs7.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "pdf/output/timestamp.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const pdf::TimestampRequest request = [] {
    pdf::TimestampRequest r;
    const std::string_view value = "folivant fuzz signature";
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(value.data(), value.size(), md, &n, EVP_sha256(), nullptr);
    r.imprint.assign(reinterpret_cast<const char*>(md), n);
    r.nonce = "ABCDEFGH";
    return r;
  }();
  auto token = pdf::ParseTimestampReply(std::string_view(reinterpret_cast<const char*>(data), size), request);
  if (!token) {
    fuzz::NoPanic(token.error());
    return 0;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(token->data());
  PKCS7* back = d2i_PKCS7(nullptr, &p, static_cast<long>(token->size()));
  if (back == nullptr) fuzz::Fail("an accepted time-stamp token does not read back");
  PKCS7_free(back);
  return 0;
}
