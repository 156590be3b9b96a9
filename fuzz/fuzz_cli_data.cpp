// The command line's data record: standard input read with the 1 MiB limit,
// one JSON object and nothing but white space after it.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "app/cli.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // fmemopen refuses an empty buffer
  std::FILE* f = ::fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (f == nullptr) return 0;
  auto record = app::readCLIData("-", f);
  std::fclose(f);
  if (!record && base::As<app::cliFailure>(record.error()) == nullptr) __builtin_trap();
  return 0;
}
