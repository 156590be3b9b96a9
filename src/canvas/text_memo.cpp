// Laid-out texts of one face (see text_memo.h).
#include "canvas/text_memo.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "base/second_sight.h"

namespace folivant::canvas {
namespace {

// Entries per thread, over all memos.
constexpr size_t kEntries = 1024;

// The memo's number, the caller's key and every face field the layout reads,
// written over k.
void writeFullKey(std::string& k, uint64_t memo, const FontFace& f, std::string_view key) {
  // The fixed-size fields packed into one block first: a key is written
  // for every box of a page.
  char fixed[160];
  size_t n = 0;
  auto put = [&](const auto& v) {
    static_assert(sizeof v <= 8);  // 16 fields of at most 8 bytes
    std::memcpy(fixed + n, &v, sizeof v);
    n += sizeof v;
  };
  const std::string& features = f.Font->Features();
  const std::string& variations = f.Font->Variations();
  put(memo);
  put(f.Font.get());
  put(static_cast<uint32_t>(features.size()));
  put(static_cast<uint32_t>(variations.size()));
  put(static_cast<uint32_t>(f.Language.size()));
  put(f.Size);
  put(f.Style.v);
  put(f.Variant.v);
  put(f.Hinting);
  put(f.FauxBold);
  put(f.FauxItalic);
  put(f.XOffset);
  put(f.YOffset);
  put(f.Script);
  put(f.Direction);
  put(f.MmPerEm);
  k.clear();
  k.reserve(n + features.size() + variations.size() + f.Language.size() + key.size());
  k.append(fixed, n).append(features).append(variations).append(f.Language).append(key);
}

// The calling thread's key buffer: a page looks up dozens of texts, and a
// key found or not needs no string of its own.
std::string& keyBuffer() {
  thread_local std::string k;
  return k;
}

// The key of the thread's last lookup and its hash: a text not found is
// usually laid out and offered to Keep under the same key next, which then
// needs no second hash of it.
struct lastLookup {
  std::string key;
  uint64_t hash = 0;
};

lastLookup& lastFound() {
  thread_local lastLookup l;
  return l;
}

uint64_t keyHash(std::string_view k) { return std::hash<std::string_view>{}(k); }

struct entry {
  std::string key;                 // the full key
  uint64_t hash = 0;               // its hash
  std::weak_ptr<const Font> font;  // a font gone makes the entry void
  Text text;                       // without faces and fonts
  std::string note;
  // The text last handed out, with its face, while a caller still holds
  // it: the same face asking again shares it instead of another copy. The
  // memo owns none of it, so it keeps no face or font alive.
  std::weak_ptr<const Text> dressed;
  const FontFace* dressedFace = nullptr;
};

// The entries of one thread, in one block, found through a table of slots
// open to probing: a lookup reads a few adjacent slots and then the one
// entry whose hash matches, where a node-based map chases a pointer per
// step through memory scattered over the page's allocations.
class keptTable {
 public:
  keptTable() {
    entries_.reserve(kEntries);
    slots_.assign(kSlots, slot{});
  }

  std::size_t size() const { return entries_.size(); }

  entry* find(std::string_view key, uint64_t hash) {
    for (std::size_t i = hash & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
      const slot& sl = slots_[i];
      if (sl.index == 0) return nullptr;
      if (sl.hash == hash) {
        entry& e = entries_[sl.index - 1];
        if (e.key == key) return &e;
      }
    }
  }

  // Keeps e under its key, in place of an entry of the same key; a full
  // table is emptied first.
  entry* put(entry e) {
    std::size_t i = e.hash & (kSlots - 1);
    for (;; i = (i + 1) & (kSlots - 1)) {
      const slot& sl = slots_[i];
      if (sl.index == 0) break;
      if (sl.hash == e.hash && entries_[sl.index - 1].key == e.key) {
        entries_[sl.index - 1] = std::move(e);
        return &entries_[sl.index - 1];
      }
    }
    if (entries_.size() >= kEntries) {
      entries_.clear();
      slots_.assign(kSlots, slot{});
      i = e.hash & (kSlots - 1);
    }
    slots_[i] = slot{e.hash, static_cast<uint32_t>(entries_.size() + 1)};
    entries_.push_back(std::move(e));
    return &entries_.back();
  }

 private:
  // Twice the entries: probes stay short.
  static constexpr std::size_t kSlots = 2 * kEntries;
  static_assert((kSlots & (kSlots - 1)) == 0);
  struct slot {
    uint64_t hash = 0;
    uint32_t index = 0;  // 1 + the entry's place; 0 for an empty slot
  };
  std::vector<entry> entries_;
  std::vector<slot> slots_;
};

}  // namespace

// Each thread keeps its own entries: the workers of a batch never wait for
// each other here, and an entry is made and freed by the same thread, so no
// thread returns memory to another's allocator arena (which takes that
// arena's lock, the contention that kept a shared memo from scaling).
struct TextMemo::impl {
  // The memo's number, never reused, in front of its keys.
  const uint64_t id = nextID();

  static uint64_t nextID() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
  }
};

namespace {

keptTable& threadEntries() {
  thread_local keptTable kept;
  return kept;
}

// Keeps the text under the memo's key; the entry made, or null when the
// text is not kept.
entry* keepEntry(uint64_t memo, const FaceRef& face, std::string_view key, const Text& text, std::string_view note);

}  // namespace

TextMemo::TextMemo() : impl_(std::make_unique<impl>()) {}
TextMemo::~TextMemo() = default;

bool TextMemo::Keepable(const FaceRef& face) { return face && face->Font && face->Deco.empty(); }

std::shared_ptr<const Text> TextMemo::Find(const FaceRef& face, std::string_view key, std::string* note) const {
  if (!Keepable(face) || key.size() > kMaxTextMemoKey) return nullptr;
  auto& kept = threadEntries();
  lastLookup& lookup = lastFound();
  writeFullKey(lookup.key, impl_->id, *face, key);
  lookup.hash = keyHash(lookup.key);
  entry* e = kept.find(lookup.key, lookup.hash);
  if (e == nullptr) return nullptr;
  // The key holds the font's address: it names this font only while the
  // font the entry was made with is alive. Sharing the caller's font's
  // owner proves that without taking a reference, which every thread would
  // write into the one count of a process-wide font on every lookup.
  if (e->font.owner_before(face->Font) || face->Font.owner_before(e->font)) return nullptr;
  if (note != nullptr) *note = e->note;
  // A text still held in this very face (a table's rows, one face for all
  // their cells) is shared; the face it holds keeps its address unused.
  if (e->dressedFace == face.get()) {
    if (std::shared_ptr<const Text> d = e->dressed.lock()) return d;
  }
  auto t = std::make_shared<Text>(e->text);
  for (Text::line& l : t->lines) {
    for (TextSpan& s : l.spans) s.Face = face;
  }
  t->fonts.clear();
  if (!e->text.fonts.empty()) t->fonts.push_back(face->Font.get());
  e->dressed = t;
  e->dressedFace = face.get();
  return t;
}

void TextMemo::Keep(const FaceRef& face, std::string_view key, const Text& text, std::string_view note) {
  keepEntry(impl_->id, face, key, text, note);
}

void TextMemo::Keep(const FaceRef& face, std::string_view key, const std::shared_ptr<const Text>& text,
                    std::string_view note) {
  if (entry* e = keepEntry(impl_->id, face, key, *text, note)) {
    e->dressed = text;
    e->dressedFace = face.get();
  }
}

namespace {

entry* keepEntry(uint64_t memo, const FaceRef& face, std::string_view key, const Text& text, std::string_view note) {
  if (!TextMemo::Keepable(face) || key.size() > kMaxTextMemoKey) return nullptr;
  for (const Text::line& l : text.lines) {
    for (const TextSpan& s : l.spans) {
      if (s.Face != face || !s.IsText()) return nullptr;
    }
  }
  for (const Font* f : text.fonts) {
    if (f != face->Font.get()) return nullptr;
  }
  // Past a quarter of its room, a text is kept the second time it comes: a
  // record's own values, laid out once, neither cost a copy nor push the
  // labels of every page out. Below, everything is kept at once, so the
  // labels of a batch's first page are found from its second.
  std::string& full = keyBuffer();
  writeFullKey(full, memo, *face, key);
  thread_local base::SecondSight seen;
  auto& kept = threadEntries();
  const lastLookup& last = lastFound();
  const uint64_t hash = full == last.key ? last.hash : keyHash(full);
  if (!seen.Again(hash) && kept.size() >= kEntries / 4) return nullptr;
  entry e;
  e.key = full;
  e.hash = hash;
  e.font = face->Font;
  e.text = text;
  e.note = note;
  for (Text::line& l : e.text.lines) {
    for (TextSpan& s : l.spans) s.Face = nullptr;
  }
  // Only whether there was a font is kept; Find puts the caller's back.
  e.text.fonts.clear();
  if (!text.fonts.empty()) e.text.fonts.push_back(nullptr);
  return kept.put(std::move(e));
}

}  // namespace

TextMemo& SharedTextMemo() {
  static TextMemo* memo = new TextMemo;  // never destroyed: used until exit
  return *memo;
}

}  // namespace folivant::canvas
