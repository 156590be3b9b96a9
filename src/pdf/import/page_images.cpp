#include "pdf/import/page_images.h"

#include "base/bytes.h"
#include "pdf/import/pipeline.h"

namespace folivant::pdf {

using platform::pdf::Value;

std::map<std::string, int> extractXObjectMap(const platform::pdf::Document& doc,
                                             const platform::pdf::PageAttributes* attrs) {
  std::map<std::string, int> out;
  if (attrs == nullptr || attrs->Resources.kind() != Value::Kind::Dictionary) return out;
  const Value* xo = attrs->Resources.Find("XObject");
  if (xo == nullptr) return out;
  const Value table = doc.Resolve(*xo);
  if (table.kind() != Value::Kind::Dictionary) return out;
  for (const auto& [name, v] : table.Entries()) {
    if (v.kind() == Value::Kind::Reference && v.AsRef().Num > 0) out.emplace(name, v.AsRef().Num);
  }
  return out;
}

bool imageIsStencilMask(const platform::pdf::Document&, int) { return false; }

base::Result<std::string> imageToDataURI(const platform::pdf::Document& doc, const platform::pdf::ImageRecord& rec) {
  if (rec.Format != "jpg") return base::Errorf("unsupported image encoding %q", rec.Format);
  FV_ASSIGN_OR_RETURN(std::string data, doc.DecodeStream(rec.ObjectRef, kMaxPageContentBytes));
  return "data:image/jpeg;base64," + base::Base64Encode(data);
}

}  // namespace folivant::pdf
