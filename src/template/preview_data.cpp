// The built-in sample merge records used to preview templates without a data
// source: one JSON object per language, every value already formatted text.
#include "template/template.h"

#include <string>

#include "base/embed.h"
#include "base/json_value.h"
#include "base/value_json.h"
#include "i18n/locale.h"

namespace folivant::tmpl {
namespace {

// The preview files are small; anything near this is not ours.
constexpr std::size_t kMaxPreviewBytes = 4 * 1024 * 1024;

bool hasOwnPreview(std::string_view tag) {
  for (std::string_view t : {"de", "es", "fr", "hu", "it", "ja", "nl", "pt-BR", "pt-PT"}) {
    if (t == tag) return true;
  }
  return false;
}

}  // namespace

base::Result<base::Record> BuiltinPreviewData(std::string_view locale) {
  std::string tag = i18n::Normalize(locale);
  if (!hasOwnPreview(tag)) tag = "en";
  std::string path = "previewdata/" + tag + ".json";
  std::optional<std::string_view> text = base::embed::ReadText(path);
  if (!text) {
    return base::Errorf("load preview examples: %w",
                        base::Error("open " + path + ": file does not exist"));
  }
  auto json = base::ParseJsonDigits(*text, kMaxPreviewBytes);
  if (!json) return base::Errorf("decode preview examples: %w", json.error());
  if (!json->is_object()) {
    return base::Errorf("decode preview examples: %w",
                        base::Error("json: cannot unmarshal " + std::string(json->type_name()) +
                                    " into a merge record"));
  }
  base::Value v = base::ValueFromJson(*json);
  return v.AsMap();
}

}  // namespace folivant::tmpl
