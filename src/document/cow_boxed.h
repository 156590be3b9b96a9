// CowBoxed<T>: a Boxed<T> whose copies share one heap block until one of
// them is changed.
//
// A page of imported artwork draws thousands of shapes with the same few
// strokes and fills; held as Boxed values each shape paid for a whole copy
// (a stroke is some 300 bytes). A CowBoxed copy costs a reference count,
// and each one still behaves as a value of its own:
//
//   CowBoxed<Stroke> a = stroke, b = a;  // one block
//   b->width = 2;                        // b takes a copy first; a unchanged
//
// Rules that keep the value semantics:
//   - const access never copies and never changes the block, so threads may
//     read and copy one CowBoxed (or copies of it) at the same time; the
//     count is atomic. Changing a value needs the same exclusive access as
//     any value.
//   - non-const access (operator*, ->, value(), emplace) first takes a copy
//     of a shared block, then marks the block as handed out: a T& may be
//     kept and written later, so copies made from then on are deep, as
//     Boxed's are. A reader that only reads should use a const path, or it
//     loses the sharing for that value.
//   - assigning a value writes into the block when this CowBoxed is its only
//     holder (references into it stay valid, as with Boxed), else it takes
//     a fresh block.
//
// Same size as Boxed: one pointer; the count lives in the block.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

namespace folivant::document {

template <class T>
class CowBoxed {
  struct Block {
    template <class... Args>
    explicit Block(Args&&... args) : value(std::forward<Args>(args)...) {}
    std::atomic<uint32_t> refs{1};
    // False once a T& was handed out; written only by the block's one
    // holder, read by those copying it.
    bool shareable = true;
    T value;
  };

 public:
  using value_type = T;

  CowBoxed() noexcept = default;
  CowBoxed(std::nullopt_t) noexcept {}  // NOLINT: converts as std::optional does
  CowBoxed(const T& v) : b_(new Block(v)) {}  // NOLINT
  CowBoxed(T&& v) : b_(new Block(std::move(v))) {}  // NOLINT
  CowBoxed(const std::optional<T>& v) {  // NOLINT
    if (v) b_ = new Block(*v);
  }
  CowBoxed(std::optional<T>&& v) {  // NOLINT
    if (v) b_ = new Block(std::move(*v));
  }
  CowBoxed(const CowBoxed& o) : b_(share(o.b_)) {}
  CowBoxed(CowBoxed&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  ~CowBoxed() { release(b_); }

  CowBoxed& operator=(const CowBoxed& o) {
    Block* b = share(o.b_);  // before releasing ours: `o` may be held through it
    release(b_);
    b_ = b;
    return *this;
  }
  CowBoxed& operator=(CowBoxed&& o) noexcept {
    if (this != &o) {
      release(b_);
      b_ = std::exchange(o.b_, nullptr);
    }
    return *this;
  }
  CowBoxed& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  CowBoxed& operator=(const T& v) {
    if (alone()) {
      b_->value = v;
    } else {
      Block* b = new Block(v);
      release(b_);
      b_ = b;
    }
    return *this;
  }
  CowBoxed& operator=(T&& v) {
    if (alone()) {
      b_->value = std::move(v);
    } else {
      Block* b = new Block(std::move(v));
      release(b_);
      b_ = b;
    }
    return *this;
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    Block* b = new Block(std::forward<Args>(args)...);
    release(b_);
    b_ = b;
    b_->shareable = false;
    return b_->value;
  }
  void reset() noexcept { release(std::exchange(b_, nullptr)); }

  bool has_value() const noexcept { return b_ != nullptr; }
  explicit operator bool() const noexcept { return b_ != nullptr; }

  T& operator*() & { return edit(); }
  const T& operator*() const& { return b_->value; }
  T* operator->() { return b_ ? &edit() : nullptr; }
  const T* operator->() const { return b_ ? &b_->value : nullptr; }
  T& value() & {
    if (!b_) throw std::bad_optional_access();
    return edit();
  }
  const T& value() const& {
    if (!b_) throw std::bad_optional_access();
    return b_->value;
  }

  // True when both hold the same block (not merely equal values).
  bool SharesWith(const CowBoxed& o) const noexcept { return b_ != nullptr && b_ == o.b_; }

  friend bool operator==(const CowBoxed& a, const CowBoxed& b)
    requires requires(const T& x) { x == x; }
  {
    if (!a.b_ || !b.b_) return !a.b_ && !b.b_;
    return a.b_->value == b.b_->value;
  }
  friend bool operator==(const CowBoxed& a, std::nullopt_t) noexcept { return !a.b_; }
  // A present value equal to `v`, as std::optional compares with a value.
  // `B` is deduced, never converted to: a T that converts to a CowBoxed
  // must not be compared through this one, or asking whether T == U holds
  // would ask itself (a list of CowBoxed values finds this by its iterators).
  template <class B, class U>
    requires(std::is_same_v<B, CowBoxed> && !std::is_same_v<U, CowBoxed> && !std::is_same_v<U, std::nullopt_t> &&
             requires(const T& x, const U& u) { x == u; })
  friend bool operator==(const B& a, const U& v) {
    return a.b_ && a.b_->value == v;
  }

 private:
  // True when this is the block's only holder. Acquire: a holder that let
  // go on another thread finished its reads first.
  bool alone() const noexcept { return b_ != nullptr && b_->refs.load(std::memory_order_acquire) == 1; }

  T& edit() {
    if (!alone()) {
      Block* b = new Block(std::as_const(b_->value));
      release(b_);
      b_ = b;
    }
    b_->shareable = false;
    return b_->value;
  }

  static Block* share(Block* b) {
    if (b == nullptr) return nullptr;
    if (!b->shareable) return new Block(std::as_const(b->value));
    b->refs.fetch_add(1, std::memory_order_relaxed);
    return b;
  }
  static void release(Block* b) noexcept {
    if (b != nullptr && b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete b;
  }

  Block* b_ = nullptr;
};

}  // namespace folivant::document
