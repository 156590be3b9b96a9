/*
 * Ties the record structs to their JSON form. Each table pairs a record's members with their keys,
 * and the four conversion templates near the end hand any such record to the codec, as text or as
 * a JSON value, in either direction. TemplateContent stands apart: its object is built by hand,
 * and it is written here but not read. The template bodies live in this source file, so the
 * closing list instantiates them for each record that has a table; a new record needs both a table
 * and a line in that list.
 */
#include "orvaneclient/records.h"

#include "orvaneclient/codec.h"

namespace folivant::orvaneclient {

using codec::kOmit;
using codec::Member;

// A record's field table: FV_TABLE(Record, Member<...>("key"), ...) defines
// Record::table(), its braces closed inside the macro.
#define FV_TABLE(R, ...)                                     \
  codec::Fields<R> R::table() {                              \
    static constexpr codec::Field<R> k[] = {__VA_ARGS__};    \
    return k;                                                \
  }

// The member is given as a pointer to member, so renaming or removing it in the struct breaks the
// build here. The key is a plain string that the compiler cannot check: changing it changes the
// JSON, while renaming the member alone does not. A member added to the struct but not to its
// table draws no compile error from the table. The array has static storage, so a result that
// refers to it stays valid after table() returns. No semicolon follows a table because the macro
// expands to a complete function definition.
FV_TABLE(InstanceIdentity,
    Member<&InstanceIdentity::id>("id"),
    Member<&InstanceIdentity::name>("name"),
    Member<&InstanceIdentity::created_at>("created_at"),
    Member<&InstanceIdentity::updated_at>("updated_at"))

FV_TABLE(FolvSchemaRange,
    Member<&FolvSchemaRange::minimum_template_schema>("minimum_template_schema"),
    Member<&FolvSchemaRange::maximum_template_schema>("maximum_template_schema"))

FV_TABLE(Discovery,
    Member<&Discovery::instance>("instance"),
    Member<&Discovery::api_version>("api_version"),
    Member<&Discovery::server_version>("server_version"),
    Member<&Discovery::renderer_version>("renderer_version"),
    Member<&Discovery::renderer_api_version>("renderer_api_version"),
    Member<&Discovery::folv_schema>("folv_schema"),
    Member<&Discovery::folv_package_formats>("folv_package_formats"),
    Member<&Discovery::capabilities>("capabilities"))

FV_TABLE(Compatibility,
    Member<&Compatibility::compatible>("compatible"),
    Member<&Compatibility::reasons>("reasons"),
    Member<&Compatibility::warnings>("warnings"))

FV_TABLE(OrvaneSession,
    Member<&OrvaneSession::user_id>("user_id"),
    Member<&OrvaneSession::user_name>("user_name"),
    Member<&OrvaneSession::token_type>("token_type"),
    Member<&OrvaneSession::permissions>("permissions"),
    Member<&OrvaneSession::roles>("roles"),
    Member<&OrvaneSession::expires_at>("expires_at"),
    Member<&OrvaneSession::issued_at>("issued_at"),
    Member<&OrvaneSession::session_id>("session_id"),
    Member<&OrvaneSession::authenticated>("authenticated"))

FV_TABLE(OrvanePeerCertificate,
    Member<&OrvanePeerCertificate::subject>("subject"),
    Member<&OrvanePeerCertificate::issuer>("issuer"),
    Member<&OrvanePeerCertificate::not_before>("not_before"),
    Member<&OrvanePeerCertificate::not_after>("not_after"),
    Member<&OrvanePeerCertificate::dns_names>("dns_names"),
    Member<&OrvanePeerCertificate::sha256>("sha256"))

FV_TABLE(OrvaneTLS,
    Member<&OrvaneTLS::protocol>("protocol"),
    Member<&OrvaneTLS::cipher_suite>("cipher_suite"),
    Member<&OrvaneTLS::server_name>("server_name"),
    Member<&OrvaneTLS::verified>("verified"),
    Member<&OrvaneTLS::peer_certificate>("peer_certificate"))

FV_TABLE(ConnectionStatus,
    Member<&ConnectionStatus::profile>("profile"),
    Member<&ConnectionStatus::discovery>("discovery"),
    Member<&ConnectionStatus::health>("health"),
    Member<&ConnectionStatus::readiness>("readiness"),
    Member<&ConnectionStatus::tls>("tls", kOmit),
    Member<&ConnectionStatus::latency_ms>("latency_ms"),
    Member<&ConnectionStatus::checked_at>("checked_at"),
    Member<&ConnectionStatus::compatibility>("compatibility"),
    Member<&ConnectionStatus::session>("session", kOmit))

FV_TABLE(RenderJob,
    Member<&RenderJob::sequence>("sequence"),
    Member<&RenderJob::id>("id"),
    Member<&RenderJob::status>("status"),
    Member<&RenderJob::template_id>("template_id"),
    Member<&RenderJob::template_version>("template_version"),
    Member<&RenderJob::renderer_version>("renderer_version"),
    Member<&RenderJob::correlation_id>("correlation_id", kOmit),
    Member<&RenderJob::output_reference>("output_reference", kOmit),
    Member<&RenderJob::failure_code>("failure_code", kOmit),
    Member<&RenderJob::created_at>("created_at"),
    Member<&RenderJob::started_at>("started_at", kOmit),
    Member<&RenderJob::finished_at>("finished_at", kOmit),
    Member<&RenderJob::updated_at>("updated_at"))

FV_TABLE(AuditEvent,
    Member<&AuditEvent::sequence>("sequence"),
    Member<&AuditEvent::id>("id"),
    Member<&AuditEvent::occurred_at>("occurred_at"),
    Member<&AuditEvent::actor_type>("actor_type"),
    Member<&AuditEvent::actor_id>("actor_id", kOmit),
    Member<&AuditEvent::action>("action"),
    Member<&AuditEvent::resource_type>("resource_type"),
    Member<&AuditEvent::resource_id>("resource_id", kOmit),
    Member<&AuditEvent::outcome>("outcome"),
    Member<&AuditEvent::correlation_id>("correlation_id", kOmit),
    Member<&AuditEvent::metadata>("metadata", kOmit))

FV_TABLE(JobQueueSummary,
    Member<&JobQueueSummary::queued>("queued"),
    Member<&JobQueueSummary::processing>("processing"),
    Member<&JobQueueSummary::completed>("completed"),
    Member<&JobQueueSummary::failed>("failed"),
    Member<&JobQueueSummary::cancelled>("cancelled"),
    Member<&JobQueueSummary::total>("total"),
    Member<&JobQueueSummary::oldest_queued_at>("oldest_queued_at", kOmit))

FV_TABLE(APIClient,
    Member<&APIClient::id>("id"),
    Member<&APIClient::name>("name"),
    Member<&APIClient::token_prefix>("token_prefix"),
    Member<&APIClient::permissions>("permissions"),
    Member<&APIClient::created_at>("created_at"),
    Member<&APIClient::last_used_at>("last_used_at", kOmit),
    Member<&APIClient::revoked_at>("revoked_at", kOmit))

FV_TABLE(RenderJobPage,
    Member<&RenderJobPage::items>("items"),
    Member<&RenderJobPage::next_after>("next_after"))
FV_TABLE(AuditEventPage,
    Member<&AuditEventPage::items>("items"),
    Member<&AuditEventPage::next_after>("next_after"))
FV_TABLE(APIClientList,
    Member<&APIClientList::items>("items"))

FV_TABLE(CreateAPIClientInput,
    Member<&CreateAPIClientInput::name>("name"),
    Member<&CreateAPIClientInput::permissions>("permissions"))
FV_TABLE(CreatedAPIClient,
    Member<&CreatedAPIClient::client>("client"),
    Member<&CreatedAPIClient::token>("token"))

FV_TABLE(TemplateCollection,
    Member<&TemplateCollection::sequence>("sequence"),
    Member<&TemplateCollection::id>("id"),
    Member<&TemplateCollection::name>("name"),
    Member<&TemplateCollection::description>("description", kOmit),
    Member<&TemplateCollection::created_at>("created_at"),
    Member<&TemplateCollection::updated_at>("updated_at"),
    Member<&TemplateCollection::archived_at>("archived_at", kOmit))

FV_TABLE(OrganizationTemplate,
    Member<&OrganizationTemplate::sequence>("sequence"),
    Member<&OrganizationTemplate::id>("id"),
    Member<&OrganizationTemplate::collection_id>("collection_id"),
    Member<&OrganizationTemplate::name>("name"),
    Member<&OrganizationTemplate::description>("description", kOmit),
    Member<&OrganizationTemplate::created_at>("created_at"),
    Member<&OrganizationTemplate::updated_at>("updated_at"),
    Member<&OrganizationTemplate::archived_at>("archived_at", kOmit))

FV_TABLE(TemplateDraft,
    Member<&TemplateDraft::sequence>("sequence"),
    Member<&TemplateDraft::id>("id"),
    Member<&TemplateDraft::template_id>("template_id"),
    Member<&TemplateDraft::name>("name"),
    Member<&TemplateDraft::revision>("revision"),
    Member<&TemplateDraft::content_hash>("content_hash", kOmit),
    Member<&TemplateDraft::content_size>("content_size"),
    Member<&TemplateDraft::template_schema>("template_schema", kOmit),
    Member<&TemplateDraft::created_at>("created_at"),
    Member<&TemplateDraft::updated_at>("updated_at"))

FV_TABLE(TemplateVersion,
    Member<&TemplateVersion::sequence>("sequence"),
    Member<&TemplateVersion::id>("id"),
    Member<&TemplateVersion::template_id>("template_id"),
    Member<&TemplateVersion::version>("version"),
    Member<&TemplateVersion::content_hash>("content_hash"),
    Member<&TemplateVersion::content_size>("content_size"),
    Member<&TemplateVersion::template_schema>("template_schema"),
    Member<&TemplateVersion::renderer_version>("renderer_version"),
    Member<&TemplateVersion::published_by>("published_by"),
    Member<&TemplateVersion::published_at>("published_at"),
    Member<&TemplateVersion::source_draft_id>("source_draft_id"),
    Member<&TemplateVersion::source_revision>("source_revision"))

FV_TABLE(TemplatePublication,
    Member<&TemplatePublication::template_id>("template_id"),
    Member<&TemplatePublication::revision>("revision"),
    Member<&TemplatePublication::version_id>("version_id", kOmit),
    Member<&TemplatePublication::version>("version"),
    Member<&TemplatePublication::updated_at>("updated_at"))

FV_TABLE(TemplateLibraryResourceInput,
    Member<&TemplateLibraryResourceInput::name>("name"),
    Member<&TemplateLibraryResourceInput::description>("description", kOmit))
FV_TABLE(CreateTemplateDraftInput,
    Member<&CreateTemplateDraftInput::name>("name"))

FV_TABLE(TemplateCollectionPage,
    Member<&TemplateCollectionPage::items>("items"),
    Member<&TemplateCollectionPage::next_after>("next_after"))
FV_TABLE(OrganizationTemplatePage,
    Member<&OrganizationTemplatePage::items>("items"),
    Member<&OrganizationTemplatePage::next_after>("next_after"))
FV_TABLE(TemplateDraftPage,
    Member<&TemplateDraftPage::items>("items"),
    Member<&TemplateDraftPage::next_after>("next_after"))
FV_TABLE(TemplateVersionPage,
    Member<&TemplateVersionPage::items>("items"),
    Member<&TemplateVersionPage::next_after>("next_after"))

std::string TemplateContentJSON(const TemplateContent& c) { return base::JsonCompact(TemplateContentToJson(c)); }

// Builds the object key by key, because the bytes need encoding and two keys depend on their
// values. TemplateContentJSON turns the same object into compact text, so a change here reaches
// both forms. For the bytes "abc", an empty revision, the hash "h" and version 3, the object holds
// bytes "YWJj", content_hash "h" and version 3, with no revision key.
codec::Json TemplateContentToJson(const TemplateContent& c) {
  codec::Json j = codec::Json::object();
  // JSON strings hold Unicode text, and content may be arbitrary bytes, so it travels as Base64.
  // That makes it about a third longer: three bytes become four characters. Empty content still
  // gets its key, with an empty string.
  j["bytes"] = base::Base64Encode(c.bytes);
  // The test has to come before the subscript, since assigning through j["revision"] creates the
  // key. A reader sees an empty revision as a missing key, not as an empty string.
  if (!c.revision.empty()) j["revision"] = c.revision;
  // Written without a test, so an empty hash appears as an empty string and the key can be relied
  // on to be present.
  j["content_hash"] = c.content_hash;
  // Zero stands for no version here. Once written, a version of zero and an unset one look the
  // same, as both leave the key out.
  if (c.version != 0) j["version"] = c.version;
  return j;
}

// Gives the record as a JSON value, for a caller that wants to place it inside a larger document
// without writing text and parsing it again. The record is taken by const reference and stays
// unchanged.
template <class R>
base::Json ToJSONValue(const R& record) {
  return codec::toJson(record);
}

// Goes through ToJSONValue instead of asking the codec for text directly, so the text and value
// forms of a record cannot drift apart.
template <class R>
std::string ToJSON(const R& record) {
  return base::JsonCompact(ToJSONValue(record));
}

// Reads a record from JSON text. R appears only in the result, so the compiler cannot deduce it
// and a caller has to name it, as in FromJSON<RenderJob>(text); the two writers above deduce it
// from their argument.
template <class R>
base::Result<R> FromJSON(std::string_view text) {
  // The braces value-initialise the record, so a plain number or flag that decoding leaves alone
  // holds zero or its declared default, not an indeterminate value.
  R r{};
  // A failure leaves the function here with the codec's error. The record is local, so one that
  // was only partly filled never reaches the caller.
  FV_TRY(codec::decode(text, r));
  return r;
}

// The counterpart of FromJSON for a value that is already parsed, such as one member of a larger
// document. The caller keeps the value, which is only read.
template <class R>
base::Result<R> FromJSONValue(const base::Json& v) {
  R r{};
  // Uses decodeValue where FromJSON uses decode, with the same handling of failure: the caller
  // gets either a complete record or the error.
  FV_TRY(codec::decodeValue(v, r));
  return r;
}

// Explicitly instantiates the four conversions for one record type. Other source files see no
// template bodies, so without these lines their calls would compile but fail to link. The macro
// has to be used after the definitions above. A further conversion template needs its own line
// here, and the last line carries its own semicolon, so uses of the macro have none.
#define FV_INSTANTIATE(R)                                  \
  template std::string ToJSON<R>(const R&);                \
  template base::Json ToJSONValue<R>(const R&);            \
  template base::Result<R> FromJSON<R>(std::string_view); \
  template base::Result<R> FromJSONValue<R>(const base::Json&);
// The list follows the order of the tables, which makes a missing entry easy to spot. Records that
// also occur inside others, such as InstanceIdentity within Discovery, have their own line so that
// they can be converted alone. A type may be listed once; a second explicit instantiation of the
// same function is an error in C++. FV_INSTANTIATE(RenderJob), for example, yields ToJSON,
// ToJSONValue, FromJSON and FromJSONValue for RenderJob.
FV_INSTANTIATE(InstanceIdentity)
FV_INSTANTIATE(FolvSchemaRange)
FV_INSTANTIATE(Discovery)
FV_INSTANTIATE(Compatibility)
FV_INSTANTIATE(OrvaneSession)
FV_INSTANTIATE(OrvanePeerCertificate)
FV_INSTANTIATE(OrvaneTLS)
FV_INSTANTIATE(ConnectionStatus)
FV_INSTANTIATE(RenderJob)
FV_INSTANTIATE(AuditEvent)
FV_INSTANTIATE(JobQueueSummary)
FV_INSTANTIATE(APIClient)
FV_INSTANTIATE(RenderJobPage)
FV_INSTANTIATE(AuditEventPage)
FV_INSTANTIATE(APIClientList)
FV_INSTANTIATE(CreateAPIClientInput)
FV_INSTANTIATE(CreatedAPIClient)
FV_INSTANTIATE(TemplateCollection)
FV_INSTANTIATE(OrganizationTemplate)
FV_INSTANTIATE(TemplateDraft)
FV_INSTANTIATE(TemplateVersion)
FV_INSTANTIATE(TemplatePublication)
FV_INSTANTIATE(TemplateLibraryResourceInput)
FV_INSTANTIATE(CreateTemplateDraftInput)
FV_INSTANTIATE(TemplateCollectionPage)
FV_INSTANTIATE(OrganizationTemplatePage)
FV_INSTANTIATE(TemplateDraftPage)
FV_INSTANTIATE(TemplateVersionPage)

}  // namespace folivant::orvaneclient
