// The configuration record's JSON form. Writing never carries the connection
// string or the password: the JSON of a configuration ends up in logs, error
// reports and saved interface state.
#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "base/json_value.h"
#include "datasource/datasource.h"

namespace folivant::datasource {
namespace {

base::Status readText(const base::Json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return base::Ok();
  if (!it->is_string()) {
    return base::Unexpected(base::Errorf("%w: %s must be a string", ErrInvalidSourceConfig, key));
  }
  out = it->get<std::string>();
  return base::Ok();
}

}  // namespace

constexpr std::size_t kMaxSourceConfigBytes = 1 << 20;
static base::Result<SourceConfig> readSourceConfig(const base::Json& j);

base::Result<SourceConfig> ParseSourceConfig(std::string_view json) {
  auto parsed = base::ParseJson(json, kMaxSourceConfigBytes);
  if (!parsed) return base::Errorf("%w: %v", ErrInvalidSourceConfig, parsed.error());
  return readSourceConfig(*parsed);
}

base::Result<SourceConfig> ReadSourceConfig(const base::Json& j) {
  if (auto st = base::JsonWithinLimit(j, kMaxSourceConfigBytes); !st) {
    return base::Errorf("%w: %v", ErrInvalidSourceConfig, st.error());
  }
  return readSourceConfig(j);
}

static base::Result<SourceConfig> readSourceConfig(const base::Json& j) {
  if (!j.is_object()) return base::Errorf("%w: expected a JSON object", ErrInvalidSourceConfig);
  SourceConfig c;
  FV_TRY(readText(j, "type", c.type));
  FV_TRY(readText(j, "path", c.path));
  FV_TRY(readText(j, "delimiter", c.delimiter));
  if (auto it = j.find("hasHeader"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) return base::Errorf("%w: hasHeader must be a boolean", ErrInvalidSourceConfig);
    c.hasHeader = it->get<bool>();
  }
  FV_TRY(readText(j, "sheet", c.sheet));
  FV_TRY(readText(j, "driver", c.driver));
  FV_TRY(readText(j, "host", c.host));
  if (auto it = j.find("port"); it != j.end() && !it->is_null()) {
    const double p = it->is_number() ? it->get<double>() : -1;
    const std::optional<int64_t> port = base::FloatToInt<int64_t>(p);
    if (!it->is_number() || !port || p != static_cast<double>(*port) || *port < 0 || *port > 65535) {
      return base::Errorf("%w: port must be an integer from 0 to 65535", ErrInvalidSourceConfig);
    }
    c.port = *port;
  }
  FV_TRY(readText(j, "database", c.database));
  FV_TRY(readText(j, "user", c.user));
  FV_TRY(readText(j, "query", c.query));
  FV_TRY(readText(j, "dsn", c.dsn));
  FV_TRY(readText(j, "password", c.password));
  return c;
}

std::string SourceConfigJSON(const SourceConfig& c) {
  base::Json j = base::Json::object();
  j["type"] = c.type;
  base::SetIfNotEmpty(j, "path", c.path);
  base::SetIfNotEmpty(j, "delimiter", c.delimiter);
  if (c.hasHeader) j["hasHeader"] = *c.hasHeader;
  base::SetIfNotEmpty(j, "sheet", c.sheet);
  base::SetIfNotEmpty(j, "driver", c.driver);
  base::SetIfNotEmpty(j, "host", c.host);
  if (c.port != 0) j["port"] = c.port;
  base::SetIfNotEmpty(j, "database", c.database);
  base::SetIfNotEmpty(j, "user", c.user);
  base::SetIfNotEmpty(j, "query", c.query);
  // "dsn" and "password" are deliberately never written.
  return base::JsonCompact(j);
}

}  // namespace folivant::datasource
