// True redaction of a finished PDF: what lies under the named rectangles
// leaves the file, not merely the picture.
//
//   RedactOptions o{.FillColor = "#000", .DrawBox = true};
//   FV_ASSIGN_OR_RETURN(RedactReport r, RedactPDFFile(in, out, regions, o));
//
// Regions are millimetres from the top-left corner of the visible page
// (crop box, else media box, turned by the page's rotation). Each page with
// a region gets its content rewritten by the walker (redact_walker.h): text,
// paths, images, inline images and form content under a region are no
// longer in the page's content; partly covered images are drawn from a copy
// whose covered pixels are painted over; annotations touching a region are
// deleted (a widget is unlinked from the form's field tree, and a field
// left without widgets goes with its value); the page's thumbnail goes.
// Objects are never deleted outright: references are replaced, and the
// whole-file writer drops what nothing reaches any more, so an object still
// used elsewhere (another page, another placement) stays intact there.
//
// A page that cannot be redacted fails the whole call ("page %d: %v") and
// nothing is written: success is never reported while covered content
// stays in the file.
//
// Thread safety: each call keeps its own document; any number may run at
// once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "pdf/content/matrix.h"
#include "pdf/output/redact_walker.h"
#include "pdf/output/config.h"

namespace folivant::pdf {

// The largest input accepted (256 MiB; exactly this is accepted).
inline constexpr int64_t kMaxRedactBytes = 268435456;
// Points per millimetre.
inline constexpr double kRedactPointsPerMM = 2.83465;

struct RedactRegion {
  int Page = 0;
  double X = 0, Y = 0, Width = 0, Height = 0;
};

struct RedactOptions {
  std::string FillColor;  // colour text; empty: black
  bool DrawBox = false;
};

struct RedactReport {
  int PagesAffected = 0;
  int TextRunsRedacted = 0;
  int GlyphsRemoved = 0;
  int ImagesRemoved = 0;
  int PathsRemoved = 0;
  int AnnotationsRemoved = 0;
  std::vector<std::string> Warnings;
};

// Reads regions from JSON: an array of {"page","x","y","width","height"}.
[[nodiscard]] base::Result<std::vector<RedactRegion>> parseRedactRegions(std::string_view json);
// The same from a JSON value already read (its compact text held to the
// same size).
[[nodiscard]] base::Result<std::vector<RedactRegion>> ReadRedactRegions(const nlohmann::ordered_json& v);
// The report as JSON (warnings null when there are none).
std::string redactReportJSON(const RedactReport& r);
// The same as a JSON value, which redactReportJSON writes as text.
nlohmann::ordered_json redactReportToJson(const RedactReport& r);

// True redaction, guarded ("PDF redaction"). The file form reads at most
// 256 MiB and writes the output (0600) only on success.
[[nodiscard]] base::Result<std::pair<std::string, RedactReport>> RedactPDF(std::string_view data,
                                                                           const std::vector<RedactRegion>& regions,
                                                                           const RedactOptions& options,
                                                                           const PDFConfig& config = {});
[[nodiscard]] base::Result<RedactReport> RedactPDFFile(const std::filesystem::path& input,
                                                       const std::filesystem::path& output,
                                                       const std::vector<RedactRegion>& regions,
                                                       const RedactOptions& options, const PDFConfig& config = {});

// The redaction itself, outside the guard (RedactPDF wraps it).
[[nodiscard]] base::Result<std::pair<std::string, RedactReport>> redactPDFBytes(
    std::string_view data, const std::vector<RedactRegion>& regions, const RedactOptions& options,
    const PDFConfig& config);

// The walker's output for one page: rectangles in visible-page points.
struct RedactedContent {
  std::string Content;
  redactStats Stats;
};
[[nodiscard]] base::Result<RedactedContent> redactPageContent(std::string_view data, int page,
                                                              const std::vector<redactRect>& rects);

// Page `page`'s visible size in points and the matrix from its user space
// onto the visible page.
struct RedactPageGeometry {
  double Width = 0, Height = 0;
  PDFMatrix Base = {1, 0, 0, 1, 0, 0};
};
[[nodiscard]] base::Result<RedactPageGeometry> redactPageGeometry(std::string_view data, int page);

// A page's regions in visible-page points (origin at the lower-left
// corner) for a visible height of `height` points.
std::vector<redactRect> redactRegionRects(const std::vector<RedactRegion>& regions, double height);

// The box colour: parseColor's red, green and blue times its alpha; empty
// text (and a fully transparent colour) black.
std::array<double, 3> redactionFill(std::string_view color);
// "\nq\n", the fill as "r g b rg\n", one "x y w h re f\n" per rectangle
// mapped into the page's user space, "Q\n"; nothing for a singular base.
std::string redactionBoxTokens(const std::vector<redactRect>& rects, std::string_view color, const PDFMatrix& base);

}  // namespace folivant::pdf
