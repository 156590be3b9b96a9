// The JSON form of Color: "space" always, every other key only when it is
// not 0 or empty, so a missing key reads as 0 (alpha included).
#include "document/json_codec_p.h"

namespace folivant::document::codec {

// Keys are set in the order they have in the text, space first and alpha last; the tests compare
// whole strings. An empty space is still written, while a zero level is not: black becomes
// {"space":"gray","alpha":1}.
Json ToJson(const Color& c) {
  Json o = Json::object();
  o["space"] = c.space;
  base::SetIfNonZero(o, "r", c.r);
  base::SetIfNonZero(o, "g", c.g);
  base::SetIfNonZero(o, "b", c.b);
  base::SetIfNonZero(o, "c", c.c);
  base::SetIfNonZero(o, "m", c.m);
  base::SetIfNonZero(o, "y", c.y);
  base::SetIfNonZero(o, "k", c.k);
  base::SetIfNonZero(o, "gray", c.gray);
  base::SetIfNonZero(o, "l", c.l);
  base::SetIfNonZero(o, "a", c.a);
  base::SetIfNonZero(o, "ab", c.ab);
  base::SetIfNotEmpty(o, "spot_name", c.spot_name);
  base::SetIfNonZero(o, "spot_tint", c.spot_tint);
  if (c.alternate) o["alternate"] = ToJson(*c.alternate);
  base::SetIfNonZero(o, "alpha", c.alpha);
  return o;
}

void Read(const Json& v, const Where& at, Color& out) {
  Fields f(v, at);
  // Nothing here checks the name against the known spaces; an unknown one converts to black later.
  f.Get("space", out.space);
  f.Get("r", out.r);
  f.Get("g", out.g);
  f.Get("b", out.b);
  f.Get("c", out.c);
  f.Get("m", out.m);
  f.Get("y", out.y);
  f.Get("k", out.k);
  f.Get("gray", out.gray);
  f.Get("l", out.l);
  f.Get("a", out.a);
  // "ab" is b* of Lab; "b" is already sRGB blue.
  f.Get("ab", out.ab);
  f.Get("spot_name", out.spot_name);
  f.Get("spot_tint", out.spot_tint);
  std::optional<Color> alternate;
  f.Get("alternate", alternate);
  if (alternate) out.alternate = std::make_shared<const Color>(std::move(*alternate));
  // Without the key the colour reads as transparent, unlike one from the constructors, which set
  // 1.
  f.Get("alpha", out.alpha);
}

}  // namespace folivant::document::codec
