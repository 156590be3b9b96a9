/*
 * Builds errors and searches the cause trees they form. Each construction from a message allocates
 * a new ErrorRep, whose address is the identity that SameAs compares, so equal texts never make
 * two errors equal.
 */
#include "base/error.h"

namespace folivant::base {

namespace {
// Default-constructed errors share this one rep, so they all count as the same error.
const std::shared_ptr<const internal::ErrorRep>& EmptyRep() {
  static const auto rep = std::make_shared<const internal::ErrorRep>();
  return rep;
}
}  // namespace

Error::Error() : rep_(EmptyRep()) {}

Error::Error(std::string message) {
  auto rep = std::make_shared<internal::ErrorRep>();
  rep->message = std::move(message);
  rep_ = std::move(rep);
}

Error::Error(std::string message, std::vector<Error> causes) {
  auto rep = std::make_shared<internal::ErrorRep>();
  rep->message = std::move(message);
  rep->causes = std::move(causes);
  rep_ = std::move(rep);
}

Error NewSentinel(std::string message) { return Error(std::move(message)); }

Error Wrap(const Error& cause, std::string_view context) {
  std::string msg;
  // The 2 is for ": ".
  msg.reserve(context.size() + 2 + cause.Message().size());
  msg.append(context);
  msg.append(": ");
  msg.append(cause.Message());
  return Error(std::move(msg), {cause});
}

bool Is(const Error& err, const Error& target) {
  if (err.SameAs(target)) return true;
  for (const Error& c : err.Causes()) {
    if (Is(c, target)) return true;
  }
  return false;
}

}  // namespace folivant::base
