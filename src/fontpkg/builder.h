// The font package builder: assembles a template's font package.
//
// For each family a template asks for, the builder finds embeddable faces —
// installed or built-in files found through font-stack resolution (`Bind`),
// font bytes handed over directly (`BindData`), or bindings already packaged
// in another bundle (`BindBundle`, `BindBundleRef`) — collects each face once
// under its face id and each file once under its file hash, and records a
// `Binding`. What cannot travel is refused with a `BlockedError` naming the
// family and the reason. At any time the builder yields the manifest, the
// bindings in the order first bound, the files to store (`Blobs`) and a
// verified `Bundle`.
//
// For `Bind`, the candidates of `Resolve` are tried in order; a candidate's
// regular file must hold a usable regular face (`pickFace` chooses one face
// per style key; a face of the candidate's own family must be upright with a
// weight of 300 to 500), and every chosen face must permit embedding. A
// restricted font the template names itself (the exact candidate) is never
// replaced by a substitute.
//
// A builder only grows. A failed call leaves the bindings and their order
// unchanged; faces and files added before the failure stay. Each font file
// is read and inspected once per builder: a later binding that needs a file
// already read takes the bytes read then. A file read from disk by the
// default reader is hashed once per process while it stays as it was (its
// device, inode, size and change times the same before and after each read):
// every export resolves its fonts through a fresh builder, and the font list
// packages every installed family.
//
// Example:
//   Builder b;
//   auto binding = b.Bind("Calibri, sans-serif");
//   if (!binding) { if (auto* blocked = base::As<BlockedError>(binding.error())) ...; }
//   auto bundle = b.Bundle();
//
// Thread safety: a Builder is used by one thread at a time and takes no lock;
// each operation makes its own. PortableSystemFamilies may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fontpkg/bundle.h"
#include "fontpkg/face.h"
#include "fontpkg/manifest.h"
#include "fontpkg/resolve.h"

namespace folivant::fontpkg {

class FontIndex;

// A builder holds at most this many bindings (and kMaxManifestFaces faces).
inline constexpr std::size_t kMaxBuilderBindings = 256;

// Why a requested font cannot be packaged.
using BlockReason = std::string;
inline constexpr std::string_view kBlockMissing = "missing";
inline constexpr std::string_view kBlockEmbeddingRestricted = "embedding-restricted";
inline constexpr std::string_view kBlockRegularFaceMissing = "regular-face-missing";
inline constexpr std::string_view kBlockUnreadable = "unreadable";
inline constexpr std::string_view kBlockUnsupportedFormat = "unsupported-format";

// The typed detail of a refusal; find it with base::As<BlockedError>(err).
struct BlockedError {
  std::string Requested;  // the requested name, trimmed
  std::string Family;     // the family concerned; may be empty
  BlockReason Reason;     // one of the five reasons above
  std::string Detail;     // may be empty

  // The message: "missing": "%q is not installed on this machine";
  // "embedding-restricted": "%q may not be embedded: %s"; "regular-face-missing":
  // "%q has no regular face: %s"; otherwise "%q could not be packaged: %s".
  std::string Error() const;

  friend bool operator==(const BlockedError&, const BlockedError&) = default;
};

// One font file to store: its entry name ("fonts/" + file hash + extension)
// and its bytes (the builder's own, shared).
struct Blob {
  std::string Path;
  FileBytes Data;
};

// The face of an inspected file that serves `family` in style `key`: a face
// whose "family subfamily" or PostScript name equals the family; else, among
// the faces of that family, the one nearest in weight (700 for bold cuts, 400
// otherwise) with 1000 added for the wrong slant, the earlier face on a tie;
// else the first face. Names are compared in NormalizeName form. `info` must
// hold at least one face (Inspect guarantees it).
const FaceInfo& pickFace(const FileInfo& info, std::string_view family, std::string_view key);

// The regular test: a face of the candidate's own family must be "normal" and
// of weight 300 to 500; a face published under another family passes.
bool validRegularCandidate(const Candidate& candidate, const FaceInfo& face);

// A file's identity on disk: while it stays the same, so do its bytes.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;  // the status change time, which no program sets back

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

class Builder {
 public:
  // Resolves a requested family to candidate families.
  using Resolver = std::function<StackResolution(std::string_view)>;
  // Reads a whole font file by path.
  using FileReader = std::function<base::Result<std::string>(const std::string& path)>;

  // An empty builder over the system font index (NewBuilder): Resolve and a
  // whole-file read from disk.
  Builder();
  // An empty builder resolving through `index` (the --font-dir seam).
  explicit Builder(FontIndex& index);
  // An empty builder with its own resolver and reader (tests).
  Builder(Resolver resolve, FileReader read_file);

  // Binds a requested family (a font stack) to installed or built-in faces.
  // Errors: BlockedError (missing, embedding-restricted, regular-face-missing,
  // unreadable, unsupported-format) or "template packages more than %d font
  // faces" once 256 bindings (or faces) are held.
  [[nodiscard]] base::Result<fontpkg::Binding> Bind(std::string_view requested);
  // Binds the first face of font file bytes (copied) under `requested`.
  [[nodiscard]] base::Result<fontpkg::Binding> BindData(std::string_view requested, std::string_view data);
  // Binds the first source binding (in ascending ref order) whose "requested"
  // equals `requested` in NormalizeName form, through BindBundleRef. nullopt:
  // not found (null source, empty name, no such binding), no error. An error
  // means the binding was found but could not be taken.
  [[nodiscard]] base::Result<std::optional<fontpkg::Binding>> BindBundle(std::string_view requested,
                                                                         const BundlePtr& source);
  // Takes the source binding `ref` with its faces (file bytes shared). A ref
  // already held is returned as is. nullopt: null source, empty ref or a ref
  // the source lacks. An error means found: the binding limit, the face
  // limit, or the source's face error. Faces are taken in style-key order.
  [[nodiscard]] base::Result<std::optional<fontpkg::Binding>> BindBundleRef(std::string_view ref,
                                                                            const BundlePtr& source);

  // True when no face has been collected.
  bool Empty() const { return faces_.empty(); }
  // A new manifest ("version" "1") with a copy of the collected faces.
  fontpkg::Manifest Manifest() const;
  // The bindings in the order first bound.
  std::vector<fontpkg::Binding> Bindings() const;
  // The collected files in ascending file-hash order.
  std::vector<Blob> Blobs() const;
  // The verified bundle of everything bound so far (NewBundle over the
  // builder's own bytes); fails only where NewBundle does. Files the builder
  // read and hashed itself are not hashed a second time; files taken from
  // another bundle are.
  [[nodiscard]] base::Result<BundlePtr> Bundle() const;

 private:
  base::Result<fontpkg::Binding> packageCandidate(const std::string& requested, const Candidate& candidate);
  // A font file read and inspected once per builder, its bytes shared from
  // then on: a file several bindings use (two names of one family, the cuts of
  // a collection) is read, inspected and hashed once.
  struct loadedFile {
    std::string path;
    FileBytes data;
    FileInfo info;
    std::optional<FileStamp> stamp;  // the file's identity while it was read; none when unknown
  };
  base::Result<loadedFile> loadFile(const std::string& requested, const Candidate& candidate,
                                    const std::string& path);
  // Reads the candidate's files and hashes those not hashed yet side by side.
  void hashAhead(const std::string& requested, const Candidate& candidate,
                 const std::optional<loadedFile>& regularFile);
  base::Result<std::string> addFile(const std::string& requested, const Candidate& candidate, loadedFile file,
                                    std::string_view key);
  // `path` is the file's (empty for bytes handed over): its hash is computed
  // once per builder, and once per process for a file with a stamp.
  base::Result<std::string> storeFace(const FileInfo& info, const FaceInfo& face, FileBytes data,
                                      const std::string& path, const std::optional<FileStamp>& stamp);
  fontpkg::Binding record(fontpkg::Binding binding);

  std::map<std::string, Face> faces_;           // face id -> face
  std::map<std::string, FileBytes> files_;      // file hash -> bytes
  std::set<std::string, std::less<>> hashed_;   // file hashes this builder computed over the bytes in files_
  std::map<std::string, loadedFile, std::less<>> loaded_;    // path -> the file as first read
  std::map<std::string, std::string, std::less<>> hashOfPath_;  // path -> the hash of loaded_[path]'s bytes
  std::map<std::string, fontpkg::Binding> bindings_;  // ref -> binding
  std::vector<std::string> order_;              // refs in the order first bound
  Resolver resolve_;
  FileReader readFile_;
  bool stampFiles_ = false;  // reading from disk: files get stamps
};

// The installed family names (plus the two built-in families when no
// installed name normalises alike) that bind exactly — to a binding whose
// family and regular face's family both equal the name in NormalizeName form —
// sorted byte-wise. One fresh builder per family, in turn, on this thread.
std::vector<std::string> PortableSystemFamilies();
// The same over a given index (tests and the developer tool's --font-dir).
std::vector<std::string> PortableSystemFamilies(FontIndex& index);

}  // namespace folivant::fontpkg
