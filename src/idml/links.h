// Linked images: IDML "Link" elements name image files by "LinkResourceURI";
// the link resolver turns each URI into an import-model Asset of the import's
// document, reading it at most once per import.
//
// Where a link is looked for, in order:
//   1. inside the package: the URI's cleaned relative path (only for a
//      relative URI without scheme), then "Links/<file>" and
//      "Resources/Links/<file>", by exact entry name. Windows forms such as
//      file:///E:/Docs/Links/photo.jpg still find Links/photo.jpg here;
//   2. on disk, beneath the import's BasePath (by default the package's
//      folder): a relative URI as its path, then "Links/<file>" and
//      "<file>" (a package travels with its Links folder beside it), the
//      first that exists; only when none does, the URI as a local path (a
//      "file" URI, or a plain path) joined to BasePath. Unless outside links are allowed, symbolic
//      links are resolved, the result must lie inside BasePath (elements
//      compared exactly), and the file is opened beneath a descriptor of the
//      base so that nothing swapped in later escapes it. Drive-letter and
//      network-share forms name nothing on this system and end unresolved.
//      Only regular files are read (a FIFO or device is refused without
//      blocking), at most kMaxLinkedImageBytes.
// Photoshop and TIFF images become PNG, EPS and Illustrator artwork get a PNG
// preview (previews.h), and a Photoshop image's ICC profile becomes an asset
// of its own, referenced by the image's profile_ref.
//
//   auto links = newLinkResolver(&archive);
//   links->prewarm(spreadParts, &doc, report, &progress, options);  // parallel
//   std::string id = links->resolve(uri, &doc, report, options);     // "" when none
//
// Problems never fail the import: each is one warning plus the URI in
// UnresolvedLinks (or, for a refused outside file, ExternalLinks), added once
// per URI however many frames name it.
//
// Thread safety: `prewarm` and `resolve` may run on several threads at once.
// `mu` guards the entry map; one URI is read by one caller while others for
// it wait; the report's lists and the document's asset map change only under
// `applyMu`; the progress reporter has its own lock. The archive, the
// document and the report must outlive the resolver's calls.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fmt.h"
#include "document/document.h"
#include "idml/archive.h"
#include "idml/import.h"
#include "idml/previews.h"

namespace folivant::idml {

// The outcome of reading one link.
struct linkResult {
  std::optional<document::Asset> asset;
  std::vector<document::Asset> extraAssets;  // the ICC profile asset of a Photoshop image
  std::vector<std::string> warnings;
  bool external = false;    // outside the package's folder and not read
  bool unresolved = false;  // no asset came of it

  template <class... A>
  void warn(std::string_view format, const A&... args) {
    warnings.push_back(base::Sprintf(format, args...));
  }
};

// One URI's run-once state: `done` turns true once, on every way out of the
// first reading, and `assetID` is final from then on.
struct linkEntry {
  std::mutex once;
  bool done = false;
  std::string assetID;
};

class linkResolver {
 public:
  // `archive` may be null: only files on disk are tried.
  explicit linkResolver(const idmlArchive* archive) : archive_(archive) {}
  virtual ~linkResolver() = default;
  linkResolver(const linkResolver&) = delete;
  linkResolver& operator=(const linkResolver&) = delete;

  // Resolves every distinct link of the parts (master spreads, then spreads,
  // raw XML) before returning: with two URIs or more on min(N, logical
  // processors) worker threads, reporting "assets" progress 0 of N and then
  // one step per finished link; with fewer, nothing happens here.
  void prewarm(const std::vector<std::string>& parts, document::Document* doc, ImportReport& report,
               progressReporter* progress, const ImportOptions& options);

  // The asset id for the URI, or "" (empty URI, no document, or no asset).
  // The first caller for a URI reads it and records its outcome; later and
  // concurrent callers wait for that and get the same answer.
  std::string resolve(std::string_view uri, document::Document* doc, ImportReport& report,
                      const ImportOptions& options);

  // The URI's entry, created on first request.
  linkEntry& entry(std::string_view uri);

  // Reads one link: the package first, then the disk. Virtual so that tests
  // can stand in a reader that fails in ways real files cannot.
  virtual linkResult readImage(std::string_view uri, const ImportOptions& options) const;

 private:
  void apply(std::string_view uri, linkResult result, linkEntry& e, document::Document* doc, ImportReport& report);

  const idmlArchive* archive_;
  std::mutex mu_;  // guards entries_
  std::map<std::string, std::unique_ptr<linkEntry>, std::less<>> entries_;
  std::mutex applyMu_;  // guards the report's lists and doc->assets while outcomes are applied
};

std::shared_ptr<linkResolver> newLinkResolver(const idmlArchive* archive);

// The non-empty "LinkResourceURI" values of the "Link" elements of one XML
// part, in document order, leaving out embedded links (StoredState
// "Embedded"), whose picture is in the part; a token error ends the scan
// with what was found.
std::vector<std::string> scanLinkURIs(std::string_view part);

// The package entry names to try for a URI, in order (possibly none).
std::vector<std::string> packagedAssetCandidates(std::string_view uri);

// The file name a URI ends in (after its last slash or backslash, decoded
// once); empty when it names none ("", ".", "..", or a URI that does not
// parse).
std::string linkFileName(std::string_view uri);

// The URI as a local path, cleaned. Errors: the URI parser's and percent
// decoder's own, "unsupported URI scheme %q", "empty file path", and for the
// Windows forms no file of this system answers to, "drive path %q cannot be
// opened on this system" and "network share path %q cannot be opened on
// this system".
[[nodiscard]] base::Result<std::string> linkedFilePath(std::string_view uri);

// Reads the linked file from disk (see the file comment).
linkResult readLinkedImage(std::string_view uri, const ImportOptions& options);

// The assets of one image's bytes; `name` gives the extension and the asset's
// name, `linkPath` its link_path (empty for a package entry).
linkResult imageAssetResult(std::string bytes, std::string_view name, std::string_view linkPath);

// Folds the warnings of links that failed the same way into one: the first
// of each kind (its text up to the link's name) stays where it was, with
// the number of links of its kind appended when there is more than one
// ("... (links: 4)"); the others go. Every such link is still named in
// UnresolvedLinks or ExternalLinks. Other warnings are left as they are.
void foldLinkWarnings(ImportReport& report);

// The MIME type for a name's extension (compared in lower case).
std::string_view mimeFromExt(std::string_view name);

}  // namespace folivant::idml
