// Page information and page operations on existing PDF files: sizes in
// millimetres as displayed, rotations, crop boxes; rotate, delete, reorder
// and crop applied one after another with a report of what each did.
//
// Units: 1 mm = 2.83465 pt. Crop boxes are given in millimetres from the
// top-left corner of the page as displayed (after its rotation).
//
// Thread safety: plain data and pure helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "pdf/output/config.h"
#include "platform/pdf/document.h"

namespace folivant::pdf {

// The most bytes page information and page operations read or accept.
inline constexpr int64_t kMaxPageOpsBytes = 268435456;
inline constexpr double kPointsPerMM = 2.83465;

struct PDFPageInfo {
  int Number = 0;
  double Width = 0;   // displayed width, mm, two decimals
  double Height = 0;  // displayed height, mm, two decimals
  int Rotation = 0;   // effective rotation, 0..359
  bool HasCrop = false;
};

struct CropBox {
  double X = 0, Y = 0, Width = 0, Height = 0;
};

struct PageOperation {
  std::string Kind;          // "rotate", "delete", "reorder" or "crop"
  std::vector<int> Pages;    // page numbers from 1
  int Degrees = 0;           // rotate: clockwise angle
  std::optional<CropBox> Crop;
};

struct PageOpsReport {
  int PagesBefore = 0;
  int PagesAfter = 0;
  std::vector<std::string> Applied;
  std::vector<std::string> Warnings;
};

// JSON forms (snake_case keys, compact): the page list, the report, and the
// operation list read from JSON (at most kMaxPageOpsJSONBytes).
// Page sizes, rotations and crop boxes. Guarded ("PDF page info").
[[nodiscard]] base::Result<std::vector<PDFPageInfo>> PageInfo(std::string_view data);
[[nodiscard]] base::Result<std::vector<PDFPageInfo>> PageInfoFile(const std::filesystem::path& path);
// The number of pages of the file, counted from its page tree's objects
// (as PageInfoFile would list them, without reading each page's boxes).
[[nodiscard]] base::Result<int> PageCountFile(const std::filesystem::path& path);
// Applies the operations in order; the report says what each did. Guarded
// ("PDF page operations"). The file form reads at most kMaxPageOpsBytes
// and writes through a staging file (".folivant-pageops-*.pdf", 0600) in
// the output's folder that is renamed into place: on failure the output
// is untouched, and a source is never rewritten in place.
[[nodiscard]] base::Result<std::pair<std::string, PageOpsReport>> ApplyPageOperations(
    std::string_view data, const std::vector<PageOperation>& operations, const PDFConfig& config = {});
[[nodiscard]] base::Result<PageOpsReport> ApplyPageOperationsFile(const std::filesystem::path& input,
                                                                  const std::filesystem::path& output,
                                                                  const std::vector<PageOperation>& operations,
                                                                  const PDFConfig& config = {});

inline constexpr size_t kMaxPageOpsJSONBytes = 1 << 20;
std::string PageInfoJSON(const std::vector<PDFPageInfo>& pages);
// The same as a JSON value, which PageInfoJSON writes as text.
nlohmann::ordered_json PageInfoToJson(const std::vector<PDFPageInfo>& pages);
std::string PageOpsReportJSON(const PageOpsReport& report);
nlohmann::ordered_json PageOpsReportToJson(const PageOpsReport& report);
[[nodiscard]] base::Result<std::vector<PageOperation>> ParsePageOperationsJSON(std::string_view text);
// The same from a JSON value already read (its compact text held to the
// same size).
[[nodiscard]] base::Result<std::vector<PageOperation>> ReadPageOperationsJSON(const nlohmann::ordered_json& v);

// Helpers with their own tests.
int normalizeRotation(int degrees);
double round2(double v);
double pointsToMM(double pt);
double mmToPt(double mm);
std::string rectKey(double x0, double y0, double x1, double y1);
// The crop rectangle (page coordinates, two decimals) for a box in mm on
// the page as displayed; none when less than one point remains.
std::optional<platform::pdf::Box> cropRectForPage(const platform::pdf::Box& media, int rotation, const CropBox& c);

}  // namespace folivant::pdf
