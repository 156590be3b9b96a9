// Passwords and permissions of an encrypted export (AES-256, revision 6).
//
// Encryption is on when either password holds anything but white space.
// Passwords are used exactly as entered (untrimmed); white space only
// decides whether encryption is on and whether an owner password is given.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace folivant::pdf {

// The staging file an encrypted output is built in.
inline constexpr std::string_view kSecureStagingPattern = ".folivant-secure-*.pdf";

// Passwords longer than this many bytes (UTF-8) are refused.
inline constexpr size_t kMaxPDFPasswordBytes = 127;

struct SecurityOptions {
  std::string UserPassword;
  std::string OwnerPassword;
  bool AllowPrint = false;
  bool AllowCopy = false;
  bool AllowEdit = false;

  // True when either password is not blank.
  bool enabled() const;
  // None when encryption is off; else "PDF passwords must not exceed 127
  // characters" or "an owner password is required when encrypting a PDF".
  [[nodiscard]] base::Status validate() const;
};

// The permission word written to the encryption dictionary's P entry for
// these permissions: print grants bits 3 and 12, copy bit 5, edit bits 4
// and 6 (numbered from 1); bit 10 (extraction for accessibility) is always
// set, bits 1-2, 9 and 11 are clear, bits 7-8 and 13-32 set. As a signed
// 32-bit number.
int32_t permissionFlags(const SecurityOptions& o);

// AES-256 with the options' passwords and permissions; encryption off:
// the input unchanged (bytes) or a plain copy (file). The file is written
// through a staging file, mode 0600. Errors: the validation's, "encrypt
// PDF: %w".
[[nodiscard]] base::Result<std::string> EncryptPDF(std::string_view data, const SecurityOptions& options);
[[nodiscard]] base::Status EncryptPDFFile(const std::filesystem::path& input, const std::filesystem::path& output,
                                          const SecurityOptions& options);
// EncryptPDFFile into a file the caller staged already (its StagingFiles
// made it): written in place rather than through a staging file of its
// own, so a process giving up on the export removes all there is of it
// (writeIntoStagedFile). Mode 0600; the file must exist.
[[nodiscard]] base::Status EncryptPDFInto(const std::filesystem::path& input, const std::filesystem::path& staged,
                                          const SecurityOptions& options);

}  // namespace folivant::pdf
