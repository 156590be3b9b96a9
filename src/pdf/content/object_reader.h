// What the content helpers read from a PDF document: indirect objects
// dereferenced into values, and a stream's content decoded through its
// filters within a byte limit.
//
// The font encodings and metrics take an `ObjectReader` so that the import
// adapter (and the output-processing side) can serve them from the document
// they already hold. `PDFObjectReader` is the plain implementation over the
// PDF processing library, for callers that only have the file's bytes.
//
// Thread safety: one thread at a time per reader.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/pdf/object.h"

namespace folivant::pdf {

using platform::pdf::Value;

class ToUnicodeMaps;

class ObjectReader {
 public:
  virtual ~ObjectReader() = default;
  // The ToUnicode maps parsed through this reader's document, kept for a
  // later reader of the same stream; null when nothing is kept.
  [[nodiscard]] virtual ToUnicodeMaps* toUnicodeMaps() const { return nullptr; }
  // `v` itself when it is direct, else the object it refers to (a stream
  // answers its dictionary; a missing object is null). Fails when the
  // object cannot be read.
  [[nodiscard]] virtual base::Result<Value> Resolve(const Value& v) const = 0;
  // The decoded content of the stream `v` refers to. Fails when `v` is no
  // stream, when a filter fails, or when the content would exceed `limit`
  // bytes.
  [[nodiscard]] virtual base::Result<std::string> StreamData(const Value& v, std::size_t limit) const = 0;
};

// A reader over a whole document read from bytes.
class PDFObjectReader final : public ObjectReader {
 public:
  PDFObjectReader(PDFObjectReader&&) noexcept;
  PDFObjectReader& operator=(PDFObjectReader&&) noexcept;
  ~PDFObjectReader() override;

  // Fails with the library's message when the bytes are no readable PDF.
  [[nodiscard]] static base::Result<PDFObjectReader> FromBytes(std::string_view data);

  [[nodiscard]] base::Result<Value> Resolve(const Value& v) const override;
  [[nodiscard]] base::Result<std::string> StreamData(const Value& v, std::size_t limit) const override;

  [[nodiscard]] base::Result<int> PageCount() const;
  // Page `number`'s (from 1) resource dictionary, inherited from the page
  // tree when the page has none of its own; null when there is none.
  [[nodiscard]] base::Result<Value> PageResources(int number) const;
  // Page `number`'s content, its content streams decoded and joined by a
  // line feed, failing past `limit` bytes.
  [[nodiscard]] base::Result<std::string> PageContent(int number, std::size_t limit) const;

  struct Rep;

 private:
  explicit PDFObjectReader(std::unique_ptr<Rep> rep);
  std::unique_ptr<Rep> rep_;
};

}  // namespace folivant::pdf
