// fvdev svgimport: the SVG importer from the command line. A thin shell
// over svgimport/svgimport.h: import prints the elements as the template's
// JSON array; preflight, outline and miter print the rewritten document
// bytes; length prints a width or height text in millimetres.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>

#include "base/float_format.h"
#include "base/regular_file.h"
#include "base/json_value.h"
#include "font_dir_args.h"
#include "fvdev.h"
#include "models/models_json.h"
#include "svgimport/svgimport.h"

namespace folivant {
namespace {

// At most one byte past the importer's limit is read, so an oversized file
// still meets the importer's own refusal.
base::Result<std::string> readInput(const std::string& file, std::istream& in) {
  constexpr size_t limit = svgimport::kMaxImportBytes + 1;
  if (file != "-") return fvdev::ReadFileHead(file, limit);
  std::string data;
  std::istream* src = &in;
  char buf[65536];
  while (data.size() < limit && *src) {
    // The request is capped by what is left up to the limit as well as by the buffer: with 100
    // bytes to go it asks for 100, not 65536, so data cannot grow past the limit.
    src->read(buf, static_cast<std::streamsize>(std::min(sizeof buf, limit - data.size())));
    // The last read is usually short and sets the stream's fail state, but the bytes it did get
    // are counted by gcount and must be kept. The loop condition then ends the loop.
    data.append(buf, static_cast<size_t>(src->gcount()));
  }
  // Reaching the end also sets the eof and fail bits, so just bad() tells a real input error from
  // a normal end. On such an error the bytes read so far are dropped.
  if (src->bad()) return base::Unexpected(base::Errorf("read %s: input error", file));
  return data;
}

}  // namespace

FVDEV_OPERATION(svgimport, import,
                "[--font-dir DIR]... [--strict] FILE|-: imports an SVG document and prints its elements as a JSON "
                "array in the template's element form; what it left out is a line \"warning: ...\" on standard "
                "error, which with --strict fails the import") {
  FV_ASSIGN_OR_RETURN(fvdev::FontDirArgs a, fvdev::ParseFontDirArgs(args));
  // The search runs on what ParseFontDirArgs left over, so --strict may stand on either side of
  // FILE. One occurrence is removed, and a second would count as a further argument.
  const auto strictAt = std::find(a.rest.begin(), a.rest.end(), "--strict");
  // The result is kept as a bool before the erase, because erasing invalidates the iterator.
  const bool strict = strictAt != a.rest.end();
  if (strict) a.rest.erase(strictAt);
  if (a.rest.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, readInput(a.rest[0], in));
  std::vector<std::string> warnings;
  FV_ASSIGN_OR_RETURN(std::vector<models::Element> elements,
                      svgimport::Import(data, {.fonts = a.index, .warnings = &warnings}));
  // The warnings are printed before the strict test, so a strict run still shows the whole list
  // although its error quotes just the first. In that case no JSON reaches standard output.
  for (const std::string& w : warnings) std::cerr << "warning: " << w << "\n";
  if (strict && !warnings.empty()) {
    return base::Unexpected(base::Errorf("import left something out (--strict): %s", warnings.front()));
  }
  base::Json list = base::Json::array();
  for (const models::Element& e : elements) list.push_back(models::ElementToJson(e));
  out << base::JsonIndent(list) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(svgimport, preflight, "FILE|-: preflights an SVG document and prints it (root viewBox normalised)") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, readInput(args[0], in));
  FV_ASSIGN_OR_RETURN(std::string doc, svgimport::preflight(data));
  // No newline is added, so the output is exactly the bytes that preflight returned and can be
  // compared or piped on as a document.
  out << doc;
  return base::Ok();
}

FVDEV_OPERATION(svgimport, outline,
                "[--font-dir DIR]... FILE|-: prints the SVG document with its text elements outlined") {
  FV_ASSIGN_OR_RETURN(fvdev::FontDirArgs a, fvdev::ParseFontDirArgs(args));
  // This operation does not look for --strict, so the flag would stay in rest and, next to a FILE,
  // fail this count.
  if (a.rest.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, readInput(a.rest[0], in));
  // The index built from the --font-dir arguments goes to the outlining step, just as import
  // passes it on for its own run.
  FV_ASSIGN_OR_RETURN(std::string doc, svgimport::outlineText(data, a.index));
  out << doc;
  return base::Ok();
}

FVDEV_OPERATION(svgimport, miter,
                "FILE|-: prints the SVG document with an explicit stroke-linejoin beside every stroke-miterlimit") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, readInput(args[0], in));
  // The input goes straight to the miter step, without a preflight first, so the output shows the
  // effect of this one rewrite.
  FV_ASSIGN_OR_RETURN(std::string doc, svgimport::normalizeMiterLimits(data));
  out << doc;
  return base::Ok();
}

FVDEV_OPERATION(svgimport, length, "TEXT: an SVG width or height in millimetres (%v form)") {
  if (args.size() != 1) return fvdev::UsageError();
  // The argument is the length text itself and not a file name, so "-" does not mean standard
  // input here.
  FV_ASSIGN_OR_RETURN(double mm, svgimport::lengthMM(args[0]));
  out << base::FormatFloatV(mm) << "\n";
  return base::Ok();
}

}  // namespace folivant
