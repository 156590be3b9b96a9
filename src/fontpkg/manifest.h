// The font package records: `Manifest`, `Face` and `Binding`, their content
// identifiers and the rules by which a reader accepts them.
//
// A template carries its fonts as a package: a manifest listing faces (each a
// face inside a font file, filed under its face id) and bindings (each tying a
// requested family name to the faces that serve it in the four style keys,
// filed under its binding ref). Every identifier is a SHA-256 content hash
// that a reader recomputes:
//   file hash   = SHA-256(file bytes)
//   face id     = SHA-256(file hash "|" face index "|" variations)
//   binding ref = SHA-256(requested "|" family then, per style key in the
//                 fixed order, "|" key "=" face id (nothing after "=" where
//                 the key is absent))
// all written as 64 lower-case hexadecimal characters. A record whose id does
// not match its content is rejected, so an id always names the same content.
//
// JSON forms (manifest_json.h for base::Json, the text forms below): fields in
// the order of the structs, "faces" keys ascending, "postscript_name",
// "face_index" and "variations" omitted when empty or zero; a Binding always
// writes its four keys. The output is byte-stable: saved templates embedding
// it are hashed.
//
// Thread safety: plain values and stateless functions; use from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "fontpkg/face.h"

namespace folivant::fontpkg {

// A style key ("cut" in messages): "regular", "bold", "italic" or
// "bold-italic".
using StyleKey = std::string;
// The four style keys in their fixed order (listing and hashing).
inline constexpr std::array<std::string_view, 4> kStyleKeys = {"regular", "bold", "italic",
                                                               "bold-italic"};
// A new list of the four style keys in the fixed order; the caller may change it.
std::vector<StyleKey> StyleKeys();

// A package holds at most this many faces.
inline constexpr std::size_t kMaxManifestFaces = 256;
// The largest JSON text the text readers below accept.
inline constexpr std::size_t kMaxManifestJSONBytes = 16 * 1024 * 1024;

// One face of one font file, as a package files it.
struct Face {
  std::string path;             // "fonts/" + file hash + "." + format
  int64_t size = 0;             // file length, 1 to kMaxFontFileSize
  std::string media_type;       // the format's media type
  fontpkg::Format format;       // "ttf", "otf", "ttc" or "otc"
  std::string sha256;           // file hash
  std::string family;           // family the face publishes; not blank
  std::string postscript_name;  // omitted when empty
  std::string style;            // "normal", "italic" or "oblique"
  int64_t weight = 0;           // OS/2 weight class as inspected
  std::string stretch;          // width keyword as inspected
  int64_t face_index = 0;       // index in its file; omitted when 0
  std::string variations;       // axis settings; omitted when empty
  fontpkg::Embedding embedding; // a permitted right

  // Checks the face filed under `id`; the first failing rule's message.
  [[nodiscard]] base::Status validate(std::string_view id) const;

  friend bool operator==(const Face&, const Face&) = default;
};

// The package manifest: "version" (only "1") and the faces by face id.
struct Manifest {
  std::string version = "1";
  std::map<std::string, Face> faces;  // ascending face id

  // Checks the version, the face count and every face in ascending id order.
  [[nodiscard]] base::Status Validate() const;
  // The face ids in ascending order.
  std::vector<std::string> faceIDs() const;

  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// A requested family bound to packaged faces.
struct Binding {
  std::string ref;        // binding ref
  std::string requested;  // the family name as the template asks for it
  std::string family;     // the family packaged for it
  std::map<StyleKey, std::string> faces;  // style key -> face id

  // Checks the binding against the manifest that holds its faces.
  [[nodiscard]] base::Status Validate(const Manifest& manifest) const;

  friend bool operator==(const Binding&, const Binding&) = default;
};

// A binding's (style key, face id) pairs in the fixed style-key order, then
// any other keys in ascending order (an unvalidated binding may hold them).
std::vector<std::pair<StyleKey, std::string>> facesInStyleOrder(const Binding& binding);

// The file hash of a file's bytes.
std::string FileHash(std::string_view data);
// The face id of a file hash, a face index and a variations text.
std::string FaceID(std::string_view file_hash, int64_t face_index, std::string_view variations);
// The binding ref; the two names enter the hash byte for byte.
std::string bindingRef(std::string_view requested, std::string_view family,
                       const std::map<StyleKey, std::string>& faces);
// True for 64 characters of 0-9 and a-f.
bool IsContentHash(std::string_view s);

// ---- JSON text forms (compact, byte-stable) ----------------------------------
// Readers ignore unknown keys, read null as empty and fail on a wrong type or a
// text over kMaxManifestJSONBytes. They do not validate: call Validate.
std::string ManifestJSON(const Manifest& manifest);
[[nodiscard]] base::Result<Manifest> ParseManifestJSON(std::string_view text);
std::string BindingJSON(const Binding& binding);
[[nodiscard]] base::Result<Binding> ParseBindingJSON(std::string_view text);
// A JSON array of bindings ("bindings.json" of a font sidecar); null reads as
// an empty list.
std::string BindingsJSON(const std::vector<Binding>& bindings);
[[nodiscard]] base::Result<std::vector<Binding>> ParseBindingsJSON(std::string_view text);

}  // namespace folivant::fontpkg
