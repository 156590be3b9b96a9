#include "canvas/text/shaper.h"

#include <hb.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>

#include "applog/applog.h"
#include "base/fmt.h"
#include "base/second_sight.h"
#include "base/utf8.h"

namespace folivant::canvas::text {

namespace pf = platform::font;

// Shaped runs of one font, by everything a shaping depends on: a batch lays
// out the same labels, headings and values on every page. Each thread keeps
// its own results: the threads of a batch then never wait for each other
// here, and an entry is made and freed by the same thread, so no thread
// returns memory to another's allocator arena (which takes that arena's
// lock, the contention that kept a shared cache from scaling). A full
// cache is emptied and filled again, which bounds the memory without
// bookkeeping.
class shapeCache {
 public:
  // Texts longer than this (bytes) are shaped every time: they rarely repeat.
  static constexpr std::size_t kMaxText = 256;
  // Entries per thread, over all fonts (about 2.6 KB each). A page's
  // labels and headings need a few dozen; the rest are a record's own
  // texts, which rarely come again, so a fuller cache holds more memory
  // (8 workers at 2,048 entries: 42 MB once a long merge filled them) and
  // saves little.
  static constexpr std::size_t kEntries = 512;

  shapeCache() : id_(nextID()) {}

  // The key of a shaping by this cache's font, written over the calling
  // thread's key buffer (a key found or not needs no string of its own).
  const std::string& key(std::string_view text, Direction direction, text::Script script, std::string_view language,
                         std::string_view features) const {
    thread_local std::string k;
    k.clear();
    // The cache's number, never reused, keeps a gone font's entries from
    // answering for a new one made at the same address.
    k.append(reinterpret_cast<const char*>(&id_), sizeof id_);
    const uint32_t head[2] = {static_cast<uint32_t>(direction), static_cast<uint32_t>(script)};
    k.append(reinterpret_cast<const char*>(head), sizeof head);
    // Lengths in front keep the parts apart whatever bytes they hold.
    const uint32_t lens[2] = {static_cast<uint32_t>(language.size()), static_cast<uint32_t>(features.size())};
    k.append(reinterpret_cast<const char*>(lens), sizeof lens);
    k.append(language).append(features).append(text);
    return k;
  }

  // The calling thread's result, valid until its next keep.
  static const ShapeResult* find(const std::string& k) {
    auto& entries = threadEntries();
    auto it = entries.find(k);
    return it == entries.end() ? nullptr : &it->second;
  }

  // Past a quarter of the room, kept the second time its key comes: a
  // record's own values, shaped once, neither cost a copy nor push the
  // page's repeated texts out.
  static void keep(const std::string& k, const ShapeResult& r) {
    thread_local base::SecondSight seen;
    auto& entries = threadEntries();
    if (!seen.Again(std::hash<std::string>{}(k)) && entries.size() >= kEntries / 4) return;
    if (entries.size() >= kEntries) entries.clear();
    entries.emplace(k, r);
  }

 private:
  static uint64_t nextID() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  static std::unordered_map<std::string, ShapeResult>& threadEntries() {
    thread_local std::unordered_map<std::string, ShapeResult> entries;
    return entries;
  }

  const uint64_t id_;
};

// The HarfBuzz objects of one font file; the bytes they read live here too.
struct Shaper::impl {
  shapeCache shaped;  // results of ShapeDetailed
  std::shared_ptr<const std::string> owned;          // New
  std::shared_ptr<const pf::SfntFont> sfnt;          // NewSFNT
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;

  impl() = default;
  impl(const impl&) = delete;
  impl& operator=(const impl&) = delete;
  ~impl() {
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }

  // Builds the font from `bytes` (which this object keeps alive).
  base::Status load(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(UINT32_MAX)) return base::Error("font file is too large for shaping");
    blob = hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr,
                          nullptr);
    face = hb_face_create(blob, 0);
    if (hb_face_get_glyph_count(face) == 0) return base::Error("font has no glyphs to shape with");
    hb_face_make_immutable(face);
    font = hb_font_create(face);
    hb_font_make_immutable(font);
    return base::Ok();
  }
};

namespace {

// The draw callbacks, forwarding to an OutlineSink; made once, immutable.
hb_draw_funcs_t* drawFuncs() {
  static hb_draw_funcs_t* const funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(
        f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
          static_cast<OutlineSink*>(d)->MoveTo(x, y);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(
        f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
          static_cast<OutlineSink*>(d)->LineTo(x, y);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(
        f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
          static_cast<OutlineSink*>(d)->QuadTo(cx, cy, x, y);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(
        f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x,
              float y, void*) { static_cast<OutlineSink*>(d)->CubeTo(c1x, c1y, c2x, c2y, x, y); },
        nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(
        f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, void*) { static_cast<OutlineSink*>(d)->Close(); },
        nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

// `clean`, when given, is cleared if a piece did not parse.
std::vector<hb_feature_t> parseFeatures(std::string_view text, bool* clean = nullptr) {
  std::vector<hb_feature_t> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t comma = text.find(',', at);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view piece = text.substr(at, comma - at);
    at = comma + 1;
    if (piece.empty()) continue;
    hb_feature_t f{};
    if (piece.size() > INT32_MAX ||
        !hb_feature_from_string(piece.data(), static_cast<int>(piece.size()), &f)) {
      applog::Default().Warn(base::Sprintf("error parsing feature '%s': %v", piece, "invalid feature syntax"));
      if (clean != nullptr) *clean = false;
      continue;
    }
    out.push_back(f);
  }
  return out;
}

// HarfBuzz interns language tags in a process-wide list that it publishes
// with atomics of its own. Each tag is looked up once, under our own lock, so
// every shaping thread has a plain happens-before edge to the thread that
// made it; that is also what lets the thread sanitizer check this code.
//
// Tags come from documents, and HarfBuzz keeps every tag it has seen for the
// life of the process, so the number of distinct tags is bounded: past
// kMaxLanguageTags, a tag not seen yet shapes as the default language.
constexpr size_t kMaxLanguageTags = 256;

hb_language_t defaultLanguage();

hb_language_t internLanguage(std::string_view tag) {
  static std::mutex mu;
  static std::map<std::string, hb_language_t, std::less<>> known;
  std::lock_guard lock(mu);
  if (auto it = known.find(tag); it != known.end()) return it->second;
  if (known.size() >= kMaxLanguageTags) return defaultLanguage();
  hb_language_t l = hb_language_from_string(tag.data(), static_cast<int>(tag.size()));
  known.emplace(std::string(tag), l);
  return l;
}

// The language of text that names none (HarfBuzz's default, from the
// locale), made once.
hb_language_t defaultLanguage() {
  static const hb_language_t l = hb_language_get_default();
  return l;
}

}  // namespace

std::vector<Feature> ParseFeatures(std::string_view features) {
  std::vector<Feature> out;
  for (const hb_feature_t& f : parseFeatures(features)) out.push_back({f.tag, f.value, f.start, f.end});
  return out;
}

std::string CanonicalLanguage(std::string_view language) {
  if (language.empty() || language.size() > INT32_MAX) return "";
  const char* s = hb_language_to_string(internLanguage(language));
  return s == nullptr ? "" : s;
}

base::Result<Shaper> Shaper::New(std::string data, int index) {
  (void)index;  // the bytes are one font file; the face is always its first
  auto im = std::make_shared<impl>();
  im->owned = std::make_shared<const std::string>(std::move(data));
  FV_TRY(im->load(*im->owned));
  Shaper s;
  s.impl_ = std::move(im);
  return s;
}

base::Result<Shaper> Shaper::NewSFNT(std::shared_ptr<const pf::SfntFont> font) {
  if (!font) return base::Error("no font to shape with");
  auto im = std::make_shared<impl>();
  im->sfnt = font;
  FV_TRY(im->load(font->Write()));
  Shaper s;
  s.impl_ = std::move(im);
  s.sfnt_ = std::move(font);
  return s;
}

std::vector<Glyph> Shaper::Shape(std::string_view text, uint16_t ppem, Direction direction, text::Script script,
                                 std::string_view language, std::string_view features,
                                 std::string_view variations) const {
  (void)ppem, (void)variations;  // outlines are unhinted; variations are stored, not applied
  return ShapeDetailed(text, direction, script, language, features).Glyphs;
}

ShapeResult Shaper::ShapeDetailed(std::string_view text, Direction direction, text::Script script,
                                  std::string_view language, std::string_view features) const {
  if (!impl_ || text.size() > shapeCache::kMaxText) return shape(text, direction, script, language, features, nullptr);
  const std::string& k = impl_->shaped.key(text, direction, script, language, features);
  if (const ShapeResult* found = shapeCache::find(k)) return *found;
  // Features that do not parse are reported on every shaping, so their
  // results are not kept.
  bool clean = true;
  ShapeResult out = shape(text, direction, script, language, features, &clean);
  if (clean) shapeCache::keep(k, out);
  return out;
}

namespace {

// A HarfBuzz buffer and the code point lists of each thread, cleared for
// every text: a page shapes dozens of texts, and making and freeing a
// buffer for each cost more than some of the shaping. A cleared buffer is
// a new one but for the room it has grown.
struct shapeScratch {
  hb_buffer_t* buf = hb_buffer_create();
  std::vector<uint32_t> runes;
  std::vector<std::size_t> offsets;
  shapeScratch() = default;
  shapeScratch(const shapeScratch&) = delete;
  shapeScratch& operator=(const shapeScratch&) = delete;
  ~shapeScratch() { hb_buffer_destroy(buf); }
};

// internLanguage without its lock for the tag a thread used last: every
// shaping of a text with a language asks.
hb_language_t threadLanguage(std::string_view tag) {
  thread_local std::string lastTag;
  thread_local hb_language_t last = nullptr;
  if (last == nullptr || tag != lastTag) {
    last = internLanguage(tag);
    lastTag.assign(tag);
  }
  return last;
}

}  // namespace

ShapeResult Shaper::shape(std::string_view text, Direction direction, text::Script script, std::string_view language,
                          std::string_view features, bool* clean) const {
  ShapeResult out;
  thread_local shapeScratch scratch;
  // Code points and the byte offset of each (offsets[n] = text length).
  std::vector<uint32_t>& runes = scratch.runes;
  std::vector<std::size_t>& offsets = scratch.offsets;
  runes.clear();
  offsets.clear();
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {  // most of a page's text, decoded in place
      runes.push_back(c);
      offsets.push_back(i);
      ++i;
      continue;
    }
    const base::DecodedRune d = base::DecodeRune(text, i);
    runes.push_back(d.rune);
    offsets.push_back(i);
    i += d.size;
  }
  offsets.push_back(text.size());
  if (runes.size() > INT32_MAX) return out;
  const auto n = static_cast<int>(runes.size());

  hb_buffer_t* buf = scratch.buf;
  hb_buffer_clear_contents(buf);
  hb_buffer_add_utf32(buf, runes.data(), n, 0, n);
  hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  hb_buffer_set_direction(buf, static_cast<hb_direction_t>(direction));
  hb_buffer_set_script(buf, static_cast<hb_script_t>(static_cast<uint32_t>(script)));
  hb_buffer_set_language(buf, !language.empty() && language.size() <= INT32_MAX ? threadLanguage(language)
                                                                                : defaultLanguage());
  hb_buffer_guess_segment_properties(buf);
  const std::vector<hb_feature_t> feats = parseFeatures(features, clean);
  // hb_shape, not the plan executed directly: hb_shape bounds the work a
  // buffer may take (a hostile font's lookups) around the plan's run.
  if (impl_) hb_shape(impl_->font, buf, feats.data(), static_cast<unsigned>(feats.size()));

  out.Direction = static_cast<text::Direction>(hb_buffer_get_direction(buf));
  out.Script = text::Script{static_cast<uint32_t>(hb_buffer_get_script(buf))};
  if (const char* lang = hb_language_to_string(hb_buffer_get_language(buf))) out.Language = lang;
  out.Features = static_cast<int>(feats.size());

  if (impl_) {
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    const bool backward = IsBackward(out.Direction);
    const auto clusterOf = [&](unsigned i) { return std::min<std::size_t>(info[i].cluster, runes.size()); };
    out.Glyphs.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      const std::size_t start = clusterOf(i);
      std::size_t end = runes.size();
      if (backward) {
        if (i > 0) end = clusterOf(i - 1);
      } else if (i + 1 < count) {
        end = clusterOf(i + 1);
      }
      // Made in place: a glyph (and its text) is neither built twice nor moved.
      Glyph& g = out.Glyphs.emplace_back();
      g.ID = static_cast<uint16_t>(info[i].codepoint);
      g.Cluster = static_cast<uint32_t>(offsets[start]);
      g.XAdvance = pos[i].x_advance;
      g.YAdvance = pos[i].y_advance;
      g.XOffset = pos[i].x_offset;
      g.YOffset = pos[i].y_offset;
      // Appended to the new glyph's empty text: the plain copy of a few
      // bytes, without the checks an assignment over a text makes.
      if (end > start) g.Text.append(text.data() + offsets[start], offsets[end] - offsets[start]);
    }
  }
  return out;
}

bool Shaper::DrawGlyph(uint16_t glyph, OutlineSink& sink) const {
  if (!impl_) return false;
  hb_font_get_glyph_shape(impl_->font, glyph, drawFuncs(), &sink);
  return true;
}

}  // namespace folivant::canvas::text
