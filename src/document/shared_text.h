// SharedText: an immutable text whose copies share one buffer.
//
// The document names its stories and styles by generated ids ("story-<unix
// nanoseconds>-<counter>", 26 to 40 bytes: past std::string's inline room),
// and every imported text line repeats two of them: its story's id in the
// frame's story_ref, its character style's id in the run's style_ref. As
// std::strings each copy took a heap block of its own; here a copy takes
// the same buffer (a reference count and the length beside the bytes), and
// the value itself is one word instead of four: a pointer, null for the
// empty text.
//
// Value semantics as a std::string's: a text never changes once made, so a
// shared buffer is never seen to change; assigning makes the holder name
// another buffer. Comparison and ordering are those of the bytes (as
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
#include <utility>

namespace folivant::document {

class SharedText {
 public:
  SharedText() noexcept = default;
  SharedText(std::string_view s) : p_(make(s)) {}  // NOLINT: as std::string
  SharedText(const std::string& s) : SharedText(std::string_view(s)) {}                   // NOLINT
  SharedText(const char* s) : SharedText(std::string_view(s)) {}                          // NOLINT
  SharedText(const SharedText& o) noexcept : p_(o.p_) { retain(); }
  SharedText(SharedText&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~SharedText() { release(); }

  SharedText& operator=(const SharedText& o) noexcept {
    SharedText copy(o);
    swap(copy);
    return *this;
  }
  SharedText& operator=(SharedText&& o) noexcept {
    SharedText moved(std::move(o));
    swap(moved);
    return *this;
  }

  void swap(SharedText& o) noexcept { std::swap(p_, o.p_); }
  void clear() noexcept { SharedText().swap(*this); }

  bool empty() const noexcept { return p_ == nullptr; }
  std::size_t size() const noexcept {
    if (p_ == nullptr) return 0;
    uint32_t n;
    std::memcpy(&n, p_ + kCount, sizeof n);
    return n;
  }
  std::size_t length() const noexcept { return size(); }
  const char* data() const noexcept { return p_ != nullptr ? p_ + kHeader : ""; }
  const char* c_str() const noexcept { return data(); }
  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reads as a text
  std::string str() const { return std::string(view()); }
  // True when both name the same buffer (or are both empty).
  bool SharesWith(const SharedText& o) const noexcept { return p_ == o.p_; }

  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.p_ == b.p_ || a.view() == b.view();
  }
  friend bool operator==(const SharedText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const SharedText& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const SharedText& a, const char* b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const SharedText& a, const SharedText& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const SharedText& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend std::strong_ordering operator<=>(const SharedText& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const SharedText& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b);
  }

 private:
  // The buffer: the count of holders, the length (a uint32_t), then the
  // bytes and a NUL. A text is never empty in a buffer.
  using Count = std::atomic<uint32_t>;
  static constexpr std::size_t kCount = sizeof(Count);
  static constexpr std::size_t kHeader = kCount + sizeof(uint32_t);

  static char* make(std::string_view s) {
    if (s.empty()) return nullptr;
    if (s.size() > UINT32_MAX - kHeader - 1) throw std::length_error("SharedText: text too long");
    char* p = static_cast<char*>(::operator new(kHeader + s.size() + 1));
    new (p) Count(1);
    const auto n = static_cast<uint32_t>(s.size());
    std::memcpy(p + kCount, &n, sizeof n);
    std::memcpy(p + kHeader, s.data(), s.size());
    p[kHeader + s.size()] = '\0';
    return p;
  }
  Count& count() const noexcept { return *std::launder(reinterpret_cast<Count*>(p_)); }
  void retain() const noexcept {
    if (p_ != nullptr) count().fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (p_ != nullptr && count().fetch_sub(1, std::memory_order_acq_rel) == 1) {
      count().~Count();
      ::operator delete(p_);
    }
    p_ = nullptr;
  }

  char* p_ = nullptr;
};
static_assert(sizeof(SharedText) == sizeof(void*));

inline void swap(SharedText& a, SharedText& b) noexcept { a.swap(b); }

std::ostream& operator<<(std::ostream& os, const SharedText& t);

}  // namespace folivant::document

template <>
struct std::hash<folivant::document::SharedText> {
  std::size_t operator()(const folivant::document::SharedText& t) const noexcept {
    return std::hash<std::string_view>{}(t.view());
  }
};
