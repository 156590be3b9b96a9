// Bound operations of the Orvane remote service: profiles, sessions, jobs,
// the template library and draft working copies.
#include "app/bindings_p.h"
#include "base/bytes.h"
#include "orvaneclient/client.h"
#include "template/template.h"
#include "template/template_json.h"

namespace folivant::app {

using namespace bindings;

namespace oc = orvaneclient;

namespace {

using Json = base::Json;

// Reads argument `i` as a record of type R. ObjectArg takes the argument out of the array and the
// lambda turns its JSON into R, so a conversion error comes back as this function's error result.
// R appears in no parameter, so callers must name it, as in
// InputArg<oc::CreateAPIClientInput>(args, 1, "API client").
template <class R>
base::Result<R> InputArg(const Json& args, std::size_t i, std::string_view what) {
  // `what` is the argument's label for ObjectArg; the operations below pass wording a user would
  // know, such as "collection" or "draft", not a C++ type name.
  return ObjectArg<R>(args, i, what, [](const Json& v) { return oc::FromJSONValue<R>(v); });
}

// Turns a member's typed result into the Json result that a table entry must return. R is deduced
// from the member's return type, so one line can both call the member and write its answer. A
// record type used here needs a ToJSONValue overload.
template <class R>
base::Result<Json> RecordOut(const base::Result<R>& r) {
  // The error has to be wrapped again because Result<R> and Result<Json> are different types. It
  // is passed on unchanged, so the caller sees the member's own error.
  if (!r) return base::Unexpected(r.error());
  return oc::ToJSONValue(*r);
}

// The counterpart of RecordOut for downloaded template content, which goes through its own writer,
// TemplateContentToJson. Both the draft and the version download use it, so the two answers have
// the same shape.
base::Result<Json> ContentOut(const base::Result<oc::TemplateContent>& r) {
  if (!r) return base::Unexpected(r.error());
  return oc::TemplateContentToJson(*r);
}

using Call = std::function<base::Result<Json>(App&, const Json&)>;

// Appends one operation to the table.
struct Adder {
  // A reference, not a copy: entries land in the caller's table, which must outlive the Adder.
  // This is also why the const call operator below can append.
  Table& t;
  // `name` is what the interface calls and `op` is the same name in snake case, with API kept as
  // one word ("list_orvane_api_clients"). `arity` must be one more than the highest index the
  // lambda reads: SubmitOrvaneRenderJob reads args 0 to 3, so its arity is 4. Nothing here checks
  // the two against each other, so change them together.
  void operator()(std::string name, std::string op, std::size_t arity, Call call) const {
    // The strings and the callable were taken by value, so they can be moved into the entry
    // without another copy.
    t.push_back({std::move(name), std::move(op), arity, std::move(call)});
  }
};

// Profiles, the connection check and sessions.
void bindProfiles(Table& t) {
  // The lambdas added below capture nothing. They receive the App and the arguments at call time,
  // so the table holds no reference to a topic and can be filled before one exists.
  Adder add{t};
  add("ListOrvaneProfiles", "list_orvane_profiles", 0, [](App& a, const Json&) -> base::Result<Json> {
    FV_ASSIGN_OR_RETURN(auto list, a.orvane().ListOrvaneProfiles());
    // Starts as an array, not as a default Json, so that an empty profile list is written as []
    // and not as null.
    Json out = Json::array();
    for (const oc::Profile& p : list) out.push_back(oc::ProfileToJson(p));
    return out;
  });
  add("SaveOrvaneProfile", "save_orvane_profile", 1, [](App& a, const Json& args) -> base::Result<Json> {
    // Uses ReadProfileInput in place of the InputArg helper, because profile input has its own
    // reader; likewise the answer goes through ProfileToJson and not RecordOut. A reading error
    // returns here, before anything is saved.
    FV_ASSIGN_OR_RETURN(oc::ProfileInput in, ObjectArg<oc::ProfileInput>(args, 0, "profile", [](const Json& v) {
                          return oc::ReadProfileInput(v);
                        }));
    FV_ASSIGN_OR_RETURN(oc::Profile p, a.orvane().SaveOrvaneProfile(in));
    return oc::ProfileToJson(p);
  });
  add("DeleteOrvaneProfile", "delete_orvane_profile", 1, [](App& a, const Json& args) -> base::Result<Json> {
    FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
    // The member returns a Status, which has no record to write, so NullOr makes the answer
    // instead of RecordOut.
    return NullOr(a.orvane().DeleteOrvaneProfile(id));
  });
  add("CheckOrvaneConnection", "check_orvane_connection", 1, [](App& a, const Json& args) -> base::Result<Json> {
    FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
    return RecordOut(a.orvane().CheckOrvaneConnection(id));
  });
  add("AuthenticateOrvaneProfile", "authenticate_orvane_profile", 2,
      [](App& a, const Json& args) -> base::Result<Json> {
        // Arguments are read in order and the first bad one ends the call. If both the ID and the
        // token are unusable, the error is about the profile ID, and the member is not called.
        FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
        FV_ASSIGN_OR_RETURN(std::string token, StringArg(args, 1, "token"));
        return RecordOut(a.orvane().AuthenticateOrvaneProfile(id, token));
      });
  add("GetOrvaneSession", "get_orvane_session", 1, [](App& a, const Json& args) -> base::Result<Json> {
    FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
    // Two layers are unpacked here: the macro returns a failed Result as an error, and what
    // remains is an optional that may still be empty.
    FV_ASSIGN_OR_RETURN(auto session, a.orvane().GetOrvaneSession(id));
    // No cached session is a normal answer, not an error: a default Json is null, which the
    // interface can tell apart from a session object.
    if (!session) return Json();
    return oc::ToJSONValue(*session);
  });
  add("RevokeOrvaneSession", "revoke_orvane_session", 1, [](App& a, const Json& args) -> base::Result<Json> {
    FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
    return NullOr(a.orvane().RevokeOrvaneSession(id));
  });
}

// Render jobs and the management calls.
void bindJobs(Table& t) {
  Adder add{t};
  add("ListOrvaneJobs", "list_orvane_jobs", 3, [](App& a, const Json& args) -> base::Result<Json> {
    FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
    // `after` is read as an unsigned 64-bit value and `limit` as an int, matching the member's
    // parameters. Both are handed on as read; no default page size or clamping is applied in this
    // lambda. The other paged lists follow the same pattern.
    FV_ASSIGN_OR_RETURN(uint64_t after, UnsignedArg(args, 1, "after"));
    FV_ASSIGN_OR_RETURN(int limit, IntArg(args, 2, "limit", "must be an integer"));
    return RecordOut(a.orvane().ListOrvaneJobs(id, after, limit));
  });
  add("ListOrvaneAuditEvents", "list_orvane_audit_events", 3, [](App& a, const Json& args) -> base::Result<Json> {
    FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
    FV_ASSIGN_OR_RETURN(uint64_t after, UnsignedArg(args, 1, "after"));
    FV_ASSIGN_OR_RETURN(int limit, IntArg(args, 2, "limit", "must be an integer"));
    return RecordOut(a.orvane().ListOrvaneAuditEvents(id, after, limit));
  });
  add("GetOrvaneQueueSummary", "get_orvane_queue_summary", 1, [](App& a, const Json& args) -> base::Result<Json> {
    FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
    return RecordOut(a.orvane().GetOrvaneQueueSummary(id));
  });
  add("CancelOrvaneJob", "cancel_orvane_job", 2, [](App& a, const Json& args) -> base::Result<Json> {
    FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
    FV_ASSIGN_OR_RETURN(std::string job, StringArg(args, 1, "job ID"));
    return RecordOut(a.orvane().CancelOrvaneJob(id, job));
  });
  add("ListOrvaneAPIClients", "list_orvane_api_clients", 1, [](App& a, const Json& args) -> base::Result<Json> {
    FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
    FV_ASSIGN_OR_RETURN(auto list, a.orvane().ListOrvaneAPIClients(id));
    // As with the profiles, an empty list must come out as [] and not null. RecordOut does not fit
    // here because the member returns a vector, so each element is converted by itself.
    Json out = Json::array();
    for (const oc::APIClient& c : list) out.push_back(oc::ToJSONValue(c));
    return out;
  });
  add("CreateOrvaneAPIClient", "create_orvane_api_client", 2, [](App& a, const Json& args) -> base::Result<Json> {
    FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
    FV_ASSIGN_OR_RETURN(auto in, InputArg<oc::CreateAPIClientInput>(args, 1, "API client"));
    // The answer is a CreatedAPIClient, a different record from the APIClient that listing and
    // revoking return.
    return RecordOut(a.orvane().CreateOrvaneAPIClient(id, in));
  });
  add("RevokeOrvaneAPIClient", "revoke_orvane_api_client", 2, [](App& a, const Json& args) -> base::Result<Json> {
    FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
    FV_ASSIGN_OR_RETURN(std::string client, StringArg(args, 1, "API client ID"));
    // Unlike RevokeOrvaneSession, this answers with the revoked client's record, so it goes
    // through RecordOut and not NullOr.
    return RecordOut(a.orvane().RevokeOrvaneAPIClient(id, client));
  });
  add("SubmitOrvaneRenderJob", "submit_orvane_render_job", 4, [](App& a, const Json& args) -> base::Result<Json> {
    FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
    FV_ASSIGN_OR_RETURN(std::string tpl, StringArg(args, 1, "template ID"));
    // Null stands for "no data". An empty object {} is different: it passes the check below and
    // reaches the member as a pointer to an empty object.
    const Json* data = nullptr;
    // args[2] is indexed directly, and a const Json array does no bounds check, so the argument
    // count must already match the arity of 4 when this runs.
    if (!args[2].is_null()) {
      // Arrays, strings and numbers are refused here, before the idempotency key is read. For
      // ["p1", "t1", [1], 5] the error is therefore about data, not about the key.
      if (!args[2].is_object()) return base::Unexpected(errInvalidInput("data must be an object"));
      // Points into the caller's argument array, so the data is not copied here. The pointer is
      // good only while `args` lives, which covers the synchronous call below.
      data = &args[2];
    }
    FV_ASSIGN_OR_RETURN(std::string key, StringArg(args, 3, "idempotency key"));
    return RecordOut(a.orvane().SubmitOrvaneRenderJob(id, tpl, data, key));
  });
  add("GetOrvaneRenderJob", "get_orvane_render_job", 2, [](App& a, const Json& args) -> base::Result<Json> {
    FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
    FV_ASSIGN_OR_RETURN(std::string job, StringArg(args, 1, "job ID"));
    return RecordOut(a.orvane().GetOrvaneRenderJob(id, job));
  });
  add("DownloadOrvaneJobOutput", "download_orvane_job_output", 2, [](App& a, const Json& args) -> base::Result<Json> {
    FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
    FV_ASSIGN_OR_RETURN(std::string job, StringArg(args, 1, "job ID"));
    FV_ASSIGN_OR_RETURN(std::string path, a.orvane().DownloadOrvaneJobOutput(id, job));
    // A cancelled save dialog gives an empty path, which is written as the string "" and not as
    // null or an error. Callers must test for the empty string.
    return Json(path);
  });
}

// The remote template library.
void bindLibrary(Table& t) {
  Adder add{t};
  add("ListOrvaneTemplateCollections", "list_orvane_template_collections", 3,
      [](App& a, const Json& args) -> base::Result<Json> {
        FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
        FV_ASSIGN_OR_RETURN(uint64_t after, UnsignedArg(args, 1, "after"));
        FV_ASSIGN_OR_RETURN(int limit, IntArg(args, 2, "limit", "must be an integer"));
        return RecordOut(a.orvane().ListOrvaneTemplateCollections(id, after, limit));
      });
  add("CreateOrvaneTemplateCollection", "create_orvane_template_collection", 2,
      [](App& a, const Json& args) -> base::Result<Json> {
        FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
        // The same input type serves collections and organization templates; only the label given
        // for errors differs ("collection" here, "template" below).
        FV_ASSIGN_OR_RETURN(auto in, InputArg<oc::TemplateLibraryResourceInput>(args, 1, "collection"));
        return RecordOut(a.orvane().CreateOrvaneTemplateCollection(id, in));
      });
  add("ListOrvaneOrganizationTemplates", "list_orvane_organization_templates", 4,
      [](App& a, const Json& args) -> base::Result<Json> {
        FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
        FV_ASSIGN_OR_RETURN(std::string coll, StringArg(args, 1, "collection ID"));
        // The collection ID takes index 1, so the paging arguments move to 2 and 3. The draft and
        // version lists are laid out the same way, with the template ID at index 1.
        FV_ASSIGN_OR_RETURN(uint64_t after, UnsignedArg(args, 2, "after"));
        FV_ASSIGN_OR_RETURN(int limit, IntArg(args, 3, "limit", "must be an integer"));
        return RecordOut(a.orvane().ListOrvaneOrganizationTemplates(id, coll, after, limit));
      });
  add("CreateOrvaneOrganizationTemplate", "create_orvane_organization_template", 3,
      [](App& a, const Json& args) -> base::Result<Json> {
        FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
        FV_ASSIGN_OR_RETURN(std::string coll, StringArg(args, 1, "collection ID"));
        FV_ASSIGN_OR_RETURN(auto in, InputArg<oc::TemplateLibraryResourceInput>(args, 2, "template"));
        return RecordOut(a.orvane().CreateOrvaneOrganizationTemplate(id, coll, in));
      });
  add("ListOrvaneTemplateDrafts", "list_orvane_template_drafts", 4,
      [](App& a, const Json& args) -> base::Result<Json> {
        FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
        FV_ASSIGN_OR_RETURN(std::string tpl, StringArg(args, 1, "template ID"));
        FV_ASSIGN_OR_RETURN(uint64_t after, UnsignedArg(args, 2, "after"));
        FV_ASSIGN_OR_RETURN(int limit, IntArg(args, 3, "limit", "must be an integer"));
        return RecordOut(a.orvane().ListOrvaneTemplateDrafts(id, tpl, after, limit));
      });
  add("CreateOrvaneTemplateDraft", "create_orvane_template_draft", 3,
      [](App& a, const Json& args) -> base::Result<Json> {
        FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
        FV_ASSIGN_OR_RETURN(std::string tpl, StringArg(args, 1, "template ID"));
        FV_ASSIGN_OR_RETURN(auto in, InputArg<oc::CreateTemplateDraftInput>(args, 2, "draft"));
        return RecordOut(a.orvane().CreateOrvaneTemplateDraft(id, tpl, in));
      });
  add("DownloadOrvaneTemplateDraft", "download_orvane_template_draft", 2,
      [](App& a, const Json& args) -> base::Result<Json> {
        FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
        FV_ASSIGN_OR_RETURN(std::string draft, StringArg(args, 1, "draft ID"));
        return ContentOut(a.orvane().DownloadOrvaneTemplateDraft(id, draft));
      });
  add("UpdateOrvaneTemplateDraft", "update_orvane_template_draft", 4,
      [](App& a, const Json& args) -> base::Result<Json> {
        FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
        FV_ASSIGN_OR_RETURN(std::string draft, StringArg(args, 1, "draft ID"));
        FV_ASSIGN_OR_RETURN(std::string rev, StringArg(args, 2, "expected revision"));
        // The package is binary, which a JSON string cannot carry directly, so it arrives as
        // base64 text.
        FV_ASSIGN_OR_RETURN(std::string b64, StringArg(args, 3, "package"));
        // Decoding restores the raw bytes the member expects: "TWFu" becomes the three bytes
        // "Man". From here on the string holds bytes, not text.
        auto bytes = base::Base64Decode(b64);
        // Text that does not decode is reported as invalid input, and the draft is not updated.
        // The decoder's own result is replaced by this message.
        if (!bytes) return base::Unexpected(errInvalidInput("package must be standard base64"));
        return RecordOut(a.orvane().UpdateOrvaneTemplateDraft(id, draft, rev, *bytes));
      });
  add("PublishOrvaneTemplateDraft", "publish_orvane_template_draft", 3,
      [](App& a, const Json& args) -> base::Result<Json> {
        FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
        FV_ASSIGN_OR_RETURN(std::string draft, StringArg(args, 1, "draft ID"));
        // The revision the caller last saw travels with the change, as it does for update,
        // unpublish and rollback. It is passed on as read and not compared here.
        FV_ASSIGN_OR_RETURN(std::string rev, StringArg(args, 2, "expected revision"));
        return RecordOut(a.orvane().PublishOrvaneTemplateDraft(id, draft, rev));
      });
  add("ListOrvaneTemplateVersions", "list_orvane_template_versions", 4,
      [](App& a, const Json& args) -> base::Result<Json> {
        FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
        FV_ASSIGN_OR_RETURN(std::string tpl, StringArg(args, 1, "template ID"));
        FV_ASSIGN_OR_RETURN(uint64_t after, UnsignedArg(args, 2, "after"));
        FV_ASSIGN_OR_RETURN(int limit, IntArg(args, 3, "limit", "must be an integer"));
        return RecordOut(a.orvane().ListOrvaneTemplateVersions(id, tpl, after, limit));
      });
  add("DownloadOrvaneTemplateVersion", "download_orvane_template_version", 2,
      [](App& a, const Json& args) -> base::Result<Json> {
        FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
        FV_ASSIGN_OR_RETURN(std::string version, StringArg(args, 1, "version ID"));
        return ContentOut(a.orvane().DownloadOrvaneTemplateVersion(id, version));
      });
  add("GetOrvaneTemplatePublication", "get_orvane_template_publication", 2,
      [](App& a, const Json& args) -> base::Result<Json> {
        FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
        FV_ASSIGN_OR_RETURN(std::string tpl, StringArg(args, 1, "template ID"));
        return RecordOut(a.orvane().GetOrvaneTemplatePublication(id, tpl));
      });
  add("UnpublishOrvaneTemplate", "unpublish_orvane_template", 3, [](App& a, const Json& args) -> base::Result<Json> {
    FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
    FV_ASSIGN_OR_RETURN(std::string tpl, StringArg(args, 1, "template ID"));
    FV_ASSIGN_OR_RETURN(std::string rev, StringArg(args, 2, "expected revision"));
    return RecordOut(a.orvane().UnpublishOrvaneTemplate(id, tpl, rev));
  });
  add("RollbackOrvaneTemplate", "rollback_orvane_template", 4, [](App& a, const Json& args) -> base::Result<Json> {
    FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
    FV_ASSIGN_OR_RETURN(std::string tpl, StringArg(args, 1, "template ID"));
    FV_ASSIGN_OR_RETURN(std::string rev, StringArg(args, 2, "expected revision"));
    // The version ID comes after the expected revision. Both are plain strings, so swapping them
    // here or in the call would still compile; keep this order in step with the member's
    // parameters.
    FV_ASSIGN_OR_RETURN(std::string version, StringArg(args, 3, "version ID"));
    return RecordOut(a.orvane().RollbackOrvaneTemplate(id, tpl, rev, version));
  });
}

// Draft working copies of library templates.
void bindDrafts(Table& t) {
  Adder add{t};
  add("OpenOrvaneTemplateDraft", "open_orvane_template_draft", 3, [](App& a, const Json& args) -> base::Result<Json> {
    FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "profile ID"));
    FV_ASSIGN_OR_RETURN(std::string tpl, StringArg(args, 1, "template ID"));
    FV_ASSIGN_OR_RETURN(std::string draft, StringArg(args, 2, "draft ID"));
    // The member already answers with a JSON value, so its result, error or value, is returned as
    // it stands without RecordOut.
    return a.orvane().OpenOrvaneTemplateDraft(id, tpl, draft);
  });
  add("SaveOrvaneTemplateDraft", "save_orvane_template_draft", 3, [](App& a, const Json& args) -> base::Result<Json> {
    // From here on a draft is addressed by its working copy ID alone. The profile and draft IDs
    // given on opening are not asked for again.
    FV_ASSIGN_OR_RETURN(std::string wc, StringArg(args, 0, "working copy ID"));
    FV_ASSIGN_OR_RETURN(std::string rev, StringArg(args, 1, "expected revision"));
    FV_ASSIGN_OR_RETURN(auto tpl, TemplateArg(args, 2));
    // `tpl` may be empty, and the member then gets a null pointer. Otherwise it gets a mutable
    // pointer to this lambda's local template, which is destroyed on return, so the member must
    // not keep the pointer. Changes it makes to the template do not show in the answer, which is
    // written from the returned draft record.
    return RecordOut(a.orvane().SaveOrvaneTemplateDraft(wc, rev, tpl ? &*tpl : nullptr));
  });
  add("SaveOrvaneTemplateAsAlternateDraft", "save_orvane_template_as_alternate_draft", 3,
      [](App& a, const Json& args) -> base::Result<Json> {
        FV_ASSIGN_OR_RETURN(std::string wc, StringArg(args, 0, "working copy ID"));
        // Index 1 is the new draft's name here, where SaveOrvaneTemplateDraft has the expected
        // revision. This operation takes no revision from the caller.
        FV_ASSIGN_OR_RETURN(std::string name, StringArg(args, 1, "draft name"));
        FV_ASSIGN_OR_RETURN(auto tpl, TemplateArg(args, 2));
        // The answer is a working copy's JSON value, as on opening, and not a draft record, so it
        // is returned directly.
        return a.orvane().SaveOrvaneTemplateAsAlternateDraft(wc, name, tpl ? &*tpl : nullptr);
      });
  add("CloseOrvaneTemplateDraft", "close_orvane_template_draft", 1, [](App& a, const Json& args) -> base::Result<Json> {
    // Closing has no error path: an argument that is not a string becomes an empty ID instead of
    // an invalid-input error, and the member returns void. StringArg is not used because its
    // failure would end the call with an error.
    std::string wc = args[0].is_string() ? args[0].get<std::string>() : std::string();
    a.orvane().CloseOrvaneTemplateDraft(wc);
    return Json();
  });
}

}  // namespace

// Appends the topic's operations to the shared table, group by group. Nothing is cleared or
// checked for duplicates, so a second call on the same table would add each entry again. Being
// static, it needs no OrvaneTopic; the entries find theirs through the App when they run. A new
// group needs its own call here to be reachable by name.
void OrvaneTopic::bindOperations(Table& t) {
  bindProfiles(t);
  bindJobs(t);
  bindLibrary(t);
  bindDrafts(t);
}

}  // namespace folivant::app
