// The signature check of a downloaded installer and its start.
#include "update/update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/fmt.h"
#include "base/utf8.h"
#include "platform/os/signature.h"
#include "platform/os/spawn.h"

namespace folivant::update {

namespace fs = std::filesystem;

// An unlisted status is shown as eight hex digits; 1, if unlisted, would read "trust status
// 0x00000001".
std::string trustStatusText(uint32_t status) {
  switch (status) {
    case platform::os::kTrustBadDigest:
      return "the file has been modified since it was signed";
    case platform::os::kTrustNoSignature:
      return "the file is not signed";
    case platform::os::kTrustExpired:
      return "the signing certificate has expired";
    case platform::os::kTrustUntrustedRoot:
      return "the signing certificate chains to an untrusted root";
    case platform::os::kTrustRevoked:
      return "the signing certificate was revoked";
    default:
      return base::Sprintf("trust status 0x%08X", status);
  }
}

base::Status Verify(const fs::path& installer, const VerifyOptions& options) {
  // An option that is set wins as it stands, even if empty; the built-in value is used only when
  // the optional holds nothing.
  std::string ca = options.ca_pem ? *options.ca_pem : std::string(PublisherCAs());
  std::string expected = options.publisher ? *options.publisher : ExpectedPublisher();
  FV_ASSIGN_OR_RETURN(platform::os::SignatureCheck check,
                      platform::os::CheckDetachedSignature(installer, installer.string() + ".p7s", ca));
  // Comes before the name comparison, because the signer's name proves nothing until the signature
  // itself has passed.
  if (check.status != platform::os::kTrustOK) {
    return base::Error("signature check failed: " + trustStatusText(check.status));
  }
  // Simple case folding: both sides lower-cased rune by rune.
  if (base::ToLower(check.signer) != base::ToLower(expected)) {
    return base::Errorf("installer is signed by %q, expected %q", check.signer, expected);
  }
  return base::Ok();
}

base::Status Install(const fs::path& installer, const VerifyOptions& options) {
  struct stat st{};
  // Reports a missing installer as a plain file error, before the signature check can fail on it
  // with a less direct message.
  if (::stat(installer.c_str(), &st) != 0) {
    return base::Errorf("install update: %w", base::PathError("stat", installer, errno));
  }
  // Verified again because the file may have changed since an earlier check. It precedes the
  // chmod, so a rejected installer is not made executable here.
  if (auto v = Verify(installer, options); !v) return base::Errorf("install update: %w", v.error());
  // Only the owner may run it, and it must be runnable: downloads are 0600.
  if (::chmod(installer.c_str(), 0700) != 0) {
    return base::Errorf("install update: %w", base::PathError("chmod", installer, errno));
  }
  std::string wait = base::Sprintf("/FOLIVANT_WAIT_PID=%d", static_cast<int64_t>(::getpid()));
  // A failed start leaves the installer in place with mode 0700, so Install can be called again
  // without a new download.
  if (auto s = platform::os::StartDetached(installer, {"/S", wait}); !s) {
    return base::Errorf("install update: could not start the installer: %w", s.error());
  }
  return base::Ok();
}

}  // namespace folivant::update
