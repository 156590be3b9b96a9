// .folv packages from bytes: the header, the archive, the template and its
// packed fonts and assets. A package that reads is validated like an import.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "template/folv.h"
#include "template/validate.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  auto t = tmpl::ReadFolv(in);
  if (!t) {
    fuzz::NoPanic(t.error());
    return 0;
  }
  (void)tmpl::CollectValidationErrors(*t);
  return 0;
}
