// IDML import: the sentinel its refusals wrap.
#pragma once

#include "base/error.h"

namespace folivant::idml {

inline const base::Error ErrInvalidIDMLFile = base::NewSentinel("invalid IDML file");

}  // namespace folivant::idml
