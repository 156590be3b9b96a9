// Path helpers shared by containment and creation beneath a base.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folivant::safepath::internal {

// The non-empty elements of a '/' path.
std::vector<std::string> SplitComponents(std::string_view path);
// dir + "/" + name without doubling a slash.
std::string JoinPath(const std::string& dir, std::string_view name);
// The path made absolute against the working folder, then cleaned.
base::Result<std::string> Absolute(std::string_view path);
// Every existing symbolic link of an absolute clean path resolved; the names
// from the first missing one on appended unresolved.
base::Result<std::string> ResolveExisting(const std::string& path);

}  // namespace folivant::safepath::internal
