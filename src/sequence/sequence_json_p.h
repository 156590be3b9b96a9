// Private to the sequence module: reading the store's file.
#pragma once

#include <string_view>
#include <vector>

#include "sequence/sequence.h"

namespace folivant::sequence {

// The definitions of a file's text: a JSON array of definition objects (null
// elements skipped) or null. Anything else, a member of the wrong kind or a
// time that is not RFC 3339 fails the whole reading. Not validated.
[[nodiscard]] base::Result<std::vector<Definition>> definitionsFromText(std::string_view text);

}  // namespace folivant::sequence
