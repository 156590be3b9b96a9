// The JSON form of the element, page and page-settings records (part of the
// template format). Heavy: includes nlohmann/json through base/json_value.h;
// include from .cpp files only.
//
// Writing follows the documented key order; keys marked omit-empty are left
// out when they hold their empty value (empty text, 0, false, an absent
// optional, an empty list or map); every `Style` key is omit-empty, so the
// default style writes exactly 11 keys. Keys are snake_case except "zIndex".
//
// Reading ignores unknown keys and reads null as "leave empty"; a member of
// the wrong JSON kind fails the whole reading with the reader's error (see
// json_decode.h). An element whose "visible" is absent or null is visible;
// an explicit false stays false.
//
// Thread safety: stateless functions; use from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/json_value.h"
#include "models/element.h"
#include "models/page.h"
#include "models/page_settings.h"

namespace folivant::models {

base::Json StyleToJson(const Style& s);
[[nodiscard]] base::Result<Style> StyleFromJson(const base::Json& v);

base::Json ElementToJson(const Element& e);
[[nodiscard]] base::Result<Element> ElementFromJson(const base::Json& v);

base::Json PageToJson(const Page& p);
[[nodiscard]] base::Result<Page> PageFromJson(const base::Json& v);

base::Json PageSettingsToJson(const PageSettings& s);
[[nodiscard]] base::Result<PageSettings> PageSettingsFromJson(const base::Json& v);

base::Json MarginsToJson(const Margins& m);
// A page-size row with its camelCase keys.
base::Json PageSizeDefToJson(const PageSizeDef& d);

// Text forms (compact JSON); parsing is limited to kMaxElementJSONBytes.
inline constexpr std::size_t kMaxElementJSONBytes = 256u * 1024 * 1024;
std::string ElementJSON(const Element& e);
[[nodiscard]] base::Result<Element> ParseElementJSON(std::string_view text);

}  // namespace folivant::models
