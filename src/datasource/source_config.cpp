// The configuration record's JSON form. Writing never carries the connection
// string or the password: the JSON of a configuration ends up in logs, error
// reports and saved interface state.
#include "base/json_record.h"
#include "base/json_value.h"
#include "datasource/cell_values.h"
#include "datasource/datasource.h"

namespace folivant::datasource {
namespace {

using base::Json;
using base::jsonrec::Field;
using base::jsonrec::Member;
using base::jsonrec::Omit;
using base::jsonrec::Want;
using base::jsonrec::Where;

// Inclusive, and 0 is accepted too. portError spells the number out in its text, so the two must
// change together.
constexpr int64_t kMaxPort = 65535;

// A member missing or null leaves the field as it was.
struct Rules {
  using At = Where;
  // The integer case ignores at.key and answers with the port's message; another integer field in
  // the table would need a case of its own.
  static base::Error Mismatch(const Json&, const At& at, Want want) {
    switch (want) {
      case Want::kObject: return base::Errorf("%w: expected a JSON object", ErrInvalidSourceConfig);
      case Want::kBoolean: return base::Errorf("%w: %s must be a boolean", ErrInvalidSourceConfig, at.key);
      case Want::kInteger: return portError();
      default: return base::Errorf("%w: %s must be a string", ErrInvalidSourceConfig, at.key);
    }
  }
  // Shared by a port of the wrong JSON type and one out of range, so both give the same message.
  static base::Error portError() {
    return base::Errorf("%w: port must be an integer from 0 to 65535", ErrInvalidSourceConfig);
  }
};

// "dsn" and "password" are read; the writer clears them first, so they are
// never written.
constexpr Field<Rules, SourceConfig> kSourceConfig[] = {
    Member<&SourceConfig::type>("type"),
    Member<&SourceConfig::path>("path", Omit::kEmpty),
    Member<&SourceConfig::delimiter>("delimiter", Omit::kEmpty),
    Member<&SourceConfig::hasHeader>("hasHeader", Omit::kEmpty),
    Member<&SourceConfig::encoding>("encoding", Omit::kEmpty),
    Member<&SourceConfig::sheet>("sheet", Omit::kEmpty),
    Member<&SourceConfig::driver>("driver", Omit::kEmpty),
    Member<&SourceConfig::host>("host", Omit::kEmpty),
    Member<&SourceConfig::port>("port", Omit::kEmpty),
    Member<&SourceConfig::database>("database", Omit::kEmpty),
    Member<&SourceConfig::user>("user", Omit::kEmpty),
    Member<&SourceConfig::query>("query", Omit::kEmpty),
    Member<&SourceConfig::dsn>("dsn", Omit::kEmpty),
    Member<&SourceConfig::password>("password", Omit::kEmpty),
    Member<&SourceConfig::numberFormat>("numberFormat", Omit::kEmpty),
};
base::jsonrec::Table<Rules, SourceConfig> JsonFields(base::jsonrec::Tag<Rules, SourceConfig>) {
  return kSourceConfig;
}

// 1,048,576 bytes, applied both to JSON text and to JSON that is already parsed.
constexpr std::size_t kMaxSourceConfigBytes = 1 << 20;

// The last step of both public readers. Read reports members of the wrong type; ranges and formats
// are checked after it, on the filled record: a port of 70000 is an integer, so it is refused only
// here.
base::Result<SourceConfig> readSourceConfig(const base::Json& j) {
  SourceConfig c;
  FV_TRY(base::jsonrec::Read<Rules>(j, Where{}, c));
  if (c.port < 0 || c.port > kMaxPort) return Rules::portError();
  // The parsed format is thrown away. The configuration keeps the text as written, and readerOf
  // parses it again on opening.
  if (!numberFormatOf(c.numberFormat)) {
    return base::Errorf("%w: numberFormat must be \"plain\" or a regional format tag such as \"de-DE\", got %q",
                        ErrInvalidSourceConfig, c.numberFormat);
  }
  return c;
}

}  // namespace

base::Result<SourceConfig> ParseSourceConfig(std::string_view json) {
  auto parsed = base::ParseJson(json, kMaxSourceConfigBytes);
  // The parser's error goes in as text, behind ErrInvalidSourceConfig, so callers can test for
  // that one error whatever went wrong.
  if (!parsed) return base::Errorf("%w: %v", ErrInvalidSourceConfig, parsed.error());
  return readSourceConfig(*parsed);
}

base::Result<SourceConfig> ReadSourceConfig(const base::Json& j) {
  // Holds a value parsed elsewhere to the same limit as ParseSourceConfig before any field is
  // read.
  if (auto st = base::JsonWithinLimit(j, kMaxSourceConfigBytes); !st) {
    return base::Errorf("%w: %v", ErrInvalidSourceConfig, st.error());
  }
  return readSourceConfig(j);
}

std::string SourceConfigJSON(const SourceConfig& c) {
  // Works on a copy, so the caller's configuration keeps its credentials. Once emptied, both
  // members drop out of the output altogether, because their table entries carry Omit::kEmpty.
  SourceConfig shown = c;
  shown.dsn.clear();
  shown.password.clear();
  return base::JsonCompact(base::jsonrec::Write<Rules>(shown));
}

}  // namespace folivant::datasource
