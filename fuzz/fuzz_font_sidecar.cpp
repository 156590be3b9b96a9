// The local font sidecar beside a stored template ("<id>.<sha256>.folvfonts",
// a ZIP archive of manifest, bindings, template link and face files) as the
// store loads it after reading the template's JSON. The JSON text and id are
// fixed here and in make_font_seeds.py, so seeds can link to them. A sidecar
// that loads gives a bundle that answers for every binding's faces.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "fontpkg/bundle.h"
#include "fuzz/fuzz_support.h"
#include "template/font_sidecar.h"
#include "template/template.h"

using namespace folivant;

namespace {

constexpr std::string_view kTemplateID = "fuzz-sidecar";
constexpr std::string_view kTemplateJSON = "{\"id\":\"fuzz-sidecar\"}\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static fuzz::TempDir dir;
  const std::filesystem::path json_path = dir.Path() / (std::string(kTemplateID) + ".json");
  fuzz::WriteFile(tmpl::fontSidecarPath(json_path, kTemplateJSON), bytes);

  tmpl::Template t;
  t.ID = std::string(kTemplateID);
  auto st = tmpl::loadFontSidecar(json_path, kTemplateJSON, t);
  if (!st) {
    fuzz::NoPanic(st.error());
    return 0;
  }
  const fontpkg::BundlePtr& b = t.FontBundle();
  if (!b) return 0;
  for (const auto& [ref, binding] : b->bindings()) {
    for (const auto& [key, id] : fontpkg::facesInStyleOrder(binding)) {
      if (!b->FindFace(id)) fuzz::Fail("a sidecar binding's face is missing from its bundle", id);
    }
  }
  return 0;
}
