// Remote-service operations: profiles, connection check, authentication and
// the session cache.
#include <mutex>

#include "app/app.h"
#include "app/app_orvane.h"
#include "app/paths.h"
#include "base/bytes.h"
#include "orvaneclient/client.h"
#include "orvaneclient/credentials.h"
#include "orvaneclient/profile.h"

namespace folivant::app {

namespace {

std::string trimmed(std::string_view s) { return std::string(base::TrimSpace(s)); }

bool shouldRevokeOrvaneCredential(const base::Error& err) {
  const auto* e = base::As<orvaneclient::Error>(err);
  return e != nullptr && (e->Kind == "authentication" || e->Kind == "authorization");
}

}  // namespace

std::shared_ptr<OrvaneState> newOrvaneState() { return std::make_shared<OrvaneState>(); }

base::Error orvaneError(std::string code, std::string kind, std::string message, std::optional<base::Error> cause) {
  return orvaneclient::newError(std::move(code), std::move(kind), std::move(message), 0, std::move(cause));
}

// ---- the session cache ----

void OrvaneState::storeSession(std::string_view rawID, const std::optional<orvaneclient::OrvaneSession>& session) {
  std::string id = trimmed(rawID);
  std::unique_lock lock(sessionsMu);
  if (!sessions) sessions.emplace();
  sessions->erase(id);
  if (session) sessions->emplace(id, *session);
}

std::optional<orvaneclient::OrvaneSession> OrvaneState::getSession(std::string_view rawID) const {
  std::string id = trimmed(rawID);
  std::shared_lock lock(sessionsMu);
  if (!sessions) return std::nullopt;
  auto it = sessions->find(id);
  if (it == sessions->end()) return std::nullopt;
  return it->second;
}

void OrvaneState::clearSession(std::string_view rawID) {
  std::string id = trimmed(rawID);
  std::unique_lock lock(sessionsMu);
  if (sessions) sessions->erase(id);
}

// ---- profiles ----

base::Result<std::vector<orvaneclient::Profile>> App::ListOrvaneProfiles() {
  if (!orvaneProfiles_) return base::Unexpected(boundary("list_orvane_profiles", errServiceUnavailable("Orvane profiles")));
  return orvaneProfiles_->List();
}

base::Result<orvaneclient::Profile> App::SaveOrvaneProfile(const orvaneclient::ProfileInput& input) {
  constexpr std::string_view op = "save_orvane_profile";
  if (!orvaneProfiles_) return base::Unexpected(boundary(op, errServiceUnavailable("Orvane profiles")));
  std::optional<orvaneclient::Profile> before;
  if (!trimmed(input.id).empty()) {
    if (auto p = orvaneProfiles_->Get(input.id)) before = *p;
  }
  auto saved = orvaneProfiles_->Save(input);
  if (!saved) return base::Unexpected(boundary(op, saved.error()));
  // A token belongs to the instance it was entered for: when the address
  // moves to another scheme, host or port, it must not follow the profile.
  if (before && base::ToLower(before->base_url) != base::ToLower(saved->base_url)) {
    if (orvaneCredentialStore_) (void)orvaneCredentialStore_->Delete(saved->id);
    orvane_->clearSession(saved->id);
  }
  return saved;
}

base::Status App::DeleteOrvaneProfile(std::string_view id) {
  constexpr std::string_view op = "delete_orvane_profile";
  if (!orvaneProfiles_) return base::Unexpected(boundary(op, errServiceUnavailable("Orvane profiles")));
  if (auto st = orvaneProfiles_->Delete(id); !st) return base::Unexpected(boundary(op, st.error()));
  if (orvaneCredentialStore_) (void)orvaneCredentialStore_->Delete(id);
  orvane_->clearSession(id);
  return base::Ok();
}

// ---- connection check and authentication ----

base::Result<orvaneclient::ConnectionStatus> AppCore::checkOrvaneConnectionWithStoredSession(
    const base::Context& ctx, const orvaneclient::Profile& profile) {
  std::string id = trimmed(profile.id);
  if (orvaneCredentialStore_) {
    if (auto token = orvaneCredentialStore_->Load(id)) {
      auto status = orvaneClient_->CheckWithToken(ctx, profile, *token);
      if (!status && shouldRevokeOrvaneCredential(status.error())) {
        (void)orvaneCredentialStore_->Delete(id);
        orvane_->clearSession(id);
      }
      return status;
    }
  }
  return orvaneClient_->CheckWithToken(ctx, profile, "");
}

base::Result<orvaneclient::ConnectionStatus> App::CheckOrvaneConnection(std::string_view id) {
  constexpr std::string_view op = "check_orvane_connection";
  if (!orvaneProfiles_ || !orvaneClient_) {
    return base::Unexpected(boundary(op, errServiceUnavailable("Orvane connection")));
  }
  auto profile = orvaneProfiles_->Get(id);
  if (!profile) return base::Unexpected(boundary(op, profile.error()));
  auto status = checkOrvaneConnectionWithStoredSession(orvaneContext(), *profile);
  if (!status) return base::Unexpected(boundary(op, status.error()));
  orvane_->storeSession(profile->id, status->session);
  return status;
}

base::Result<orvaneclient::ConnectionStatus> App::AuthenticateOrvaneProfile(std::string_view id,
                                                                           std::string_view rawToken) {
  constexpr std::string_view op = "authenticate_orvane_profile";
  if (!orvaneProfiles_ || !orvaneClient_) {
    return base::Unexpected(boundary(op, errServiceUnavailable("Orvane connection")));
  }
  if (!orvaneCredentialStore_) return base::Unexpected(boundary(op, errServiceUnavailable("Orvane credentials")));
  auto profile = orvaneProfiles_->Get(id);
  if (!profile) return base::Unexpected(boundary(op, profile.error()));
  std::string token = trimmed(rawToken);
  if (token.empty()) return base::Unexpected(boundary(op, errInvalidInput("Orvane authentication token is required.")));
  auto status = orvaneClient_->CheckWithToken(orvaneContext(), *profile, token);
  if (!status) return base::Unexpected(boundary(op, status.error()));
  if (auto st = orvaneCredentialStore_->Save(profile->id, token); !st) {
    return base::Unexpected(boundary(op, st.error()));
  }
  orvane_->storeSession(profile->id, status->session);
  return status;
}

base::Result<std::optional<orvaneclient::OrvaneSession>> App::GetOrvaneSession(std::string_view rawID) {
  constexpr std::string_view op = "get_orvane_session";
  if (!orvaneProfiles_) return base::Unexpected(boundary(op, errServiceUnavailable("Orvane profiles")));
  std::string id = trimmed(rawID);
  if (id.empty()) return base::Unexpected(boundary(op, errInvalidInput("Orvane profile ID is required.")));
  if (auto p = orvaneProfiles_->Get(id); !p) return base::Unexpected(boundary(op, p.error()));
  return orvane_->getSession(id);
}

base::Status App::RevokeOrvaneSession(std::string_view id) {
  constexpr std::string_view op = "revoke_orvane_session";
  if (!orvaneProfiles_) return base::Unexpected(boundary(op, errServiceUnavailable("Orvane profiles")));
  if (orvaneCredentialStore_) {
    auto st = orvaneCredentialStore_->Delete(id);
    if (!st && !base::Is(st.error(), orvaneclient::ErrCredentialNotFound)) {
      return base::Unexpected(boundary(op, st.error()));
    }
  }
  orvane_->clearSession(id);
  return base::Ok();
}

// ---- the lookup every token-bearing operation runs first ----

base::Result<AppCore::OrvaneCredential> AppCore::orvaneManagementCredential(std::string_view id) const {
  if (!orvaneProfiles_ || !orvaneClient_ || !orvaneCredentialStore_) {
    return base::Unexpected(errServiceUnavailable("Orvane management"));
  }
  auto profile = orvaneProfiles_->Get(id);
  if (!profile) return base::Unexpected(profile.error());
  auto token = orvaneCredentialStore_->Load(profile->id);
  if (!token) {
    if (base::Is(token.error(), orvaneclient::ErrCredentialNotFound)) {
      return base::Unexpected(orvaneError("orvane_authentication_required", "authentication",
                                          "Orvane management requires authentication."));
    }
    return base::Unexpected(token.error());
  }
  return OrvaneCredential{std::move(*token), std::move(*profile)};
}

}  // namespace folivant::app
