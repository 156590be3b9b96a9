// fvdev pdf: content-stream metrics and true redaction. Scalars print
// plain; records print as compact JSON.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json_value.h"
#include "fontpkg/index.h"
#include "fvdev.h"
#include "pdf/content/matrix.h"
#include "pdf/content/metrics.h"
#include "pdf/content/object_reader.h"
#include "pdf/content/strings.h"
#include "pdf/content/tokens.h"
#include "pdf/output/redact.h"
#include "pdf/service/service.h"

namespace folivant {
namespace {

using base::Json;
namespace fs = std::filesystem;

pdf::Service& redactService() {
  // Never deleted on purpose of lifetime: the static service keeps this pointer until it is
  // destroyed at exit. No folders are given, so the index holds no fonts.
  static fontpkg::FontIndex* index = new fontpkg::FontIndex(std::vector<fs::path>{});
  static std::unique_ptr<pdf::Service> svc = pdf::NewService({.FontIndex = index, .Generator = {}});
  return *svc;
}

base::Result<double> number(const std::string& s) {
  try {
    size_t used = 0;
    // stod throws both when no number can be read, as for an empty string, and when the value is
    // out of range. The catch turns either into the same error result.
    double v = std::stod(s, &used);
    // stod stops at the first character it can't use, so the whole text must have been consumed:
    // "12mm" uses 2 of 4 characters and is refused.
    if (used == s.size()) return v;
  } catch (...) {
  }
  // "inf", "nan" and friends are read by stod above; anything else is bad.
  return base::Unexpected(base::Errorf("not a number: %q", s));
}

base::Result<int> pageNumber(const std::string& s) {
  FV_ASSIGN_OR_RETURN(double v, number(s));
  // The text is read as a double, so "3" and "3.0" both give 3, while 2.5 differs from its
  // truncated value 2 and is refused. Whether the page exists is checked later, against the
  // document.
  if (v != static_cast<int>(v)) return base::Unexpected(base::Errorf("not a page number: %q", s));
  return static_cast<int>(v);
}

std::string hexLower(std::string_view b) {
  static constexpr char d[] = "0123456789abcdef";
  std::string out;
  // The loop variable is unsigned so that the shift gives an index from 0 to 15. Byte 0xAF gives
  // 10 and 15, printed as "af".
  for (unsigned char c : b) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

Json statsJSON(const pdf::redactStats& s) {
  Json j = Json::object();
  j["textRuns"] = s.textRuns;
  j["glyphs"] = s.glyphs;
  j["paths"] = s.paths;
  j["images"] = s.images;
  Json removed = Json::object();
  // An object keyed by name, with each name's count as its value; it stays {} when nothing was
  // removed.
  for (auto& [n, c] : s.removedXObjects) removed[n] = c;
  j["removedXObjects"] = removed;
  // No warnings are written as null, not as an empty list, so a reader must accept both null and
  // an array.
  j["warnings"] = s.warnings.empty() ? Json(nullptr) : Json(s.warnings);
  return j;
}

}  // namespace

FVDEV_OPERATION(pdf, number, "V: formatPDFNumber of V") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(double v, number(args[0]));
  // The helper reads the text, and the PDF formatter alone decides how the value is written.
  out << pdf::formatPDFNumber(v) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdf, invert, "A B C D E F: invertMatrix (six numbers, or \"singular\")") {
  if (args.size() != 6) return base::Unexpected(fvdev::UsageError());
  pdf::PDFMatrix m{};
  for (size_t i = 0; i < 6; ++i) {
    FV_ASSIGN_OR_RETURN(m[i], number(args[i]));
  }
  pdf::InvertedMatrix inv = pdf::invertMatrix(m);
  // OK must be checked before M is used. A singular matrix is a valid answer here, not an error,
  // so the operation still succeeds.
  if (!inv.OK) {
    out << "singular\n";
    return base::Ok();
  }
  // Negative zero compares equal to 0 and is replaced, so no "-0" appears in the output.
  for (size_t i = 0; i < 6; ++i) out << (i ? " " : "") << base::JsonNumber(inv.M[i] == 0 ? 0 : inv.M[i]);
  out << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdf, string_bytes, "TOKEN: rawStringBytes of a string token (lower-case hex)") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  // Printed as hex because a PDF string may hold any bytes, including ones that are not valid
  // text.
  out << hexLower(pdf::rawStringBytes(args[0])) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdf, array_items, "TEXT: splitArrayItems of the text between an array's brackets (JSON list)") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  out << base::JsonCompact(Json(pdf::splitArrayItems(args[0]))) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdf, font_metrics, "PDF PAGE: the page's font metrics ({NAME:{\"codeLen\",\"widths\",\"defaultWidth\"}})") {
  if (args.size() != 2) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(int page, pageNumber(args[1]));
  FV_ASSIGN_OR_RETURN(std::string data, base::ReadFile(args[0]));
  auto reader = pdf::PDFObjectReader::FromBytes(data);
  // Handled by hand rather than by the macro, so that the message gains the "read pdf" prefix
  // while %w keeps the original error.
  if (!reader) return base::Unexpected(base::Errorf("read pdf: %w", reader.error()));
  FV_ASSIGN_OR_RETURN(int count, reader->PageCount());
  // Pages count from 1: in a three-page file 0 and 4 are refused. The check comes before the
  // page's resources are requested.
  if (page < 1 || page > count) return base::Unexpected(base::Errorf("page %d out of range", page));
  FV_ASSIGN_OR_RETURN(pdf::Value res, reader->PageResources(page));
  std::optional<pdf::FontMetricsMap> m = pdf::extractFontMetricsFromResources(*reader, res);
  Json j = Json::object();
  // A page without metrics leaves the object empty, so the output is {} and not null.
  if (m) {
    for (auto& [name, fm] : *m) {
      // Copied into an ordered map so that the codes are visited in ascending numeric order,
      // whatever order the widths are stored in.
      std::map<uint32_t, double> sorted(fm.widths.begin(), fm.widths.end());
      Json widths = Json::object();
      for (auto& [code, w] : sorted) widths[std::to_string(code)] = w;
      j[name] = Json{{"codeLen", fm.codeLen}, {"widths", widths}, {"defaultWidth", fm.defaultWidth}};
    }
  }
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdf, page_geometry, "PDF PAGE: the visible page ({\"width\",\"height\",\"base\"})") {
  if (args.size() != 2) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(int page, pageNumber(args[1]));
  FV_ASSIGN_OR_RETURN(std::string data, base::ReadFile(args[0]));
  // The page number goes on without a range check here, because redactPageGeometry gets the whole
  // document and can judge it.
  FV_ASSIGN_OR_RETURN(pdf::RedactPageGeometry g, pdf::redactPageGeometry(data, page));
  Json base = Json::array();
  // Turns negative zero into plain 0.0, so equal matrices print alike.
  for (double v : g.Base) base.push_back(v == 0 ? 0.0 : v);
  out << base::JsonCompact(Json{{"width", g.Width}, {"height", g.Height}, {"base", base}}) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdf, redact_content,
                "PDF PAGE RECTS.json: the walker over the page (rectangles [{\"x0\",\"y0\",\"x1\",\"y1\"}] in "
                "visible-page points; {\"content\",\"stats\"})") {
  if (args.size() != 3) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(int page, pageNumber(args[1]));
  FV_ASSIGN_OR_RETURN(std::string data, base::ReadFile(args[0]));
  FV_ASSIGN_OR_RETURN(std::string rtext, base::ReadFile(args[2]));
  FV_ASSIGN_OR_RETURN(Json rj, base::ParseJson(rtext, 1 << 20));
  // Checked before the loop, which would otherwise walk over the members of an object as if they
  // were rectangles.
  if (!rj.is_array()) return base::Unexpected(base::Error("rectangles must be a JSON array"));
  std::vector<pdf::redactRect> rects;
  for (const Json& r : rj) {
    // A missing or non-numeric coordinate counts as 0, so {"x0":10,"x1":50} becomes the rectangle
    // 10, 0, 50, 0.
    auto get = [&](const char* k) { return r.contains(k) && r[k].is_number() ? r[k].get<double>() : 0.0; };
    // The values are filled in by position, so this order must match the order of redactRect's
    // fields.
    rects.push_back({get("x0"), get("y0"), get("x1"), get("y1")});
  }
  // Works on the bytes in memory and returns the new content with its counts; no PDF is written,
  // which makes this the way to look at the walker's result alone.
  FV_ASSIGN_OR_RETURN(pdf::RedactedContent rc, pdf::redactPageContent(data, page, rects));
  out << base::JsonCompact(Json{{"content", rc.Content}, {"stats", statsJSON(rc.Stats)}}) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdf, redact, "IN OUT REGIONS.json [--box] [--fill COLOUR]: RedactPDFFile (the report)") {
  std::vector<std::string> plain;
  pdf::RedactOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--box") {
      o.DrawBox = true;
    } else if (args[i] == "--fill") {
      // The value must be there before the index moves on, since args[++i] would otherwise read
      // past the end.
      if (i + 1 >= args.size()) return base::Unexpected(fvdev::UsageError());
      o.FillColor = args[++i];
    } else {
      // An unknown option is counted as a path too. After three proper paths it makes a fourth,
      // and the check below refuses the call.
      plain.push_back(args[i]);
    }
  }
  if (plain.size() != 3) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(std::string rtext, base::ReadFile(plain[2]));
  // The regions are parsed before the service is given IN and OUT, so a bad regions file leaves
  // OUT untouched.
  FV_ASSIGN_OR_RETURN(std::vector<pdf::RedactRegion> regions, pdf::parseRedactRegions(rtext));
  FV_ASSIGN_OR_RETURN(pdf::RedactReport r, redactService().RedactPDFFile(plain[0], plain[1], regions, o));
  out << pdf::redactReportJSON(r) << "\n";
  return base::Ok();
}

}  // namespace folivant
