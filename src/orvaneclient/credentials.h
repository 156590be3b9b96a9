// The Orvane token store: per instance profile, the access token the user
// entered for that instance.
//
// Two backends behind one interface:
//   - the desktop's secret service (the user's keyring), preferred: the
//     tokens are protected by the keyring, not by this program;
//   - a sealed file "orvane-credentials.enc" for machines where no secret
//     service answers (headless machines). Its layout, byte by byte: a
//     12-byte nonce, the AES-256-GCM ciphertext of the plaintext, the
//     16-byte tag; no additional data. The plaintext is compact JSON
//     {"<id>":{"token":"...","expires_at":"..."}} with ids in ascending
//     order and web escaping; an empty store is "{}" (a 30-byte file).
//     The key: HKDF-SHA256(ikm = hex HMAC-SHA256(key = machine id,
//     msg = app id), salt, info = label), 32 bytes. The three texts are
//     built in and the machine id is world-readable, so only the file's
//     mode (0600 in a 0700 folder) keeps the tokens from other users.
//     A file that no longer authenticates under this machine's key is
//     moved aside as "<file>.corrupt" and the store starts empty.
//
// Errors never carry a token.
//
// Thread safety: every store locks itself (one read-write lock for the
// sealed file's map and file).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/rfc3339.h"
#include "orvaneclient/profile.h"

namespace folivant::orvaneclient {

inline const base::Error ErrCredentialInputInvalid = base::NewSentinel("orvane credential input is invalid");
inline const base::Error ErrCredentialStoreUnavailable = base::NewSentinel("orvane credential store is unavailable");

inline constexpr const char* kCredentialsFileName = "orvane-credentials.enc";
// The fixed texts the sealed file's key derives from.
inline constexpr std::string_view kCredentialAppID = "folivant-token";
inline constexpr std::string_view kCredentialSalt = "folivant-orvane-credential-salt-v1";
inline constexpr std::string_view kCredentialLabel = "orvane-token";
inline constexpr std::size_t kCredentialNonceBytes = 12;
inline constexpr std::size_t kCredentialTagBytes = 16;
inline constexpr uint64_t kMaxCredentialFileBytes = 16 << 20;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual base::Status Delete(std::string_view id) = 0;
  virtual base::Result<std::string> Load(std::string_view id) = 0;
  virtual base::Status Save(std::string_view id, std::string_view token) = 0;
  // "secret-service" or "sealed-file".
  virtual std::string Backend() const = 0;
};

struct OrvaneCredential {
  std::string Token;      // "token"
  std::string ExpiresAt;  // "expires_at", omitted when empty
  bool operator==(const OrvaneCredential&) const = default;
};
using CredentialMap = std::map<std::string, OrvaneCredential>;

struct CredentialStoreOptions {
  // The machine's stable identifier; default the Linux machine id.
  std::function<base::Result<std::string>()> machine_id;
  std::function<base::TimePoint()> now;
  // Hears the warning when a file is moved aside.
  std::function<void(const std::string&)> warn;
  // Try the desktop's secret service first (the program does; tests of the
  // sealed file turn it off).
  bool secret_service = true;
};

// The secret service when one answers, else the sealed file at `path`.
base::Result<std::unique_ptr<CredentialStore>> NewCredentialStore(const std::filesystem::path& path,
                                                                  CredentialStoreOptions options = {});
base::Result<std::unique_ptr<CredentialStore>> NewSealedCredentialStore(const std::filesystem::path& path,
                                                                        CredentialStoreOptions options = {});
base::Result<std::unique_ptr<CredentialStore>> NewSecretServiceCredentialStore();

// ---- the sealed file's pieces (exposed for tests and the fuzz entry) ----
base::Result<std::string> deriveCredentialKey(std::string_view machine_id, std::string_view label);
base::Result<std::string> sealCredentialBlob(std::string_view key, std::string_view plaintext);
base::Result<std::string> openCredentialBlob(std::string_view key, std::string_view blob);
base::Result<CredentialMap> parseCredentialPlaintext(std::string_view plaintext);
std::string encodeCredentialPlaintext(const CredentialMap& records);

}  // namespace folivant::orvaneclient
