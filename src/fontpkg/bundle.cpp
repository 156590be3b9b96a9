/*
 * Builds, queries and merges immutable font bundles. The NewBundle overloads all lead to one
 * internal function, which proves each manifest face against its file bytes and then checks the
 * bindings. Merging starts from copies of the receiver's maps and adds what the chosen bindings
 * need, relying on the source bundle for verified content. Both paths fill local maps and publish
 * them as a const bundle in the last step, so an early error return leaves nothing half-built.
 * Lookups hand out file bytes as shared pointers.
 */
#include "fontpkg/bundle.h"

#include "fontpkg/face.h"
#include "fontpkg/normalize.h"

namespace folivant::fontpkg {

const Binding* Bundle::FindBinding(std::string_view ref) const {
  auto it = bindings_.find(ref);
  return it == bindings_.end() ? nullptr : &it->second;
}

base::Result<PackagedFace> Bundle::FindFace(std::string_view id) const {
  auto it = faces_.find(id);
  if (it == faces_.end()) return base::Errorf("%w: %s", ErrPackagedFaceMissing, id);
  PackagedFace out{it->second, nullptr};
  // The bytes stay null when the bundle has the face record but no entry for its hash, so a
  // successful result does not by itself promise bytes.
  if (auto f = files_.find(it->second.sha256); f != files_.end()) out.bytes = f->second;
  return out;
}

int64_t Bundle::ByteSize() const {
  int64_t total = 0;
  for (const auto& [hash, bytes] : files_) {
    if (bytes) total += static_cast<int64_t>(bytes->size());
  }
  return total;
}

std::pair<Binding, bool> BundleBinding(const BundlePtr& bundle, std::string_view ref) {
  if (!bundle) return {Binding{}, false};
  if (const Binding* b = bundle->FindBinding(ref)) return {*b, true};
  return {Binding{}, false};
}

base::Result<PackagedFace> BundleFace(const BundlePtr& bundle, std::string_view id) {
  // Returns the bare sentinel without the id, whereas a lookup in a real bundle wraps it with the
  // id. Both match ErrPackagedFaceMissing.
  if (!bundle) return ErrPackagedFaceMissing;
  return bundle->FindFace(id);
}

int64_t BundleByteSize(const BundlePtr& bundle) { return bundle ? bundle->ByteSize() : 0; }

std::size_t BundleLen(const BundlePtr& bundle) { return bundle ? bundle->Len() : 0; }

namespace {

// Proves a manifest face against the bytes of its file.
base::Status verifyFace(std::string_view id, std::string_view data, const Face& face) {
  auto info = Inspect(data);
  if (!info) return base::Errorf("font %s could not be parsed: %w", id, info.error());
  if (!(info->Format == face.format)) {
    return base::Errorf("font %s is a %s file, the manifest declares %s", id, info->Format.str(), face.format.str());
  }
  const auto count = static_cast<int64_t>(info->Faces.size());
  // Must come before the indexing below. In a file holding 2 faces, indexes 0 and 1 pass and index
  // 2 is refused.
  if (face.face_index >= count) {
    return base::Errorf("font %s references face %d of a file holding %d", id, face.face_index, count);
  }
  const FaceInfo& f = info->Faces[static_cast<std::size_t>(face.face_index)];
  // Both sides are normalised, so spellings that NormalizeName treats as equal are accepted. The
  // error still quotes the names as written.
  if (NormalizeName(f.Family) != NormalizeName(face.family)) {
    return base::Errorf("font %s is %q, the manifest declares %q", id, f.Family, face.family);
  }
  if (!(f.Embedding == face.embedding)) {
    return base::Errorf("font %s declares %s embedding but the file says %s", id, face.embedding.str(),
                        f.Embedding.str());
  }
  return base::Ok();
}

// Shared by both limit checks in MergeBindingsFrom, so the wording is the same whether the
// receiver alone or an added file goes over.
base::Error byteLimitError(int64_t limit) { return base::Errorf("font bundle exceeds the %d byte limit", limit); }

// NewBundle; `hashed` (may be null) holds files under the hash their holder
// computed over them.
base::Result<BundlePtr> newBundle(const Manifest* manifest, const std::vector<Binding>& bindings,
                                  const BundleFileReader& reader, const Bundle::FileMap* hashed) {
  if (manifest == nullptr) return base::Error("font manifest is required");
  FV_TRY(manifest->Validate());
  Bundle::FaceMap faces;
  Bundle::FileMap files;
  Bundle::BindingMap bound;
  for (const std::string& id : manifest->faceIDs()) {
    const Face& face = manifest->faces.at(id);
    // Files are keyed by hash, so faces can share one. If faces 0 and 1 of a collection name the
    // same hash, the first loads the file and the second goes straight to verifyFace with the
    // stored bytes.
    auto known = files.find(face.sha256);
    if (known == files.end() && hashed != nullptr) {
      // A null entry in the caller's map counts as absent, and the face falls through to the
      // reader.
      if (auto own = hashed->find(face.sha256); own != hashed->end() && own->second) {
        const auto length = static_cast<int64_t>(own->second->size());
        if (length != face.size) {
          return base::Errorf("font %s is %d bytes, the manifest declares %d", id, length, face.size);
        }
        known = files.emplace(face.sha256, own->second).first;
      }
    }
    if (known == files.end()) {
      // The reader is demanded only once a file is really needed, so a manifest fully covered by
      // the hashed map works without one.
      if (!reader) return base::Error("font file reader is required");
      FV_ASSIGN_OR_RETURN(FileBytes data, reader(face.path, face.size));
      // A reader may succeed and still hand back a null pointer. That is reported as 0 bytes here,
      // before the pointer is dereferenced.
      if (!data) return base::Errorf("font %s is %d bytes, the manifest declares %d", id, 0, face.size);
      const auto length = static_cast<int64_t>(data->size());
      // The length comparison costs nothing, so a file of the wrong size is refused before it is
      // hashed.
      if (length != face.size) {
        return base::Errorf("font %s is %d bytes, the manifest declares %d", id, length, face.size);
      }
      if (FileHash(*data) != face.sha256) return base::Errorf("font %s does not match its content hash", id);
      known = files.emplace(face.sha256, std::move(data)).first;
    }
    // Runs for every face, including those whose file was already loaded, because index, family
    // and embedding right belong to the face and not to the file.
    FV_TRY(verifyFace(id, *known->second, face));
    faces.emplace(id, face);
  }
  for (const Binding& b : bindings) {
    FV_TRY(b.Validate(*manifest));
    bound.emplace(b.ref, b);
  }
  return std::make_shared<const Bundle>(std::move(faces), std::move(files), std::move(bound));
}

}  // namespace

base::Result<BundlePtr> NewBundle(const Manifest* manifest, const std::vector<Binding>& bindings,
                                  const BundleFileReader& reader) {
  return newBundle(manifest, bindings, reader, nullptr);
}

base::Result<BundlePtr> NewBundle(const Manifest& manifest, const std::vector<Binding>& bindings,
                                  const BundleFileReader& reader) {
  return newBundle(&manifest, bindings, reader, nullptr);
}

base::Result<BundlePtr> NewBundle(const Manifest& manifest, const std::vector<Binding>& bindings,
                                  const BundleFileReader& reader, const Bundle::FileMap& hashed) {
  return newBundle(&manifest, bindings, reader, &hashed);
}

base::Result<MergeResult> MergeBindingsFrom(const BundlePtr& receiver, const BundlePtr& source,
                                            const std::vector<std::string>& refs, int64_t limit) {
  if (refs.empty()) return MergeResult{receiver, {}};
  if (!source) return base::Error("source font bundle is unavailable");
  Bundle::FaceMap faces;
  Bundle::FileMap files;
  Bundle::BindingMap bindings;
  // Copying the maps duplicates the records but only the pointers to file bytes, so the receiver
  // stays untouched at little cost in memory.
  if (receiver) {
    faces = receiver->faces();
    files = receiver->files();
    bindings = receiver->bindings();
  }
  int64_t total = 0;
  for (const auto& [hash, bytes] : files) total += bytes ? static_cast<int64_t>(bytes->size()) : 0;
  // Tested before any ref is looked at, so a receiver already over the limit fails even if it
  // holds every requested binding.
  if (total > limit) return byteLimitError(limit);

  MergeResult out;
  for (const std::string& ref : refs) {
    // Comes before the source lookup, so a ref the receiver holds may be missing from the source.
    // It also absorbs a ref listed twice, since the first pass has filed it by then.
    if (bindings.contains(ref)) continue;
    const Binding* b = source->FindBinding(ref);
    if (b == nullptr) return base::Errorf("source font binding %q is unavailable", ref);
    for (const auto& [key, id] : facesInStyleOrder(*b)) {
      FV_ASSIGN_OR_RETURN(PackagedFace pf, source->FindFace(id));
      if (auto have = faces.find(id); have != faces.end()) {
        // An id must mean the same record on both sides. Keeping either one silently would change
        // the font behind bindings that already use that id.
        if (!(have->second == pf.face)) return base::Errorf("font face %s conflicts with the destination", id);
      } else {
        // Checked before inserting and only for new ids, so the map can reach exactly
        // kMaxManifestFaces entries but not exceed it.
        if (faces.size() >= kMaxManifestFaces) {
          return base::Errorf("template packages more than %d font faces", kMaxManifestFaces);
        }
        faces.emplace(id, pf.face);
      }
      if (!files.contains(pf.face.sha256)) {
        // Only files not yet held are counted. With a limit of 100 and 60 bytes held, a new
        // 30-byte file gives 90 and passes, and a further 20-byte file gives 110 and fails.
        total += pf.bytes ? static_cast<int64_t>(pf.bytes->size()) : 0;
        if (total > limit) return byteLimitError(limit);
        files.emplace(pf.face.sha256, pf.bytes);
      }
    }
    // Filed after the loop has placed all its faces, so each binding added here finds its faces in
    // the merged maps.
    bindings.emplace(ref, *b);
    out.added.push_back(*b);
  }
  out.bundle = std::make_shared<const Bundle>(std::move(faces), std::move(files), std::move(bindings));
  return out;
}

}  // namespace folivant::fontpkg
