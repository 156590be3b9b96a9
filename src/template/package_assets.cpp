// Image assets of a package: large data URLs (the thumbnail and element
// sources) move out of "template.json" into entries named by their SHA-256
// and come back, verified, when the package is read. Only canonical base64
// with a parameter-free media type is taken, so every value read back is
// byte-identical to the one written.
#include "base/bytes.h"
#include "base/json.h"
#include "base/json_value.h"
#include "template/package_p.h"

namespace folivant::tmpl {
namespace {

bool mimeChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.' || c == '_';
}

// The values that take part, in order: the thumbnail, then every element's
// source page by page.
template <class T, class F>
void forEachImageValue(T& t, F&& f) {
  f(t.Metadata.Thumbnail);
  for (auto& page : t.Pages) {
    for (auto& e : page.Elements) f(e.Source);
  }
}

}  // namespace

bool validMimeType(std::string_view text) {
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == slash) continue;
    if (!mimeChar(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::optional<DataURL> decodeDataURL(std::string_view text) {
  constexpr std::string_view kScheme = "data:";
  constexpr std::string_view kMarker = ";base64";
  if (text.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  std::string_view rest = text.substr(kScheme.size());
  std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view head = rest.substr(0, comma);
  std::string_view payload = rest.substr(comma + 1);
  if (head.size() <= 6 || head.substr(head.size() - kMarker.size()) != kMarker) return std::nullopt;
  std::string_view mime = head.substr(0, head.size() - kMarker.size());
  if (!validMimeType(mime)) return std::nullopt;
  auto bytes = base::Base64Decode(payload);
  if (!bytes) return std::nullopt;
  // Strict decoding already refuses non-canonical input; re-encoding keeps
  // the promise that a restored value is byte-identical.
  if (base::Base64Encode(*bytes) != payload) return std::nullopt;
  return DataURL{std::move(*bytes), std::string(mime)};
}

std::string_view assetExtension(std::string_view mime) {
  if (mime == "image/bmp") return ".bmp";
  if (mime == "image/gif") return ".gif";
  if (mime == "image/png") return ".png";
  if (mime == "image/jpeg") return ".jpg";
  if (mime == "image/tiff") return ".tiff";
  if (mime == "image/webp") return ".webp";
  if (mime == "image/svg+xml") return ".svg";
  if (mime == "application/pdf") return ".pdf";
  return ".bin";
}

bool assetDeflated(std::string_view mime) {
  return mime == "image/bmp" || mime == "image/tiff" || mime == "image/svg+xml" ||
         mime.substr(0, 5) == "text/";
}

std::string assetManifestJSON(const assetManifest& m) {
  base::Json assets = base::Json::object();
  for (const auto& [key, e] : m.Assets) {
    base::Json entry = base::Json::object();
    entry["path"] = e.Path;
    entry["mime"] = e.Mime;
    entry["size"] = e.Size;
    assets[key] = std::move(entry);
  }
  base::Json root = base::Json::object();
  root["assets"] = std::move(assets);
  return base::JsonCompact(root);
}

base::Result<assetManifest> parseAssetManifest(std::string_view text) {
  FV_ASSIGN_OR_RETURN(base::Json root, base::ParseJson(text, kMaxPackageEntryBytes));
  assetManifest m;
  if (root.is_null()) return m;
  if (!root.is_object()) return base::Error("json: cannot unmarshal into the asset manifest");
  auto it = root.find("assets");
  if (it == root.end() || it->is_null()) return m;
  if (!it->is_object()) return base::Error("json: \"assets\" must be an object");
  for (const auto& [key, v] : it->items()) {
    if (v.is_null()) {
      m.Assets[key] = assetEntry{};
      continue;
    }
    if (!v.is_object()) return base::Errorf("json: asset %q must be an object", key);
    assetEntry e;
    if (auto p = v.find("path"); p != v.end() && !p->is_null()) {
      if (!p->is_string()) return base::Errorf("json: asset %q path must be a string", key);
      e.Path = p->get<std::string>();
    }
    if (auto p = v.find("mime"); p != v.end() && !p->is_null()) {
      if (!p->is_string()) return base::Errorf("json: asset %q mime must be a string", key);
      e.Mime = p->get<std::string>();
    }
    if (auto p = v.find("size"); p != v.end() && !p->is_null()) {
      // The reader gives every number as a double; a size is a whole number.
      double d = p->is_number() ? p->get<double>() : 0.5;
      if (!(d >= -9.2e18 && d <= 9.2e18) || d != static_cast<double>(static_cast<int64_t>(d))) {
        return base::Errorf("json: asset %q size must be an integer", key);
      }
      e.Size = static_cast<int64_t>(d);
    }
    m.Assets[key] = std::move(e);
  }
  return m;
}

ExtractedAssets extractAssets(const Template& t) {
  ExtractedAssets out{t, {}, {}};
  forEachImageValue(out.t, [&](std::string& value) {
    auto url = decodeDataURL(value);
    if (!url || url->bytes.size() < kMinAssetBytes) return;
    std::string key = base::Sha256Hex(url->bytes);
    if (!out.manifest.Assets.contains(key)) {
      // The first occurrence decides the path and the media type.
      out.manifest.Assets[key] = assetEntry{"assets/" + key + std::string(assetExtension(url->mime)),
                                            url->mime, static_cast<int64_t>(url->bytes.size())};
      out.bytes[key] = std::move(url->bytes);
    }
    value = std::string(kAssetRefPrefix) + key;
  });
  return out;
}

base::Status restoreAssets(Template& t, const assetManifest& m, PackageEntries& entries,
                           const ProgressFunc& progress) {
  const int64_t total = static_cast<int64_t>(m.Assets.size());
  if (progress) progress("assets", 0, total);
  std::map<std::string, std::string> restored;
  int64_t count = 0;
  base::Status result = base::Ok();
  forEachImageValue(t, [&](std::string& value) {
    if (!result) return;
    if (value.substr(0, kAssetRefPrefix.size()) != kAssetRefPrefix) return;
    std::string key = value.substr(kAssetRefPrefix.size());
    if (auto it = restored.find(key); it != restored.end()) {
      value = it->second;
      return;
    }
    auto it = m.Assets.find(key);
    if (it == m.Assets.end()) {
      result = base::Unexpected(base::Errorf("folv package references unknown asset %q", key));
      return;
    }
    const assetEntry& e = it->second;
    if (e.Path.substr(0, 7) != "assets/") {
      result = base::Unexpected(base::Errorf("asset %q points outside %s", key, "assets/"));
      return;
    }
    if (!validMimeType(e.Mime)) {
      result = base::Unexpected(base::Errorf("asset %q declares an invalid media type", key));
      return;
    }
    auto bytes = readPackageEntry(entries, e.Path);
    if (!bytes) {
      result = base::Unexpected(bytes.error());
      return;
    }
    if (base::Sha256Hex(*bytes) != key) {
      result = base::Unexpected(base::Errorf("asset %q does not match its content hash", key));
      return;
    }
    value = "data:" + e.Mime + ";base64," + base::Base64Encode(*bytes);
    restored[key] = value;
    ++count;
    if (progress) progress("assets", count, total);
  });
  return result;
}

}  // namespace folivant::tmpl
