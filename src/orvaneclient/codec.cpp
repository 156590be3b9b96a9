/*
 * Turns JSON text into record fields and back, under one set of reading rules. Text goes through
 * parse, which limits nesting before it builds a tree; the table-driven reader then calls the Read
 * overloads for leaf types and Mismatch for the wrong kind of value. Failures come back as error
 * values worded by typeError, so the wording stays the same across types.
 */
#include "orvaneclient/codec.h"

#include "base/utf8.h"

namespace folivant::orvaneclient::codec {

// An empty key means the value is the whole text, as decode passes it, so the message names no
// field.
base::Error typeError(std::string_view key, std::string_view want) {
  if (key.empty()) return base::Errorf("json: cannot unmarshal into a value that is not %s", want);
  return base::Errorf("json: cannot unmarshal field %q: want %s", key, want);
}

base::Error Rules::Mismatch(const Json&, const At& at, base::jsonrec::Want want) {
  using base::jsonrec::Want;
  switch (want) {
    case Want::kText: return typeError(at.key, "string");
    case Want::kNumber: return typeError(at.key, "float64");
    case Want::kInteger: return typeError(at.key, "int64");
    case Want::kBoolean: return typeError(at.key, "bool");
    case Want::kList: return typeError(at.key, "array");
    case Want::kObject: break;
  }
  return typeError(at.key, "object");
}

// Returns a pointer into obj, or null when no key matches; it is valid only while obj lives
// unchanged. The scan runs to the end because a later match replaces an earlier one.
const Json* member(const Json& obj, std::string_view key) {
  const Json* found = nullptr;
  std::string want = base::ToLower(key);
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (base::ToLower(it.key()) == want) found = &it.value();
  }
  return found;
}

base::Status Rules::Read(const Json& j, const At& at, uint64_t& out) {
  if (!base::jsonrec::UnsignedOf(j, out)) return base::Unexpected(typeError(at.key, "uint64"));
  return base::Ok();
}

base::Status Rules::Read(const Json& j, const At& at, int64_t& out) {
  if (!base::jsonrec::IntegerOf(j, out)) return base::Unexpected(typeError(at.key, "int64"));
  return base::Ok();
}

// A string that is not a time fails with Timestamp::Parse's own error, which does not go through
// typeError.
base::Status Rules::Read(const Json& j, const At& at, Timestamp& out) {
  if (!j.is_string()) return base::Unexpected(typeError(at.key, "time"));
  FV_ASSIGN_OR_RETURN(out, Timestamp::Parse(j.get<std::string>()));
  return base::Ok();
}

// Empty or unparsable text is written as null, so one bad raw value does not fail the whole
// record.
Json Rules::Write(const RawJSON& v) {
  if (v.text.empty()) return Json(nullptr);
  base::Result<Json> j = parse(v.text);
  return j ? *j : Json(nullptr);
}

// Stores a compact rendering of the value, so the spacing of the source text is not kept.
base::Status Rules::Read(const Json& j, const At&, RawJSON& out) {
  out.text = base::JsonCompact(j);
  return base::Ok();
}

base::Result<Json> parse(std::string_view text) {
  // Nesting is checked before parsing, so hostile depth costs nothing.
  std::size_t depth = 0;
  // Brackets inside strings must not count: "[[" in quotes adds no depth, and an escaped quote
  // does not end the string.
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Depth equal to kJsonMaxDepth still passes; one more opening bracket fails.
      if (++depth > base::kJsonMaxDepth) return base::Error("json: exceeded max depth");
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Closers are not matched by kind here, and a stray one at depth 0 is left for the parser to
      // reject.
      --depth;
    }
  }
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    if (base::TrimSpace(text).empty()) return base::Error("unexpected end of JSON input");
    return base::Error("invalid JSON");
  }
  return j;
}

}  // namespace folivant::orvaneclient::codec
