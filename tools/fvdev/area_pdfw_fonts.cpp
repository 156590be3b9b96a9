// fvdev pdfw (fonts): the pieces of the PDF writer's embedded fonts from the
// command line: the width array, the ToUnicode map and the subsetter.
#include <cstdint>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "canvas/pdfwriter/pdf_value.h"
#include "canvas/pdfwriter/pdf_fonts.h"
#include "fvdev.h"
#include "platform/font/font_file.h"
#include "platform/font/subsetter.h"

namespace folivant {
namespace {

namespace pw = canvas::pdfwriter;

// Runs single steps of PDF font embedding on values from the command line: building the width
// array, building the ToUnicode map and subsetting a font file. Each command turns its arguments
// into numbers through wholeNumber or hexNumber, which refuse bad input with an error quoting the
// text, and then makes the library calls. In the first two commands an argument's position decides
// its character code.
base::Result<int64_t> wholeNumber(const std::string& s, int64_t lo, int64_t hi) {
  FV_ASSIGN_OR_RETURN(double v, base::ParseFloat(s));
  if (v != static_cast<double>(static_cast<int64_t>(v)) || v < static_cast<double>(lo) ||
      v > static_cast<double>(hi)) {
    return base::Unexpected(base::Errorf("%q: want a whole number from %d to %d", s, lo, hi));
  }
  return static_cast<int64_t>(v);
}

base::Result<uint32_t> hexNumber(const std::string& s) {
  // Six digits are at most FFFFFF, which fits in 32 bits, so the loop cannot overflow. The Unicode
  // limit is checked after it.
  if (s.empty() || s.size() > 6) return base::Unexpected(base::Errorf("%q: want a hexadecimal code point", s));
  uint32_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return base::Unexpected(base::Errorf("%q: want a hexadecimal code point", s));
    }
    // Each digit shifts the earlier ones up by one place: "1F6" goes 1, then 31, then 502.
    v = v * 16 + static_cast<uint32_t>(d);
  }
  if (v > 0x10FFFF) return base::Unexpected(base::Errorf("%q: beyond U+10FFFF", s));
  return v;
}

}  // namespace

FVDEV_OPERATION(pdfw, widths,
                "W...: the PDF widths of codes 0..n-1 as {\"DW\",\"W\"}, W as written in a font") {
  if (args.empty()) return fvdev::UsageError();
  std::vector<int64_t> widths;
  for (const std::string& a : args) {
    FV_ASSIGN_OR_RETURN(int64_t w, wholeNumber(a, -100000, 100000));
    // The index in this list is the code, so the first argument is the width of code 0.
    widths.push_back(w);
  }
  pw::pdfWidths wd = pw::fontWidths(widths);
  std::string w;
  // Only W is moved out of the result; DW is still read below.
  pw::Value v(std::move(wd.W));
  pw::appendVal(w, v);
  base::Json j = base::Json::object();
  j["DW"] = wd.DW;
  j["W"] = w;
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfw, tounicode,
                "HEX...: the ToUnicode CMap of codes 1..n mapped to these code points (0: none; code 0 "
                "is U+FFFD)") {
  if (args.empty()) return fvdev::UsageError();
  // Code 0 is filled in here, which makes the first argument land on code 1.
  std::vector<std::u32string> values{U"\uFFFD"};
  for (const std::string& a : args) {
    FV_ASSIGN_OR_RETURN(uint32_t v, hexNumber(a));
    values.emplace_back(1, static_cast<char32_t>(v));
  }
  out << pw::toUnicodeCMap(values) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfw, subset,
                "FONT INDEX OUT GLYPH...: face INDEX of FONT reduced to these glyph ids in this order "
                "(glyph 0 is not added), written to OUT") {
  if (args.size() < 4) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(int64_t index, wholeNumber(args[1], 0, 65535));
  std::vector<uint16_t> glyphs;
  for (size_t i = 3; i < args.size(); ++i) {
    FV_ASSIGN_OR_RETURN(int64_t g, wholeNumber(args[i], 0, 65535));
    // The range check above makes this narrowing exact. Order and repeats are passed on as typed.
    glyphs.push_back(static_cast<uint16_t>(g));
  }
  FV_ASSIGN_OR_RETURN(std::string data, base::ReadFileLimit(args[0], platform::font::kMaxUnpackedFontSize));
  FV_ASSIGN_OR_RETURN(auto font, platform::font::ParseFont(data, static_cast<int>(index)));
  FV_ASSIGN_OR_RETURN(std::string sub, platform::font::SubsetFont(*font, glyphs));
  // OUT is written last, so a font that fails to read, parse or subset leaves it alone.
  return base::WriteFileAtomic(args[2], sub);
}

}  // namespace folivant
