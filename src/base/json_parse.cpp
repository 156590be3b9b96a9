// The JSON reader: size limit first, then nlohmann's (iterative) parser
// driving a builder of our own that turns every number into a double (the
// merge records hold doubles) and caps nesting depth.
//
// The builder exists because the DOM parser is quadratic on ordered_json:
// an object's members live in a vector of pair<const string, Json>, which is
// not nothrow-movable, so every growth of that vector deep-copies the members
// already in it (a deeply nested value followed by a sibling key is copied
// once per level), and every key is looked up by a linear scan (an object of
// n keys costs n²/2 comparisons). A 100 KB file could take tens of seconds.
// Here members are collected in movable pairs with a hash index for duplicate
// keys, and each object is built once, at its end, into a vector reserved to
// its final size.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/json_depth.h"
#include "base/json_value.h"
#include "base/number_text.h"
#include "base/utf8.h"

namespace folivant::base {

namespace {

// nlohmann's message reads "[json.exception.parse_error.101] parse error at
// line 1, column 5: syntax error while parsing value - ..."; keep the part
// after the position, which we report as a byte offset instead.
std::string Detail(const char* what) {
  std::string_view s(what);
  if (auto p = s.find("] "); p != std::string_view::npos) s.remove_prefix(p + 2);
  if (auto p = s.find("column "); p != std::string_view::npos) {
    if (auto q = s.find(": ", p); q != std::string_view::npos) s.remove_prefix(q + 2);
  }
  return std::string(s);
}

// Objects with more members than this get a hash index for duplicate keys;
// smaller ones are scanned.
constexpr std::size_t kIndexFrom = 16;

class Builder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  Builder(bool exact, bool digits) : exact_(exact), digits_(digits) {}

  bool number_integer(number_integer_t v) { return put(exact_ ? Json(v) : Json(static_cast<double>(v))); }
  bool number_unsigned(number_unsigned_t v) { return put(exact_ ? Json(v) : Json(static_cast<double>(v))); }
  bool number_float(number_float_t v, const string_t& text) {
    if (digits_ && moreThanDoubleDigits(text)) {
      if (std::optional<std::string> plain = PlainNumeral(text)) {
        Json j = Json::binary(Json::binary_t::container_type(plain->begin(), plain->end()), kJsonDigitsSubtype);
        return put(std::move(j));
      }
    }
    return put(Json(v));
  }
  bool string(string_t& v) { return put(Json(std::move(v))); }
  bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }

  bool key(string_t& k) {
    Frame& f = *frames_[depth_ - 1];
    if (auto at = f.find(k)) {
      f.pending = *at;  // a repeated key keeps its first place; its last value wins
      return true;
    }
    if (f.index.empty() && f.members.size() >= kIndexFrom) {
      for (std::size_t i = 0; i < f.members.size(); ++i) f.index.emplace(f.members[i].first, i);
    }
    if (!f.index.empty() || f.members.size() >= kIndexFrom) f.index.emplace(k, f.members.size());
    f.pending = f.members.size();
    f.members.emplace_back(std::move(k), Json());
    return true;
  }

  bool end_object() {
    Frame& f = *frames_[--depth_];
    Json j(Json::value_t::object);
    auto& obj = j.get_ref<Json::object_t&>();
    obj.reserve(f.members.size());
    for (auto& [k, v] : f.members) obj.emplace_back(std::move(k), std::move(v));
    f.clear();
    return put(std::move(j));
  }

  bool end_array() {
    Frame& f = *frames_[--depth_];
    Json j(Json::value_t::array);
    j.get_ref<Json::array_t&>() = std::move(f.items);
    f.clear();
    return put(std::move(j));
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    // 1xx are syntax errors; the rest (number overflow, 406) have no offset.
    if (ex.id >= 100 && ex.id < 200) {
      error_ = MakeTyped(JsonSyntaxError{position, Detail(ex.what())});
    } else {
      error_ = Error("invalid JSON: " + Detail(ex.what()));
    }
    return false;
  }

  Result<Json> Finish(bool ok) {
    if (error_) return *error_;
    if (!ok) return Error("invalid JSON: incomplete input");
    return std::move(root_);
  }

 private:
  struct Frame {
    bool object = false;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;
    std::unordered_map<std::string, std::size_t> index;
    std::size_t pending = 0;  // the member the next value belongs to

    std::optional<std::size_t> find(const std::string& k) const {
      if (!index.empty()) {
        auto it = index.find(k);
        if (it == index.end()) return std::nullopt;
        return it->second;
      }
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == k) return i;
      }
      return std::nullopt;
    }
    void clear() {
      items.clear();
      members.clear();
      index.clear();
      pending = 0;
    }
  };

  bool open(bool object) {
    if (depth_ >= kJsonMaxDepth) {
      error_ = Errorf("invalid JSON: %w", ErrJSONTooDeep);
      return false;
    }
    // Frames are kept for reuse and never move: a stack of pointers.
    if (depth_ == frames_.size()) frames_.push_back(std::make_unique<Frame>());
    frames_[depth_++]->object = object;
    return true;
  }

  bool put(Json v) {
    if (depth_ == 0) {
      root_ = std::move(v);
      return true;
    }
    Frame& f = *frames_[depth_ - 1];
    if (f.object) {
      f.members[f.pending].second = std::move(v);
    } else {
      f.items.push_back(std::move(v));
    }
    return true;
  }

  // Whether a numeral has more significant digits than a double keeps
  // (fifteen round-trip whatever they are).
  static bool moreThanDoubleDigits(std::string_view text) {
    std::size_t n = 0;
    bool leading = true;
    std::size_t zeros = 0;  // trailing zeros met so far, not yet counted
    for (char c : text) {
      if (c == 'e' || c == 'E') break;
      if (c < '0' || c > '9') continue;
      if (leading && c == '0') continue;
      leading = false;
      if (c == '0') {
        ++zeros;
      } else {
        n += zeros + 1;
        zeros = 0;
      }
    }
    return n > 15;
  }

  bool exact_ = false;   // integers stay integers
  bool digits_ = false;  // floats beyond a double's digits keep them
  std::vector<std::unique_ptr<Frame>> frames_;
  std::size_t depth_ = 0;
  Json root_;
  std::optional<Error> error_;
};

}  // namespace

std::string JsonSyntaxError::Error() const {
  return "invalid JSON at byte " + std::to_string(offset) + ": " + detail;
}

namespace {

Result<Json> parseJson(std::string_view text, std::size_t limit, bool exact, bool digits) {
  if (text.size() > limit) {
    return Errorf("%w: %d bytes, limit %d", ErrJSONTooLarge, static_cast<uint64_t>(text.size()),
                  static_cast<uint64_t>(limit));
  }
  // JSON text never holds a NUL byte (not as white space, not raw in a
  // string), but nlohmann's lexer takes one for the end of the input and
  // would accept "[]" followed by anything after it.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return MakeTyped(JsonSyntaxError{nul + 1, "a NUL byte"});
  }
  // Invalid UTF-8 in strings reads as U+FFFD, so such a file still opens;
  // nlohmann rejects it, so repair first (outside strings it stays a syntax
  // error).
  std::string repaired;
  if (!ValidUTF8(text)) {
    repaired = ToValidUTF8(text);
    text = repaired;
  }
  Builder builder(exact, digits);
  bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  return builder.Finish(ok);
}

}  // namespace

Result<Json> ParseJson(std::string_view text, std::size_t limit) { return parseJson(text, limit, false, false); }

Result<Json> ParseJsonExact(std::string_view text, std::size_t limit) { return parseJson(text, limit, true, false); }

Result<Json> ParseJsonDigits(std::string_view text, std::size_t limit) { return parseJson(text, limit, true, true); }

}  // namespace folivant::base
