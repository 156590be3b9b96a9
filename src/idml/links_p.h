// URI and path rules behind the link resolver, open to tests.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace folivant::idml {

// A URI split by the generic syntax the way the resolver reads it: the
// scheme in lower case, the host, and the path already percent-decoded. An
// opaque URI (a scheme not followed by "/", as in "file:E:/x") has an empty
// path and keeps the rest in `opaque`.
struct linkURI {
  std::string scheme, opaque, host, path;
};

// Errors read `parse "TEXT": <reason>` with the reasons "net/url: invalid
// control character in URL", "missing protocol scheme", "first path segment
// in URL cannot contain colon", "invalid URL escape %q", "invalid port %q
// after host" and "missing ']' in host".
[[nodiscard]] base::Result<linkURI> parseLinkURI(std::string_view text);

// Percent-decoding of a path ("+" stays): "invalid URL escape %q".
[[nodiscard]] base::Result<std::string> pathUnescape(std::string_view s);

// Lexical cleaning of a slash path: repeated slashes, "." and ".." elements
// resolved; "" becomes ".".
std::string cleanPath(std::string_view p);

// The path of `target` relative to `base`, both clean and absolute, their
// elements compared exactly; "." when equal.
std::string relativePath(std::string_view base, std::string_view target);

}  // namespace folivant::idml
