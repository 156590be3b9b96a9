// The font bundle: the verified, in-memory form of one template's font
// package — its faces by face id, the bytes of its font files by file hash and
// its bindings by binding ref.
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
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "fontpkg/manifest.h"

namespace folivant::fontpkg {

// Returned by a face lookup for an id the bundle lacks ("%w: %s" with the id).
inline const base::Error ErrPackagedFaceMissing = base::NewSentinel("packaged font face is missing");

// The bytes of one font file, shared between bundles.
using FileBytes = std::shared_ptr<const std::string>;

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

}  // namespace folivant::fontpkg
