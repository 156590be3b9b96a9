// The JSON reader: the whole file (at most the size limit), one parse, the
// record array found by a few well-known keys.
#include "base/gotext.h"
#include "base/json_value.h"
#include "base/value_json.h"
#include "datasource/readers_p.h"
#include "safepath/safepath.h"

#include <set>

namespace folivant::datasource::internal {
namespace {

base::Result<std::vector<const base::Json*>> extractRecordArray(const base::Json& root) {
  std::vector<const base::Json*> out;
  if (root.is_array()) {
    for (const base::Json& e : root) out.push_back(&e);
    return out;
  }
  if (root.is_object()) {
    for (const char* key : {"records", "data", "rows", "items"}) {
      auto it = root.find(key);
      if (it != root.end() && it->is_array()) {
        for (const base::Json& e : *it) out.push_back(&e);
        return out;
      }
    }
    out.push_back(&root);
    return out;
  }
  return base::Errorf("%w: json root must be an array or object, got %s", ErrInvalidSourceConfig,
                      base::ValueFromJson(root).TypeName());
}

}  // namespace

base::Result<DataSourcePtr> openJSON(const SourceConfig& config) {
  if (config.path.empty()) {
    return base::Errorf("%w: json source requires a file path", ErrInvalidSourceConfig);
  }
  auto bytes = safepath::ReadFileLimit(config.path, kMaxFileSize);
  if (!bytes) return base::Wrap(bytes.error(), "read json");
  // A byte-order mark is not JSON, so it is refused (the parser underneath
  // would skip it quietly).
  if (bytes->starts_with("\xEF\xBB\xBF")) {
    return base::Errorf("%w: parse json: invalid character %s looking for beginning of value",
                        ErrInvalidSourceConfig, base::QuoteRune(0xEF));
  }
  auto root = base::ParseJson(*bytes, static_cast<std::size_t>(kMaxFileSize));
  if (!root) return base::Errorf("%w: parse json: %v", ErrInvalidSourceConfig, root.error());
  FV_ASSIGN_OR_RETURN(auto elements, extractRecordArray(*root));

  std::vector<base::Record> records;
  records.reserve(elements.size());
  std::vector<std::string> columns;
  std::set<std::string, std::less<>> seen;
  for (const base::Json* e : elements) {
    base::Value v = base::ValueFromJson(*e);
    base::Record r;
    if (v.kind() == base::Value::Kind::Map) {
      r = v.AsMap();
    } else {
      r.emplace("value", std::move(v));
    }
    for (const auto& [k, _] : r) {
      if (seen.insert(k).second) columns.push_back(k);
    }
    records.push_back(std::move(r));
  }
  return DataSourcePtr(std::make_shared<MemorySource>(std::move(columns), std::move(records)));
}

}  // namespace folivant::datasource::internal
