/*
 * Keeps access tokens by profile id, either in the desktop's secret service or in one encrypted
 * file. NewCredentialStore picks the backend. For the file, a key is derived from the machine id,
 * the blob is opened and parsed once into a map, and from then on lookups are answered from
 * memory. A change edits the map, then encodes, seals and replaces the whole file under the same
 * lock. Loading can write too, because a record found expired is dropped on the way. Ids and
 * tokens are trimmed in both backends, so blank input is refused alike.
 */
#include "orvaneclient/credentials.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "base/bytes.h"
#include "base/files.h"
#include "base/json.h"
#include "base/json_value.h"
#include "base/mkdir_all.h"
#include "base/rfc3339.h"
#include "base/utf8.h"
#include "platform/os/machine_id.h"
#include "platform/os/secret_service.h"

namespace folivant::orvaneclient {

namespace fs = std::filesystem;

namespace {

std::string trim(std::string_view s) { return std::string(base::TrimSpace(s)); }

// The caller passes errno as a value, so it is read before cleanup or formatting can overwrite it.
base::Error osError(std::string_view what, int err) {
  return base::Errorf("%s: %s", what, std::generic_category().message(err));
}

// The sealed file under one key; tokens live in `records_`.
class SealedStore final : public CredentialStore {
 public:
  SealedStore(fs::path path, std::string key, std::function<base::TimePoint()> now)
      : path_(std::move(path)), key_(std::move(key)), now_(std::move(now)) {}

  // Fills records_ once, before the store is handed to a caller, which is why it takes no lock. A
  // missing file is the normal first start and leaves the map empty; other read errors fail the
  // opening.
  base::Status load(const std::function<void(const std::string&)>& warn) {
    auto bytes = base::ReadFileLimit(path_, kMaxCredentialFileBytes);
    if (!bytes) {
      if (base::Is(bytes.error(), base::ErrNotExist)) return base::Ok();
      return base::Unexpected(bytes.error());
    }
    auto plain = openCredentialBlob(key_, *bytes);
    if (!plain) {
      // A file this machine's key no longer opens would keep every token
      // away for good: set it aside for inspection and start afresh. A file
      // too short to be sealed is damage of another sort and stays a failure.
      if (bytes->size() >= kCredentialNonceBytes) {
        // Appending to the whole path keeps the extension: "orvane-credentials.enc" becomes
        // "orvane-credentials.enc.corrupt". An earlier file of that name is replaced by the
        // rename.
        fs::path aside = path_;
        aside += ".corrupt";
        std::error_code ec;
        fs::rename(path_, aside, ec);
        // If the file cannot be moved, opening fails with the decryption error. Starting empty
        // here would let the next save overwrite the only copy.
        if (ec) return base::Unexpected(base::Errorf("decode credential store: %w", plain.error()));
        if (warn) warn("orvane credential store: the token file did not authenticate under this machine's key; "
                       "moved it aside to " + aside.string() + " and started with no stored tokens");
        return base::Ok();
      }
      return base::Unexpected(base::Errorf("decode credential store: %w", plain.error()));
    }
    // A blob that authenticates but holds no bytes is an empty store; it must not reach the JSON
    // parser, which needs a value.
    if (plain->empty()) return base::Ok();
    auto parsed = parseCredentialPlaintext(*plain);
    // Authentic content that does not parse is reported and the file stays where it is, unlike one
    // that fails authentication.
    if (!parsed) return base::Unexpected(parsed.error());
    records_ = std::move(*parsed);
    return base::Ok();
  }

  // An unknown id returns before saveLocked, so a pointless delete does not rewrite the file.
  base::Status Delete(std::string_view rawID) override {
    std::string id = trim(rawID);
    if (id.empty()) return base::Unexpected(ErrCredentialInputInvalid);
    std::unique_lock lock(mu_);
    auto it = records_.find(id);
    if (it == records_.end()) return base::Unexpected(ErrCredentialNotFound);
    records_.erase(it);
    return saveLocked();
  }

  // Answers from memory. A record with an empty token counts as not found, the same as no record
  // at all.
  base::Result<std::string> Load(std::string_view rawID) override {
    std::string id = trim(rawID);
    if (id.empty()) return base::Unexpected(ErrCredentialInputInvalid);
    OrvaneCredential rec;
    {
      // The record is copied out under the shared lock, so concurrent loads do not block each
      // other and the expiry check runs with no lock held.
      std::shared_lock lock(mu_);
      auto it = records_.find(id);
      if (it == records_.end() || it->second.Token.empty()) return base::Unexpected(ErrCredentialNotFound);
      rec = it->second;
    }
    // std::shared_mutex cannot be upgraded from shared to exclusive, so the removal locks anew and
    // has to look the id up again. The caller gets not found whether or not the rewrite succeeds.
    if (expired(rec)) {
      // Only the record seen expired goes: a token saved meanwhile stays.
      std::unique_lock lock(mu_);
      auto it = records_.find(id);
      // The comparison covers both token and expiry, so a record replaced between the two locks
      // differs and is kept.
      if (it != records_.end() && it->second == rec) {
        records_.erase(it);
        (void)saveLocked();
      }
      return base::Unexpected(ErrCredentialNotFound);
    }
    return rec.Token;
  }

  base::Status Save(std::string_view rawID, std::string_view rawToken) override {
    std::string id = trim(rawID), token = trim(rawToken);
    if (id.empty() || token.empty()) return base::Unexpected(ErrCredentialInputInvalid);
    std::unique_lock lock(mu_);
    // Keeps the old record for the rollback below; empty means the id was new and a failed save
    // must erase it again.
    std::optional<OrvaneCredential> previous;
    if (auto it = records_.find(id); it != records_.end()) previous = it->second;
    // The expiry is left empty, so saving over a record that had one removes it and the new token
    // does not expire here.
    records_[id] = OrvaneCredential{token, ""};
    if (auto st = saveLocked(); !st) {
      // The file still holds the older record: keep memory in step with it.
      if (previous) records_[id] = *previous; else records_.erase(id);
      return st;
    }
    return base::Ok();
  }

  std::string Backend() const override { return "sealed-file"; }

 private:
  // An expiry that is absent or does not parse as RFC 3339 counts as no expiry. The limit itself
  // is already expired: with a clock at 00:00:00Z, a record ending 00:00:00Z is gone and one
  // ending 00:00:01Z still loads.
  bool expired(const OrvaneCredential& rec) const {
    if (rec.ExpiresAt.empty()) return false;
    auto at = base::ParseRFC3339(rec.ExpiresAt);
    if (!at) return false;
    return !(now_() < *at);
  }

  // The caller must hold mu_ exclusively, since this reads records_ and replaces the file. The
  // full map is written to a staging file that is then renamed over path_, so a failure at any
  // earlier step leaves the previous file as it was.
  base::Status saveLocked() {
    std::string plain = encodeCredentialPlaintext(records_);
    auto sealed = sealCredentialBlob(key_, plain);
    if (!sealed) return base::Unexpected(base::Errorf("encrypt credential store: %w", sealed.error()));
    // A bare file name has an empty parent path; "." keeps the staging path relative to the
    // working directory.
    fs::path dir = path_.parent_path();
    if (dir.empty()) dir = ".";
    if (auto st = base::MkdirAll(dir, 0700); !st) {
      return base::Unexpected(base::Errorf("create credential store directory: %w", st.error()));
    }
    // The staging file sits in the target's own directory because rename cannot cross filesystems.
    fs::path stage;
    int fd = -1;
    // O_EXCL refuses a name that already exists, so a file or link placed there is not opened.
    // Only that clash is retried, with a new 16-digit hex name and at most 16 tries; other errors
    // stop at once and keep their errno.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
      stage = dir / (".orvane-credentials-" + base::HexEncode(base::RandomBytes(8)) + ".tmp");
      fd = ::open(stage.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      return base::Unexpected(
          base::Errorf("create credential store staging file: %w", osError("open", errno)));
    }
    // Created only after the open succeeded, so it deletes a file this call made. It runs on every
    // later return; after a successful rename the staging name is gone and there is nothing to
    // remove. The error_code overload keeps the destructor from throwing.
    struct Remove {
      fs::path p;
      ~Remove() {
        std::error_code ec;
        fs::remove(p, ec);
      }
    } remove{stage};
    // The err argument is evaluated before the body runs, so ::close cannot change the reported
    // errno.
    auto failClosed = [&](const char* fmt, int err) {
      ::close(fd);
      return base::Unexpected(base::Errorf(fmt, osError("file", err)));
    };
    // The mode given to open is reduced by the umask; fchmod sets exactly 0600 whatever the umask
    // is.
    if (::fchmod(fd, 0600) != 0) return failClosed("credential store file mode: %w", errno);
    std::string_view rest = *sealed;
    // write may accept only part of the buffer, so the view shrinks by what was taken: 50 bytes
    // with 20 written leaves 30 for the next round. An interrupted call took nothing and is
    // repeated unchanged.
    while (!rest.empty()) {
      ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return failClosed("write credential store: %w", errno);
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // The data must be on disk before the rename; otherwise a crash could leave the final name
    // pointing at incomplete content.
    if (::fsync(fd) != 0) return failClosed("fsync credential store: %w", errno);
    // This path does not use failClosed, since Linux releases the descriptor even when close
    // reports an error and a second close could hit a reused number.
    if (::close(fd) != 0) {
      return base::Unexpected(base::Errorf("close credential store staging file: %w", osError("close", errno)));
    }
    // rename replaces the target atomically, so a reader opening path_ sees either the old blob or
    // the new one.
    if (::rename(stage.c_str(), path_.c_str()) != 0) {
      return base::Unexpected(base::Errorf("replace credential store: %w", osError("rename", errno)));
    }
    return base::Ok();
  }

  fs::path path_;
  std::string key_;
  // Called from Load with no lock held, so a supplied clock has to tolerate calls from several
  // threads at once.
  std::function<base::TimePoint()> now_;
  std::shared_mutex mu_;
  CredentialMap records_;
};

// The keyring: every call goes to the service; the service keeps no expiry.
class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::unique_ptr<platform::os::SecretService> svc) : svc_(std::move(svc)) {}

  // Two outcomes are kept apart: an error means the service call failed, while a false value means
  // it worked but had nothing to remove.
  base::Status Delete(std::string_view rawID) override {
    std::string id = trim(rawID);
    if (id.empty()) return base::Unexpected(ErrCredentialInputInvalid);
    auto removed = svc_->Clear(id);
    if (!removed) return base::Unexpected(base::Errorf("orvane credential store: %w", removed.error()));
    if (!*removed) return base::Unexpected(ErrCredentialNotFound);
    return base::Ok();
  }

  // The outer check is for a failed call, the inner one for an absent item. A stored secret that
  // is only whitespace also counts as not found, matching the sealed file's treatment of empty
  // tokens.
  base::Result<std::string> Load(std::string_view rawID) override {
    std::string id = trim(rawID);
    if (id.empty()) return base::Unexpected(ErrCredentialInputInvalid);
    auto got = svc_->Lookup(id);
    if (!got) return base::Unexpected(base::Errorf("orvane credential store: %w", got.error()));
    if (!*got || trim(**got).empty()) return base::Unexpected(ErrCredentialNotFound);
    return trim(**got);
  }

  base::Status Save(std::string_view rawID, std::string_view rawToken) override {
    std::string id = trim(rawID), token = trim(rawToken);
    if (id.empty() || token.empty()) return base::Unexpected(ErrCredentialInputInvalid);
    // The label carries the id but not the token; the token goes only in the last argument.
    if (auto st = svc_->Store(id, "Folivant Orvane token (" + id + ")", token); !st) {
      return base::Unexpected(base::Errorf("orvane credential store: %w", st.error()));
    }
    return base::Ok();
  }

  std::string Backend() const override { return "secret-service"; }

 private:
  std::unique_ptr<platform::os::SecretService> svc_;
};

}  // namespace

// Works in two steps: an HMAC of the app id keyed by the machine id, then HKDF with the fixed salt
// and the label. The same inputs must give the same 32 bytes on every start, so changing any of
// them makes existing files fail to open.
base::Result<std::string> deriveCredentialKey(std::string_view machine_id, std::string_view label) {
  auto unavailable = [&] { return base::Unexpected(base::Errorf("derive %s key: machine ID is unavailable", label)); };
  if (machine_id.empty()) return unavailable();
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLen = 0;
  if (HMAC(EVP_sha256(), machine_id.data(), static_cast<int>(machine_id.size()),
           reinterpret_cast<const unsigned char*>(kCredentialAppID.data()), kCredentialAppID.size(), mac,
           &macLen) == nullptr) {
    return unavailable();
  }
  // HKDF is fed the 64 hex characters, not the 32 raw MAC bytes; feeding the raw bytes would yield
  // a different key.
  std::string identity = base::HexEncode(std::string_view(reinterpret_cast<const char*>(mac), macLen));
  if (base::TrimSpace(identity).empty()) return unavailable();
  std::string key(32, '\0');
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  // On input this is the buffer size and on return the number of bytes written, hence the check
  // for 32 at the end of the chain.
  std::size_t outLen = key.size();
  // The && chain stops at the first failing call, and a null context short-circuits it. The
  // context is then freed in one place for both outcomes.
  bool ok = pctx != nullptr && EVP_PKEY_derive_init(pctx) > 0 && EVP_PKEY_CTX_set_hkdf_md(pctx, EVP_sha256()) > 0 &&
            EVP_PKEY_CTX_set1_hkdf_salt(pctx, reinterpret_cast<const unsigned char*>(kCredentialSalt.data()),
                                        static_cast<int>(kCredentialSalt.size())) > 0 &&
            EVP_PKEY_CTX_set1_hkdf_key(pctx, reinterpret_cast<const unsigned char*>(identity.data()),
                                       static_cast<int>(identity.size())) > 0 &&
            EVP_PKEY_CTX_add1_hkdf_info(pctx, reinterpret_cast<const unsigned char*>(label.data()),
                                        static_cast<int>(label.size())) > 0 &&
            EVP_PKEY_derive(pctx, reinterpret_cast<unsigned char*>(key.data()), &outLen) > 0 && outLen == 32;
  if (pctx != nullptr) EVP_PKEY_CTX_free(pctx);
  if (!ok) return base::Unexpected(base::Errorf("derive %s key: %w", label, base::Error("HKDF failed")));
  return key;
}

// GCM ciphertext is as long as its plaintext, so the result is 12 + n + 16 bytes; the 2 bytes of
// "{}" give 30.
base::Result<std::string> sealCredentialBlob(std::string_view key, std::string_view plaintext) {
  if (key.size() != 32) return base::Unexpected(base::Error("credential key must be 32 bytes"));
  // A new random nonce is drawn for each call, because repeating one under the same key breaks
  // GCM's secrecy and its authentication.
  std::string nonce = base::RandomBytes(kCredentialNonceBytes);
  std::string out = nonce;
  out.resize(kCredentialNonceBytes + plaintext.size() + kCredentialTagBytes);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int len = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data() + kCredentialNonceBytes);
  // The order matters: choose the cipher, set the nonce length, and only then supply key and
  // nonce. The tag can be read only after the final call, and it goes directly behind the
  // ciphertext.
  bool ok = c != nullptr && EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, kCredentialNonceBytes, nullptr) == 1 &&
            EVP_EncryptInit_ex(c, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                               reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
            (plaintext.empty() ||
             EVP_EncryptUpdate(c, o, &len, reinterpret_cast<const unsigned char*>(plaintext.data()),
                               static_cast<int>(plaintext.size())) == 1) &&
            EVP_EncryptFinal_ex(c, o + plaintext.size(), &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, kCredentialTagBytes, o + plaintext.size()) == 1;
  if (c != nullptr) EVP_CIPHER_CTX_free(c);
  if (!ok) return base::Unexpected(base::Error("AES-GCM sealing failed"));
  return out;
}

// Blobs of 12 to 27 bytes have room for a nonce but not for a tag, and report the same failure as
// a wrong key. SealedStore::load therefore sets them aside, while anything under 12 bytes remains
// an error.
base::Result<std::string> openCredentialBlob(std::string_view key, std::string_view blob) {
  if (blob.size() < kCredentialNonceBytes) return base::Unexpected(base::Error("credential store blob too short"));
  if (key.size() != 32) return base::Unexpected(base::Error("credential key must be 32 bytes"));
  if (blob.size() < kCredentialNonceBytes + kCredentialTagBytes) {
    return base::Unexpected(base::Error("cipher: message authentication failed"));
  }
  std::string_view nonce = blob.substr(0, kCredentialNonceBytes);
  std::string_view body = blob.substr(kCredentialNonceBytes, blob.size() - kCredentialNonceBytes - kCredentialTagBytes);
  // Copied into a string because the OpenSSL control call takes a non-const pointer.
  std::string tag(blob.substr(blob.size() - kCredentialTagBytes));
  std::string out(body.size(), '\0');
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int len = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // Decrypted bytes are unverified until the final call has checked the tag, so the tag is set
  // before it and out is returned only if the whole chain succeeds.
  bool ok = c != nullptr && EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, kCredentialNonceBytes, nullptr) == 1 &&
            EVP_DecryptInit_ex(c, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                               reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
            (body.empty() || EVP_DecryptUpdate(c, o, &len, reinterpret_cast<const unsigned char*>(body.data()),
                                               static_cast<int>(body.size())) == 1) &&
            EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, kCredentialTagBytes, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(c, o + body.size(), &len) == 1;
  if (c != nullptr) EVP_CIPHER_CTX_free(c);
  if (!ok) return base::Unexpected(base::Error("cipher: message authentication failed"));
  return out;
}

// Null at the top gives an empty map, and a null record or field leaves its texts empty:
// {"a":null} yields a record for "a" that Load reports as not found. Any other wrong type fails
// the whole parse, so no partial map is returned.
base::Result<CredentialMap> parseCredentialPlaintext(std::string_view plaintext) {
  auto fail = [](const base::Error& e) { return base::Unexpected(base::Errorf("credential store parse: %w", e)); };
  auto j = base::ParseJson(plaintext, kMaxCredentialFileBytes);
  if (!j) return fail(j.error());
  CredentialMap out;
  if (j->is_null()) return out;
  if (!j->is_object()) return fail(base::Error("the records are not a JSON object"));
  for (const auto& [id, v] : j->items()) {
    OrvaneCredential rec;
    if (!v.is_null()) {
      if (!v.is_object()) return fail(base::Errorf("record %q is not an object", id));
      for (const auto& [k, f] : v.items()) {
        // Field names match in any case and unknown ones are skipped without a type check. If two
        // spellings of one name occur, the one visited later wins.
        std::string lk = base::ToLower(k);
        if (lk != "token" && lk != "expires_at") continue;
        if (f.is_null()) continue;
        if (!f.is_string()) return fail(base::Errorf("record %q: %s is not text", id, k));
        (lk == "token" ? rec.Token : rec.ExpiresAt) = f.get<std::string>();
      }
    }
    out[id] = std::move(rec);
  }
  return out;
}

std::string encodeCredentialPlaintext(const CredentialMap& records) {
  // Starting from an object makes an empty map encode as "{}"; a default value would come out as
  // null.
  base::Json j = base::Json::object();
  for (const auto& [id, rec] : records) {
    base::Json r = base::Json::object();
    r["token"] = rec.Token;
    if (!rec.ExpiresAt.empty()) r["expires_at"] = rec.ExpiresAt;
    j[id] = std::move(r);
  }
  return base::JsonCompact(j);
}

// Opens the file backend in a fixed order: path, key, then load. A store is returned only when all
// three succeed, so callers never hold one with an unread file.
base::Result<std::unique_ptr<CredentialStore>> NewSealedCredentialStore(const fs::path& rawPath,
                                                                        CredentialStoreOptions options) {
  std::string p = trim(rawPath.string());
  if (p.empty()) {
    return base::Unexpected(base::Errorf("%w: credential path is required", ErrCredentialStoreUnavailable));
  }
  auto machine = options.machine_id ? options.machine_id() : platform::os::ReadMachineID();
  // A failed machine id lookup is passed on as an empty id, so both cases end in the same "machine
  // ID is unavailable" error and the lookup's own error is dropped.
  base::Result<std::string> key = machine ? deriveCredentialKey(*machine, kCredentialLabel)
                                          : deriveCredentialKey("", kCredentialLabel);
  if (!key) return base::Unexpected(base::Errorf("orvane credential store: %w", key.error()));
  auto now = options.now ? options.now : [] { return base::TimePoint(std::chrono::system_clock::now()); };
  auto store = std::make_unique<SealedStore>(fs::path(p), std::move(*key), std::move(now));
  if (auto st = store->load(options.warn); !st) {
    return base::Unexpected(base::Errorf("orvane credential store: %w", st.error()));
  }
  return std::unique_ptr<CredentialStore>(std::move(store));
}

base::Result<std::unique_ptr<CredentialStore>> NewSecretServiceCredentialStore() {
  auto svc = platform::os::SecretService::Connect("app.folivant.OrvaneToken", "profile_id");
  if (!svc) return base::Unexpected(svc.error());
  return std::unique_ptr<CredentialStore>(std::make_unique<SecretServiceStore>(std::move(*svc)));
}

// The path is checked before the keyring is tried, so a blank path fails even on a desktop where
// the file would not be used.
base::Result<std::unique_ptr<CredentialStore>> NewCredentialStore(const fs::path& path,
                                                                  CredentialStoreOptions options) {
  if (base::TrimSpace(path.string()).empty()) {
    return base::Unexpected(base::Errorf("%w: credential path is required", ErrCredentialStoreUnavailable));
  }
  if (options.secret_service) {
    // A connection error is discarded and control falls through to the sealed file. The choice is
    // made once, here; a later keyring failure does not switch backends.
    if (auto s = NewSecretServiceCredentialStore()) return s;
  }
  return NewSealedCredentialStore(path, std::move(options));
}

}  // namespace folivant::orvaneclient
