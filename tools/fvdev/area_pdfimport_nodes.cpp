// fvdev pdfimport: text-block merging and measuring, font names, node
// names and the compaction of imported artwork.
#include <charconv>
#include <string>

#include "base/files.h"
#include "base/json_value.h"
#include "document/json_value.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "pdf/import/page_nodes.h"
#include "pdf/import/text_blocks.h"

namespace folivant {
namespace {

using base::Json;

// Checks only that the input is JSON. Whether it is a list or an object is left to the callers,
// each of which wants a different shape.
base::Result<Json> readJson(const std::string& path, std::istream& in) {
  FV_ASSIGN_OR_RETURN(std::string text, fvdev::ReadInput(path, in));
  return base::ParseJson(text, 64 << 20);
}

// A block from its record field names; absent fields are 0 (or empty).
base::Result<pdf::TextBlock> blockFrom(const Json& j) {
  // Refused before any lookup, because the field readers below ask for keys and only an object has
  // them.
  if (!j.is_object()) return base::Errorf("block: want an object");
  pdf::TextBlock b;
  // Zeroes the target first, so an absent field is 0 whatever default TextBlock has. A field that
  // is present with the wrong type is an error naming the key.
  auto num = [&](const char* key, double& dst) -> base::Status {
    dst = 0;
    if (!j.contains(key)) return base::Ok();
    if (!j[key].is_number()) return base::Errorf("block: %s is not a number", key);
    dst = j[key].get<double>();
    return base::Ok();
  };
  auto text = [&](const char* key, std::string& dst) -> base::Status {
    dst.clear();
    if (!j.contains(key)) return base::Ok();
    if (!j[key].is_string()) return base::Errorf("block: %s is not a string", key);
    dst = j[key].get<std::string>();
    return base::Ok();
  };
  // Order is read through the same helper as a double and then cut to an integer: 3.7 becomes 3.
  // Whole numbers above 2^53 may lose their last digits on the way.
  double order = 0;
  FV_TRY(num("Order", order));
  b.Order = static_cast<int64_t>(order);
  FV_TRY(num("X", b.X));
  FV_TRY(num("Y", b.Y));
  FV_TRY(text("FontName", b.FontName));
  FV_TRY(num("FontSize", b.FontSize));
  FV_TRY(num("Advance", b.Advance));
  FV_TRY(num("Extra", b.Extra));
  FV_TRY(num("Rotation", b.Rotation));
  FV_TRY(num("ShearX", b.ShearX));
  FV_TRY(text("Text", b.Text));
  FV_TRY(num("FillR", b.FillR));
  FV_TRY(num("FillG", b.FillG));
  FV_TRY(num("FillB", b.FillB));
  // More lenient than the other fields: a value that is not a boolean counts as false instead of
  // failing, so "HasColor": 1 gives false.
  b.HasColor = j.contains("HasColor") && j["HasColor"].is_boolean() && j["HasColor"].get<bool>();
  // An absent opacity is 0, not 1, so a block meant to be opaque has to say so.
  FV_TRY(num("Opacity", b.Opacity));
  FV_TRY(text("BlendMode", b.BlendMode));
  return b;
}

// Writes the same keys blockFrom reads, so a merged block can be passed on to text_bounds or
// tracking. A field added to one of the two has to be added to the other to survive the round
// trip.
Json blockJson(const pdf::TextBlock& b) {
  return Json{{"Order", b.Order},     {"X", b.X},         {"Y", b.Y},           {"FontName", b.FontName},
              {"FontSize", b.FontSize}, {"Advance", b.Advance}, {"Extra", b.Extra}, {"Rotation", b.Rotation},
              {"ShearX", b.ShearX},   {"Text", b.Text},   {"FillR", b.FillR},   {"FillG", b.FillG},
              {"FillB", b.FillB},     {"HasColor", b.HasColor}, {"Opacity", b.Opacity},
              {"BlendMode", b.BlendMode}};
}

}  // namespace

// Every block is converted before merging starts, so one bad block fails the whole call and
// nothing is printed. An empty list is accepted.
FVDEV_OPERATION(pdfimport, merge_text, "BLOCKS.json|- PAGEHEIGHT: the blocks merged, Y from the top") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Json j, readJson(args[0], in));
  FV_ASSIGN_OR_RETURN(double h, fvdev::NumberArg(args[1]));
  if (!j.is_array()) return base::Errorf("blocks: want a list");
  std::vector<pdf::TextBlock> blocks;
  for (const Json& e : j) {
    FV_ASSIGN_OR_RETURN(pdf::TextBlock b, blockFrom(e));
    blocks.push_back(std::move(b));
  }
  Json a = Json::array();
  for (const auto& b : pdf::MergeTextBlocks(std::move(blocks), h)) a.push_back(blockJson(b));
  out << base::JsonCompact(a) << "\n";
  return base::Ok();
}

// Takes a single block, not a list; blockFrom refuses an array. The width is parsed before the
// block is converted, so a bad width is reported first.
FVDEV_OPERATION(pdfimport, text_bounds, "BLOCK.json|- PAGEWIDTH: {\"X\",\"Y\",\"W\",\"H\"} of the block's frame") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Json j, readJson(args[0], in));
  FV_ASSIGN_OR_RETURN(double w, fvdev::NumberArg(args[1]));
  FV_ASSIGN_OR_RETURN(pdf::TextBlock b, blockFrom(j));
  const pdf::TextBounds r = pdf::TextBlockBounds(b, w);
  out << base::JsonCompact(Json{{"X", r.X}, {"Y", r.Y}, {"W", r.W}, {"H", r.H}}) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfimport, tracking, "BLOCK.json|-: the tracking in thousandths of an em, or null") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Json j, readJson(args[0], in));
  FV_ASSIGN_OR_RETURN(pdf::TextBlock b, blockFrom(j));
  // The result may be empty. That is printed as null, which keeps "no tracking" apart from a
  // tracking of 0.
  const auto t = pdf::TrackingEm1000(&b);
  out << (t ? base::JsonCompact(Json(*t)) : std::string("null")) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfimport, font_family, "BASEFONT: the CSS family list (\"-\" for a name missing from the table)") {
  if (args.size() != 1) return fvdev::UsageError();
  std::map<std::string, std::string> table;
  // The table gets one made-up entry, and its key must match the name looked up below. With "-" it
  // stays empty, so the lookup exercises the case of a missing font.
  if (args[0] != "-") table["F1"] = args[0];
  out << pdf::ResolveFontFamily("F1", &table) << "\n";
  return base::Ok();
}

// Works on the name alone, with no font table: the argument is handed over as typed.
FVDEV_OPERATION(pdfimport, font_style, "NAME: bold_italic, bold, italic or normal") {
  if (args.size() != 1) return fvdev::UsageError();
  out << pdf::FontStyleFromName(args[0]) << "\n";
  return base::Ok();
}

// Nodes pass through the document's own JSON conversion in both directions, so they have the form
// a document stores. A node that does not convert ends the call before any compaction.
FVDEV_OPERATION(pdfimport, compact, "NODES.json|-: the node list with runs of small dots merged") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Json j, readJson(args[0], in));
  if (!j.is_array()) return base::Errorf("nodes: want a list");
  std::vector<document::Node> nodes;
  for (const Json& e : j) {
    FV_ASSIGN_OR_RETURN(document::Node n, document::FromJsonValue<document::Node>(e));
    nodes.push_back(std::move(n));
  }
  Json a = Json::array();
  for (const auto& n : pdf::compactImportedArtwork(std::move(nodes))) a.push_back(document::ToJsonValue(n));
  // JSON has no notation for infinity or NaN. Checking the finished list before printing means
  // that such a value yields an error and no partial output.
  FV_TRY(document::CheckFinite(a));
  out << base::JsonCompact(a) << "\n";
  return base::Ok();
}

// MAX counts bytes, so text outside ASCII reaches the limit with fewer characters than MAX.
FVDEV_OPERATION(pdfimport, name, "TEXT MAX: the node name of a text, at most MAX bytes") {
  if (args.size() != 2) return fvdev::UsageError();
  size_t max = 0;
  // max is unsigned, and std::from_chars accepts no minus sign for an unsigned type, so "-1" fails
  // instead of wrapping to a huge limit.
  auto [p, ec] = std::from_chars(args[1].data(), args[1].data() + args[1].size(), max);
  // The end pointer catches what ec does not: "20x" parses as 20 without an error but stops before
  // the "x".
  if (ec != std::errc() || p != args[1].data() + args[1].size()) return fvdev::UsageError();
  out << pdf::truncateName(args[0], max) << "\n";
  return base::Ok();
}

}  // namespace folivant
