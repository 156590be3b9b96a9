#include "orvaneclient/records.h"

#include "orvaneclient/codec.h"

namespace folivant::orvaneclient {

namespace {
constexpr bool kOmit = true;
}

#define FV_TABLE(R) \
  const codec::Table<R>& R::table() { \
    static const codec::Table<R> t = codec::Table<R>()
#define FV_END \
    ;          \
    return t;  \
  }

FV_TABLE(InstanceIdentity)
    .F("id", &InstanceIdentity::id)
    .F("name", &InstanceIdentity::name)
    .F("created_at", &InstanceIdentity::created_at)
    .F("updated_at", &InstanceIdentity::updated_at) FV_END

FV_TABLE(FolvSchemaRange)
    .F("minimum_template_schema", &FolvSchemaRange::minimum_template_schema)
    .F("maximum_template_schema", &FolvSchemaRange::maximum_template_schema) FV_END

FV_TABLE(Discovery)
    .F("instance", &Discovery::instance)
    .F("api_version", &Discovery::api_version)
    .F("server_version", &Discovery::server_version)
    .F("renderer_version", &Discovery::renderer_version)
    .F("renderer_api_version", &Discovery::renderer_api_version)
    .F("folv_schema", &Discovery::folv_schema)
    .F("folv_package_formats", &Discovery::folv_package_formats)
    .F("capabilities", &Discovery::capabilities) FV_END

FV_TABLE(Compatibility)
    .F("compatible", &Compatibility::compatible)
    .F("reasons", &Compatibility::reasons)
    .F("warnings", &Compatibility::warnings) FV_END

FV_TABLE(OrvaneSession)
    .F("user_id", &OrvaneSession::user_id)
    .F("user_name", &OrvaneSession::user_name)
    .F("token_type", &OrvaneSession::token_type)
    .F("permissions", &OrvaneSession::permissions)
    .F("roles", &OrvaneSession::roles)
    .F("expires_at", &OrvaneSession::expires_at)
    .F("issued_at", &OrvaneSession::issued_at)
    .F("session_id", &OrvaneSession::session_id)
    .F("authenticated", &OrvaneSession::authenticated) FV_END

FV_TABLE(OrvanePeerCertificate)
    .F("subject", &OrvanePeerCertificate::subject)
    .F("issuer", &OrvanePeerCertificate::issuer)
    .F("not_before", &OrvanePeerCertificate::not_before)
    .F("not_after", &OrvanePeerCertificate::not_after)
    .F("dns_names", &OrvanePeerCertificate::dns_names)
    .F("sha256", &OrvanePeerCertificate::sha256) FV_END

FV_TABLE(OrvaneTLS)
    .F("protocol", &OrvaneTLS::protocol)
    .F("cipher_suite", &OrvaneTLS::cipher_suite)
    .F("server_name", &OrvaneTLS::server_name)
    .F("verified", &OrvaneTLS::verified)
    .F("peer_certificate", &OrvaneTLS::peer_certificate) FV_END

FV_TABLE(ConnectionStatus)
    .F("profile", &ConnectionStatus::profile)
    .F("discovery", &ConnectionStatus::discovery)
    .F("health", &ConnectionStatus::health)
    .F("readiness", &ConnectionStatus::readiness)
    .F("tls", &ConnectionStatus::tls, kOmit)
    .F("latency_ms", &ConnectionStatus::latency_ms)
    .F("checked_at", &ConnectionStatus::checked_at)
    .F("compatibility", &ConnectionStatus::compatibility)
    .F("session", &ConnectionStatus::session, kOmit) FV_END

FV_TABLE(RenderJob)
    .F("sequence", &RenderJob::sequence)
    .F("id", &RenderJob::id)
    .F("status", &RenderJob::status)
    .F("template_id", &RenderJob::template_id)
    .F("template_version", &RenderJob::template_version)
    .F("renderer_version", &RenderJob::renderer_version)
    .F("correlation_id", &RenderJob::correlation_id, kOmit)
    .F("output_reference", &RenderJob::output_reference, kOmit)
    .F("failure_code", &RenderJob::failure_code, kOmit)
    .F("created_at", &RenderJob::created_at)
    .F("started_at", &RenderJob::started_at, kOmit)
    .F("finished_at", &RenderJob::finished_at, kOmit)
    .F("updated_at", &RenderJob::updated_at) FV_END

FV_TABLE(AuditEvent)
    .F("sequence", &AuditEvent::sequence)
    .F("id", &AuditEvent::id)
    .F("occurred_at", &AuditEvent::occurred_at)
    .F("actor_type", &AuditEvent::actor_type)
    .F("actor_id", &AuditEvent::actor_id, kOmit)
    .F("action", &AuditEvent::action)
    .F("resource_type", &AuditEvent::resource_type)
    .F("resource_id", &AuditEvent::resource_id, kOmit)
    .F("outcome", &AuditEvent::outcome)
    .F("correlation_id", &AuditEvent::correlation_id, kOmit)
    .F("metadata", &AuditEvent::metadata, kOmit) FV_END

FV_TABLE(JobQueueSummary)
    .F("queued", &JobQueueSummary::queued)
    .F("processing", &JobQueueSummary::processing)
    .F("completed", &JobQueueSummary::completed)
    .F("failed", &JobQueueSummary::failed)
    .F("cancelled", &JobQueueSummary::cancelled)
    .F("total", &JobQueueSummary::total)
    .F("oldest_queued_at", &JobQueueSummary::oldest_queued_at, kOmit) FV_END

FV_TABLE(APIClient)
    .F("id", &APIClient::id)
    .F("name", &APIClient::name)
    .F("token_prefix", &APIClient::token_prefix)
    .F("permissions", &APIClient::permissions)
    .F("created_at", &APIClient::created_at)
    .F("last_used_at", &APIClient::last_used_at, kOmit)
    .F("revoked_at", &APIClient::revoked_at, kOmit) FV_END

FV_TABLE(RenderJobPage)
    .F("items", &RenderJobPage::items)
    .F("next_after", &RenderJobPage::next_after) FV_END
FV_TABLE(AuditEventPage)
    .F("items", &AuditEventPage::items)
    .F("next_after", &AuditEventPage::next_after) FV_END
FV_TABLE(APIClientList)
    .F("items", &APIClientList::items) FV_END

FV_TABLE(CreateAPIClientInput)
    .F("name", &CreateAPIClientInput::name)
    .F("permissions", &CreateAPIClientInput::permissions) FV_END
FV_TABLE(CreatedAPIClient)
    .F("client", &CreatedAPIClient::client)
    .F("token", &CreatedAPIClient::token) FV_END

FV_TABLE(TemplateCollection)
    .F("sequence", &TemplateCollection::sequence)
    .F("id", &TemplateCollection::id)
    .F("name", &TemplateCollection::name)
    .F("description", &TemplateCollection::description, kOmit)
    .F("created_at", &TemplateCollection::created_at)
    .F("updated_at", &TemplateCollection::updated_at)
    .F("archived_at", &TemplateCollection::archived_at, kOmit) FV_END

FV_TABLE(OrganizationTemplate)
    .F("sequence", &OrganizationTemplate::sequence)
    .F("id", &OrganizationTemplate::id)
    .F("collection_id", &OrganizationTemplate::collection_id)
    .F("name", &OrganizationTemplate::name)
    .F("description", &OrganizationTemplate::description, kOmit)
    .F("created_at", &OrganizationTemplate::created_at)
    .F("updated_at", &OrganizationTemplate::updated_at)
    .F("archived_at", &OrganizationTemplate::archived_at, kOmit) FV_END

FV_TABLE(TemplateDraft)
    .F("sequence", &TemplateDraft::sequence)
    .F("id", &TemplateDraft::id)
    .F("template_id", &TemplateDraft::template_id)
    .F("name", &TemplateDraft::name)
    .F("revision", &TemplateDraft::revision)
    .F("content_hash", &TemplateDraft::content_hash, kOmit)
    .F("content_size", &TemplateDraft::content_size)
    .F("template_schema", &TemplateDraft::template_schema, kOmit)
    .F("created_at", &TemplateDraft::created_at)
    .F("updated_at", &TemplateDraft::updated_at) FV_END

FV_TABLE(TemplateVersion)
    .F("sequence", &TemplateVersion::sequence)
    .F("id", &TemplateVersion::id)
    .F("template_id", &TemplateVersion::template_id)
    .F("version", &TemplateVersion::version)
    .F("content_hash", &TemplateVersion::content_hash)
    .F("content_size", &TemplateVersion::content_size)
    .F("template_schema", &TemplateVersion::template_schema)
    .F("renderer_version", &TemplateVersion::renderer_version)
    .F("published_by", &TemplateVersion::published_by)
    .F("published_at", &TemplateVersion::published_at)
    .F("source_draft_id", &TemplateVersion::source_draft_id)
    .F("source_revision", &TemplateVersion::source_revision) FV_END

FV_TABLE(TemplatePublication)
    .F("template_id", &TemplatePublication::template_id)
    .F("revision", &TemplatePublication::revision)
    .F("version_id", &TemplatePublication::version_id, kOmit)
    .F("version", &TemplatePublication::version)
    .F("updated_at", &TemplatePublication::updated_at) FV_END

FV_TABLE(TemplateLibraryResourceInput)
    .F("name", &TemplateLibraryResourceInput::name)
    .F("description", &TemplateLibraryResourceInput::description, kOmit) FV_END
FV_TABLE(CreateTemplateDraftInput)
    .F("name", &CreateTemplateDraftInput::name) FV_END

FV_TABLE(TemplateCollectionPage)
    .F("items", &TemplateCollectionPage::items)
    .F("next_after", &TemplateCollectionPage::next_after) FV_END
FV_TABLE(OrganizationTemplatePage)
    .F("items", &OrganizationTemplatePage::items)
    .F("next_after", &OrganizationTemplatePage::next_after) FV_END
FV_TABLE(TemplateDraftPage)
    .F("items", &TemplateDraftPage::items)
    .F("next_after", &TemplateDraftPage::next_after) FV_END
FV_TABLE(TemplateVersionPage)
    .F("items", &TemplateVersionPage::items)
    .F("next_after", &TemplateVersionPage::next_after) FV_END

std::string TemplateContentJSON(const TemplateContent& c) {
  codec::Json j = codec::Json::object();
  j["bytes"] = base::Base64Encode(c.bytes);
  if (!c.revision.empty()) j["revision"] = c.revision;
  j["content_hash"] = c.content_hash;
  if (c.version != 0) j["version"] = c.version;
  return base::JsonCompact(j);
}

template <class R>
std::string ToJSON(const R& record) {
  return base::JsonCompact(R::table().Write(record));
}

template <class R>
base::Result<R> FromJSON(std::string_view text) {
  R r{};
  FV_TRY(codec::decode(text, r));
  return r;
}

#define FV_INSTANTIATE(R)                          \
  template std::string ToJSON<R>(const R&); \
  template base::Result<R> FromJSON<R>(std::string_view);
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
