// Hyphenation of outside text (template contents, record values): the text
// in two languages, checked for what callers rely on: only soft hyphens are
// added, and a well-formed text is split into the same tokens as when a
// malformed byte sends it through the token pattern.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "fuzz/fuzz_support.h"
#include "hyphenation/hyphenation.h"

using namespace folivant;

namespace {

std::string withoutSoftHyphens(std::string_view s) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t f = s.find("\u00AD", at);
    out.append(s.substr(at, f == std::string_view::npos ? std::string_view::npos : f - at));
    if (f == std::string_view::npos) return out;
    at = f + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* lang : {"en", "de"}) {
    const std::string out = hyphenation::Text(text, lang);
    if (withoutSoftHyphens(out) != withoutSoftHyphens(text)) fuzz::Fail("hyphenation changed more than soft hyphens");
    if (base::ValidUTF8(text) && hyphenation::Text(text + " \xff", lang) != out + " \xff") {
      fuzz::Fail("a well-formed text split otherwise than by the token pattern");
    }
  }
  return 0;
}
