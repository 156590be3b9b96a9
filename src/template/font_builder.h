// Where the template package gets its font package builders.
//
// Font packing (package writer) and the font sidecar writer make one fresh
// `fontpkg::Builder` per operation through a factory. The default factory
// gives builders over the machine's fonts (installed and built-in faces,
// through font-stack resolution); tests and the developer tool pass a factory
// of their own whose builders resolve families in a fixed way.
//
// Thread safety: factories may be called from any thread; each builder they
// make is used by one thread for one operation.
#pragma once

#include <functional>

#include "fontpkg/builder.h"

namespace folivant::tmpl {

using FontPackBuilderFactory = std::function<fontpkg::Builder()>;

// Builders over the system font index (fontpkg::Builder()).
const FontPackBuilderFactory& DefaultFontPackBuilder();

}  // namespace folivant::tmpl
