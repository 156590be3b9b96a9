// Link, comment and highlight annotations (see annotations.h).
#include "pdf/import/annotations.h"

#include "base/fmt.h"
#include "base/utf8.h"
#include "models/element.h"
#include "pdf/content/page_geometry.h"
#include "pdf/import/acroform_nodes.h"

namespace folivant::pdf {

using platform::pdf::Document;
using platform::pdf::Value;

namespace {

// Common base of link and markup nodes. Both extractors call it only once the rectangle and the
// target or quadrilaterals have been read, so a failing annotation returns a warning and no
// half-filled node. The bounds are taken as already converted by annotationRect.
document::Node annotationShape(std::string_view layerID, int64_t z, const document::Rect& bounds) {
  document::Node node = document::NewNode(std::string(document::kNodeShape), std::string(layerID));
  node.z_index = z;
  node.bounds = bounds;
  return node;
}

// Lets callers pass on an entry without testing for it: a missing key gives a shared null value.
// The result otherwise points into the dictionary, which must outlive it.
const Value& entryOf(const Value& dict, std::string_view key) {
  static const Value kNull;
  const Value* v = dict.Find(key);
  return v != nullptr ? *v : kNull;
}

}  // namespace

std::optional<int> LinkPageIndex::PageOf(const Document& doc, int objectNumber) {
  if (!built_) {
    // Set before the read, so a page list that cannot be read is not tried again; the map then
    // stays empty and every lookup gives none. The index also stays bound to the first document it
    // is asked about.
    built_ = true;
    if (auto refs = doc.PageRefs()) {
      for (size_t i = 0; i < refs->size(); ++i) {
        // Page numbers start at 1 and the first page wins: object numbers 12, 15, 12 give 12 -> 1
        // and 15 -> 2.
        if ((*refs)[i].Num > 0) pages_.try_emplace((*refs)[i].Num, static_cast<int>(i + 1));
      }
    }
  }
  auto it = pages_.find(objectNumber);
  if (it == pages_.end()) return std::nullopt;
  return it->second;
}

AnnotationNode extractLinkNode(const Document& doc, const Value& annot, std::string_view layerID, int64_t z,
                               double height, const PDFMatrix& base, LinkPageIndex* pages) {
  const auto rect = annotationRect(doc, annot, height, base);
  if (!rect) return {std::nullopt, "link annotation has no usable rectangle"};
  auto target = linkAnnotationTarget(doc, annot, pages);
  if (!target) return {std::nullopt, base::Sprintf("link annotation: %v", target.error())};
  document::Node node = annotationShape(layerID, z, *rect);
  // Copies the target, so it has to come before the move on the next line.
  node.name = "Link: " + *target;
  node.EditExtras().link_target = std::move(*target);
  return {std::move(node), {}};
}

base::Result<std::string> linkAnnotationTarget(const Document& doc, const Value& annot, LinkPageIndex* pages) {
  std::optional<Value> action;
  // A null action counts as a missing one, which leaves the link to its Dest entry.
  if (const Value* a = annot.Find("A"); a != nullptr && !a->IsNull()) {
    if (a->kind() == Value::Kind::Dictionary) {
      action = *a;
    } else if (a->kind() == Value::Kind::Reference) {
      auto d = annotationDict(doc, *a);
      if (d) {
        action = std::move(*d);
      } else if (!doc.ObjectUncached(a->AsRef())) {
        // Only an object the library cannot read is an error; one that is
        // no dictionary leaves the link without an action.
        return base::Unexpected(base::Errorf("cannot read action: %w", d.error()));
      }
    }
  }
  // Dest is read only without an action dictionary. An action of an unsupported type ends in an
  // error even when a Dest is present.
  if (!action) return internalLinkTarget(doc, entryOf(annot, "Dest"), pages);
  const Value* s = action->Find("S");
  // A missing S, or one that is not a direct name, leaves the type empty and so reaches the
  // unsupported action error.
  const std::string type = s != nullptr && s->kind() == Value::Kind::Name ? s->AsText() : std::string();
  if (type == "URI") {
    std::string target = valueString(doc, entryOf(*action, "URI"));
    FV_TRY(models::ValidateLinkTarget(target));
    return target;
  }
  if (type == "GoTo") return internalLinkTarget(doc, entryOf(*action, "D"), pages);
  return base::Unexpected(base::Errorf("unsupported action %q", type));
}

base::Result<std::string> internalLinkTarget(const Document& doc, const Value& dest, LinkPageIndex* pages) {
  // A destination named "page-2" becomes "#page-2". Text the validation refuses is no error yet:
  // it falls through to the array form, whose error is then the one reported.
  if (const std::string text = valueString(doc, dest); !text.empty()) {
    std::string target = "#" + text;
    if (models::ValidateLinkTarget(target)) return target;
  }
  auto array = annotationArray(doc, dest);
  if (!array || array->Items().empty()) {
    return base::Unexpected(base::Error("unsupported internal destination"));
  }
  const Value& first = array->Items().front();
  // A page given by plain number instead of by reference is refused here.
  if (first.kind() != Value::Kind::Reference) {
    return base::Unexpected(base::Error("internal destination does not target a page"));
  }
  // Stands in when the caller passes no index; it reads the whole page list for this one lookup.
  LinkPageIndex own;
  if (auto n = (pages != nullptr ? pages : &own)->PageOf(doc, first.AsRef().Num)) {
    return base::Sprintf("#page-%d", static_cast<int64_t>(*n));
  }
  return base::Unexpected(base::Error("internal destination page is unavailable"));
}

AnnotationNode extractMarkupNode(const Document& doc, const Value& annot, std::string_view subtype,
                                 std::string_view layerID, int64_t z, double height, const PDFMatrix& base) {
  const auto rect = annotationRect(doc, annot, height, base);
  if (!rect) return {std::nullopt, base::ToLower(subtype) + " annotation has no usable rectangle"};
  document::AnnotationData data;
  // Every subtype other than "Highlight" becomes a comment, so the caller has to choose which
  // annotations come here.
  data.type = subtype == "Highlight" ? "highlight" : "comment";
  data.contents = valueString(doc, entryOf(annot, "Contents"));
  data.author = valueString(doc, entryOf(annot, "T"));
  if (subtype == "Highlight") {
    // A highlight without valid quadrilaterals is dropped whole, while a comment keeps its list
    // empty.
    auto quads = annotationQuadPoints(doc, entryOf(annot, "QuadPoints"), height, base);
    if (!quads) return {std::nullopt, "highlight annotation: " + quads.error().Message()};
    data.quads = std::move(*quads);
  }
  document::Node node = annotationShape(layerID, z, *rect);
  // Reads the type before the next line moves the data away.
  node.name = data.type == "highlight" ? "Highlight" : "Comment";
  node.EditExtras().annotation = std::move(data);
  return {std::move(node), {}};
}

base::Result<std::vector<std::array<double, 8>>> annotationQuadPoints(const Document& doc, const Value& quadPoints,
                                                                      double height, const PDFMatrix& m) {
  auto array = annotationArray(doc, quadPoints);
  // The loop below reads eight items per step without a bounds check and relies on this test.
  if (!array || array->Items().empty() || array->Items().size() % 8 != 0) {
    return base::Unexpected(base::Error("invalid QuadPoints"));
  }
  const auto& it = array->Items();
  std::vector<std::array<double, 8>> out;
  out.reserve(it.size() / 8);
  for (size_t q = 0; q < it.size(); q += 8) {
    std::array<double, 8> quad{};
    for (size_t p = 0; p < 8; p += 2) {
      const double x = numFromPDFObject(it[q + p]), y = numFromPDFObject(it[q + p + 1]);
      // The matrix applies first, then y is flipped against the height: with an identity matrix
      // and height 800, the point (100, 700) becomes (100, 100). Points keep their order within
      // the quadrilateral.
      quad[p] = m[0] * x + m[2] * y + m[4];
      quad[p + 1] = height - (m[1] * x + m[3] * y + m[5]);
    }
    out.push_back(quad);
  }
  return out;
}

}  // namespace folivant::pdf
