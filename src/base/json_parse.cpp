// The JSON reader: size limit first, then nlohmann's parser with a callback
// that turns every number into a double (as Go decodes into interface{}) and
// caps nesting depth.
#include <cmath>
#include <string>

#include "base/bytes.h"
#include "base/json.h"
#include "base/json_value.h"

namespace folivant::base {

namespace {

struct TooDeep {};

// nlohmann's message reads "[json.exception.parse_error.101] parse error at
// line 1, column 5: syntax error while parsing value - ..."; keep the part
// after the position, which we report as a byte offset instead.
std::string Detail(const char* what) {
  std::string_view s(what);
  if (auto p = s.find("] "); p != std::string_view::npos) s.remove_prefix(p + 2);
  if (auto p = s.find("column "); p != std::string_view::npos) {
    if (auto q = s.find(": ", p); q != std::string_view::npos) s.remove_prefix(q + 2);
  }
  return std::string(s);
}

}  // namespace

std::string JsonSyntaxError::Error() const {
  return "invalid JSON at byte " + std::to_string(offset) + ": " + detail;
}

Result<Json> ParseJson(std::string_view text, std::size_t limit) {
  if (text.size() > limit) {
    return Errorf("%w: %d bytes, limit %d", ErrJSONTooLarge, static_cast<uint64_t>(text.size()),
                  static_cast<uint64_t>(limit));
  }
  // Go's decoder replaces invalid UTF-8 in strings with U+FFFD; nlohmann
  // rejects it, so repair first (outside strings it stays a syntax error).
  std::string repaired;
  if (!ValidUTF8(text)) {
    repaired = ToValidUTF8(text);
    text = repaired;
  }
  auto callback = [](int depth, Json::parse_event_t event, Json& parsed) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= static_cast<int>(kJsonMaxDepth)) {
      throw TooDeep{};
    }
    if (event == Json::parse_event_t::value && (parsed.is_number_integer() || parsed.is_number_unsigned())) {
      parsed = parsed.get<double>();
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                       /*ignore_comments=*/false);
  } catch (const Json::parse_error& e) {
    return MakeTyped(JsonSyntaxError{e.byte, Detail(e.what())});
  } catch (const Json::exception& e) {
    // Number overflow ("1e400") and the like.
    return Error("invalid JSON: " + Detail(e.what()));
  } catch (const TooDeep&) {
    return Error("invalid JSON: exceeded max depth");
  }
}

}  // namespace folivant::base
