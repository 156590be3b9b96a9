// fvdev update: version comparison.
#include <iostream>

#include "fvdev.h"
#include "update/compare.h"

namespace folivant {

FVDEV_OPERATION(update, compare, "A B: 1 when A is newer, -1 when older, 0 when the same") {
  if (args.size() != 2) return base::Unexpected(fvdev::UsageError());
  // The answer is data, not success or failure: the exit status is 0 whichever version is newer.
  out << update::Compare(args[0], args[1]) << "\n";
  return base::Ok();
}

}  // namespace folivant
