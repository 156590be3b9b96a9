#include "template/testing/font_builder_double.h"

#include <algorithm>

#include "base/bytes.h"
#include "base/files.h"
#include "fontpkg/face.h"
#include "fontpkg/normalize.h"

namespace folivant::tmpl::testing {
namespace {

constexpr std::size_t kMaxBindings = 256;
constexpr std::size_t kMaxFaces = 256;

base::Error tooMany() { return base::Errorf("template packages more than %d font faces", 256); }

base::Error blocked(std::string requested, std::string family, std::string reason, std::string detail) {
  return base::MakeTyped(FontBindBlocked{std::move(requested), std::move(family), std::move(reason),
                                         std::move(detail)});
}

class doubleBuilder final : public FontPackBuilder {
 public:
  explicit doubleBuilder(std::shared_ptr<const std::map<std::string, DoubleFamily>> families)
      : families_(std::move(families)) {}

  base::Result<fontpkg::Binding> Bind(std::string_view requested_in) override {
    std::string requested(base::TrimSpace(requested_in));
    if (requested.empty()) return blocked(requested, "", "missing", "");
    auto it = families_->find(fontpkg::NormalizeName(requested));
    if (it == families_->end()) return blocked(requested, "", "missing", "");
    const DoubleFamily& fam = it->second;

    std::map<fontpkg::StyleKey, std::string> faces;
    for (std::string_view key : fontpkg::kStyleKeys) {
      auto f = fam.files.find(std::string(key));
      if (f == fam.files.end()) continue;
      auto bytes = base::ReadFileLimit(f->second.path, fontpkg::kMaxFontFileSize);
      if (!bytes) {
        if (key == "regular") return blocked(requested, fam.family, "unreadable", bytes.error().Message());
        continue;
      }
      auto info = fontpkg::Inspect(*bytes);
      if (!info) {
        if (key == "regular") {
          return blocked(requested, fam.family, "unsupported-format", info.error().Message());
        }
        continue;
      }
      const fontpkg::FaceInfo* chosen = &info->Faces.front();
      for (const fontpkg::FaceInfo& fi : info->Faces) {
        if (fontpkg::NormalizeName(fi.Family) == fontpkg::NormalizeName(f->second.face_family)) {
          chosen = &fi;
          break;
        }
      }
      if (!chosen->Embedding.Permitted()) {
        return blocked(requested, chosen->Family, "embedding-restricted",
                       base::Sprintf("the font declares %s embedding", chosen->Embedding.str()));
      }
      std::string hash = fontpkg::FileHash(*bytes);
      std::string id = fontpkg::FaceID(hash, chosen->Index, "");
      if (!faces_.contains(id)) {
        if (faces_.size() >= kMaxFaces) return tooMany();
        fontpkg::Face face;
        face.path = "fonts/" + hash + info->Format.Extension();
        face.size = static_cast<int64_t>(bytes->size());
        face.media_type = std::string(info->Format.MediaType());
        face.format = info->Format;
        face.sha256 = hash;
        face.family = chosen->Family;
        face.postscript_name = chosen->PostScript;
        face.style = chosen->Style;
        face.weight = chosen->Weight;
        face.stretch = chosen->Stretch;
        face.face_index = chosen->Index;
        face.embedding = chosen->Embedding;
        faces_[id] = face;
        if (!files_.contains(hash)) files_[hash] = std::make_shared<const std::string>(std::move(*bytes));
      }
      faces[std::string(key)] = id;
    }
    if (!faces.contains("regular")) return blocked(requested, fam.family, "missing", "");
    fontpkg::Binding b{fontpkg::bindingRef(requested, fam.family, faces), requested, fam.family, faces};
    if (!bindings_.contains(b.ref) && bindings_.size() >= kMaxBindings) return tooMany();
    store(b);
    return b;
  }

  base::Result<Bound> BindBundle(std::string_view requested, const fontpkg::BundlePtr& source) override {
    std::string key = fontpkg::NormalizeName(base::TrimSpace(requested));
    if (!source || base::TrimSpace(requested).empty()) return Bound{};
    for (const auto& [ref, b] : source->bindings()) {
      if (fontpkg::NormalizeName(b.requested) == key) return BindBundleRef(ref, source);
    }
    return Bound{};
  }

  base::Result<Bound> BindBundleRef(std::string_view ref, const fontpkg::BundlePtr& source) override {
    if (!source || ref.empty()) return Bound{};
    if (auto it = bindings_.find(std::string(ref)); it != bindings_.end()) return Bound{it->second, true};
    const fontpkg::Binding* b = source->FindBinding(ref);
    if (b == nullptr) return Bound{};
    if (bindings_.size() >= kMaxBindings) return tooMany();
    for (const auto& [key, id] : b->faces) {
      FV_ASSIGN_OR_RETURN(fontpkg::PackagedFace pf, source->FindFace(id));
      if (faces_.contains(id)) continue;
      if (faces_.size() >= kMaxFaces) return tooMany();
      faces_[id] = pf.face;
      if (!files_.contains(pf.face.sha256)) files_[pf.face.sha256] = pf.bytes;
    }
    store(*b);
    return Bound{*b, true};
  }

  bool Empty() const override { return faces_.empty(); }

  fontpkg::Manifest Manifest() const override {
    fontpkg::Manifest m;
    m.faces = faces_;
    return m;
  }

  std::vector<fontpkg::Binding> Bindings() const override {
    std::vector<fontpkg::Binding> out;
    for (const std::string& ref : order_) out.push_back(bindings_.at(ref));
    return out;
  }

  std::vector<FontBlob> Blobs() const override {
    std::vector<FontBlob> out;
    for (const auto& [hash, bytes] : files_) {
      std::string path;
      for (const auto& [id, face] : faces_) {
        if (face.sha256 == hash) {
          path = face.path;
          break;
        }
      }
      out.push_back(FontBlob{path, bytes});
    }
    return out;  // std::map keeps the hashes ascending
  }

 private:
  void store(const fontpkg::Binding& b) {
    if (!bindings_.contains(b.ref)) order_.push_back(b.ref);
    bindings_[b.ref] = b;
  }

  std::shared_ptr<const std::map<std::string, DoubleFamily>> families_;
  std::map<std::string, fontpkg::Face> faces_;
  std::map<std::string, fontpkg::FileBytes> files_;
  std::map<std::string, fontpkg::Binding> bindings_;
  std::vector<std::string> order_;
};

}  // namespace

std::map<std::string, DoubleFamily> DebianFamilies() {
  const std::string lib = "/usr/share/fonts/truetype/liberation/";
  const std::string dv = "/usr/share/fonts/truetype/dejavu/";
  const std::string noto = "/usr/share/fonts/opentype/noto/";
  std::map<std::string, DoubleFamily> m;
  m["helvetica"] = DoubleFamily{"Liberation Sans",
                                {{"regular", {lib + "LiberationSans-Regular.ttf", "Liberation Sans"}},
                                 {"bold", {lib + "LiberationSans-Bold.ttf", "Liberation Sans"}},
                                 {"italic", {lib + "LiberationSans-Italic.ttf", "Liberation Sans"}},
                                 {"bold-italic", {lib + "LiberationSans-BoldItalic.ttf", "Liberation Sans"}}}};
  m["dejavusans"] = DoubleFamily{"DejaVu Sans",
                                 {{"regular", {dv + "DejaVuSans.ttf", "DejaVu Sans"}},
                                  {"bold", {dv + "DejaVuSans-Bold.ttf", "DejaVu Sans"}},
                                  {"italic", {dv + "DejaVuSans-Oblique.ttf", "DejaVu Sans"}},
                                  {"bold-italic", {dv + "DejaVuSans-BoldOblique.ttf", "DejaVu Sans"}}}};
  m["notosansjp"] = DoubleFamily{"Noto Sans CJK JP",
                                 {{"regular", {noto + "NotoSansCJK-Regular.ttc", "Noto Sans CJK JP"}}}};
  return m;
}

FontPackBuilderFactory DoubleFontPackBuilder() { return DoubleFontPackBuilder(DebianFamilies()); }

FontPackBuilderFactory DoubleFontPackBuilder(std::map<std::string, DoubleFamily> families) {
  auto shared = std::make_shared<const std::map<std::string, DoubleFamily>>(std::move(families));
  return [shared] { return std::unique_ptr<FontPackBuilder>(new doubleBuilder(shared)); };
}

}  // namespace folivant::tmpl::testing
