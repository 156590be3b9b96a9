// Which keys came before: a cache that keeps an entry only the second time
// its key comes spends neither a copy nor room on the values a batch shows
// once (a record's own numbers and names), and its room, no longer filled
// by them, keeps the texts every page repeats.
//
//   thread_local base::SecondSight seen;
//   if (!seen.Again(std::hash<std::string_view>{}(key))) return;  // first time: not kept
//   keep(key, value);
//
// Keys are told apart by a 64-bit hash in a table of kSlots slots, each
// holding the last hash that fell on it: a key pushed out by another comes
// back as new (kept one offer later), and two keys of one hash count as one
// (kept one offer early). Neither changes what a cache answers, only when.
//
// Thread safety: none; give each thread its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace folivant::base {

class SecondSight {
 public:
  static constexpr std::size_t kSlots = 4096;

  // Whether the hash was offered before; it counts as offered from now.
  bool Again(uint64_t hash) {
    uint64_t& slot = slots_[hash & (kSlots - 1)];
    if (slot == hash && hash != 0) return true;
    slot = hash;
    return hash == 0;  // a zero hash cannot be told from an empty slot: kept at once
  }

 private:
  std::array<uint64_t, kSlots> slots_{};
};

}  // namespace folivant::base
