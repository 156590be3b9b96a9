// The redaction driver: pages, resources, form and image copies and
// annotations, through the document layer's redaction editor.
#include "pdf/output/redact.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <memory>
#include <set>

#include "base/bytes.h"
#include "base/files.h"
#include "base/fmt.h"
#include "base/json_value.h"
#include "pdf/content/document_reader.h"
#include "pdf/content/encodings.h"
#include "pdf/content/metrics.h"
#include "pdf/content/page_geometry.h"
#include "pdf/content/tokenizer.h"
#include "pdf/content/tokens.h"
#include "pdf/content/xobjects.h"
#include "pdf/output/merge.h"
#include "pdf/content/color.h"
#include "platform/pdf/document.h"
#include "platform/pdf/redaction.h"
#include "safepath/safepath.h"

namespace folivant::pdf {

namespace {

using platform::pdf::RedactionEditor;

// The decode limit of one content stream, form, CMap or image.
constexpr std::size_t kMaxRedactStreamBytes = std::size_t{256} << 20;

// A missing value or one of another kind counts as 0, so the result of a Find can go straight in.
// A reference is not followed and also gives 0: resolve first where one may occur.
double numOf(const Value* v) {
  if (!v) return 0;
  if (v->kind() == Value::Kind::Integer) return static_cast<double>(v->AsInteger());
  if (v->kind() == Value::Kind::Real) return v->AsReal();
  return 0;
}

// Takes null, so a missing key simply does not match. A reference to a name does not match either.
bool isName(const Value* v, std::string_view n) { return v && v->kind() == Value::Kind::Name && v->AsText() == n; }

// `v` with references followed (null when unreadable).
Value resolved(const ObjectReader& r, const Value* v) {
  if (!v) return Value::Null();
  auto x = r.Resolve(*v);
  return x ? *x : Value::Null();
}

// For objects known by number alone, such as those an XObjectRef names; unreadable ones come back
// as null, like with resolved.
Value resolvedRef(const ObjectReader& r, platform::pdf::Ref ref) {
  Value v = Value::Reference(ref);
  return resolved(r, &v);
}

// Puts the corners in order, since a PDF box may name any two opposite ones: [100 700 50 650]
// becomes {50, 650, 100, 700}. Fewer than four entries give no box.
std::optional<PDFBox> boxOf(const Value& v) {
  if (v.kind() != Value::Kind::Array || v.Items().size() < 4) return std::nullopt;
  PDFBox b{};
  for (size_t i = 0; i < 4; ++i) b[i] = numOf(&v.Items()[i]);
  return PDFBox{std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
}

// Falls back to the identity when the value is no array of at least six entries, so a missing
// matrix changes nothing.
PDFMatrix matrixOf(const Value& v) {
  PDFMatrix m = {1, 0, 0, 1, 0, 0};
  if (v.kind() != Value::Kind::Array || v.Items().size() < 6) return m;
  for (size_t i = 0; i < 6; ++i) m[i] = numOf(&v.Items()[i]);
  return m;
}

// How each font resource is measured beyond its widths.
RedactFontInfoMap fontInfoOf(const ObjectReader& reader, const Value& resources) {
  // Keyed by resource name, the name by which content selects a font. Entries that do not resolve
  // to a dictionary are left out of the map altogether; fonts that are found but hard to measure
  // stay in it, marked uncertain.
  RedactFontInfoMap out;
  Value fonts = resolved(reader, resources.Find("Font"));
  if (fonts.kind() != Value::Kind::Dictionary) return out;
  for (const auto& [key, ref] : fonts.Entries()) {
    Value font = resolved(reader, &ref);
    if (font.kind() != Value::Kind::Dictionary) continue;
    redactFontInfo info;
    if (isName(font.Find("Subtype"), "Type0")) {
      const Value* enc = font.Find("Encoding");
      // Identity-H splits codes into two bytes along a horizontal line; an
      // embedded CMap splits them by its code-space ranges. Predefined
      // CMaps and vertical writing cannot be measured here.
      if (enc && enc->kind() == Value::Kind::Reference) {
        // Resolving the stream's reference gives its dictionary; the CMap program itself comes
        // from StreamData on the unresolved reference.
        Value encDict = resolved(reader, enc);
        auto program = reader.StreamData(*enc, kMaxRedactStreamBytes);
        std::optional<redactCMap> cm = program ? parseRedactCMap(*program) : std::nullopt;
        // An absent WMode reads as 0, which is horizontal writing.
        bool vertical = numOf(encDict.Find("WMode")) == 1;
        // UseCMap means that part of the mapping lives in another CMap, so the code-space ranges
        // parsed from this stream alone could split codes wrongly. Such a font is marked uncertain
        // instead.
        if (cm && !vertical && !encDict.Find("UseCMap")) info.cmap = std::make_shared<const redactCMap>(std::move(*cm));
        else info.uncertain = true;
      } else {
        // A missing Encoding lands here as well and is uncertain, as is any name other than
        // Identity-H.
        info.uncertain = !isName(enc, "Identity-H");
      }
    } else {
      // A simple font without a Widths array gives no advance for its codes, so where its glyphs
      // fall can't be relied on. The standard fonts may lawfully leave Widths out and count as
      // uncertain too.
      Value widths = resolved(reader, font.Find("Widths"));
      info.uncertain = widths.kind() != Value::Kind::Array || widths.Items().empty();
      if (isName(font.Find("Subtype"), "Type3")) {
        PDFMatrix fm = matrixOf(resolved(reader, font.Find("FontMatrix")));
        // Only a plain scale along both axes can be reduced to widths, an ascent and a descent.
        // Rotation or skew (entries 1 and 2), or a scale of zero, cannot.
        if (fm[1] != 0 || fm[2] != 0 || fm[0] == 0 || fm[3] == 0) info.uncertain = true;
        // The widths come through the FontMatrix already (fontMetrics), in
        // thousandths like any font's.
        if (auto bb = boxOf(resolved(reader, font.Find("FontBBox"))); bb && (*bb)[3] > (*bb)[1]) {
          // FontBBox is in glyph space, so its bottom and top are scaled by the vertical entry:
          // -200 and 800 at 0.001 give -0.2 and 0.8. A negative scale swaps the two, hence the min
          // and max below.
          double a = (*bb)[1] * fm[3], b = (*bb)[3] * fm[3];
          info.descent = std::min(a, b);
          info.ascent = std::max(a, b);
        }
      }
    }
    out[key] = info;
  }
  return out;
}

// ---- images ----

struct ImageLayout {
  // Both are 1 to 2^20 once layoutOf has accepted them. They are 64-bit so that size sums are too:
  // a square of 2^20 samples a side at one byte each already needs 2^40 bytes.
  int64_t W = 0, H = 0;
  int comps = 1, bpc = 8;
  bool inverted = false;  // a Decode array that starts high
  std::string space;      // "gray", "rgb", "cmyk", "mask" or "other"
};

// Returns the samples per pixel and sets `space` to the family fillComponents picks the colour by;
// the comma expressions do both in one return. 0 means the space is not understood, and layoutOf
// turns that into an error.
int componentsOf(const ObjectReader& reader, const Value& cs, std::string& space) {
  if (cs.kind() == Value::Kind::Name) {
    const std::string& n = cs.AsText();
    if (n == "DeviceGray" || n == "CalGray" || n == "G") return space = "gray", 1;
    if (n == "DeviceRGB" || n == "CalRGB" || n == "RGB") return space = "rgb", 3;
    if (n == "DeviceCMYK" || n == "CMYK") return space = "cmyk", 4;
    if (n == "Lab") return space = "other", 3;
    return 0;
  }
  if (cs.kind() != Value::Kind::Array || cs.Items().empty() || cs.Items()[0].kind() != Value::Kind::Name) return 0;
  const std::string& n = cs.Items()[0].AsText();
  // These carry one number per pixel, a palette index or a tint. The box colour cannot be
  // converted to either, so they go under "other".
  if (n == "Indexed" || n == "I" || n == "Separation") return space = "other", 1;
  if (n == "CalGray") return space = "gray", 1;
  if (n == "CalRGB") return space = "rgb", 3;
  if (n == "Lab") return space = "other", 3;
  if (n == "ICCBased" && cs.Items().size() >= 2) {
    // A component count no int holds is no colour space this knows.
    const std::optional<int> n = base::FloatToInt<int>(numOf(resolved(reader, &cs.Items()[1]).Find("N")));
    if (!n) return 0;
    const int k = *n;
    // A profile with, say, 2 components still has a known layout, so it is accepted as "other";
    // its samples can be found even though the box colour has no counterpart there.
    space = k == 1 ? "gray" : k == 3 ? "rgb" : k == 4 ? "cmyk" : "other";
    return k;
  }
  if (n == "DeviceN" && cs.Items().size() >= 2) {
    // DeviceN has one sample per named colorant: an array of five names means five samples for
    // each pixel.
    Value names = resolved(reader, &cs.Items()[1]);
    if (names.kind() == Value::Kind::Array) return space = "other", static_cast<int>(names.Items().size());
  }
  return 0;
}

// Works out where each sample of an image lies in its decoded data. Images whose size, depth or
// colour space is unclear are refused, because a wrong guess would overwrite the wrong bits and
// leave covered ones as they were. Keys are looked up by their full names, for inline images as
// well.
base::Result<ImageLayout> layoutOf(const ObjectReader& reader, const Value& dict, const Value& resources) {
  ImageLayout l;
  const Value* w = dict.Find("Width");
  const Value* h = dict.Find("Height");
  // The upper bound of 2^20 a side keeps the row and bit sums in paintCovered within range for
  // ordinary component counts.
  if (!w || !h || w->kind() != Value::Kind::Integer || h->kind() != Value::Kind::Integer || w->AsInteger() <= 0 ||
      h->AsInteger() <= 0 || w->AsInteger() > (1 << 20) || h->AsInteger() > (1 << 20))
    return base::Unexpected(base::Error("image has no usable size"));
  l.W = w->AsInteger();
  l.H = h->AsInteger();
  // A stencil mask is one bit per pixel by definition, so its BitsPerComponent and ColorSpace are
  // not read.
  const Value* im = dict.Find("ImageMask");
  if (im && im->kind() == Value::Kind::Bool && im->AsBool()) {
    l.comps = 1;
    l.bpc = 1;
    l.space = "mask";
  } else {
    const Value* bpc = dict.Find("BitsPerComponent");
    // Narrowed only when it fits, so a depth of 2^32 + 8 is not taken for 8.
    l.bpc = !bpc || bpc->kind() != Value::Kind::Integer ? 8
            : base::FitsIn<int>(bpc->AsInteger())        ? static_cast<int>(bpc->AsInteger())
                                                         : 0;
    // A missing ColorSpace resolves to null, for which componentsOf returns 0, so the image is
    // refused.
    Value cs = resolved(reader, dict.Find("ColorSpace"));
    if (cs.kind() == Value::Kind::Name) {
      // A name may stand for an entry in the ColorSpace resources, such as /CS0. If the resources
      // have an entry of that name it wins, even over a device name; otherwise the name is taken
      // as it is.
      Value named = resolved(reader, resolved(reader, resources.Find("ColorSpace")).Find(cs.AsText()));
      if (!named.IsNull()) cs = named;
    }
    l.comps = componentsOf(reader, cs, l.space);
    if (l.comps == 0) return base::Unexpected(base::Error("image colour space is not understood"));
  }
  // Also catches the 0 set above for a depth that does not fit an int.
  if (l.bpc != 1 && l.bpc != 2 && l.bpc != 4 && l.bpc != 8 && l.bpc != 16)
    return base::Unexpected(base::Error("image bit depth is not understood"));
  // The first pair decides for the whole image: [1 0] is inverted, [0 1] is not, and neither is an
  // image without a Decode array.
  Value dec = resolved(reader, dict.Find("Decode"));
  if (dec.kind() == Value::Kind::Array && dec.Items().size() >= 2)
    l.inverted = numOf(&dec.Items()[0]) > numOf(&dec.Items()[1]);
  return l;
}

// Rows are padded to whole bytes: 10 pixels of one 1-bit sample are 10 bits and take 2 bytes,
// while 3 RGB pixels at 8 bits take exactly 9.
int64_t rowBytes(const ImageLayout& l) { return (l.W * l.comps * l.bpc + 7) / 8; }

// Sets every sample under the covered rectangles (unit square, y up) to the
// given component values (0..1).
void paintCovered(std::string& data, const ImageLayout& l, const std::vector<redactRect>& covered,
                  const std::vector<double>& comps) {
  // The caller must have sized `data` to at least stride times H, and `comps` must hold a value
  // for each component; neither is checked here. painted and rewriteInline resize first and take
  // `comps` from fillComponents.
  const int64_t stride = rowBytes(l);
  // The highest sample value at this depth: 1 for 1 bit, 15 for 4, 255 for 8.
  const uint32_t maxv = (l.bpc == 16) ? 0xffff : ((1u << l.bpc) - 1);
  // A sample index within [0, n]: a coordinate beyond the image on either
  // side (or not a number) stops at its edge.
  auto sampleIndex = [](double v, int64_t n) -> int64_t {
    if (std::isnan(v)) return 0;
    return std::clamp<int64_t>(base::FloatToInt<int64_t>(v).value_or(v < 0 ? 0 : n), 0, n);
  };
  for (const redactRect& r : covered) {
    // Rounds outwards, so a sample that is only partly covered is painted whole. With W = 100, X0
    // = 0.255 and X1 = 0.301 give 25 and 31, which paints columns 25 to 30.
    int64_t c0 = sampleIndex(std::floor(r.X0 * l.W), l.W);
    int64_t c1 = sampleIndex(std::ceil(r.X1 * l.W), l.W);
    // Image rows run downwards while the unit square has y up, so the top edge Y1 gives the first
    // row. With H = 200, Y0 = 0.25 and Y1 = 0.5 give rows 100 to 149.
    int64_t r0 = sampleIndex(std::floor((1 - r.Y1) * l.H), l.H);
    int64_t r1 = sampleIndex(std::ceil((1 - r.Y0) * l.H), l.H);
    for (int64_t row = r0; row < r1; ++row) {
      for (int64_t col = c0; col < c1; ++col) {
        for (int k = 0; k < l.comps; ++k) {
          double v = comps[static_cast<size_t>(k)];
          // An inverted Decode array turns samples over when the image is shown, so the stored
          // value is turned over beforehand and the wanted colour comes out.
          if (l.inverted) v = 1 - v;
          uint32_t s = static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * maxv));
          // Counted from the start of the row, since padding makes each row begin on a byte
          // boundary. Column 3 of a 2-bit gray image is at bit 6, in the row's first byte.
          int64_t bit = (col * l.comps + k) * l.bpc;
          size_t at = static_cast<size_t>(row * stride + bit / 8);
          if (l.bpc == 16) {
            // PDF stores 16-bit samples with the high byte first.
            data[at] = static_cast<char>(s >> 8);
            data[at + 1] = static_cast<char>(s & 0xff);
          } else if (l.bpc == 8) {
            data[at] = static_cast<char>(s);
          } else {
            // Samples fill a byte from its high bits down. At 4 bits, column 0 of a gray image has
            // shift 4 and mask 0xF0, column 1 shift 0 and mask 0x0F. The mask keeps the
            // neighbouring samples, which may lie outside the covered area.
            int shift = 8 - l.bpc - static_cast<int>(bit % 8);
            unsigned char byte = static_cast<unsigned char>(data[at]);
            unsigned char m = static_cast<unsigned char>(maxv << shift);
            data[at] = static_cast<char>((byte & ~m) | ((s << shift) & m));
          }
        }
      }
    }
  }
}

// The box colour in the image's colour space; a stencil mask leaves covered
// samples unpainted; other spaces get their lowest values.
std::vector<double> fillComponents(const ImageLayout& l, const std::array<double, 3>& rgb) {
  // A stencil sample of 1 leaves the page unpainted under the default Decode; for [1 0]
  // paintCovered turns it into 0, which then means the same.
  if (l.space == "mask") return {1};
  // Weighs the channels by perceived brightness, so pure red becomes 0.299.
  if (l.space == "gray") return {0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]};
  if (l.space == "rgb") return {rgb[0], rgb[1], rgb[2]};
  if (l.space == "cmyk") {
    // Black is what the brightest channel lacks, and the other inks make up the rest: {1, 0.5, 0}
    // gives k = 0 and {0, 0.5, 1, 0}. Pure black returns early because 1 - k would be a zero
    // divisor.
    double k = 1 - std::max({rgb[0], rgb[1], rgb[2]});
    if (k >= 1) return {0, 0, 0, 1};
    return {(1 - rgb[0] - k) / (1 - k), (1 - rgb[1] - k) / (1 - k), (1 - rgb[2] - k) / (1 - k), k};
  }
  return std::vector<double>(static_cast<size_t>(l.comps), 0);
}

// Carries the redaction of content through one document. walk sets up a redactWalker whose
// callbacks come back here for forms and images, and rewriteForm calls walk again for the form's
// own content, so nested forms recurse. It keeps references to the editor and the document, which
// must both outlive it.
class Redactor {
 public:
  // `doc` is the document `ed` edits, read once. What the walk reads
  // through it (page attributes before the page's own edits, resources,
  // fonts, forms and images by the names the content uses) the edits leave
  // as they were: they only add names to XObject dictionaries, add objects
  // and replace page, annotation and structure entries.
  Redactor(RedactionEditor& ed, const platform::pdf::Document& doc, std::array<double, 3> fill)
      : ed_(ed), doc_(doc), reader_(doc), fill_(fill), cache_(std::make_shared<FormCache>(PaintTableReaders{})) {}

  // The page's forms by name.
  XObjectResolver pageResolver(const Value& resources) const {
    // The form cache is shared between pages, so resolvers made for different pages draw on the
    // same one.
    return makeXObjectResolver(doc_, resources, nullptr, 0, cache_);
  }

  // Rewrites one resource scope's content; `resValue` is the reader's view
  // of the same resources (fonts and colour spaces are read through it).
  base::Result<std::string> walk(std::string_view content, int scope, const Value& resValue,
                                 XObjectResolver resolver, const std::vector<redactRect>& rects,
                                 const PDFMatrix& base, int depth, redactStats& stats);

 private:
  base::Result<std::string> rewriteForm(int scope, const Value& resValue, const XObjectResolver& resolver,
                                        std::string_view name, const XObjectInfo& form,
                                        const std::vector<redactRect>& rects, int depth, redactStats& stats);
  // Returns the image's decoded samples with the covered ones overwritten by `rgb`; used for an
  // image and for its mask alike.
  base::Result<std::string> painted(platform::pdf::Ref ref, const Value& resValue,
                                    const std::vector<redactRect>& covered, const std::array<double, 3>& rgb);
  base::Result<std::string> rewriteImage(int scope, const Value& resValue, std::string_view name,
                                         const std::vector<redactRect>& covered);
  base::Result<std::string> rewriteInline(const Value& resValue, std::string_view image,
                                          const std::vector<redactRect>& covered);
  bool checkInline(const Value& resValue, std::string_view dict, std::string_view data);

  // Edits go to ed_, while reading goes through doc_ and reader_, which show the document as it
  // was before the edits.
  RedactionEditor& ed_;
  const platform::pdf::Document& doc_;
  DocumentObjectReader reader_;
  std::array<double, 3> fill_;
  std::shared_ptr<FormCache> cache_;
};

base::Result<std::string> Redactor::walk(std::string_view content, int scope, const Value& resValue,
                                         XObjectResolver resolver, const std::vector<redactRect>& rects,
                                         const PDFMatrix& base, int depth, redactStats& stats) {
  // The walker takes plain pointers to these three locals, and its callbacks capture others by
  // reference, so `w` must not be used after this call returns.
  std::optional<FontMetricsMap> metrics = extractFontMetricsFromResources(reader_, resValue);
  std::optional<FontEncodings> encodings = extractFontEncodingsFromResources(reader_, resValue);
  RedactFontInfoMap info = fontInfoOf(reader_, resValue);
  redactWalker w;
  w.regions = rects;
  w.fonts = encodings ? &*encodings : nullptr;
  w.metrics = metrics ? &*metrics : nullptr;
  w.fontInfo = &info;
  w.stats = &stats;
  w.depth = depth;
  w.resolver = resolver;
  // The scope and resources are bound here, so a form's name is looked up in the scope whose
  // content draws it. The depth comes from the walker, which is told its own depth above.
  w.rewriteForm = [this, scope, &resValue, resolver, &stats](std::string_view name, const XObjectInfo& form,
                                                             const std::vector<redactRect>& r, int d) {
    return rewriteForm(scope, resValue, resolver, name, form, r, d, stats);
  };
  w.rewriteImage = [this, scope, &resValue](std::string_view name, const std::vector<redactRect>& covered) {
    return rewriteImage(scope, resValue, name, covered);
  };
  // Lets the walker test a candidate end of an inline image, as the letters "EI" can also occur
  // within binary data.
  w.checkInline = [this, &resValue](std::string_view dict, std::string_view data) {
    return checkInline(resValue, dict, data);
  };
  w.rewriteInline = [this, &resValue](std::string_view image, const std::vector<redactRect>& covered) {
    return rewriteInline(resValue, image, covered);
  };
  // Names of the property lists written inline during this walk, noted below as no longer used by
  // name.
  std::set<std::string> inlined;
  // ActualText and Alt can repeat the very text being removed. A marked-content list that has
  // either is written out inline without them; the shared list in the resources is not changed
  // here. No value is returned for a list that has neither.
  w.properties = [this, &resValue, &inlined](std::string_view name) -> std::optional<std::string> {
    Value props = resolved(reader_, resolved(reader_, resValue.Find("Properties")).Find(name));
    if (props.kind() != Value::Kind::Dictionary || (!props.Find("ActualText") && !props.Find("Alt")))
      return std::nullopt;
    // Optional content must stay named; it carries no replacement text.
    if (isName(props.Find("Type"), "OCG") || isName(props.Find("Type"), "OCMD")) return std::nullopt;
    // Inline, only direct values can be written.
    std::string out = "<<";
    for (const auto& [k, v] : props.Entries()) {
      if (k == "ActualText" || k == "Alt") continue;
      std::string text = platform::pdf::ValueText(v);
      // References may not stand in a content stream's inline dictionary. The search for " R" also
      // catches those nested in arrays or dictionaries, such as [12 0 R]; it is a plain text test,
      // so a string holding those two characters is left out too.
      if (v.kind() == Value::Kind::Reference || text.find(" R") != std::string::npos) continue;
      out += " " + platform::pdf::NameText(k) + " " + text;
    }
    inlined.insert(std::string(name));
    return out + " >>";
  };
  // The counts run on across pages and forms, so a copy is needed to tell what this walk changed.
  redactStats before = stats;
  base::Result<std::string> out = redactContentStream(content, w, base);
  if (!out) return out;
  std::set<std::string> names;
  // A name the copy lacks is looked up as zero, so one that first appears during this walk counts
  // as changed. Nested forms add to the same counts and are included.
  for (auto& [n, c] : stats.removedXObjects)
    if (before.removedXObjects[n] != c) names.insert(n);
  for (auto& [n, c] : stats.rewrittenXObjects)
    if (before.rewrittenXObjects[n] != c) names.insert(n);
  // Reached only after a successful rewrite. The names are noted as candidates; the XObjects
  // themselves go in DropUnusedXObjects, once the pages are done.
  ed_.NoteUnused(scope, "XObject", names);
  ed_.NoteUnused(scope, "Properties", inlined);
  return out;
}

// Redacts one placement of a form by working on a copy: BeginFormCopy opens a scope for it, walk
// rewrites the content in that scope, and FinishFormCopy stores the result. The walk starts from
// the identity matrix, so `rects` must already be in the form's own coordinates.
base::Result<std::string> Redactor::rewriteForm(int scope, const Value& resValue, const XObjectResolver& resolver,
                                                std::string_view name, const XObjectInfo& info,
                                                const std::vector<redactRect>& rects, int depth,
                                                redactStats& stats) {
  if (!info.Content) return base::Unexpected(base::Error("form content is not readable"));
  std::optional<platform::pdf::Ref> ref = ed_.XObjectRef(scope, name);
  if (!ref) return base::Unexpected(base::Error("form is no stream"));
  // The copy gets its own resources (and XObject dictionary), so that what
  // it no longer draws can leave it without touching the original form,
  // which other placements may still draw.
  FV_ASSIGN_OR_RETURN(int copyScope, ed_.BeginFormCopy(scope, name));
  // Read from the original form, whose resource names the copied content still uses. The edits for
  // what it draws go to copyScope instead.
  Value formDict = resolvedRef(reader_, *ref);
  const Value* own = formDict.Find("Resources");
  Value formRes = own ? resolved(reader_, own) : Value::Null();
  // The resources and the resolver must be chosen together, or fonts would be measured from one
  // set and XObjects looked up in another.
  bool hasOwn = formRes.kind() == Value::Kind::Dictionary;
  // Without resources of its own the form draws with its placer's.
  FV_ASSIGN_OR_RETURN(std::string out, walk(*info.Content, copyScope, hasOwn ? formRes : resValue,
                                            hasOwn ? info.Resources.resolver : resolver, rects,
                                            {1, 0, 0, 1, 0, 0}, depth, stats));
  return ed_.FinishFormCopy(scope, name, copyScope, out);
}

base::Result<std::string> Redactor::painted(platform::pdf::Ref ref, const Value& resValue,
                                            const std::vector<redactRect>& covered,
                                            const std::array<double, 3>& rgb) {
  // A mask is passed in here by its own reference, so its size and depth are read from its own
  // dictionary and may differ from those of the image it belongs to.
  Value dict = resolvedRef(reader_, ref);
  FV_ASSIGN_OR_RETURN(ImageLayout l, layoutOf(reader_, dict, resValue));
  FV_ASSIGN_OR_RETURN(std::string data, ed_.DecodeAll(ref, kMaxRedactStreamBytes));
  // Data shorter than the layout needs is an error, since paintCovered would write beyond its end.
  // Surplus bytes after the last row are cut off, so none of the original data is carried along
  // there.
  const int64_t need = rowBytes(l) * l.H;
  if (static_cast<int64_t>(data.size()) < need)
    return base::Unexpected(base::Error("image data is shorter than its size"));
  data.resize(static_cast<size_t>(need));
  paintCovered(data, l, covered, fillComponents(l, rgb));
  return data;
}

// Adds a repainted copy of the image under this scope. The original object stays as it is, since
// other placements may still draw it uncovered.
base::Result<std::string> Redactor::rewriteImage(int scope, const Value& resValue, std::string_view name,
                                                 const std::vector<redactRect>& covered) {
  std::optional<platform::pdf::Ref> ref = ed_.XObjectRef(scope, name);
  if (!ref) return base::Unexpected(base::Error("no such image"));
  Value dict = resolvedRef(reader_, *ref);
  if (!isName(dict.Find("Subtype"), "Image")) return base::Unexpected(base::Error("not an image"));
  // The image is painted before its mask is looked at; any failure returns before a copy is added.
  FV_ASSIGN_OR_RETURN(std::string data, painted(*ref, resValue, covered, fill_));
  std::optional<std::string> mask;
  const Value* smask = dict.Find("SMask");
  const Value* stencil = dict.Find("Mask");
  // A Mask can also be an array of colour key ranges. That holds no samples, so only a reference
  // to a stream counts as a mask to repaint.
  bool smaskStream = smask && smask->kind() == Value::Kind::Reference;
  bool stencilStream = stencil && stencil->kind() == Value::Kind::Reference;
  if (smaskStream && stencilStream) return base::Unexpected(base::Error("image has two masks"));
  if (smaskStream || stencilStream) {
    // A mask spans the same unit square as its image, so the same rectangles apply. Black makes a
    // soft mask's covered samples 0, fully transparent, and a stencil's covered samples masked
    // out, so the old shape beneath the region is gone as well.
    FV_ASSIGN_OR_RETURN(std::string m, painted((smaskStream ? smask : stencil)->AsRef(), resValue, covered, {0, 0, 0}));
    mask = std::move(m);
  }
  return ed_.AddImageCopy(scope, name, std::move(data), std::move(mask));
}

// Accepts the data only if it decodes to exactly the length the dictionary calls for: a gray image
// of 10 by 4 pixels at 1 bit must give 2 * 4 = 8 bytes. A cut at a false "EI" is unlikely to pass,
// and a dictionary that can't be read fails outright.
bool Redactor::checkInline(const Value& resValue, std::string_view dictText, std::string_view data) {
  auto dict = ed_.InlineImageDict(dictText);
  if (!dict) return false;
  auto l = layoutOf(reader_, *dict, resValue);
  if (!l) return false;
  auto decoded = ed_.DecodeInline(dictText, data, kMaxRedactStreamBytes);
  return decoded && static_cast<int64_t>(decoded->size()) == rowBytes(*l) * l->H;
}

base::Result<std::string> Redactor::rewriteInline(const Value& resValue, std::string_view image,
                                                  const std::vector<redactRect>& covered) {
  // image runs from "BI" to "EI"; its end was confirmed by checkInline.
  size_t id = std::string_view::npos;
  // Starts past "BI" and wants a whitespace or delimiter before ID and whitespace after it, so the
  // same letters within a longer word are passed over.
  for (size_t p = 2; p + 2 < image.size(); ++p) {
    unsigned char before = static_cast<unsigned char>(image[p - 1]);
    if (image[p] == 'I' && image[p + 1] == 'D' && (isWhitespace(before) || isDelimiter(before)) &&
        isWhitespace(static_cast<unsigned char>(image[p + 2]))) {
      id = p;
      break;
    }
  }
  // The shortest tail is "ID", one whitespace and "EI", five bytes. This keeps the length in the
  // data's substr below from wrapping round.
  if (id == std::string_view::npos || image.size() < id + 5) return base::Unexpected(base::Error("no image data"));
  std::string_view dictText = image.substr(2, id - 2);
  // Exactly one whitespace follows ID and is no part of the data. Whitespace before the final EI
  // is still included.
  std::string_view data = image.substr(id + 3, image.size() - 2 - (id + 3));
  FV_ASSIGN_OR_RETURN(Value dict, ed_.InlineImageDict(dictText));
  FV_ASSIGN_OR_RETURN(ImageLayout l, layoutOf(reader_, dict, resValue));
  FV_ASSIGN_OR_RETURN(std::string decoded, ed_.DecodeInline(dictText, data, kMaxRedactStreamBytes));
  const int64_t need = rowBytes(l) * l.H;
  if (static_cast<int64_t>(decoded.size()) < need)
    return base::Unexpected(base::Error("image data is shorter than its size"));
  decoded.resize(static_cast<size_t>(need));
  paintCovered(decoded, l, covered, fillComponents(l, fill_));
  // Written in hex so that no byte sequence of the data can end it early.
  std::string out = "BI";
  for (const auto& [k, v] : dict.Entries()) {
    // The samples are now decoded and painted, so the old filters no longer apply; a single hex
    // filter is written in their place.
    if (k == "Filter" || k == "DecodeParms") continue;
    out += " " + platform::pdf::NameText(k) + " " + platform::pdf::ValueText(v);
  }
  out += " /Filter /ASCIIHexDecode ID\n";
  out += hexStringToken(decoded).substr(1);  // the digits and the closing '>' (end of data)
  out += "\nEI";
  return out;
}

}  // namespace

// Scales the regions to points and turns them over, as they measure y down from the top of the
// page while the rectangles have y up. With height 800, Y = 10 and Height = 20 the rectangle runs
// from 800 - 30k to 800 - 10k.
std::vector<redactRect> redactRegionRects(const std::vector<RedactRegion>& regions, double height) {
  const double k = kRedactPointsPerMM;
  std::vector<redactRect> out;
  for (const RedactRegion& r : regions)
    out.push_back({r.X * k, height - (r.Y + r.Height) * k, (r.X + r.Width) * k, height - r.Y * k});
  return out;
}

// The box is drawn opaque, so an alpha darkens the colour as if it lay over black: white at alpha
// 128 gives about 0.5 in each channel. An empty string gives black.
std::array<double, 3> redactionFill(std::string_view color) {
  if (color.empty()) return {0, 0, 0};
  NRGBA c = parseColor(color);
  const double a = c.A / 255.0;
  return {c.R / 255.0 * a, c.G / 255.0 * a, c.B / 255.0 * a};
}

// The rectangles are in visible-page coordinates, while the tokens are written in the page's user
// space; hence the inverse of `base`. If `base` has no inverse, the result is empty and no box is
// drawn.
std::string redactionBoxTokens(const std::vector<redactRect>& rects, std::string_view color, const PDFMatrix& base) {
  InvertedMatrix inv = invertMatrix(base);
  if (!inv.OK) return "";
  std::array<double, 3> f = redactionFill(color);
  // The leading newline keeps "q" apart from the last token of the content it is appended to. The
  // q and Q pair confines the colour change.
  std::string out = "\nq\n";
  out += formatPDFNumber(f[0]) + " " + formatPDFNumber(f[1]) + " " + formatPDFNumber(f[2]) + " rg\n";
  for (const redactRect& r : rects) {
    // The inverse may rotate or flip the page, so the box is taken again from the transformed
    // corners before its width and height are worked out.
    PDFBox b = transformRectByMatrix({r.X0, r.Y0, r.X1, r.Y1}, inv.M);
    out += formatPDFNumber(b[0]) + " " + formatPDFNumber(b[1]) + " " + formatPDFNumber(b[2] - b[0]) + " " +
           formatPDFNumber(b[3] - b[1]) + " re f\n";
  }
  out += "Q\n";
  return out;
}

// One limit for both ways in: parseRedactRegions applies it to the text, ReadRedactRegions to a
// value that has already been parsed.
constexpr std::size_t kMaxRedactRegionsJSONBytes = std::size_t{16} << 20;
static base::Result<std::vector<RedactRegion>> readRedactRegions(const base::Json& j);

base::Result<std::vector<RedactRegion>> parseRedactRegions(std::string_view json) {
  FV_ASSIGN_OR_RETURN(base::Json j, base::ParseJson(json, kMaxRedactRegionsJSONBytes));
  return readRedactRegions(j);
}

base::Result<std::vector<RedactRegion>> ReadRedactRegions(const base::Json& j) {
  FV_TRY(base::JsonWithinLimit(j, kMaxRedactRegionsJSONBytes));
  return readRedactRegions(j);
}

// One entry that is no object rejects the whole list. A number that is missing or of another type
// reads as 0 instead, so a region without a width passes here and is skipped later by
// redactPDFBytes.
static base::Result<std::vector<RedactRegion>> readRedactRegions(const base::Json& j) {
  if (!j.is_array()) return base::Unexpected(base::Error("redaction regions must be a JSON array"));
  std::vector<RedactRegion> out;
  for (const base::Json& e : j) {
    if (!e.is_object()) return base::Unexpected(base::Error("a redaction region must be a JSON object"));
    RedactRegion r;
    auto num = [&](const char* k) -> double {
      auto it = e.find(k);
      return it != e.end() && it->is_number() ? it->get<double>() : 0;
    };
    // A page number no int holds names no page: it is skipped like any
    // other page the document does not have.
    r.Page = base::FloatToInt<int>(num("page")).value_or(0);
    r.X = num("x");
    r.Y = num("y");
    r.Width = num("width");
    r.Height = num("height");
    out.push_back(r);
  }
  return out;
}

std::string redactReportJSON(const RedactReport& r) { return base::JsonCompact(redactReportToJson(r)); }

// An empty list of warnings is written as null, not as an empty array, so readers of the report
// must accept both.
base::Json redactReportToJson(const RedactReport& r) {
  base::Json j = base::Json::object();
  j["pages_affected"] = r.PagesAffected;
  j["text_runs_redacted"] = r.TextRunsRedacted;
  j["glyphs_removed"] = r.GlyphsRemoved;
  j["images_removed"] = r.ImagesRemoved;
  j["paths_removed"] = r.PathsRemoved;
  j["annotations_removed"] = r.AnnotationsRemoved;
  if (r.Warnings.empty()) j["warnings"] = nullptr;
  else j["warnings"] = r.Warnings;
  return j;
}

// Redacts a document held in memory. Each affected page has its content walked, then its
// annotations, thumbnail and structure text dealt with; unused XObjects go after the last page,
// and the result is written and optimised. A failure on any page fails the whole call, so no
// partly redacted document is returned.
base::Result<std::pair<std::string, RedactReport>> redactPDFBytes(std::string_view data,
                                                                  const std::vector<RedactRegion>& regions,
                                                                  const RedactOptions& options,
                                                                  const PDFConfig& config) {
  using Out = std::pair<std::string, RedactReport>;
  if (data.empty()) return base::Unexpected(base::Error("no PDF data supplied"));
  if (static_cast<int64_t>(data.size()) > kMaxRedactBytes)
    return base::Unexpected(base::Errorf("pdf exceeds the %d MiB redaction limit", kMaxRedactBytes >> 20));
  if (regions.empty()) return base::Unexpected(base::Error("no redaction regions supplied"));
  auto docR = platform::pdf::Document::FromBytes(data);
  if (!docR) return base::Unexpected(base::Errorf("read pdf: %w", docR.error()));
  if (auto st = docR->Validate(); !st) return base::Unexpected(base::Errorf("read pdf: %w", st.error()));
  const platform::pdf::Document& doc = *docR;
  auto edR = RedactionEditor::Edit(doc);
  if (!edR) return base::Unexpected(base::Errorf("read pdf: %w", edR.error()));
  RedactionEditor& ed = *edR;
  auto countR = ed.PageCount();
  if (!countR) return base::Unexpected(base::Errorf("read pdf: %w", countR.error()));
  const int count = *countR;
  if (count == 0) return base::Unexpected(base::Error("pdf has no pages"));
  // Groups the regions so that a page is walked once with all of its rectangles, in ascending page
  // order.
  std::map<int, std::vector<RedactRegion>> byPage;
  for (const RedactRegion& r : regions) {
    // Written as "not greater than zero" so that a NaN size is skipped too. Pages count from 1.
    if (!(r.Width > 0) || !(r.Height > 0) || r.Page < 1 || r.Page > count) continue;
    byPage[r.Page].push_back(r);
  }
  // Having nothing to redact is an error, so the caller does not get an unchanged document back as
  // though it had been redacted.
  if (byPage.empty()) return base::Unexpected(base::Error("no redaction regions fall on a page of this document"));

  RedactReport report;
  redactStats stats;
  Redactor red(ed, doc, redactionFill(options.FillColor));
  for (auto& [number, rs] : byPage) {
    // The lambda lets the early returns of the macros leave this page's work only, so that the
    // page number can be added to the error below.
    auto r = [&]() -> base::Result<bool> {
      auto attrs = doc.PageAttributesOf(number);
      if (!attrs) return base::Unexpected(base::Errorf("read page dict: %w", attrs.error()));
      PageGeometry g = visiblePageGeometry(&*attrs);
      // Uses the height of the visible page, so regions are measured from the edge a reader sees.
      std::vector<redactRect> rects = redactRegionRects(rs, g.Height);
      FV_ASSIGN_OR_RETURN(int scope, ed.PageScope(number));
      auto content = ed.PageContent(number, kMaxRedactStreamBytes);
      if (!content) return base::Unexpected(base::Errorf("extract content: %w", content.error()));
      FV_ASSIGN_OR_RETURN(std::string out, red.walk(*content, scope, attrs->Resources,
                                                    red.pageResolver(attrs->Resources), rects, g.Base, 0, stats));
      // Added after the walk, so the boxes are not taken for content that the regions cover.
      if (options.DrawBox) out += redactionBoxTokens(rects, options.FillColor, g.Base);
      if (auto st = ed.ReplacePageContent(number, out); !st)
        return base::Unexpected(base::Errorf("replace content: %w", st.error()));
      auto removed = ed.RemoveAnnotations(number, [&](const platform::pdf::Box& b) {
        // An annotation's box is in user space, so it is brought into visible-page coordinates
        // before being compared with the rectangles. One overlapping rectangle is enough to remove
        // it.
        PDFBox v = transformRectByMatrix({b.X0, b.Y0, b.X1, b.Y1}, g.Base);
        for (const redactRect& rr : rects)
          if (redactOverlaps(v, rr)) return true;
        return false;
      });
      if (!removed) return base::Unexpected(base::Errorf("remove annotations: %w", removed.error()));
      report.AnnotationsRemoved += *removed;
      FV_TRY(ed.StripThumbnail(number));
      // Takes the marked-content ids that the walk recorded for this page, so it has to follow the
      // walk.
      FV_TRY(ed.DropStructureText(number, stats.removedMCIDs));
      // These ids are numbered anew on each page: id 3 here is not id 3 on the next page, so a
      // leftover would drop the wrong structure text there.
      stats.removedMCIDs.clear();
      return true;
    }();
    if (!r) return base::Unexpected(base::Errorf("page %d: %v", number, r.error()));
    ++report.PagesAffected;
  }
  // Has to wait for the last page, since an XObject that one page no longer draws may still be
  // drawn by another.
  if (auto st = ed.DropUnusedXObjects(kMaxRedactStreamBytes); !st) return base::Unexpected(st.error());
  report.TextRunsRedacted = stats.textRuns;
  report.GlyphsRemoved = stats.glyphs;
  report.ImagesRemoved = stats.images;
  report.PathsRemoved = stats.paths;
  report.Warnings = stats.warnings;

  auto written = ed.Write();
  if (!written) return base::Unexpected(base::Errorf("write redacted pdf: %w", written.error()));
  // Optimising is optional: if it fails, the written document, already redacted, is returned with
  // a warning in the report.
  auto optimised = optimizePDFBytes(*written, config);
  if (!optimised) {
    report.Warnings.push_back(base::Sprintf("post-redaction optimize: %v", optimised.error()));
    return Out{std::move(*written), std::move(report)};
  }
  return Out{std::move(*optimised), std::move(report)};
}

// Redacts the content of a single page and returns it with its counts, without writing a document.
// The rectangles are taken as already in visible-page points, no boxes are added and annotations
// are not touched; covered image samples become black.
base::Result<RedactedContent> redactPageContent(std::string_view data, int page, const std::vector<redactRect>& rects) {
  if (data.empty()) return base::Unexpected(base::Error("no PDF data supplied"));
  auto docR = platform::pdf::Document::FromBytes(data);
  if (!docR) return base::Unexpected(base::Errorf("read pdf: %w", docR.error()));
  const platform::pdf::Document& doc = *docR;
  FV_ASSIGN_OR_RETURN(RedactionEditor ed, RedactionEditor::Edit(doc));
  FV_ASSIGN_OR_RETURN(int count, ed.PageCount());
  if (page < 1 || page > count) return base::Unexpected(base::Errorf("page %d out of range", page));
  FV_ASSIGN_OR_RETURN(platform::pdf::PageAttributes attrs, doc.PageAttributesOf(page));
  PageGeometry g = visiblePageGeometry(&attrs);
  Redactor red(ed, doc, {0, 0, 0});
  FV_ASSIGN_OR_RETURN(int scope, ed.PageScope(page));
  FV_ASSIGN_OR_RETURN(std::string content, ed.PageContent(page, kMaxRedactStreamBytes));
  RedactedContent result;
  FV_ASSIGN_OR_RETURN(result.Content, red.walk(content, scope, attrs.Resources, red.pageResolver(attrs.Resources),
                                               rects, g.Base, 0, result.Stats));
  return result;
}

// Reports the same geometry that redaction itself works with, so a caller can build rectangles for
// redactPageContent that match.
base::Result<RedactPageGeometry> redactPageGeometry(std::string_view data, int page) {
  FV_ASSIGN_OR_RETURN(platform::pdf::Document doc, platform::pdf::Document::FromBytes(data));
  FV_ASSIGN_OR_RETURN(int count, doc.PageCount());
  if (page < 1 || page > count) return base::Unexpected(base::Errorf("page %d out of range", page));
  FV_ASSIGN_OR_RETURN(platform::pdf::PageAttributes attrs, doc.PageAttributesOf(page));
  PageGeometry g = visiblePageGeometry(&attrs);
  return RedactPageGeometry{g.Width, g.Height, g.Base};
}

base::Result<std::pair<std::string, RedactReport>> RedactPDF(std::string_view data,
                                                             const std::vector<RedactRegion>& regions,
                                                             const RedactOptions& options, const PDFConfig& config) {
  using Out = std::pair<std::string, RedactReport>;
  return recoverPanic(kLabelPDFRedaction,
                      [&]() -> base::Result<Out> { return redactPDFBytes(data, regions, options, config); });
}

// Reads the whole input before anything is written and writes only once redaction has succeeded,
// so a failure up to then leaves an existing output file as it was.
base::Result<RedactReport> RedactPDFFile(const std::filesystem::path& input, const std::filesystem::path& output,
                                         const std::vector<RedactRegion>& regions, const RedactOptions& options,
                                         const PDFConfig& config) {
  FV_ASSIGN_OR_RETURN(std::string data, safepath::ReadFileLimit(input.string(), kMaxRedactBytes));
  FV_ASSIGN_OR_RETURN(auto result, RedactPDF(data, regions, options, config));
  base::WriteOptions w;
  // Readable and writable by the owner only.
  w.mode = 0600;
  if (auto st = base::WriteFileAtomic(output, result.first, w); !st)
    return base::Unexpected(base::Errorf("write %s: %w", output.string(), st.error()));
  return std::move(result.second);
}

}  // namespace folivant::pdf
