// Image frames of a page's placements and the assets they show.
#include "pdf/import/page_nodes_p.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "base/bytes.h"
#include "base/fmt.h"
#include "pdf/import/page_images.h"
#include "pdf/import/path_geometry.h"
#include "pdf/import/picture.h"
#include "pdf/content/debug_log.h"

namespace folivant::pdf {

using document::Node;
using platform::pdf::ImageRecord;

namespace page_nodes_internal {

namespace {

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
        auto made = imageToPicture(*in.doc, rec, anySteps);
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

}  // namespace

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

}  // namespace page_nodes_internal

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

std::vector<ImagePlacement> PlacementsForImage(const std::vector<ImagePlacement>& placements,
                                               const std::vector<std::string>& names) {
  std::vector<ImagePlacement> out;
  for (const ImagePlacement& p : placements) {
    if (std::find(names.begin(), names.end(), p.Name) != names.end()) out.push_back(p);
  }
  return out;
}

}  // namespace folivant::pdf
