// Pictures: the image frame of a rectangle, oval or polygon that holds an
// image, linked or embedded in the package.
#include "idml/page_items.h"

#include <cctype>

#include "base/bytes.h"
#include "base/utf8.h"
#include "idml/links.h"
#include "idml/page_item_looks_p.h"
#include "idml/page_items_p.h"
#include "idml/xml_record.h"

namespace folivant::idml {

document::Node imageFrameFromItem(const std::vector<idmlImage>& images, const std::string& layerID,
                                  document::Document* doc, ImportReport& report, const idmlItemTransform& item,
                                  const ImportOptions& options, const itemContext& ctx) {
  document::Node n = commonHead(document::kNodeImageFrame, layerID, item, ctx);
  applyItemAppearance(n, item, ctx);
  if (ctx.losses != nullptr) {
    std::optional<std::string> stroke = lookAttr(item, "StrokeColor", ctx);
    const bool stroked = stroke && !stroke->empty() && *stroke != "None" &&
                         resolveColorRef(ctx.colors, *stroke, report).has_value();
    if (stroked || fillOf(item, {}, report, ctx)) addLoss(ctx.losses, kLossFramePaint);
  }
  document::ImageFrameData& f = n.image_frame.emplace();
  f.geometry = n.bounds;
  f.fit_mode = std::string(document::kFitContain);
  if (images.empty()) return n;
  const idmlImage& img = images.front();
  if (img.Clipped) addLoss(ctx.losses, kLossClippingPath);
  if (img.Kind == "SVG" && !img.Contents.empty()) {
    placePicture(n, img, item, ctx);
    std::optional<std::string> id = doc != nullptr ? svgAsset(img, doc, ctx.losses, report) : std::nullopt;
    f.asset_ref = id ? *id : sanitizeID(img.Self);
    return n;
  }
  if (!img.Link) return n;
  placePicture(n, img, item, ctx);
  const std::string& uri = img.Link->LinkResourceURI;
  if (doc != nullptr && img.Link->StoredState == "Embedded" && !img.Contents.empty()) {
    if (std::optional<std::string> id = embeddedImageAsset(img, doc, report)) {
      f.asset_ref = *id;
      return n;
    }
  }
  if (doc != nullptr && !uri.empty() && options.ResolveLinks && options.links) {
    f.asset_ref = options.links->resolve(uri, doc, report, options);
    if (f.asset_ref.empty()) f.asset_ref = sanitizeID(img.Self);
    return n;
  }
  f.asset_ref = sanitizeID(img.Self);
  if (!uri.empty()) {
    countOrWarn(ctx.losses, kNoteLinksOff, report, "linked image not resolved (resolve=%v): %s", options.ResolveLinks,
                uri);
  }
  return n;
}

namespace {

// The file name of a link's URI (its last element, either separator, or
// after a volume's colon); empty for none.
std::string linkedName(const idmlImage& img) {
  if (!img.Link) return {};
  std::string name = img.Link->LinkResourceURI;
  if (std::size_t slash = name.find_last_of("/\\:"); slash != std::string::npos) name = name.substr(slash + 1);
  return name;
}

}  // namespace

std::optional<std::string> svgAsset(const idmlImage& img, document::Document* doc, lossTally* losses,
                                    ImportReport& report) {
  // Packages write the code itself; base64 is read as well.
  std::string code(base::TrimSpace(img.Contents));
  if (!code.starts_with('<')) {
    std::string compact;
    for (char c : code) {
      if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
    }
    auto decoded = base::Base64Decode(compact);
    code = decoded ? std::move(*decoded) : std::string();
  }
  // The SVG reader draws it from the asset; code that is no well-formed SVG
  // document would show as an empty frame, so it is not kept.
  auto parsed = code.empty() ? base::Result<xmlElement>(base::Unexpected(base::Error("empty"))) : parseXML(code);
  if (!parsed || parsed->local != "svg") {
    countOrWarn(losses, kLossSVGUnread, report, "placed SVG graphic %s could not be read and was left out", img.Self);
    return std::nullopt;
  }
  document::Asset a;
  a.id = document::GenerateID("asset");
  a.name = linkedName(img);
  if (a.name.empty()) a.name = img.Self + ".svg";
  a.type = "vector";
  a.mime_type = "image/svg+xml";
  a.embedded = std::move(code);
  std::string id = a.id;
  doc->assets[id] = std::move(a);
  return id;
}

std::optional<std::string> embeddedImageAsset(const idmlImage& img, document::Document* doc, ImportReport& report) {
  auto bytes = base::Base64Decode(base::TrimSpace(img.Contents));
  if (!bytes) {
    // Line breaks inside the data are common; read it without them.
    std::string compact;
    for (char c : img.Contents) {
      if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
    }
    bytes = base::Base64Decode(compact);
  }
  if (!bytes || bytes->empty()) {
    report.warn("embedded image of %s could not be read: its data is not base64", img.Self);
    return std::nullopt;
  }
  // The file name of the link gives the kind of image; its path is no file.
  std::string name = linkedName(img);
  if (name.empty()) name = img.Self;
  linkResult r = imageAssetResult(std::move(*bytes), name, "");
  for (const std::string& w : r.warnings) report.Warnings.push_back(w);
  if (!r.asset) return std::nullopt;
  r.asset->name = name;
  for (document::Asset& extra : r.extraAssets) {
    std::string id = extra.id;
    doc->assets[id] = std::move(extra);
  }
  std::string id = r.asset->id;
  doc->assets[id] = std::move(*r.asset);
  return id;
}

}  // namespace folivant::idml
