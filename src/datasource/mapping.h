// Field mapping: source columns to template field paths.
//
// A FieldMapping maps a column name to a dotted target path ("customer.name");
// a blank target leaves the column unmapped. ApplyMapping builds the merge
// record of one source record; TemplateFields lists the paths a template can
// receive; AutoMap proposes a mapping by comparing normalised names.
//
// Thread safety: pure functions.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "base/value.h"

namespace folivant::tmpl {
struct Template;
}

namespace folivant::datasource {

using FieldMapping = std::map<std::string, std::string>;

// A new record: the source's columns (dotted names nested), then every
// mapped column the record holds set at its trimmed target, in order of
// target and then column name, so longer paths replace shorter ones.
base::Record ApplyMapping(const base::Record& record, const FieldMapping& mapping);

// The field paths of a template without repeats: the data schema depth first
// (names sorted, `fields` before `item`), then each element's binding field
// and its table columns as "<binding>.<column>" (a column's placeholders as
// "<binding>.<path>"), then, in page and element order, the paths the
// elements' placeholders and conditions name.
std::vector<std::string> TemplateFields(const tmpl::Template& t);

// The record paths an expression names, in order, with repeats: every
// identifier that is not called, not a literal (null, true, false) and not a
// "$" name; string literals skipped.
void ExpressionFields(std::string_view expression, std::vector<std::string>& out);
// The same over each "{{...}}" of a text.
void PlaceholderFields(std::string_view text, std::vector<std::string>& out);

// For each column, the field whose whole path, or else whose last piece,
// matches the column's normalised name; unmatched columns get no entry.
// Among fields sharing a last piece the first one under "customer" wins (a
// column "City" is the recipient's), else the first.
FieldMapping AutoMap(const std::vector<std::string>& columns, const tmpl::Template& t);
// The same over a list of field paths (as TemplateFields answers them).
FieldMapping AutoMapFields(const std::vector<std::string>& columns,
                           const std::vector<std::string>& fields);

// JSON forms: {"column":"target",...}.
[[nodiscard]] base::Result<FieldMapping> ParseFieldMapping(std::string_view json);
// The same from a JSON value already read (its compact text held to the
// same size).
[[nodiscard]] base::Result<FieldMapping> ReadFieldMapping(const nlohmann::ordered_json& v);

}  // namespace folivant::datasource
