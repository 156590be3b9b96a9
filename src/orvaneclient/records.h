// The records exchanged with an Orvane instance: the connection check's
// result, render jobs and management views, and the template library.
//
// JSON keys are the field names (snake_case). Reading a reply takes every
// listed key, ignores the rest and leaves missing keys empty; "optional"
// fields are left out when the program writes the record and they are empty.
// Times keep the offset they arrived with (see Timestamp).
//
// Thread safety: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "orvaneclient/profile.h"

namespace folivant::base::jsonrec {
template <class Rules, class T>
struct Field;
}  // namespace folivant::base::jsonrec

namespace folivant::orvaneclient {

namespace codec {
struct Rules;
template <class T>
using Fields = std::span<const base::jsonrec::Field<Rules, T>>;
}  // namespace codec

// A JSON value carried through unread, as compact text (empty: absent).
struct RawJSON {
  std::string text;
};

// The records' JSON codecs. Every record type R below declares
// `static codec::Fields<R> table();`, its field table (codec.h).
#define FV_ORVANE_RECORD(R) static codec::Fields<R> table()

// ---- connection check ------------------------------------------------------------
struct InstanceIdentity {
  std::string id, name;
  Timestamp created_at, updated_at;
  FV_ORVANE_RECORD(InstanceIdentity);
};

struct FolvSchemaRange {
  std::string minimum_template_schema, maximum_template_schema;
  FV_ORVANE_RECORD(FolvSchemaRange);
};

struct Discovery {
  InstanceIdentity instance;
  std::string api_version, server_version, renderer_version, renderer_api_version;
  FolvSchemaRange folv_schema;
  std::optional<std::vector<std::string>> folv_package_formats;  // null when the instance sent none
  std::optional<std::vector<std::string>> capabilities;
  FV_ORVANE_RECORD(Discovery);
};

struct Compatibility {
  bool compatible = true;
  std::vector<std::string> reasons;   // [] rather than null
  std::vector<std::string> warnings;  // always []
  FV_ORVANE_RECORD(Compatibility);
};

struct OrvaneSession {
  std::string user_id, user_name, token_type;
  std::vector<std::string> permissions, roles;  // never null
  std::string expires_at, issued_at;            // as the headers carried them
  std::string session_id;
  bool authenticated = false;
  FV_ORVANE_RECORD(OrvaneSession);
};

struct OrvanePeerCertificate {
  std::string subject, issuer, not_before, not_after;
  std::optional<std::vector<std::string>> dns_names;  // null when the certificate has none
  std::string sha256;
  FV_ORVANE_RECORD(OrvanePeerCertificate);
};

struct OrvaneTLS {
  std::string protocol, cipher_suite, server_name;
  bool verified = false;
  OrvanePeerCertificate peer_certificate;
  FV_ORVANE_RECORD(OrvaneTLS);
};

struct ConnectionStatus {
  Profile profile;
  Discovery discovery;
  std::string health, readiness;
  std::optional<OrvaneTLS> tls;  // omitted without TLS
  int64_t latency_ms = 0;
  Timestamp checked_at;
  Compatibility compatibility;
  std::optional<OrvaneSession> session;  // omitted without session facts
  FV_ORVANE_RECORD(ConnectionStatus);
};

// ---- render jobs and management ---------------------------------------------------
struct RenderJob {
  uint64_t sequence = 0;
  std::string id, status, template_id;
  uint64_t template_version = 0;
  std::string renderer_version;
  std::string correlation_id, output_reference, failure_code;  // optional
  Timestamp created_at;
  std::optional<Timestamp> started_at, finished_at;
  Timestamp updated_at;
  FV_ORVANE_RECORD(RenderJob);
};

struct AuditEvent {
  uint64_t sequence = 0;
  std::string id;
  Timestamp occurred_at;
  std::string actor_type, actor_id, action, resource_type, resource_id, outcome, correlation_id;
  RawJSON metadata;  // optional
  FV_ORVANE_RECORD(AuditEvent);
};

struct JobQueueSummary {
  int64_t queued = 0, processing = 0, completed = 0, failed = 0, cancelled = 0, total = 0;
  std::optional<Timestamp> oldest_queued_at;
  FV_ORVANE_RECORD(JobQueueSummary);
};

struct APIClient {
  std::string id, name, token_prefix;
  std::optional<std::vector<std::string>> permissions;
  Timestamp created_at;
  std::optional<Timestamp> last_used_at, revoked_at;
  FV_ORVANE_RECORD(APIClient);
};

struct RenderJobPage {
  std::optional<std::vector<RenderJob>> items;
  uint64_t next_after = 0;
  FV_ORVANE_RECORD(RenderJobPage);
};
struct AuditEventPage {
  std::optional<std::vector<AuditEvent>> items;
  uint64_t next_after = 0;
  FV_ORVANE_RECORD(AuditEventPage);
};
struct APIClientList {
  std::optional<std::vector<APIClient>> items;
  FV_ORVANE_RECORD(APIClientList);
};

struct CreateAPIClientInput {
  std::string name;
  std::optional<std::vector<std::string>> permissions;  // null when none was given
  FV_ORVANE_RECORD(CreateAPIClientInput);
};
struct CreatedAPIClient {
  APIClient client;
  std::string token;
  FV_ORVANE_RECORD(CreatedAPIClient);
};

// ---- template library ------------------------------------------------------------
struct TemplateCollection {
  uint64_t sequence = 0;
  std::string id, name, description;
  Timestamp created_at, updated_at;
  std::optional<Timestamp> archived_at;
  FV_ORVANE_RECORD(TemplateCollection);
};
struct OrganizationTemplate {
  uint64_t sequence = 0;
  std::string id, collection_id, name, description;
  Timestamp created_at, updated_at;
  std::optional<Timestamp> archived_at;
  FV_ORVANE_RECORD(OrganizationTemplate);
};
struct TemplateDraft {
  uint64_t sequence = 0;
  std::string id, template_id, name, revision, content_hash;
  int64_t content_size = 0;
  std::string template_schema;
  Timestamp created_at, updated_at;
  FV_ORVANE_RECORD(TemplateDraft);
};
struct TemplateVersion {
  uint64_t sequence = 0;
  std::string id, template_id;
  uint64_t version = 0;
  std::string content_hash;
  int64_t content_size = 0;
  std::string template_schema, renderer_version, published_by;
  Timestamp published_at;
  std::string source_draft_id, source_revision;
  FV_ORVANE_RECORD(TemplateVersion);
};
struct TemplatePublication {
  std::string template_id, revision, version_id;
  uint64_t version = 0;
  Timestamp updated_at;
  FV_ORVANE_RECORD(TemplatePublication);
};
// Built from a package download, never parsed from JSON; `bytes` is written
// as standard base64.
struct TemplateContent {
  std::string bytes;
  std::string revision;
  std::string content_hash;
  uint64_t version = 0;
};
std::string TemplateContentJSON(const TemplateContent& c);
nlohmann::ordered_json TemplateContentToJson(const TemplateContent& c);

struct TemplateLibraryResourceInput {
  std::string name, description;
  FV_ORVANE_RECORD(TemplateLibraryResourceInput);
};
struct CreateTemplateDraftInput {
  std::string name;
  FV_ORVANE_RECORD(CreateTemplateDraftInput);
};

struct TemplateCollectionPage {
  std::optional<std::vector<TemplateCollection>> items;
  uint64_t next_after = 0;
  FV_ORVANE_RECORD(TemplateCollectionPage);
};
struct OrganizationTemplatePage {
  std::optional<std::vector<OrganizationTemplate>> items;
  uint64_t next_after = 0;
  FV_ORVANE_RECORD(OrganizationTemplatePage);
};
struct TemplateDraftPage {
  std::optional<std::vector<TemplateDraft>> items;
  uint64_t next_after = 0;
  FV_ORVANE_RECORD(TemplateDraftPage);
};
struct TemplateVersionPage {
  std::optional<std::vector<TemplateVersion>> items;
  uint64_t next_after = 0;
  FV_ORVANE_RECORD(TemplateVersionPage);
};

// Compact JSON of any record above, and the reading of one from JSON text
// (for files given on the command line and for tests).
template <class R>
std::string ToJSON(const R& record);
// The same as a JSON value, which ToJSON writes as text.
template <class R>
nlohmann::ordered_json ToJSONValue(const R& record);
template <class R>
base::Result<R> FromJSON(std::string_view text);
// The reading of one from a JSON value already read, as from its text.
template <class R>
base::Result<R> FromJSONValue(const nlohmann::ordered_json& v);

}  // namespace folivant::orvaneclient
