// Internals of signing shared by its source files and its tests: the
// incremental update that carries the signature, and where its two
// placeholders sit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "pdf/output/signing.h"
#include "platform/pdf/document.h"
#include "platform/pdf/incremental.h"

namespace folivant::pdf::signing_internal {

// The /ByteRange placeholder: four ten-digit numbers, so the real range
// (files below 10 GB) is written over it in place, padded with blanks.
inline constexpr int64_t kByteRangePlaceholder = 9999999999;
inline constexpr std::string_view kByteRangeKey = "/ByteRange[";
inline constexpr std::string_view kContentsKey = "/Contents<";

struct SignatureUpdate {
  // The signature dictionary first, then the field, the page, the AcroForm
  // or the catalog as they change.
  std::vector<platform::pdf::UpdateObject> objects;
  platform::pdf::Value trailer;
  std::string fieldName;
};

// Plans the update over `doc`: a signature dictionary whose /Contents holds
// `reserve` zero bytes, the field and widget on page 1, the AcroForm with
// SigFlags 3. `when` is the /M date text.
[[nodiscard]] base::Result<SignatureUpdate> planSignatureUpdate(const platform::pdf::Document& doc,
                                                                const SignatureOptions& options, size_t reserve,
                                                                int64_t prevXRef, const std::string& when);

// Where the placeholders of the update's text are, as offsets into it.
struct Placeholders {
  size_t byteRange = 0;      // the '[' of the byte range
  size_t byteRangeEnd = 0;   // after its ']'
  size_t contents = 0;       // the '<' of /Contents
  size_t contentsEnd = 0;    // after its '>'
};
// Fails when the text lacks them (an invariant of ours).
[[nodiscard]] base::Result<Placeholders> findPlaceholders(std::string_view updateText);

// "[0 a b c" padded with blanks to `width` and closed with "]".
std::string byteRangeText(int64_t a, int64_t b, int64_t c, size_t width);

// A PDF text string of UTF-8 text: the bytes as they are when all are
// ASCII, else UTF-16BE with its byte-order mark (bad UTF-8 as U+FFFD).
std::string pdfTextString(std::string_view utf8);

// Accepts the time-stamp address as written: scheme "https" (any case), a
// host, no user information, no blanks or control characters.
bool httpsURLWithoutCredentials(std::string_view url);

}  // namespace folivant::pdf::signing_internal
