// The options a PDF is produced with, and what one finished export is,
// under the PDF libraries' names. The types live in base/render_options.h so
// that the batch engine can carry them without including a PDF library.
//
// Thread safety: plain values.
#pragma once

#include "base/render_options.h"

namespace folivant::pdf {

using base::ExportOutcome;
using base::OutputIntent;
using base::RenderOptions;

}  // namespace folivant::pdf
