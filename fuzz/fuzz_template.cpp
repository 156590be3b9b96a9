// Template JSON as the store, packages and recovery read it: parse, validate,
// migrate, validate again; a migrated template written back must read back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "template/migrate.h"
#include "template/template_json.h"
#include "template/validate.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto t = tmpl::ParseTemplateJSON(text);
  if (!t) return 0;
  (void)tmpl::CollectValidationErrors(*t);
  auto migrated = tmpl::Migrate(&*t);
  if (!migrated) return 0;
  (void)tmpl::ValidateTemplate(*t);
  for (bool indent : {false, true}) {
    auto back = tmpl::ParseTemplateJSON(tmpl::TemplateJSON(*t, indent));
    if (!back) fuzz::Fail("a written template does not read back", back.error().Message());
  }
  return 0;
}
