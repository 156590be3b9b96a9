/*
 * Parses a Type 1 program with FreeType and hands out its names, maps and outlines.
 * Type1Font::Read checks the leading bytes, copies the program into Rep, opens a face on that copy
 * and fills the name list, character map and built-in encoding once; the accessors only return
 * them. Type1Font::Glyph works anew on each call: operandScan walks the charstring for numbers the
 * library would wrap, then the library loads the glyph and outlineSink collects its pieces.
 * Loading overwrites the face's one glyph slot, so calls on one font must not overlap.
 */
#include "platform/font/type1_reader.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_OUTLINE_H
#include FT_TYPE1_TABLES_H

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

#include "base/error.h"
#include "base/fmt.h"

namespace folivant::platform::font {

namespace {

struct AGLRow {
  const char* name;
  char32_t cp;
};

// AGLCodePoint does a binary search here, so the rows must stay sorted by name in byte order.
const AGLRow kAGL[] = {
#include "platform/font/agl_table.inc"
};

// The library's own error texts, by the table its error header spells out
// for this purpose (its run-time lookup is compiled out in common builds).
struct ftErrorText {
  int code;
  const char* text;
};
#undef FTERRORS_H_
// With these macros set and the include guard removed, the error header expands into the rows of
// this array; the row with a null text ends the list for ftMessage.
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
const ftErrorText kFTErrors[] =
#include FT_ERRORS_H

std::string ftMessage(FT_Error err) {
  for (const ftErrorText* e = kFTErrors; e->text != nullptr; ++e) {
    if (e->code == FT_ERROR_BASE(err)) return e->text;
  }
  return base::Sprintf("error %d", static_cast<int64_t>(err));
}

bool upperHex(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
  });
}

// Callers run upperHex first, because whatever lies above '9' is taken as a letter from 'A' on.
// "0041" gives 4 * 16 + 1 = 65.
char32_t hexValue(std::string_view s) {
  char32_t v = 0;
  for (char c : s) v = v * 16 + static_cast<char32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  return v;
}

// The program must announce itself as Type 1 before the library sees it:
// the library would also read TrueType, CFF and CID fonts.
bool looksLikeType1(std::string_view p) {
  if (p.size() >= 2 && static_cast<unsigned char>(p[0]) == 0x80 && p[1] == 0x01) return true;
  return p.starts_with("%!PS-AdobeFont") || p.starts_with("%!FontType");
}

// Callbacks for FT_Outline_Decompose, which passes the sink back as `user`. Each returns 0, as
// another value would stop the decomposition.
struct outlineSink {
  std::vector<Type1Segment> segs;
  static Type1Point pt(const FT_Vector* v) { return {static_cast<float>(v->x), static_cast<float>(v->y)}; }
  static int move(const FT_Vector* to, void* user) {
    static_cast<outlineSink*>(user)->segs.push_back({Type1Segment::Op::Move, {pt(to)}});
    return 0;
  }
  static int line(const FT_Vector* to, void* user) {
    static_cast<outlineSink*>(user)->segs.push_back({Type1Segment::Op::Line, {pt(to)}});
    return 0;
  }
  static int conic(const FT_Vector* c, const FT_Vector* to, void* user) {
    static_cast<outlineSink*>(user)->segs.push_back({Type1Segment::Op::Quad, {pt(c), pt(to)}});
    return 0;
  }
  static int cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<outlineSink*>(user)->segs.push_back({Type1Segment::Op::Cubic, {pt(c1), pt(c2), pt(to)}});
    return 0;
  }
};

Type1Point endOf(const Type1Segment& s) {
  switch (s.op) {
    case Type1Segment::Op::Quad: return s.pts[1];
    case Type1Segment::Op::Cubic: return s.pts[2];
    default: return s.pts[0];
  }
}

// The decomposition closes every contour with a line back to its start,
// also when the contour already ends there; such a line draws nothing.
void dropEmptyClosingLines(std::vector<Type1Segment>& segs) {
  std::vector<Type1Segment> out;
  out.reserve(segs.size());
  for (size_t i = 0; i < segs.size(); ++i) {
    const Type1Segment& s = segs[i];
    const bool contourEnds = i + 1 == segs.size() || segs[i + 1].op == Type1Segment::Op::Move;
    // Example: Move (0,0), Line (100,0), Line (0,0), Line (0,0) loses its last line, because the
    // piece before it already ends at (0,0). A closing line that covers a distance stays.
    if (contourEnds && s.op == Type1Segment::Op::Line && !out.empty()) {
      const Type1Point prev = endOf(out.back());
      if (prev.x == s.pts[0].x && prev.y == s.pts[0].y) continue;
    }
    out.push_back(s);
  }
  segs = std::move(out);
}

// Operands of a Type 1 charstring (and the subroutines it calls) that
// leave -32768..32767 once "div" has combined its pair: the library keeps
// them as 16.16 fixed-point numbers in 32 bits, so such a value wraps.
struct operandScan {
  FT_Face face = nullptr;
  int numSubrs = 0;
  std::vector<double> stack;
  std::optional<double> bad;

  std::string bytesOf(PS_Dict_Keys key, FT_UInt idx) const {
    // The first call passes no buffer and only asks for the size, which counts a terminating zero.
    // So 1 means no bytes and a negative result a failure; both give an empty charstring.
    const FT_Long n = FT_Get_PS_Font_Value(face, key, idx, nullptr, 0);
    if (n <= 1) return {};
    std::string buf(static_cast<size_t>(n), '\0');
    if (FT_Get_PS_Font_Value(face, key, idx, buf.data(), n) != n) return {};
    buf.pop_back();  // the terminating zero
    return buf;
  }

  // Runs when an operator takes the operands, not when they are pushed, so a large number that div
  // brings back into range passes: 100000 100 div is 1000, while 100000 2 div leaves 50000 and
  // sets bad. The first bad value is kept.
  void check() {
    for (double v : stack) {
      if (!bad && !(v >= -32768 && v <= 32767)) bad = v;
    }
    stack.clear();
  }

  // False once the charstring ends (endchar, seac).
  bool run(std::string_view cs, int depth) {
    for (size_t i = 0; i < cs.size() && !bad;) {
      const auto b = static_cast<uint8_t>(cs[i++]);
      if (b >= 32) {
        double v = 0;
        if (b <= 246) {
          v = b - 139;
        } else if (b <= 254) {
          if (i >= cs.size()) return false;
          const int w = static_cast<uint8_t>(cs[i++]);
          v = b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108;
        } else {
          if (i + 4 > cs.size()) return false;
          // Only this form can by itself state a number beyond 16 bits; the shorter ones end at
          // 1131 and -1131.
          v = static_cast<int32_t>(ReadU32BE(cs.substr(i, 4)));
          i += 4;
        }
        if (stack.size() < 64) stack.push_back(v);
        continue;
      }
      if (b == 12) {
        if (i >= cs.size()) return false;
        const auto e = static_cast<uint8_t>(cs[i++]);
        if (e == 12 && stack.size() >= 2) {  // div
          const double d = stack.back();
          stack.pop_back();
          // The quotient replaces the pair, and the continue skips check so that the pair is not
          // judged before the division. A zero divisor gives 0, which avoids an infinity.
          stack.back() = d == 0 ? 0 : stack.back() / d;
          continue;
        }
        if (e == 17) {  // pop: a value handed back by an OtherSubr
          // OtherSubrs are not run, so the real value is unknown here; 0 fills its place on the
          // stack and passes check.
          stack.push_back(0);
          continue;
        }
        check();
        if (e == 6) return false;  // seac
        continue;
      }
      if (b == 10) {  // callsubr
        if (stack.empty()) continue;
        const double n = stack.back();
        stack.pop_back();
        // The depth limit stops a subroutine that calls itself. n is compared before the cast, so
        // negative or too large indices are skipped.
        if (depth < 10 && n >= 0 && n < numSubrs) {
          // The subroutine shares the stack, so it can use operands pushed before the call. False
          // travels up through the levels, since endchar in a subroutine ends the whole glyph.
          if (!run(bytesOf(PS_DICT_SUBR, static_cast<FT_UInt>(n)), depth + 1)) return false;
        }
        continue;
      }
      if (b == 11) return true;   // return
      check();
      if (b == 14) return false;  // endchar
    }
    return true;
  }

  static uint32_t ReadU32BE(std::string_view s) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
  }
};

}  // namespace

const std::array<const char*, 256>& StandardEncodingNames() {
  static const std::array<const char*, 256> names = [] {
    std::array<const char*, 256> a{};
    // Codes the list does not set hold "" rather than null, as Read looks at the first character
    // of each name.
    a.fill("");
#include "platform/font/standard_encoding.inc"
    return a;
  }();
  return names;
}

char32_t AGLCodePoint(std::string_view name) {
  auto it = std::lower_bound(std::begin(kAGL), std::end(kAGL), name,
                             [](const AGLRow& r, std::string_view n) { return std::string_view(r.name) < n; });
  if (it != std::end(kAGL) && it->name == name) return it->cp;
  if (name.size() == 7 && name.starts_with("uni") && upperHex(name.substr(3))) {
    const char32_t v = hexValue(name.substr(3));
    // Surrogates are not characters: "uniD800" gives 0, while "uni0041" gives 0x41.
    return v >= 0xD800 && v <= 0xDFFF ? 0 : v;
  }
  // Four to six digits: "u1F600" gives 0x1F600, while "u110000" is past the last code point and
  // falls through to 0.
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u' && upperHex(name.substr(1))) {
    const char32_t v = hexValue(name.substr(1));
    if (v <= 0xD7FF || (v >= 0xE000 && v <= 0x10FFFF)) return v;
  }
  return 0;
}

// Held by pointer, so moving a Type1Font leaves the program's bytes where the face reads them.
struct Type1Font::Rep {
  std::string program;  // the face reads from this copy
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  std::vector<std::string> names;
  std::map<char32_t, int> charMap;
  std::string fontName;
  std::map<uint32_t, std::string> builtinEncoding;

  ~Rep() {
    // The face goes before the library that made it. The program's bytes outlive both, since
    // members are destroyed after this body.
    if (face != nullptr) FT_Done_Face(face);
    if (lib != nullptr) FT_Done_FreeType(lib);
  }
};

Type1Font::Type1Font(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}
// Defaulted here, where Rep is complete, as unique_ptr needs for deleting it. A moved-from font
// has no Rep, so its accessors must not be called.
Type1Font::Type1Font(Type1Font&&) noexcept = default;
Type1Font& Type1Font::operator=(Type1Font&&) noexcept = default;
Type1Font::~Type1Font() = default;

base::Result<Type1Font> Type1Font::Read(std::string_view program) {
  if (!looksLikeType1(program)) return base::Errorf("not a Type 1 font program");
  auto rep = std::make_unique<Rep>();
  rep->program.assign(program);
  if (FT_Error err = FT_Init_FreeType(&rep->lib)) return base::Errorf("Type 1 font: %s", ftMessage(err));
  FT_Error err = FT_New_Memory_Face(rep->lib, reinterpret_cast<const FT_Byte*>(rep->program.data()),
                                    static_cast<FT_Long>(rep->program.size()), 0, &rep->face);
  if (err) return base::Errorf("Type 1 font: %s", ftMessage(err));
  const char* format = FT_Get_Font_Format(rep->face);
  if (format == nullptr || std::strcmp(format, "Type 1") != 0) return base::Errorf("not a Type 1 font program");
  const FT_Long n = rep->face->num_glyphs;
  if (n < 1) return base::Errorf("Type 1 font: no charstrings");
  rep->names.resize(static_cast<size_t>(n));
  char buf[256];
  for (FT_Long i = 0; i < n; ++i) {
    // A glyph whose name cannot be read keeps "" and enters the character map under code point 0.
    buf[0] = 0;
    if (FT_Get_Glyph_Name(rep->face, static_cast<FT_UInt>(i), buf, sizeof buf) == 0) rep->names[i] = buf;
    // Ascending, so a later (higher) glyph takes a code point over.
    rep->charMap[AGLCodePoint(rep->names[i])] = static_cast<int>(i);
  }
  if (const char* ps = FT_Get_Postscript_Name(rep->face)) rep->fontName = ps;
  T1_EncodingType type = T1_ENCODING_TYPE_NONE;
  if (FT_Get_PS_Font_Value(rep->face, PS_DICT_ENCODING_TYPE, 0, &type, sizeof type) > 0) {
    if (type == T1_ENCODING_TYPE_ARRAY) {
      for (FT_UInt code = 0; code < 256; ++code) {
        const FT_Long len = FT_Get_PS_Font_Value(rep->face, PS_DICT_ENCODING_ENTRY, code, buf, sizeof buf);
        // The length counts the terminating zero, so 1 is an empty name. Above the buffer's size
        // nothing was copied, and buf would still hold earlier text.
        if (len <= 1 || len > static_cast<FT_Long>(sizeof buf)) continue;
        const std::string name(buf);
        if (name != ".notdef") rep->builtinEncoding.emplace(code, name);
      }
    } else if (type == T1_ENCODING_TYPE_STANDARD) {
      const auto& standard = StandardEncodingNames();
      for (uint32_t code = 0; code < 256; ++code) {
        if (*standard[code] != '\0') rep->builtinEncoding.emplace(code, standard[code]);
      }
    }
  }
  return Type1Font(std::move(rep));
}

int Type1Font::NumGlyphs() const { return static_cast<int>(rep_->names.size()); }

const std::string& Type1Font::GlyphName(int index) const {
  static const std::string kNone;
  if (index < 0 || index >= NumGlyphs()) return kNone;
  return rep_->names[static_cast<size_t>(index)];
}

const std::map<char32_t, int>& Type1Font::CharMap() const { return rep_->charMap; }

const std::string& Type1Font::FontName() const { return rep_->fontName; }

const std::map<uint32_t, std::string>& Type1Font::BuiltinEncoding() const { return rep_->builtinEncoding; }

base::Result<Type1Outline> Type1Font::Glyph(int index) const {
  if (index < 0 || index >= NumGlyphs()) return base::Errorf("Type 1 glyph %d: no such glyph", index);
  operandScan scan;
  scan.face = rep_->face;
  FT_Int numSubrs = 0;
  // If the count cannot be read it stays 0, and run skips subroutine calls.
  if (FT_Get_PS_Font_Value(rep_->face, PS_DICT_NUM_SUBRS, 0, &numSubrs, sizeof numSubrs) > 0) {
    scan.numSubrs = numSubrs;
  }
  scan.run(scan.bytesOf(PS_DICT_CHAR_STRING, static_cast<FT_UInt>(index)), 0);
  if (scan.bad) {
    const auto v = static_cast<int64_t>(std::clamp(*scan.bad, -9.2e18, 9.2e18));
    // The typed detail lets type1GlyphsForEncoding tell this failure from the others, which leave
    // a glyph without outline there.
    return base::MakeTyped(CharstringOperandRange{v},
                           base::Sprintf("Type 1 glyph %d: charstring operand %d is outside -32768..32767", index, v));
  }
  // Unscaled and unhinted, so the points and the advance stay in the charstring's units.
  FT_Error err = FT_Load_Glyph(rep_->face, static_cast<FT_UInt>(index),
                               FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
  if (err) return base::Errorf("Type 1 glyph %d: %s", index, ftMessage(err));
  FT_GlyphSlot slot = rep_->face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return base::Errorf("Type 1 glyph %d: not an outline", index);
  outlineSink sink;
  // Zeroed, so that shift and delta leave the coordinates as they are.
  FT_Outline_Funcs funcs{};
  funcs.move_to = &outlineSink::move;
  funcs.line_to = &outlineSink::line;
  funcs.conic_to = &outlineSink::conic;
  funcs.cubic_to = &outlineSink::cubic;
  if ((err = FT_Outline_Decompose(&slot->outline, &funcs, &sink))) {
    return base::Errorf("Type 1 glyph %d: %s", index, ftMessage(err));
  }
  dropEmptyClosingLines(sink.segs);
  Type1Outline out;
  out.segments = std::move(sink.segs);
  out.advance = static_cast<double>(slot->metrics.horiAdvance);
  return out;
}

}  // namespace folivant::platform::font
