// Private to the document module: the document model's JSON dialect and its
// field tables (see base/json_record.h for the mechanism).
//
// Each record has one table, read and written by the generic codec, that
// applies the omission rules of document.h. A value of the wrong kind fails
// the read with the path of the value ("pages[0].nodes[2].bounds.X: expected
// a number, got string"); the public entry points (json.cpp) put
// "decode <type>: " in front.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <memory>
#include <string_view>

#include "base/json_record.h"
#include "document/document.h"

namespace folivant::document::codec {

using base::Json;
using base::jsonrec::Where;

// "<path>: <message>", or the message alone at the root.
base::Error Fail(const Where& at, std::string_view message);

// How the document model reads and writes the values that are not records.
struct Rules {
  using At = Where;

  // "expected a number, got string"; integers that are fractions or out of
  // range say so.
  static base::Error Mismatch(const Json& v, const Where& at, base::jsonrec::Want want);
  // Fails past kMaxJSONDepth levels.
  static base::Status Descend(const Where& at);

  // A transform as its six numbers; a time in RFC 3339 in its own offset; a
  // spot colour's alternate as a colour.
  static Json Write(const Transform& t);
  static Json Write(const NodeTransform& t) { return Write(t.get()); }
  static Json Write(const Timestamp& t);
  static Json Write(const std::shared_ptr<const Color>& c);
  // A shared or compact text as a JSON text (a template: a std::string
  // must not convert to one on its way to the generic writer).
  template <class T>
    requires std::same_as<T, SharedText> || std::same_as<T, CompactText>
  static Json Write(const T& t) {
    return Json(t.view());
  }
  // A SmallList as the list it holds, or null; read as a std::vector is
  // (the same errors), then taken over.
  template <class T>
  static Json Write(const SmallList<T>& list) {
    if (!list.has_value()) return Json(nullptr);
    Json a = Json::array();
    a.get_ref<Json::array_t&>().reserve(list.size());
    for (const T& item : list) a.push_back(base::jsonrec::Write<Rules>(item));
    return a;
  }
  template <class T>
  static base::Status Read(const Json& v, const Where& at, SmallList<T>& out) {
    std::vector<T> items;
    FV_TRY(base::jsonrec::Read<Rules>(v, at, items));
    out = std::move(items);
    return base::Ok();
  }
  // A path's commands as a list of {"op", "pts"} records, as PathCommand's
  // table writes and reads each.
  static Json Write(const PathCommands& cmds);
  static base::Status Read(const Json& v, const Where& at, PathCommands& out);
  static base::Status Read(const Json& v, const Where& at, Transform& out);
  static base::Status Read(const Json& v, const Where& at, NodeTransform& out) {
    Transform t;
    FV_TRY(Read(v, at, t));
    out = t;
    return base::Ok();
  }
  static base::Status Read(const Json& v, const Where& at, Timestamp& out);
  static base::Status Read(const Json& v, const Where& at, std::shared_ptr<const Color>& out);
  static base::Status Read(const Json& v, const Where& at, SharedText& out);
  static base::Status Read(const Json& v, const Where& at, CompactText& out);
  // An annotation's quad: exactly eight numbers.
  static base::Status Read(const Json& v, const Where& at, std::array<double, 8>& out);
};

template <class T>
using Fields = base::jsonrec::Table<Rules, T>;
template <class T>
using Tag = base::jsonrec::Tag<Rules, T>;

// The records' tables (document_fields.cpp).
Fields<SpotInk> JsonFields(Tag<SpotInk>);
Fields<Color> JsonFields(Tag<Color>);
Fields<Rect> JsonFields(Tag<Rect>);
Fields<Margins> JsonFields(Tag<Margins>);
Fields<PathCommand> JsonFields(Tag<PathCommand>);
Fields<Path> JsonFields(Tag<Path>);
Fields<Meta> JsonFields(Tag<Meta>);
Fields<Grid> JsonFields(Tag<Grid>);
Fields<BaselineGrid> JsonFields(Tag<BaselineGrid>);
Fields<Spread> JsonFields(Tag<Spread>);
Fields<Layer> JsonFields(Tag<Layer>);
Fields<GradientStop> JsonFields(Tag<GradientStop>);
Fields<Gradient> JsonFields(Tag<Gradient>);
Fields<Paint> JsonFields(Tag<Paint>);
Fields<Stroke> JsonFields(Tag<Stroke>);
Fields<Effect> JsonFields(Tag<Effect>);
Fields<AnnotationData> JsonFields(Tag<AnnotationData>);
Fields<GroupData> JsonFields(Tag<GroupData>);
Fields<TextFrameData> JsonFields(Tag<TextFrameData>);
Fields<ImageFrameData> JsonFields(Tag<ImageFrameData>);
Fields<ShapeData> JsonFields(Tag<ShapeData>);
Fields<LineData> JsonFields(Tag<LineData>);
Fields<TableColumnDef> JsonFields(Tag<TableColumnDef>);
Fields<TableCell> JsonFields(Tag<TableCell>);
Fields<TableRow> JsonFields(Tag<TableRow>);
Fields<TableStyle> JsonFields(Tag<TableStyle>);
Fields<TableFrameData> JsonFields(Tag<TableFrameData>);
Fields<FormFieldData> JsonFields(Tag<FormFieldData>);
Fields<NodeExtras> JsonFields(Tag<NodeExtras>);
Fields<Node> JsonFields(Tag<Node>);
Fields<Page> JsonFields(Tag<Page>);
Fields<CharAttrs> JsonFields(Tag<CharAttrs>);
Fields<Run> JsonFields(Tag<Run>);
Fields<Paragraph> JsonFields(Tag<Paragraph>);
Fields<Story> JsonFields(Tag<Story>);
Fields<LineSpacing> JsonFields(Tag<LineSpacing>);
Fields<ParagraphStyle> JsonFields(Tag<ParagraphStyle>);
Fields<CharacterStyleBody> JsonFields(Tag<CharacterStyleBody>);
Fields<CharacterStyle> JsonFields(Tag<CharacterStyle>);
Fields<ObjectStyle> JsonFields(Tag<ObjectStyle>);
Fields<Asset> JsonFields(Tag<Asset>);
Fields<Swatch> JsonFields(Tag<Swatch>);
Fields<FontRef> JsonFields(Tag<FontRef>);
Fields<ICCProfile> JsonFields(Tag<ICCProfile>);
Fields<OutputIntent> JsonFields(Tag<OutputIntent>);
Fields<ColorContext> JsonFields(Tag<ColorContext>);
Fields<Document> JsonFields(Tag<Document>);

template <class T>
Json ToJson(const T& value) {
  return base::jsonrec::Write<Rules>(value);
}

template <class T>
[[nodiscard]] base::Status Read(const Json& v, const Where& at, T& out) {
  return base::jsonrec::Read<Rules>(v, at, out);
}

}  // namespace folivant::document::codec
