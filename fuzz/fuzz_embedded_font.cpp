// The whole conversion of an embedded font program to a file a browser
// loads. The first byte picks the kind (Type 1, bare CFF, CID-keyed CFF or
// another kind kept as it is) and the encoding, or with bit 8 the completion
// of a TrueType program; the rest is the program. A converted Type 1 font
// must read back as an OpenType font with CFF outlines.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "pdf/import/embedded_fonts.h"
#include "pdf/import/embedded_truetype.h"
#include "platform/font/font_file.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* kKinds[] = {"Type1", "Type1C", "CIDFontType0C", "OpenType"};
  const char* kind = kKinds[data[0] & 3];
  std::string_view program(reinterpret_cast<const char*>(data + 1), size - 1);
  pdf::fontEncoding enc;
  pdf::fontMetrics widths;
  widths.defaultWidth = 1000;
  if ((data[0] & 4) == 0) {
    // Printable ASCII with ligature and CID-like codes beside it.
    enc.codeLen = 1;
    for (uint32_t c = 32; c < 127; ++c) {
      enc.m[c] = std::string(1, static_cast<char>(c));
      widths.widths[c] = 500 + c;
    }
    enc.m[1] = "fi";
    enc.m[20220] = "\xe6\x97\xa5";
    enc.names[65] = "B";
    enc.names[66] = "no-such-glyph";
  }
  if ((data[0] & 8) != 0) {
    // An embedded TrueType program completed from its font dictionary: a
    // changed program must read back as a font.
    pdf::trueTypeFontInfo info;
    info.baseFont = "ABCDEF+Fuzz-BoldItalic";
    info.composite = (data[0] & 16) != 0;
    info.encoding = enc;
    info.widths = widths;
    info.flags = data[0];
    auto completed = pdf::completeEmbeddedTrueType(program, info);
    if (completed && *completed != program) {
      auto back = platform::font::ParseFont(*completed, 0);
      if (!back) fuzz::Fail("a completed TrueType font does not read back", back.error().Message());
    }
    return 0;
  }
  auto file = pdf::browserFontProgramForPDF(program, kind, enc, widths);
  if (!file) return 0;
  if (std::string_view(kind) == "Type1") {
    auto back = platform::font::ParseFont(file->data, 0);
    if (!back) fuzz::Fail("a converted Type 1 font does not read back", back.error().Message());
  }
  return 0;
}
