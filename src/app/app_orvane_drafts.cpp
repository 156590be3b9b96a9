// Remote draft working copies: a draft opened for editing, saved back under
// its revision, or saved as a new alternate draft. Nothing is kept on disk.
#include <sstream>

#include "app/app.h"
#include "app/app_orvane.h"
#include "app/paths.h"
#include "base/bytes.h"
#include "base/json_value.h"
#include "orvaneclient/client.h"
#include "template/folv.h"
#include "template/repository.h"
#include "template/template.h"
#include "template/template_json.h"
#include "template/validate.h"

namespace folivant::app {

namespace {

std::string trimmed(std::string_view s) { return std::string(base::TrimSpace(s)); }

// Checks the downloaded bytes against the hash declared with them. The declared hash is trimmed
// and lowercased first, so " AB12" and "ab12" count as equal; the comparison itself is exact. A
// blank hash is an error of its own rather than a skipped check.
base::Status verifyOrvaneTemplateHash(std::string_view bytes, std::string_view declared) {
  std::string want = base::ToLower(base::TrimSpace(declared));
  if (want.empty()) {
    return base::Unexpected(orvaneError("orvane_content_hash_missing", "invalid_response",
                                        "Orvane did not return a content hash for this draft."));
  }
  if (base::Sha256Hex(bytes) != want) {
    return base::Unexpected(orvaneError("orvane_content_hash_mismatch", "invalid_response",
                                        "The downloaded Orvane draft did not match its declared content hash."));
  }
  return base::Ok();
}

// An upload's bytes together with the template parsed from those same bytes.
struct Package {
  std::string bytes;
  tmpl::Template readBack;
};

// Validates, writes the package into memory and reads it back: the bytes
// uploaded are bytes this program can open, and the read-back bundle is the
// set of fonts the package really carries.
base::Result<Package> packageOrvaneWorkingTemplate(tmpl::Template t, const fontpkg::BundlePtr& fonts) {
  // Validation comes before any writing, so an invalid template never reaches the package writer.
  FV_TRY(tmpl::ValidateTemplate(t));
  // `t` is a by-value copy, so setting the bundle here leaves the caller's template alone.
  t.SetFontBundle(fonts);
  std::ostringstream out;
  FV_TRY(tmpl::WriteFolv(out, t));
  Package p{out.str(), {}};
  std::istringstream in(p.bytes);
  auto back = tmpl::ReadFolv(in);
  // A package that can't be read back stops here, before anything is sent; the message says that
  // the reload failed, not the upload.
  if (!back) return base::Unexpected(base::Errorf("reload Orvane template package before upload: %w", back.error()));
  p.readBack = std::move(*back);
  return p;
}

// The editor's template with the working copy's fonts and those its elements
// reference from the library, packaged for upload.
base::Result<Package> packageForWorkingCopy(tmpl::Template* t, const orvaneDraftWorkingCopy& wc,
                                            tmpl::Repository* repo) {
  // The working copy's bundle goes in first and the library's fonts are attached to it after that;
  // in the other order this call would replace what was just attached. Both steps change the
  // caller's template in place. Without a repository only the working copy's fonts are used.
  t->SetFontBundle(wc.Fonts);
  if (repo) FV_TRY(repo->AttachReferencedFonts(t));
  return packageOrvaneWorkingTemplate(*t, t->FontBundle());
}

// The answer the editor gets for a newly registered working copy. The template is passed
// separately because the table keeps only ids, revision, hash and fonts, not the template itself.
base::Json workingCopyJSON(const std::string& wcID, const orvaneDraftWorkingCopy& wc, const tmpl::Template& t) {
  base::Json j = base::Json::object();
  j["working_copy_id"] = wcID;
  j["profile_id"] = wc.ProfileID;
  j["template_id"] = wc.TemplateID;
  j["draft_id"] = wc.DraftID;
  j["revision"] = wc.Revision;
  j["content_hash"] = wc.ContentHash;
  j["template"] = tmpl::TemplateToJson(t);
  return j;
}

base::Error workingCopyExpired(std::string_view message) {
  return orvaneError("orvane_working_copy_expired", "conflict", std::string(message));
}

}  // namespace

// ---- the working-copy table ----

void OrvaneState::storeDraft(const std::string& id, orvaneDraftWorkingCopy rec) {
  // Held over the eviction, the clock tick and the insertion, so other threads never see the table
  // between these steps.
  std::lock_guard lock(draftMu);
  if (!drafts) drafts.emplace();
  // Makes room before inserting: with 16 copies held, the next one pushes out the one with the
  // lowest tick. Among ticks 7, 3 and 9, for example, the copy with 3 goes. Ticks are handed out
  // once each under draftMu, so two copies can't tie. An evicted id is later answered as an
  // expired working copy.
  if (drafts->size() >= kMaxOrvaneWorkingCopies) {
    auto oldest = drafts->begin();
    for (auto it = drafts->begin(); it != drafts->end(); ++it) {
      if (it->second.LastUsed < oldest->second.LastUsed) oldest = it;
    }
    drafts->erase(oldest);
  }
  // Overrides whatever the caller put in LastUsed; the operations below pass 0.
  rec.LastUsed = ++draftClock;
  (*drafts)[id] = std::move(rec);
}

// Hands out a copy of the record, so callers can package and talk to the service without holding
// draftMu. What they hold is a snapshot: a later updateDraft doesn't show in it.
std::optional<orvaneDraftWorkingCopy> OrvaneState::getDraft(std::string_view rawID) {
  std::string id = trimmed(rawID);
  std::lock_guard lock(draftMu);
  if (!drafts) return std::nullopt;
  auto it = drafts->find(id);
  if (it == drafts->end()) return std::nullopt;
  // A lookup counts as use and moves the copy away from eviction. This write is why even a lookup
  // needs the exclusive lock.
  it->second.LastUsed = ++draftClock;
  return it->second;
}

void OrvaneState::updateDraft(std::string_view rawID, const std::string& revision, const std::string& hash,
                              const fontpkg::BundlePtr& fonts) {
  std::string id = trimmed(rawID);
  std::lock_guard lock(draftMu);
  if (!drafts) return;
  auto it = drafts->find(id);
  // An id that was closed or evicted while an upload was running stays gone; the update doesn't
  // bring it back.
  if (it == drafts->end()) return;
  it->second.Revision = revision;
  it->second.ContentHash = hash;
  it->second.Fonts = fonts;
  it->second.LastUsed = ++draftClock;
}

// Closing an unknown or already closed id does nothing.
void OrvaneState::closeDraft(std::string_view rawID) {
  std::string id = trimmed(rawID);
  std::lock_guard lock(draftMu);
  if (drafts) drafts->erase(id);
}

// ---- operations ----

base::Result<base::Json> OrvaneTopic::OpenOrvaneTemplateDraft(std::string_view id, std::string_view rawTemplateID,
                                                       std::string_view rawDraftID) {
  constexpr std::string_view op = "open_orvane_template_draft";
  auto fail = [&](const base::Error& e) -> base::Result<base::Json> { return base::Unexpected(app_.boundary(op, e)); };
  std::string templateID = trimmed(rawTemplateID), draftID = trimmed(rawDraftID);
  // Checked before the credential is looked up, so blank ids cost no request.
  if (templateID.empty() || draftID.empty()) return fail(errInvalidInput("Orvane template and draft IDs are required"));
  auto cred = orvaneManagementCredential(id);
  if (!cred) return fail(cred.error());
  // The download is addressed by the draft id alone; the template id is kept in the working copy,
  // where saving an alternate draft needs it.
  auto content = app_.orvaneClient_->DownloadTemplateDraft(orvaneContext(), cred->profile, cred->token, draftID);
  if (!content) return fail(content.error());
  // Saving sends this revision back with the upload, so a draft without one is refused now rather
  // than after the user has edited it.
  if (base::TrimSpace(content->revision).empty()) {
    return fail(orvaneError("orvane_revision_missing", "invalid_response",
                            "Orvane did not return the revision required to edit this draft."));
  }
  // The hash is checked on the raw bytes before they are parsed, so a damaged download is reported
  // as a mismatch and not as an unreadable package.
  if (auto st = verifyOrvaneTemplateHash(content->bytes, content->content_hash); !st) return fail(st.error());
  std::istringstream in(content->bytes);
  auto t = tmpl::ReadFolv(in);
  if (!t) {
    return fail(orvaneError("orvane_invalid_template_package", "invalid_response",
                            "Orvane returned a template package that Folivant could not open.", t.error()));
  }
  if (auto st = tmpl::ValidateTemplate(*t); !st) {
    return fail(orvaneError("orvane_invalid_template_package", "invalid_response",
                            "Orvane returned a template package that failed Folivant validation.", st.error()));
  }
  // Every opening gets an id of its own, so the same draft opened twice gives two working copies,
  // each with its own revision.
  std::string wcID = base::NewUUID();
  orvaneDraftWorkingCopy wc{cred->profile.id, templateID, draftID, content->revision, content->content_hash,
                            t->FontBundle(), 0};
  state_->storeDraft(wcID, wc);
  // The fonts are remembered under the prefixed working-copy id, which gives each copy its own
  // entry.
  if (app_.templateRepo_) app_.templateRepo_->RememberExternalFonts(std::string(kOrvaneWorkingFontsPrefix) + wcID, wc.Fonts);
  return workingCopyJSON(wcID, wc, *t);
}

base::Result<orvaneclient::TemplateDraft> OrvaneTopic::SaveOrvaneTemplateDraft(std::string_view workingCopyID,
                                                                       std::string_view expectedRevision,
                                                                       tmpl::Template* t) {
  constexpr std::string_view op = "save_orvane_template_draft";
  auto fail = [&](const base::Error& e) -> base::Result<orvaneclient::TemplateDraft> {
    return base::Unexpected(app_.boundary(op, e));
  };
  std::string expected = trimmed(expectedRevision);
  if (t == nullptr || trimmed(workingCopyID).empty() || expected.empty()) {
    return fail(errInvalidInput("working copy, revision, and template are required"));
  }
  auto wc = state_->getDraft(workingCopyID);
  if (!wc) {
    return fail(workingCopyExpired("This remote working copy is no longer available. Reopen the draft before saving."));
  }
  // Catches an outdated tab locally, before packaging or any request. If a tab still holds "r3"
  // after another save moved the working copy to "r4", it is refused here.
  if (expected != wc->Revision) {
    return fail(orvaneError("orvane_working_copy_revision_conflict", "conflict",
                            "This editor tab has an outdated Orvane revision. Reopen the draft before saving."));
  }
  // Packaging comes before the credential lookup and the upload, so a template that fails
  // validation or the read-back leaves the remote draft untouched.
  auto pkg = packageForWorkingCopy(t, *wc, app_.templateRepo_.get());
  if (!pkg) return fail(pkg.error());
  auto cred = orvaneManagementCredential(wc->ProfileID);
  if (!cred) return fail(cred.error());
  // The revision goes along with the bytes, naming the state of the draft this edit was based on.
  auto draft = app_.orvaneClient_->UpdateTemplateDraft(orvaneContext(), cred->profile, cred->token, wc->DraftID,
                                                  wc->Revision, pkg->bytes);
  if (!draft) return fail(draft.error());
  fontpkg::BundlePtr fonts = pkg->readBack.FontBundle();
  // Runs only after the upload succeeded; a failed one leaves the old revision in place, so the
  // editor can try again with the revision it has. The fonts stored are those read back from the
  // uploaded package.
  state_->updateDraft(workingCopyID, draft->revision, draft->content_hash, fonts);
  if (app_.templateRepo_) {
    app_.templateRepo_->RememberExternalFonts(std::string(kOrvaneWorkingFontsPrefix) + std::string(workingCopyID), fonts);
  }
  // Carries the new revision, which the editor must pass as the expected one in its next save.
  return draft;
}

// Saves the edited template as a new draft of the same remote template and opens that draft as a
// further working copy. No expected revision is asked for, because the draft being edited isn't
// overwritten.
base::Result<base::Json> OrvaneTopic::SaveOrvaneTemplateAsAlternateDraft(std::string_view workingCopyID,
                                                                   std::string_view rawName, tmpl::Template* t) {
  constexpr std::string_view op = "save_orvane_template_as_alternate_draft";
  auto fail = [&](const base::Error& e) -> base::Result<base::Json> { return base::Unexpected(app_.boundary(op, e)); };
  std::string name = trimmed(rawName);
  if (t == nullptr || trimmed(workingCopyID).empty() || name.empty()) {
    return fail(errInvalidInput("working copy, draft name, and template are required"));
  }
  auto wc = state_->getDraft(workingCopyID);
  if (!wc) {
    return fail(workingCopyExpired(
        "This remote working copy is no longer available. Reopen the draft before saving an alternate."));
  }
  // Done before the draft is created, so a template that can't be packaged leaves no new draft on
  // the service.
  auto pkg = packageForWorkingCopy(t, *wc, app_.templateRepo_.get());
  if (!pkg) return fail(pkg.error());
  auto cred = orvaneManagementCredential(wc->ProfileID);
  if (!cred) return fail(cred.error());
  orvaneclient::CreateTemplateDraftInput in;
  in.name = name;
  auto created = app_.orvaneClient_->CreateTemplateDraft(orvaneContext(), cred->profile, cred->token, wc->TemplateID, in);
  if (!created) return fail(created.error());
  // Creating sends only the name; the content follows as an update of the new draft, under the
  // revision the creation returned.
  auto uploaded = app_.orvaneClient_->UpdateTemplateDraft(orvaneContext(), cred->profile, cred->token, created->id,
                                                     created->revision, pkg->bytes);
  if (!uploaded) return fail(uploaded.error());
  std::string newID = base::NewUUID();
  // The revision and hash come from the upload's answer, not from the creation's, since the upload
  // is the later state and the next save has to build on it.
  orvaneDraftWorkingCopy next{wc->ProfileID,        wc->TemplateID, uploaded->id, uploaded->revision,
                              uploaded->content_hash, pkg->readBack.FontBundle(), 0};
  // A new entry beside the original, whose revision stays as it was; like any registration it may
  // evict the least recently used copy.
  state_->storeDraft(newID, next);
  if (app_.templateRepo_) app_.templateRepo_->RememberExternalFonts(std::string(kOrvaneWorkingFontsPrefix) + newID, next.Fonts);
  return workingCopyJSON(newID, next, *t);
}

void OrvaneTopic::CloseOrvaneTemplateDraft(std::string_view workingCopyID) { state_->closeDraft(workingCopyID); }

}  // namespace folivant::app
