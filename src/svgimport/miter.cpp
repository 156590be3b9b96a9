// Miter-join normalisation: every element with a stroke-miterlimit
// attribute gets its effective stroke-linejoin written as the last
// attribute of its start tag, after the limit, so the drawing engine's
// reader meets the limit and an explicit join on the same element (it
// applies a limit only to the join in force when it reads it).
#include "svgimport/svgimport.h"

#include <cmath>

#include "base/float_parse.h"
#include "base/utf8.h"
#include "svgimport/svgimport_p.h"
#include "svgimport/xml_tokens.h"

namespace folivant::svgimport {

std::string inlineStrokeJoin(std::string_view style) {
  size_t start = 0;
  for (;;) {
    const size_t semi = style.find(';', start);
    const std::string_view piece =
        style.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    const size_t colon = piece.find(':');
    if (colon != std::string_view::npos && equalFold(base::TrimSpace(piece.substr(0, colon)), "stroke-linejoin")) {
      return std::string(base::TrimSpace(piece.substr(colon + 1)));
    }
    if (semi == std::string_view::npos) return "";
    start = semi + 1;
  }
}

base::Result<std::string> normalizeMiterLimits(std::string_view document) {
  std::vector<std::string> joins{"miter"};  // the bottom entry stands for the document
  std::vector<svgReplacement> replacements;
  XMLTokenReader r(document);
  for (;;) {
    auto next = r.Next();
    if (!next) return base::Unexpected(base::Errorf("invalid SVG XML: %w", next.error()));
    if (!*next) break;
    const XMLToken& t = **next;
    if (t.Kind == XMLTokenKind::EndElement) {
      if (joins.size() > 1) joins.pop_back();
      continue;
    }
    if (t.Kind != XMLTokenKind::StartElement) continue;
    std::string attrJoin, limit, styleJoin;
    bool hasJoinAttr = false;
    for (const XMLAttr& a : t.Attr) {
      const std::string name = lowerASCII(a.Name.Local);
      if (name == "stroke-linejoin") {
        attrJoin = a.Value;
        hasJoinAttr = true;
      } else if (name == "stroke-miterlimit") {
        limit = a.Value;
      } else if (name == "style") {
        if (std::string sj = inlineStrokeJoin(a.Value); !sj.empty()) styleJoin = std::move(sj);
      }
    }
    std::string effective = !styleJoin.empty() ? styleJoin : !attrJoin.empty() ? attrJoin : joins.back();
    joins.push_back(effective);
    if (limit.empty()) continue;

    auto v = base::ParseFloat(base::TrimSpace(limit));
    if (!v || !std::isfinite(*v) || *v < 1 || *v > 1000) {
      return base::Unexpected(base::Error("SVG stroke-miterlimit must be a finite number from 1 to 1000"));
    }
    std::string tag(document.substr(t.Begin, t.End - t.Begin));
    if (hasJoinAttr) {
      auto m = matchInTag(tables().svgStrokeLinejoinPattern, tag, 0);
      if (!m) return base::Unexpected(base::Error("cannot normalize SVG stroke-linejoin"));
      const size_t at = static_cast<size_t>((*m)[0].data() - tag.data());
      tag.erase(at, (*m)[0].size());
    }
    size_t insert = tag.size() - 1;  // the final ">"
    if (insert > 0 && tag[insert - 1] == '/') --insert;
    tag.insert(insert, " stroke-linejoin=\"" + escapedSVGAttribute(effective) + "\"");
    replacements.push_back({t.Begin, t.End, std::move(tag)});
  }
  return applySVGReplacements(document, replacements);
}

}  // namespace folivant::svgimport
