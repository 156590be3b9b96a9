// Outside PDF files read object by object without the library keeping the
// objects (Document::ObjectUncached), each answer checked against the
// library's own reading of the same object (Document::Object): the two
// must agree exactly, failure for failure and value for value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/pdf/document.h"

using namespace folivant;
using platform::pdf::Value;

namespace {

bool same(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.AsBool() == b.AsBool();
    case Value::Kind::Integer: return a.AsInteger() == b.AsInteger();
    case Value::Kind::Real: {
      const double x = a.AsReal(), y = b.AsReal();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Value::Kind::Name: return a.AsText() == b.AsText();
    case Value::Kind::String: return a.AsText() == b.AsText() && a.Hex() == b.Hex();
    case Value::Kind::Reference: return a.AsRef() == b.AsRef();
    case Value::Kind::Array:
      if (a.Items().size() != b.Items().size()) return false;
      for (size_t i = 0; i < a.Items().size(); ++i) {
        if (!same(a.Items()[i], b.Items()[i])) return false;
      }
      return true;
    case Value::Kind::Dictionary: {
      if (a.Entries().size() != b.Entries().size()) return false;
      for (auto i = a.Entries().begin(), j = b.Entries().begin(); i != a.Entries().end(); ++i, ++j) {
        if (i->first != j->first || !same(i->second, j->second)) return false;
      }
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = platform::pdf::Document::FromBytes(bytes);
  if (!doc) return 0;
  const int highest = std::min(doc->HighestObjectNumber(), 256);
  for (int num = 1; num <= highest; ++num) {
    for (int gen = 0; gen <= 1; ++gen) {
      auto uncached = doc->ObjectUncached({num, gen});
      auto cached = doc->Object({num, gen});
      if (uncached.has_value() != cached.has_value()) fuzz::Fail("one reading failed where the other did not");
      if (cached && !same(*uncached, *cached)) fuzz::Fail("the readings differ");
    }
  }
  return 0;
}
