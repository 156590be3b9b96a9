/*
 * Raises faults as exceptions and turns a caught one into an error whose Panicked detail, not its
 * text, marks it as a fault.
 */
#include "base/fault.h"

namespace folivant::base {

void Panic(std::string message) { throw Fault(std::move(message)); }

Error PanicError(std::string_view label, std::string_view what) {
  std::string msg(label);
  msg.append(" panicked: ");
  msg.append(what);
  return MakeTyped(Panicked{std::string(label), std::string(what)}, std::move(msg));
}

bool IsFault(const Error& err) { return As<Panicked>(err) != nullptr; }

}  // namespace folivant::base
