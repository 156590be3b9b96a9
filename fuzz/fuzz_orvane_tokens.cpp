// The sealed Orvane token file: the blob opener on raw bytes, and the record
// reader on the plaintext (also sealed and opened again, the path a real
// file takes). Whatever reads must encode and read again to the same map.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "orvaneclient/credentials.h"

using namespace folivant;
namespace oc = orvaneclient;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const std::string key = *oc::deriveCredentialKey("fuzz-machine", oc::kCredentialLabel);

  (void)oc::openCredentialBlob(key, bytes);

  auto sealed = oc::sealCredentialBlob(key, bytes);
  if (!sealed) fuzz::Fail("sealing failed", sealed.error().Message());
  auto plain = oc::openCredentialBlob(key, *sealed);
  if (!plain || *plain != bytes) fuzz::Fail("a sealed blob does not open to its plaintext", std::string(bytes));

  auto records = oc::parseCredentialPlaintext(bytes);
  if (!records) return 0;
  std::string once = oc::encodeCredentialPlaintext(*records);
  auto again = oc::parseCredentialPlaintext(once);
  if (!again) fuzz::Fail("encoded records do not read back", again.error().Message());
  if (*again != *records) fuzz::Fail("records change when encoded and read", once);
  return 0;
}
