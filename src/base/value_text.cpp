/*
 * Turns a dynamic value into text with a loop over a stack of pending pieces. Each turn pops one
 * piece and writes it; a list or record writes its opening bracket and pushes its members and
 * closing bracket for later turns. ValueText runs the same walk into a fresh string.
 */
#include "base/value_text.h"

#include <vector>

#include "base/float_format.h"

namespace folivant::base {

namespace {

// One pending piece of output: either a value still to write or a literal
// text (separators and closing brackets). An explicit stack keeps deeply
// nested data from exhausting the call stack.
struct Pending {
  // Either value or literal is set. The pointers borrow from the root value, which must stay alive
  // and unchanged during the walk.
  const Value* value = nullptr;
  const char* literal = nullptr;
  const std::string* key = nullptr;  // written as "key:" before value
};

}  // namespace

void AppendValueText(std::string& out, const Value& root, TimeTextFunc time_text,
                     const char* null_text) {
  using K = Value::Kind;
  std::vector<Pending> stack;
  stack.push_back({&root, nullptr, nullptr});
  while (!stack.empty()) {
    // Copied out before the pop, since the pushes below may reallocate the stack.
    Pending p = stack.back();
    stack.pop_back();
    if (p.literal != nullptr) {
      out += p.literal;
      continue;
    }
    if (p.key != nullptr) {
      out += *p.key;
      out += ':';
    }
    const Value& v = *p.value;
    switch (v.kind()) {
      case K::Null: out += null_text; break;
      case K::String: out += v.AsString(); break;
      case K::Float:
        // A number that carries its source text is written from it, so digits a double cannot hold
        // are kept.
        if (const std::string* text = v.SourceText()) {
          out += *text;
        } else {
          out += FormatFloatV(v.AsFloat());
        }
        break;
      case K::Int: out += std::to_string(v.AsInt()); break;
      case K::Uint: out += std::to_string(v.AsUint()); break;
      case K::Bool:
        if (const std::string* text = v.SourceText()) {
          out += *text;
        } else {
          out += v.AsBool() ? "true" : "false";
        }
        break;
      case K::Time: out += time_text(v.AsTime()); break;
      case K::List: {
        out += '[';
        const ValueList& items = v.AsList();
        // Pushed in reverse of the reading order: for [a b] the stack holds "]", b, " ", a, with a
        // on top.
        stack.push_back({nullptr, "]", nullptr});
        for (size_t i = items.size(); i-- > 0;) {
          stack.push_back({&items[i], nullptr, nullptr});
          if (i > 0) stack.push_back({nullptr, " ", nullptr});
        }
        break;
      }
      case K::Map: {
        out += "map[";
        const ValueMap& m = v.AsMap();
        stack.push_back({nullptr, "]", nullptr});
        std::vector<Pending> members;
        members.reserve(m.size() * 2);
        bool first = true;
        for (const auto& [key, item] : m) {
          if (!first) members.push_back({nullptr, " ", nullptr});
          first = false;
          members.push_back({&item, nullptr, &key});
        }
        // Members were gathered in key order, so they go in reversed to leave the first key on
        // top.
        stack.insert(stack.end(), members.rbegin(), members.rend());
        break;
      }
    }
  }
}

std::string ValueText(const Value& v, TimeTextFunc time_text, const char* null_text) {
  std::string out;
  AppendValueText(out, v, time_text, null_text);
  return out;
}

}  // namespace folivant::base
