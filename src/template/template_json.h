// The template format: the JSON form of the Template record that the store,
// the .folv package, crash-recovery snapshots, the remote service and the
// built-in library all carry.
//
// Keys in record order: id, name, category, version, locale (omitted when
// empty), format_locale (omitted when empty), created_at, updated_at,
// metadata, settings, pages, data_schema, palette, builtin, builtin_rev,
// fonts, default_font_ref (the last six omitted when empty). Times are RFC
// 3339 with their own offset; null reads as the zero time. The font bundle is
// never written or read.
//
// A `DataSchemaField` that has no type, fields or item after reading is read
// again as a bare object of members, which become its `fields` when there is
// at least one.
//
// Thread safety: stateless functions; use from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "template/template.h"

namespace folivant::tmpl {

// Nesting of data schema fields a reader accepts (deeper input is refused
// rather than read recursively without bound).
inline constexpr int kMaxDataSchemaDepth = 64;

// The template as JSON text: two-space indented (the store's form) or compact
// (the form inside packages).
std::string TemplateJSON(const Template& t, bool indent);
// The same as a JSON value, which TemplateJSON writes as text.
nlohmann::ordered_json TemplateToJson(const Template& t);

// Reads a template from JSON text of at most kMaxTemplatePayloadBytes. A
// member of the wrong kind, or a time that is not RFC 3339, fails the whole
// reading with the reader's error.
[[nodiscard]] base::Result<Template> ParseTemplateJSON(std::string_view text);
// The same from a JSON value already read (its compact text held to the
// same size), for callers that hold the template inside a larger value.
[[nodiscard]] base::Result<Template> ReadTemplateJSON(const nlohmann::ordered_json& v);

// A data schema field from JSON text (the reading rule above).
[[nodiscard]] base::Result<DataSchemaField> ParseDataSchemaFieldJSON(std::string_view text);
std::string DataSchemaFieldJSON(const DataSchemaField& f);

}  // namespace folivant::tmpl
