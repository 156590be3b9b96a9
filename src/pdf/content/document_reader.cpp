/*
 * Answers object lookups and stream reads from the held document, turning a value that has no
 * stream into an error.
 */
#include "pdf/content/document_reader.h"

namespace folivant::pdf {

base::Result<Value> DocumentObjectReader::Resolve(const Value& v) const { return doc_.Resolve(v); }

base::Result<std::string> DocumentObjectReader::StreamData(const Value& v, std::size_t limit) const {
  auto stream = doc_.StreamOf(v);
  if (!stream) return base::Error("the object is not a stream");
  return doc_.DecodeStream(stream->first, limit);
}

}  // namespace folivant::pdf
