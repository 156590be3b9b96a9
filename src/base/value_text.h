// The default text form of a dynamic value (%v): lists as "[a b]",
// records as "map[k:v ...]" in key order, floats in the %v form, null as
// "<nil>" (or the caller's null text, at every depth). These texts are what
// merged documents and logs have always shown, so they stay. Times have no
// single form across callers (logs write RFC 3339, expressions TimeText),
// so the caller supplies it.
//
// Thread safety: pure functions.
#pragma once

#include <string>

#include "base/rfc3339.h"
#include "base/value.h"

namespace folivant::base {

using TimeTextFunc = std::string (*)(TimePoint);

void AppendValueText(std::string& out, const Value& v, TimeTextFunc time_text,
                     const char* null_text = "<nil>");
std::string ValueText(const Value& v, TimeTextFunc time_text, const char* null_text = "<nil>");

}  // namespace folivant::base
