// Exact equality of two PDF values, for checks that two readings of one
// object agree: kinds, texts, the hex mark of strings, numbers bit for bit,
// dictionary entries in order. Value itself has no such comparison, as
// readers compare meaning (1 and 1.0 alike), not spelling.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/pdf/document.h"

namespace folivant::platform::pdf {

inline bool IdenticalValues(const Value& a, const Value& b) {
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
      for (std::size_t i = 0; i < a.Items().size(); ++i) {
        if (!IdenticalValues(a.Items()[i], b.Items()[i])) return false;
      }
      return true;
    case Value::Kind::Dictionary: {
      if (a.Entries().size() != b.Entries().size()) return false;
      for (auto i = a.Entries().begin(), j = b.Entries().begin(); i != a.Entries().end(); ++i, ++j) {
        if (i->first != j->first || !IdenticalValues(i->second, j->second)) return false;
      }
      return true;
    }
  }
  return false;
}

}  // namespace folivant::platform::pdf
