/*
 * Collects the fonts of a template into a package: a requested name is resolved to candidate
 * files, which are read, inspected, checked for embedding permission and filed as faces. Fonts
 * also enter as raw data or from an existing bundle, and each way ends in a binding that maps
 * style keys to face ids. Faces are keyed by file hash and face index and bytes by file hash, so a
 * file used by several bindings is stored once. Bundle() finally hands faces, bindings and bytes
 * to NewBundle. The process-wide hash table has a mutex; a builder's own maps are used without a
 * lock.
 */
#include "fontpkg/builder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "base/context.h"
#include "base/files.h"
#include "base/fmt.h"
#include "base/utf8.h"
#include "fontpkg/index.h"
#include "fontpkg/normalize.h"

namespace folivant::fontpkg {

namespace {

// The error is typed so that Bind can get the reason back with base::As and decide whether to try
// the next candidate.
base::Error blocked(std::string requested, std::string family, std::string_view reason, std::string detail) {
  return base::MakeTyped(BlockedError{std::move(requested), std::move(family), std::string(reason), std::move(detail)});
}

base::Error tooManyFaces() {
  return base::Errorf("template packages more than %d font faces", kMaxBuilderBindings);
}

bool isSlanted(std::string_view style) { return style == "italic" || style == "oblique"; }

// A whole-file read from disk, bounded by the largest font file a package may
// hold so an oversized file is refused before it is read.
base::Result<std::string> readFromDisk(const std::string& path) {
  return base::ReadFileLimit(path, static_cast<uint64_t>(kMaxFontFileSize));
}

// Answers nothing for a path that cannot be examined or is not a regular file, and the caller then
// works without the shared hashes. Symbolic links are followed, so the stamp is the target's. The
// change time is included because a program can set the modification time back, which would
// otherwise hide new contents.
std::optional<FileStamp> stampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Nanoseconds since 1970 fit a signed 64-bit integer until the year 2262.
  auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                   static_cast<int64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

// The hashes of font files read from disk, by path, with the stamp the file
// had when its bytes were read: hashing a font file costs about 30
// instructions a byte (a family of four DejaVu files, 88 M), more than
// reading and inspecting it.
class fileHashes {
 public:
  // Returns a copy made under the lock, since another thread may replace the entry or clear the
  // table right after. An entry with a different stamp counts as absent and stays until Keep
  // overwrites it.
  std::optional<std::string> Find(const std::string& path, const FileStamp& stamp) {
    std::lock_guard lock(mu_);
    auto it = hashes_.find(path);
    if (it == hashes_.end() || !(it->second.first == stamp)) return std::nullopt;
    return it->second.second;
  }
  void Keep(const std::string& path, const FileStamp& stamp, const std::string& hash) {
    std::lock_guard lock(mu_);
    // More paths than any machine's fonts: start again rather than grow.
    if (hashes_.size() >= kMaxPaths) hashes_.clear();
    hashes_.insert_or_assign(path, std::pair(stamp, hash));
  }

 private:
  static constexpr std::size_t kMaxPaths = 1 << 16;
  std::mutex mu_;
  std::map<std::string, std::pair<FileStamp, std::string>, std::less<>> hashes_;
};

// The language guarantees that a local static is initialised once, even when several threads
// arrive here first.
fileHashes& processFileHashes() {
  static fileHashes* hashes = new fileHashes();  // never destroyed: builders may run during exit
  return *hashes;
}

}  // namespace

// The detail is left out for a missing font because those errors are raised with an empty one. The
// last line serves the remaining reasons, such as an unreadable file or an unsupported format.
std::string BlockedError::Error() const {
  if (Reason == kBlockMissing) return base::Sprintf("%q is not installed on this machine", Requested);
  if (Reason == kBlockEmbeddingRestricted) return base::Sprintf("%q may not be embedded: %s", Requested, Detail);
  if (Reason == kBlockRegularFaceMissing) return base::Sprintf("%q has no regular face: %s", Requested, Detail);
  return base::Sprintf("%q could not be packaged: %s", Requested, Detail);
}

// Chooses the face of a file for a style key in two passes. A face whose full or PostScript name
// is the requested name wins at once, whatever the key. Otherwise the faces of that family compete
// on distance from the wanted weight and slant, and the first one wins a tie. The file must have
// at least one face, and the reference points into `info`, so it must not outlive it.
const FaceInfo& pickFace(const FileInfo& info, std::string_view family, std::string_view key) {
  const std::string want = NormalizeName(family);
  for (const FaceInfo& f : info.Faces) {
    if (NormalizeName(f.Family + " " + f.Subfamily) == want || NormalizeName(f.PostScript) == want) return f;
  }
  // Any other key, "regular" included, is treated as upright with weight 400.
  const int target = (key == "bold" || key == "bold-italic") ? 700 : 400;
  const bool slanted = key == "italic" || key == "bold-italic";
  const FaceInfo* best = nullptr;
  int best_score = 0;
  for (const FaceInfo& f : info.Faces) {
    if (NormalizeName(f.Family) != want) continue;
    // For weights from 1 to 1000 the distance is at most 699, so a wrong slant outweighs any
    // difference in weight. For "bold", an upright 600 scores 100 and beats an italic 700, which
    // scores 1000.
    int score = std::abs(f.Weight - target) + (isSlanted(f.Style) != slanted ? 1000 : 0);
    if (best == nullptr || score < best_score) {
      best = &f;
      best_score = score;
    }
  }
  return best != nullptr ? *best : info.Faces.front();
}

// The style and weight limits apply only when the face carries the candidate's own family name. A
// candidate such as "Foo Bold", matched by full name to a face of family "Foo", is accepted
// because that cut was asked for by name. A candidate "Foo" whose only face has weight 700 is
// refused; 300 and 500 still pass.
bool validRegularCandidate(const Candidate& candidate, const FaceInfo& face) {
  if (NormalizeName(face.Family) != NormalizeName(candidate.Family)) return true;
  return face.Style == "normal" && face.Weight >= 300 && face.Weight <= 500;
}

Builder::Builder() : Builder([](std::string_view stack) { return Resolve(stack); }, readFromDisk) {
  // Stamps describe files on disk, so they are switched on only together with the disk reader.
  // Bytes from a caller's own reader must not enter the hashes shared by the whole process.
  stampFiles_ = true;
}

Builder::Builder(FontIndex& index)
    : Builder([&index](std::string_view stack) { return Resolve(index, stack); }, readFromDisk) {
  stampFiles_ = true;
}

Builder::Builder(Resolver resolve, FileReader read_file)
    : resolve_(std::move(resolve)), readFile_(std::move(read_file)) {}

// The reference is derived from the request, the family and the faces, so the faces must be
// complete before this call. Binding the same thing again gives the same reference, which replaces
// the stored entry but keeps its first place in the order.
fontpkg::Binding Builder::record(fontpkg::Binding binding) {
  binding.ref = bindingRef(binding.requested, binding.family, binding.faces);
  if (!bindings_.contains(binding.ref)) order_.push_back(binding.ref);
  bindings_.insert_or_assign(binding.ref, binding);
  return binding;
}

// Files a face of an inspected file (once per face id) with its file's bytes
// (once per file hash); answers the face id.
base::Result<std::string> Builder::storeFace(const FileInfo& info, const FaceInfo& face, FileBytes data,
                                             const std::string& path, const std::optional<FileStamp>& stamp) {
  std::string hash;
  // An empty path means data handed over in memory. It has no file to recognise it by, so it is
  // hashed each time and not remembered by path.
  if (auto known = hashOfPath_.find(path); !path.empty() && known != hashOfPath_.end()) {
    hash = known->second;  // the same bytes (loaded_ holds them), hashed before
  } else {
    std::optional<std::string> kept;
    if (stamp) kept = processFileHashes().Find(path, *stamp);
    if (kept) {
      hash = std::move(*kept);  // the same file, unchanged since another builder hashed it
    } else {
      hash = FileHash(*data);
      if (stamp) processFileHashes().Keep(path, *stamp, hash);
    }
    if (!path.empty()) hashOfPath_.emplace(path, hash);
  }
  std::string id = FaceID(hash, face.Index, "");
  // A face already held is answered before the limit is checked, so a full builder can still reuse
  // its faces.
  if (faces_.contains(id)) return id;
  if (faces_.size() >= kMaxManifestFaces) return tooManyFaces();
  Face rec;
  rec.path = "fonts/" + hash + info.Format.Extension();
  // The size is read here because `data` is moved into files_ further down.
  rec.size = static_cast<int64_t>(data->size());
  rec.media_type = std::string(info.Format.MediaType());
  rec.format = info.Format;
  rec.sha256 = hash;
  rec.family = face.Family;
  rec.postscript_name = face.PostScript;
  rec.style = face.Style;
  rec.weight = face.Weight;
  rec.stretch = face.Stretch;
  rec.face_index = face.Index;
  rec.embedding = face.Embedding;
  faces_.emplace(id, std::move(rec));
  // Bytes already held under this hash (the same file bound before, or taken
  // from another bundle) stay; only bytes hashed here count as hashed here.
  if (files_.emplace(hash, std::move(data)).second) hashed_.insert(hash);
  return id;
}

// Reads and inspects a file at most once per builder when that succeeds. Later calls get the held
// copy, so the bytes that were judged are the bytes packaged even if the file changes on disk. The
// copies share one buffer. Failures are not remembered, so asking again reads again.
base::Result<Builder::loadedFile> Builder::loadFile(const std::string& requested, const Candidate& candidate,
                                                    const std::string& path) {
  if (auto held = loaded_.find(path); held != loaded_.end()) return held->second;
  // Stamped before and after the read: a file that changed meanwhile has no
  // stamp, so its hash is neither taken from nor kept for another builder.
  std::optional<FileStamp> stamp = stampFiles_ ? stampOf(path) : std::nullopt;
  auto bytes = readFile_(path);
  if (!bytes) return blocked(requested, candidate.Family, kBlockUnreadable, bytes.error().Message());
  if (stamp) {
    const std::optional<FileStamp> after = stampOf(path);
    if (!after || !(*after == *stamp) || stamp->size != static_cast<int64_t>(bytes->size())) stamp.reset();
  }
  auto data = std::make_shared<const std::string>(std::move(*bytes));
  auto info = Inspect(*data);
  if (!info) return blocked(requested, candidate.Family, kBlockUnsupportedFormat, info.error().Message());
  loadedFile file{path, std::move(data), std::move(*info), stamp};
  loaded_.emplace(path, file);
  return file;
}

base::Result<std::string> Builder::addFile(const std::string& requested, const Candidate& candidate,
                                           loadedFile file, std::string_view key) {
  const FaceInfo& face = pickFace(file.info, candidate.Family, key);
  // Checked before anything is stored, so the bytes of a refused font do not enter the package
  // through this call.
  if (!face.Embedding.Permitted()) {
    return blocked(requested, face.Family, kBlockEmbeddingRestricted,
                   base::Sprintf("the font declares %s embedding", face.Embedding.str()));
  }
  // `face` points into file.info, which stays in place; only the bytes are moved out.
  return storeFace(file.info, face, std::move(file.data), file.path, file.stamp);
}

// Fills hashOfPath_ before storeFace needs it and has no other result than that and the files
// loaded on the way. Errors are dropped here because the loop in packageCandidate meets them again
// and decides what they mean. Skipping this step would cost time but change no binding.
void Builder::hashAhead(const std::string& requested, const Candidate& candidate,
                        const std::optional<loadedFile>& regularFile) {
  // A refused regular face refuses the candidate: nothing more to read.
  if (!regularFile || !pickFace(regularFile->info, candidate.Family, "regular").Embedding.Permitted()) return;
  // The files whose hash is not known yet and whose chosen face may be
  // packaged; the cuts' files are read here rather than one by one below.
  std::vector<loadedFile> todo;
  std::size_t bytes = 0;
  for (std::string_view key : kStyleKeys) {
    auto file = candidate.Files.find(std::string(key));
    if (file == candidate.Files.end()) continue;
    std::optional<loadedFile> loaded;
    if (key == "regular") {
      // Copied and not moved, because packageCandidate still packages this same file afterwards.
      loaded = regularFile;
    } else if (auto l = loadFile(requested, candidate, file->second)) {
      loaded = std::move(*l);
    }
    if (!loaded || hashOfPath_.contains(loaded->path)) continue;
    // One collection file may serve several style keys; it is hashed once.
    if (std::any_of(todo.begin(), todo.end(), [&](const loadedFile& t) { return t.path == loaded->path; })) continue;
    if (!pickFace(loaded->info, candidate.Family, key).Embedding.Permitted()) continue;
    if (loaded->stamp) {
      if (auto kept = processFileHashes().Find(loaded->path, *loaded->stamp)) {
        hashOfPath_.emplace(loaded->path, std::move(*kept));
        continue;
      }
    }
    bytes += loaded->data->size();
    todo.push_back(std::move(*loaded));
  }
  // A family's cuts (four DejaVu files: 2.75 MB, 88 M instructions) hashed
  // side by side; small files are not worth a thread.
  constexpr std::size_t kWorthAThread = std::size_t{256} << 10;
  // Below two files or 256 KiB in total nothing is hashed here, and storeFace does it file by
  // file.
  if (todo.size() < 2 || bytes < kWorthAThread) return;
  // Sized in advance so that each task writes to its own element, with no lock and no
  // reallocation.
  std::vector<std::string> hashes(todo.size());
  {
    base::TaskGroup group;
    // Starts at 1 because the calling thread hashes the first file itself: four files need three
    // tasks.
    for (std::size_t i = 1; i < todo.size(); ++i) {
      group.Spawn([&hashes, &todo, i] { hashes[i] = FileHash(*todo[i].data); });
    }
    hashes[0] = FileHash(*todo[0].data);
    // All tasks must have finished before the hashes are read and moved below.
    group.Wait();
  }
  // Back on the calling thread, since hashOfPath_ has no lock of its own.
  for (std::size_t i = 0; i < todo.size(); ++i) {
    if (todo[i].stamp) processFileHashes().Keep(todo[i].path, *todo[i].stamp, hashes[i]);
    hashOfPath_.emplace(todo[i].path, std::move(hashes[i]));
  }
}

// Builds a binding from one candidate without recording it; Bind does that. The regular face is
// mandatory, and any failure on it refuses the whole candidate, while bold and italic cuts are
// optional.
base::Result<fontpkg::Binding> Builder::packageCandidate(const std::string& requested, const Candidate& candidate) {
  // The regular file is read once: the file judged here is the file packaged.
  std::optional<loadedFile> regularFile;
  if (auto regular = candidate.Files.find("regular"); regular != candidate.Files.end()) {
    FV_ASSIGN_OR_RETURN(regularFile, loadFile(requested, candidate, regular->second));
    const FaceInfo& face = pickFace(regularFile->info, candidate.Family, "regular");
    if (!validRegularCandidate(candidate, face)) {
      return blocked(requested, candidate.Family, kBlockRegularFaceMissing,
                     base::Sprintf("%s %s (weight %d) cannot serve as the regular face; install a regular cut "
                                   "or choose another font",
                                   face.Family, face.Subfamily, face.Weight));
    }
  }
  // Placed after the check of the regular face, so a candidate refused there causes no reading of
  // its other cuts, and before the loop that uses the hashes.
  hashAhead(requested, candidate, regularFile);
  fontpkg::Binding binding{"", requested, candidate.Family, {}};
  for (std::string_view key : kStyleKeys) {
    auto file = candidate.Files.find(std::string(key));
    if (file == candidate.Files.end()) continue;
    // The lambda gives FV_ASSIGN_OR_RETURN a function of its own to return from. A failure then
    // arrives in `id`, where it can be weighed by style key, instead of leaving packageCandidate.
    base::Result<std::string> id = [&]() -> base::Result<std::string> {
      if (key == "regular" && regularFile) return addFile(requested, candidate, std::move(*regularFile), key);
      FV_ASSIGN_OR_RETURN(loadedFile loaded, loadFile(requested, candidate, file->second));
      return addFile(requested, candidate, std::move(loaded), key);
    }();
    if (!id) {
      if (key == "regular") return base::Unexpected(id.error());
      continue;  // a cut that cannot be packaged is left out
    }
    binding.faces.emplace(std::string(key), std::move(*id));
  }
  // Reached without a regular face only when the candidate lists no regular file, as one that
  // failed has already returned above.
  if (!binding.faces.contains("regular")) return blocked(requested, candidate.Family, kBlockMissing, "");
  return binding;
}

// Tries the candidates in the order the resolver gives them and records the first that can be
// packaged.
base::Result<fontpkg::Binding> Builder::Bind(std::string_view requested_in) {
  const std::string requested(base::TrimSpace(requested_in));
  if (requested.empty()) return blocked(requested, "", kBlockMissing, "");
  const StackResolution resolution = resolve_(requested);
  if (resolution.Candidates.empty()) return blocked(requested, "", kBlockMissing, "");
  // Comes after resolving, so a font that is not installed is reported as missing even when the
  // builder is full.
  if (bindings_.size() >= kMaxBuilderBindings) return tooManyFaces();
  std::optional<base::Error> first;
  for (const Candidate& c : resolution.Candidates) {
    auto binding = packageCandidate(requested, c);
    if (binding) return record(std::move(*binding));
    const BlockedError* b = base::As<BlockedError>(binding.error());
    // When the very font asked for forbids embedding, the search ends with that refusal and no
    // later candidate takes its place. Other failures let the next candidate try.
    if (c.Exact && b != nullptr && b->Reason == kBlockEmbeddingRestricted) return base::Unexpected(binding.error());
    // The first failure is the one reported, as it concerns the candidate the resolver put first.
    if (!first) first = binding.error();
  }
  // Always set here: there is at least one candidate, and each failed one either returned or left
  // its error.
  return base::Unexpected(*first);
}

// Binds font data held in memory. The first face of the data is used without any choice by name or
// style, and it becomes the regular face of a binding with no other cuts.
base::Result<fontpkg::Binding> Builder::BindData(std::string_view requested_in, std::string_view data) {
  const std::string requested(base::TrimSpace(requested_in));
  if (requested.empty()) return blocked(requested, "", kBlockMissing, "");
  if (bindings_.size() >= kMaxBuilderBindings) return tooManyFaces();
  auto info = Inspect(data);
  if (!info) return blocked(requested, "", kBlockUnsupportedFormat, info.error().Message());
  const FaceInfo& face = info->Faces.front();
  if (!face.Embedding.Permitted()) {
    return blocked(requested, face.Family, kBlockEmbeddingRestricted,
                   base::Sprintf("the font declares %s embedding", face.Embedding.str()));
  }
  // The data is copied into a buffer of its own, so the caller's view need not live beyond this
  // call.
  FV_ASSIGN_OR_RETURN(std::string id, storeFace(*info, face, std::make_shared<const std::string>(data), "", std::nullopt));
  return record(fontpkg::Binding{"", requested, face.Family, {{"regular", std::move(id)}}});
}

// Takes a binding over from another bundle under its existing reference, with no resolving or
// inspecting. An empty optional means there is nothing to take, which lets the caller try
// elsewhere; an error means the transfer itself failed.
base::Result<std::optional<fontpkg::Binding>> Builder::BindBundleRef(std::string_view ref, const BundlePtr& source) {
  if (!source || ref.empty()) return std::optional<fontpkg::Binding>();
  if (auto held = bindings_.find(std::string(ref)); held != bindings_.end()) return std::optional(held->second);
  const fontpkg::Binding* b = source->FindBinding(ref);
  if (b == nullptr) return std::optional<fontpkg::Binding>();
  if (bindings_.size() >= kMaxBuilderBindings) return tooManyFaces();
  for (const auto& [key, id] : facesInStyleOrder(*b)) {
    FV_ASSIGN_OR_RETURN(PackagedFace pf, source->FindFace(id));
    if (faces_.contains(id)) continue;
    if (faces_.size() >= kMaxManifestFaces) return tooManyFaces();
    faces_.emplace(id, pf.face);
    // The bytes are shared, not copied, and their hash is not added to hashed_. That is how
    // Bundle() knows to have them hashed in full.
    if (pf.bytes) files_.emplace(pf.face.sha256, pf.bytes);
  }
  if (!bindings_.contains(b->ref)) order_.push_back(b->ref);
  bindings_.insert_or_assign(b->ref, *b);
  return std::optional(*b);
}

// Finds a binding by what was requested, not by the family it resolved to, and compares normalized
// names. The first match in the source's order is taken.
base::Result<std::optional<fontpkg::Binding>> Builder::BindBundle(std::string_view requested_in,
                                                                  const BundlePtr& source) {
  const std::string requested(base::TrimSpace(requested_in));
  if (!source || requested.empty()) return std::optional<fontpkg::Binding>();
  const std::string key = NormalizeName(requested);
  for (const auto& [ref, b] : source->bindings()) {
    if (NormalizeName(b.requested) == key) return BindBundleRef(ref, source);
  }
  return std::optional<fontpkg::Binding>();
}

fontpkg::Manifest Builder::Manifest() const {
  fontpkg::Manifest m;
  m.version = "1";
  m.faces = faces_;
  return m;
}

std::vector<fontpkg::Binding> Builder::Bindings() const {
  std::vector<fontpkg::Binding> out;
  out.reserve(order_.size());
  // at() finds every reference, because each place that adds one to order_ also stores its
  // binding.
  for (const std::string& ref : order_) out.push_back(bindings_.at(ref));
  return out;
}

// Lists each stored file once, however many faces use it. The entry name comes from the first face
// with that hash and is empty when no face refers to it.
std::vector<Blob> Builder::Blobs() const {
  std::map<std::string, std::string, std::less<>> path_of;  // file hash -> entry name
  for (const auto& [id, face] : faces_) path_of.emplace(face.sha256, face.path);
  std::vector<Blob> out;
  out.reserve(files_.size());
  for (const auto& [hash, data] : files_) {
    auto p = path_of.find(hash);
    out.push_back(Blob{p == path_of.end() ? std::string() : p->second, data});
  }
  return out;
}

base::Result<BundlePtr> Builder::Bundle() const {
  // The builder's bytes are immutable once stored, so the bundle shares them.
  // Files hashed here are handed over with that hash (hashing them again would
  // prove nothing new); files taken from another bundle are read through the
  // reader and hashed in full. Every file's other checks run for both.
  Bundle::FileMap own;
  std::map<std::string, FileBytes, std::less<>> by_path;
  for (const auto& [id, face] : faces_) {
    auto f = files_.find(face.sha256);
    // A face whose source bundle supplied no bytes enters neither map, so asking the reader for
    // its path gives the "not bound" error.
    if (f == files_.end()) continue;
    if (hashed_.contains(face.sha256)) {
      own.emplace(face.sha256, f->second);
    } else {
      by_path.emplace(face.path, f->second);
    }
  }
  const fontpkg::Manifest manifest = Manifest();
  return NewBundle(
      manifest, Bindings(),
      [&by_path](std::string_view path, int64_t) -> base::Result<FileBytes> {
        auto it = by_path.find(path);
        if (it == by_path.end()) return base::Errorf("font %q is not bound", path);
        return it->second;
      },
      own);
}

namespace {

// Keeps the names that can be packaged as themselves, sorted. Each name gets a fresh builder, so
// earlier names neither use up its limits nor keep their font bytes in memory.
std::vector<std::string> portableFamilies(std::vector<std::string> names,
                                          const std::function<Builder()>& fresh) {
  // These two are added only as names to test. They are dropped like any other if they do not bind
  // here.
  for (std::string_view builtin : {"Noto Sans JP", "Noto Serif JP"}) {
    const std::string key = NormalizeName(builtin);
    bool present = std::any_of(names.begin(), names.end(), [&](const std::string& n) { return NormalizeName(n) == key; });
    if (!present) names.emplace_back(builtin);
  }
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    Builder b = fresh();
    auto binding = b.Bind(name);
    if (!binding) continue;
    const std::string key = NormalizeName(name);
    // Drops a name that was answered by a substitute: a binding whose family differs from the name
    // is not that font.
    if (NormalizeName(binding->family) != key) continue;
    const fontpkg::Manifest m = b.Manifest();
    // A binding returned by Bind has a regular face, so at() does not throw. The family written in
    // the font file itself must match too, since pickFace may fall back to a face of another
    // family.
    auto face = m.faces.find(binding->faces.at("regular"));
    if (face == m.faces.end() || NormalizeName(face->second.family) != key) continue;
    kept.push_back(name);
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

}  // namespace

std::vector<std::string> PortableSystemFamilies() {
  return portableFamilies(SystemFamilies(), [] { return Builder(); });
}

std::vector<std::string> PortableSystemFamilies(FontIndex& index) {
  // The index is borrowed only for the duration of this call.
  return portableFamilies(index.SystemFamilies(), [&index] { return Builder(index); });
}

}  // namespace folivant::fontpkg
