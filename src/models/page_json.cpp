// JSON writing and reading of Page, PageSettings and the page-size rows.
#include "models/models_json.h"

#include "models/json_decode.h"

namespace folivant::models {
namespace jd = jsondecode;
using base::Json;

namespace {

base::Status readMargins(const Json& v, std::string_view where, Margins& m) {
  FV_TRY(jd::ExpectObject(v, where));
  std::string r(where);
  FV_TRY(jd::Double(v, r, "top", m.Top));
  FV_TRY(jd::Double(v, r, "right", m.Right));
  FV_TRY(jd::Double(v, r, "bottom", m.Bottom));
  FV_TRY(jd::Double(v, r, "left", m.Left));
  return base::Ok();
}

Json blockToJson(const HeaderFooterBlock& b) {
  Json o = Json::object();
  o["enabled"] = b.Enabled;
  o["content"] = b.Content;
  o["alignment"] = b.Alignment;
  o["font_size"] = b.FontSize;
  o["color"] = b.Color;
  return o;
}

base::Status readBlock(const Json& v, std::string_view where, HeaderFooterBlock& b) {
  FV_TRY(jd::ExpectObject(v, where));
  std::string r(where);
  FV_TRY(jd::Bool(v, r, "enabled", b.Enabled));
  FV_TRY(jd::String(v, r, "content", b.Content));
  FV_TRY(jd::String(v, r, "alignment", b.Alignment));
  FV_TRY(jd::Double(v, r, "font_size", b.FontSize));
  FV_TRY(jd::String(v, r, "color", b.Color));
  return base::Ok();
}

}  // namespace

Json MarginsToJson(const Margins& m) {
  return Json{{"top", m.Top}, {"right", m.Right}, {"bottom", m.Bottom}, {"left", m.Left}};
}

Json PageToJson(const Page& p) {
  Json o = Json::object();
  o["id"] = p.ID;
  o["order"] = p.Order;
  Json elements = Json::array();
  for (const Element& e : p.Elements) elements.push_back(ElementToJson(e));
  o["elements"] = std::move(elements);
  return o;
}

base::Result<Page> PageFromJson(const Json& v) {
  constexpr std::string_view R = "Page";
  FV_TRY(jd::ExpectObject(v, R));
  Page p;
  FV_TRY(jd::String(v, R, "id", p.ID));
  FV_TRY(jd::Int(v, R, "order", p.Order));
  FV_TRY(jd::List(v, R, "elements", p.Elements,
                  [](const Json& item, std::string_view, Element& e) -> base::Status {
                    FV_ASSIGN_OR_RETURN(e, ElementFromJson(item));
                    return base::Ok();
                  }));
  return p;
}

Json PageSettingsToJson(const PageSettings& s) {
  Json o = Json::object();
  o["page_size"] = s.PageSize;
  o["orientation"] = s.Orientation;
  o["margins"] = MarginsToJson(s.Margins);
  o["unit"] = s.Unit;
  o["background_color"] = s.BackgroundColor;
  o["header_footer"] = Json{{"header", blockToJson(s.HeaderFooter.Header)},
                            {"footer", blockToJson(s.HeaderFooter.Footer)}};
  if (s.CustomWidth != 0) o["custom_width"] = s.CustomWidth;
  if (s.CustomHeight != 0) o["custom_height"] = s.CustomHeight;
  const Margins& b = s.Bleed;
  if (b.Top != 0 || b.Right != 0 || b.Bottom != 0 || b.Left != 0) o["bleed"] = MarginsToJson(b);
  const FoldSettings& f = s.Folds;
  if (!f.Type.empty() || !f.Axis.empty() || !f.Positions.empty()) {
    Json folds = Json::object();
    if (!f.Type.empty()) folds["type"] = f.Type;
    if (!f.Axis.empty()) folds["axis"] = f.Axis;
    if (!f.Positions.empty()) {
      Json pos = Json::array();
      for (double d : f.Positions) pos.push_back(d);
      folds["positions"] = std::move(pos);
    }
    o["folds"] = std::move(folds);
  }
  return o;
}

base::Result<PageSettings> PageSettingsFromJson(const Json& v) {
  constexpr std::string_view R = "PageSettings";
  FV_TRY(jd::ExpectObject(v, R));
  PageSettings s;
  FV_TRY(jd::String(v, R, "page_size", s.PageSize));
  FV_TRY(jd::String(v, R, "orientation", s.Orientation));
  if (const Json* m = jd::Member(v, "margins")) FV_TRY(readMargins(*m, "PageSettings.margins", s.Margins));
  FV_TRY(jd::String(v, R, "unit", s.Unit));
  FV_TRY(jd::String(v, R, "background_color", s.BackgroundColor));
  if (const Json* hf = jd::Member(v, "header_footer")) {
    FV_TRY(jd::ExpectObject(*hf, "PageSettings.header_footer"));
    if (const Json* h = jd::Member(*hf, "header")) {
      FV_TRY(readBlock(*h, "PageSettings.header_footer.header", s.HeaderFooter.Header));
    }
    if (const Json* f = jd::Member(*hf, "footer")) {
      FV_TRY(readBlock(*f, "PageSettings.header_footer.footer", s.HeaderFooter.Footer));
    }
  }
  FV_TRY(jd::Double(v, R, "custom_width", s.CustomWidth));
  FV_TRY(jd::Double(v, R, "custom_height", s.CustomHeight));
  if (const Json* b = jd::Member(v, "bleed")) FV_TRY(readMargins(*b, "PageSettings.bleed", s.Bleed));
  if (const Json* f = jd::Member(v, "folds")) {
    constexpr std::string_view F = "PageSettings.folds";
    FV_TRY(jd::ExpectObject(*f, F));
    FV_TRY(jd::String(*f, F, "type", s.Folds.Type));
    FV_TRY(jd::String(*f, F, "axis", s.Folds.Axis));
    FV_TRY(jd::DoubleList(*f, F, "positions", s.Folds.Positions));
  }
  return s;
}

Json PageSizeDefToJson(const PageSizeDef& d) {
  Json o = Json::object();
  o["id"] = d.ID;
  o["group"] = d.Group;
  o["displayName"] = d.DisplayName;
  o["widthMm"] = d.WidthMM;
  o["heightMm"] = d.HeightMM;
  o["defaultOrientation"] = d.DefaultOrientation;
  o["nativeUnit"] = d.NativeUnit;
  o["recognitionPriority"] = d.RecognitionPriority;
  return o;
}

}  // namespace folivant::models
