// The page step's node building and the compaction of dot artwork.
#include "pdf/import/page_nodes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/bytes.h"
#include "pdf/import/page_images.h"
#include "pdf/import/path_geometry.h"
#include "pdf/import/picture.h"
#include "pdf/import/shared_paints.h"
#include "pdf/import/text_blocks.h"
#include "pdf/content/debug_log.h"

namespace folivant::pdf {

using document::Node;
using platform::pdf::ImageRecord;

namespace {

// The stroke of a path or rectangle record: a solid colour with its line
// settings.
template <class Record>
document::Stroke solidStroke(const Record& r) {
  document::Stroke st;
  st.paint.type = std::string(document::kPaintSolid);
  st.paint.color = document::ColorRGB(r.StrokeR, r.StrokeG, r.StrokeB);
  st.width = r.StrokeWidth;
  st.cap = r.StrokeCap;
  st.join = r.StrokeJoin;
  st.miter_limit = r.MiterLimit;
  return st;
}

constexpr double kMaxMemberSide = 5;
constexpr double kMaxRunSpan = 150;
constexpr size_t kMaxRunNodes = 2048;
constexpr size_t kMinRunNodes = 32;
constexpr size_t kMaxMemberCommands = 32;

void setRotation(Node& n, double degrees) {
  if (degrees != 0) n.transform = document::Rotate(degrees * std::numbers::pi / 180);
}

std::string cut60(const std::string& s) { return s.size() > 60 ? s.substr(0, 60) + "..." : s; }

// What decides the picture a placement's steps make of an image, as bytes;
// empty when too long to be worth keeping (a clip of many points).
std::string stepsKey(const ImagePlacement& p, bool stencil) {
  std::string key;
  auto put = [&](double v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
  key += stencil ? 'S' : '-';
  if (stencil) put(p.FillR), put(p.FillG), put(p.FillB);
  put(static_cast<double>(p.SoftMaskObj));
  key += p.Mirrored ? 'M' : '-';
  key += p.Crop ? 'C' : '-';
  if (p.Crop) put(p.Crop->Left), put(p.Crop->Top), put(p.Crop->Right), put(p.Crop->Bottom);
  key += p.ClipMaskEvenOdd ? 'E' : 'N';
  for (const ClipPolygon& poly : p.ClipMask) {
    key += 'P';
    for (double v : poly.Points) put(v);
  }
  if (p.ClipViewport) {
    key += 'V';
    for (double v : p.ClipViewport->Points) put(v);
  }
  return key.size() > 4096 ? std::string() : key;
}

// The placements on this page of one image record, by the names the page
// gives its object, in drawing order; those already placed (`used`) left out.
std::vector<size_t> placementsOfImage(const PageNodeInputs& in, const ImageRecord& rec,
                                      const std::map<int, std::vector<std::string>>& namesByObject,
                                      const std::map<std::string, std::vector<size_t>>& placementsByName,
                                      const std::set<size_t>& used) {
  std::vector<std::string> names;
  if (auto it = namesByObject.find(rec.ObjectRef.Num); it != namesByObject.end()) names = it->second;
  if (in.xobjects.empty() && !rec.Name.empty()) names.push_back(rec.Name);
  std::vector<size_t> candidates;
  for (const std::string& name : names) {
    auto it = placementsByName.find(name);
    if (it == placementsByName.end()) continue;
    for (size_t i : it->second) {
      if (!used.contains(i)) candidates.push_back(i);
    }
  }
  // In drawing order, as the placements came.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  return candidates;
}

// One image object as its placements on a page use it: the picture read
// once per import (held for these placements even if the cache lets it
// go), and its pixels decoded at most once when a placement's steps need
// them.
struct PlacedImage {
  const ImageRecord& rec;
  int obj = 0;
  bool stencil = false;
  PictureCache::Entry& entry;
  std::shared_ptr<const Picture> made;
  std::shared_ptr<const Picture> pixels;
  std::optional<base::Error> pixelsFailed;

  bool needsSteps(const ImagePlacement& p) const {
    return stencil || p.SoftMaskObj != 0 || !p.ClipMask.empty() || p.Mirrored || p.Crop.has_value();
  }
};

// The picture of `img` with the steps of placement `p` applied (stencil
// paint, soft mask, clip, mirror, crop), or none when no step changed it.
// A failing step keeps the picture from before it.
std::optional<Picture> placementSteps(const PageNodeInputs& in, PictureCache& cache, PlacedImage& img,
                                      const ImagePlacement& p) {
  const int obj = img.obj;
  if (!img.pixels && !img.pixelsFailed) {
    if (img.made->isFile()) {
      cache.countDecode();
      auto d = decodedPicture(*img.made);
      if (d) img.entry.decoded = std::make_shared<const Picture>(std::move(*d));
      else img.pixelsFailed = d.error();
      cache.account(obj);
      img.pixels = img.entry.decoded;
    } else {
      img.pixels = img.made;
    }
  }
  // The first step copies the image's pixels; later ones change that copy
  // where it is (a step that fails leaves it as it was).
  std::optional<Picture> changed;
  auto step = [&](const char* what, auto&& fn) {
    base::Result<std::optional<Picture>> r = [&]() -> base::Result<std::optional<Picture>> {
      if (changed) return fn(std::move(*changed));
      if (!img.pixels) return *img.pixelsFailed;
      return fn(*img.pixels);
    }();
    if (!r) DebugLog("[PDF Import] Image obj#%d %s failed: %v", obj, what, r.error());
    else if (*r) changed = std::move(**r);
  };
  auto always = [](base::Result<Picture> r) -> base::Result<std::optional<Picture>> {
    if (!r) return r.error();
    return std::optional<Picture>(std::move(*r));
  };
  if (img.stencil) {
    step("stencil paint", [&](const Picture& pic) { return always(paintStencil(pic, p.FillR, p.FillG, p.FillB)); });
  }
  if (p.SoftMaskObj != 0) {
    std::shared_ptr<const MaskSamples> mask;
    base::Result<std::optional<Picture>> r = std::optional<Picture>();
    if (p.SoftMaskObj > 0 && p.SoftMaskObj <= std::numeric_limits<int>::max()) {
      mask = cache.mask(static_cast<int>(p.SoftMaskObj));
    }
    if (!mask) {
      cache.countDecode();
      auto m = softMaskSamples(*in.doc, p.SoftMaskObj);
      if (m) {
        mask = std::make_shared<const MaskSamples>(std::move(*m));
        cache.putMask(static_cast<int>(p.SoftMaskObj), mask);
      } else {
        r = m.error();
      }
    }
    if (mask) {
      if (changed) r = always(applyMaskSamples(std::move(*changed), *mask));
      else if (img.pixels) r = always(applyMaskSamples(*img.pixels, *mask));
      else r = base::Errorf("decode base image: %w", *img.pixelsFailed);
    }
    if (r && *r) changed = std::move(**r);
    else if (!r) DebugLog("[PDF Import] Image obj#%d soft mask %d failed: %v", obj, p.SoftMaskObj, r.error());
  }
  if (!p.ClipMask.empty()) {
    step("clip mask", [&](auto&& pic) {
      return clipPicture(std::forward<decltype(pic)>(pic), p.ClipMask, p.ClipMaskEvenOdd, p.ClipViewport);
    });
  }
  if (p.Mirrored) step("mirror", [&](auto&& pic) { return always(mirrorPicture(std::forward<decltype(pic)>(pic))); });
  if (p.Crop) {
    step("crop", [&](auto&& pic) {
      return cropPicture(std::forward<decltype(pic)>(pic), p.Crop->Left, p.Crop->Top, p.Crop->Right, p.Crop->Bottom);
    });
  }
  return changed;
}

// An image frame node for a placement, without its picture.
Node placementNode(const ImagePlacement& p, const std::string& name, const document::CompactText& layer) {
  Node n = document::NewNode(document::kNodeImageFrame, layer);
  n.name = name;
  n.z_index = p.Order;
  n.opacity = p.Opacity;
  if (!p.BlendMode.empty()) n.blend_mode = p.BlendMode;
  n.bounds = {p.X, p.Y, p.Width, p.Height};
  setRotation(n, p.Rotation);
  return n;
}

// The encoding of the picture as it was read, for its asset. A file that no
// placement here changes moves to the asset rather than being copied: the
// entry then holds no picture, and one is read back from the asset should a
// later placement need it.
base::Result<EncodedPicture> unchangedEncoding(PictureCache& cache, PlacedImage& img, bool keep) {
  if (keep || !img.made->isFile() || img.entry.made.use_count() != 2) return encodePicture(*img.made);
  const std::shared_ptr<Picture> pic = std::move(img.entry.made);
  img.made.reset();
  img.entry.fileInAsset = true;
  cache.account(img.obj);
  return encodePicture(std::move(*pic));
}

// The nodes of one image record's placements (`candidates`, indexes into
// `placements`). The image is read once per import; the steps of each
// placement work on its pixels and the result is encoded once, kept by the
// steps that made it for the next placement with the same ones.
void appendPlacedImage(const PageNodeInputs& in, PictureCache& cache, const ImageRecord& rec, bool stencil,
                       const std::vector<ImagePlacement>& placements, const std::vector<size_t>& candidates,
                       document::Document& doc, PDFImportReport& report, const document::CompactText& layer,
                       std::vector<Node>& nodes) {
  const int obj = rec.ObjectRef.Num;
  PlacedImage img{.rec = rec, .obj = obj, .stencil = stencil, .entry = cache.image(obj)};
  PictureCache::Entry& entry = img.entry;
  const bool anySteps = std::any_of(candidates.begin(), candidates.end(),
                                    [&](size_t i) { return img.needsSteps(placements[i]); });
  if (entry.asset.empty() || anySteps) {
    if (!entry.made && !entry.failure) {
      if (const auto a = doc.assets.find(entry.asset); entry.fileInAsset && a != doc.assets.end()) {
        entry.made = std::make_shared<Picture>(pictureOfFile(a->second.embedded, a->second.mime_type));
      } else {
        cache.countDecode();
        auto made = imageToPicture(*in.doc, rec);
        if (made) entry.made = std::make_shared<Picture>(std::move(*made));
        else entry.failure = made.error();
      }
      cache.account(obj);
    }
    if (entry.failure) {
      report.Warnings.push_back(
          base::Sprintf("page %d: skipping image obj#%d: %v", in.pageNumber, obj, *entry.failure));
      return;
    }
  }
  img.made = entry.made;
  const std::string baseName = rec.Name.empty() ? base::Sprintf("Image %d", obj) : rec.Name;
  int k = 0;
  for (size_t i : candidates) {
    ++k;
    const ImagePlacement& p = placements[i];
    Node n = placementNode(p, k >= 2 ? base::Sprintf("%s (%d)", baseName, k) : baseName, layer);
    const std::string key = img.needsSteps(p) ? stepsKey(p, stencil) : std::string();
    const auto known = key.empty() ? entry.changed.end() : entry.changed.find(key);
    if (known != entry.changed.end()) {
      n.image_frame = document::ImageFrameData{n.bounds, known->second, std::string(document::kFitFill), {}, {}};
      nodes.push_back(std::move(n));
      ++report.ImagesExtracted;
      continue;
    }
    std::optional<Picture> changed;
    if (img.needsSteps(p)) changed = placementSteps(in, cache, img, p);
    std::string assetID;
    if (changed) {
      auto enc = encodePicture(*changed);
      if (!enc) {
        report.Warnings.push_back(
            base::Sprintf("page %d: skipping image obj#%d: %v", in.pageNumber, obj, enc.error()));
        continue;
      }
      assetID = addEmbeddedAsset(doc, std::move(enc->Bytes), enc->Mime, rec.Name, rec.Width, rec.Height);
      if (!key.empty()) entry.changed.emplace(key, assetID);
    } else {
      if (entry.asset.empty()) {
        auto enc = unchangedEncoding(cache, img, anySteps);
        if (!enc) {
          report.Warnings.push_back(
              base::Sprintf("page %d: skipping image obj#%d: %v", in.pageNumber, obj, enc.error()));
          continue;
        }
        entry.asset = addEmbeddedAsset(doc, std::move(enc->Bytes), enc->Mime, rec.Name, rec.Width, rec.Height);
      }
      assetID = entry.asset;
    }
    n.image_frame = document::ImageFrameData{n.bounds, assetID, std::string(document::kFitFill), {}, {}};
    DebugLog("[PDF Import]   Image obj#%d %q placed at (%.1f, %.1f) %.1f\u00d7%.1f pt rot=%.2f (px %d\u00d7%d)", obj,
             rec.Name, p.X, p.Y, p.Width, p.Height, p.Rotation, rec.Width, rec.Height);
    nodes.push_back(std::move(n));
    ++report.ImagesExtracted;
  }
}

// The nodes of the inline images; the interpreter applied each one's steps
// and encoded it.
void appendInlineImageNodes(const std::vector<ImagePlacement>& placements, document::Document& doc,
                            PDFImportReport& report, const document::CompactText& layer, std::set<size_t>& used,
                            std::vector<Node>& nodes) {
  int c = 0;
  for (size_t i = 0; i < placements.size(); ++i) {
    const ImagePlacement& p = placements[i];
    if (p.InlineData.empty()) continue;
    used.insert(i);
    ++c;
    Node n = placementNode(p, base::Sprintf("Inline Image %d", c), layer);
    const std::string asset = addEmbeddedAsset(doc, p.InlineData, p.InlineMime, n.name, p.InlinePxW, p.InlinePxH);
    n.image_frame = document::ImageFrameData{n.bounds, asset, std::string(document::kFitFill), {}, {}};
    DebugLog("[PDF Import]   Inline image placed at (%.1f, %.1f) %.1f\u00d7%.1f pt (px %d\u00d7%d, %s)", p.X, p.Y,
             p.Width, p.Height, p.InlinePxW, p.InlinePxH, p.InlineMime);
    nodes.push_back(std::move(n));
    ++report.ImagesExtracted;
  }
}

void appendImageNodes(const PageNodeInputs& in, const std::vector<ImagePlacement>& placements,
                      document::Document& doc, PDFImportReport& report, const document::CompactText& layer,
                      std::vector<Node>& nodes) {
  std::set<size_t> used;  // indexes into placements
  PictureCache ownCache;
  PictureCache& cache = in.pictures != nullptr ? *in.pictures : ownCache;
  if (in.doc != nullptr && in.pageImages != nullptr && in.firstImageByObject != nullptr) {
    const auto list = imagesReferencedOnPageWithContext(in.doc, *in.pageImages, *in.firstImageByObject,
                                                        in.xobjects, in.pageNumber);
    // Indexes, so that many images and placements on one page stay linear.
    std::map<int, std::vector<std::string>> namesByObject;
    for (const auto& [name, num] : in.xobjects) namesByObject[num].push_back(name);
    std::map<std::string, std::vector<size_t>> placementsByName;
    for (size_t i = 0; i < placements.size(); ++i) placementsByName[placements[i].Name].push_back(i);
    for (const ImageRecord& rec : list) {
      if (rec.Thumbnail) continue;
      const int obj = rec.ObjectRef.Num;
      const bool stencil = imageIsStencilMask(*in.doc, obj);
      if (rec.ImageMask && !stencil) continue;
      const std::vector<size_t> candidates = placementsOfImage(in, rec, namesByObject, placementsByName, used);
      if (candidates.empty()) {
        DebugLog("[PDF Import]   Image obj#%d %q: not drawn on page %d, skipping", obj, rec.Name, in.pageNumber);
        continue;
      }
      used.insert(candidates.begin(), candidates.end());
      appendPlacedImage(in, cache, rec, stencil, placements, candidates, doc, report, layer, nodes);
    }
  }

  appendInlineImageNodes(placements, doc, report, layer, used, nodes);

  for (size_t i = 0; i < placements.size(); ++i) {
    if (used.contains(i)) continue;
    const ImagePlacement& p = placements[i];
    report.Warnings.push_back(base::Sprintf("page %d: image %q drawn at (%.0f, %.0f) %.0f\u00d7%.0f pt could not be extracted",
                                            in.pageNumber, p.Name, p.X, p.Y, p.Width, p.Height));
  }
}

// The node of path record `vp`, the `index`th path of the page; its
// commands are moved into the node, not copied, so a page of many paths
// never holds its points twice.
void appendPathNode(VectorPath vp, size_t index, const document::CompactText& layer, SharedPaints& shared,
                    std::vector<Node>& nodes) {
  const PathBox b = VectorPathBounds(vp);
  if (b.W < 0.25 && b.H < 0.25) return;  // too small to see: dropped
  // As NewNode makes it, but without its id yet (see appendShapeNodes).
  Node& n = nodes.emplace_back();
  n.type = document::kNodeShape;
  n.layer_id = layer;
  n.transform = document::Transform::Identity();
  n.blend_mode = document::kBlendNormal;
  // Made to its exact length, so a short name needs no block of its own.
  n.name = "Path " + std::to_string(index);
  n.z_index = vp.Order;
  n.bounds = {b.X, b.Y, b.W, b.H};
  n.opacity = vp.Opacity;
  if (!vp.BlendMode.empty()) n.blend_mode = vp.BlendMode;
  document::ShapeData s;
  s.path.closed = vectorPathIsClosed(vp);
  for (document::PathCommandAt<double> c : vp.Commands) {
    for (size_t k = 0; k + 1 < c.pts.size(); k += 2) {
      c.pts[k] -= b.X;
      c.pts[k + 1] -= b.Y;
    }
  }
  // A list with room to spare is made to its size on the way.
  vp.Commands.shrink_to_fit();
  s.path.commands = std::move(vp.Commands);
  s.fill_rule = vp.EvenOdd ? document::kFillEvenOdd : document::kFillNonZero;
  if (vp.Gradient) {
    document::Paint paint;
    paint.type = std::string(document::kPaintGradient);
    document::Gradient g;
    g.type = vp.Gradient->Type;
    g.stops = vp.Gradient->Stops;
    g.x0 = vp.Gradient->X0 - b.X;
    g.y0 = vp.Gradient->Y0 - b.Y;
    g.r0 = vp.Gradient->R0;
    g.x1 = vp.Gradient->X1 - b.X;
    g.y1 = vp.Gradient->Y1 - b.Y;
    g.r1 = vp.Gradient->R1;
    paint.gradient = std::move(g);
    s.fill = std::move(paint);
  } else if (vp.HasFill) {
    document::Paint paint;
    paint.type = std::string(document::kPaintSolid);
    paint.color = document::ColorRGB(vp.FillR, vp.FillG, vp.FillB);
    s.fill = shared.Fill(std::move(paint));
  }
  if (vp.HasStroke) {
    s.stroke = shared.Stroke(solidStroke(vp));
  }
  n.shape = std::move(s);
}

// The nodes of the rectangles and paths, made in page order as their records
// are taken from the lists' fronts, each record freed as it is taken: a page
// of many shapes never holds the records of one kind whole while the other's
// nodes are made, and the nodes come out in painting order. The ids still
// count the rectangles first and the paths after them, as the import has
// always numbered them: the paths take theirs once every rectangle has one.
void appendShapeNodes(RecordList<FilledRect>& rects, RecordList<VectorPath>& paths,
                      const document::CompactText& layer, std::vector<Node>& nodes) {
  const size_t first = nodes.size();
  SharedPaints shared;
  int rectIndex = 0;
  size_t pathIndex = 0;
  while (!rects.empty() || !paths.empty()) {
    if (!rects.empty() && (paths.empty() || rects.front().Order < paths.front().Order)) {
      nodes.push_back(importedRectangleNode(rects.front(), ++rectIndex, layer, &shared));
      rects.pop_front();
    } else {
      appendPathNode(std::move(paths.front()), ++pathIndex, layer, shared, nodes);
      paths.pop_front();
    }
  }
  RecordList<FilledRect>().swap(rects);
  RecordList<VectorPath>().swap(paths);
  for (size_t k = first; k < nodes.size(); ++k) {
    if (nodes[k].id.empty()) nodes[k].id = document::GenerateID("node");
  }
}

// Each block's text is moved into its story, or freed, once its node is
// made: a page of large content does not hold its text twice.
void appendTextNodes(const PageNodeInputs& in, std::vector<TextBlock>& blocks, document::Document& doc,
                     PDFImportReport& report, const document::CompactText& layer, const document::CompactText& hiddenLayer,
                     std::vector<Node>& nodes) {
  // A font's family, BaseFont and style word, worked out once per page. The
  // family is shared by every style made with it.
  struct fontLook {
    document::SharedText family;
    std::string base, style;
  };
  std::unordered_map<std::string, fontLook> looks;
  const auto lookOf = [&](const std::string& fontName) -> const fontLook& {
    auto it = looks.find(fontName);
    if (it != looks.end()) return it->second;
    fontLook l;
    l.family = ResolveFontFamily(fontName, in.baseFonts);
    std::string embeddedStyle;
    if (in.embeddedFonts != nullptr) {
      if (const importedEmbeddedFont* f = in.embeddedFonts->Find(fontName)) {
        l.family = f->family;
        embeddedStyle = f->style;
      }
    }
    if (in.baseFonts != nullptr) {
      if (auto b = in.baseFonts->find(fontName); b != in.baseFonts->end()) l.base = b->second;
    }
    l.style = embeddedStyle.empty() ? FontStyleFromName(l.base) : embeddedStyle;
    return looks.emplace(fontName, std::move(l)).first->second;
  };
  // A style name ("PDF Import <family> <size>pt") per family and size, shared
  // by the styles that bear it.
  std::map<std::string, document::SharedText, std::less<>> names;
  const auto nameOf = [&](const document::SharedText& family, double size) -> const document::SharedText& {
    std::string name = base::Sprintf("PDF Import %s %.0fpt", family.view(), size);
    auto it = names.find(name);
    if (it != names.end()) return it->second;
    document::SharedText shared(name);
    return names.emplace(std::move(name), std::move(shared)).first->second;
  };
  SharedStyleBodies ownBodies;
  SharedStyleBodies& bodies = in.styleBodies != nullptr ? *in.styleBodies : ownBodies;
  std::string bodyKey;
  for (size_t t = 0; t < blocks.size(); ++t) {
    TextBlock& b = blocks[t];
    if (base::TrimSpace(b.Text).empty()) continue;
    // One character style per run: the block's, then one per span.
    std::string family, baseName, style;
    const double size = EffectiveFontSize(b);
    auto styleFor = [&](const std::string& fontName, double fontSize, double shift, bool hasColor, double r,
                        double g, double bl) {
      const fontLook& look = lookOf(fontName);
      const document::SharedText& fam = look.family;
      const std::string& base = look.base;
      const std::string& st = look.style;
      const double sz = fontSize > 0 && std::isfinite(fontSize) ? fontSize : 12;
      document::CharacterStyle cs;
      cs.id = document::GenerateID("charstyle");
      const std::optional<double> tracking = TrackingEm1000(&b);
      // What decides the body (the name comes from the family and size),
      // as bytes: equal keys make equal bodies.
      bodyKey.assign(fam.view());
      bodyKey += '\0';
      bodyKey += st;
      bodyKey += '\0';
      const auto put = [&](double v) { bodyKey.append(reinterpret_cast<const char*>(&v), sizeof v); };
      put(sz);
      put(shift);
      bodyKey += tracking ? 'T' : '-';
      if (tracking) put(*tracking);
      bodyKey += hasColor ? 'C' : '-';
      if (hasColor) put(r), put(g), put(bl);
      auto made = bodies.find(bodyKey);
      if (made == bodies.end()) {
        document::CharacterStyleBody body;
        body.name = nameOf(fam, sz);
        document::CharAttrs& a = body.attrs;
        a.font_family = fam;
        a.font_size = sz;
        if (st != "normal") a.font_style = st;
        if (tracking) a.tracking = *tracking;
        if (hasColor) a.fill_color = document::ColorRGB(r, g, bl);
        if (shift != 0) a.baseline_shift = shift;
        made = bodies.emplace(bodyKey, document::CowBoxed<document::CharacterStyleBody>(std::move(body))).first;
      }
      cs.body = std::as_const(made->second);
      if (family.empty()) family = fam, baseName = base, style = st;
      // The style's key and the run's style_ref share the id's buffer.
      document::SharedText id = cs.id;
      doc.character_styles.insert_or_assign(id, std::move(cs));
      return id;
    };

    document::Story story;
    story.id = document::GenerateID("story");
    document::Paragraph para;
    // Made in place: the story's one paragraph and its run need no blocks.
    document::SmallList<document::Run>& runs = para.runs.emplace();
    const size_t firstEnd = b.Spans.empty() ? b.Text.size() : std::min(b.Spans[0].Start, b.Text.size());
    const document::SharedText firstStyle = styleFor(b.FontName, size, 0, b.HasColor, b.FillR, b.FillG, b.FillB);
    // The usual block in one style takes the block's text itself, below.
    const bool wholeText = firstEnd == b.Text.size();
    if (firstEnd > 0) {
      runs.push_back(document::Run{wholeText ? std::string() : b.Text.substr(0, firstEnd), firstStyle, std::nullopt});
    }
    for (size_t k = 0; k < b.Spans.size(); ++k) {
      const TextStyleSpan& sp = b.Spans[k];
      const size_t from = std::min(sp.Start, b.Text.size());
      const size_t to = k + 1 < b.Spans.size() ? std::min(b.Spans[k + 1].Start, b.Text.size()) : b.Text.size();
      if (to <= from) continue;
      runs.push_back(document::Run{b.Text.substr(from, to - from),
                                   styleFor(sp.FontName, sp.FontSize, sp.Shift, sp.HasColor, sp.FillR, sp.FillG,
                                            sp.FillB),
                                   std::nullopt});
    }
    story.paragraphs.emplace().push_back(std::move(para));
    // The story's key and the frame's story_ref share the id's buffer.
    const document::SharedText storyID = story.id;

    Node n = document::NewNode(document::kNodeTextFrame, b.Invisible ? hiddenLayer : layer);
    n.name = truncateName(b.Text, 30);
    n.z_index = b.Order;
    // Carried unchanged, 0 included: text drawn fully transparent ("ca 0")
    // must not become visible text on the page.
    n.opacity = b.Opacity;
    if (!b.BlendMode.empty()) n.blend_mode = b.BlendMode;
    const TextBounds tb = TextBlockBounds(b, in.width);
    n.bounds = {tb.X, tb.Y, tb.W, tb.H};
    setRotation(n, b.Rotation);
    document::TextFrameData tf;
    tf.geometry = n.bounds;
    tf.story_ref = storyID;
    tf.shear_x = b.ShearX;
    tf.columns = 1;
    // One buffer for the word, shared by every frame.
    static const document::SharedText kTop(document::kVerticalAlignTop);
    tf.vertical_align = kTop;
    n.text_frame = std::move(tf);
    DebugLog("[PDF Import]   TextBlock[%d]: font=%q (base=%q) resolved=%q size=%.1fpt style=%q",
             static_cast<int64_t>(t), b.FontName, baseName, family, size, style);
    DebugLog("[PDF Import]     pos=(%.1f, %.1f) bounds=(%.1f, %.1f, %.1f, %.1f) rot=%.2f text=%q", b.X, b.Y, tb.X,
             tb.Y, tb.W, tb.H, b.Rotation, cut60(b.Text));
    if (b.HasColor) DebugLog("[PDF Import]     color=rgb(%.2f, %.2f, %.2f)", b.FillR, b.FillG, b.FillB);
    if (wholeText && firstEnd > 0) story.paragraphs->front().runs->front().text = std::move(b.Text);
    doc.stories.insert_or_assign(storyID, std::move(story));
    std::string().swap(b.Text);
    std::vector<TextStyleSpan>().swap(b.Spans);
    std::vector<TextGap>().swap(b.Gaps);
    nodes.push_back(std::move(n));
    ++report.TextsExtracted;
  }
}

// The id of the document's layer for invisible text, added (hidden, not
// printed) when the first such text comes.
std::string invisibleTextLayer(document::Document& doc) {
  if (!doc.layers) doc.layers.emplace();
  for (const document::Layer& l : *doc.layers) {
    if (l.name == kInvisibleTextLayer) return l.id;
  }
  document::Layer l = document::NewLayer(std::string(kInvisibleTextLayer));
  l.visible = false;
  l.printable = false;
  doc.layers->push_back(l);
  return l.id;
}

}  // namespace

std::vector<ImageRecord> imagesReferencedOnPageWithContext(const platform::pdf::Document* doc,
                                                           const std::vector<ImageRecord>& pageRecords,
                                                           const std::map<int, ImageRecord>& firstByObject,
                                                           const std::map<std::string, int>& xobjects,
                                                           int pageNumber) {
  std::vector<ImageRecord> out = pageRecords;
  std::set<int> have;
  for (const ImageRecord& r : pageRecords) have.insert(r.ObjectRef.Num);
  std::map<int, std::string> missing;  // object number → smallest name
  for (const auto& [name, num] : xobjects) {
    if (have.contains(num)) continue;
    missing.try_emplace(num, name);  // names iterate in byte order
  }
  for (const auto& [num, name] : missing) {
    if (auto it = firstByObject.find(num); it != firstByObject.end()) {
      out.push_back(it->second);
      continue;
    }
    if (doc == nullptr) continue;
    auto rec = doc->ImageOf(platform::pdf::Ref{num, 0}, name, pageNumber);
    if (rec) out.push_back(std::move(*rec));
  }
  return out;
}

std::string addEmbeddedAsset(document::Document& doc, std::string bytes, std::string_view mime, std::string_view name,
                             int64_t widthPx, int64_t heightPx) {
  const auto digest = base::Sha256(bytes);
  std::string id = "asset-" + base::HexEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), 16));
  if (!doc.assets.contains(id)) {
    document::Asset a;
    a.id = id;
    a.name = std::string(name);
    a.type = std::string(document::kAssetRaster);
    a.mime_type = std::string(mime);
    a.embedded = std::move(bytes);
    a.width_px = widthPx;
    a.height_px = heightPx;
    doc.assets.emplace(id, std::move(a));
  }
  return id;
}

base::Result<std::string> addEmbeddedDataURIAsset(document::Document& doc, std::string_view dataURI,
                                                  std::string_view name, int64_t widthPx, int64_t heightPx) {
  const size_t comma = dataURI.find(',');
  if (comma == std::string_view::npos) return base::Errorf("unsupported embedded image encoding");
  const std::string_view head = dataURI.substr(0, comma);
  if (!head.starts_with("data:") || !head.ends_with(";base64") || head.size() < 12) {
    return base::Errorf("unsupported embedded image encoding");
  }
  auto data = base::Base64Decode(dataURI.substr(comma + 1));
  if (!data) return base::Errorf("decode embedded image: %w", data.error());
  return addEmbeddedAsset(doc, std::move(*data), head.substr(5, head.size() - 5 - 7), name, widthPx, heightPx);
}

RecordList<FilledRect> FlipFilledRects(RecordList<FilledRect> rects, double pageHeight) {
  size_t out = 0;
  for (FilledRect& r : rects) {
    if (r.W < 0.5 || r.H < 0.5 || (!r.HasFill && !r.HasStroke)) continue;
    r.Y = pageHeight - r.Y - r.H;
    if (&rects[out] != &r) rects[out] = std::move(r);
    ++out;
  }
  rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(out), rects.end());
  return rects;
}

std::vector<ImagePlacement> PlacementsForImage(const std::vector<ImagePlacement>& placements,
                                               const std::vector<std::string>& names) {
  std::vector<ImagePlacement> out;
  for (const ImagePlacement& p : placements) {
    if (std::find(names.begin(), names.end(), p.Name) != names.end()) out.push_back(p);
  }
  return out;
}

bool vectorPathIsClosed(const VectorPath& p) { return !p.Commands.empty() && p.Commands.back().op == "Z"; }

Node importedRectangleNode(const FilledRect& r, int index, const document::CompactText& layerID, SharedPaints* shared) {
  Node n = document::NewNode(document::kNodeShape, layerID);
  // Made to its exact length, so a short name needs no block of its own.
  n.name = "Rectangle " + std::to_string(index);
  n.z_index = r.Order;
  n.bounds = {r.X, r.Y, r.W, r.H};
  // Carried unchanged, 0 included: a fully transparent box must not turn
  // into an opaque one.
  n.opacity = r.Opacity;
  if (!r.BlendMode.empty()) n.blend_mode = r.BlendMode;
  document::ShapeData s;
  s.path.commands.emplace();
  s.fill_rule = document::kFillNonZero;
  if (r.HasFill) {
    document::Paint p;
    p.type = std::string(document::kPaintSolid);
    p.color = document::ColorRGB(r.FillR, r.FillG, r.FillB);
    if (shared != nullptr) s.fill = shared->Fill(std::move(p));
    else s.fill = std::move(p);
  }
  if (r.HasStroke && r.StrokeWidth > 0) {
    if (shared != nullptr) s.stroke = shared->Stroke(solidStroke(r));
    else s.stroke = solidStroke(r);
  }
  n.shape = std::move(s);
  return n;
}

bool isCompoundShape(const Node& n) {
  if (n.type != document::kNodeShape || !n.shape || !n.shape->fill) return false;
  const document::Paint& f = *n.shape->fill;
  if (f.type != document::kPaintSolid || f.color.space != "rgb" || f.color.alpha != 1 ||
      f.overprint_fill) {
    return false;
  }
  if (n.shape->stroke || n.shape->fill_rule != document::kFillNonZero) return false;
  if (n.opacity != 1 || n.blend_mode != document::kBlendNormal || !n.transform.IsIdentity()) return false;
  const document::NodeExtras& x = n.Extras();
  if (x.clip_path || !x.effects.empty() || !x.link_target.empty() || x.annotation || x.flattened) return false;
  if (!n.name.starts_with("Path ") && !n.name.starts_with("Rectangle ")) return false;
  const document::Rect& b = n.bounds;
  if (std::isnan(b.X) || std::isnan(b.Y) || std::isnan(b.W) || std::isnan(b.H)) return false;
  if (!(b.W > 0 && b.W <= kMaxMemberSide && b.H > 0 && b.H <= kMaxMemberSide)) return false;
  const auto& cmds = n.shape->path.commands;
  if (!cmds || cmds->empty()) return true;
  return cmds->size() <= kMaxMemberCommands && cmds->front().op == "M";
}

bool sameCompoundFill(const Node& first, const Node& other) {
  if (!isCompoundShape(other) || first.layer_id != other.layer_id) return false;
  const document::Color& a = first.shape->fill->color;
  const document::Color& b = other.shape->fill->color;
  return std::abs(a.r - b.r) < 1e-6 && std::abs(a.g - b.g) < 1e-6 && std::abs(a.b - b.b) < 1e-6;
}

std::vector<Node> compactImportedArtwork(std::vector<Node> nodes) {
  // A page without a run of compound shapes (most text pages) is handed back
  // as it came: moving every node into a second list costs more than the
  // rest of the step.
  bool anyRun = false;
  for (size_t i = 0; i + 1 < nodes.size() && !anyRun; ++i) {
    anyRun = isCompoundShape(nodes[i]) && sameCompoundFill(nodes[i], nodes[i + 1]);
  }
  if (!anyRun) return nodes;
  // Compacted in place: a run becomes one node written at or before its
  // first member, so the list is never held twice, and each member's points
  // move into the merged path rather than being copied.
  size_t out = 0;
  const auto keep = [&](size_t k) {
    if (out != k) nodes[out] = std::move(nodes[k]);
    ++out;
  };
  size_t i = 0;
  while (i < nodes.size()) {
    if (!isCompoundShape(nodes[i])) {
      keep(i);
      ++i;
      continue;
    }
    const document::Rect& fb = nodes[i].bounds;
    double x0 = fb.X, y0 = fb.Y, x1 = fb.X + fb.W, y1 = fb.Y + fb.H;
    size_t j = i + 1;
    while (j < nodes.size() && j - i < kMaxRunNodes && sameCompoundFill(nodes[i], nodes[j])) {
      const document::Rect& b = nodes[j].bounds;
      const double nx0 = std::min(x0, b.X), ny0 = std::min(y0, b.Y);
      const double nx1 = std::max(x1, b.X + b.W), ny1 = std::max(y1, b.Y + b.H);
      if (nx1 - nx0 > kMaxRunSpan || ny1 - ny0 > kMaxRunSpan) break;
      x0 = nx0, y0 = ny0, x1 = nx1, y1 = ny1;
      ++j;
    }
    if (j - i < kMinRunNodes) {
      for (size_t k = i; k < j; ++k) keep(k);
      i = j;
      continue;
    }
    Node merged = document::NewNode(document::kNodeShape, nodes[i].layer_id);
    merged.name = "Imported vector artwork";
    merged.z_index = nodes[i].z_index;
    merged.bounds = {x0, y0, x1 - x0, y1 - y0};
    // Made at its size: the merged path stays in the document.
    size_t count = 0, points = 0;
    for (size_t k = i; k < j; ++k) {
      const auto& mc = nodes[k].shape->path.commands;
      if (mc && !mc->empty()) {
        count += mc->size() + (mc->back().op != "Z" ? 1 : 0);
        points += mc->point_count();
      } else {
        count += 5, points += 8;
      }
    }
    document::PathCommands cmds;
    cmds.reserve(count, points);
    for (size_t k = i; k < j; ++k) {
      Node& m = nodes[k];
      auto& mc = m.shape->path.commands;
      if (mc && !mc->empty()) {
        // Copied, then moved where they stand: the room was reserved above.
        for (document::PathCommandView c : *mc) {
          cmds.push_back(c.op, c.pts);
          std::span<double> p = cmds[cmds.size() - 1].pts;
          for (size_t q = 0; q + 1 < p.size(); q += 2) {
            p[q] = m.bounds.X + p[q] - x0;
            p[q + 1] = m.bounds.Y + p[q + 1] - y0;
          }
        }
        if (cmds.back().op != "Z") cmds.push_back("Z", {});
        mc.reset();
      } else {
        const double rx = m.bounds.X - x0, ry = m.bounds.Y - y0, w = m.bounds.W, h = m.bounds.H;
        cmds.push_back("M", {rx, ry});
        cmds.push_back("L", {rx + w, ry});
        cmds.push_back("L", {rx + w, ry + h});
        cmds.push_back("L", {rx, ry + h});
        cmds.push_back("Z", {});
      }
    }
    document::ShapeData s;
    s.path.commands = std::move(cmds);
    s.path.closed = true;
    s.fill_rule = document::kFillNonZero;
    document::Paint p;
    p.type = std::string(document::kPaintSolid);
    p.color = std::as_const(*nodes[i].shape).fill->color;
    s.fill = std::move(p);
    merged.shape = std::move(s);
    nodes[out++] = std::move(merged);
    i = j;
  }
  nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(out), nodes.end());
  // Made to its size when runs took most of the list; the copy is smaller
  // than the list it replaces.
  if (nodes.size() < nodes.capacity() / 2) nodes.shrink_to_fit();
  return nodes;
}

namespace {

// Nodes in painting order, ties kept in list order. The order is found on
// indexes and applied by moving each node once along its cycle: sorting the
// nodes themselves would hold half of them again in a buffer.
void sortNodesByZ(std::vector<Node>& nodes) {
  std::vector<size_t> order(nodes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return nodes[a].z_index < nodes[b].z_index; });
  std::vector<bool> placed(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (placed[i] || order[i] == i) continue;
    Node held = std::move(nodes[i]);
    size_t j = i;
    for (;;) {
      placed[j] = true;
      const size_t from = order[j];
      if (from == i) {
        nodes[j] = std::move(held);
        break;
      }
      nodes[j] = std::move(nodes[from]);
      j = from;
    }
  }
}

}  // namespace

void importPageNodes(const PageNodeInputs& in, ContentRecords records, document::Document& doc,
                     PDFImportReport& report, document::Page& page) {
  // One text for the layer's id, which every node of the page shares.
  const document::CompactText layer(doc.layers && !doc.layers->empty() ? doc.layers->front().id : std::string());
  std::vector<TextBlock> texts = MergeTextBlocks(std::move(records.Texts), in.height);
  std::vector<ImagePlacement> images = FlipImagePlacements(std::move(records.Images), in.height);
  RecordList<FilledRect> rects = FlipFilledRects(std::move(records.Rects), in.height);
  RecordList<VectorPath> paths = FlipVectorPaths(std::move(records.Paths), in.height);
  DebugLog("[PDF Import]   After merge: %d text blocks, %d img placements, %d rects, %d paths",
           static_cast<int64_t>(texts.size()), static_cast<int64_t>(images.size()),
           static_cast<int64_t>(rects.size()), static_cast<int64_t>(paths.size()));

  // Room for every node at once (a growing list holds two copies while it
  // moves), and each kind of record freed once its nodes are made: a page
  // of large content never holds its records and its nodes whole together.
  std::vector<Node> nodes;
  nodes.reserve(images.size() + rects.size() + paths.size() + texts.size());
  appendImageNodes(in, images, doc, report, layer, nodes);
  std::vector<ImagePlacement>().swap(images);
  appendShapeNodes(rects, paths, layer, nodes);
  const bool anyInvisible =
      std::any_of(texts.begin(), texts.end(), [](const TextBlock& t) { return t.Invisible; });
  appendTextNodes(in, texts, doc, report, layer, document::CompactText(anyInvisible ? invisibleTextLayer(doc) : std::string()),
                  nodes);
  std::vector<TextBlock>().swap(texts);

  const auto byZ = [](const Node& a, const Node& b) { return a.z_index < b.z_index; };
  if (!std::is_sorted(nodes.begin(), nodes.end(), byZ)) sortNodesByZ(nodes);
  nodes = compactImportedArtwork(std::move(nodes));
  for (size_t i = 0; i < nodes.size(); ++i) nodes[i].z_index = static_cast<int64_t>(i);
  if (!page.nodes || page.nodes->empty()) {
    page.nodes = std::move(nodes);
    return;
  }
  page.nodes->reserve(page.nodes->size() + nodes.size());
  for (Node& n : nodes) page.nodes->push_back(std::move(n));
}

}  // namespace folivant::pdf
