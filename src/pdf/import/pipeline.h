// PDF import: the sentinel its refusals wrap.
#pragma once

#include "base/error.h"

namespace folivant::pdf {

// The import's sentinel: errors meaning the file cannot be imported wrap it.
inline const base::Error ErrInvalidPDFFile = base::NewSentinel("invalid PDF file");

}  // namespace folivant::pdf
