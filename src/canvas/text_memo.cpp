// Laid-out texts of one face (see text_memo.h).
#include "canvas/text_memo.h"

#include <array>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace folivant::canvas {
namespace {

constexpr size_t kShards = 16;
constexpr size_t kEntriesPerShard = 256;

template <class T>
void addBytes(std::string& k, const T& v) {
  k.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void addText(std::string& k, std::string_view s) {
  addBytes(k, static_cast<uint32_t>(s.size()));
  k.append(s);
}

// The caller's key and every face field the layout reads.
std::string fullKey(const FontFace& f, std::string_view key) {
  std::string k;
  k.reserve(key.size() + 128);
  addBytes(k, f.Font.get());
  addText(k, f.Font->Features());
  addText(k, f.Font->Variations());
  addBytes(k, f.Size);
  addBytes(k, f.Style.v);
  addBytes(k, f.Variant.v);
  addBytes(k, f.Hinting);
  addBytes(k, f.FauxBold);
  addBytes(k, f.FauxItalic);
  addBytes(k, f.XOffset);
  addBytes(k, f.YOffset);
  addBytes(k, f.Script);
  addBytes(k, f.Direction);
  addBytes(k, f.MmPerEm);
  addText(k, f.Language);
  k.append(key);
  return k;
}

struct entry {
  std::weak_ptr<const Font> font;  // a font gone makes the entry void
  Text text;                       // without faces and fonts
  std::string note;
};

}  // namespace

struct TextMemo::impl {
  struct shard {
    std::mutex mu;
    std::unordered_map<std::string, std::shared_ptr<const entry>> entries;
  };
  std::array<shard, kShards> shards;

  shard& of(const std::string& k) { return shards[std::hash<std::string>{}(k) % kShards]; }
};

TextMemo::TextMemo() : impl_(std::make_unique<impl>()) {}
TextMemo::~TextMemo() = default;

bool TextMemo::Keepable(const FaceRef& face) { return face && face->Font && face->Deco.empty(); }

std::optional<Text> TextMemo::Find(const FaceRef& face, std::string_view key, std::string* note) const {
  if (!Keepable(face) || key.size() > kMaxTextMemoKey) return std::nullopt;
  const std::string k = fullKey(*face, key);
  impl::shard& sh = impl_->of(k);
  std::shared_ptr<const entry> e;
  {
    std::lock_guard lock(sh.mu);
    auto it = sh.entries.find(k);
    if (it == sh.entries.end()) return std::nullopt;
    e = it->second;
  }
  // The key holds the font's address: it names this font only while the
  // font the entry was made with is alive.
  if (e->font.lock() != face->Font) return std::nullopt;
  Text t = e->text;
  for (Text::line& l : t.lines) {
    for (TextSpan& s : l.spans) s.Face = face;
  }
  t.fonts.clear();
  if (!e->text.fonts.empty()) t.fonts.push_back(face->Font);
  if (note != nullptr) *note = e->note;
  return t;
}

void TextMemo::Keep(const FaceRef& face, std::string_view key, const Text& text, std::string_view note) {
  if (!Keepable(face) || key.size() > kMaxTextMemoKey) return;
  for (const Text::line& l : text.lines) {
    for (const TextSpan& s : l.spans) {
      if (s.Face != face || !s.IsText()) return;
    }
  }
  for (const auto& f : text.fonts) {
    if (f != face->Font) return;
  }
  auto e = std::make_shared<entry>();
  e->font = face->Font;
  e->text = text;
  e->note = note;
  for (Text::line& l : e->text.lines) {
    for (TextSpan& s : l.spans) s.Face = nullptr;
  }
  // Only whether there was a font is kept; Find puts the caller's back.
  e->text.fonts.clear();
  if (!text.fonts.empty()) e->text.fonts.push_back(nullptr);
  std::string k = fullKey(*face, key);
  impl::shard& sh = impl_->of(k);
  std::lock_guard lock(sh.mu);
  if (sh.entries.size() >= kEntriesPerShard) sh.entries.clear();
  sh.entries.insert_or_assign(std::move(k), std::move(e));
}

TextMemo& SharedTextMemo() {
  static TextMemo* memo = new TextMemo;  // never destroyed: used until exit
  return *memo;
}

}  // namespace folivant::canvas
