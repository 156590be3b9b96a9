// Boxed<T>: an optional value kept on the heap, with the parts of
// std::optional's interface the document model uses.
//
// A node carries at most one payload, but std::optional keeps room for each
// inline: with the large ones (shapes, lines, tables, form fields) held that
// way every node took several kilobytes, whatever it carried, and a long
// imported document spent most of its memory and much of its time on empty
// payloads. A Boxed value costs one pointer when absent.
//
// Copies are deep; a moved-from Boxed is empty. Thread safety: a plain value, one writer or many readers.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace folivant::document {

template <class T>
class Boxed {
 public:
  using value_type = T;

  Boxed() noexcept = default;
  Boxed(std::nullopt_t) noexcept {}  // NOLINT: converts as std::optional does
  Boxed(const T& v) : p_(std::make_unique<T>(v)) {}  // NOLINT
  Boxed(T&& v) : p_(std::make_unique<T>(std::move(v))) {}  // NOLINT
  Boxed(const std::optional<T>& v) {  // NOLINT
    if (v) p_ = std::make_unique<T>(*v);
  }
  Boxed(std::optional<T>&& v) {  // NOLINT
    if (v) p_ = std::make_unique<T>(std::move(*v));
  }
  Boxed(const Boxed& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;

  Boxed& operator=(const Boxed& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  Boxed& operator=(std::nullopt_t) noexcept {
    p_.reset();
    return *this;
  }
  Boxed& operator=(const T& v) {
    if (p_) *p_ = v;
    else p_ = std::make_unique<T>(v);
    return *this;
  }
  Boxed& operator=(T&& v) {
    if (p_) *p_ = std::move(v);
    else p_ = std::make_unique<T>(std::move(v));
    return *this;
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    p_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *p_;
  }
  void reset() noexcept { p_.reset(); }

  bool has_value() const noexcept { return p_ != nullptr; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  T& operator*() & { return *p_; }
  const T& operator*() const& { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  T& value() & {
    if (!p_) throw std::bad_optional_access();
    return *p_;
  }
  const T& value() const& {
    if (!p_) throw std::bad_optional_access();
    return *p_;
  }

  friend bool operator==(const Boxed& a, const Boxed& b)
    requires requires(const T& x) { x == x; }
  {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return *a.p_ == *b.p_;
  }
  friend bool operator==(const Boxed& a, std::nullopt_t) noexcept { return !a.p_; }
  // A present value equal to `v`, as std::optional compares with a value.
  template <class U>
    requires(!std::is_same_v<U, Boxed> && !std::is_same_v<U, std::nullopt_t> &&
             requires(const T& x, const U& u) { x == u; })
  friend bool operator==(const Boxed& a, const U& v) {
    return a.p_ && *a.p_ == v;
  }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace folivant::document
