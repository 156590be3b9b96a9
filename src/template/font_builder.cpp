#include "template/font_builder.h"

namespace folivant::tmpl {

std::string FontBindBlocked::Error() const {
  if (Reason == "missing") return base::Sprintf("%q is not installed on this machine", Requested);
  if (Reason == "embedding-restricted") return base::Sprintf("%q may not be embedded: %s", Requested, Detail);
  if (Reason == "regular-face-missing") return base::Sprintf("%q has no regular face: %s", Requested, Detail);
  return base::Sprintf("%q could not be packaged: %s", Requested, Detail);
}

namespace {

// Stands in until subsystem 4's builder is linked: it holds nothing, finds
// nothing in bundles and refuses every family, so packing fails cleanly.
class unavailableBuilder final : public FontPackBuilder {
 public:
  base::Result<fontpkg::Binding> Bind(std::string_view) override {
    return base::Error("font package builder is unavailable");
  }
  base::Result<Bound> BindBundle(std::string_view, const fontpkg::BundlePtr&) override {
    return base::Error("font package builder is unavailable");
  }
  base::Result<Bound> BindBundleRef(std::string_view, const fontpkg::BundlePtr&) override {
    return base::Error("font package builder is unavailable");
  }
  bool Empty() const override { return true; }
  fontpkg::Manifest Manifest() const override { return {}; }
  std::vector<fontpkg::Binding> Bindings() const override { return {}; }
  std::vector<FontBlob> Blobs() const override { return {}; }
};

}  // namespace

const FontPackBuilderFactory& DefaultFontPackBuilder() {
  static const FontPackBuilderFactory factory = [] {
    return std::unique_ptr<FontPackBuilder>(new unavailableBuilder());
  };
  return factory;
}

}  // namespace folivant::tmpl
