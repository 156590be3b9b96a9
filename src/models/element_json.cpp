// JSON writing and reading of Element and Style, in the documented key order.
#include "models/models_json.h"

#include "models/json_decode.h"

namespace folivant::models {
namespace jd = jsondecode;
using base::Json;

namespace {

void setStr(Json& o, const char* key, const std::string& v) {
  if (!v.empty()) o[key] = v;
}
void setNum(Json& o, const char* key, double v) {
  if (v != 0) o[key] = v;
}
void setInt(Json& o, const char* key, int64_t v) {
  if (v != 0) o[key] = v;
}
void setBool(Json& o, const char* key, bool v) {
  if (v) o[key] = true;
}
template <class T, class F>
void setList(Json& o, const char* key, const std::vector<T>& items, F toJson) {
  if (items.empty()) return;
  Json arr = Json::array();
  for (const T& item : items) arr.push_back(toJson(item));
  o[key] = std::move(arr);
}

Json numbers(const std::vector<double>& v) {
  Json arr = Json::array();
  for (double d : v) arr.push_back(d);
  return arr;
}

Json bindingToJson(const Binding& b) {
  Json o = Json::object();
  o["field"] = b.Field;
  setStr(o, "type", b.Type);
  setStr(o, "fallback", b.Fallback);
  return o;
}

Json gradientToJson(const ElementGradient& g) {
  Json o = Json::object();
  o["type"] = g.Type;
  Json stops = Json::array();
  for (const ElementGradientStop& s : g.Stops) {
    stops.push_back(Json{{"position", s.Position}, {"color", s.Color}});
  }
  o["stops"] = std::move(stops);
  setStr(o, "units", g.Units);
  if (g.Angle) o["angle"] = *g.Angle;
  setNum(o, "x0", g.X0);
  setNum(o, "y0", g.Y0);
  setNum(o, "r0", g.R0);
  setNum(o, "x1", g.X1);
  setNum(o, "y1", g.Y1);
  setNum(o, "r1", g.R1);
  return o;
}

// ---- reading helpers for the sub-records ----

base::Status readPoint(const Json& v, std::string_view where, LinePoint& out) {
  FV_TRY(jd::ExpectObject(v, where));
  std::string rec(where);
  FV_TRY(jd::Double(v, rec, "x", out.X));
  FV_TRY(jd::Double(v, rec, "y", out.Y));
  return base::Ok();
}

template <class T, class F>
base::Status optRecord(const Json& obj, std::string_view record, std::string_view key,
                       std::optional<T>& out, F read) {
  const Json* m = jd::Member(obj, key);
  if (m == nullptr) return base::Ok();
  std::string where = std::string(record) + "." + std::string(key);
  FV_TRY(jd::ExpectObject(*m, where));
  T value = out.value_or(T{});
  FV_TRY(read(*m, where, value));
  out = std::move(value);
  return base::Ok();
}

base::Status readBinding(const Json& v, std::string_view where, Binding& b) {
  std::string r(where);
  FV_TRY(jd::String(v, r, "field", b.Field));
  FV_TRY(jd::String(v, r, "type", b.Type));
  FV_TRY(jd::String(v, r, "fallback", b.Fallback));
  return base::Ok();
}

base::Status readLinePoints(const Json& v, std::string_view where, LinePoints& lp) {
  std::string r(where);
  if (const Json* s = jd::Member(v, "start")) FV_TRY(readPoint(*s, r + ".start", lp.Start));
  if (const Json* e = jd::Member(v, "end")) FV_TRY(readPoint(*e, r + ".end", lp.End));
  return base::Ok();
}

base::Status readGradient(const Json& v, std::string_view where, ElementGradient& g) {
  std::string r(where);
  FV_TRY(jd::String(v, r, "type", g.Type));
  FV_TRY(jd::List(v, r, "stops", g.Stops,
                  [](const Json& item, std::string_view w, ElementGradientStop& s) -> base::Status {
                    FV_TRY(jd::ExpectObject(item, w));
                    std::string rr(w);
                    FV_TRY(jd::Double(item, rr, "position", s.Position));
                    FV_TRY(jd::String(item, rr, "color", s.Color));
                    return base::Ok();
                  }));
  FV_TRY(jd::String(v, r, "units", g.Units));
  FV_TRY(jd::OptDouble(v, r, "angle", g.Angle));
  FV_TRY(jd::Double(v, r, "x0", g.X0));
  FV_TRY(jd::Double(v, r, "y0", g.Y0));
  FV_TRY(jd::Double(v, r, "r0", g.R0));
  FV_TRY(jd::Double(v, r, "x1", g.X1));
  FV_TRY(jd::Double(v, r, "y1", g.Y1));
  FV_TRY(jd::Double(v, r, "r1", g.R1));
  return base::Ok();
}

}  // namespace

Json StyleToJson(const Style& s) {
  Json o = Json::object();
  setStr(o, "font_family", s.FontFamily);
  setStr(o, "font_ref", s.FontRef);
  setNum(o, "font_size", s.FontSize);
  setStr(o, "font_weight", s.FontWeight);
  setStr(o, "font_style", s.FontStyle);
  setStr(o, "color", s.Color);
  setStr(o, "alignment", s.Alignment);
  setNum(o, "line_height", s.LineHeight);
  setNum(o, "letter_spacing", s.LetterSpace);
  setNum(o, "text_shear_x", s.TextShearX);
  setStr(o, "language", s.Language);
  setStr(o, "hyphenation", s.Hyphenation);
  setStr(o, "fill_color", s.FillColor);
  setStr(o, "stroke_color", s.StrokeColor);
  setNum(o, "stroke_width", s.StrokeWidth);
  setStr(o, "stroke_cap", s.StrokeCap);
  setStr(o, "stroke_join", s.StrokeJoin);
  setNum(o, "miter_limit", s.MiterLimit);
  setStr(o, "object_fit", s.ObjectFit);
  setNum(o, "border_radius", s.BorderRadius);
  setNum(o, "opacity", s.Opacity);
  setStr(o, "blend_mode", s.BlendMode);
  setStr(o, "header_background", s.HeaderBackground);
  setStr(o, "header_color", s.HeaderColor);
  setStr(o, "row_background", s.RowBackground);
  setStr(o, "alternate_row_background", s.AlternateRowBackground);
  setStr(o, "border_color", s.BorderColor);
  setNum(o, "cell_padding", s.CellPadding);
  setStr(o, "border", s.Border);
  setNum(o, "border_top", s.BorderTop);
  setNum(o, "border_right", s.BorderRight);
  setNum(o, "border_bottom", s.BorderBottom);
  setNum(o, "border_left", s.BorderLeft);
  setBool(o, "shadow", s.Shadow);
  setStr(o, "shadow_color", s.ShadowColor);
  setNum(o, "shadow_blur", s.ShadowBlur);
  setNum(o, "shadow_offset", s.ShadowOffset);
  return o;
}

namespace {
base::Status readStyle(const Json& v, std::string_view where, Style& s) {
  FV_TRY(jd::ExpectObject(v, where));
  std::string r(where);
  FV_TRY(jd::String(v, r, "font_family", s.FontFamily));
  FV_TRY(jd::String(v, r, "font_ref", s.FontRef));
  FV_TRY(jd::Double(v, r, "font_size", s.FontSize));
  FV_TRY(jd::String(v, r, "font_weight", s.FontWeight));
  FV_TRY(jd::String(v, r, "font_style", s.FontStyle));
  FV_TRY(jd::String(v, r, "color", s.Color));
  FV_TRY(jd::String(v, r, "alignment", s.Alignment));
  FV_TRY(jd::Double(v, r, "line_height", s.LineHeight));
  FV_TRY(jd::Double(v, r, "letter_spacing", s.LetterSpace));
  FV_TRY(jd::Double(v, r, "text_shear_x", s.TextShearX));
  FV_TRY(jd::String(v, r, "language", s.Language));
  FV_TRY(jd::String(v, r, "hyphenation", s.Hyphenation));
  FV_TRY(jd::String(v, r, "fill_color", s.FillColor));
  FV_TRY(jd::String(v, r, "stroke_color", s.StrokeColor));
  FV_TRY(jd::Double(v, r, "stroke_width", s.StrokeWidth));
  FV_TRY(jd::String(v, r, "stroke_cap", s.StrokeCap));
  FV_TRY(jd::String(v, r, "stroke_join", s.StrokeJoin));
  FV_TRY(jd::Double(v, r, "miter_limit", s.MiterLimit));
  FV_TRY(jd::String(v, r, "object_fit", s.ObjectFit));
  FV_TRY(jd::Double(v, r, "border_radius", s.BorderRadius));
  FV_TRY(jd::Double(v, r, "opacity", s.Opacity));
  FV_TRY(jd::String(v, r, "blend_mode", s.BlendMode));
  FV_TRY(jd::String(v, r, "header_background", s.HeaderBackground));
  FV_TRY(jd::String(v, r, "header_color", s.HeaderColor));
  FV_TRY(jd::String(v, r, "row_background", s.RowBackground));
  FV_TRY(jd::String(v, r, "alternate_row_background", s.AlternateRowBackground));
  FV_TRY(jd::String(v, r, "border_color", s.BorderColor));
  FV_TRY(jd::Double(v, r, "cell_padding", s.CellPadding));
  FV_TRY(jd::String(v, r, "border", s.Border));
  FV_TRY(jd::Double(v, r, "border_top", s.BorderTop));
  FV_TRY(jd::Double(v, r, "border_right", s.BorderRight));
  FV_TRY(jd::Double(v, r, "border_bottom", s.BorderBottom));
  FV_TRY(jd::Double(v, r, "border_left", s.BorderLeft));
  FV_TRY(jd::Bool(v, r, "shadow", s.Shadow));
  FV_TRY(jd::String(v, r, "shadow_color", s.ShadowColor));
  FV_TRY(jd::Double(v, r, "shadow_blur", s.ShadowBlur));
  FV_TRY(jd::Double(v, r, "shadow_offset", s.ShadowOffset));
  return base::Ok();
}
}  // namespace

base::Result<Style> StyleFromJson(const Json& v) {
  Style s;
  FV_TRY(readStyle(v, "Style", s));
  return s;
}

Json ElementToJson(const Element& e) {
  Json o = Json::object();
  o["id"] = e.ID;
  o["type"] = e.Type;
  o["name"] = e.Name;
  o["position"] = Json{{"x", e.Position.X}, {"y", e.Position.Y}};
  o["size"] = Json{{"width", e.Size.Width}, {"height", e.Size.Height}};
  o["rotation"] = e.Rotation;
  o["locked"] = e.Locked;
  o["visible"] = e.Visible;
  o["zIndex"] = e.ZIndex;
  setStr(o, "group_id", e.GroupID);
  if (e.Binding) o["binding"] = bindingToJson(*e.Binding);
  o["style"] = StyleToJson(e.Style);
  setStr(o, "content", e.Content);
  setList(o, "text_runs", e.TextRuns, [](const TextRun& r) {
    Json j = Json::object();
    j["text"] = r.Text;
    if (r.Bold) j["bold"] = *r.Bold;
    if (r.Italic) j["italic"] = *r.Italic;
    return j;
  });
  setStr(o, "source", e.Source);
  setStr(o, "link_target", e.LinkTarget);
  setStr(o, "annotation_type", e.AnnotationType);
  setStr(o, "annotation_contents", e.AnnotationContents);
  setStr(o, "annotation_author", e.AnnotationAuthor);
  setList(o, "annotation_quads", e.AnnotationQuads, [](const AnnotationQuad& q) {
    Json pts = Json::array();
    for (double d : q.Points) pts.push_back(d);
    return Json{{"points", std::move(pts)}};
  });
  setStr(o, "condition", e.Condition);
  setList(o, "columns", e.Columns, [](const TableColumn& c) {
    Json j = Json::object();
    j["header"] = c.Header;
    j["field"] = c.Field;
    j["width"] = c.Width;
    setStr(j, "format", c.Format);
    return j;
  });
  setList(o, "rows", e.Rows, [](const std::map<std::string, std::string>& row) {
    Json j = Json::object();
    for (const auto& [k, v] : row) j[k] = v;
    return j;
  });
  setInt(o, "grid_rows", e.GridRows);
  setInt(o, "grid_columns", e.GridColumns);
  setStr(o, "grid_inner_stroke_color", e.GridInnerStrokeColor);
  setNum(o, "grid_inner_stroke_width", e.GridInnerStrokeWidth);
  setStr(o, "grid_outer_stroke_color", e.GridOuterStrokeColor);
  setNum(o, "grid_outer_stroke_width", e.GridOuterStrokeWidth);
  if (e.GridInnerStrokeEnabled) o["grid_inner_stroke_enabled"] = *e.GridInnerStrokeEnabled;
  if (e.GridOuterStrokeEnabled) o["grid_outer_stroke_enabled"] = *e.GridOuterStrokeEnabled;
  setList(o, "grid_cells", e.GridCells, [](const GridCell& c) {
    return Json{{"row", c.Row}, {"column", c.Column}, {"fill_color", c.FillColor}};
  });
  setList(o, "grid_lines", e.GridLines, [](const GridLine& l) {
    Json j = Json::object();
    j["orientation"] = l.Orientation;
    j["row"] = l.Row;
    j["column"] = l.Column;
    if (l.Enabled) j["enabled"] = *l.Enabled;
    setStr(j, "color", l.Color);
    if (l.Width) j["width"] = *l.Width;
    return j;
  });
  setStr(o, "chart_type", e.ChartType);
  setList(o, "chart_data", e.ChartData,
          [](const ChartPoint& p) { return Json{{"label", p.Label}, {"value", p.Value}}; });
  setStr(o, "chart_label_field", e.ChartLabelField);
  setStr(o, "chart_value_field", e.ChartValueField);
  setList(o, "chart_colors", e.ChartColors, [](const std::string& c) { return Json(c); });
  setBool(o, "chart_show_legend", e.ChartShowLegend);
  setBool(o, "chart_show_values", e.ChartShowValues);
  if (e.LinePoints) {
    o["line_points"] = Json{{"start", {{"x", e.LinePoints->Start.X}, {"y", e.LinePoints->Start.Y}}},
                            {"end", {{"x", e.LinePoints->End.X}, {"y", e.LinePoints->End.Y}}}};
  }
  setStr(o, "shape_type", e.ShapeType);
  setList(o, "path_commands", e.PathCommands, [](const ElementPathCommand& c) {
    Json j = Json::object();
    j["op"] = c.Op;
    if (!c.Pts.empty()) j["pts"] = numbers(c.Pts);
    return j;
  });
  setStr(o, "fill_rule", e.FillRule);
  if (e.FillGradient) o["fill_gradient"] = gradientToJson(*e.FillGradient);
  setInt(o, "shape_sides", e.ShapeSides);
  setInt(o, "shape_points", e.ShapePoints);
  setNum(o, "shape_inner_radius", e.ShapeInnerRadius);
  setStr(o, "barcode_type", e.BarcodeType);
  setStr(o, "qr_error_correction", e.QRErrorCorrection);
  setStr(o, "qr_module_shape", e.QRModuleShape);
  setInt(o, "qr_module_radius", e.QRModuleRadius);
  setStr(o, "qr_finder_style", e.QRFinderStyle);
  setInt(o, "qr_finder_outer_radius", e.QRFinderOuterRadius);
  setInt(o, "qr_finder_inner_radius", e.QRFinderInnerRadius);
  setInt(o, "qr_finder_core_radius", e.QRFinderCoreRadius);
  setInt(o, "qr_version", e.QRVersion);
  setInt(o, "qr_quiet_zone", e.QRQuietZone);
  setStr(o, "qr_icon_source", e.QRIconSource);
  setInt(o, "qr_icon_size", e.QRIconSize);
  setInt(o, "qr_icon_background_radius", e.QRIconBackgroundRadius);
  setBool(o, "qr_icon_background_transparent", e.QRIconBackgroundTransparent);
  setStr(o, "field_name", e.FieldName);
  setStr(o, "placeholder", e.Placeholder);
  setBool(o, "required", e.Required);
  setBool(o, "read_only", e.ReadOnly);
  setList(o, "options", e.Options, [](const std::string& s) { return Json(s); });
  setStr(o, "default_value", e.DefaultValue);
  setBool(o, "checked", e.Checked);
  setBool(o, "multiline", e.Multiline);
  return o;
}

base::Result<Element> ElementFromJson(const Json& v) {
  constexpr std::string_view R = "Element";
  FV_TRY(jd::ExpectObject(v, R));
  Element e;
  FV_TRY(jd::String(v, R, "id", e.ID));
  FV_TRY(jd::String(v, R, "type", e.Type));
  FV_TRY(jd::String(v, R, "name", e.Name));
  if (const Json* p = jd::Member(v, "position")) {
    FV_TRY(jd::ExpectObject(*p, "Element.position"));
    FV_TRY(jd::Double(*p, "Element.position", "x", e.Position.X));
    FV_TRY(jd::Double(*p, "Element.position", "y", e.Position.Y));
  }
  if (const Json* s = jd::Member(v, "size")) {
    FV_TRY(jd::ExpectObject(*s, "Element.size"));
    FV_TRY(jd::Double(*s, "Element.size", "width", e.Size.Width));
    FV_TRY(jd::Double(*s, "Element.size", "height", e.Size.Height));
  }
  FV_TRY(jd::Double(v, R, "rotation", e.Rotation));
  FV_TRY(jd::Bool(v, R, "locked", e.Locked));
  FV_TRY(jd::Bool(v, R, "visible", e.Visible));
  FV_TRY(jd::Int(v, R, "zIndex", e.ZIndex));
  FV_TRY(jd::String(v, R, "group_id", e.GroupID));
  FV_TRY(optRecord(v, R, "binding", e.Binding, readBinding));
  if (const Json* s = jd::Member(v, "style")) FV_TRY(readStyle(*s, "Element.style", e.Style));
  FV_TRY(jd::String(v, R, "content", e.Content));
  FV_TRY(jd::List(v, R, "text_runs", e.TextRuns,
                  [](const Json& item, std::string_view w, TextRun& r) -> base::Status {
                    FV_TRY(jd::ExpectObject(item, w));
                    std::string rr(w);
                    FV_TRY(jd::String(item, rr, "text", r.Text));
                    FV_TRY(jd::OptBool(item, rr, "bold", r.Bold));
                    FV_TRY(jd::OptBool(item, rr, "italic", r.Italic));
                    return base::Ok();
                  }));
  FV_TRY(jd::String(v, R, "source", e.Source));
  FV_TRY(jd::String(v, R, "link_target", e.LinkTarget));
  FV_TRY(jd::String(v, R, "annotation_type", e.AnnotationType));
  FV_TRY(jd::String(v, R, "annotation_contents", e.AnnotationContents));
  FV_TRY(jd::String(v, R, "annotation_author", e.AnnotationAuthor));
  FV_TRY(jd::List(v, R, "annotation_quads", e.AnnotationQuads,
                  [](const Json& item, std::string_view w, AnnotationQuad& q) -> base::Status {
                    FV_TRY(jd::ExpectObject(item, w));
                    std::vector<double> pts;
                    FV_TRY(jd::DoubleList(item, w, "points", pts));
                    // A fixed eight: extra numbers are dropped, missing ones are 0.
                    for (std::size_t i = 0; i < q.Points.size() && i < pts.size(); ++i) {
                      q.Points[i] = pts[i];
                    }
                    return base::Ok();
                  }));
  FV_TRY(jd::String(v, R, "condition", e.Condition));
  FV_TRY(jd::List(v, R, "columns", e.Columns,
                  [](const Json& item, std::string_view w, TableColumn& c) -> base::Status {
                    FV_TRY(jd::ExpectObject(item, w));
                    std::string rr(w);
                    FV_TRY(jd::String(item, rr, "header", c.Header));
                    FV_TRY(jd::String(item, rr, "field", c.Field));
                    FV_TRY(jd::Double(item, rr, "width", c.Width));
                    FV_TRY(jd::String(item, rr, "format", c.Format));
                    return base::Ok();
                  }));
  FV_TRY(jd::List(v, R, "rows", e.Rows,
                  [](const Json& item, std::string_view w,
                     std::map<std::string, std::string>& row) -> base::Status {
                    if (item.is_null()) return base::Ok();
                    if (!item.is_object()) {
                      return base::Unexpected(jd::TypeError(item, w, "map[string]string"));
                    }
                    for (auto it = item.begin(); it != item.end(); ++it) {
                      std::string s;
                      FV_TRY(jd::StringValue(it.value(), w, s));
                      row[it.key()] = std::move(s);
                    }
                    return base::Ok();
                  }));
  FV_TRY(jd::Int(v, R, "grid_rows", e.GridRows));
  FV_TRY(jd::Int(v, R, "grid_columns", e.GridColumns));
  FV_TRY(jd::String(v, R, "grid_inner_stroke_color", e.GridInnerStrokeColor));
  FV_TRY(jd::Double(v, R, "grid_inner_stroke_width", e.GridInnerStrokeWidth));
  FV_TRY(jd::String(v, R, "grid_outer_stroke_color", e.GridOuterStrokeColor));
  FV_TRY(jd::Double(v, R, "grid_outer_stroke_width", e.GridOuterStrokeWidth));
  FV_TRY(jd::OptBool(v, R, "grid_inner_stroke_enabled", e.GridInnerStrokeEnabled));
  FV_TRY(jd::OptBool(v, R, "grid_outer_stroke_enabled", e.GridOuterStrokeEnabled));
  FV_TRY(jd::List(v, R, "grid_cells", e.GridCells,
                  [](const Json& item, std::string_view w, GridCell& c) -> base::Status {
                    FV_TRY(jd::ExpectObject(item, w));
                    std::string rr(w);
                    FV_TRY(jd::Int(item, rr, "row", c.Row));
                    FV_TRY(jd::Int(item, rr, "column", c.Column));
                    FV_TRY(jd::String(item, rr, "fill_color", c.FillColor));
                    return base::Ok();
                  }));
  FV_TRY(jd::List(v, R, "grid_lines", e.GridLines,
                  [](const Json& item, std::string_view w, GridLine& l) -> base::Status {
                    FV_TRY(jd::ExpectObject(item, w));
                    std::string rr(w);
                    FV_TRY(jd::String(item, rr, "orientation", l.Orientation));
                    FV_TRY(jd::Int(item, rr, "row", l.Row));
                    FV_TRY(jd::Int(item, rr, "column", l.Column));
                    FV_TRY(jd::OptBool(item, rr, "enabled", l.Enabled));
                    FV_TRY(jd::String(item, rr, "color", l.Color));
                    FV_TRY(jd::OptDouble(item, rr, "width", l.Width));
                    return base::Ok();
                  }));
  FV_TRY(jd::String(v, R, "chart_type", e.ChartType));
  FV_TRY(jd::List(v, R, "chart_data", e.ChartData,
                  [](const Json& item, std::string_view w, ChartPoint& p) -> base::Status {
                    FV_TRY(jd::ExpectObject(item, w));
                    std::string rr(w);
                    FV_TRY(jd::String(item, rr, "label", p.Label));
                    FV_TRY(jd::Double(item, rr, "value", p.Value));
                    return base::Ok();
                  }));
  FV_TRY(jd::String(v, R, "chart_label_field", e.ChartLabelField));
  FV_TRY(jd::String(v, R, "chart_value_field", e.ChartValueField));
  FV_TRY(jd::StringList(v, R, "chart_colors", e.ChartColors));
  FV_TRY(jd::Bool(v, R, "chart_show_legend", e.ChartShowLegend));
  FV_TRY(jd::Bool(v, R, "chart_show_values", e.ChartShowValues));
  FV_TRY(optRecord(v, R, "line_points", e.LinePoints, readLinePoints));
  FV_TRY(jd::String(v, R, "shape_type", e.ShapeType));
  FV_TRY(jd::List(v, R, "path_commands", e.PathCommands,
                  [](const Json& item, std::string_view w, ElementPathCommand& c) -> base::Status {
                    FV_TRY(jd::ExpectObject(item, w));
                    std::string rr(w);
                    FV_TRY(jd::String(item, rr, "op", c.Op));
                    FV_TRY(jd::DoubleList(item, rr, "pts", c.Pts));
                    return base::Ok();
                  }));
  FV_TRY(jd::String(v, R, "fill_rule", e.FillRule));
  FV_TRY(optRecord(v, R, "fill_gradient", e.FillGradient, readGradient));
  FV_TRY(jd::Int(v, R, "shape_sides", e.ShapeSides));
  FV_TRY(jd::Int(v, R, "shape_points", e.ShapePoints));
  FV_TRY(jd::Double(v, R, "shape_inner_radius", e.ShapeInnerRadius));
  FV_TRY(jd::String(v, R, "barcode_type", e.BarcodeType));
  FV_TRY(jd::String(v, R, "qr_error_correction", e.QRErrorCorrection));
  FV_TRY(jd::String(v, R, "qr_module_shape", e.QRModuleShape));
  FV_TRY(jd::Int(v, R, "qr_module_radius", e.QRModuleRadius));
  FV_TRY(jd::String(v, R, "qr_finder_style", e.QRFinderStyle));
  FV_TRY(jd::Int(v, R, "qr_finder_outer_radius", e.QRFinderOuterRadius));
  FV_TRY(jd::Int(v, R, "qr_finder_inner_radius", e.QRFinderInnerRadius));
  FV_TRY(jd::Int(v, R, "qr_finder_core_radius", e.QRFinderCoreRadius));
  FV_TRY(jd::Int(v, R, "qr_version", e.QRVersion));
  FV_TRY(jd::Int(v, R, "qr_quiet_zone", e.QRQuietZone));
  FV_TRY(jd::String(v, R, "qr_icon_source", e.QRIconSource));
  FV_TRY(jd::Int(v, R, "qr_icon_size", e.QRIconSize));
  FV_TRY(jd::Int(v, R, "qr_icon_background_radius", e.QRIconBackgroundRadius));
  FV_TRY(jd::Bool(v, R, "qr_icon_background_transparent", e.QRIconBackgroundTransparent));
  FV_TRY(jd::String(v, R, "field_name", e.FieldName));
  FV_TRY(jd::String(v, R, "placeholder", e.Placeholder));
  FV_TRY(jd::Bool(v, R, "required", e.Required));
  FV_TRY(jd::Bool(v, R, "read_only", e.ReadOnly));
  FV_TRY(jd::StringList(v, R, "options", e.Options));
  FV_TRY(jd::String(v, R, "default_value", e.DefaultValue));
  FV_TRY(jd::Bool(v, R, "checked", e.Checked));
  FV_TRY(jd::Bool(v, R, "multiline", e.Multiline));
  // "visible" absent or null means visible; an explicit false stays false.
  if (jd::Member(v, "visible") == nullptr) e.Visible = true;
  return e;
}

std::string ElementJSON(const Element& e) { return base::JsonCompact(ElementToJson(e)); }

base::Result<Element> ParseElementJSON(std::string_view text) {
  FV_ASSIGN_OR_RETURN(Json v, base::ParseJson(text, kMaxElementJSONBytes));
  return ElementFromJson(v);
}

}  // namespace folivant::models
