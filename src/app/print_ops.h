// Pieces of the printing operations, exposed for tests and the developer
// tool. Thread safety: pure functions; use from any thread.
#pragma once

#include <string>
#include <string_view>

#include "print/print.h"

namespace folivant::tmpl {
struct Template;
}

namespace folivant::app {

// The template name as a file name: only ASCII letters, digits, space, "-"
// and "_", in order, at most 64 of them; "document" when none is left.
std::string sanitizePrintName(std::string_view name);

// The job completed from the template: an empty media becomes the
// template's page-size id; a landscape template sets the landscape flag (a
// portrait one leaves the flag as sent).
printing::Job completePrintJob(const tmpl::Template& t, printing::Job job);

// The job as JSON, keys in field order.
std::string PrintJobJSON(const printing::Job& job);

}  // namespace folivant::app
