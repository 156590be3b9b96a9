#include "base/value.h"

#include <vector>

namespace folivant::base {

// A list or record may be the last owner of a chain of nested containers
// thousands of levels deep (a JSON data file can nest up to kJsonMaxDepth).
// Letting shared_ptr release them in place would destroy each level inside
// the destructor of the one above it. Instead the outermost release on a
// thread owns a queue: while it runs, every nested Value that would drop a
// container hands its reference to the queue, and the outermost call drops
// them one at a time. Only references are moved, never the shared
// containers themselves, so values shared with other threads are untouched.
void Value::ReleaseNested() noexcept {
  static thread_local std::vector<Storage>* pending = nullptr;
  if (pending != nullptr) {
    try {
      pending->push_back(std::move(v_));
    } catch (...) {
      // Out of memory for the queue: v_ is unchanged and the variant's own
      // destructor releases it in place.
    }
    return;
  }
  std::vector<Storage> queue;
  pending = &queue;
  {
    Storage own = std::move(v_);
  }
  while (!queue.empty()) {
    Storage next = std::move(queue.back());
    queue.pop_back();
    // Dropping `next` may queue the containers it held last.
  }
  pending = nullptr;
}

}  // namespace folivant::base
