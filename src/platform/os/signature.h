// Checking a detached CMS (PKCS #7) signature over a file against a fixed set
// of trusted certificate authorities.
//
// The signature is a DER-encoded CMS SignedData without content (as made by
// `openssl cms -sign -binary -outform DER` without -nodetach), normally kept
// beside the file as "<file>.p7s". The check proves that the file's bytes are
// the ones signed and that every signer's certificate chains to one of the
// trusted authorities at the current time; the certificates inside the
// signature serve only as intermediates. Revocation is not checked. A signer
// certificate that names extended key usages must include code signing.
//
// The outcome is a trust status: kTrustOK, or one of the failure statuses
// below; I/O failures (the file cannot be read) are errors instead.
//
// Thread safety: pure functions; call from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace folivant::platform::os {

// Trust statuses. Their numbers follow the common code-signing status codes
// so that "trust status 0x%08X" texts read the same everywhere.
inline constexpr uint32_t kTrustOK = 0;
inline constexpr uint32_t kTrustBadDigest = 0x80096010;      // content differs from what was signed
inline constexpr uint32_t kTrustNoSignature = 0x800B0100;    // no (readable) signature
inline constexpr uint32_t kTrustExpired = 0x800B0101;        // a certificate's validity ended
inline constexpr uint32_t kTrustUntrustedRoot = 0x800B0109;  // chain ends outside the trusted set
inline constexpr uint32_t kTrustChainFailure = 0x800B010A;   // any other chain failure
inline constexpr uint32_t kTrustRevoked = 0x800B010C;        // a certificate was revoked
inline constexpr uint32_t kTrustWrongUsage = 0x800B0110;     // not a code-signing certificate

// Largest signature file read; a larger one counts as unreadable.
inline constexpr uint64_t kMaxSignatureBytes = 1 << 20;

struct SignatureCheck {
  uint32_t status = kTrustNoSignature;
  // The first signer certificate's simple display name (its common name,
  // else its organisation), trimmed; set when status is kTrustOK.
  std::string signer;
};

// Checks `signature` (a DER CMS file; a missing one gives kTrustNoSignature)
// over the bytes of `file`, trusting the certificates of `trusted_pem` (PEM,
// any number; none trusts nothing). Fails only when `file` cannot be read or
// the signer has no usable name ("signature check: signer has no name").
base::Result<SignatureCheck> CheckDetachedSignature(const std::filesystem::path& file,
                                                    const std::filesystem::path& signature,
                                                    std::string_view trusted_pem);

}  // namespace folivant::platform::os
