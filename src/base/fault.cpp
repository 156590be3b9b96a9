#include "base/fault.h"

namespace folivant::base {

void Panic(std::string message) { throw Fault(std::move(message)); }

Error PanicError(std::string_view label, std::string_view what) {
  std::string msg(label);
  msg.append(" panicked: ");
  msg.append(what);
  return Error(std::move(msg));
}

}  // namespace folivant::base
