// ToUnicode CMap programs and glyph names. Promises kept: a CMap maps
// something exactly when its code length is set, the length lies in 1..4,
// every mapped text is non-empty valid UTF-8, and a glyph name's text is
// valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "fuzz/fuzz_support.h"
#include "pdf/content/encodings.h"
#include "pdf/content/strings.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  pdf::fontEncoding enc = pdf::parseToUnicodeCMap(in);
  if (enc.m.empty() != (enc.codeLen == 0)) fuzz::Fail("code length and map disagree");
  if (!enc.m.empty() && (enc.codeLen < 1 || enc.codeLen > 4)) fuzz::Fail("code length out of range");
  for (const auto& [code, text] : enc.m) {
    if (text.empty() || !base::ValidUTF8(text)) fuzz::Fail("mapped text", text);
  }
  pdf::FontEncodings encs;
  encs["F"] = std::move(enc);
  if (!base::ValidUTF8(pdf::mapBytes(in, "F", &encs))) fuzz::Fail("mapped bytes are not UTF-8");
  (void)pdf::hexToUTF16Units(in.substr(0, 4096));
  if (pdf::compactHex(in).size() > size) fuzz::Fail("compactHex grew");
  if (auto t = pdf::glyphNameToText(in.substr(0, 256)); t && !base::ValidUTF8(*t)) fuzz::Fail("glyph text", *t);
  return 0;
}
