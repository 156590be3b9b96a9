/*
 * Gives the linked program a function that answers true unconditionally.
 */
#include "fontpkg/bundled/bundled.h"

namespace folivant::fontpkg {

bool BundledFontsLinked() { return true; }

}  // namespace folivant::fontpkg
