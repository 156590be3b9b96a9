/*
 * Computes the SHA-256 identifiers of font files, faces and bindings, and checks records against
 * them. FaceID and bindingRef join their inputs with "|" and hash the text; Face::validate and
 * Binding::Validate recompute the id from the record and compare. Validation stops at the first
 * broken rule, and the identity comparison comes last, so a more specific message wins. A manifest
 * is validated on its own, while a binding needs the manifest that holds its faces and looks up
 * ids there without validating those faces.
 */
#include "fontpkg/manifest.h"

#include <algorithm>
#include <string>

#include "base/bytes.h"
#include "base/utf8.h"

namespace folivant::fontpkg {

std::vector<StyleKey> StyleKeys() { return {kStyleKeys.begin(), kStyleKeys.end()}; }

// Upper-case digits are refused because ids are compared as plain strings and used as map keys, so
// one hash must have one spelling.
bool IsContentHash(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string FileHash(std::string_view data) { return base::Sha256Hex(data); }

std::string FaceID(std::string_view file_hash, int64_t face_index, std::string_view variations) {
  std::string text;
  // Room for two separators and the longest int64_t text, 20 characters with its sign: 22 of the
  // 24 spare bytes.
  text.reserve(file_hash.size() + variations.size() + 24);
  text.append(file_hash);
  text.push_back('|');
  text.append(std::to_string(face_index));
  text.push_back('|');
  text.append(variations);
  return base::Sha256Hex(text);
}

std::string bindingRef(std::string_view requested, std::string_view family,
                       const std::map<StyleKey, std::string>& faces) {
  std::string text;
  text.append(requested);
  text.push_back('|');
  text.append(family);
  // Walks the fixed key list, not the map, whose order would put bold first. A key outside the
  // list adds nothing to the hash.
  for (std::string_view key : kStyleKeys) {
    text.push_back('|');
    text.append(key);
    text.push_back('=');
    if (auto it = faces.find(std::string(key)); it != faces.end()) text.append(it->second);
  }
  return base::Sha256Hex(text);
}

base::Status Face::validate(std::string_view id) const {
  if (!IsContentHash(id)) return base::Errorf("font id %q is not a content hash", id);
  if (!IsContentHash(sha256)) return base::Errorf("font %s declares an invalid content hash", id);
  if (!format.valid()) {
    return base::Errorf("font %s declares an unsupported format %q", id, format.str());
  }
  if (media_type != format.MediaType()) {
    return base::Errorf("font %s declares media type %q for a %s file", id, media_type, format.str());
  }
  // sha256 and format have passed their checks by now, so this leaves one acceptable path per
  // file.
  if (path != "fonts/" + sha256 + format.Extension()) {
    return base::Errorf("font %s is stored at an unexpected path %q", id, path);
  }
  if (size < 1 || size > kMaxFontFileSize) {
    return base::Errorf("font %s declares a size of %d bytes", id, size);
  }
  if (base::TrimSpace(family).empty()) return base::Errorf("font %s names no family", id);
  if (face_index < 0) return base::Errorf("font %s declares a negative face index", id);
  if (!embedding.valid()) {
    return base::Errorf("font %s declares an unknown embedding right %q", id, embedding.str());
  }
  if (!embedding.Permitted()) return base::Errorf("font %s (%s) may not be embedded", id, family);
  if (FaceID(sha256, face_index, variations) != id) {
    return base::Errorf("font %s does not match its own identity", id);
  }
  return base::Ok();
}

std::vector<std::string> Manifest::faceIDs() const {
  std::vector<std::string> ids;
  ids.reserve(faces.size());
  for (const auto& [id, face] : faces) ids.push_back(id);  // std::map: ascending
  return ids;
}

base::Status Manifest::Validate() const {
  if (version != "1") return base::Errorf("unsupported font manifest version %q", version);
  if (faces.size() > kMaxManifestFaces) {
    return base::Errorf("font manifest holds %d faces, limit is %d", faces.size(), kMaxManifestFaces);
  }
  for (const auto& [id, face] : faces) FV_TRY(face.validate(id));
  return base::Ok();
}

base::Status Binding::Validate(const Manifest& manifest) const {
  if (!IsContentHash(ref)) return base::Errorf("font binding %q is not a content hash", ref);
  if (faces.empty()) return base::Errorf("font binding %s names no faces", ref);
  if (!faces.contains("regular")) return base::Errorf("font binding %s has no regular face", ref);
  // Looking up in the fixed order makes an unknown regular face the first one reported.
  for (std::string_view key : kStyleKeys) {
    auto it = faces.find(std::string(key));
    if (it == faces.end()) continue;
    if (!manifest.faces.contains(it->second)) {
      return base::Errorf("font binding %s references unknown face %q", ref, it->second);
    }
  }
  // bindingRef skips keys outside the list, so an extra "semibold" entry would leave the ref
  // unchanged; this loop is what rejects it.
  for (const auto& [key, id] : faces) {
    bool known = false;
    for (std::string_view k : kStyleKeys) known = known || key == k;
    if (!known) return base::Errorf("font binding %s names an unknown cut %q", ref, key);
  }
  if (bindingRef(requested, family, faces) != ref) {
    return base::Errorf("font binding %s does not match its own identity", ref);
  }
  return base::Ok();
}

std::vector<std::pair<StyleKey, std::string>> facesInStyleOrder(const Binding& binding) {
  std::vector<std::pair<StyleKey, std::string>> out;
  for (std::string_view key : kStyleKeys) {
    if (auto it = binding.faces.find(std::string(key)); it != binding.faces.end()) out.emplace_back(*it);
  }
  // Walking the map gives the leftovers their ascending order; keys from the fixed list are
  // skipped so that no pair appears twice.
  for (const auto& [key, id] : binding.faces) {
    if (std::find(kStyleKeys.begin(), kStyleKeys.end(), key) == kStyleKeys.end()) out.emplace_back(key, id);
  }
  return out;
}

}  // namespace folivant::fontpkg
