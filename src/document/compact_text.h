// CompactText: an immutable text in two words, for the short texts every
// node carries.
//
// A node names its id, type, layer, blend mode and its name as texts, and
// an imported page holds tens of thousands of nodes. As std::strings these
// took 32 bytes each, and each text past 15 bytes a heap block of its own:
// every node of a layer repeated the layer's id (27 bytes) on the heap.
//
// Here a text of up to 15 bytes (every node type and blend mode, the
// alignment words, names such as "Path 1234") is kept inside the value; a
// longer one in a heap buffer that copies share (a reference count beside
// the bytes), so the nodes of a layer all name one buffer of its id.
//
// Value semantics as a std::string's: a text never changes once made, so a
// shared buffer is never seen to change; assigning makes the holder name
// another text. Comparison and ordering are those of the bytes (as
// std::string's), with std::string_view, std::string and C texts alike.
// The bytes are followed by a NUL (c_str()).
//
// Thread safety: as a std::string's. Copies of one text may be used and
// destroyed on different threads (the count is atomic).
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace folivant::document {

class CompactText {
 public:
  // The longest text kept inside the value.
  static constexpr std::size_t kInline = 15;

  CompactText() noexcept { setInline({}); }
  CompactText(std::string_view s) {  // NOLINT: as std::string
    if (s.size() <= kInline) setInline(s);
    else setShared(make(s), s.size());
  }
  CompactText(const std::string& s) : CompactText(std::string_view(s)) {}  // NOLINT
  CompactText(const char* s) : CompactText(std::string_view(s)) {}         // NOLINT
  CompactText(const CompactText& o) noexcept {
    std::memcpy(b_, o.b_, sizeof b_);
    retain();
  }
  CompactText(CompactText&& o) noexcept {
    std::memcpy(b_, o.b_, sizeof b_);
    o.setInline({});
  }
  ~CompactText() { release(); }

  CompactText& operator=(const CompactText& o) noexcept {
    CompactText copy(o);
    swap(copy);
    return *this;
  }
  CompactText& operator=(CompactText&& o) noexcept {
    CompactText moved(std::move(o));
    swap(moved);
    return *this;
  }

  void swap(CompactText& o) noexcept {
    unsigned char t[sizeof b_];
    std::memcpy(t, b_, sizeof b_);
    std::memcpy(b_, o.b_, sizeof b_);
    std::memcpy(o.b_, t, sizeof b_);
  }
  void clear() noexcept { CompactText().swap(*this); }

  bool empty() const noexcept { return size() == 0; }
  std::size_t size() const noexcept {
    if (!shared()) return kInline - b_[kTag];
    uint32_t n;
    std::memcpy(&n, b_ + sizeof(char*), sizeof n);
    return n;
  }
  std::size_t length() const noexcept { return size(); }
  const char* data() const noexcept {
    return shared() ? buffer() + kCount : reinterpret_cast<const char*>(b_);
  }
  const char* c_str() const noexcept { return data(); }
  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reads as a text
  std::string str() const { return std::string(view()); }
  bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
  bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
  // True when both name the same heap buffer; a text kept inside the value
  // shares with no other.
  bool SharesWith(const CompactText& o) const noexcept {
    return shared() && o.shared() && buffer() == o.buffer();
  }

  friend bool operator==(const CompactText& a, const CompactText& b) noexcept {
    return a.SharesWith(b) || a.view() == b.view();
  }
  friend bool operator==(const CompactText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const CompactText& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const CompactText& a, const char* b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const CompactText& a, const CompactText& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const CompactText& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend std::strong_ordering operator<=>(const CompactText& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const CompactText& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::string operator+(const CompactText& a, std::string_view b) {
    std::string s(a.view());
    s += b;
    return s;
  }
  friend std::string operator+(std::string_view a, const CompactText& b) {
    std::string s(a);
    s += b.view();
    return s;
  }

 private:
  // The value's 16 bytes: a text kept inside is its bytes, then NULs, and
  // in the last byte kInline less its length (so a text of 15 bytes ends in
  // its NUL). A shared text is the buffer's address, its length (4 bytes)
  // and kShared in the last byte. The buffer: the count of holders, then
  // the bytes and a NUL.
  using Count = std::atomic<uint32_t>;
  static constexpr std::size_t kCount = sizeof(Count);
  static constexpr std::size_t kTag = 15;
  static constexpr unsigned char kShared = 0x80;

  static char* make(std::string_view s) {
    if (s.size() > UINT32_MAX - kCount - 1) throw std::length_error("CompactText: text too long");
    char* p = static_cast<char*>(::operator new(kCount + s.size() + 1));
    new (p) Count(1);
    std::memcpy(p + kCount, s.data(), s.size());
    p[kCount + s.size()] = '\0';
    return p;
  }
  void setInline(std::string_view s) noexcept {
    std::memset(b_, 0, sizeof b_);
    if (!s.empty()) std::memcpy(b_, s.data(), s.size());
    b_[kTag] = static_cast<unsigned char>(kInline - s.size());
  }
  void setShared(char* p, std::size_t n) noexcept {
    const auto len = static_cast<uint32_t>(n);
    std::memset(b_, 0, sizeof b_);
    std::memcpy(b_, &p, sizeof p);
    std::memcpy(b_ + sizeof p, &len, sizeof len);
    b_[kTag] = kShared;
  }
  bool shared() const noexcept { return b_[kTag] == kShared; }
  char* buffer() const noexcept {
    char* p;
    std::memcpy(&p, b_, sizeof p);
    return p;
  }
  Count& count() const noexcept { return *std::launder(reinterpret_cast<Count*>(buffer())); }
  void retain() const noexcept {
    if (shared()) count().fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (shared() && count().fetch_sub(1, std::memory_order_acq_rel) == 1) {
      count().~Count();
      ::operator delete(buffer());
    }
    setInline({});
  }

  alignas(8) unsigned char b_[16];
};

static_assert(sizeof(CompactText) == 16);

inline void swap(CompactText& a, CompactText& b) noexcept { a.swap(b); }

std::ostream& operator<<(std::ostream& os, const CompactText& t);

}  // namespace folivant::document

template <>
struct std::hash<folivant::document::CompactText> {
  std::size_t operator()(const folivant::document::CompactText& t) const noexcept {
    return std::hash<std::string_view>{}(t.view());
  }
};
