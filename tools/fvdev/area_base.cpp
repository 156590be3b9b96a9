#include <iostream>

#include "base/version.h"
#include "fvdev.h"

namespace folivant {

FVDEV_OPERATION(base, version, ": the program version") {
  out << base::Version() << "\n";
  return base::Ok();
}

}  // namespace folivant
