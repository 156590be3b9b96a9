/*
 * Turns the grey and RGB colours of an open document into CMYK and sets its output intent.
 * Converter takes each page in turn: its transparency group, its content, then the forms,
 * patterns, shadings and images its resources reach, then its annotations; the form field tree
 * follows after the last page. The colour arithmetic and the rewriting of content text come from
 * the caller's hooks, while this code finds the objects, decodes them and stores the results in
 * place. Most failures become warnings so that the walk can go on, and sets of visited objects
 * keep shared ones from being converted again.
 */
#include "platform/pdf/cmyk.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <vector>

#include "base/bytes.h"
#include "base/fmt.h"
#include "platform/pdf/document_p.h"

namespace folivant::platform::pdf {

namespace {

using QOH = QPDFObjectHandle;

// Bounds three recursions: nested resources, function trees and form field trees. Depths 0 to 12
// are handled; a deeper resource or field is left alone, while a deeper function makes its whole
// shading stay unconverted.
constexpr int kMaxDepth = 12;
// Decoded streams larger than this are not converted (a warning instead).
constexpr std::size_t kMaxDecoded = std::size_t{1} << 30;

// Last stage of a decoding pipeline: it has no next stage and gathers the decoded bytes in a
// string, which take() moves out.
class Sink final : public Pipeline {
 public:
  Sink() : Pipeline("cmyk", nullptr) {}
  void write(unsigned char const* data, size_t len) override {
    // Written as a subtraction so that no sum can overflow; out_ never grows past the limit, so
    // the difference cannot wrap. Throwing here stops a small stream that expands enormously
    // before it fills memory.
    if (len > kMaxDecoded - out_.size()) throw std::length_error("decoded stream exceeds its limit");
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Decoded through every filter the library knows (JPEG too with `all`).
base::Result<std::string> decode(QOH stream, bool all) {
  return Catch([&]() -> base::Result<std::string> {
    Sink sink;
    if (!stream.pipeStreamData(&sink, 0, all ? qpdf_dl_all : qpdf_dl_generalized, false, false))
      return base::Unexpected(base::Error("stream data does not decode"));
    return sink.take();
  });
}

// /Filter may be one name or an array forming a chain, and a match at any place in the chain
// counts.
bool hasFilter(QOH stream, std::string_view name) {
  QOH f = stream.getDict().getKey("/Filter");
  if (f.isName()) return f.getName() == name;
  if (f.isArray())
    for (QOH i : f.aitems())
      if (i.isName() && i.getName() == name) return true;
  return false;
}

// Components of a grey or RGB space; 0 for anything else.
int classify(QOH cs) {
  // Only the built-in names are known here. A name defined in a page's resources gives 0; table()
  // classifies the definitions behind such names.
  if (cs.isName()) {
    std::string n = cs.getName();
    if (n == "/G" || n == "/CalGray" || n == "/DeviceGray") return 1;
    if (n == "/RGB" || n == "/CalRGB" || n == "/DeviceRGB") return 3;
    return 0;
  }
  if (!cs.isArray() || cs.getArrayNItems() < 1) return 0;
  QOH first = cs.getArrayItem(0);
  if (!first.isName()) return 0;
  if (first.getName() == "/CalRGB") return 3;
  if (first.getName() == "/CalGray") return 1;
  if (first.getName() == "/ICCBased" && cs.getArrayNItems() >= 2) {
    QOH s = cs.getArrayItem(1);
    if (!s.isStream()) return 0;
    QOH n = s.getDict().getKey("/N");
    // A profile with four components falls through to 0, and isCMYK recognises that one instead.
    if (n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3)) return static_cast<int>(n.getIntValue());
  }
  return 0;
}

// Tells images that already are CMYK from those that cannot be converted, so that only the latter
// cause a warning.
bool isCMYK(QOH cs) {
  if (cs.isName()) return cs.getName() == "/DeviceCMYK" || cs.getName() == "/CMYK";
  if (!cs.isArray() || cs.getArrayNItems() < 2) return false;
  QOH first = cs.getArrayItem(0);
  QOH s = cs.getArrayItem(1);
  if (!first.isName() || first.getName() != "/ICCBased" || !s.isStream()) return false;
  QOH n = s.getDict().getKey("/N");
  return n.isInteger() && n.getIntValue() == 4;
}

// Components of any colour space an inline image may name (0: unknown).
int inlineComponents(QOH cs, QOH resources) {
  if (cs.isName()) {
    std::string n = cs.getName();
    // An indexed sample is a single index whatever its base space holds, hence 1.
    if (n == "/G" || n == "/DeviceGray" || n == "/I" || n == "/Indexed") return 1;
    if (n == "/RGB" || n == "/DeviceRGB") return 3;
    if (n == "/CMYK" || n == "/DeviceCMYK") return 4;
    if (resources.isDictionary()) {
      // The lookup passes null resources on, so a name is followed once only and two names defined
      // as each other cannot recurse without end.
      QOH d = resources.getKey("/ColorSpace");
      if (d.isDictionary() && d.hasKey(n)) return inlineComponents(d.getKey(n), QOH::newNull());
    }
    return 0;
  }
  if (cs.isArray() && cs.getArrayNItems() >= 1 && cs.getArrayItem(0).isName()) {
    std::string f = cs.getArrayItem(0).getName();
    if (f == "/Indexed" || f == "/I" || f == "/Separation") return 1;
    if (f == "/DeviceN" && cs.getArrayNItems() >= 2 && cs.getArrayItem(1).isArray())
      return cs.getArrayItem(1).getArrayNItems();
    if (f == "/Lab" || f == "/CalRGB") return 3;
    if (f == "/CalGray") return 1;
    if (f == "/ICCBased" && cs.getArrayNItems() >= 2 && cs.getArrayItem(1).isStream()) {
      QOH n = cs.getArrayItem(1).getDict().getKey("/N");
      if (n.isInteger() && base::FitsIn<int>(n.getIntValue())) return static_cast<int>(n.getIntValue());
    }
  }
  return 0;
}

// Anything that is not a number counts as 0, so a malformed array entry gives a colour instead of
// a failure.
double numberOf(QOH v) {
  if (v.isInteger()) return static_cast<double>(v.getIntValue());
  if (v.isReal()) return v.getNumericValue();
  return 0;
}

// Writes at most four decimals with trailing zeros trimmed. PDF has no notation for infinity or
// NaN, so those become 0.
QOH realArray(const std::array<double, 4>& v) {
  std::vector<QOH> items;
  for (double d : v) items.push_back(QOH::newReal(std::isfinite(d) ? d : 0.0, 4, true));
  return QOH::newArray(items);
}

// Gives [0 1 0 1 0 1 0 1], one pair per CMYK output. A function's /Range must have as many pairs
// as it has outputs, so the old one or three pairs cannot stay.
QOH unitRange() {
  std::vector<QOH> items;
  for (int i = 0; i < 4; ++i) {
    items.push_back(QOH::newInteger(0));
    items.push_back(QOH::newInteger(1));
  }
  return QOH::newArray(items);
}

uint8_t clampByte(double v) {
  // The negated test also sends NaN to 0, which `v <= 0` would let through to the cast. In
  // between, values round to the nearest byte: 0.5 gives 127.5 + 0.5 = 128.
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(static_cast<int>(v * 255 + 0.5));
}

// One conversion of one document. It holds references, so the document, hooks and counts must
// outlive it. The Content, ToCMYK and Warn hooks are called without a check and must be set;
// DecodeImage and BlendingProfile may be empty.
class Converter {
 public:
  Converter(QPDF& q, const CMYKHooks& hooks, CMYKCounts& counts) : q_(q), hooks_(hooks), counts_(counts) {}

  void Run() {
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(q_).getAllPages();
    for (size_t i = 0; i < pages.size(); ++i) {
      // Each page has its own Catch, so one that fails is reported by its number from 1, is not
      // counted, and does not stop the rest. The form fields below have no such guard: an
      // exception there reaches the caller of Run.
      base::Status st = Catch([&]() -> base::Status { return convertPage(pages[i]); });
      if (!st) {
        warn(base::Sprintf("page %d: %v", static_cast<int>(i + 1), st.error()));
        continue;
      }
      ++counts_.Pages;
    }
    convertFormFields();
  }

 private:
  void warn(std::string s) { hooks_.Warn(std::move(s)); }

  // True the first time an indirect object is met, and for every direct one. Besides sparing
  // shared objects a second conversion, this ends loops, such as a form whose resources name the
  // form itself.
  bool enter(QOH h) {
    if (!h.isIndirect()) return true;
    return visited_.insert(h.getObjectID()).second;
  }

  // Expects one or three values; callers check the count first. A grey level is passed as equal
  // red, green and blue.
  std::array<double, 4> colour(const std::vector<double>& v) {
    if (v.size() == 1) return hooks_.ToCMYK(v[0], v[0], v[0]);
    return hooks_.ToCMYK(v[0], v[1], v[2]);
  }

  ColorSpaceTable table(QOH resources) {
    // Starts from the built-in names; the resources' own entries are written over them, so a
    // redefined name wins. Keys carry no leading slash: /CS0 over a three-component ICC profile
    // becomes {"CS0", 3}.
    ColorSpaceTable t = {{"DeviceRGB", 3}, {"RGB", 3}, {"CalRGB", 3}, {"DeviceGray", 1}, {"G", 1}, {"CalGray", 1}};
    if (resources.isDictionary()) {
      QOH d = resources.getKey("/ColorSpace");
      if (d.isDictionary())
        for (auto& [k, v] : d.ditems())
          if (int n = classify(v)) t[k.substr(1)] = n;
    }
    return t;
  }

  // Builds a test of whether some bytes are exactly the data of the inline image described by a
  // dictionary, by comparing the decoded size with the size its dimensions demand. The returned
  // function captures this converter and must not outlive it.
  InlineImageCheck inlineCheck(QOH resources) {
    return [this, resources](std::string_view dictText, std::string_view data) -> bool {
      try {
        QOH d = ParseInlineImageDict(dictText);
        QOH w = d.getKey("/Width"), h = d.getKey("/Height");
        if (!w.isInteger() || !h.isInteger() || w.getIntValue() < 1 || h.getIntValue() < 1) return false;
        // The defaults serve stencil masks, which have one component of one bit and need neither
        // key.
        int64_t bpc = 1, n = 1;
        bool mask = d.getKey("/ImageMask").isBool() && d.getKey("/ImageMask").getBoolValue();
        if (!mask) {
          QOH b = d.getKey("/BitsPerComponent");
          if (!b.isInteger()) return false;
          bpc = b.getIntValue();
          n = inlineComponents(d.getKey("/ColorSpace"), resources);
          if (n < 1) return false;
        }
        // A scratch stream lets the library run the image's filters over the bytes; nothing in the
        // document refers to it.
        QOH s = QOH::newStream(&q_, std::string(data));
        s.replaceDict(d);
        if (d.hasKey("/Filter") && hasFilter(s, "/DCTDecode")) return true;  // size unknown before decoding
        // Sizes whose byte count no int64 holds match no data.
        int64_t bits = 0, want = 0;
        // Rows are padded to whole bytes: 10 pixels of 3 components at 1 bit are 30 bits, so (30 +
        // 7) / 8 = 4 bytes a row, and 5 rows want 20. Each step is checked because the numbers
        // come from the file.
        if (__builtin_mul_overflow(w.getIntValue(), n, &bits) || __builtin_mul_overflow(bits, bpc, &bits) ||
            bits > INT64_MAX - 7 || __builtin_mul_overflow((bits + 7) / 8, h.getIntValue(), &want)) {
          return false;
        }
        auto got = decode(s, false);
        return got && static_cast<int64_t>(got->size()) == want;
      } catch (...) {
        return false;
      }
    };
  }

  base::Status convertPage(QPDFPageObjectHelper& page) {
    QOH dict = page.getObjectHandle();
    if (!dict.isDictionary()) return base::Unexpected(base::Error("page dict missing"));
    // The page's own resources; inherited ones copied in first.
    QOH res = dict.getKey("/Resources");
    if (!res.isDictionary()) {
      QOH inherited = page.getAttribute("/Resources", true);
      res = inherited.isDictionary() ? inherited : QOH::newDictionary();
      dict.replaceKey("/Resources", res);
      res = dict.getKey("/Resources");
    }
    convertGroup(dict, res);
    QOH contents = dict.getKey("/Contents");
    // A page without /Contents is blank, yet its resources and annotations are still converted.
    if (!contents.isNull()) {
      std::string content;
      std::vector<QOH> streams;
      if (contents.isStream()) streams.push_back(contents);
      else if (contents.isArray())
        for (QOH s : contents.aitems()) streams.push_back(s);
      else return base::Unexpected(base::Error("extract content: /Contents is neither a stream nor an array"));
      for (size_t i = 0; i < streams.size(); ++i) {
        if (!streams[i].isStream()) return base::Unexpected(base::Error("extract content: not a stream"));
        auto data = decode(streams[i], false);
        if (!data) return base::Unexpected(base::Errorf("read content: %w", data.error()));
        // The pieces form one program, so they are converted together. The newline keeps the last
        // token of one from running into the first of the next: "q" and "Q" must not become "qQ".
        if (i > 0) content.push_back('\n');
        content += *data;
      }
      // If the hook fails, this returns before the page's content is replaced and before its
      // resources and annotations are touched; Run reports the page.
      FV_ASSIGN_OR_RETURN(std::string out, hooks_.Content(content, table(res), inlineCheck(res)));
      ReplacePageContentOf(q_, dict, out);
    }
    convertResources(res, 0);
    convertAnnotations(dict);
    return base::Ok();
  }

  // A group's grey or RGB blending space becomes CMYK, unless what it holds
  // blends: blend modes then composite in the RGB space the hooks give, as
  // on screen (blending in CMYK gives other colours: darken of red over
  // pink keeps less red).
  void convertGroup(QOH dict, QOH resources) {
    QOH g = dict.getKey("/Group");
    // A group without a /CS, or with one that is neither grey nor RGB, is left as it is.
    if (!g.isDictionary() || classify(g.getKey("/CS")) == 0) return;
    // Without a blending profile the group becomes CMYK even when its contents blend.
    if (!hooks_.BlendingProfile.empty() && blends(resources)) {
      g.replaceKey("/CS", blendingSpace());
      return;
    }
    g.replaceKey("/CS", QOH::newName("/DeviceCMYK"));
  }

  // Whether the resources' graphics states name a blend mode other than
  // Normal.
  static bool blends(QOH resources) {
    if (!resources.isDictionary()) return false;
    QOH states = resources.getKey("/ExtGState");
    if (!states.isDictionary()) return false;
    for (auto& [name, state] : states.ditems()) {
      if (!state.isDictionary()) continue;
      QOH bm = state.getKey("/BM");
      // /BM may be an array of alternatives, of which only the first is looked at. /Compatible is
      // an old synonym of /Normal.
      if (bm.isArray() && bm.getArrayNItems() > 0) bm = bm.getArrayItem(0);
      if (bm.isName() && bm.getName() != "/Normal" && bm.getName() != "/Compatible") return true;
    }
    return false;
  }

  // [/ICCBased <profile>], one object for the whole document.
  QOH blendingSpace() {
    // Built on first use, so a document that needs no blending space gains no profile. Being
    // indirect, the profile is stored once and each group merely refers to it.
    if (!blendingSpace_.isInitialized()) {
      QOH profile = QOH::newStream(&q_, hooks_.BlendingProfile);
      profile.getDict().replaceKey("/N", QOH::newInteger(3));
      blendingSpace_ = q_.makeIndirectObject(
          QOH::newArray(std::vector<QOH>{QOH::newName("/ICCBased"), q_.makeIndirectObject(profile)}));
    }
    return blendingSpace_;
  }

  // Depth grows by one for each form or tiling pattern entered; images and shadings do not nest
  // further.
  void convertResources(QOH res, int depth) {
    if (!res.isDictionary() || depth > kMaxDepth) return;
    QOH x = res.getKey("/XObject");
    if (x.isDictionary())
      for (auto& [k, v] : x.ditems()) convertXObject(v, depth);
    QOH p = res.getKey("/Pattern");
    if (p.isDictionary())
      for (auto& [k, v] : p.ditems()) convertPattern(v, depth);
    QOH s = res.getKey("/Shading");
    if (s.isDictionary())
      for (auto& [k, v] : s.ditems()) convertShading(v);
  }

  void convertXObject(QOH ref, int depth) {
    if (!ref.isIndirect() || !ref.isStream()) return;
    if (!enter(ref)) return;
    QOH sub = ref.getDict().getKey("/Subtype");
    if (!sub.isName()) return;
    if (sub.getName() == "/Form") convertForm(ref, depth, "form xobject", true);
    else if (sub.getName() == "/Image") convertImage(ref);
  }

  // Serves form XObjects and tiling patterns, which both are streams of content with resources of
  // their own; only the former pass `group`. If the stream does not decode, its resources are
  // skipped too, but if only the hook fails they are still converted.
  void convertForm(QOH stream, int depth, const char* what, bool group) {
    int num = stream.getObjectID();
    auto data = decode(stream, false);
    if (!data) {
      warn(base::Sprintf("%s %d: decode: %v", what, num, data.error()));
      return;
    }
    QOH dict = stream.getDict();
    QOH res = dict.getKey("/Resources");
    // With null resources the table holds just the built-in names, no blend mode is found, and the
    // descent at the end returns at once.
    if (!res.isDictionary()) res = QOH::newNull();
    if (group) convertGroup(dict, res);
    auto out = hooks_.Content(*data, table(res), inlineCheck(res));
    if (!out) {
      warn(base::Sprintf("%s %d: %v", what, num, out.error()));
    } else {
      // Stored unencoded; the writer compresses it.
      base::Status st = Catch([&]() -> base::Status {
        // The null filter and parameters remove the old /Filter and /DecodeParms, which would no
        // longer describe the stored bytes.
        stream.replaceStreamData(*out, QOH::newNull(), QOH::newNull());
        return base::Ok();
      });
      if (!st) warn(base::Sprintf("%s %d: encode: %v", what, num, st.error()));
    }
    convertResources(res, depth + 1);
  }

  void convertPattern(QOH entry, int depth) {
    if (entry.isIndirect() && !enter(entry)) return;
    if (entry.isStream()) {
      // Pattern type 2 paints with a shading; other streams are treated as tiling patterns and
      // rewritten as content.
      QOH type = entry.getDict().getKey("/PatternType");
      if (type.isInteger() && type.getIntValue() == 2) convertShading(entry.getDict().getKey("/Shading"));
      else convertForm(entry, depth, "tiling pattern", false);
      return;
    }
    if (entry.isDictionary()) convertShading(entry.getKey("/Shading"));
  }

  // Plans the function tree's rewrite; nothing changes unless all of it
  // converts. Functions already converted (shared with another shading)
  // count as converted.
  bool planFunction(QOH f, int n, int depth, std::vector<std::function<void()>>& edits,
                    std::vector<QPDFObjGen>& done) {
    if (depth > kMaxDepth) return false;
    // Such a function already has four outputs, so the check of its arrays against n below would
    // refuse it.
    if (f.isIndirect() && convertedFunctions_.count(f.getObjGen()) > 0) return true;
    if (!f.isDictionary() || f.isStream()) return false;
    QOH type = f.getKey("/FunctionType");
    if (!type.isInteger()) return false;
    // Type 2 runs from /C0 to /C1, so converting the two ends is enough and the exponent stays.
    // Colours in between are then interpolated in CMYK.
    if (type.getIntValue() == 2) {
      std::array<QOH, 2> arrays;
      for (int i = 0; i < 2; ++i) {
        QOH c = f.getKey(i == 0 ? "/C0" : "/C1");
        if (c.isNull()) {
          // A missing /C0 stands for zeros and a missing /C1 for ones, written out to n
          // components: for RGB, [0 0 0] and [1 1 1].
          std::vector<QOH> items(static_cast<size_t>(n), QOH::newInteger(i == 0 ? 0 : 1));
          c = QOH::newArray(items);
        }
        if (!c.isArray() || c.getArrayNItems() != n) return false;
        arrays[i] = c;
      }
      std::vector<double> c0, c1;
      for (QOH v : arrays[0].aitems()) c0.push_back(numberOf(v));
      for (QOH v : arrays[1].aitems()) c1.push_back(numberOf(v));
      QOH a0 = realArray(colour(c0)), a1 = realArray(colour(c1));
      // The handles are copied into the closure but still refer to the document's objects, so
      // running the edit later changes the document. The colours are computed now, from the
      // unchanged values, so a function met twice in one tree gets the same result both times.
      edits.push_back([f, a0, a1]() mutable {
        f.replaceKey("/C0", a0);
        f.replaceKey("/C1", a1);
        if (f.hasKey("/Range")) f.replaceKey("/Range", unitRange());
      });
    } else if (type.getIntValue() == 3) {
      // Type 3 joins member functions end to end. Only the members hold colours; the bounds and
      // encoding concern the input and stay.
      QOH fns = f.getKey("/Functions");
      if (!fns.isArray()) return false;
      for (QOH member : fns.aitems())
        if (!planFunction(member, n, depth + 1, edits, done)) return false;
      edits.push_back([f]() mutable {
        if (f.hasKey("/Range")) f.replaceKey("/Range", unitRange());
      });
    } else {
      return false;
    }
    // Merely noted here: convertShading marks these as converted after the edits have run, so a
    // refused plan leaves no false marks.
    if (f.isIndirect()) done.push_back(f.getObjGen());
    return true;
  }

  void convertShading(QOH entry) {
    if (!entry.isDictionary() || entry.isStream()) return;
    // A shared shading needs no visited set: after the first conversion its space is /DeviceCMYK,
    // which gives 0 here.
    int n = classify(entry.getKey("/ColorSpace"));
    if (n == 0) return;
    std::vector<std::function<void()>> edits;
    std::vector<QPDFObjGen> done;
    // An array with one function per component is not a dictionary, so it is refused here as well.
    if (!planFunction(entry.getKey("/Function"), n, 0, edits, done)) {
      warn("gradient left in its original colour space: unsupported function type");
      return;
    }
    for (auto& e : edits) e();
    for (const QPDFObjGen& g : done) convertedFunctions_.insert(g);
    QOH bg = entry.getKey("/Background");
    // The background is in the shading's old space, so it is read with the old n.
    if (bg.isArray() && bg.getArrayNItems() == n) {
      std::vector<double> v;
      for (QOH i : bg.aitems()) v.push_back(numberOf(i));
      entry.replaceKey("/Background", realArray(colour(v)));
    }
    entry.replaceKey("/ColorSpace", QOH::newName("/DeviceCMYK"));
    ++counts_.Shadings;
  }

  // Returns exactly w * h * n bytes, interleaved, one byte per sample and with /Decode applied; a
  // 2 by 2 RGB image gives 12. The caller makes sure that w and h are at least 1 and n is 1 or 3.
  base::Result<std::string> samples(QOH stream, int64_t w, int64_t h, int n) {
    QOH dict = stream.getDict();
    bool dct = hasFilter(stream, "/DCTDecode");
    QOH bpc = dict.getKey("/BitsPerComponent");
    // JPEG data carries its own sample depth, so the dictionary's value does not matter there.
    if (bpc.isInteger() && bpc.getIntValue() != 8 && !dct)
      return base::Unexpected(base::Errorf("%d bits per component is not supported", bpc.getIntValue()));
    int64_t want = w * h * n;
    base::Result<std::string> data;
    if ((dct || hasFilter(stream, "/JPXDecode")) && hooks_.DecodeImage) {
      // The stored bytes are the JPEG or JPEG 2000 file.
      std::string stored;
      FV_TRY(Catch([&]() -> base::Status {
        std::shared_ptr<Buffer> raw = stream.getRawStreamData();
        stored.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        return base::Ok();
      }));
      auto img = hooks_.DecodeImage(stored);
      if (!img) return base::Unexpected(base::Errorf("decode: %w", img.error()));
      if (img->Width != w || img->Height != h)
        return base::Unexpected(base::Errorf("decoded size %dx%d does not match %dx%d", img->Width, img->Height, w, h));
      std::string px;
      px.reserve(static_cast<size_t>(want));
      // The hook's result has three bytes per pixel. A grey image keeps only the first of them, so
      // both ways of decoding leave n bytes per pixel.
      for (size_t p = 0; p + 2 < img->RGB.size(); p += 3) {
        if (n == 1) px.push_back(img->RGB[p]);
        else px.append(img->RGB, p, 3);
      }
      data = std::move(px);
    } else {
      data = decode(stream, true);
    }
    if (!data) return base::Unexpected(base::Errorf("decode: %w", data.error()));
    if (static_cast<int64_t>(data->size()) < want)
      return base::Unexpected(
          base::Errorf("stream holds %d samples, expected %d", static_cast<int64_t>(data->size()), want));
    // Surplus bytes at the end are cut off; data that is too short has already failed above.
    data->resize(static_cast<size_t>(want));
    // The Decode array maps each sample before the colour is taken.
    QOH dec = dict.getKey("/Decode");
    if (dec.isArray()) {
      if (dec.getArrayNItems() != 2 * n) return base::Unexpected(base::Error("decode array does not fit the image"));
      std::vector<double> lo, hi;
      bool identity = true;
      for (int c = 0; c < n; ++c) {
        lo.push_back(numberOf(dec.getArrayItem(2 * c)));
        hi.push_back(numberOf(dec.getArrayItem(2 * c + 1)));
        if (lo.back() != 0 || hi.back() != 1) identity = false;
      }
      if (!identity)
        for (size_t i = 0; i < data->size(); ++i) {
          size_t c = i % static_cast<size_t>(n);
          // With [1 0] the image is inverted: byte 0 gives 1 + 0 * -1 = 1, stored as 255, and byte
          // 255 gives 0.
          double v = lo[c] + (static_cast<unsigned char>((*data)[i]) / 255.0) * (hi[c] - lo[c]);
          (*data)[i] = static_cast<char>(clampByte(v));
        }
    }
    return *data;
  }

  void convertImage(QOH stream) {
    int num = stream.getObjectID();
    QOH dict = stream.getDict();
    QOH im = dict.getKey("/ImageMask");
    // A stencil mask has no colours of its own; it is painted with the current colour.
    if (im.isBool() && im.getBoolValue()) return;
    QOH cs = dict.getKey("/ColorSpace");
    int n = classify(cs);
    // The remaining cases: an indexed image has its table converted, a CMYK one needs nothing, and
    // any other, including one without a /ColorSpace, is reported.
    if (n == 0) {
      if (isIndexed(cs)) {
        convertIndexedImage(num, dict, cs);
      } else if (!isCMYK(cs)) {
        warn(base::Sprintf("image %d: colour space left unconverted", num));
      }
      return;
    }
    QOH w = dict.getKey("/Width"), h = dict.getKey("/Height");
    if (!w.isInteger() || !h.isInteger() || w.getIntValue() < 1 || h.getIntValue() < 1) return;
    auto s = samples(stream, w.getIntValue(), h.getIntValue(), n);
    if (!s) {
      warn(base::Sprintf("image %d: %v", num, s.error()));
      return;
    }
    const std::string& in = *s;
    size_t pixels = in.size() / static_cast<size_t>(n);
    // Four bytes per pixel whatever the source had, so grey data grows fourfold and RGB data by a
    // third.
    std::string out(pixels * 4, '\0');
    for (size_t p = 0; p < pixels; ++p) {
      double r, g, b;
      if (n == 1) {
        r = g = b = static_cast<unsigned char>(in[p]) / 255.0;
      } else {
        r = static_cast<unsigned char>(in[3 * p]) / 255.0;
        g = static_cast<unsigned char>(in[3 * p + 1]) / 255.0;
        b = static_cast<unsigned char>(in[3 * p + 2]) / 255.0;
      }
      std::array<double, 4> c = hooks_.ToCMYK(r, g, b);
      for (int k = 0; k < 4; ++k) out[4 * p + k] = static_cast<char>(clampByte(c[k]));
    }
    bool hadMask = dict.hasKey("/Mask");
    base::Status st = Catch([&]() -> base::Status {
      QOH nd = QOH::newDictionary();
      // Only these keys are carried over. /Decode is not among them because samples() has already
      // applied it, and a viewer would apply it again. The /SMask is kept by reference and not
      // converted, as its grey levels are opacity rather than colour.
      for (const char* key : {"/Type", "/Subtype", "/Width", "/Height", "/Interpolate", "/SMask", "/Intent",
                              "/Alternates"})
        if (dict.hasKey(key)) nd.replaceKey(key, dict.getKey(key));
      nd.replaceKey("/ColorSpace", QOH::newName("/DeviceCMYK"));
      nd.replaceKey("/BitsPerComponent", QOH::newInteger(8));
      // Stored unencoded (the writer compresses it), with the new dictionary.
      stream.replaceStreamData(out, QOH::newNull(), QOH::newNull());
      stream.replaceDict(nd);
      return base::Ok();
    });
    if (!st) {
      warn(base::Sprintf("image %d: encode: %v", num, st.error()));
      return;
    }
    if (hadMask) warn(base::Sprintf("image %d: colour-key mask dropped by CMYK conversion", num));
    ++counts_.Images;
  }

  // Demanding exactly four items lets convertIndexedImage read items 1 to 3 without checking the
  // length.
  static bool isIndexed(QOH cs) {
    return cs.isArray() && cs.getArrayNItems() == 4 && cs.getArrayItem(0).isName() &&
           (cs.getArrayItem(0).getName() == "/Indexed" || cs.getArrayItem(0).getName() == "/I");
  }

  // An indexed image over grey or RGB keeps its samples (the indices) and
  // gets its lookup table converted: [/Indexed /DeviceCMYK hival <table>].
  // A colour-key mask and a Decode array speak of indices and stay as they
  // are. The new space is the image's own, so a space shared with other
  // images is never converted twice.
  void convertIndexedImage(int num, QOH dict, QOH cs) {
    QOH space = cs.getArrayItem(1), hival = cs.getArrayItem(2), lookup = cs.getArrayItem(3);
    const int n = classify(space);
    if (n == 0) {
      if (!isCMYK(space)) warn(base::Sprintf("image %d: colour space left unconverted", num));
      return;
    }
    if (!hival.isInteger() || hival.getIntValue() < 0 || hival.getIntValue() > 255) {
      warn(base::Sprintf("image %d: indexed colour space with a bad highest index left unconverted", num));
      return;
    }
    // The highest index counts from 0: 3 means 4 entries, which take 12 bytes over RGB and become
    // 16 in CMYK.
    const size_t entries = static_cast<size_t>(hival.getIntValue()) + 1;
    std::string table;
    if (lookup.isString()) {
      table = lookup.getStringValue();
    } else if (lookup.isStream()) {
      auto decoded = decode(lookup, false);
      if (!decoded) {
        warn(base::Sprintf("image %d: lookup table: %v", num, decoded.error()));
        return;
      }
      table = std::move(*decoded);
    } else {
      warn(base::Sprintf("image %d: indexed colour space without a lookup table left unconverted", num));
      return;
    }
    // A longer table is accepted and its extra bytes are ignored.
    if (table.size() < entries * static_cast<size_t>(n)) {
      warn(base::Sprintf("image %d: lookup table shorter than its %d entries left unconverted", num,
                         static_cast<int64_t>(entries)));
      return;
    }
    std::string out(entries * 4, '\0');
    for (size_t e = 0; e < entries; ++e) {
      const auto at = [&](size_t k) { return static_cast<unsigned char>(table[e * static_cast<size_t>(n) + k]) / 255.0; };
      const double r = at(0), g = n == 1 ? r : at(1), b = n == 1 ? r : at(2);
      std::array<double, 4> c = hooks_.ToCMYK(r, g, b);
      for (int k = 0; k < 4; ++k) out[4 * e + static_cast<size_t>(k)] = static_cast<char>(clampByte(c[k]));
    }
    base::Status st = Catch([&]() -> base::Status {
      dict.replaceKey("/ColorSpace", QOH::newArray(std::vector<QOH>{QOH::newName("/Indexed"),
                                                                    QOH::newName("/DeviceCMYK"),
                                                                    QOH::newInteger(hival.getIntValue()),
                                                                    QOH::newString(out)}));
      return base::Ok();
    });
    if (!st) {
      warn(base::Sprintf("image %d: encode: %v", num, st.error()));
      return;
    }
    ++counts_.Images;
  }

  // The colours a viewer draws a form field with when it builds the field's
  // look itself: the default appearance text (/DA: "0 g", "1 0 0 rg") and
  // the widget's border and background (/MK /BC, /BG: one or three numbers).
  void convertFieldLook(QOH d) {
    if (!d.isDictionary() || !enterLook(d)) return;
    QOH da = d.getKey("/DA");
    if (da.isString()) {
      // The text is content operators, so the same hook converts it. It gets no named colour
      // spaces, and the check refuses every inline image. If the hook fails, the old text stays.
      auto out = hooks_.Content(da.getStringValue(), table(QOH::newNull()),
                                [](std::string_view, std::string_view) { return false; });
      if (out) d.replaceKey("/DA", QOH::newString(*out));
      else warn(base::Sprintf("form field default appearance: %v", out.error()));
    }
    QOH mk = d.getKey("/MK");
    if (!mk.isDictionary()) return;
    for (const char* key : {"/BC", "/BG"}) {
      QOH c = mk.getKey(key);
      // An empty array means no colour and four numbers are CMYK already, so both are passed over.
      if (!c.isArray() || (c.getArrayNItems() != 1 && c.getArrayNItems() != 3)) continue;
      std::vector<double> v;
      for (QOH i : c.aitems()) v.push_back(numberOf(i));
      mk.replaceKey(key, realArray(colour(v)));
    }
  }

  // The document's form: its own default appearance and every field of its
  // tree (a field's /DA is inherited by its widgets). Widgets no page
  // lists are reached here too.
  void convertFormFields() {
    QOH form = q_.getRoot().getKey("/AcroForm");
    if (!form.isDictionary()) return;
    convertFieldLook(form);
    QOH fields = form.getKey("/Fields");
    if (fields.isArray())
      for (QOH f : fields.aitems()) convertField(f, 0);
  }

  // The descent goes on even where a look was converted before, so the depth limit is what ends a
  // loop in /Kids.
  void convertField(QOH field, int depth) {
    if (!field.isDictionary() || depth > kMaxDepth) return;
    convertFieldLook(field);
    QOH kids = field.getKey("/Kids");
    if (kids.isArray())
      for (QOH k : kids.aitems()) convertField(k, depth + 1);
  }

  // Each dictionary's look is converted once, however many ways reach it.
  bool enterLook(QOH h) {
    if (!h.isIndirect()) return true;
    return looks_.insert(h.getObjGen()).second;
  }

  void convertAnnotations(QOH page) {
    QOH annots = page.getKey("/Annots");
    if (!annots.isArray()) return;
    for (QOH a : annots.aitems()) {
      if (!a.isDictionary()) continue;
      convertFieldLook(a);
      QOH ap = a.getKey("/AP");
      if (!ap.isDictionary()) continue;
      for (auto& [k, v] : ap.ditems()) {
        // An appearance entry is either the stream itself or a dictionary of streams by state,
        // such as /Yes and /Off for a check box. Both start at depth 1, one level below the page.
        if (v.isStream() || !v.isDictionary() || v.hasKey("/Subtype")) {
          convertXObject(v, 1);
        } else {
          for (auto& [state, x] : v.ditems()) convertXObject(x, 1);
        }
      }
    }
  }

  QPDF& q_;
  const CMYKHooks& hooks_;
  CMYKCounts& counts_;
  // Object numbers of the XObjects and patterns already entered.
  std::set<int> visited_;
  std::set<QPDFObjGen> convertedFunctions_;
  // Kept apart from visited_ because a widget can be reached from a page's /Annots and again from
  // the form's /Fields.
  std::set<QPDFObjGen> looks_;
  QOH blendingSpace_;
};

}  // namespace

// Works on the open document in place and adds to counts without resetting them. Success does not
// mean that everything was converted: what was left behind is known only from the Warn hook.
base::Status Document::ConvertColorsToCMYK(const CMYKHooks& hooks, CMYKCounts& counts) {
  return Catch([&]() -> base::Status {
    Converter(*rep_->qpdf, hooks, counts).Run();
    return base::Ok();
  });
}

base::Status Document::SetOutputIntent(const Value& intent, const std::optional<std::string>& profile) {
  return Catch([&]() -> base::Status {
    QPDF& q = *rep_->qpdf;
    QOH root = q.getRoot();
    if (!root.isDictionary()) return base::Unexpected(base::Error("catalog is not a dictionary"));
    // The intent goes through its text form to become a library object, which the profile can then
    // be attached to.
    QOH d = QOH::parse(ValueText(intent), "output intent");
    if (profile) {
      QOH s = QOH::newStream(&q, *profile);
      // Declares the profile as having four components; the bytes are not examined, so the caller
      // must pass a CMYK profile.
      s.getDict().replaceKey("/N", QOH::newInteger(4));
      d.replaceKey("/DestOutputProfile", q.makeIndirectObject(s));
    }
    QOH ref = q.makeIndirectObject(d);
    // Replaces the whole array, so output intents the document had before are no longer listed.
    root.replaceKey("/OutputIntents", QOH::newArray(std::vector<QOH>{ref}));
    return base::Ok();
  });
}

}  // namespace folivant::platform::pdf
