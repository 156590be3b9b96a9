// SmallList<T>: a list that may be absent (null) and keeps its first
// element in place, with the parts of std::optional<std::vector<T>>'s
// interface the document model uses.
//
// An imported text line is a story of one paragraph of one run. Held as
// optional vectors, each line took two heap blocks beside its story (the
// paragraph list and the run list, one element each), and the malloc
// overhead of tens of thousands of them adds up; a SmallList holding one
// element takes none. A longer list moves to the heap as a vector does.
//
// It reads as the optional list it replaces: has_value() and bool tell
// whether a list is present, `*list` and `list->` are the list itself (so
// `list->size()`, `(*list)[i]` and `for (T& x : *list)` read as before),
// emplace() makes it present and empty, and assigning a std::vector makes
// it present with the vector's elements. Adding an element to an absent
// list makes it present.
//
// Copies are deep. A moved-from list is empty, and present when it was.
// Iterators and references are invalidated as a vector's are, and also by
// moving the list (the one element in place moves with it).
//
// Thread safety: as a std::vector's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace folivant::document {

template <class T>
class SmallList {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;

  SmallList() noexcept {}
  SmallList(std::nullopt_t) noexcept {}  // NOLINT: converts as std::optional does
  SmallList(const std::vector<T>& v) { assign(v.begin(), v.end(), false); }  // NOLINT
  SmallList(std::vector<T>&& v) { assign(v.begin(), v.end(), true); }        // NOLINT
  SmallList(const SmallList& o) {
    if (o.has_value()) assign(o.begin(), o.end(), false);
  }
  SmallList(SmallList&& o) noexcept { take(o); }
  ~SmallList() { reset(); }

  SmallList& operator=(const SmallList& o) {
    if (this != &o) {
      SmallList copy(o);
      reset();
      take(copy);
    }
    return *this;
  }
  SmallList& operator=(SmallList&& o) noexcept {
    if (this != &o) {
      reset();
      take(o);
    }
    return *this;
  }
  SmallList& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  SmallList& operator=(const std::vector<T>& v) { return *this = SmallList(v); }
  SmallList& operator=(std::vector<T>&& v) { return *this = SmallList(std::move(v)); }

  // ---- as an optional list ----
  bool has_value() const noexcept { return cap_ != 0; }
  explicit operator bool() const noexcept { return cap_ != 0; }
  SmallList& operator*() noexcept { return *this; }
  const SmallList& operator*() const noexcept { return *this; }
  SmallList* operator->() noexcept { return this; }
  const SmallList* operator->() const noexcept { return this; }
  SmallList& value() {
    if (!has_value()) throw std::bad_optional_access();
    return *this;
  }
  const SmallList& value() const {
    if (!has_value()) throw std::bad_optional_access();
    return *this;
  }
  // Present and empty.
  SmallList& emplace() noexcept {
    reset();
    cap_ = 1;
    return *this;
  }
  // Absent.
  void reset() noexcept {
    clear();
    if (cap_ > 1) std::allocator<T>().deallocate(many_, cap_);
    cap_ = 0;
  }

  // ---- as a list ----
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return cap_ > 1 ? cap_ : 1; }
  T* data() noexcept { return cap_ > 1 ? many_ : &one_; }
  const T* data() const noexcept { return cap_ > 1 ? many_ : &one_; }
  T* begin() noexcept { return data(); }
  T* end() noexcept { return data() + size_; }
  const T* begin() const noexcept { return data(); }
  const T* end() const noexcept { return data() + size_; }
  T& operator[](std::size_t i) noexcept { return data()[i]; }
  const T& operator[](std::size_t i) const noexcept { return data()[i]; }
  T& front() noexcept { return data()[0]; }
  const T& front() const noexcept { return data()[0]; }
  T& back() noexcept { return data()[size_ - 1]; }
  const T& back() const noexcept { return data()[size_ - 1]; }

  void push_back(const T& v) { emplace_back(v); }
  void push_back(T&& v) { emplace_back(std::move(v)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (cap_ == 0) cap_ = 1;
    if (size_ < capacity()) {
      T* p = std::construct_at(data() + size_, std::forward<Args>(args)...);
      ++size_;
      return *p;
    }
    // Made in the new room before the old elements move: an argument may
    // name one of them.
    const std::size_t n = capacity() * 2;
    T* room = std::allocator<T>().allocate(n);
    T* p;
    try {
      p = std::construct_at(room + size_, std::forward<Args>(args)...);
    } catch (...) {
      std::allocator<T>().deallocate(room, n);
      throw;
    }
    moveTo(room, n);
    ++size_;
    return *p;
  }
  void pop_back() noexcept { std::destroy_at(data() + --size_); }
  void reserve(std::size_t n) {
    if (n <= capacity()) return;
    if (n > UINT32_MAX) throw std::length_error("SmallList: too many elements");
    moveTo(std::allocator<T>().allocate(n), n);
  }
  // Empty; a present list stays present.
  void clear() noexcept {
    std::destroy(begin(), end());
    size_ = 0;
  }

 private:
  template <class It>
  void assign(It first, It last, bool move) {
    cap_ = 1;
    reserve(static_cast<std::size_t>(last - first));
    for (; first != last; ++first) {
      if (move) {
        emplace_back(std::move(*first));
      } else {
        emplace_back(*first);
      }
    }
  }
  // The elements moved into `room` (n places), which becomes the storage.
  void moveTo(T* room, std::size_t n) noexcept {
    static_assert(std::is_nothrow_move_constructible_v<T>);
    T* old = data();
    for (std::size_t i = 0; i < size_; ++i) {
      std::construct_at(room + i, std::move(old[i]));
      std::destroy_at(old + i);
    }
    if (cap_ > 1) std::allocator<T>().deallocate(many_, cap_);
    many_ = room;
    cap_ = static_cast<uint32_t>(n);
  }
  // `o`'s elements and presence, this list being absent; `o` is left empty.
  void take(SmallList& o) noexcept {
    static_assert(std::is_nothrow_move_constructible_v<T>);
    cap_ = o.cap_;
    size_ = o.size_;
    if (o.cap_ > 1) {
      many_ = o.many_;
      o.cap_ = 1;
    } else if (o.size_ == 1) {
      std::construct_at(&one_, std::move(o.one_));
      std::destroy_at(&o.one_);
    }
    o.size_ = 0;
  }

  // cap_ 0: absent; 1: present, the elements (at most one) in one_; more:
  // present, the elements in many_ (cap_ places).
  union {
    T one_;
    T* many_;
  };
  uint32_t size_ = 0;
  uint32_t cap_ = 0;
};

}  // namespace folivant::document
