#include "fontpkg/normalize.h"

namespace folivant::fontpkg {

std::string NormalizeName(std::string_view name) {
  // Bytes of multi-byte UTF-8 sequences (and invalid bytes) are all >= 0x80,
  // so dropping every byte that is not an ASCII letter or digit drops exactly
  // the code points that are not.
  std::string key;
  key.resize_and_overwrite(name.size(), [name](char* out, std::size_t) {
    char* p = out;
    for (char ch : name) {
      const unsigned char c = static_cast<unsigned char>(ch);
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        *p++ = ch;
      } else if (c >= 'A' && c <= 'Z') {
        *p++ = static_cast<char>(c - 'A' + 'a');
      }
    }
    return static_cast<std::size_t>(p - out);
  });
  return key;
}

}  // namespace folivant::fontpkg
