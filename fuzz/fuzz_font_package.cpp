// Font package records and bundles. The input is either one JSON text, read
// as a manifest ("fonts.json"), a binding and a bindings list, or three
// parts split at the first two NUL bytes: manifest, bindings and the bytes
// of a font file, which the bundle reader is served for every face. A
// record that reads is written back and must read again to the same record;
// a bundle that builds answers for each of its faces and bindings.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fontpkg/bundle.h"
#include "fontpkg/manifest.h"
#include "fuzz/fuzz_support.h"

using namespace folivant;

namespace {

void records(std::string_view text) {
  if (auto m = fontpkg::ParseManifestJSON(text)) {
    (void)m->Validate();
    auto back = fontpkg::ParseManifestJSON(fontpkg::ManifestJSON(*m));
    if (!back) fuzz::Fail("a written manifest does not read back", back.error().Message());
    if (!(*back == *m)) fuzz::Fail("a manifest changes when read back");
  }
  if (auto b = fontpkg::ParseBindingJSON(text)) {
    auto back = fontpkg::ParseBindingJSON(fontpkg::BindingJSON(*b));
    if (!back) fuzz::Fail("a written binding does not read back", back.error().Message());
    if (!(*back == *b)) fuzz::Fail("a binding changes when read back");
  }
  if (auto list = fontpkg::ParseBindingsJSON(text)) {
    auto back = fontpkg::ParseBindingsJSON(fontpkg::BindingsJSON(*list));
    if (!back) fuzz::Fail("written bindings do not read back", back.error().Message());
    if (!(*back == *list)) fuzz::Fail("bindings change when read back");
  }
}

void bundle(std::string_view manifest_text, std::string_view bindings_text, std::string_view file) {
  auto manifest = fontpkg::ParseManifestJSON(manifest_text);
  if (!manifest) return;
  auto bindings = fontpkg::ParseBindingsJSON(bindings_text);
  if (!bindings) return;
  auto bytes = std::make_shared<const std::string>(file);
  auto b = fontpkg::NewBundle(*manifest, *bindings,
                              [&](std::string_view, int64_t) -> base::Result<fontpkg::FileBytes> { return bytes; });
  if (!b) {
    fuzz::NoPanic(b.error());
    return;
  }
  std::vector<std::string> refs;
  for (const auto& [ref, binding] : (*b)->bindings()) {
    refs.push_back(ref);
    for (const auto& [key, id] : fontpkg::facesInStyleOrder(binding)) {
      if (!fontpkg::BundleFace(*b, id)) fuzz::Fail("a binding's face is missing from its bundle", id);
    }
  }
  for (const auto& [id, face] : (*b)->faces()) {
    if (!(*b)->FindFace(id)) fuzz::Fail("a bundle's face cannot be found", id);
  }
  auto merged = fontpkg::MergeBindingsFrom(nullptr, *b, refs, fontpkg::kMaxBundleBytes);
  if (merged && merged->bundle && fontpkg::BundleLen(merged->bundle) > (*b)->Len()) {
    fuzz::Fail("a merge adds faces its source does not have");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t first = text.find('\0');
  const std::size_t second = first == std::string_view::npos ? first : text.find('\0', first + 1);
  if (second == std::string_view::npos) {
    records(text);
    return 0;
  }
  bundle(text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1));
  return 0;
}
