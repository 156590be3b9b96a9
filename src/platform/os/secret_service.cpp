#include "platform/os/secret_service.h"

#include <libsecret/secret.h>

namespace folivant::platform::os {

namespace {

// The schema names the attribute; libsecret keeps a pointer to it only for
// the call.
struct Schema {
  SecretSchema s{};
  Schema(const std::string& name, const std::string& attribute) {
    s.name = name.c_str();
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = attribute.c_str();
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    s.attributes[1].name = nullptr;
  }
};

base::Error takeError(GError* err, std::string_view what) {
  std::string msg = err != nullptr && err->message != nullptr ? err->message : "unknown failure";
  if (err != nullptr) g_error_free(err);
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
  Schema sc(schema_, attribute_);
  std::string k(key), l(label), v(secret);
  GError* err = nullptr;
  gboolean ok = secret_password_store_sync(&sc.s, SECRET_COLLECTION_DEFAULT, l.c_str(), v.c_str(), nullptr, &err,
                                           attribute_.c_str(), k.c_str(), nullptr);
  if (!ok || err != nullptr) return base::Unexpected(takeError(err, "store"));
  return base::Ok();
}

base::Result<std::optional<std::string>> SecretService::Lookup(std::string_view key) const {
  Schema sc(schema_, attribute_);
  std::string k(key);
  GError* err = nullptr;
  gchar* pw = secret_password_lookup_sync(&sc.s, nullptr, &err, attribute_.c_str(), k.c_str(), nullptr);
  if (err != nullptr) {
    if (pw != nullptr) secret_password_free(pw);
    return base::Unexpected(takeError(err, "lookup"));
  }
  if (pw == nullptr) return std::optional<std::string>();
  std::string out(pw);
  secret_password_free(pw);
  return std::optional<std::string>(std::move(out));
}

base::Result<bool> SecretService::Clear(std::string_view key) const {
  Schema sc(schema_, attribute_);
  std::string k(key);
  GError* err = nullptr;
  gboolean removed = secret_password_clear_sync(&sc.s, nullptr, &err, attribute_.c_str(), k.c_str(), nullptr);
  if (err != nullptr) return base::Unexpected(takeError(err, "clear"));
  return removed != 0;
}

}  // namespace folivant::platform::os
