// The installed families that the generic font names stand for, as the
// system font table (system_font.h) expands them.
#pragma once

#include <string_view>
#include <vector>

namespace folivant::canvas {

// The families a generic name (serif, sans-serif, monospace; case, spaces
// and quotes aside) stands for, in the order the system font table tries
// them; empty for any other name. Immutable data: safe from any thread.
std::vector<std::string_view> GenericFontFamilies(std::string_view name);

}  // namespace folivant::canvas
