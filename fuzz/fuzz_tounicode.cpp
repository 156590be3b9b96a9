// ToUnicode CMap programs, code-to-CID CMap programs and glyph names.
// Promises kept: a ToUnicode CMap maps something exactly when its code
// length is set, the length lies in 1..4, every mapped text is valid UTF-8
// (empty where the map's destination is empty: that code shows nothing),
// and a glyph name's text is valid UTF-8; a code-to-CID CMap splits any
// bytes into codes of 1..4 bytes that never run past the end, and a Type0
// font on it decodes to valid UTF-8 without control characters.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8.h"
#include "fuzz/fuzz_support.h"
#include "pdf/content/cmap.h"
#include "pdf/content/encodings.h"
#include "pdf/content/strings.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  pdf::fontEncoding enc = pdf::parseToUnicodeCMap(in);
  // Long runs of codes are kept as ranges, not entries: both count.
  if (enc.mapsNothing() != (enc.codeLen == 0)) fuzz::Fail("code length and map disagree");
  if (!enc.mapsNothing() && (enc.codeLen < 1 || enc.codeLen > 4)) fuzz::Fail("code length out of range");
  for (const auto& r : enc.ranges) {
    if (r.low > r.high || r.units.empty()) fuzz::Fail("empty or reversed range");
  }
  for (const auto& [code, text] : enc.m) {
    if (!base::ValidUTF8(text)) fuzz::Fail("mapped text", text);
  }
  pdf::FontEncodings encs;
  encs["F"] = std::move(enc);
  if (!base::ValidUTF8(pdf::mapBytes(in, "F", &encs))) fuzz::Fail("mapped bytes are not UTF-8");
  (void)pdf::hexToUTF16Units(in.substr(0, 4096));
  if (pdf::compactHex(in).size() > size) fuzz::Fail("compactHex grew");
  if (auto t = pdf::glyphNameToText(in.substr(0, 256)); t && !base::ValidUTF8(*t)) fuzz::Fail("glyph text", *t);

  // The same bytes as a Type0 font's Encoding CMap, and as the string shown.
  std::shared_ptr<const pdf::CMap> cm = pdf::CMap::Parse(in);
  if (cm->Codespace().size() > pdf::kMaxCodespaceRanges) fuzz::Fail("codespace past its limit");
  for (std::size_t i = 0; i < in.size();) {
    const pdf::CMap::Code c = cm->Next(in, i);
    if (c.Len < 1 || c.Len > 4 || i + c.Len > in.size()) fuzz::Fail("code length out of range");
    (void)cm->CIDOf(c);
    i += c.Len;
  }
  pdf::fontEncoding composite;
  composite.cmap = cm;
  composite.cidTexts = pdf::CollectionTexts("Adobe", "Japan1");
  pdf::FontEncodings type0;
  type0["F"] = std::move(composite);
  const std::string text = pdf::mapBytes(in, "F", &type0);
  if (!base::ValidUTF8(text) || pdf::holdsControlCharacter(text)) fuzz::Fail("CID text", text);
  return 0;
}
