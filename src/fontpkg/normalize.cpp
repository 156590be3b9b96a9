#include "fontpkg/normalize.h"

namespace folivant::fontpkg {

std::string NormalizeName(std::string_view name) {
  // Bytes of multi-byte UTF-8 sequences (and invalid bytes) are all >= 0x80,
  // so dropping every byte that is not an ASCII letter or digit drops exactly
  // the code points that are not.
  std::string key;
  key.reserve(name.size());
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') {
      key.push_back(ch);
    } else if (c >= 'A' && c <= 'Z') {
      key.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c >= '0' && c <= '9') {
      key.push_back(ch);
    }
  }
  return key;
}

}  // namespace folivant::fontpkg
