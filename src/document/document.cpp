/*
 * Builds the starting values of the document model: documents, pages, nodes, layers and the
 * default colour context. NewDocument and AddPage go through NewLayer and NewPage, which, like
 * NewNode, take their ids from GenerateID. That function draws on one atomic counter, the only
 * mutable state shared between calls. The rest are small readers and stream output for the two
 * text types.
 */
#include "document/document.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <ostream>

#include "base/error.h"
#include "base/rfc3339.h"

namespace folivant::document {
namespace {

// The one piece of shared state of the model: imports run as overlapping
// background jobs, and two ids made in the same nanosecond must still differ.
std::atomic<uint64_t> idCounter{0};

constexpr double kDefaultMargin = 36;

// Lives as long as the program, since the frame readers below return a reference to it when a
// frame has no thread.
const std::string kNoFrame;

Timestamp now() {
  Timestamp t;
  t.at = std::chrono::time_point_cast<base::TimePoint::duration>(std::chrono::system_clock::now());
  t.utc_offset_seconds = base::LocalOffsetSeconds(t.at);
  return t;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const SharedText& t) { return os << t.view(); }
std::ostream& operator<<(std::ostream& os, const CompactText& t) { return os << t.view(); }

std::string GenerateID(std::string_view prefix) {
  // fetch_add returns the count before the addition, so the first id ends in 1. Relaxed order is
  // enough: the numbers need only differ, and no other data is published through them.
  uint64_t n = idCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // Built to its exact length: a long import keeps several ids per node, and
  // a formatted text's spare room would cost more than the id itself.
  char digits[48];
  // The two dashes and two 64-bit numbers of at most 20 characters each take 42 at most, so
  // to_chars can't run out of room.
  char* end = digits;
  *end++ = '-';
  end = std::to_chars(end, digits + sizeof digits, nanos).ptr;
  *end++ = '-';
  end = std::to_chars(end, digits + sizeof digits, n).ptr;
  std::string id;
  id.reserve(prefix.size() + static_cast<size_t>(end - digits));
  id.append(prefix);
  id.append(digits, end);
  return id;
}

// A 600 by 800 page with margins of 36 gives 36, 36, 528, 728. Nothing is clamped, so margins
// wider than the page give a negative size.
Rect Page::ContentRect() const {
  return Rect{margins.left, margins.top, width - margins.left - margins.right,
              height - margins.top - margins.bottom};
}

const std::string& TextFrameData::PrevFrameRef() const { return thread ? thread->prev_frame_ref : kNoFrame; }
const std::string& TextFrameData::NextFrameRef() const { return thread ? thread->next_frame_ref : kNoFrame; }

Page& Document::AddPage(double width, double height) {
  if (!pages) pages.emplace();
  // The size is read before the page is added, so the first page gets order 0.
  pages->push_back(NewPage(static_cast<int64_t>(pages->size()), width, height));
  return pages->back();
}

Document NewDocument(std::string title) {
  Document doc;
  doc.meta.title = std::move(title);
  doc.meta.language = "en";
  doc.meta.version = std::string(kModelVersion);
  doc.meta.created = now();
  // Copied, not read from the clock again, so a new document's two times are equal.
  doc.meta.modified = doc.meta.created;
  doc.layers = std::vector<Layer>{NewLayer("Layer 1")};
  doc.color_context = DefaultColorContext();
  return doc;
}

Page NewPage(int64_t order, double width, double height) {
  Page p;
  p.id = GenerateID("page");
  p.order = order;
  p.width = width;
  p.height = height;
  p.margins = Margins{kDefaultMargin, kDefaultMargin, kDefaultMargin, kDefaultMargin};
  p.nodes.emplace();
  return p;
}

Node NewNode(CompactText type, CompactText layer_id) {
  Node n;
  n.id = GenerateID("node");
  n.type = std::move(type);
  n.layer_id = std::move(layer_id);
  n.transform = Transform::Identity();
  n.opacity = 1;
  n.blend_mode = kBlendNormal;
  return n;
}

Layer NewLayer(std::string name) {
  Layer l;
  l.id = GenerateID("layer");
  l.name = std::move(name);
  l.visible = true;
  l.locked = false;
  l.printable = true;
  l.blend_mode = std::string(kBlendNormal);
  l.opacity = 1;
  return l;
}

ColorContext DefaultColorContext() {
  ColorContext cc;
  cc.working_rgb.emplace();
  cc.working_rgb->name = "sRGB IEC61966-2.1";
  cc.working_rgb->color_space = std::string(kSpaceRGB);
  cc.working_cmyk.emplace();
  cc.working_cmyk->name = "US Web Coated (SWOP) v2";
  cc.working_cmyk->color_space = std::string(kSpaceCMYK);
  cc.rendering_intent = std::string(kIntentRelativeColorimetric);
  return cc;
}

}  // namespace folivant::document
