// The Producer entry: finished PDFs name the program and its version
// ("Trevani Folivant v" + version, "0.0.0" when none is stored) in their
// document information dictionary. The entry is set by appending one
// incremental update (a new version of the information dictionary, a
// cross-reference section for it, and a trailer pointing back at the
// previous section), so the bytes before it stay untouched.
//
// Two forms: over bytes in memory (withProducerMetadata: an equal Producer
// already there returns the input unchanged) and from file to file
// (appendPDFInfoUpdateFile: always appends; it can also carry the form
// round-trip bytes as "FolivantFormLayout"). copyPDFFile is the plain copy
// that a post-processing step uses when it has nothing to change.
//
// Encrypted documents get no update: strings written in the clear into an
// encrypted file would be decrypted into garbage by readers. The byte form
// returns the input unchanged, the file form copies the input, and both say
// so through `ProducerOutcome` so that a caller with a report can add
// kProducerEncryptedWarning.
//
//   FV_ASSIGN_OR_RETURN(std::string out, withProducerMetadata(data, PDFConfig{}));
//   FV_TRY(appendPDFInfoUpdateFile(staging, target, PDFConfig{}, layoutBytes));
//
// Thread safety: every function works only on its arguments and the
// process-wide version; any number may run at once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "pdf/output/config.h"
#include "platform/pdf/document.h"
#include "platform/pdf/incremental.h"
#include "platform/pdf/object.h"

namespace folivant::pdf {

inline constexpr std::string_view kProducerPrefix = "Trevani Folivant v";
// How much of a file's end is searched for the last "startxref".
inline constexpr int64_t kStartXRefTailBytes = 131072;
// Bytes read at a startxref offset to tell the section's kind.
inline constexpr int64_t kXRefKindBytes = 64;
// The report warning of a caller whose document was left without an update.
inline constexpr std::string_view kProducerEncryptedWarning = "producer metadata: the document is encrypted";

// What the Producer update did.
enum class ProducerOutcome {
  Appended,   // an update was appended
  Unchanged,  // the Producer was already right (byte form), or empty data
  Encrypted,  // the document is encrypted: left without an update
};

// "Trevani Folivant v" + base::Version() ("0.0.0" when empty).
std::string producerMetadata();

// Where an information-dictionary update goes and what it holds: the
// document's dictionary (copied; a dangling reference reads as empty) under
// its own number, or an empty one under the next free number.
struct InfoPlan {
  platform::pdf::Ref ref;
  platform::pdf::Value dict = platform::pdf::Value::Dictionary();
  std::optional<std::string> producer;  // the current Producer as text
};
// Errors: errPrefix + ": %w" for an unreadable dictionary, errPrefix + ":
// the information entry is not a dictionary".
[[nodiscard]] base::Result<InfoPlan> planInfoUpdate(const platform::pdf::Document& doc, std::string_view errPrefix);
// The update's trailer Size: past the dictionary's number and at least the
// document's present size.
int64_t infoUpdateSize(const platform::pdf::Document& doc, const platform::pdf::Ref& ref);

// The bytes with the Producer update appended. Empty data comes back
// unchanged. Errors: "read pdf metadata: %w" (unreadable), "read pdf
// metadata: missing root object", "read pdf info dictionary: %w", and those
// of lastStartXRefOffset.
[[nodiscard]] base::Result<std::string> withProducerMetadata(std::string_view data, const PDFConfig& config,
                                                             ProducerOutcome* outcome = nullptr);

// A copy of `data` with an update holding `info` as object (num, gen); the
// trailer gets Size, Root (from doc), Info, Prev = prevXRef, and ID and
// Encrypt when doc has them. The update's section is a cross-reference
// stream when the one at prevXRef is (previousXRefKind). Cannot fail.
std::string appendProducerInfoUpdate(std::string_view data, const platform::pdf::Document& doc, int num, int gen,
                                     const platform::pdf::Value& info, int64_t size, int64_t prevXRef);

// The offset after the last "startxref" keyword. Errors: "read pdf
// metadata: missing startxref", "read pdf metadata: invalid startxref",
// "read pdf metadata: parse startxref: %w".
[[nodiscard]] base::Result<int64_t> lastStartXRefOffset(std::string_view data);
// The same over the last kStartXRefTailBytes of an open file of `size`
// bytes; a read failure is "read PDF trailer: %w".
[[nodiscard]] base::Result<int64_t> lastStartXRefOffsetFile(int fd, int64_t size);
// The kind of the section at `offset` in `data` (Table when the offset is
// outside the data).
platform::pdf::XRefKind previousXRefKind(std::string_view data, int64_t offset);
// The same over an open file of `size` bytes; a read failure is "read PDF
// cross-reference: %w".
[[nodiscard]] base::Result<platform::pdf::XRefKind> previousXRefKindFile(int fd, int64_t offset, int64_t size);

// Writes the input document followed by the update (Producer, and
// "FolivantFormLayout" as lower-case hex when formLayout is not empty) to
// the output (created or truncated, mode 0600). Every step's failure has
// its own text ("open PDF metadata input: %w", "read PDF metadata: %w",
// "create PDF metadata output: %w", ...). An output that is the input
// itself is refused before anything is truncated. On failure the output
// is left as far as it was written; callers write into staging files.
[[nodiscard]] base::Status appendPDFInfoUpdateFile(const std::filesystem::path& input,
                                                   const std::filesystem::path& output, const PDFConfig& config,
                                                   std::string_view formLayout, ProducerOutcome* outcome = nullptr);
// appendPDFInfoUpdateFile without form-layout bytes.
[[nodiscard]] base::Status withProducerMetadataFile(const std::filesystem::path& input,
                                                    const std::filesystem::path& output, const PDFConfig& config,
                                                    ProducerOutcome* outcome = nullptr);

// Copies input to output (created or truncated, mode 0600). Open, create
// and copy errors come back unchanged; copying a file onto itself fails
// before anything is truncated.
[[nodiscard]] base::Status copyPDFFile(const std::filesystem::path& input, const std::filesystem::path& output);

// Writes data over a file a stage's StagingFiles made already (truncated,
// never created, no link followed), given `mode`. A stage writes its result
// so rather than through a temporary name of its own: a process giving up
// meanwhile removes all there is of it, and a write that comes after finds
// the file gone and fails instead of putting one back.
[[nodiscard]] base::Status writeIntoStagedFile(const std::filesystem::path& staged, std::string_view data,
                                               mode_t mode = 0600);

}  // namespace folivant::pdf
