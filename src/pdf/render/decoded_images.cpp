// The process's decoded pictures (see decoded_images.h).
#include "pdf/render/decoded_images.h"

#include <functional>
#include <list>
#include <mutex>
#include <string>

namespace folivant::pdf {
namespace {

namespace pi = platform::image;

// What the bytes of an entry are.
enum class keyKind { bytes, dataURL };

// cost() must give the same sum that keep added to held, because eviction subtracts it again; the
// length of note is in neither.
struct entry {
  keyKind kind = keyKind::bytes;
  size_t hash = 0;
  std::string bytes;
  pi::Image pixels;
  std::string note;
  size_t cost() const { return bytes.size() + 4 * static_cast<size_t>(pixels.Width()) * pixels.Height(); }
};

struct decodedImages {
  std::mutex mu;
  std::list<entry> entries;  // most recently used first
  size_t held = 0;
};

decodedImages& cache() {
  static decodedImages* c = new decodedImages;  // never destroyed: used until exit
  return *c;
}

std::optional<pi::Image> find(keyKind kind, std::string_view bytes, std::string* note) {
  const size_t h = std::hash<std::string_view>{}(bytes);
  decodedImages& c = cache();
  std::lock_guard lock(c.mu);
  for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
    // The kind keeps a data URL apart from raster bytes with equal content. The hash turns away
    // most other entries before the full comparison, which alone decides a match.
    if (it->kind != kind || it->hash != h || it->bytes != bytes) continue;
    // splice relinks the node without copying the entry, so the hit is now the one eviction
    // reaches last.
    c.entries.splice(c.entries.begin(), c.entries, it);
    if (note != nullptr) *note = c.entries.front().note;
    return c.entries.front().pixels;
  }
  return std::nullopt;
}

void keep(keyKind kind, std::string_view bytes, const pi::Image& img, std::string_view note) {
  entry e{kind, std::hash<std::string_view>{}(bytes), std::string(), img, std::string(note)};
  // A 2000 x 2000 picture costs 16,000,000 bytes of pixels plus its encoded bytes; the limit of a
  // quarter is 16,777,216, so it is kept while those bytes number at most 777,216.
  const size_t cost = bytes.size() + 4 * static_cast<size_t>(img.Width()) * img.Height();
  if (img.Width() <= 0 || img.Height() <= 0 || cost > kDecodedImageCacheBytes / 4) return;
  // The encoded bytes are copied only after the size check, so a rejected picture costs no copy,
  // and before the lock, so other threads do not wait for it.
  e.bytes.assign(bytes);
  decodedImages& c = cache();
  std::lock_guard lock(c.mu);
  for (const entry& have : c.entries) {
    if (have.kind == kind && have.hash == e.hash && have.bytes == bytes) return;  // another thread was first
  }
  c.held += cost;
  c.entries.push_front(std::move(e));
  // The new entry is at most a quarter of the limit and sits at the front, so this loop stops
  // before reaching it.
  while (c.held > kDecodedImageCacheBytes && !c.entries.empty()) {
    c.held -= c.entries.back().cost();
    c.entries.pop_back();
  }
}

}  // namespace

std::optional<pi::Image> findDecodedImage(std::string_view bytes, std::string* note) {
  return find(keyKind::bytes, bytes, note);
}
void keepDecodedImage(std::string_view bytes, const pi::Image& img, std::string_view note) {
  keep(keyKind::bytes, bytes, img, note);
}
std::optional<pi::Image> findDecodedDataURL(std::string_view url, std::string* note) {
  return find(keyKind::dataURL, url, note);
}
void keepDecodedDataURL(std::string_view url, const pi::Image& img, std::string_view note) {
  keep(keyKind::dataURL, url, img, note);
}

}  // namespace folivant::pdf
