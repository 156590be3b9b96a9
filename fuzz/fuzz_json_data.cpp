// JSON merge data: the data source reader (byte-order mark refused, the
// record array found by its well-known keys, records and columns built), and
// the one JSON reader underneath with its size limit; what it reads is
// written back in compact form and must read again. The indented form is
// written only for short inputs: its length grows with the square of the
// nesting depth, and the entry should cost time linear in its input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json_value.h"
#include "base/value_json.h"
#include "datasource/datasource.h"
#include "fuzz/fuzz_datasource.h"
#include "fuzz/fuzz_support.h"

using namespace folivant;

namespace {

// At most ~2,000 levels: under 4 MB of indentation.
constexpr size_t kMaxIndentedInput = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto root = base::ParseJson(text, 1 << 20);
  if (root) {
    base::Value v = base::ValueFromJson(*root);
    std::string compact = base::JsonCompact(base::JsonFromValue(v));
    auto again = base::ParseJson(compact, compact.size());
    if (!again) fuzz::Fail("written JSON does not read back", again.error().Message());
    if (size <= kMaxIndentedInput) (void)base::JsonIndent(*root);
  }

  static fuzz::MemFile file;
  datasource::SourceConfig config;
  config.type = std::string(datasource::kTypeJSON);
  config.path = file.Write(text);
  auto source = fuzz::OpenSource(config);
  fuzz::StreamMatches(config, source);
  if (!source) {
    fuzz::NoPanic(source.error());
  } else {
    (void)datasource::SourceJSON(**source);
  }
  return 0;
}
