// Test helper for the faults code raises as base::Fault.
#pragma once

#include <string>

#include "base/fault.h"

namespace folivant::base::test_util {

// The message of the Fault that f() raises; "" when f returns.
template <class F>
std::string FaultOf(F&& f) {
  try {
    f();
  } catch (const Fault& e) {
    return e.Message();
  }
  return "";
}

}  // namespace folivant::base::test_util
