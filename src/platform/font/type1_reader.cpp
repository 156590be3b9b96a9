#include "platform/font/type1_reader.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/error.h"

namespace folivant::platform::font {

namespace {

struct AGLRow {
  const char* name;
  char32_t cp;
};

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
    if (contourEnds && s.op == Type1Segment::Op::Line && !out.empty()) {
      const Type1Point prev = endOf(out.back());
      if (prev.x == s.pts[0].x && prev.y == s.pts[0].y) continue;
    }
    out.push_back(s);
  }
  segs = std::move(out);
}

}  // namespace

char32_t AGLCodePoint(std::string_view name) {
  auto it = std::lower_bound(std::begin(kAGL), std::end(kAGL), name,
                             [](const AGLRow& r, std::string_view n) { return std::string_view(r.name) < n; });
  if (it != std::end(kAGL) && it->name == name) return it->cp;
  if (name.size() == 7 && name.starts_with("uni") && upperHex(name.substr(3))) {
    const char32_t v = hexValue(name.substr(3));
    return v >= 0xD800 && v <= 0xDFFF ? 0 : v;
  }
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u' && upperHex(name.substr(1))) {
    const char32_t v = hexValue(name.substr(1));
    if (v <= 0xD7FF || (v >= 0xE000 && v <= 0x10FFFF)) return v;
  }
  return 0;
}

struct Type1Font::Rep {
  std::string program;  // the face reads from this copy
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  std::vector<std::string> names;
  std::map<char32_t, int> charMap;
  std::string fontName;

  ~Rep() {
    if (face != nullptr) FT_Done_Face(face);
    if (lib != nullptr) FT_Done_FreeType(lib);
  }
};

Type1Font::Type1Font(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}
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
    buf[0] = 0;
    if (FT_Get_Glyph_Name(rep->face, static_cast<FT_UInt>(i), buf, sizeof buf) == 0) rep->names[i] = buf;
    // Ascending, so a later (higher) glyph takes a code point over.
    rep->charMap[AGLCodePoint(rep->names[i])] = static_cast<int>(i);
  }
  if (const char* ps = FT_Get_Postscript_Name(rep->face)) rep->fontName = ps;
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

base::Result<Type1Outline> Type1Font::Glyph(int index) const {
  if (index < 0 || index >= NumGlyphs()) return base::Errorf("Type 1 glyph %d: no such glyph", index);
  FT_Error err = FT_Load_Glyph(rep_->face, static_cast<FT_UInt>(index),
                               FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
  if (err) return base::Errorf("Type 1 glyph %d: %s", index, ftMessage(err));
  FT_GlyphSlot slot = rep_->face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return base::Errorf("Type 1 glyph %d: not an outline", index);
  outlineSink sink;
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
