// Test-only: an ObjectReader over objects and stream contents kept in maps,
// so font dictionaries can be written as values.
#pragma once

#include <map>
#include <string>

#include "pdf/content/object_reader.h"

namespace folivant::pdf::testing {

class FakeReader final : public ObjectReader {
 public:
  std::map<int, Value> objects;
  std::map<int, std::string> streams;  // object number -> decoded content
  std::map<int, bool> broken;          // object numbers that fail to read
  ToUnicodeMaps* maps = nullptr;       // served as the reader's ToUnicode maps
  mutable int streamReads = 0;

  Value Add(int num, Value v) {
    objects[num] = std::move(v);
    return Value::Reference({num, 0});
  }
  Value AddStream(int num, std::string data) {
    streams[num] = std::move(data);
    return Add(num, Value::Dictionary());
  }

  base::Result<Value> Resolve(const Value& v) const override {
    if (v.kind() != Value::Kind::Reference) return v;
    if (broken.count(v.AsRef().Num)) return base::Unexpected(base::Error("broken object"));
    auto it = objects.find(v.AsRef().Num);
    return it == objects.end() ? Value::Null() : it->second;
  }
  ToUnicodeMaps* toUnicodeMaps() const override { return maps; }
  base::Result<std::string> StreamData(const Value& v, std::size_t limit) const override {
    ++streamReads;
    if (v.kind() != Value::Kind::Reference) return base::Unexpected(base::Error("not a stream"));
    auto it = streams.find(v.AsRef().Num);
    if (it == streams.end()) return base::Unexpected(base::Error("not a stream"));
    if (it->second.size() > limit) return base::Unexpected(base::Error("too large"));
    return it->second;
  }
};

inline Value Name(const char* n) { return Value::Name(n); }
inline Value Int(int64_t i) { return Value::Integer(i); }
inline Value Dict(std::initializer_list<std::pair<const std::string, Value>> entries) {
  return Value::Dictionary(Value::Dict(entries));
}
inline Value Array(std::vector<Value> items) { return Value::Array(std::move(items)); }

}  // namespace folivant::pdf::testing
