/*
 * Stores, looks up and clears keyring secrets through libsecret, which is loaded at run time so
 * that its absence is an ordinary error. Each operation follows the same path: get the function
 * table, build a schema on the stack, make the synchronous call, and turn any GError into a base
 * error. Connect is a Lookup whose answer is ignored, so success means the service could be
 * reached.
 */
#include "platform/os/secret_service.h"

#include <libsecret/secret.h>

#include "platform/os/system_library.h"

namespace folivant::platform::os {

namespace {

// g_error_free comes from GLib, which the keyring library needs.
#define FOLIVANT_SECRET_FUNCTIONS(F) \
  F(secret_password_store_sync)      \
  F(secret_password_lookup_sync)     \
  F(secret_password_clear_sync)      \
  F(secret_password_free)            \
  F(g_error_free)
FOLIVANT_SYSTEM_API(Secret, FOLIVANT_SECRET_FUNCTIONS);

// The static keeps the outcome of the single load, failure included, so later calls do not try
// again.
base::Result<const Secret*> secretApi() {
  static const auto api = LoadSystemApi<Secret>("keyring library", "libsecret-1.so.0");
  return ApiOf(api);
}

// The schema names the attribute; libsecret keeps a pointer to it only for
// the call.
struct Schema {
  // Holds pointers into the caller's strings, which must outlive this object; a temporary passed
  // to the constructor would leave them dangling.
  SecretSchema s{};
  Schema(const std::string& name, const std::string& attribute) {
    s.name = name.c_str();
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = attribute.c_str();
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    s.attributes[1].name = nullptr;
  }
};

// Takes ownership of `err`: the message is copied first, then the GError is freed, so the caller
// must not touch it again. Null is accepted.
base::Error takeError(const Secret& api, GError* err, std::string_view what) {
  std::string msg = err != nullptr && err->message != nullptr ? err->message : "unknown failure";
  if (err != nullptr) api.g_error_free(err);
  return base::Errorf("secret service %s: %s", what, msg);
}

}  // namespace

base::Result<std::unique_ptr<SecretService>> SecretService::Connect(std::string schema, std::string attribute) {
  std::unique_ptr<SecretService> s(new SecretService(std::move(schema), std::move(attribute)));
  auto probe = s->Lookup("\x01probe");
  if (!probe) return base::Unexpected(probe.error());
  return s;
}

base::Status SecretService::Store(std::string_view key, std::string_view label, std::string_view secret) const {
  auto api = secretApi();
  if (!api) return base::Unexpected(base::Wrap(api.error(), "secret service store"));
  Schema sc(schema_, attribute_);
  // A string_view need not end in NUL, so the C calls get copies that do.
  std::string k(key), l(label), v(secret);
  GError* err = nullptr;
  // The trailing arguments are attribute name and value pairs closed by a null pointer; the name
  // must be the one the schema declares.
  gboolean ok = (*api)->secret_password_store_sync(&sc.s, SECRET_COLLECTION_DEFAULT, l.c_str(), v.c_str(), nullptr, &err,
                                           attribute_.c_str(), k.c_str(), nullptr);
  if (!ok || err != nullptr) return base::Unexpected(takeError(**api, err, "store"));
  return base::Ok();
}

base::Result<std::optional<std::string>> SecretService::Lookup(std::string_view key) const {
  auto api = secretApi();
  if (!api) return base::Unexpected(base::Wrap(api.error(), "secret service lookup"));
  Schema sc(schema_, attribute_);
  std::string k(key);
  GError* err = nullptr;
  gchar* pw = (*api)->secret_password_lookup_sync(&sc.s, nullptr, &err, attribute_.c_str(), k.c_str(), nullptr);
  // The error is tested first because a null password alone means only that nothing is stored.
  if (err != nullptr) {
    if (pw != nullptr) (*api)->secret_password_free(pw);
    return base::Unexpected(takeError(**api, err, "lookup"));
  }
  if (pw == nullptr) return std::optional<std::string>();
  // Copied out before the library's buffer goes back to the library's own free function.
  std::string out(pw);
  (*api)->secret_password_free(pw);
  return std::optional<std::string>(std::move(out));
}

base::Result<bool> SecretService::Clear(std::string_view key) const {
  auto api = secretApi();
  if (!api) return base::Unexpected(base::Wrap(api.error(), "secret service clear"));
  Schema sc(schema_, attribute_);
  std::string k(key);
  GError* err = nullptr;
  gboolean removed = (*api)->secret_password_clear_sync(&sc.s, nullptr, &err, attribute_.c_str(), k.c_str(), nullptr);
  // False is also the normal answer for a key with nothing stored, so only `err` marks a failure.
  if (err != nullptr) return base::Unexpected(takeError(**api, err, "clear"));
  return removed != 0;
}

}  // namespace folivant::platform::os
