// Internals shared by the stroke files of this module.
#pragma once

#include <memory>

namespace folivant::canvas {

// A package value (a cap or join): made once, never freed, and handed out
// without a reference count. Every stroke style holds a capper and a
// joiner and is copied for every path drawn, on every thread; a counted
// value would have all of them write its one count, beside the object's
// own fields that each stroke reads. A pointer without an owner is copied
// and dropped without writing anything.
template <class T>
std::shared_ptr<const T> packageValue(const T* value) {
  return std::shared_ptr<const T>(std::shared_ptr<const T>(), value);
}

}  // namespace folivant::canvas
