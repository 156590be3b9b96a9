// Validators for file and folder paths handed in by the interface or the
// command line. Each trims the path, refuses empty paths and NUL characters,
// makes it absolute and checks its extension, kind and (inputs) size. A
// refusal is an error carrying InvalidInput whose reason starts with a label
// naming the path's role ("template", "output", ...), so the message says
// which path was wrong. Thread safety: pure functions (they read the file system only); use from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folivant::app {

// The refusal of a validator; its text is the reason.
struct InvalidInput {
  std::string reason;
  std::string Error() const { return reason; }
};
base::Error errInvalidInput(std::string reason);

inline constexpr int64_t kMaxTemplateBytes = 268435456;  // 256 MiB
inline constexpr int64_t kMaxImageBytes = 33554432;      // 32 MiB
inline constexpr int64_t kMaxSVGBytes = 8388608;         // 8 MiB
inline constexpr int64_t kMaxDataBytes = 1048576;        // 1 MiB

// Builds the image extension table; called once at process start (later
// calls are harmless).
void initImageExtensions();
bool isImageExtension(std::string_view ext);

// The lower-cased extension (dot included) after the last separator, or "".
std::string pathExtension(std::string_view path);

// An existing regular input file; an empty list allows any extension.
base::Result<std::string> validateInputPath(std::string_view path, const std::vector<std::string>& exts,
                                            int64_t maxBytes, std::string_view label);
base::Result<std::string> validateImageInputPath(std::string_view path);
base::Result<std::string> validateSigningCertificatePath(std::string_view path, std::string_view label);
// An output file with one of the extensions (any case); extReason follows
// the label in the refusal when it has none of them.
base::Result<std::string> validateOutputFilePath(std::string_view path, std::string_view label,
                                                 const std::vector<std::string>& exts, std::string_view extReason);
base::Result<std::string> validatePDFOutputPath(std::string_view path, std::string_view label);
base::Result<std::string> validateTemplateOutputPath(std::string_view path, std::string_view label);
base::Result<std::string> resolveOutputDirectory(std::string_view path, std::string_view label);

base::Status validateRegularInputPath(const std::string& abs, std::string_view label);
base::Status validateRegularOutputPath(const std::string& abs, std::string_view label);
base::Status validateRegularOutputDir(const std::string& abs, std::string_view label);

}  // namespace folivant::app
