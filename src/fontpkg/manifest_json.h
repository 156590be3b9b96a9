// The font package records as base::Json values, for .cpp files that embed
// them in larger documents (the template record's "fonts" list, sidecars).
// Heavy: includes nlohmann/json through base/json_value.h.
//
// Thread safety: stateless functions; use from any thread.
#pragma once

#include "base/json_value.h"
#include "fontpkg/face.h"
#include "fontpkg/manifest.h"

namespace folivant::fontpkg {

// The JSON object of each record in its documented key order.
base::Json FaceToJson(const Face& face);
base::Json ManifestToJson(const Manifest& manifest);
base::Json BindingToJson(const Binding& binding);
// A font file's container and faces, as "font inspect" prints them:
// {"format", "faces": [{"index", "family", ..., "variable"}]}.
base::Json FileInfoToJson(const FileInfo& info);

// Reads a record from a JSON value. Unknown keys are ignored and null reads as
// the empty value; a key of the wrong type (or a number that is not a whole
// number in range) is an error naming the key. No validation.
[[nodiscard]] base::Result<Face> FaceFromJson(const base::Json& v);
[[nodiscard]] base::Result<Manifest> ManifestFromJson(const base::Json& v);
[[nodiscard]] base::Result<Binding> BindingFromJson(const base::Json& v);

}  // namespace folivant::fontpkg
