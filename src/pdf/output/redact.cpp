// The redaction driver on the PDF processing library: pages, resources,
// form and image copies, annotations and the form field tree, writing.
#include "pdf/output/redact.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "base/files.h"
#include "base/json_value.h"
#include "pdf/content/encodings.h"
#include "pdf/content/metrics.h"
#include "pdf/content/document_reader.h"
#include "pdf/content/page_geometry.h"
#include "pdf/content/xobjects.h"
#include "platform/pdf/document.h"
#include "pdf/content/tokenizer.h"
#include "pdf/content/tokens.h"
#include "pdf/output/merge.h"
#include "pdf/render/renderer.h"
#include "safepath/safepath.h"

namespace folivant::pdf {

namespace {

using QOH = QPDFObjectHandle;

// The decode limit of one content stream, form or image.
constexpr std::size_t kMaxRedactStreamBytes = std::size_t{256} << 20;

template <class F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    return base::Unexpected(base::Error(e.what()));
  } catch (...) {
    return base::Unexpected(base::Error("unknown PDF library failure"));
  }
}

// Collects bytes up to a limit.
class BoundedSink final : public Pipeline {
 public:
  explicit BoundedSink(std::size_t limit) : Pipeline("redaction", nullptr), limit_(limit) {}
  void write(unsigned char const* data, size_t len) override {
    if (len > limit_ - out_.size()) throw std::length_error("decoded stream exceeds its limit");
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  std::string take() { return std::move(out_); }

 private:
  std::size_t limit_;
  std::string out_;
};

base::Result<std::string> decodeStream(QOH stream, qpdf_stream_decode_level_e level) {
  return guarded([&]() -> base::Result<std::string> {
    BoundedSink sink(kMaxRedactStreamBytes);
    if (!stream.pipeStreamData(&sink, 0, level, false, false))
      return base::Unexpected(base::Error("stream data does not decode"));
    return sink.take();
  });
}

double numOf(QOH h) { return h.isNumber() ? h.getNumericValue() : 0; }

std::optional<PDFBox> boxOf(QOH h) {
  if (!h.isArray() || h.getArrayNItems() < 4) return std::nullopt;
  PDFBox b{};
  for (int i = 0; i < 4; ++i) {
    QOH v = h.getArrayItem(i);
    if (!v.isNumber()) return std::nullopt;
    b[static_cast<size_t>(i)] = v.getNumericValue();
  }
  return PDFBox{std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
}

PDFMatrix matrixOf(QOH h) {
  PDFMatrix m = {1, 0, 0, 1, 0, 0};
  if (!h.isArray() || h.getArrayNItems() < 6) return m;
  for (int i = 0; i < 6; ++i) m[static_cast<size_t>(i)] = numOf(h.getArrayItem(i));
  return m;
}

Value refValue(QOH h) { return Value::Reference({h.getObjectID(), h.getGeneration()}); }

// How each font resource is measured beyond its widths.
RedactFontInfoMap fontInfoOf(QOH resources) {
  RedactFontInfoMap out;
  if (!resources.isDictionary()) return out;
  QOH fonts = resources.getKey("/Font");
  if (!fonts.isDictionary()) return out;
  for (auto& [key, font] : fonts.ditems()) {
    if (!font.isDictionary()) continue;
    redactFontInfo info;
    std::string sub = font.getKey("/Subtype").isName() ? font.getKey("/Subtype").getName() : "";
    if (sub == "/Type0") {
      QOH enc = font.getKey("/Encoding");
      // Identity-H splits codes into two bytes along a horizontal line; an
      // embedded CMap splits them by its code-space ranges. Predefined
      // CMaps and vertical writing cannot be measured here.
      if (enc.isStream()) {
        QOH wmode = enc.getDict().getKey("/WMode");
        auto program = decodeStream(enc, qpdf_dl_generalized);
        std::optional<redactCMap> cm = program ? parseRedactCMap(*program) : std::nullopt;
        if (cm && !(wmode.isInteger() && wmode.getIntValue() == 1) && !enc.getDict().hasKey("/UseCMap"))
          info.cmap = std::make_shared<const redactCMap>(std::move(*cm));
        else
          info.uncertain = true;
      } else {
        info.uncertain = !(enc.isName() && enc.getName() == "/Identity-H");
      }
    } else {
      QOH widths = font.getKey("/Widths");
      info.uncertain = !widths.isArray() || widths.getArrayNItems() == 0;
      if (sub == "/Type3") {
        PDFMatrix fm = matrixOf(font.getKey("/FontMatrix"));
        if (fm[1] != 0 || fm[2] != 0 || fm[0] == 0 || fm[3] == 0) info.uncertain = true;
        info.scale = fm[0];
        if (auto bb = boxOf(font.getKey("/FontBBox")); bb && (*bb)[3] > (*bb)[1]) {
          double a = (*bb)[1] * fm[3], b = (*bb)[3] * fm[3];
          info.descent = std::min(a, b);
          info.ascent = std::max(a, b);
        }
      }
    }
    out[key.substr(1)] = info;
  }
  return out;
}

// ---- images ----

struct ImageLayout {
  int64_t W = 0, H = 0;
  int comps = 1, bpc = 8;
  bool mask = false;
  bool inverted = false;  // a Decode array that starts high
  std::string space;      // "gray", "rgb", "cmyk" or "other"
};

int componentsOf(QOH cs, std::string& space) {
  if (cs.isName()) {
    std::string n = cs.getName();
    if (n == "/DeviceGray" || n == "/CalGray" || n == "/G") return space = "gray", 1;
    if (n == "/DeviceRGB" || n == "/CalRGB" || n == "/RGB") return space = "rgb", 3;
    if (n == "/DeviceCMYK" || n == "/CMYK") return space = "cmyk", 4;
    if (n == "/Lab") return space = "other", 3;
    return 0;
  }
  if (cs.isArray() && cs.getArrayNItems() >= 1 && cs.getArrayItem(0).isName()) {
    std::string n = cs.getArrayItem(0).getName();
    if (n == "/Indexed" || n == "/I") return space = "other", 1;
    if (n == "/ICCBased" && cs.getArrayNItems() >= 2) {
      QOH s = cs.getArrayItem(1);
      int k = s.isStream() && s.getDict().getKey("/N").isInteger() ? static_cast<int>(s.getDict().getKey("/N").getIntValue()) : 0;
      space = k == 1 ? "gray" : k == 3 ? "rgb" : k == 4 ? "cmyk" : "other";
      return k;
    }
    if (n == "/CalGray") return space = "gray", 1;
    if (n == "/CalRGB") return space = "rgb", 3;
    if (n == "/Lab") return space = "other", 3;
    if (n == "/Separation") return space = "other", 1;
    if (n == "/DeviceN" && cs.getArrayNItems() >= 2 && cs.getArrayItem(1).isArray())
      return space = "other", cs.getArrayItem(1).getArrayNItems();
  }
  return 0;
}

base::Result<ImageLayout> layoutOf(QOH dict, QOH resources) {
  ImageLayout l;
  auto get = [&](const char* a, const char* b) {
    QOH v = dict.getKey(a);
    return v.isNull() && b ? dict.getKey(b) : v;
  };
  QOH w = get("/Width", "/W"), h = get("/Height", "/H");
  if (!w.isInteger() || !h.isInteger() || w.getIntValue() <= 0 || h.getIntValue() <= 0 ||
      w.getIntValue() > 1 << 20 || h.getIntValue() > 1 << 20)
    return base::Unexpected(base::Error("image has no usable size"));
  l.W = w.getIntValue();
  l.H = h.getIntValue();
  QOH im = get("/ImageMask", "/IM");
  l.mask = im.isBool() && im.getBoolValue();
  if (l.mask) {
    l.comps = 1;
    l.bpc = 1;
    l.space = "mask";
  } else {
    QOH bpc = get("/BitsPerComponent", "/BPC");
    l.bpc = bpc.isInteger() ? static_cast<int>(bpc.getIntValue()) : 8;
    QOH cs = get("/ColorSpace", "/CS");
    if (cs.isName() && resources.isDictionary() && resources.getKey("/ColorSpace").isDictionary()) {
      QOH named = resources.getKey("/ColorSpace").getKey(cs.getName());
      if (!named.isNull()) cs = named;
    }
    l.comps = componentsOf(cs, l.space);
    QOH filter = get("/Filter", "/F");
    bool jpx = (filter.isName() && filter.getName() == "/JPXDecode");
    if (l.comps == 0 && !jpx) return base::Unexpected(base::Error("image colour space is not understood"));
  }
  if (l.bpc != 1 && l.bpc != 2 && l.bpc != 4 && l.bpc != 8 && l.bpc != 16)
    return base::Unexpected(base::Error("image bit depth is not understood"));
  QOH dec = get("/Decode", "/D");
  if (dec.isArray() && dec.getArrayNItems() >= 2) l.inverted = numOf(dec.getArrayItem(0)) > numOf(dec.getArrayItem(1));
  return l;
}

int64_t rowBytes(const ImageLayout& l) { return (l.W * l.comps * l.bpc + 7) / 8; }

// Sets every sample under the covered rectangles (unit square, y up) to the
// given component values (0..1).
void paintCovered(std::string& data, const ImageLayout& l, const std::vector<redactRect>& covered,
                  const std::vector<double>& comps) {
  const int64_t stride = rowBytes(l);
  const uint32_t maxv = (l.bpc == 16) ? 0xffff : ((1u << l.bpc) - 1);
  for (const redactRect& r : covered) {
    int64_t c0 = std::clamp<int64_t>(static_cast<int64_t>(std::floor(r.X0 * l.W)), 0, l.W);
    int64_t c1 = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(r.X1 * l.W)), 0, l.W);
    int64_t r0 = std::clamp<int64_t>(static_cast<int64_t>(std::floor((1 - r.Y1) * l.H)), 0, l.H);
    int64_t r1 = std::clamp<int64_t>(static_cast<int64_t>(std::ceil((1 - r.Y0) * l.H)), 0, l.H);
    for (int64_t row = r0; row < r1; ++row) {
      for (int64_t col = c0; col < c1; ++col) {
        for (int k = 0; k < l.comps; ++k) {
          double v = comps[static_cast<size_t>(k)];
          if (l.inverted) v = 1 - v;
          uint32_t s = static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * maxv));
          int64_t bit = (col * l.comps + k) * l.bpc;
          int64_t at = row * stride + bit / 8;
          if (l.bpc == 16) {
            data[static_cast<size_t>(at)] = static_cast<char>(s >> 8);
            data[static_cast<size_t>(at + 1)] = static_cast<char>(s & 0xff);
          } else if (l.bpc == 8) {
            data[static_cast<size_t>(at)] = static_cast<char>(s);
          } else {
            int shift = 8 - l.bpc - static_cast<int>(bit % 8);
            unsigned char byte = static_cast<unsigned char>(data[static_cast<size_t>(at)]);
            unsigned char m = static_cast<unsigned char>(maxv << shift);
            byte = static_cast<unsigned char>((byte & ~m) | ((s << shift) & m));
            data[static_cast<size_t>(at)] = static_cast<char>(byte);
          }
        }
      }
    }
  }
}

// The box colour in the image's colour space; a stencil mask leaves covered
// samples unpainted; other spaces get their lowest values.
std::vector<double> fillComponents(const ImageLayout& l, const std::array<double, 3>& rgb) {
  if (l.space == "mask") return {1};
  if (l.space == "gray") return {0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]};
  if (l.space == "rgb") return {rgb[0], rgb[1], rgb[2]};
  if (l.space == "cmyk") {
    double k = 1 - std::max({rgb[0], rgb[1], rgb[2]});
    if (k >= 1) return {0, 0, 0, 1};
    return {(1 - rgb[0] - k) / (1 - k), (1 - rgb[1] - k) / (1 - k), (1 - rgb[2] - k) / (1 - k), k};
  }
  return std::vector<double>(static_cast<size_t>(l.comps), 0);
}

// A copy of image stream `img` with its covered samples painted (its soft
// mask or stencil mask likewise), registered as a new object.
base::Result<QOH> paintedImageCopy(QPDF& q, QOH img, QOH resources, const std::vector<redactRect>& covered,
                                   const std::array<double, 3>& rgb, int level) {
  if (!img.isStream()) return base::Unexpected(base::Error("image is no stream"));
  QOH dict = img.getDict();
  FV_ASSIGN_OR_RETURN(ImageLayout l, layoutOf(dict, resources));
  FV_ASSIGN_OR_RETURN(std::string data, decodeStream(img, qpdf_dl_all));
  // JPEG 2000 data carries its own colour layout.
  if (l.comps == 0) return base::Unexpected(base::Error("image data cannot be decoded"));
  const int64_t need = rowBytes(l) * l.H;
  if (static_cast<int64_t>(data.size()) < need)
    return base::Unexpected(base::Error("image data is shorter than its size"));
  data.resize(static_cast<size_t>(need));
  paintCovered(data, l, covered, fillComponents(l, rgb));
  return guarded([&]() -> base::Result<QOH> {
    QOH copy = QOH::newStream(&q, data);
    QOH cd = copy.getDict();
    for (auto& [key, v] : dict.ditems()) {
      if (key == "/Filter" || key == "/DecodeParms" || key == "/Length" || key == "/Metadata") continue;
      cd.replaceKey(key, v);
    }
    for (const char* key : {"/SMask", "/Mask"}) {
      QOH m = dict.getKey(key);
      if (!m.isStream() || level > 0) continue;
      auto mc = paintedImageCopy(q, m, resources, covered, {0, 0, 0}, level + 1);
      if (!mc) return base::Unexpected(base::Errorf("mask: %w", mc.error()));
      cd.replaceKey(key, *mc);
    }
    return q.makeIndirectObject(copy);
  });
}

// ---- inline images ----

struct InlineImage {
  std::string dictText;   // between BI and ID
  std::string data;       // the image data
  QOH dict;               // the dictionary with full key names
};

std::string fullKey(const std::string& k) {
  static const std::map<std::string, std::string> keys = {
      {"/BPC", "/BitsPerComponent"}, {"/CS", "/ColorSpace"}, {"/D", "/Decode"}, {"/DP", "/DecodeParms"},
      {"/F", "/Filter"},             {"/H", "/Height"},      {"/IM", "/ImageMask"}, {"/I", "/Interpolate"},
      {"/W", "/Width"}};
  auto it = keys.find(k);
  return it == keys.end() ? k : it->second;
}

QOH fullFilterName(QOH f) {
  static const std::map<std::string, std::string> names = {
      {"/AHx", "/ASCIIHexDecode"}, {"/A85", "/ASCII85Decode"}, {"/LZW", "/LZWDecode"}, {"/Fl", "/FlateDecode"},
      {"/RL", "/RunLengthDecode"}, {"/CCF", "/CCITTFaxDecode"}, {"/DCT", "/DCTDecode"}};
  if (f.isName()) {
    auto it = names.find(f.getName());
    return it == names.end() ? f : QOH::newName(it->second);
  }
  if (f.isArray()) {
    std::vector<QOH> items;
    for (QOH i : f.aitems()) items.push_back(fullFilterName(i));
    return QOH::newArray(items);
  }
  return f;
}

base::Result<QOH> parseInlineDict(std::string_view dictText) {
  return guarded([&]() -> base::Result<QOH> {
    QOH d = QOH::parse("<<" + std::string(dictText) + ">>", "inline image");
    if (!d.isDictionary()) return base::Unexpected(base::Error("inline image dictionary is not readable"));
    QOH full = QOH::newDictionary();
    for (auto& [k, v] : d.ditems()) {
      std::string key = fullKey(k);
      full.replaceKey(key, key == "/Filter" ? fullFilterName(v) : v);
    }
    return full;
  });
}

// The inline image's data decoded through its filters.
base::Result<std::string> decodeInline(QPDF& q, QOH dict, std::string_view data) {
  return guarded([&]() -> base::Result<std::string> {
    QOH s = QOH::newStream(&q, std::string(data));
    for (const char* k : {"/Filter", "/DecodeParms"}) {
      QOH v = dict.getKey(k);
      if (!v.isNull()) s.getDict().replaceKey(k, v);
    }
    s.getDict().replaceKey("/Width", dict.getKey("/Width"));
    s.getDict().replaceKey("/Height", dict.getKey("/Height"));
    return decodeStream(s, qpdf_dl_all);
  });
}

// ---- the document ----

struct PageRecord {
  QPDFPageObjectHelper page;
  QOH resources;  // what the page's content names resolve through
};

// The resources a page draws with; inherited ones are copied into the page
// so that additions stay the page's own.
QOH pageResources(QPDFPageObjectHelper& page) {
  QOH own = page.getObjectHandle().getKey("/Resources");
  if (own.isDictionary()) return own;
  QOH inherited = page.getAttribute("/Resources", false);
  QOH copy = inherited.isDictionary() ? inherited.shallowCopy() : QOH::newDictionary();
  page.getObjectHandle().replaceKey("/Resources", copy);
  return page.getObjectHandle().getKey("/Resources");
}

QOH xobjectDict(QOH resources) {
  if (!resources.isDictionary()) return QOH::newNull();
  QOH x = resources.getKey("/XObject");
  return x.isDictionary() ? x : QOH::newNull();
}

// A fresh name "<name>Rdct<n>" in the XObject dictionary.
std::string freshName(QOH xobjects, const std::string& name, int& counter) {
  for (;;) {
    std::string n = name + "Rdct" + std::to_string(++counter);
    if (!xobjects.hasKey("/" + n)) return n;
  }
}

std::set<std::string> namesIn(std::string_view content) {
  std::set<std::string> names;
  for (std::string& t : tokenize(content))
    if (t.size() > 1 && t[0] == '/') names.insert(t.substr(1));
  return names;
}

class Redactor {
 public:
  // `doc` is a read-only twin of the document `q` edits, read from the same
  // bytes: the original objects have the same numbers in both.
  Redactor(QPDF& q, const platform::pdf::Document& doc, std::array<double, 3> fill)
      : q_(q), doc_(doc), reader_(doc), fill_(fill), cache_(std::make_shared<FormCache>()) {}

  // The page's forms by name.
  XObjectResolver pageResolver(const Value& resources) const {
    return makeXObjectResolver(doc_, resources, nullptr, 0, cache_);
  }

  // Rewrites one resource scope's content; `resValue` is the reader's view
  // of the same resources (fonts are measured through it).
  base::Result<std::string> walk(std::string_view content, QOH resources, const Value& resValue,
                                 XObjectResolver resolver, const std::vector<redactRect>& rects,
                                 const PDFMatrix& base, int depth, redactStats& stats);

  // Resource dictionaries whose XObject entries may have lost their last use.
  std::vector<std::pair<QOH, std::set<std::string>>> candidates;

 private:
  base::Result<std::string> rewriteForm(QOH resources, const Value& resValue, const XObjectResolver& resolver,
                                        std::string_view name, const XObjectInfo& form,
                                        const std::vector<redactRect>& rects, int depth, redactStats& stats);
  base::Result<std::string> rewriteImage(QOH resources, std::string_view name, const std::vector<redactRect>& covered);
  base::Result<std::string> rewriteInline(QOH resources, std::string_view image, const std::vector<redactRect>& covered);
  bool checkInline(QOH resources, std::string_view dict, std::string_view data);

  // Copies are numbered per XObject dictionary; a direct one starts again
  // (fresh names skip what is taken).
  int& counter(QOH resources) {
    QOH x = xobjectDict(resources);
    if (x.isIndirect()) return counters_[x.getObjectID()];
    scratch_ = 0;
    return scratch_;
  }

  QPDF& q_;
  const platform::pdf::Document& doc_;
  DocumentObjectReader reader_;
  std::array<double, 3> fill_;
  std::map<int, int> counters_;
  int scratch_ = 0;
  std::shared_ptr<FormCache> cache_;
};

base::Result<std::string> Redactor::walk(std::string_view content, QOH resources, const Value& resValue,
                                         XObjectResolver resolver, const std::vector<redactRect>& rects,
                                         const PDFMatrix& base, int depth, redactStats& stats) {
  std::optional<FontMetricsMap> metrics = extractFontMetricsFromResources(reader_, resValue);
  std::optional<FontEncodings> encodings = extractFontEncodingsFromResources(reader_, resValue);
  RedactFontInfoMap info = fontInfoOf(resources);
  redactWalker w;
  w.regions = rects;
  w.fonts = encodings ? &*encodings : nullptr;
  w.metrics = metrics ? &*metrics : nullptr;
  w.fontInfo = &info;
  w.stats = &stats;
  w.depth = depth;
  w.resolver = resolver;
  w.rewriteForm = [this, resources, &resValue, resolver, &stats](std::string_view name, const XObjectInfo& form,
                                                                 const std::vector<redactRect>& r, int d) {
    return rewriteForm(resources, resValue, resolver, name, form, r, d, stats);
  };
  w.rewriteImage = [this, resources](std::string_view name, const std::vector<redactRect>& covered) {
    return rewriteImage(resources, name, covered);
  };
  w.checkInline = [this, resources](std::string_view dict, std::string_view data) {
    return checkInline(resources, dict, data);
  };
  w.rewriteInline = [this, resources](std::string_view image, const std::vector<redactRect>& covered) {
    return rewriteInline(resources, image, covered);
  };
  redactStats before = stats;
  base::Result<std::string> out = redactContentStream(content, w, base);
  if (!out) return out;
  std::set<std::string> names;
  for (auto& [n, c] : stats.removedXObjects)
    if (before.removedXObjects[n] != c) names.insert(n);
  for (auto& [n, c] : stats.rewrittenXObjects)
    if (before.rewrittenXObjects[n] != c) names.insert(n);
  if (!names.empty() && resources.isDictionary()) candidates.emplace_back(resources, std::move(names));
  return out;
}

base::Result<std::string> Redactor::rewriteForm(QOH resources, const Value& resValue,
                                                const XObjectResolver& resolver, std::string_view name,
                                                const XObjectInfo& info, const std::vector<redactRect>& rects,
                                                int depth, redactStats& stats) {
  QOH xobjects = xobjectDict(resources);
  if (xobjects.isNull()) return base::Unexpected(base::Error("no XObject resources"));
  QOH form = xobjects.getKey("/" + std::string(name));
  if (!form.isStream()) return base::Unexpected(base::Error("form is no stream"));
  if (!info.Content) return base::Unexpected(base::Error("form content is not readable"));
  const std::string& content = *info.Content;
  return guarded([&]() -> base::Result<std::string> {
    QOH fd = form.getDict();
    QOH own = fd.getKey("/Resources");
    // The copy gets its own resource dictionary (and XObject dictionary),
    // so that what it no longer draws can leave it without touching the
    // original form, which other placements may still draw.
    // A form without resources of its own draws with those it is placed
    // with (as readers do); its copy gets them as its own.
    QOH source = own.isDictionary() ? own : resources;
    QOH copyRes = QOH::newNull();
    if (source.isDictionary()) {
      copyRes = source.shallowCopy();
      QOH ox = source.getKey("/XObject");
      if (ox.isDictionary()) copyRes.replaceKey("/XObject", ox.shallowCopy());
    }
    Value formRes = resValue;
    if (own.isDictionary()) {
      formRes = Value::Null();
      if (auto fdv = reader_.Resolve(refValue(form)); fdv && fdv->Find("Resources"))
        if (auto rv = reader_.Resolve(*fdv->Find("Resources"))) formRes = *rv;
    }
    // Without resources of its own the form resolves names as its placer.
    XObjectResolver nested = own.isDictionary() ? info.Resources.resolver : resolver;
    FV_ASSIGN_OR_RETURN(std::string out,
                        walk(content, copyRes, formRes, nested, rects, {1, 0, 0, 1, 0, 0}, depth, stats));
    if (copyRes.isDictionary()) {
      QOH cx = copyRes.getKey("/XObject");
      if (cx.isDictionary()) {
        std::set<std::string> used = namesIn(out);
        for (const std::string& k : cx.getKeys())
          if (!used.count(k.substr(1))) cx.removeKey(k);
      }
      // The candidates recorded for the copy's resources are settled here.
      std::erase_if(candidates, [&](const auto& c) { return c.first.isSameObjectAs(copyRes); });
    }
    QOH copy = QOH::newStream(&q_, out);
    QOH cd = copy.getDict();
    for (auto& [key, v] : fd.ditems()) {
      if (key == "/Filter" || key == "/DecodeParms" || key == "/Length" || key == "/Resources") continue;
      cd.replaceKey(key, v);
    }
    if (copyRes.isDictionary()) cd.replaceKey("/Resources", copyRes);
    QOH ref = q_.makeIndirectObject(copy);
    std::string fresh = freshName(xobjects, std::string(name), counter(resources));
    xobjects.replaceKey("/" + fresh, ref);
    return fresh;
  });
}

base::Result<std::string> Redactor::rewriteImage(QOH resources, std::string_view name,
                                                 const std::vector<redactRect>& covered) {
  QOH xobjects = xobjectDict(resources);
  if (xobjects.isNull()) return base::Unexpected(base::Error("no XObject resources"));
  QOH img = xobjects.getKey("/" + std::string(name));
  FV_ASSIGN_OR_RETURN(QOH copy, paintedImageCopy(q_, img, resources, covered, fill_, 0));
  return guarded([&]() -> base::Result<std::string> {
    std::string fresh = freshName(xobjects, std::string(name), counter(resources));
    xobjects.replaceKey("/" + fresh, copy);
    return fresh;
  });
}

bool Redactor::checkInline(QOH resources, std::string_view dictText, std::string_view data) {
  auto dict = parseInlineDict(dictText);
  if (!dict) return false;
  auto l = layoutOf(*dict, resources);
  if (!l || l->comps == 0) return false;
  auto decoded = decodeInline(q_, *dict, data);
  if (!decoded) return false;
  return static_cast<int64_t>(decoded->size()) == rowBytes(*l) * l->H;
}

base::Result<std::string> Redactor::rewriteInline(QOH resources, std::string_view image,
                                                  const std::vector<redactRect>& covered) {
  // image runs from "BI" to "EI"; its end was confirmed by checkInline.
  size_t id = std::string_view::npos;
  for (size_t p = 2; p + 2 < image.size(); ++p) {
    if (image[p] == 'I' && image[p + 1] == 'D' &&
        (isWhitespace(static_cast<unsigned char>(image[p - 1])) || isDelimiter(static_cast<unsigned char>(image[p - 1]))) &&
        isWhitespace(static_cast<unsigned char>(image[p + 2]))) {
      id = p;
      break;
    }
  }
  if (id == std::string_view::npos || image.size() < id + 5) return base::Unexpected(base::Error("no image data"));
  std::string_view dictText = image.substr(2, id - 2);
  std::string_view data = image.substr(id + 3, image.size() - 2 - (id + 3));
  FV_ASSIGN_OR_RETURN(QOH dict, parseInlineDict(dictText));
  FV_ASSIGN_OR_RETURN(ImageLayout l, layoutOf(dict, resources));
  FV_ASSIGN_OR_RETURN(std::string decoded, decodeInline(q_, dict, data));
  const int64_t need = rowBytes(l) * l.H;
  if (static_cast<int64_t>(decoded.size()) < need) {
    // The white space ahead of EI was taken as data.
    return base::Unexpected(base::Error("image data is shorter than its size"));
  }
  decoded.resize(static_cast<size_t>(need));
  paintCovered(decoded, l, covered, fillComponents(l, fill_));
  // Written in hex so that no byte sequence of the data can end it early.
  std::string out = "BI";
  return guarded([&]() -> base::Result<std::string> {
    for (auto& [k, v] : dict.ditems()) {
      if (k == "/Filter" || k == "/DecodeParms") continue;
      out += " " + k + " " + v.unparse();
    }
    out += " /Filter /ASCIIHexDecode ID\n";
    std::string hex = hexStringToken(decoded);
    out += hex.substr(1);  // the digits and the closing '>' (end of data)
    out += "\nEI";
    return out;
  });
}

// ---- annotations and form fields ----

std::optional<PDFBox> annotationBounds(QOH annot, const PDFMatrix& base) {
  QOH rect = annot.getKey("/Rect");
  if (!rect.isArray() || rect.getArrayNItems() < 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) v[i] = numOf(rect.getArrayItem(i));
  PDFBox b{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
  return transformRectByMatrix(b, base);
}

bool sameObject(QOH a, QOH b) { return a.isIndirect() && b.isIndirect() && a.getObjGen() == b.getObjGen(); }

// Removes `node` from an array held under `key` of `holder`; true when found.
bool removeFromArray(QOH holder, const char* key, QOH node) {
  QOH arr = holder.getKey(key);
  if (!arr.isArray()) return false;
  bool found = false;
  std::vector<QOH> keep;
  for (QOH item : arr.aitems()) {
    if (sameObject(item, node)) found = true;
    else keep.push_back(item);
  }
  if (found) holder.replaceKey(key, QOH::newArray(keep));
  return found;
}

// Unlinks a deleted widget from the form's field tree: from its field's
// Kids (or from Fields when it is the field itself); a field left without
// kids goes too, with its value, up the tree.
void unlinkWidget(QPDF& q, QOH annot) {
  QOH acro = q.getRoot().getKey("/AcroForm");
  if (!acro.isDictionary()) return;
  removeFromArray(acro, "/CO", annot);
  QOH node = annot;
  for (int guard = 0; guard < 64; ++guard) {
    QOH parent = node.getKey("/Parent");
    if (parent.isDictionary()) {
      removeFromArray(parent, "/Kids", node);
      QOH kids = parent.getKey("/Kids");
      if (kids.isArray() && kids.getArrayNItems() > 0) return;
      removeFromArray(acro, "/CO", parent);
      node = parent;
      continue;
    }
    removeFromArray(acro, "/Fields", node);
    return;
  }
}

// The logical structure names annotations through object references: those
// of deleted annotations are cut, so nothing reaches them any more.
void unlinkFromStructure(QPDF& q, const std::vector<QOH>& removed) {
  QOH root = q.getRoot().getKey("/StructTreeRoot");
  if (!root.isDictionary() || removed.empty()) return;
  std::set<QPDFObjGen> gone;
  for (QOH a : removed)
    if (a.isIndirect()) gone.insert(a.getObjGen());
  std::set<QPDFObjGen> seen;
  std::vector<QOH> todo = {root};
  // Bounded: a damaged tree may be huge or cyclic.
  for (int visits = 0; !todo.empty() && visits < 1000000; ++visits) {
    QOH node = todo.back();
    todo.pop_back();
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
    if (node.isArray()) {
      for (QOH item : node.aitems()) todo.push_back(item);
      continue;
    }
    if (!node.isDictionary()) continue;
    QOH obj = node.getKey("/Obj");
    if (obj.isIndirect() && gone.count(obj.getObjGen())) node.removeKey("/Obj");
    QOH kids = node.getKey("/K");
    if (kids.isArray() || kids.isDictionary()) todo.push_back(kids);
    QOH parentTree = node.getKey("/ParentTree");
    if (parentTree.isDictionary()) todo.push_back(parentTree);
    for (const char* k : {"/Nums", "/Kids"}) {
      QOH v = node.getKey(k);
      if (v.isArray()) todo.push_back(v);
    }
  }
}

int removeIntersectingAnnotations(QPDF& q, QOH page, const std::vector<redactRect>& rects, const PDFMatrix& base) {
  QOH annots = page.getKey("/Annots");
  if (!annots.isArray() || annots.getArrayNItems() == 0) return 0;
  std::vector<QOH> removed;
  std::vector<QOH> keep;
  for (QOH a : annots.aitems()) {
    bool gone = false;
    if (a.isDictionary()) {
      if (auto b = annotationBounds(a, base)) {
        for (const redactRect& r : rects)
          if (redactOverlaps(*b, r)) gone = true;
      }
    }
    if (gone) removed.push_back(a);
    else keep.push_back(a);
  }
  if (removed.empty()) return 0;
  // A pop-up whose parent went goes with it.
  std::vector<QOH> rest;
  for (QOH a : keep) {
    bool orphan = false;
    if (a.isDictionary()) {
      QOH p = a.getKey("/Parent");
      QOH sub = a.getKey("/Subtype");
      if (sub.isName() && sub.getName() == "/Popup")
        for (QOH r : removed)
          if (sameObject(p, r)) orphan = true;
    }
    if (orphan) removed.push_back(a);
    else rest.push_back(a);
  }
  for (QOH a : removed) {
    QOH sub = a.getKey("/Subtype");
    if ((sub.isName() && sub.getName() == "/Widget") || a.hasKey("/FT") || a.hasKey("/Parent")) {
      unlinkWidget(q, a);
      // XFA data repeats every field's value outside the field tree.
      QOH acro = q.getRoot().getKey("/AcroForm");
      if (acro.isDictionary()) acro.removeKey("/XFA");
    }
  }
  unlinkFromStructure(q, removed);
  if (rest.empty()) page.removeKey("/Annots");
  else page.replaceKey("/Annots", QOH::newArray(rest));
  return static_cast<int>(removed.size());
}

// ---- pages ----

base::Result<std::string> pageContentOf(QPDFPageObjectHelper& page) {
  return guarded([&]() -> base::Result<std::string> {
    QOH contents = page.getObjectHandle().getKey("/Contents");
    if (contents.isNull()) return std::string();
    BoundedSink sink(kMaxRedactStreamBytes);
    page.pipeContents(&sink);
    return sink.take();
  });
}

// Drops the XObject entries recorded as removed or replaced when no content
// that draws with the same dictionary names them any more.
void dropUnusedXObjects(QPDF& q, Redactor& red) {
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(q).getAllPages();
  std::map<size_t, std::set<std::string>> pageNames;
  auto namesOfPage = [&](size_t i) -> const std::set<std::string>& {
    auto it = pageNames.find(i);
    if (it != pageNames.end()) return it->second;
    auto content = pageContentOf(pages[i]);
    std::set<std::string> names = content ? namesIn(*content) : std::set<std::string>{};
    // Unreadable content may name anything: keep every entry it could use.
    if (!content) names.insert("\x01*");
    return pageNames[i] = std::move(names);
  };
  for (auto& [resources, names] : red.candidates) {
    QOH x = xobjectDict(resources);
    if (x.isNull()) continue;
    // A form without resources of its own draws with these: keep all.
    bool inherited = false;
    for (auto& [k, v] : x.ditems()) {
      if (!v.isStream()) continue;
      QOH sub = v.getDict().getKey("/Subtype");
      if (sub.isName() && sub.getName() == "/Form" && !v.getDict().getKey("/Resources").isDictionary()) inherited = true;
    }
    if (inherited) continue;
    std::set<std::string> used;
    bool unknown = false;
    for (size_t i = 0; i < pages.size(); ++i) {
      QOH pr = pages[i].getObjectHandle().getKey("/Resources");
      if (!pr.isDictionary()) pr = pages[i].getAttribute("/Resources", false);
      if (!pr.isDictionary()) continue;
      bool same = pr.isSameObjectAs(resources) || sameObject(pr, resources);
      QOH px = pr.getKey("/XObject");
      if (!same && px.isDictionary() && (px.isSameObjectAs(x) || sameObject(px, x))) same = true;
      if (!same) continue;
      const std::set<std::string>& n = namesOfPage(i);
      if (n.count("\x01*")) unknown = true;
      used.insert(n.begin(), n.end());
    }
    if (unknown) continue;
    for (const std::string& n : names)
      if (!used.count(n)) x.removeKey("/" + n);
  }
}

}  // namespace

std::vector<redactRect> redactRegionRects(const std::vector<RedactRegion>& regions, double height) {
  const double k = kRedactPointsPerMM;
  std::vector<redactRect> out;
  for (const RedactRegion& r : regions)
    out.push_back({r.X * k, height - (r.Y + r.Height) * k, (r.X + r.Width) * k, height - r.Y * k});
  return out;
}

std::array<double, 3> redactionFill(std::string_view color) {
  if (color.empty()) return {0, 0, 0};
  NRGBA c = parseColor(color);
  const double a = c.A / 255.0;
  return {c.R / 255.0 * a, c.G / 255.0 * a, c.B / 255.0 * a};
}

std::string redactionBoxTokens(const std::vector<redactRect>& rects, std::string_view color, const PDFMatrix& base) {
  InvertedMatrix inv = invertMatrix(base);
  if (!inv.OK) return "";
  std::array<double, 3> f = redactionFill(color);
  std::string out = "\nq\n";
  out += formatPDFNumber(f[0]) + " " + formatPDFNumber(f[1]) + " " + formatPDFNumber(f[2]) + " rg\n";
  for (const redactRect& r : rects) {
    PDFBox b = transformRectByMatrix({r.X0, r.Y0, r.X1, r.Y1}, inv.M);
    out += formatPDFNumber(b[0]) + " " + formatPDFNumber(b[1]) + " " + formatPDFNumber(b[2] - b[0]) + " " +
           formatPDFNumber(b[3] - b[1]) + " re f\n";
  }
  out += "Q\n";
  return out;
}

base::Result<std::vector<RedactRegion>> parseRedactRegions(std::string_view json) {
  FV_ASSIGN_OR_RETURN(base::Json j, base::ParseJson(json, std::size_t{16} << 20));
  if (!j.is_array()) return base::Unexpected(base::Error("redaction regions must be a JSON array"));
  std::vector<RedactRegion> out;
  for (const base::Json& e : j) {
    if (!e.is_object()) return base::Unexpected(base::Error("a redaction region must be a JSON object"));
    RedactRegion r;
    auto num = [&](const char* k) -> double {
      auto it = e.find(k);
      return it != e.end() && it->is_number() ? it->get<double>() : 0;
    };
    r.Page = static_cast<int>(num("page"));
    r.X = num("x");
    r.Y = num("y");
    r.Width = num("width");
    r.Height = num("height");
    out.push_back(r);
  }
  return out;
}

std::string redactReportJSON(const RedactReport& r) {
  base::Json j = base::Json::object();
  j["pages_affected"] = r.PagesAffected;
  j["text_runs_redacted"] = r.TextRunsRedacted;
  j["glyphs_removed"] = r.GlyphsRemoved;
  j["images_removed"] = r.ImagesRemoved;
  j["paths_removed"] = r.PathsRemoved;
  j["annotations_removed"] = r.AnnotationsRemoved;
  if (r.Warnings.empty()) j["warnings"] = nullptr;
  else j["warnings"] = r.Warnings;
  return base::JsonCompact(j);
}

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
  QPDF q;
  std::string copy(data);
  auto opened = guarded([&]() -> base::Result<int> {
    q.setSuppressWarnings(true);
    q.processMemoryFile("redaction input", copy.data(), copy.size());
    QOH root = q.getRoot();
    if (!root.isDictionary() || !root.getKey("/Pages").isDictionary())
      return base::Unexpected(base::Error("the catalog has no page tree"));
    return static_cast<int>(QPDFPageDocumentHelper(q).getAllPages().size());
  });
  if (!opened) return base::Unexpected(base::Errorf("read pdf: %w", opened.error()));
  const int count = *opened;
  if (count == 0) return base::Unexpected(base::Error("pdf has no pages"));
  std::map<int, std::vector<RedactRegion>> byPage;
  for (const RedactRegion& r : regions) {
    if (!(r.Width > 0) || !(r.Height > 0) || r.Page < 1 || r.Page > count) continue;
    byPage[r.Page].push_back(r);
  }
  if (byPage.empty()) return base::Unexpected(base::Error("no redaction regions fall on a page of this document"));

  RedactReport report;
  redactStats stats;
  Redactor red(q, doc, redactionFill(options.FillColor));
  auto done = guarded([&]() -> base::Result<bool> {
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(q).getAllPages();
    for (auto& [number, rs] : byPage) {
      QPDFPageObjectHelper& page = pages[static_cast<size_t>(number - 1)];
      auto r = [&]() -> base::Result<bool> {
        auto attrs = doc.PageAttributesOf(number);
        if (!attrs) return base::Unexpected(base::Errorf("read page dict: %w", attrs.error()));
        PageGeometry g = visiblePageGeometry(&*attrs);
        std::vector<redactRect> rects = redactRegionRects(rs, g.Height);
        QOH resources = pageResources(page);
        auto content = pageContentOf(page);
        if (!content) return base::Unexpected(base::Errorf("extract content: %w", content.error()));
        FV_ASSIGN_OR_RETURN(std::string out, red.walk(*content, resources, attrs->Resources,
                                                      red.pageResolver(attrs->Resources), rects, g.Base, 0, stats));
        if (options.DrawBox) out += redactionBoxTokens(rects, options.FillColor, g.Base);
        QOH stream = QOH::newStream(&q, out);
        page.getObjectHandle().replaceKey("/Contents", q.makeIndirectObject(stream));
        report.AnnotationsRemoved += removeIntersectingAnnotations(q, page.getObjectHandle(), rects, g.Base);
        page.getObjectHandle().removeKey("/Thumb");
        return true;
      }();
      if (!r) return base::Unexpected(base::Errorf("page %d: %v", number, r.error()));
      ++report.PagesAffected;
    }
    dropUnusedXObjects(q, red);
    return true;
  });
  if (!done) return base::Unexpected(done.error());
  report.TextRunsRedacted = stats.textRuns;
  report.GlyphsRemoved = stats.glyphs;
  report.ImagesRemoved = stats.images;
  report.PathsRemoved = stats.paths;
  report.Warnings = stats.warnings;

  auto written = guarded([&]() -> base::Result<std::string> {
    QPDFWriter w(q);
    w.setOutputMemory();
    w.setCompressStreams(true);
    w.setStreamDataMode(qpdf_s_compress);
    w.write();
    std::unique_ptr<Buffer> buf(w.getBuffer());
    return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
  });
  if (!written) return base::Unexpected(base::Errorf("write redacted pdf: %w", written.error()));
  auto optimised = optimizePDFBytes(*written, config);
  if (!optimised) {
    report.Warnings.push_back(base::Sprintf("post-redaction optimize: %v", optimised.error()));
    return Out{std::move(*written), std::move(report)};
  }
  return Out{std::move(*optimised), std::move(report)};
}

base::Result<RedactedContent> redactPageContent(std::string_view data, int page, const std::vector<redactRect>& rects) {
  if (data.empty()) return base::Unexpected(base::Error("no PDF data supplied"));
  auto docR = platform::pdf::Document::FromBytes(data);
  if (!docR) return base::Unexpected(base::Errorf("read pdf: %w", docR.error()));
  const platform::pdf::Document& doc = *docR;
  QPDF q;
  std::string copy(data);
  RedactedContent result;
  auto r = guarded([&]() -> base::Result<bool> {
    q.setSuppressWarnings(true);
    q.processMemoryFile("redaction input", copy.data(), copy.size());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(q).getAllPages();
    if (page < 1 || static_cast<size_t>(page) > pages.size())
      return base::Unexpected(base::Errorf("page %d out of range", page));
    QPDFPageObjectHelper& p = pages[static_cast<size_t>(page - 1)];
    FV_ASSIGN_OR_RETURN(platform::pdf::PageAttributes attrs, doc.PageAttributesOf(page));
    PageGeometry g = visiblePageGeometry(&attrs);
    Redactor red(q, doc, {0, 0, 0});
    QOH resources = pageResources(p);
    FV_ASSIGN_OR_RETURN(std::string content, pageContentOf(p));
    FV_ASSIGN_OR_RETURN(result.Content, red.walk(content, resources, attrs.Resources,
                                                 red.pageResolver(attrs.Resources), rects, g.Base, 0, result.Stats));
    return true;
  });
  if (!r) return base::Unexpected(r.error());
  return result;
}

base::Result<RedactPageGeometry> redactPageGeometry(std::string_view data, int page) {
  FV_ASSIGN_OR_RETURN(platform::pdf::Document doc, platform::pdf::Document::FromBytes(data));
  FV_ASSIGN_OR_RETURN(int count, doc.PageCount());
  if (page < 1 || page > count) return base::Unexpected(base::Errorf("page %d out of range", page));
  FV_ASSIGN_OR_RETURN(platform::pdf::PageAttributes attrs, doc.PageAttributesOf(page));
  PageGeometry g = visiblePageGeometry(&attrs);
  return RedactPageGeometry{g.Width, g.Height, g.Base};
}

base::Result<std::pair<std::string, RedactReport>> Service::RedactPDF(std::string_view data,
                                                                      const std::vector<RedactRegion>& regions,
                                                                      const RedactOptions& options) {
  using Out = std::pair<std::string, RedactReport>;
  return recoverPanic(kLabelPDFRedaction,
                      [&]() -> base::Result<Out> { return redactPDFBytes(data, regions, options, Config()); });
}

base::Result<RedactReport> Service::RedactPDFFile(const std::filesystem::path& input,
                                                  const std::filesystem::path& output,
                                                  const std::vector<RedactRegion>& regions,
                                                  const RedactOptions& options) {
  FV_ASSIGN_OR_RETURN(std::string data, safepath::ReadFileLimit(input.string(), kMaxRedactBytes));
  FV_ASSIGN_OR_RETURN(auto result, RedactPDF(data, regions, options));
  base::WriteOptions w;
  w.mode = 0600;
  if (auto st = base::WriteFileAtomic(output, result.first, w); !st)
    return base::Unexpected(base::Errorf("write %s: %w", output.string(), st.error()));
  return std::move(result.second);
}

}  // namespace folivant::pdf
