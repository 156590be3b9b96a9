// The IDML importer's entry point: an IDML package file to an import-model
// document and its report.
//
//   idml::ImportOptions options;
//   options.FlattenUnsupported = options.ResolveLinks = true;
//   options.Progress = [](const idml::ImportProgress& p) { ... };
//   FV_ASSIGN_OR_RETURN(idml::ImportResult r, idml::ImportFile(path, options));
//
// The stages, in order: the package's size (at most kMaxPackageBytes), the
// ZIP directory and its limits, "designmap.xml" with the layers (the first
// becomes the default layer; a locked "Master Items" layer is always last),
// styles, swatches, stories, then every master spread and spread part read,
// the link prefetch (with ResolveLinks), and the conversion of master
// spreads before spreads, each in designmap order. Progress is reported
// before each part; "completed" at the end.
//
// Errors: a file that cannot be opened or measured comes back as "idml: open
// file: ..." / "idml: stat file: ..."; every other failure wraps
// ErrInvalidIDMLFile ("invalid IDML file: <cause>", both testable with Is).
// A fault on the importing thread is caught and becomes "invalid IDML file:
// import panicked: <what>" (IsFault true) with no document. Parts other than
// the designmap that cannot be read or decoded are warnings.
//
// Thread safety: one import runs on the caller's thread (the link prefetch
// adds workers inside the call); separate imports share nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "document/document.h"
#include "idml/import.h"
#include "platform/zip/zip_reader.h"

namespace folivant::idml {

inline const base::Error ErrInvalidIDMLFile = base::NewSentinel("invalid IDML file");

struct ImportResult {
  document::Document document;
  ImportReport report;
};

// Imports the package at `path`. An empty BasePath becomes the folder part
// of `path` (lexically).
[[nodiscard]] base::Result<ImportResult> ImportFile(const std::string& path, ImportOptions options);

// The same over `size` bytes of an open descriptor (read from offset 0; the
// caller keeps the descriptor).
[[nodiscard]] base::Result<ImportResult> importReaderAt(int fd, uint64_t size, ImportOptions options);
// The same over bytes in memory (tests and fuzzing), with the same checks.
[[nodiscard]] base::Result<ImportResult> importBytes(std::string_view bytes, ImportOptions options);

// The stages after the ZIP directory is open.
[[nodiscard]] base::Result<ImportResult> importZip(platform::zip::Archive zip, ImportOptions& options);

}  // namespace folivant::idml
