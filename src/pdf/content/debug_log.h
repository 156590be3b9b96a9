// The debug diagnostic of all PDF code (export, import, post-processing)
// and of the shell's PDF-related steps: one debug record per message,
// written only when the process logger takes debug records.
//
//   DebugLog("[PDF Import] Pages: %d", n);
//
// Thread safety: any thread (the process logger locks itself).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fmt.h"

namespace folivant::pdf {

// Whether DebugLog writes anything (the process logger takes debug records).
bool DebugLogEnabled();
// Writes the detail text as the debug record "PDF diagnostic" with the one
// attribute "detail" to the process logger.
void debugLogText(std::string detail);

// printf-style formatting (base::Sprintf's verbs), written only when
// debug logging is on.
template <class... A>
void DebugLog(std::string_view format, const A&... args) {
  if (!DebugLogEnabled()) return;
  debugLogText(base::Sprintf(format, args...));
}

}  // namespace folivant::pdf
