// The font bundle: the verified, in-memory form of one template's font
// package — its faces by face id, the bytes of its font files by file hash and
// its bindings by binding ref.
//
// A bundle comes into being through `NewBundle`, which validates a manifest,
// reads every font file through a caller's reader and proves each against the
// declared size, hash, format, family and embedding right, then checks every
// binding; or through `MergeBindingsFrom`, which copies bindings with their
// faces from one bundle into a copy of another.
//
// A bundle never changes once made and is held by `BundlePtr`
// (std::shared_ptr<const Bundle>); a null pointer is a valid, empty bundle
// wherever one is read (use the free functions below, which accept it). File
// bytes are shared, never copied: a bundle hands out the stored bytes, and
// nobody writes into them.
//
// Thread safety: immutable after construction; share freely across threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "fontpkg/manifest.h"

namespace folivant::fontpkg {

// Returned by a face lookup for an id the bundle lacks ("%w: %s" with the id).
inline const base::Error ErrPackagedFaceMissing = base::NewSentinel("packaged font face is missing");

// The bytes of one font file, shared between bundles.
using FileBytes = std::shared_ptr<const std::string>;

// The byte limit callers pass to MergeBindingsFrom (64 MiB of distinct files).
inline constexpr int64_t kMaxBundleBytes = 67108864;

class Bundle;
using BundlePtr = std::shared_ptr<const Bundle>;

// A face record with the bytes of its file.
struct PackagedFace {
  Face face;
  FileBytes bytes;
};

class Bundle {
 public:
  using FaceMap = std::map<std::string, Face, std::less<>>;         // face id -> face
  using FileMap = std::map<std::string, FileBytes, std::less<>>;    // file hash -> bytes
  using BindingMap = std::map<std::string, fontpkg::Binding, std::less<>>;  // ref -> binding

  // An empty bundle.
  Bundle() = default;
  // A bundle of parts the caller has already verified (the bundle reader and
  // merge build their result privately and publish it through this).
  Bundle(FaceMap faces, FileMap files, BindingMap bindings)
      : faces_(std::move(faces)), files_(std::move(files)), bindings_(std::move(bindings)) {}

  // Every face, also faces no binding uses.
  const FaceMap& faces() const { return faces_; }
  // One entry per distinct file.
  const FileMap& files() const { return files_; }
  const BindingMap& bindings() const { return bindings_; }

  // The binding filed under `ref`, or nullptr.
  const fontpkg::Binding* FindBinding(std::string_view ref) const;
  // The face record and its file's bytes; for an unknown id the error
  // "packaged font face is missing: <id>" (Is ErrPackagedFaceMissing).
  [[nodiscard]] base::Result<PackagedFace> FindFace(std::string_view id) const;
  // Total length of the distinct files.
  int64_t ByteSize() const;
  // The number of faces.
  std::size_t Len() const { return faces_.size(); }

 private:
  FaceMap faces_;
  FileMap files_;
  BindingMap bindings_;
};

// Null-safe forms: a null bundle has no faces, files or bindings.
// The binding under `ref` and true, or an empty binding and false.
std::pair<Binding, bool> BundleBinding(const BundlePtr& bundle, std::string_view ref);
// The face and its bytes. For a null bundle: ErrPackagedFaceMissing itself.
[[nodiscard]] base::Result<PackagedFace> BundleFace(const BundlePtr& bundle, std::string_view id);
int64_t BundleByteSize(const BundlePtr& bundle);
std::size_t BundleLen(const BundlePtr& bundle);

// Reads one font file for NewBundle: the face's "path" and declared "size" in,
// the bytes (or an error, passed through unchanged) out.
using BundleFileReader = std::function<base::Result<FileBytes>(std::string_view path, int64_t size)>;

// Builds a verified bundle. Checks, in order: a manifest is given ("font
// manifest is required"); Manifest::Validate; for each face in ascending id
// order, the file (read once per distinct "sha256") has the declared size
// ("font %s is %d bytes, the manifest declares %d") and hash ("font %s does not
// match its content hash"), inspects as the declared format, holds the face
// index, publishes the declared family (NormalizeName form) and declares the
// same embedding right; then every binding validates against the manifest (a
// binding given twice is stored once). Errors of the reader, of validation and
// of inspection (wrapped "font %s could not be parsed: %w") keep their
// identity. No bundle is returned on failure.
[[nodiscard]] base::Result<BundlePtr> NewBundle(const Manifest* manifest, const std::vector<Binding>& bindings,
                                                const BundleFileReader& reader);
[[nodiscard]] base::Result<BundlePtr> NewBundle(const Manifest& manifest, const std::vector<Binding>& bindings,
                                                const BundleFileReader& reader);
// As NewBundle, where `hashed` holds files the caller has just hashed itself,
// each under the file hash it computed over exactly those bytes (FileBytes are
// never written once shared). A face whose "sha256" is a key of `hashed` takes
// those bytes without `reader` and without hashing them a second time, since
// the key is their hash; its size, format, face index, family and embedding
// right are still proved. Every other face is read through `reader` and
// hashed in full. Only for bytes the caller hashed in this process: bytes from
// outside (a package file, a cache) must go through `reader`.
[[nodiscard]] base::Result<BundlePtr> NewBundle(const Manifest& manifest, const std::vector<Binding>& bindings,
                                                const BundleFileReader& reader, const Bundle::FileMap& hashed);

// The outcome of MergeBindingsFrom.
struct MergeResult {
  BundlePtr bundle;               // the merged bundle (the receiver itself when no refs were given)
  std::vector<Binding> added;     // the bindings added, in the order of the refs
};

// Copies the bindings `refs` of `source`, with their faces and files, into a
// copy of `receiver`. With no refs: the receiver itself (the very same
// pointer), nothing added, no error, nothing else tested. Otherwise fails with
// "source font bundle is unavailable" (null source), "font bundle exceeds the
// %d byte limit" (distinct files over `limit`, the receiver's own included),
// "source font binding %q is unavailable", "font face %s conflicts with the
// destination" (same face id, another record) or "template packages more than
// %d font faces"; a source's face error passes through unchanged. A ref the
// receiver already holds is skipped. A binding's faces are taken in style-key
// order (regular, bold, italic, bold-italic) so the error reported is always
// the same. Receiver and source never change; bytes are shared, not copied.
[[nodiscard]] base::Result<MergeResult> MergeBindingsFrom(const BundlePtr& receiver, const BundlePtr& source,
                                                          const std::vector<std::string>& refs, int64_t limit);

}  // namespace folivant::fontpkg
