// Page information and page operations (rotate, delete, reorder, crop).
#include "pdf/output/page_ops.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "base/bytes.h"
#include "base/files.h"
#include "base/fmt.h"
#include "base/json_record.h"
#include "base/json_value.h"
#include "pdf/output/producer.h"
#include "pdf/output/config.h"
#include "platform/pdf/document.h"
#include "safepath/safepath.h"

namespace folivant::pdf {

using platform::pdf::Box;
using platform::pdf::Document;
using platform::pdf::PageBoxes;

// Staging name of the page operations' result in the output's folder.
inline constexpr std::string_view kPageOpsStagingPattern = ".folivant-pageops-*.pdf";

// Gives 0..359. The remainder keeps the sign of its left side in C++, so -90 stays -90 and needs
// the added turn to become 270; 450 becomes 90.
int normalizeRotation(int degrees) {
  int r = degrees % 360;
  return r < 0 ? r + 360 : r;
}

// Two decimals, halves away from zero: 594.956 becomes 59495.6, then 59496, then 594.96.
double round2(double v) { return std::round(v * 100) / 100; }
double pointsToMM(double pt) { return pt / kPointsPerMM; }
double mmToPt(double mm) { return mm * kPointsPerMM; }

// Prints as many decimals as round2 keeps, so pages whose rounded rectangles agree get the same
// key.
std::string rectKey(double x0, double y0, double x1, double y1) {
  return base::Sprintf("%.2f,%.2f,%.2f,%.2f", x0, y0, x1, y1);
}

namespace {

// Every number in 1..pageCount (else the first offender's error), without
// duplicates, ascending; empty gives all pages when allWhenEmpty is set.
base::Result<std::vector<int>> selectPages(const std::vector<int>& pages, int pageCount, bool allWhenEmpty) {
  // Checked in the caller's order before anything else: for {9, 1, 12} on five pages the error
  // names page 9.
  for (int p : pages) {
    if (p < 1 || p > pageCount) return base::Unexpected(base::Errorf("page %d is out of range 1..%d", p, pageCount));
  }
  std::vector<int> out;
  // Without allWhenEmpty the empty list is handed back, which lets deletePages treat it as no
  // change instead of deleting everything.
  if (pages.empty()) {
    if (allWhenEmpty) {
      for (int p = 1; p <= pageCount; ++p) out.push_back(p);
    }
    return out;
  }
  // The set both sorts and removes duplicates: {3, 1, 3} becomes {1, 3}.
  std::set<int> s(pages.begin(), pages.end());
  out.assign(s.begin(), s.end());
  return out;
}

// True only for exactly 1, 2, ..., pageCount. The length test comes first because the loop indexes
// up to pageCount; it also keeps {1, 2} on three pages from passing, as that sequence drops a
// page.
bool samePageSequence(const std::vector<int>& pages, int pageCount) {
  if (static_cast<int>(pages.size()) != pageCount) return false;
  for (int i = 0; i < pageCount; ++i) {
    if (pages[static_cast<size_t>(i)] != i + 1) return false;
  }
  return true;
}

// A point on the unrotated page in PDF points, measured from the media box's lower left corner.
struct Point {
  double x, y;
};

// Maps (u, v), measured from the lower left of the page as displayed, back to the unrotated page
// of size pw by ph. Example: a 200 by 100 page turned by 90 is shown 100 wide and 200 high, and
// its displayed point (10, 20) lies at (200 - 20, 10) = (180, 10). `r` must be normalised; a value
// other than 90, 180 or 270 leaves the point as it is.
Point unrotatePoint(int r, double u, double v, double pw, double ph) {
  switch (r) {
    case 90: return {pw - v, u};
    case 180: return {pw - u, ph - v};
    case 270: return {v, ph - u};
    default: return {u, v};
  }
}

}  // namespace

// The crop rectangle in page coordinates for a box given in millimetres on
// the page as displayed; none when less than a point remains on the page.
std::optional<Box> cropRectForPage(const Box& media, int rotation, const CropBox& c) {
  const int r = normalizeRotation(rotation);
  const double pw = media.X1 - media.X0, ph = media.Y1 - media.Y0;
  // Height of the page as displayed: a quarter turn swaps the sides.
  const double H = (r % 180 == 0) ? ph : pw;
  const double left = mmToPt(c.X), right = mmToPt(c.X + c.Width);
  // CropBox measures Y downwards from the top edge, PDF coordinates run upwards from the bottom,
  // hence the subtraction from H.
  const double top = H - mmToPt(c.Y), bottom = H - mmToPt(c.Y + c.Height);
  const Point corners[4] = {unrotatePoint(r, left, bottom, pw, ph), unrotatePoint(r, right, bottom, pw, ph),
                            unrotatePoint(r, right, top, pw, ph), unrotatePoint(r, left, top, pw, ph)};
  // Rotation changes which corner is the lower left one, so the box is rebuilt from the extremes
  // of all four. In points, on a 200 by 100 page turned by 90, a box at left 10, 20 below the top,
  // 50 by 50 has right 60, top 180 and bottom 130; its corners land on x 20..70 and y 10..60.
  double minx = corners[0].x, maxx = minx, miny = corners[0].y, maxy = miny;
  for (const Point& p : corners) {
    minx = std::min(minx, p.x);
    maxx = std::max(maxx, p.x);
    miny = std::min(miny, p.y);
    maxy = std::max(maxy, p.y);
  }
  Box b;
  // Clamped relative to the page first, then shifted by the media box's origin, which need not be
  // zero. With an origin of (10, 10), x 20..70 becomes 30..80.
  b.X0 = std::max(0.0, minx) + media.X0;
  b.X1 = std::min(pw, maxx) + media.X0;
  b.Y0 = std::max(0.0, miny) + media.Y0;
  b.Y1 = std::min(ph, maxy) + media.Y0;
  // Also catches a box wholly off the page, where clamping turns the sides around: a left edge at
  // 250 on a page 200 wide gives 200 - 250 = -50. The test uses the unrounded values.
  if (b.X1 - b.X0 < 1 || b.Y1 - b.Y0 < 1) return std::nullopt;
  return Box{round2(b.X0), round2(b.Y0), round2(b.X1), round2(b.Y1)};
}

namespace {

// ApplyPageOperations turns an absent `data` into a warning and keeps the document it had.
struct OpResult {
  std::optional<std::string> data;  // none: nothing changed
  std::string description;
};

base::Result<std::string> rewrite(Document& doc) { return doc.Write(); }

// The angle is settled before the pages are looked at, so a turn by 360 counts as no change even
// when a page number is out of range. The report names the normalised angle: -90 reads as 270
// degrees.
base::Result<OpResult> rotatePages(std::string_view data, int pageCount, const PageOperation& op) {
  if (op.Degrees % 90 != 0) {
    return base::Unexpected(base::Errorf("rotation must be a multiple of 90, got %d", op.Degrees));
  }
  const int angle = normalizeRotation(op.Degrees);
  if (angle == 0) return OpResult{};
  FV_ASSIGN_OR_RETURN(std::vector<int> pages, selectPages(op.Pages, pageCount, true));
  auto out = [&]() -> base::Result<std::string> {
    FV_ASSIGN_OR_RETURN(Document doc, Document::FromBytes(data));
    FV_TRY(doc.RotatePages(pages, angle));
    return rewrite(doc);
  }();
  if (!out) return base::Unexpected(base::Errorf("rotate: %w", out.error()));
  return OpResult{std::move(*out),
                  base::Sprintf("rotated %d page(s) by %d degrees", static_cast<int>(pages.size()), angle)};
}

base::Result<OpResult> deletePages(std::string_view data, int pageCount, const PageOperation& op) {
  // The duplicates are gone after this, so the size is a true count of pages: {1, 1} on a two-page
  // document deletes one page and is allowed.
  FV_ASSIGN_OR_RETURN(std::vector<int> pages, selectPages(op.Pages, pageCount, false));
  if (pages.empty()) return OpResult{};
  // The numbers are unique and in range, so reaching pageCount means that every page was named.
  if (static_cast<int>(pages.size()) >= pageCount) {
    return base::Unexpected(base::Error("a document must keep at least one page"));
  }
  auto out = [&]() -> base::Result<std::string> {
    FV_ASSIGN_OR_RETURN(Document doc, Document::FromBytes(data));
    FV_TRY(doc.RemovePages(pages));
    return rewrite(doc);
  }();
  if (!out) return base::Unexpected(base::Errorf("delete pages: %w", out.error()));
  return OpResult{std::move(*out), base::Sprintf("deleted %d page(s)", static_cast<int>(pages.size()))};
}

base::Result<OpResult> reorderPages(std::string_view data, int pageCount, const PageOperation& op) {
  if (op.Pages.empty()) return base::Unexpected(base::Error("reorder needs the new page sequence"));
  // Checked here rather than by selectPages, which would sort the sequence and drop repeats. A
  // shorter or longer list is accepted, and the report gives its length as the new page count.
  for (int p : op.Pages) {
    if (p < 1 || p > pageCount) return base::Unexpected(base::Errorf("page %d is out of range 1..%d", p, pageCount));
  }
  // Already in this order: no rewrite, and the caller reports that nothing changed.
  if (samePageSequence(op.Pages, pageCount)) return OpResult{};
  auto out = [&]() -> base::Result<std::string> {
    FV_ASSIGN_OR_RETURN(Document doc, Document::FromBytes(data));
    FV_TRY(doc.CollectPages(op.Pages));
    return rewrite(doc);
  }();
  if (!out) return base::Unexpected(base::Errorf("reorder: %w", out.error()));
  return OpResult{std::move(*out),
                  base::Sprintf("rebuilt the document as %d page(s)", static_cast<int>(op.Pages.size()))};
}

base::Result<OpResult> cropPages(std::string_view data, int pageCount, const PageOperation& op) {
  if (!op.Crop) return base::Unexpected(base::Error("crop needs a box"));
  // Written as a negated comparison so that NaN, for which every comparison is false, is refused
  // as well.
  if (!(op.Crop->Width > 0) || !(op.Crop->Height > 0)) {
    return base::Unexpected(base::Error("crop box must have a positive width and height"));
  }
  FV_ASSIGN_OR_RETURN(std::vector<int> pages, selectPages(op.Pages, pageCount, true));
  // The boxes of all pages are read once, before any change, so each rectangle is worked out from
  // the document as it came in.
  auto boxes = [&]() -> base::Result<std::vector<PageBoxes>> {
    FV_ASSIGN_OR_RETURN(Document doc, Document::FromBytes(data));
    return doc.Pages();
  }();
  if (!boxes) return base::Unexpected(base::Errorf("read page boundaries: %w", boxes.error()));
  // Pages sharing a rectangle are set in one pass; passes run in the order
  // of their keys' text.
  std::map<std::string, std::pair<Box, std::vector<int>>> groups;
  for (int p : pages) {
    // The numbers were checked against pageCount, but the vector comes from a separate reading;
    // this guards the index below.
    if (p > static_cast<int>(boxes->size())) {
      return base::Unexpected(base::Errorf("page %d is out of range 1..%d", p, static_cast<int>(boxes->size())));
    }
    const PageBoxes& pb = (*boxes)[static_cast<size_t>(p - 1)];
    if (!pb.MediaBox) return base::Unexpected(base::Errorf("page %d has no media box", p));
    // Worked out page by page: the same CropBox gives different rectangles on pages of different
    // size or rotation. One page it misses fails the whole operation, before any page is cropped.
    std::optional<Box> rect = cropRectForPage(*pb.MediaBox, pb.Rotation, *op.Crop);
    if (!rect) return base::Unexpected(base::Errorf("crop box falls outside page %d", p));
    auto& g = groups[rectKey(rect->X0, rect->Y0, rect->X1, rect->Y1)];
    // Pages with equal keys have equal rounded rectangles, so writing it again changes nothing.
    g.first = *rect;
    g.second.push_back(p);
  }
  std::string current(data);
  // Every pass parses the bytes the previous one wrote, so the crops add up. Two page sizes mean
  // two passes, however many pages there are.
  for (const auto& [key, group] : groups) {
    auto out = [&]() -> base::Result<std::string> {
      FV_ASSIGN_OR_RETURN(Document doc, Document::FromBytes(current));
      FV_TRY(doc.SetCropBox(group.second, group.first));
      return rewrite(doc);
    }();
    if (!out) return base::Unexpected(base::Errorf("crop: %w", out.error()));
    current = std::move(*out);
  }
  return OpResult{std::move(current), base::Sprintf("cropped %d page(s)", static_cast<int>(pages.size()))};
}

// Kinds are matched exactly, including case. The page count must be that of `data`, since the
// operations check their page numbers against it.
base::Result<OpResult> applyPageOperation(std::string_view data, int pageCount, const PageOperation& op) {
  if (op.Kind == "delete") return deletePages(data, pageCount, op);
  if (op.Kind == "rotate") return rotatePages(data, pageCount, op);
  if (op.Kind == "reorder") return reorderPages(data, pageCount, op);
  if (op.Kind == "crop") return cropPages(data, pageCount, op);
  return base::Unexpected(base::Errorf("unknown page operation %q", op.Kind));
}

base::Result<int> pageCountOf(std::string_view data) {
  FV_ASSIGN_OR_RETURN(Document doc, Document::FromBytes(data));
  return doc.PageCount();
}

}  // namespace

// Sizes are in millimetres as displayed and come from the media box; a crop box is only reported
// as present and does not shrink them. One page without a media box fails the whole call.
base::Result<std::vector<PDFPageInfo>> PageInfo(std::string_view data) {
  return recoverPanic(kLabelPDFPageInfo, [&]() -> base::Result<std::vector<PDFPageInfo>> {
    if (data.empty()) return base::Unexpected(base::Error("no PDF data supplied"));
    auto boxes = [&]() -> base::Result<std::vector<PageBoxes>> {
      FV_ASSIGN_OR_RETURN(Document doc, Document::FromBytes(data));
      return doc.Pages();
    }();
    if (!boxes) return base::Unexpected(base::Errorf("read page boundaries: %w", boxes.error()));
    std::vector<PDFPageInfo> out;
    int n = 0;
    for (const PageBoxes& pb : *boxes) {
      ++n;
      if (!pb.MediaBox) return base::Unexpected(base::Errorf("page %d has no media box", n));
      double w = pointsToMM(pb.MediaBox->X1 - pb.MediaBox->X0), h = pointsToMM(pb.MediaBox->Y1 - pb.MediaBox->Y0);
      // After a quarter turn the page is seen sideways, so 100 by 200 is reported as 200 by 100.
      if (pb.Rotation % 180 != 0) std::swap(w, h);
      out.push_back({n, round2(w), round2(h), normalizeRotation(pb.Rotation), pb.CropBox.has_value()});
    }
    return out;
  });
}

base::Result<std::vector<PDFPageInfo>> PageInfoFile(const std::filesystem::path& path) {
  FV_ASSIGN_OR_RETURN(std::string data, safepath::ReadFileLimit(path.string(), kMaxPageOpsBytes));
  return PageInfo(data);
}

// The limited read happens before the guarded part, and its errors are passed on without the
// "count pages" prefix.
base::Result<int> PageCountFile(const std::filesystem::path& path) {
  FV_ASSIGN_OR_RETURN(std::string data, safepath::ReadFileLimit(path.string(), kMaxPageOpsBytes));
  return recoverPanic(kLabelPDFPageInfo, [&]() -> base::Result<int> {
    if (data.empty()) return base::Unexpected(base::Error("no PDF data supplied"));
    auto count = [&]() -> base::Result<int> {
      FV_ASSIGN_OR_RETURN(Document doc, Document::FromBytes(data));
      return doc.PageCountWalked();
    }();
    if (!count) return base::Unexpected(base::Errorf("count pages: %w", count.error()));
    return *count;
  });
}

base::Result<std::pair<std::string, PageOpsReport>> ApplyPageOperations(std::string_view data,
                                                                         const std::vector<PageOperation>& operations,
                                                                         const PDFConfig& config) {
  using Out = std::pair<std::string, PageOpsReport>;
  return recoverPanic(kLabelPDFPageOperations, [&]() -> base::Result<Out> {
    if (data.empty()) return base::Unexpected(base::Error("no PDF data supplied"));
    // Applied to the input only; the documents made between operations are not measured again.
    if (static_cast<int64_t>(data.size()) > kMaxPageOpsBytes) {
      return base::Unexpected(base::Errorf("pdf exceeds the %d MiB page operation limit", kMaxPageOpsBytes >> 20));
    }
    if (operations.empty()) return base::Unexpected(base::Error("no page operations supplied"));
    auto count = pageCountOf(data);
    if (!count) return base::Unexpected(base::Errorf("read pdf: %w", count.error()));
    if (*count == 0) return base::Unexpected(base::Error("pdf has no pages"));
    PageOpsReport report;
    report.PagesBefore = report.PagesAfter = *count;
    std::string current(data);
    // Each operation works on the result of the one before, so its page numbers refer to the
    // document at that moment: after deleting page 1, "rotate page 1" turns what was page 2. An
    // error in any of them discards everything done so far.
    for (size_t i = 0; i < operations.size(); ++i) {
      const PageOperation& op = operations[i];
      const int number = static_cast<int>(i + 1);
      auto r = applyPageOperation(current, report.PagesAfter, op);
      if (!r) return base::Unexpected(base::Errorf("operation %d (%s): %w", number, op.Kind, r.error()));
      if (!r->data) {
        // `current` and PagesAfter stay as they were, so the next operation goes on from the same
        // document.
        report.Warnings.push_back(base::Sprintf("operation %d (%s) changed nothing", number, op.Kind));
        continue;
      }
      report.Applied.push_back(r->description);
      // Counted again from the new bytes, because the next operation checks its page numbers
      // against this value.
      auto after = pageCountOf(*r->data);
      if (!after) {
        return base::Unexpected(base::Errorf("operation %d (%s): re-read page count: %w", number, op.Kind, after.error()));
      }
      report.PagesAfter = *after;
      current = std::move(*r->data);
    }
    // Reached when each operation was a no-op; the caller gets an error instead of an unchanged
    // document that looks edited.
    if (report.Applied.empty()) {
      return base::Unexpected(base::Error("none of the supplied page operations changed the document"));
    }
    ProducerOutcome outcome = ProducerOutcome::Unchanged;
    // Done once, after the last operation. A failure here costs only the metadata: the edited
    // pages are still returned, with a warning in the report.
    auto updated = withProducerMetadata(current, config, &outcome);
    if (!updated) {
      report.Warnings.push_back(base::Sprintf("producer metadata: %v", updated.error()));
    } else {
      if (outcome == ProducerOutcome::Encrypted) report.Warnings.emplace_back(kProducerEncryptedWarning);
      current = std::move(*updated);
    }
    return Out{std::move(current), std::move(report)};
  });
}

// The input is read whole and all operations succeed before the output is touched, so an error up
// to that point leaves an existing output alone.
base::Result<PageOpsReport> ApplyPageOperationsFile(const std::filesystem::path& input,
                                                    const std::filesystem::path& output,
                                                    const std::vector<PageOperation>& operations,
                                                    const PDFConfig& config) {
  FV_ASSIGN_OR_RETURN(std::string data, safepath::ReadFileLimit(input.string(), kMaxPageOpsBytes));
  FV_ASSIGN_OR_RETURN(auto result, ApplyPageOperations(data, operations, config));
  base::WriteOptions w;
  // Readable and writable by the owner only, unlike the merged file, which is set to 0644.
  w.mode = 0600;
  w.temp_pattern = std::string(kPageOpsStagingPattern);
  if (auto st = base::WriteFileAtomic(output, result.first, w); !st) {
    return base::Unexpected(base::Errorf("write %s: %w", output.string(), st.error()));
  }
  return std::move(result.second);
}

// ---- JSON ----

namespace {

using base::jsonrec::Field;
using base::jsonrec::Member;
using base::jsonrec::Want;
using base::jsonrec::Where;

// Missing and null members leave the field as it was.
struct PageOpsRules {
  using At = Where;
  static base::Error Mismatch(const base::Json&, const At& at, Want want) {
    // Comes first because an element of a list has its own wording, whatever type was wanted; page
    // numbers are the integers found in lists here.
    if (at.is_index) return base::Error("a page number must be an integer");
    switch (want) {
      case Want::kObject:
        // An empty key stands for the operation itself; the one member that holds an object is
        // "crop".
        return base::Error(at.key.empty() ? "a page operation must be a JSON object" : "crop must be an object");
      case Want::kList: return base::Error("pages must be an array");
      case Want::kInteger: return base::Errorf("%s must be an integer", at.key);
      case Want::kNumber: return base::Errorf("%s must be a number", at.key);
      default: return base::Errorf("%s must be a string", at.key);
    }
  }
  // Page numbers and angles: whole numbers in the range of int.
  static base::Status Read(const base::Json& v, const At& at, int& out) {
    int64_t n = 0;
    // The range test must precede the cast, which would otherwise turn 4294967297 into 1. On
    // failure `out` keeps its value.
    if (!base::jsonrec::IntegerOf(v, n) || !base::FitsIn<int>(n)) return Mismatch(v, at, Want::kInteger);
    out = static_cast<int>(n);
    return base::Ok();
  }
};

template <class T>
using Fields = base::jsonrec::Table<PageOpsRules, T>;
template <class T>
using Tag = base::jsonrec::Tag<PageOpsRules, T>;

// The strings in these tables are the member names in the JSON, so changing one changes the format
// for its readers. The JsonFields overloads tie each table to its type through Tag.
constexpr Field<PageOpsRules, PDFPageInfo> kPDFPageInfo[] = {
    Member<&PDFPageInfo::Number>("number"),     Member<&PDFPageInfo::Width>("width"),
    Member<&PDFPageInfo::Height>("height"),     Member<&PDFPageInfo::Rotation>("rotation"),
    Member<&PDFPageInfo::HasCrop>("has_crop"),
};
Fields<PDFPageInfo> JsonFields(Tag<PDFPageInfo>) { return kPDFPageInfo; }

constexpr Field<PageOpsRules, PageOpsReport> kPageOpsReport[] = {
    Member<&PageOpsReport::PagesBefore>("pages_before"),
    Member<&PageOpsReport::PagesAfter>("pages_after"),
    Member<&PageOpsReport::Applied>("applied"),
    Member<&PageOpsReport::Warnings>("warnings"),
};
Fields<PageOpsReport> JsonFields(Tag<PageOpsReport>) { return kPageOpsReport; }

constexpr Field<PageOpsRules, CropBox> kCropBox[] = {
    Member<&CropBox::X>("x"),
    Member<&CropBox::Y>("y"),
    Member<&CropBox::Width>("width"),
    Member<&CropBox::Height>("height"),
};
Fields<CropBox> JsonFields(Tag<CropBox>) { return kCropBox; }

constexpr Field<PageOpsRules, PageOperation> kPageOperation[] = {
    Member<&PageOperation::Kind>("kind"),
    Member<&PageOperation::Pages>("pages"),
    Member<&PageOperation::Degrees>("degrees"),
    Member<&PageOperation::Crop>("crop"),
};
Fields<PageOperation> JsonFields(Tag<PageOperation>) { return kPageOperation; }

}  // namespace

base::Json PageInfoToJson(const std::vector<PDFPageInfo>& pages) { return base::jsonrec::Write<PageOpsRules>(pages); }

std::string PageInfoJSON(const std::vector<PDFPageInfo>& pages) { return base::JsonCompact(PageInfoToJson(pages)); }

base::Json PageOpsReportToJson(const PageOpsReport& r) { return base::jsonrec::Write<PageOpsRules>(r); }

std::string PageOpsReportJSON(const PageOpsReport& r) { return base::JsonCompact(PageOpsReportToJson(r)); }

// Declared ahead because both entry points share it: each applies the size limit in its own way,
// to the text or to a value already parsed, and then hands over the JSON.
static base::Result<std::vector<PageOperation>> readPageOperations(const base::Json& j);

base::Result<std::vector<PageOperation>> ParsePageOperationsJSON(std::string_view text) {
  FV_ASSIGN_OR_RETURN(base::Json j, base::ParseJson(text, kMaxPageOpsJSONBytes));
  return readPageOperations(j);
}

base::Result<std::vector<PageOperation>> ReadPageOperationsJSON(const base::Json& j) {
  FV_TRY(base::JsonWithinLimit(j, kMaxPageOpsJSONBytes));
  return readPageOperations(j);
}

static base::Result<std::vector<PageOperation>> readPageOperations(const base::Json& j) {
  // An empty array is accepted and gives an empty list; it is ApplyPageOperations that refuses it.
  if (!j.is_array()) return base::Unexpected(base::Error("page operations must be a JSON array"));
  std::vector<PageOperation> out;
  out.reserve(j.size());
  for (const base::Json& item : j) {
    // A fresh record for each item, so members left out keep their defaults and nothing carries
    // over from the item before. The first bad item fails the whole list.
    PageOperation op;
    FV_TRY(base::jsonrec::Read<PageOpsRules>(item, Where{}, op));
    out.push_back(std::move(op));
  }
  return out;
}

}  // namespace folivant::pdf
