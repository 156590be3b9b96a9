// Tables each thread keeps for one owner object, emptied with the owner.
//
//   struct found { std::vector<...> entries; void clear() { entries.clear(); } };
//   ThreadTables<found> tables_;  // a member of the owner
//   found& mine = tables_.Mine(); // the calling thread's own table
//
// A thread's first call for an owner makes its table and registers it with
// the owner under a mutex; later calls find it through a short list of the
// thread's own, matched by the owner's number, which no other owner ever
// gets: a thread never reaches the table of an owner that is gone, and a
// thread working for two owners never mixes their tables. The owner's
// destructor clears every table it handed out, so nothing a table holds
// outlives the owner; the thread keeps the empty table until it drops it.
// A thread remembers the tables of its last kThreadTableOwners owners;
// the tables no thread remembers any more (their thread has ended, or
// moved on to other owners) are freed when a thread next registers.
//
// Thread safety: Mine from any thread while the owner lives, never
// concurrently with its destruction. A table is used by its own thread
// only (and cleared by the owner's destructor), so using it takes no lock.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace folivant::pdf {

inline constexpr std::size_t kThreadTableOwners = 4;

template <class T>
class ThreadTables {
 public:
  ThreadTables() = default;
  ~ThreadTables() {
    std::lock_guard lock(mu_);
    for (const std::shared_ptr<T>& t : tables_) t->clear();
  }
  ThreadTables(const ThreadTables&) = delete;
  ThreadTables& operator=(const ThreadTables&) = delete;

  // The calling thread's table for this owner.
  T& Mine() const {
    held& list = threadHeld();
    for (const entry& e : list.entries) {
      if (e.owner == id_) return *e.table;
    }
    return add(list);
  }

  // How many tables the owner keeps (its threads' and any not yet freed).
  std::size_t Kept() const {
    std::lock_guard lock(mu_);
    return tables_.size();
  }

 private:
  struct entry {
    uint64_t owner = 0;  // 0: none
    std::shared_ptr<T> table;
  };
  struct held {
    std::array<entry, kThreadTableOwners> entries;
    std::size_t next = 0;  // the entry replaced next
  };

  static held& threadHeld() {
    thread_local held h;
    return h;
  }

  static uint64_t nextID() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
  }

  T& add(held& list) const {
    auto table = std::make_shared<T>();
    std::shared_ptr<T> dropped;
    {
      std::lock_guard lock(mu_);
      // A table only the owner holds is one no thread can reach again.
      std::erase_if(tables_, [](const std::shared_ptr<T>& t) { return t.use_count() == 1; });
      tables_.push_back(table);
    }
    entry& e = list.entries[list.next];
    list.next = (list.next + 1) % kThreadTableOwners;
    dropped = std::move(e.table);
    e.owner = id_;
    e.table = std::move(table);
    return *e.table;
  }

  const uint64_t id_ = nextID();
  mutable std::mutex mu_;
  mutable std::vector<std::shared_ptr<T>> tables_;
};

}  // namespace folivant::pdf
