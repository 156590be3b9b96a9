// Image assets of a package: large data URLs (the thumbnail and element
// sources) move out of "template.json" into entries named by their SHA-256
// and come back, verified, when the package is read. Only canonical base64
// with a parameter-free media type is taken, so every value read back is
// byte-identical to the one written.
#include "base/bytes.h"
#include "base/json.h"
#include "base/json_record.h"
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

// The asset manifest {"assets":{"<key>":{"path","mime","size"}}}: a table
// per record. Where a value sits: the manifest (level 0), its "assets" map
// (1), one asset (2) or one of its members (3).
struct assetAt {
  std::string_view asset;
  std::string_view key;
  int level = 0;
  assetAt Key(std::string_view k) const {
    if (level == 1) return assetAt{k, {}, 2};
    return assetAt{asset, k, level + 1};
  }
  assetAt Index(std::size_t) const { return *this; }
};

// Missing and null members leave the field as it was; a null asset reads
// as an empty entry.
struct assetRules {
  using At = assetAt;
  static base::Error Mismatch(const base::Json&, const At& at, base::jsonrec::Want want) {
    switch (at.level) {
      case 0: return base::Error("json: cannot unmarshal into the asset manifest");
      case 1: return base::Error("json: \"assets\" must be an object");
      case 2: return base::Errorf("json: asset %q must be an object", at.asset);
      default:
        return base::Errorf("json: asset %q %s must be %s", at.asset, at.key,
                            want == base::jsonrec::Want::kInteger ? "an integer" : "a string");
    }
  }
};

using base::jsonrec::Member;
constexpr base::jsonrec::Field<assetRules, assetEntry> kAssetEntry[] = {
    Member<&assetEntry::Path>("path"),
    Member<&assetEntry::Mime>("mime"),
    Member<&assetEntry::Size>("size"),
};
base::jsonrec::Table<assetRules, assetEntry> JsonFields(base::jsonrec::Tag<assetRules, assetEntry>) {
  return kAssetEntry;
}
constexpr base::jsonrec::Field<assetRules, assetManifest> kAssetManifest[] = {
    Member<&assetManifest::Assets>("assets"),  // ascending key
};
base::jsonrec::Table<assetRules, assetManifest> JsonFields(base::jsonrec::Tag<assetRules, assetManifest>) {
  return kAssetManifest;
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
  return base::JsonCompact(base::jsonrec::Write<assetRules>(m));
}

base::Result<assetManifest> parseAssetManifest(std::string_view text) {
  FV_ASSIGN_OR_RETURN(base::Json root, base::ParseJson(text, kMaxPackageEntryBytes));
  assetManifest m;
  if (root.is_null()) return m;
  FV_TRY(base::jsonrec::Read<assetRules>(root, assetAt{}, m));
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
