// fvdev model: the element, page and page-settings model.
#include <iostream>

#include "base/files.h"
#include "base/json_value.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "models/models_json.h"

namespace folivant {
namespace {

// Passes JSON through the element, page and page-settings models and prints the result as JSON.
// The settings and page operations use readJson, which applies one size limit to both the read and
// the parse, and then convert the value to its model type. Other operations build an element from
// its type, check a link target or list the page sizes.
base::Result<base::Json> readJson(const std::string& file, std::istream& in) {
  FV_ASSIGN_OR_RETURN(std::string text, fvdev::ReadInput(file, in, models::kMaxElementJSONBytes));
  return base::ParseJson(text, models::kMaxElementJSONBytes);
}

// Starting from an explicit array makes an empty vector print as [] and not as null.
base::Json numbers(const std::vector<double>& v) {
  base::Json arr = base::Json::array();
  for (double d : v) arr.push_back(d);
  return arr;
}

}  // namespace

FVDEV_OPERATION(model, element, "TYPE ID: a new element of TYPE as JSON") {
  if (args.size() != 2) return base::Unexpected(fvdev::UsageError());
  out << base::JsonIndent(models::ElementToJson(models::NewElement(args[0], args[1]))) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(model, read_element, "FILE|-: read an element and write it back") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  // The element parser takes text, so readJson is bypassed here, but the same size limit applies
  // to the read.
  FV_ASSIGN_OR_RETURN(std::string text, fvdev::ReadInput(args[0], in, models::kMaxElementJSONBytes));
  FV_ASSIGN_OR_RETURN(models::Element e, models::ParseElementJSON(text));
  out << base::JsonIndent(models::ElementToJson(e)) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(model, link, "TARGET: check a link target") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  // A refused target returns its error from here, so the line below is printed only for an
  // accepted one and there is no "ok":false form.
  FV_TRY(models::ValidateLinkTarget(args[0]));
  out << R"({"ok":true})" << "\n";
  return base::Ok();
}

FVDEV_OPERATION(model, geometry, "SETTINGS.json|-: page dimensions, content area, bleed and folds") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(base::Json j, readJson(args[0], in));
  FV_ASSIGN_OR_RETURN(models::PageSettings s, models::PageSettingsFromJson(j));
  auto [w, h] = s.GetDimensions();
  models::PageSettings::Area area = s.GetContentArea();
  auto [bw, bh] = s.GetBleedDimensions();
  base::Json o = base::Json::object();
  o["width"] = w;
  o["height"] = h;
  // The position gives each number its meaning: X, Y, Width, Height. Changing the order would
  // silently break readers.
  o["content_area"] = numbers({area.X, area.Y, area.Width, area.Height});
  // These are the margins after NormalizedBleed, not necessarily the ones given in the input.
  o["bleed"] = models::MarginsToJson(s.NormalizedBleed());
  o["has_bleed"] = s.HasBleed();
  o["bleed_width"] = bw;
  o["bleed_height"] = bh;
  o["folds"] = numbers(s.FoldPositions());
  o["has_guides"] = s.HasGuides();
  out << base::JsonIndent(o) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(model, reorder, "PAGE.json|-: the page with its elements sorted by z-index") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(base::Json j, readJson(args[0], in));
  FV_ASSIGN_OR_RETURN(models::Page p, models::PageFromJson(j));
  // Sorts the page in place, so it has to come before the page is written out.
  p.ReorderElements();
  out << base::JsonIndent(models::PageToJson(p)) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(model, page_sizes, ": the page-size table") {
  base::Json arr = base::Json::array();
  // The sizes keep the order of the model's own table.
  for (const models::PageSizeDef& d : models::PageSizes()) arr.push_back(models::PageSizeDefToJson(d));
  out << base::JsonIndent(arr) << "\n";
  return base::Ok();
}

}  // namespace folivant
