/*
 * Turns the bytes of an ASE or ACO palette into named "#rrggbb" swatches and writes the result as
 * JSON. Parse picks the parser from the file name's extension; the parser walks the big-endian
 * records, decodes names as UTF-16 and sends each colour through a conversion that ends in rgb.
 * Collected gathers the swatches together with counts of skipped and converted colours. Errors
 * travel back through base::Result, so one truncated record or non-finite channel fails the whole
 * read, while an unknown colour model or space only adds to the skipped count.
 */
#include "adobepalette/adobepalette.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "base/json_value.h"
#include "base/utf8.h"

namespace folivant::adobepalette {
namespace {

using base::Error;

// A colour read from the file: its "#rrggbb" text (empty for a model the
// reader does not know) and whether it was stored in another model than RGB.
struct ColorText {
  std::string text;
  bool converted = false;
};

// The swatches of one reader run and the counters beside them.
struct Collected {
  std::vector<Swatch> swatches;
  int64_t skipped = 0;
  int64_t converted = 0;

  // A skipped colour never counts as converted, so converted stays at most the number of swatches
  // kept. Colours past kMaxSwatches are counted here, not treated as an error.
  void accept(std::string name, const ColorText& c) {
    if (c.text.empty() || swatches.size() >= kMaxSwatches) {
      ++skipped;
      return;
    }
    swatches.push_back(Swatch{std::move(name), c.text});
    if (c.converted) ++converted;
  }
};

// Big-endian: bytes 12 34 give 0x1234. The casts to uint8_t keep a byte of 0x80 or more from being
// sign-extended. There is no bounds check, so callers must first prove that at + 1 lies inside b.
uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]));
}

uint32_t u32(std::string_view b, std::size_t at) {
  return (static_cast<uint32_t>(u16(b, at)) << 16) | u16(b, at + 2);
}

// Copies the bit pattern instead of casting the pointer, which would break the aliasing rules.
// Bytes 3F 80 00 00 give 1.0. NaN and infinity can come out of here; byteChannel rejects them
// later.
float f32(std::string_view b, std::size_t at) {
  uint32_t bits = u32(b, at);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The `length` bytes at `offset`, or the truncation error when they are not
// all there. Every read of the file goes through here.
base::Result<std::string_view> section(std::string_view data, std::size_t offset, std::size_t length) {
  // Compares by subtraction, since offset + length could wrap around for a large length; the first
  // test keeps the subtraction from going below zero.
  if (offset > data.size() || data.size() - offset < length) return ErrTruncated;
  return data.substr(offset, length);
}

// `count` UTF-16 code units at the start of `bytes`: one final zero unit is
// dropped, an unpaired surrogate becomes U+FFFD, and the text is trimmed.
base::Result<std::string> name(std::string_view bytes, std::size_t count) {
  // The limit comes before the vector is allocated, so a huge count from the file costs no memory.
  // The next check divides the size rather than doubling count, which avoids overflow.
  if (count > kMaxNameUnits) return ErrNameTooLong;
  if (bytes.size() / 2 < count) return ErrTruncated;
  std::vector<uint16_t> units(count);
  for (std::size_t i = 0; i < count; ++i) units[i] = u16(bytes, 2 * i);
  if (!units.empty() && units.back() == 0) units.pop_back();
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra ++i steps over the low half, which would otherwise be read again as unpaired.
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = 0xFFFD;
    }
    base::AppendRune(out, u);
  }
  return std::string(base::TrimSpace(out));
}

base::Result<int> byteChannel(double v) {
  // Must come before the clamp: NaN passes through std::clamp unchanged, and converting it to int
  // is undefined. Finite values outside 0..1 are pulled to the nearest end, and 0.5 becomes 127.5,
  // rounded to 128.
  if (!std::isfinite(v)) return ErrInvalidColor;
  v = std::clamp(v, 0.0, 1.0);
  return static_cast<int>(std::round(v * 255));
}

base::Result<std::string> rgb(double r, double g, double b) {
  FV_ASSIGN_OR_RETURN(int rb, byteChannel(r));
  FV_ASSIGN_OR_RETURN(int gb, byteChannel(g));
  FV_ASSIGN_OR_RETURN(int bb, byteChannel(b));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#";
  for (int v : {rb, gb, bb}) {
    out += kHex[v >> 4];
    out += kHex[v & 15];
  }
  return out;
}

// Plain arithmetic without a colour profile: c = 0.2 with k = 0.5 leaves 0.8 * 0.5 = 0.4 of red,
// which is byte 102.
base::Result<std::string> cmyk(double c, double m, double y, double k) {
  return rgb((1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k));
}

base::Result<std::string> hsv(double h, double s, double v) {
  // A full turn is the same hue as zero, so h = 1.0 wraps to 0 and gives red.
  h = std::fmod(h, 1.0);
  double c = s * v;
  double x = c * (1 - std::fabs(std::fmod(h * 6, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  // The hue circle has six sectors, with c as the strongest channel and x as the middle one. For h
  // = 1/3 and s = v = 1, h * 6 is 2 and x is 0, so sector 2 gives pure green. Adding v - c
  // afterwards lifts all three channels to the wanted brightness.
  switch (static_cast<int64_t>(std::trunc(h * 6)) % 6) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
  }
  return rgb(r + v - c, g + v - c, b + v - c);
}

// CIE L*a*b* relative to D50 to sRGB. ASE files store L as a fraction (0..1)
// and get `lightnessFraction`; ACO files store L in 0..100, where a near-black
// colour has L at most 1 and must not be scaled up.
base::Result<std::string> lab(double l, double a, double b, bool lightnessFraction) {
  // An ASE lightness of 0.5 becomes 50, while a value above 1 is taken as already being on the
  // 0..100 scale.
  if (lightnessFraction && l <= 1) l *= 100;
  constexpr double kEpsilon = 216.0 / 24389.0;
  constexpr double kKappa = 24389.0 / 27.0;
  double fy = (l + 16) / 116;
  double fx = a / 500 + fy;
  double fz = fy - b / 200;
  auto inverse = [&](double f) {
    double f3 = f * f * f;
    // Near black the cube gives way to a straight line; kEpsilon is where the two meet.
    return f3 > kEpsilon ? f3 : (116 * f - 16) / kKappa;
  };
  // Scales by the D50 white point. The next three rows adapt X, Y, Z to D65, the white of sRGB,
  // and the three after them give linear sRGB.
  double X = 0.96422 * inverse(fx), Y = inverse(fy), Z = 0.82521 * inverse(fz);
  double X2 = 0.9555766 * X - 0.0230393 * Y + 0.0631636 * Z;
  double Y2 = -0.0282895 * X + 1.0099416 * Y + 0.0210077 * Z;
  double Z2 = 0.0122982 * X - 0.020483 * Y + 1.3299098 * Z;
  double R = 3.2404542 * X2 - 1.5371385 * Y2 - 0.4985314 * Z2;
  double G = -0.969266 * X2 + 1.8760108 * Y2 + 0.041556 * Z2;
  double B = 0.0556434 * X2 - 0.2040259 * Y2 + 1.0572252 * Z2;
  // Negative values, which colours outside sRGB produce, take the linear branch, so std::pow never
  // sees a negative base. byteChannel then clamps them to 0.
  auto compand = [](double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; };
  return rgb(compand(R), compand(G), compand(B));
}

// ---- ASE -------------------------------------------------------------------------

struct ASEColor {
  std::string name;
  ColorText color;
};

// One colour entry body: name length n (UTF-16 units, zero included), the
// name, a four-byte model, the model's single-precision channels and a
// two-byte colour type that must be there but is not used.
base::Result<ASEColor> aseColor(std::string_view body) {
  if (body.size() < 2) return ErrTruncated;
  std::size_t n = u16(body, 0);
  if (n > kMaxNameUnits) return ErrNameTooLong;
  // The 6 is two bytes of name length plus four of model; n was limited just before.
  if (body.size() < 2 * n + 6) return ErrTruncated;
  ASEColor out;
  FV_ASSIGN_OR_RETURN(out.name, name(body.substr(2), n));
  std::string_view model = body.substr(2 + 2 * n, 4);
  std::size_t k;
  if (model == "RGB ") {
    k = 3;
  } else if (model == "CMYK") {
    k = 4;
  } else if (model == "LAB ") {
    k = 3;
  } else if (model == "Gray") {
    k = 1;
  } else {
    // The name is kept but the colour text stays empty, which accept counts as skipped. The
    // channel bytes of such an entry are not checked.
    return out;  // not supported: counted as skipped
  }
  // Adds the channels and the two-byte colour type: an RGB entry with n = 4 needs 8 + 12 + 8 = 28
  // bytes.
  if (body.size() < 2 * n + 4 * k + 8) return ErrTruncated;
  double v[4] = {};
  for (std::size_t i = 0; i < k; ++i) v[i] = f32(body, 6 + 2 * n + 4 * i);
  base::Result<std::string> text = std::string();
  if (model == "RGB ") {
    text = rgb(v[0], v[1], v[2]);
  } else if (model == "CMYK") {
    text = cmyk(v[0], v[1], v[2], v[3]);
  } else if (model == "LAB ") {
    text = lab(v[0], v[1], v[2], true);
  } else {
    text = rgb(v[0], v[0], v[0]);
  }
  if (!text) return text.error();
  // Gray counts as converted too, although its channel is only copied three times.
  out.color = ColorText{*text, model != "RGB "};
  return out;
}

base::Result<Collected> parseASE(std::string_view content) {
  if (content.size() < 12) return ErrTruncated;
  if (content.substr(0, 4) != "ASEF" || u16(content, 4) != 1) return ErrUnsupportedASE;
  uint32_t blocks = u32(content, 8);
  if (blocks > kMaxEntries) return ErrTooManyEntries;
  Collected out;
  std::string group;
  std::size_t offset = 12;
  for (uint32_t i = 0; i < blocks; ++i) {
    FV_ASSIGN_OR_RETURN(std::string_view header, section(content, offset, 6));
    uint16_t type = u16(header, 0);
    uint32_t length = u32(header, 2);
    FV_ASSIGN_OR_RETURN(std::string_view body, section(content, offset + 6, length));
    // Moves on by the declared length, whatever the body's parser used, so blocks of other types
    // are passed over.
    offset += 6 + static_cast<std::size_t>(length);
    if (type == 0x0001) {
      FV_ASSIGN_OR_RETURN(ASEColor entry, aseColor(body));
      std::string full = group.empty() ? entry.name : group + " / " + entry.name;
      // Reached only outside a group, as the separator makes a grouped name non-empty. The number
      // is the block's position, with group blocks counted as well.
      if (full.empty()) full = "Color " + std::to_string(i + 1);
      out.accept(std::move(full), entry.color);
    } else if (type == 0xC001) {
      if (body.size() < 2) return ErrTruncated;
      // A new group start replaces the current name, so groups do not nest.
      FV_ASSIGN_OR_RETURN(group, name(body.substr(2), u16(body, 0)));
    } else if (type == 0xC002) {
      group.clear();
    }
  }
  return out;
}

// ---- ACO -------------------------------------------------------------------------

// One 10-byte record: colour space, then w, x, y and z as unsigned 16-bit.
base::Result<ColorText> acoColor(std::string_view rec) {
  uint16_t space = u16(rec, 0);
  double w = u16(rec, 2), x = u16(rec, 4), y = u16(rec, 6), z = u16(rec, 8);
  base::Result<std::string> text = std::string();
  switch (space) {
    case 0:
      text = rgb(w / 65535, x / 65535, y / 65535);
      break;
    case 1:
      text = hsv(w / 65535, x / 65535, y / 65535);
      break;
    case 2:
      // Ink is stored inverted: 0 means full ink and 65535 none.
      text = cmyk(1 - w / 65535, 1 - x / 65535, 1 - y / 65535, 1 - z / 65535);
      break;
    case 7:
      // Values are in hundredths. The a and b channels are read again as signed: 0xFF38 is -200,
      // hence -2.0.
      text = lab(w / 100, static_cast<int16_t>(u16(rec, 4)) / 100.0,
                 static_cast<int16_t>(u16(rec, 6)) / 100.0, false);
      break;
    case 8:
      text = rgb(w / 10000, w / 10000, w / 10000);
      break;
    default:
      return ColorText{};
  }
  if (!text) return text.error();
  return ColorText{*text, space != 0};
}

struct ACOSection {
  uint16_t version = 0;
  std::size_t end = 0;  // offset just after the section
  Collected colors;
};

base::Result<ACOSection> acoSection(std::string_view content, std::size_t offset) {
  FV_ASSIGN_OR_RETURN(std::string_view header, section(content, offset, 4));
  ACOSection out;
  out.version = u16(header, 0);
  if (out.version != 1 && out.version != 2) return ErrUnsupportedACO;
  uint16_t count = u16(header, 2);
  if (count > kMaxEntries) return ErrTooManyEntries;
  offset += 4;
  for (uint16_t i = 0; i < count; ++i) {
    FV_ASSIGN_OR_RETURN(std::string_view rec, section(content, offset, 10));
    offset += 10;
    FV_ASSIGN_OR_RETURN(ColorText color, acoColor(rec));
    std::string colorName;
    if (out.version == 2) {
      FV_ASSIGN_OR_RETURN(std::string_view len, section(content, offset, 4));
      offset += 4;
      uint32_t units = u32(len, 0);
      // The substr is in range because section has just checked the four bytes before offset. The
      // name must be read before offset moves, since name proves that all its units are present.
      FV_ASSIGN_OR_RETURN(colorName, name(content.substr(offset), units));
      offset += 2 * static_cast<std::size_t>(units);
    }
    // Numbers follow the record's position, so skipped colours leave gaps in them.
    if (colorName.empty()) colorName = "Color " + std::to_string(i + 1);
    out.colors.accept(std::move(colorName), color);
  }
  // Never past the end of content, which lets parseACO subtract it from the size.
  out.end = offset;
  return out;
}

base::Result<Collected> parseACO(std::string_view content) {
  FV_ASSIGN_OR_RETURN(ACOSection first, acoSection(content, 0));
  // A version 1 section is often followed by the same colours again as
  // version 2 with their names; that section, damaged or not, is the answer.
  if (first.version == 1 && content.size() - first.end >= 4 && u16(content, first.end) == 2) {
    FV_ASSIGN_OR_RETURN(ACOSection second, acoSection(content, first.end));
    return std::move(second.colors);
  }
  return std::move(first.colors);
}

std::string extension(std::string_view fileName) {
  std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string_view ext = fileName.substr(dot);
  // A dot followed by a slash belongs to a folder name: "a.b/c" has no extension.
  if (ext.find_first_of("/\\") != std::string_view::npos) return {};
  return base::ToLower(ext);
}

}  // namespace

base::Result<Result> Parse(std::string_view file_name, std::string_view content) {
  if (content.size() > kMaxFileBytes) return ErrTooLarge;
  std::string ext = extension(file_name);
  base::Result<Collected> got = Error();
  if (ext == ".ase") {
    got = parseASE(content);
  } else if (ext == ".aco") {
    got = parseACO(content);
  } else {
    return ErrExtension;
  }
  if (!got) return got.error();
  // A file whose colours were all skipped ends here as well, and its counts are not returned.
  if (got->swatches.empty()) return ErrNoColors;
  Result out;
  out.Swatches = std::move(got->swatches);
  out.Skipped = got->skipped;
  out.Converted = got->converted;
  return out;
}

std::string ToJSON(const Result& result) { return base::JsonCompact(ToJSONValue(result)); }

base::Json ToJSONValue(const Result& result) {
  // Created as an array explicitly, so a result without swatches gives [] rather than null.
  base::Json swatches = base::Json::array();
  for (const Swatch& s : result.Swatches) {
    base::Json o = base::Json::object();
    o["name"] = s.Name;
    o["color"] = s.Color;
    swatches.push_back(std::move(o));
  }
  base::Json o = base::Json::object();
  o["swatches"] = std::move(swatches);
  o["skipped"] = result.Skipped;
  o["converted"] = result.Converted;
  return o;
}

}  // namespace folivant::adobepalette
