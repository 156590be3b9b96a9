// Line-breaking items and breaks as JSON, shared by `fvdev text break` and
// `fvdev render fixed-break`:
//   items  [{"t":"Box"|"Glue"|"Penalty","w","y","z","p","f","n"}] (missing keys 0/false, "t" Box)
//   breaks [{"position","width","stretch","shrink","ratio"}]
#pragma once

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_value.h"
#include "canvas/text/item.h"

namespace folivant::fvdev {

// Item lists are read whole, at most this large.
inline constexpr std::size_t kItemsLimit = std::size_t{16} << 20;

// Writes all seven keys even when they hold defaults, under the same names readItems looks up, so
// a key renamed here must be renamed there too. The "t" text comes from Type.String(), and
// readItems takes it back only if it is one of its three names.
inline base::Json itemJson(const canvas::text::Item& it) {
  return base::Json{{"t", it.Type.String()}, {"w", it.Width},   {"y", it.Stretch}, {"z", it.Shrink},
                    {"p", it.Penalty},       {"f", it.Flagged}, {"n", it.Size}};
}

inline base::Json breakJson(const canvas::text::Break& b) {
  return base::Json{{"position", b.Position}, {"width", b.Width}, {"stretch", b.Stretch}, {"shrink", b.Shrink},
                    {"ratio", b.Ratio}};
}

// A missing key yields 0, but a key that is present with a non-number, null included, is an error.
// The index i serves only the message.
inline base::Result<double> itemNumber(const base::Json& j, const char* key, size_t i) {
  if (!j.contains(key)) return 0.0;
  if (!j[key].is_number()) return base::Errorf("items[%d]: %q: want a number", i, key);
  return j[key].get<double>();
}

// Stops at the first bad item and returns its zero-based index in the error, never a partial list.
// An empty list gives an empty vector, and unknown keys are ignored.
inline base::Result<std::vector<canvas::text::Item>> readItems(std::string_view text) {
  namespace ct = canvas::text;
  using base::Json;
  FV_ASSIGN_OR_RETURN(Json j, base::ParseJson(text, kItemsLimit));
  if (!j.is_array()) return base::Errorf("items: want a JSON list");
  std::vector<ct::Item> items;
  for (size_t i = 0; i < j.size(); ++i) {
    const Json& e = j[i];
    if (!e.is_object()) return base::Errorf("items[%d]: want an object", i);
    ct::Item it;
    if (e.contains("t") && !e["t"].is_string()) return base::Errorf("items[%d]: \"t\" must be a name", i);
    const std::string t = e.contains("t") ? e["t"].get<std::string>() : "Box";
    if (t == "Box") {
      it.Type = ct::BoxType;
    } else if (t == "Glue") {
      it.Type = ct::GlueType;
    } else if (t == "Penalty") {
      it.Type = ct::PenaltyType;
    } else {
      return base::Errorf("items[%d]: \"t\" must be \"Box\", \"Glue\" or \"Penalty\"", i);
    }
    // The numbers are read alike for every type, so a Box keeps a given "y", and negative values
    // pass: "p": -50 is stored as -50.
    FV_ASSIGN_OR_RETURN(it.Width, itemNumber(e, "w", i));
    FV_ASSIGN_OR_RETURN(it.Stretch, itemNumber(e, "y", i));
    FV_ASSIGN_OR_RETURN(it.Shrink, itemNumber(e, "z", i));
    FV_ASSIGN_OR_RETURN(it.Penalty, itemNumber(e, "p", i));
    FV_ASSIGN_OR_RETURN(double n, itemNumber(e, "n", i));
    // Reading "n" as a double lets fractions be caught: 2.5 differs from its truncation 2 and is
    // refused, while 3.0 passes. The 1e9 cap keeps the cast below within a 32-bit int.
    if (n < 0 || n > 1e9 || n != std::trunc(n)) return base::Errorf("items[%d]: \"n\" must be a count", i);
    it.Size = static_cast<int>(n);
    // Only a JSON boolean is accepted, so 0 or 1 is an error.
    if (e.contains("f")) {
      if (!e["f"].is_boolean()) return base::Errorf("items[%d]: \"f\" must be true or false", i);
      it.Flagged = e["f"].get<bool>();
    }
    items.push_back(it);
  }
  return items;
}

}  // namespace folivant::fvdev
