// A text split at runs of Unicode white space (IsSpaceRune), empty pieces
// dropped, the pieces viewing the text. Kept apart from bytes.h so that adding
// it did not rebuild every module.
//
// Thread safety: pure function.
#pragma once

#include <string_view>
#include <vector>

namespace folivant::base {

// The non-empty runs of `text` between white space (IsSpaceRune); an
// invalid UTF-8 byte counts as one non-space character.
std::vector<std::string_view> Fields(std::string_view text);

}  // namespace folivant::base
