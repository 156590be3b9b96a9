// The content helpers' ObjectReader served from a document the caller
// already holds (the import's, or redaction's), so font encodings and
// metrics read the same objects as the rest of the page.
//
// Thread safety: as the document: one thread at a time.
#pragma once

#include "pdf/content/object_reader.h"
#include "platform/pdf/document.h"

namespace folivant::pdf {

class DocumentObjectReader final : public ObjectReader {
 public:
  // `doc` must outlive the reader, and `maps` (when given) too.
  explicit DocumentObjectReader(const platform::pdf::Document& doc, ToUnicodeMaps* maps = nullptr)
      : doc_(doc), maps_(maps) {}

  // A reference that leads nowhere gives null; it never fails.
  [[nodiscard]] base::Result<Value> Resolve(const Value& v) const override;
  // Fails when `v` is no reference to a stream, on a decode failure or past
  // `limit` bytes ("decoded stream exceeds the %d byte limit").
  [[nodiscard]] base::Result<std::string> StreamData(const Value& v, std::size_t limit) const override;
  [[nodiscard]] ToUnicodeMaps* toUnicodeMaps() const override { return maps_; }

 private:
  const platform::pdf::Document& doc_;
  ToUnicodeMaps* maps_;
};

}  // namespace folivant::pdf
