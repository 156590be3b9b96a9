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

// Returns an owned copy, so the result outlives the caller's view. The session cache uses it for
// its keys, so " p1 " and "p1" reach the same entry.
std::string trimmed(std::string_view s) { return std::string(base::TrimSpace(s)); }

// Decides whether a failed check condemns the stored token. An error that is no
// orvaneclient::Error, or has another Kind, says nothing about the token and gives false.
bool shouldRevokeOrvaneCredential(const base::Error& err) {
  const auto* e = base::As<orvaneclient::Error>(err);
  return e != nullptr && (e->Kind == "authentication" || e->Kind == "authorization");
}

}  // namespace

std::shared_ptr<OrvaneState> newOrvaneState() { return std::make_shared<OrvaneState>(); }

OrvaneTopic::OrvaneTopic(App& app) : app_(app), state_(newOrvaneState()) {}
OrvaneTopic::~OrvaneTopic() = default;

const base::Context& OrvaneTopic::orvaneContext() const { return app_.ctx(); }
// Non-owning and possibly null; dereference it only after orvaneManagementCredential has
// succeeded.
const orvaneclient::Client* OrvaneTopic::orvaneClient() const { return app_.orvaneClient_.get(); }

base::Error orvaneError(std::string code, std::string kind, std::string message, std::optional<base::Error> cause) {
  return orvaneclient::newError(std::move(code), std::move(kind), std::move(message), 0, std::move(cause));
}

// ---- the session cache ----

void OrvaneState::storeSession(std::string_view rawID, const std::optional<orvaneclient::OrvaneSession>& session) {
  // An empty session just drops the cached one. The erase is needed because emplace keeps an
  // existing entry, so a second login would otherwise go on showing the first session. One
  // exclusive lock covers both steps, so getSession cannot see the gap between them.
  std::string id = trimmed(rawID);
  std::unique_lock lock(sessionsMu);
  if (!sessions) sessions.emplace();
  sessions->erase(id);
  if (session) sessions->emplace(id, *session);
}

std::optional<orvaneclient::OrvaneSession> OrvaneState::getSession(std::string_view rawID) const {
  std::string id = trimmed(rawID);
  // Lookups may run in parallel under the shared lock. The session is returned as a copy, which
  // stays valid when another thread clears the entry.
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

base::Result<std::vector<orvaneclient::Profile>> OrvaneTopic::ListOrvaneProfiles() {
  if (!app_.orvaneProfiles_) return base::Unexpected(app_.boundary("list_orvane_profiles", errServiceUnavailable("Orvane profiles")));
  return app_.orvaneProfiles_->List();
}

base::Result<orvaneclient::Profile> OrvaneTopic::SaveOrvaneProfile(const orvaneclient::ProfileInput& input) {
  constexpr std::string_view op = "save_orvane_profile";
  if (!app_.orvaneProfiles_) return base::Unexpected(app_.boundary(op, errServiceUnavailable("Orvane profiles")));
  std::optional<orvaneclient::Profile> before;
  // The old record must be read before Save replaces it. With a blank id or a failed Get, before
  // stays empty and the address comparison below is skipped.
  if (!trimmed(input.id).empty()) {
    if (auto p = app_.orvaneProfiles_->Get(input.id)) before = *p;
  }
  auto saved = app_.orvaneProfiles_->Save(input);
  if (!saved) return base::Unexpected(app_.boundary(op, saved.error()));
  // A token belongs to the instance it was entered for: when the address
  // moves to another scheme, host or port, it must not follow the profile.
  if (before && base::ToLower(before->base_url) != base::ToLower(saved->base_url)) {
    if (app_.orvaneCredentialStore_) (void)app_.orvaneCredentialStore_->Delete(saved->id);
    state_->clearSession(saved->id);
  }
  return saved;
}

base::Status OrvaneTopic::DeleteOrvaneProfile(std::string_view id) {
  constexpr std::string_view op = "delete_orvane_profile";
  if (!app_.orvaneProfiles_) return base::Unexpected(app_.boundary(op, errServiceUnavailable("Orvane profiles")));
  // The profile goes first: if that fails, its token and session have not been touched.
  if (auto st = app_.orvaneProfiles_->Delete(id); !st) return base::Unexpected(app_.boundary(op, st.error()));
  if (app_.orvaneCredentialStore_) (void)app_.orvaneCredentialStore_->Delete(id);
  state_->clearSession(id);
  return base::Ok();
}

// ---- connection check and authentication ----

base::Result<orvaneclient::ConnectionStatus> OrvaneTopic::checkOrvaneConnectionWithStoredSession(
    const base::Context& ctx, const orvaneclient::Profile& profile) {
  std::string id = trimmed(profile.id);
  if (app_.orvaneCredentialStore_) {
    // A token that cannot be loaded, for whatever reason, is no error here; the check then runs
    // with an empty one. Once a token has loaded, its result is final and no second check without
    // it follows.
    if (auto token = app_.orvaneCredentialStore_->Load(id)) {
      auto status = app_.orvaneClient_->CheckWithToken(ctx, profile, *token);
      if (!status && shouldRevokeOrvaneCredential(status.error())) {
        (void)app_.orvaneCredentialStore_->Delete(id);
        // Token and session go together, so the cache does not show a login the service has
        // refused. The error is still returned, and with the token gone the next check runs with
        // an empty one.
        state_->clearSession(id);
      }
      return status;
    }
  }
  return app_.orvaneClient_->CheckWithToken(ctx, profile, "");
}

base::Result<orvaneclient::ConnectionStatus> OrvaneTopic::CheckOrvaneConnection(std::string_view id) {
  constexpr std::string_view op = "check_orvane_connection";
  if (!app_.orvaneProfiles_ || !app_.orvaneClient_) {
    return base::Unexpected(app_.boundary(op, errServiceUnavailable("Orvane connection")));
  }
  auto profile = app_.orvaneProfiles_->Get(id);
  if (!profile) return base::Unexpected(app_.boundary(op, profile.error()));
  auto status = checkOrvaneConnectionWithStoredSession(orvaneContext(), *profile);
  if (!status) return base::Unexpected(app_.boundary(op, status.error()));
  // A check that succeeds without a session also removes the cached one, since storeSession is
  // given an empty value.
  state_->storeSession(profile->id, status->session);
  return status;
}

// The token is tried against the service first, saved second, and its session cached last. A
// refused token therefore never replaces a stored one, and a failed save leaves the cache alone.
// Whitespace is trimmed beforehand, so a pasted " abc " is sent as "abc" and a token of spaces is
// rejected as empty.
base::Result<orvaneclient::ConnectionStatus> OrvaneTopic::AuthenticateOrvaneProfile(std::string_view id,
                                                                           std::string_view rawToken) {
  constexpr std::string_view op = "authenticate_orvane_profile";
  if (!app_.orvaneProfiles_ || !app_.orvaneClient_) {
    return base::Unexpected(app_.boundary(op, errServiceUnavailable("Orvane connection")));
  }
  if (!app_.orvaneCredentialStore_) return base::Unexpected(app_.boundary(op, errServiceUnavailable("Orvane credentials")));
  auto profile = app_.orvaneProfiles_->Get(id);
  if (!profile) return base::Unexpected(app_.boundary(op, profile.error()));
  std::string token = trimmed(rawToken);
  if (token.empty()) return base::Unexpected(app_.boundary(op, errInvalidInput("Orvane authentication token is required.")));
  auto status = app_.orvaneClient_->CheckWithToken(orvaneContext(), *profile, token);
  if (!status) return base::Unexpected(app_.boundary(op, status.error()));
  if (auto st = app_.orvaneCredentialStore_->Save(profile->id, token); !st) {
    return base::Unexpected(app_.boundary(op, st.error()));
  }
  state_->storeSession(profile->id, status->session);
  return status;
}

// Answers from the cache without contacting the service. An unknown profile is an error, while a
// known one with nothing cached is a success holding an empty optional, so callers must check both
// levels.
base::Result<std::optional<orvaneclient::OrvaneSession>> OrvaneTopic::GetOrvaneSession(std::string_view rawID) {
  constexpr std::string_view op = "get_orvane_session";
  if (!app_.orvaneProfiles_) return base::Unexpected(app_.boundary(op, errServiceUnavailable("Orvane profiles")));
  std::string id = trimmed(rawID);
  if (id.empty()) return base::Unexpected(app_.boundary(op, errInvalidInput("Orvane profile ID is required.")));
  if (auto p = app_.orvaneProfiles_->Get(id); !p) return base::Unexpected(app_.boundary(op, p.error()));
  return state_->getSession(id);
}

base::Status OrvaneTopic::RevokeOrvaneSession(std::string_view id) {
  constexpr std::string_view op = "revoke_orvane_session";
  if (!app_.orvaneProfiles_) return base::Unexpected(app_.boundary(op, errServiceUnavailable("Orvane profiles")));
  if (app_.orvaneCredentialStore_) {
    auto st = app_.orvaneCredentialStore_->Delete(id);
    // A token already gone counts as success, so revoking twice works. Any other error returns
    // before clearSession, so the session stays while the token may still be stored. No client
    // call is made; only local state is removed.
    if (!st && !base::Is(st.error(), orvaneclient::ErrCredentialNotFound)) {
      return base::Unexpected(app_.boundary(op, st.error()));
    }
  }
  state_->clearSession(id);
  return base::Ok();
}

// ---- the lookup every token-bearing operation runs first ----

base::Result<OrvaneTopic::OrvaneCredential> OrvaneTopic::orvaneManagementCredential(std::string_view id) const {
  // Errors leave here without the boundary, because callers apply it under their own op. Testing
  // all three services together lets those callers use the client without a null check.
  if (!app_.orvaneProfiles_ || !app_.orvaneClient_ || !app_.orvaneCredentialStore_) {
    return base::Unexpected(errServiceUnavailable("Orvane management"));
  }
  auto profile = app_.orvaneProfiles_->Get(id);
  if (!profile) return base::Unexpected(profile.error());
  auto token = app_.orvaneCredentialStore_->Load(profile->id);
  if (!token) {
    // A missing token gets its own code, so callers can tell a needed login from a failing
    // credential store, whose error passes unchanged.
    if (base::Is(token.error(), orvaneclient::ErrCredentialNotFound)) {
      return base::Unexpected(orvaneError("orvane_authentication_required", "authentication",
                                          "Orvane management requires authentication."));
    }
    return base::Unexpected(token.error());
  }
  // The braces fill token first, then profile. profile may be moved only now, since Load above
  // still needed its id.
  return OrvaneCredential{std::move(*token), std::move(*profile)};
}

}  // namespace folivant::app
