// The SVG reader's colours: the 147 colour keywords of SVG 1.1 and the
// colour texts (hex, keywords, rgb(), rgba()).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "base/ascii.h"
#include "base/float_parse.h"
#include "canvas/color.h"
#include "canvas/svg/svg_parser_p.h"

namespace folivant::canvas {
namespace {

// A keyword row stores no alpha; ColorKeyword adds 255 to each row it returns. The names view
// string literals, so they live as long as the program.
struct Keyword {
  std::string_view name;
  uint8_t r, g, b;
};

// Sorted by name for binary search.
constexpr std::array<Keyword, 147> kKeywords{{
    {"aliceblue", 240, 248, 255}, {"antiquewhite", 250, 235, 215}, {"aqua", 0, 255, 255},
    {"aquamarine", 127, 255, 212}, {"azure", 240, 255, 255}, {"beige", 245, 245, 220},
    {"bisque", 255, 228, 196}, {"black", 0, 0, 0}, {"blanchedalmond", 255, 235, 205},
    {"blue", 0, 0, 255}, {"blueviolet", 138, 43, 226}, {"brown", 165, 42, 42},
    {"burlywood", 222, 184, 135}, {"cadetblue", 95, 158, 160}, {"chartreuse", 127, 255, 0},
    {"chocolate", 210, 105, 30}, {"coral", 255, 127, 80}, {"cornflowerblue", 100, 149, 237},
    {"cornsilk", 255, 248, 220}, {"crimson", 220, 20, 60}, {"cyan", 0, 255, 255},
    {"darkblue", 0, 0, 139}, {"darkcyan", 0, 139, 139}, {"darkgoldenrod", 184, 134, 11},
    {"darkgray", 169, 169, 169}, {"darkgreen", 0, 100, 0}, {"darkgrey", 169, 169, 169},
    {"darkkhaki", 189, 183, 107}, {"darkmagenta", 139, 0, 139}, {"darkolivegreen", 85, 107, 47},
    {"darkorange", 255, 140, 0}, {"darkorchid", 153, 50, 204}, {"darkred", 139, 0, 0},
    {"darksalmon", 233, 150, 122}, {"darkseagreen", 143, 188, 143}, {"darkslateblue", 72, 61, 139},
    {"darkslategray", 47, 79, 79}, {"darkslategrey", 47, 79, 79}, {"darkturquoise", 0, 206, 209},
    {"darkviolet", 148, 0, 211}, {"deeppink", 255, 20, 147}, {"deepskyblue", 0, 191, 255},
    {"dimgray", 105, 105, 105}, {"dimgrey", 105, 105, 105}, {"dodgerblue", 30, 144, 255},
    {"firebrick", 178, 34, 34}, {"floralwhite", 255, 250, 240}, {"forestgreen", 34, 139, 34},
    {"fuchsia", 255, 0, 255}, {"gainsboro", 220, 220, 220}, {"ghostwhite", 248, 248, 255},
    {"gold", 255, 215, 0}, {"goldenrod", 218, 165, 32}, {"gray", 128, 128, 128},
    {"green", 0, 128, 0}, {"greenyellow", 173, 255, 47}, {"grey", 128, 128, 128},
    {"honeydew", 240, 255, 240}, {"hotpink", 255, 105, 180}, {"indianred", 205, 92, 92},
    {"indigo", 75, 0, 130}, {"ivory", 255, 255, 240}, {"khaki", 240, 230, 140},
    {"lavender", 230, 230, 250}, {"lavenderblush", 255, 240, 245}, {"lawngreen", 124, 252, 0},
    {"lemonchiffon", 255, 250, 205}, {"lightblue", 173, 216, 230}, {"lightcoral", 240, 128, 128},
    {"lightcyan", 224, 255, 255}, {"lightgoldenrodyellow", 250, 250, 210},
    {"lightgray", 211, 211, 211}, {"lightgreen", 144, 238, 144}, {"lightgrey", 211, 211, 211},
    {"lightpink", 255, 182, 193}, {"lightsalmon", 255, 160, 122}, {"lightseagreen", 32, 178, 170},
    {"lightskyblue", 135, 206, 250}, {"lightslategray", 119, 136, 153},
    {"lightslategrey", 119, 136, 153}, {"lightsteelblue", 176, 196, 222},
    {"lightyellow", 255, 255, 224}, {"lime", 0, 255, 0}, {"limegreen", 50, 205, 50},
    {"linen", 250, 240, 230}, {"magenta", 255, 0, 255}, {"maroon", 128, 0, 0},
    {"mediumaquamarine", 102, 205, 170}, {"mediumblue", 0, 0, 205}, {"mediumorchid", 186, 85, 211},
    {"mediumpurple", 147, 112, 219}, {"mediumseagreen", 60, 179, 113},
    {"mediumslateblue", 123, 104, 238}, {"mediumspringgreen", 0, 250, 154},
    {"mediumturquoise", 72, 209, 204}, {"mediumvioletred", 199, 21, 133},
    {"midnightblue", 25, 25, 112}, {"mintcream", 245, 255, 250}, {"mistyrose", 255, 228, 225},
    {"moccasin", 255, 228, 181}, {"navajowhite", 255, 222, 173}, {"navy", 0, 0, 128},
    {"oldlace", 253, 245, 230}, {"olive", 128, 128, 0}, {"olivedrab", 107, 142, 35},
    {"orange", 255, 165, 0}, {"orangered", 255, 69, 0}, {"orchid", 218, 112, 214},
    {"palegoldenrod", 238, 232, 170}, {"palegreen", 152, 251, 152}, {"paleturquoise", 175, 238, 238},
    {"palevioletred", 219, 112, 147}, {"papayawhip", 255, 239, 213}, {"peachpuff", 255, 218, 185},
    {"peru", 205, 133, 63}, {"pink", 255, 192, 203}, {"plum", 221, 160, 221},
    {"powderblue", 176, 224, 230}, {"purple", 128, 0, 128}, {"red", 255, 0, 0},
    {"rosybrown", 188, 143, 143}, {"royalblue", 65, 105, 225}, {"saddlebrown", 139, 69, 19},
    {"salmon", 250, 128, 114}, {"sandybrown", 244, 164, 96}, {"seagreen", 46, 139, 87},
    {"seashell", 255, 245, 238}, {"sienna", 160, 82, 45}, {"silver", 192, 192, 192},
    {"skyblue", 135, 206, 235}, {"slateblue", 106, 90, 205}, {"slategray", 112, 128, 144},
    {"slategrey", 112, 128, 144}, {"snow", 255, 250, 250}, {"springgreen", 0, 255, 127},
    {"steelblue", 70, 130, 180}, {"tan", 210, 180, 140}, {"teal", 0, 128, 128},
    {"thistle", 216, 191, 216}, {"tomato", 255, 99, 71}, {"turquoise", 64, 224, 208},
    {"violet", 238, 130, 238}, {"wheat", 245, 222, 179}, {"white", 255, 255, 255},
    {"whitesmoke", 245, 245, 245}, {"yellow", 255, 255, 0}, {"yellowgreen", 154, 205, 50},
}};

// The comparison is strict, so a repeated name fails the check just as a misplaced one does.
// "darkgray", "darkgreen", "darkgrey" is the right order, since it goes by bytes and not by hue.
constexpr bool sortedByName() {
  for (size_t i = 1; i < kKeywords.size(); ++i)
    if (!(kKeywords[i - 1].name < kKeywords[i].name)) return false;
  return true;
}
// ColorKeyword halves its way through the table, so a row out of order could hide itself or its
// neighbours from the search. Checking here turns that into a build error.
static_assert(sortedByName(), "colour keywords must stay sorted");

// Opaque black is the same with or without premultiplied alpha, so parseColor can return it
// directly.
constexpr RGBA kBlack{0, 0, 0, 255};

// Keeps empty parts, so n commas give n + 1 parts: "1,,3" becomes "1", "" and "3", and an empty
// text gives one empty part. Callers rely on this when they count components. The parts are views
// into s and must not outlive its characters.
std::vector<std::string_view> splitCommas(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t c = s.find(',', start);
    parts.push_back(s.substr(start, c == std::string_view::npos ? std::string_view::npos : c - start));
    if (c == std::string_view::npos) return parts;
    start = c + 1;
  }
}

// A float clamped into [lo, hi] (NaN gives lo) before it becomes an integer.
int clampToInt(double v, double lo, double hi) {
  // The negated test is also true for NaN, which compares false with everything. Both bounds are
  // tested before the cast because converting a double that does not fit an int is undefined.
  if (!(v >= lo)) return static_cast<int>(lo);
  if (v > hi) return static_cast<int>(hi);
  return static_cast<int>(v);
}

}  // namespace

// Scales each channel by alpha and rounds to nearest by adding 127 before the division. A channel
// of 200 at alpha 128 gives (25600 + 127) / 255 = 100. At alpha 255 the channels come back
// unchanged, and at alpha 0 they all become 0.
RGBA premultiply(RGBA c) {
  auto ch = [&](uint8_t v) { return static_cast<uint8_t>((v * c.A + 127) / 255); };
  return RGBA{ch(c.R), ch(c.G), ch(c.B), c.A};
}

// The name must already be in lower case, as the comparison is by exact bytes. Both callers here
// lower their text first.
std::optional<RGBA> ColorKeyword(std::string_view lowerName) {
  const auto it = std::lower_bound(kKeywords.begin(), kKeywords.end(), lowerName,
                                   [](const Keyword& k, std::string_view n) { return k.name < n; });
  // lower_bound gives the first row not less than the name, which for an unknown name is simply
  // the next keyword or the end, so equality has to be tested too.
  if (it == kKeywords.end() || it->name != lowerName) return std::nullopt;
  return RGBA{it->r, it->g, it->b, 255};
}

namespace {

// The arguments of a colour function: separated by commas, or by white
// space with an optional "/" before the alpha.
std::optional<std::vector<std::string_view>> colorArgs(std::string_view in) {
  std::vector<std::string_view> out;
  // One comma anywhere settles the form for the whole text. In the comma form white space only
  // gets trimmed and "/" has no meaning of its own.
  const bool commas = in.find(',') != std::string_view::npos;
  size_t i = 0;
  // The bound is inclusive so that a trailing comma still yields its empty last argument: for
  // "1,2," the final round starts at i = 4, the size, and adds "". The loop at the end then
  // refuses the list.
  while (i <= in.size()) {
    size_t j = i;
    if (commas) {
      j = in.find(',', i);
      if (j == std::string_view::npos) j = in.size();
      out.push_back(base::TrimASCIISpace(in.substr(i, j - i)));
      i = j + 1;
      continue;
    }
    while (i < in.size() && (in[i] == ' ' || in[i] == '\t' || in[i] == '\n' || in[i] == '\r')) ++i;
    if (i >= in.size()) break;
    if (in[i] == '/') {
      // The slash may only follow the third argument, so "1 2 3 / 0.5" gives four arguments while
      // "1 2 / 3" is refused.
      if (out.size() != 3) return std::nullopt;
      ++i;
      continue;
    }
    // The word also stops at "/", so "3/0.5" splits without any spaces. It has at least one
    // character, because white space and "/" were ruled out above, and so i moves on.
    j = i;
    while (j < in.size() && in[j] != ' ' && in[j] != '\t' && in[j] != '\n' && in[j] != '\r' && in[j] != '/') ++j;
    out.push_back(in.substr(i, j - i));
    i = j;
  }
  // An empty argument can only come from the comma form. Refusing it here is what lets readColor
  // call back() on the arguments.
  for (std::string_view a : out)
    if (a.empty()) return std::nullopt;
  return out;
}

// A number, or a percentage of pct; nullopt when neither.
std::optional<double> numberOrPercent(std::string_view s, double pct) {
  // The result is not limited to a range; "50%" with pct 255 gives 127.5 and "200%" gives 510.
  // Clamping is left to the callers.
  bool percent = false;
  if (!s.empty() && s.back() == '%') {
    percent = true;
    s.remove_suffix(1);
  }
  const base::Result<double> v = base::ParseFloat(s);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return percent ? *v / 100 * pct : *v;
}

// Rounds to nearest, with halves going up, and limits to 0..255; 127.5 becomes 128. The first test
// is negated so that NaN gives 0 and never reaches lround.
uint8_t channel(double v) {
  if (!(v >= 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(std::lround(v));
}

}  // namespace

// Reads a colour with straight, not premultiplied, alpha and gives nullopt for a text it cannot
// read, without a note. parseColor premultiplies the result or goes on to its own reading.
std::optional<RGBA> svgParser::readColor(std::string_view s) {
  s = base::TrimASCIISpace(s);
  if (s.empty()) return std::nullopt;
  if (s.front() == '#') {
    const std::string_view h = s.substr(1);
    // All digits are checked before the lambdas below combine them, since HexDigitValue gives a
    // negative value for anything else.
    for (char c : h)
      if (base::HexDigitValue(c) < 0) return std::nullopt;
    auto two = [&](size_t i) { return static_cast<uint8_t>(base::HexDigitValue(h[i]) * 16 + base::HexDigitValue(h[i + 1])); };
    // Doubles a single digit, as 17 is 16 + 1: "a" is 10 and gives 170, the same as "aa". So
    // "#f80" reads as 255, 136, 0.
    auto one = [&](size_t i) { return static_cast<uint8_t>(base::HexDigitValue(h[i]) * 17); };
    if (h.size() == 3) return RGBA{one(0), one(1), one(2), 255};
    if (h.size() == 4) return RGBA{one(0), one(1), one(2), one(3)};
    if (h.size() == 6) return RGBA{two(0), two(2), two(4), 255};
    if (h.size() == 8) return RGBA{two(0), two(2), two(4), two(6)};
    return std::nullopt;
  }
  std::string text(s);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // This has to be tested by name because ColorKeyword can only return opaque colours.
  if (text == "transparent") return RGBA{0, 0, 0, 0};
  if (auto k = ColorKeyword(text)) return *k;
  const size_t open = text.find('(');
  if (open == std::string::npos || text.back() != ')') return std::nullopt;
  const std::string_view fn = base::TrimASCIISpace(std::string_view(text).substr(0, open));
  // The length cannot wrap: the last character is ")", so "(" stands before it. For "rgb()" it is
  // 5 - 3 - 2 = 0. The arguments are views into text, which must stay alive and unchanged while
  // they are read.
  const auto args = colorArgs(std::string_view(text).substr(open + 1, text.size() - open - 2));
  // The count is not tied to the function name, so rgb() may carry an alpha and rgba() may do
  // without one.
  if (!args || (args->size() != 3 && args->size() != 4)) return std::nullopt;
  double alpha = 1;
  if (args->size() == 4) {
    const auto a = numberOrPercent((*args)[3], 1);
    if (!a) return std::nullopt;
    alpha = std::clamp(*a, 0.0, 1.0);
  }
  const uint8_t A = channel(alpha * 255);
  if (fn == "rgb" || fn == "rgba") {
    // The three channels are all numbers or all percentages; a mix is no
    // colour at all.
    double c[3];
    const bool percent = (*args)[0].back() == '%';
    for (int k = 0; k < 3; ++k) {
      if (((*args)[k].back() == '%') != percent) return std::nullopt;
      // Values beyond the range are accepted and limited later by channel, so a red of 300 becomes
      // 255.
      const auto v = numberOrPercent((*args)[k], 255);
      if (!v) return std::nullopt;
      c[k] = *v;
    }
    return RGBA{channel(c[0]), channel(c[1]), channel(c[2]), A};
  }
  if (fn == "hsl" || fn == "hsla") {
    std::string_view hue = (*args)[0];
    if (hue.ends_with("deg")) hue.remove_suffix(3);
    const base::Result<double> hv = base::ParseFloat(hue);
    const auto sv = numberOrPercent((*args)[1], 1), lv = numberOrPercent((*args)[2], 1);
    // Saturation and lightness need their percent signs, while the hue is a plain number or one
    // ending in "deg".
    if (!hv || !std::isfinite(*hv) || !sv || !lv || (*args)[1].back() != '%' || (*args)[2].back() != '%') {
      return std::nullopt;
    }
    // fmod keeps the sign of its first operand, so 360 is added and the remainder taken again. A
    // hue of -90 becomes 270 and then 0.75 of a turn.
    const double h = std::fmod(std::fmod(*hv, 360) + 360, 360) / 360;
    const double sat = std::clamp(*sv, 0.0, 1.0), l = std::clamp(*lv, 0.0, 1.0);
    // q and p are the highest and lowest channel values. Full saturation at lightness 0.5 gives q
    // = 1 and p = 0; zero saturation makes both equal to l, which is a grey.
    const double q = l <= 0.5 ? l * (1 + sat) : l + sat - l * sat, p = 2 * l - q;
    auto hueToRGB = [&](double t) {
      // h lies within one turn and the shift is a third of a turn, so a single step either way
      // brings t back into range. For h = 0 the red channel has t = 1/3 and gets q, while green
      // has t = 0 and gets p.
      if (t < 0) t += 1;
      if (t > 1) t -= 1;
      if (t < 1.0 / 6) return p + (q - p) * 6 * t;
      if (t < 0.5) return q;
      if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
      return p;
    };
    return RGBA{channel(hueToRGB(h + 1.0 / 3) * 255), channel(hueToRGB(h) * 255),
                channel(hueToRGB(h - 1.0 / 3) * 255), A};
  }
  return std::nullopt;
}

// Returns premultiplied colour on each path it computes itself. What readColor refuses is tried
// again by the more lenient code below, which reports bad components through note and puts 0 in
// their place.
RGBA svgParser::parseColor(std::string_view s) {
  if (s.empty()) return kBlack;
  if (const auto c = readColor(s)) return premultiply(*c);
  if (s.front() == '#') return Hex(s);
  std::string text(s);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (auto k = ColorKeyword(text)) return *k;

  // A component: a percentage or a whole number from 0 to 255.
  auto component = [&](std::string_view part) -> int {
    part = base::TrimASCIISpace(part);
    // An empty component counts as 0 without a note. readColor refuses "rgb(1,,3)", and this makes
    // it 1, 0, 3.
    if (part.empty()) return 0;
    if (part.back() == '%') {
      const std::string_view num = part.substr(0, part.size() - 1);
      base::Result<double> p = base::ParseFloat(num);
      if (!p) {
        note(base::Errorf("colour component %q is no number", part));
        return 0;
      }
      // Adding 0.5 before the truncating cast rounds to nearest: 50% is 127.5 + 0.5 = 128.
      return clampToInt(*p / 100 * 255 + 0.5, 0, 255);
    }
    bool digits = !part.empty();
    int value = 0;
    for (char c : part) {
      digits = digits && c >= '0' && c <= '9';
      // Digits stop being added once the value passes 255, so it never exceeds 2559 and a long run
      // of digits cannot overflow the int. The range test below still sees that it was too large.
      if (digits && value <= 255) value = value * 10 + (c - '0');
    }
    if (!digits || value > 255) {
      note(base::Errorf("colour component %q is no whole number from 0 to 255", part));
      return 0;
    }
    return value;
  };

  const std::string_view t = text;
  if (t.starts_with("rgb(") && t.ends_with(")")) {
    // Drops the four characters of "rgb(" and the closing bracket, five in all, which the two
    // tests above prove to be there.
    const std::vector<std::string_view> parts = splitCommas(t.substr(4, t.size() - 5));
    if (parts.size() != 3) {
      note(base::Errorf("colour %q needs three components", text));
      return kBlack;
    }
    const int r = component(parts[0]), g = component(parts[1]), b = component(parts[2]);
    return RGBA{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 255};
  }
  if (t.starts_with("rgba(") && t.ends_with(")")) {
    const std::vector<std::string_view> parts = splitCommas(t.substr(5, t.size() - 6));
    if (parts.size() != 4) {
      note(base::Errorf("colour %q needs four components", text));
      return kBlack;
    }
    const std::string_view alpha = base::TrimASCIISpace(parts[3]);
    // An alpha that cannot be read stays 0, which makes the colour fully transparent.
    double a = 0;
    if (base::Result<double> av = base::ParseFloat(alpha); !av) {
      note(base::Errorf("colour alpha %q is no number", alpha));
    } else {
      a = *av;
    }
    // An alpha outside [0, 1] is clamped, as CSS does, rather than wrapped.
    const int A = clampToInt(a * 255, 0, 255);
    const int r = component(parts[0]), g = component(parts[1]), b = component(parts[2]);
    // This path premultiplies by itself, as its result does not pass through premultiply. A
    // component of 200 at A = 127 gives 99.6, which rounds to 100.
    auto scale = [&](int c) { return static_cast<uint8_t>(static_cast<int>(c * A / 255.0 + 0.5)); };
    return RGBA{scale(r), scale(g), scale(b), static_cast<uint8_t>(A)};
  }
  // Any other text is black, and no note is made of it.
  return kBlack;
}

}  // namespace folivant::canvas
