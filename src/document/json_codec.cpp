// The document model's JSON dialect: error texts, the nesting limit, and the
// values that are not records (transforms, times, quads, alternates).
#include "document/json_codec_p.h"

#include <cmath>
#include <cstdlib>

#include "base/error.h"
#include "base/fmt.h"
#include "base/quote.h"
#include "base/rfc3339.h"
#include "document/json.h"

namespace folivant::document::codec {
namespace {

using base::jsonrec::Want;

// Signed, unsigned and floating-point values share the default, "number".
std::string_view kindName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::binary: return "binary";
    case Json::value_t::discarded: return "nothing";
    default: return "number";
  }
}

// A list of exactly N numbers.
template <std::size_t N>
base::Status readNumbers(const Json& v, const Where& at, std::array<double, N>& out) {
  if (!v.is_array()) return Rules::Mismatch(v, at, Want::kList);
  FV_TRY(Rules::Descend(at));
  // The count is checked before any slot is written, so [1,0,0,1] read as a transform leaves `out`
  // untouched.
  if (v.size() != N) return Fail(at, base::Sprintf("expected %d numbers, got %d", N, v.size()));
  for (std::size_t i = 0; i < N; ++i) {
    // Cleared first so that a null element reads as 0 whatever the slot held. A bad element later
    // in the list leaves the earlier slots already overwritten.
    out[i] = 0;
    if (!v[i].is_null()) FV_TRY(Read(v[i], at.Index(i), out[i]));
  }
  return base::Ok();
}

// The offset of an RFC 3339 text that already parsed: "Z" or ±hh:mm at the end.
int offsetOf(std::string_view s) {
  // Six characters is the length of ±hh:mm; a shorter text or one ending in Z has offset 0.
  if (s.empty() || s.back() == 'Z' || s.back() == 'z' || s.size() < 6) return 0;
  std::string_view tail = s.substr(s.size() - 6);
  if ((tail[0] != '+' && tail[0] != '-') || tail[3] != ':') return 0;
  auto digit = [&](std::size_t i) { return tail[i] - '0'; };
  // For "-05:30" this is 5 * 3600 + 30 * 60 = 19800, returned as -19800.
  int secs = (digit(1) * 10 + digit(2)) * 3600 + (digit(4) * 10 + digit(5)) * 60;
  return tail[0] == '-' ? -secs : secs;
}

}  // namespace

base::Error Fail(const Where& at, std::string_view message) {
  std::string path = at.Text();
  if (path.empty()) return base::Error(std::string(message));
  return base::Error(path + ": " + std::string(message));
}

// Every kind but kInteger has one message. An integer can fail in three ways, so it leaves the
// switch for the checks below.
base::Error Rules::Mismatch(const Json& v, const Where& at, Want want) {
  switch (want) {
    case Want::kText: return Fail(at, base::Sprintf("expected a text, got %s", kindName(v)));
    case Want::kNumber: return Fail(at, base::Sprintf("expected a number, got %s", kindName(v)));
    case Want::kBoolean: return Fail(at, base::Sprintf("expected a boolean, got %s", kindName(v)));
    case Want::kList: return Fail(at, base::Sprintf("expected a list, got %s", kindName(v)));
    case Want::kObject: return Fail(at, base::Sprintf("expected an object, got %s", kindName(v)));
    case Want::kInteger: break;
  }
  if (!v.is_number()) return Fail(at, base::Sprintf("expected an integer, got %s", kindName(v)));
  if (v.is_number_float()) {
    double d = v.get<double>();
    // 1.5 is reported as fractional. 1e19 is stored as a float but has no fraction, so it goes on
    // to "out of range".
    if (std::trunc(d) != d) return Fail(at, "expected an integer, got " + base::JsonNumber(d));
  }
  return Fail(at, "integer out of range");
}

// Bounds the recursion of the reader: a depth equal to kMaxJSONDepth still passes, one more fails.
// The list readers here call it before they look at any element.
base::Status Rules::Descend(const Where& at) {
  if (at.depth > kMaxJSONDepth) return Fail(at, base::Sprintf("nested deeper than %d levels", kMaxJSONDepth));
  return base::Ok();
}

Json Rules::Write(const Transform& t) { return ToJson(t.m); }

// RFC 3339 in the moment's own offset: "Z" for 0, else ±hh:mm.
Json Rules::Write(const Timestamp& t) {
  // The instant is shifted by the offset so that the digits show local time, then the formatter's
  // "Z" is replaced. 05:08:09 UTC with an offset of 7200 becomes 07:08:09+02:00.
  std::string text = base::FormatRFC3339Nano(t.at + std::chrono::seconds(t.utc_offset_seconds), true);
  if (t.utc_offset_seconds != 0 && !text.empty() && text.back() == 'Z') {
    int off = t.utc_offset_seconds;
    char sign = off < 0 ? '-' : '+';
    // The sign is taken before this line makes the offset positive. -19800 gives 330 minutes, so
    // hh is 5 and mm is 30; seconds beyond a whole minute are dropped.
    off = std::abs(off) / 60;
    text.pop_back();
    int hh = off / 60, mm = off % 60;
    text += sign;
    text += static_cast<char>('0' + hh / 10 % 10);
    text += static_cast<char>('0' + hh % 10);
    text += ':';
    text += static_cast<char>('0' + mm / 10);
    text += static_cast<char>('0' + mm % 10);
  }
  return Json(text);
}

Json Rules::Write(const std::shared_ptr<const Color>& c) { return c ? ToJson(*c) : Json(nullptr); }

Json Rules::Write(const PathCommands& cmds) {
  Json a = Json::array();
  auto& items = a.get_ref<Json::array_t&>();
  items.reserve(cmds.size());
  for (PathCommandView c : cmds) {
    Json o = Json::object();
    auto& members = o.get_ref<Json::object_t&>();
    members.reserve(2);
    // Appended straight to the object's storage, so this order, "op" before "pts", is the order in
    // the text.
    members.emplace_back("op", Json(std::string(c.op)));
    // A command without points has no "pts" key, so a command read with "pts":[] is written back
    // without it.
    if (!c.pts.empty()) {
      Json pts = Json::array();
      auto& values = pts.get_ref<Json::array_t&>();
      values.reserve(c.pts.size());
      for (double p : c.pts) values.emplace_back(p);
      members.emplace_back("pts", std::move(pts));
    }
    items.push_back(std::move(o));
  }
  return a;
}

base::Status Rules::Read(const Json& v, const Where& at, PathCommands& out) {
  if (!v.is_array()) return Mismatch(v, at, Want::kList);
  FV_TRY(Descend(at));
  // Collected in a local list, so a bad command leaves `out` as it was.
  PathCommands cmds;
  PathCommand item;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Reading leaves missing keys alone, so without this reset a "Z" after an "M" with points
    // [1,2] would inherit those points. A null command stays at the defaults, an empty op with no
    // points.
    item = PathCommand{};
    if (!v[i].is_null()) FV_TRY(codec::Read(v[i], at.Index(i), item));
    cmds.push_back(item);
  }
  out = std::move(cmds);
  return base::Ok();
}

base::Status Rules::Read(const Json& v, const Where& at, Transform& out) { return readNumbers(v, at, out.m); }

base::Status Rules::Read(const Json& v, const Where& at, std::array<double, 8>& out) {
  return readNumbers(v, at, out);
}

base::Status Rules::Read(const Json& v, const Where& at, Timestamp& out) {
  std::string text;
  FV_TRY(codec::Read(v, at, text));
  auto t = base::ParseRFC3339(text);
  if (!t) return Fail(at, "invalid time " + base::Quote(text));
  out.at = *t;
  // The parsed result holds just the instant, so the offset is taken from the text again. This
  // must follow the parse, because offsetOf does not check that its characters are digits.
  out.utc_offset_seconds = offsetOf(text);
  return base::Ok();
}

base::Status Rules::Read(const Json& v, const Where& at, std::shared_ptr<const Color>& out) {
  Color c;
  FV_TRY(codec::Read(v, at, c));
  // The colour is completed first and then shared as const, so a failed read leaves the previous
  // pointer in place.
  out = std::make_shared<const Color>(std::move(c));
  return base::Ok();
}

base::Status Rules::Read(const Json& v, const Where& at, SharedText& out) {
  // get_ref needs a value that really is a string, so other kinds, null included, are turned away
  // before it.
  if (!v.is_string()) return Mismatch(v, at, Want::kText);
  out = SharedText(v.get_ref<const std::string&>());
  return base::Ok();
}

base::Status Rules::Read(const Json& v, const Where& at, CompactText& out) {
  // The same order as for SharedText: the kind is checked before the string is borrowed.
  if (!v.is_string()) return Mismatch(v, at, Want::kText);
  out = CompactText(v.get_ref<const std::string&>());
  return base::Ok();
}

}  // namespace folivant::document::codec
