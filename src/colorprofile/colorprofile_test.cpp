/*
 * Tests profile reading and colour conversion on profiles, PSDs, pictures and inks built byte by
 * byte in memory. Small writers make numbers and tags, makeProfile lays the tags out as a whole
 * profile, and the container builders wrap that profile as a PSD, PNG, JPEG or WebP. An error case
 * usually starts from well-formed bytes and spoils one field, so the expected message can be tied
 * to that field. Tests that damage a finished profile do so after makeProfile returns, because it
 * writes the size field last. The tests share no mutable state and can run in any order.
 */
#include "colorprofile/colorprofile.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <functional>

#include "colorprofile/colorprofile_p.h"
#include "platform/image/decode.h"

namespace folivant::colorprofile {
namespace {

namespace pi = platform::image;

// Overwrites four bytes in place, high byte first, and never grows the string, so at + 4 must not
// pass its end. It fills fields whose value is known late and spoils fields of finished files.
void put32(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v >> 24);
  s[at + 1] = static_cast<char>(v >> 16);
  s[at + 2] = static_cast<char>(v >> 8);
  s[at + 3] = static_cast<char>(v);
}
// Inside this unnamed namespace the one-argument writer hides the two-argument reader of the same
// name from colorprofile_p.h, so an unqualified call here writes.
std::string be32(uint32_t v) {
  std::string s(4, '\0');
  put32(s, 0, v);
  return s;
}
// Keeps the low 16 bits and drops the rest. The braces build a string of exactly two characters,
// zero bytes included.
std::string be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
// Signed fixed point with 16 fraction bits, rounded to the nearest step: 1.0 becomes 00 01 00 00
// and 0.5 becomes 00 00 80 00. The cast through int32_t gives negative values their two's
// complement form, so -1 becomes FF FF 00 00.
std::string s15(double v) { return be32(static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536)))); }

std::string xyzTag(double x, double y, double z) { return "XYZ " + be32(0) + s15(x) + s15(y) + s15(z); }
// The entry count decides how the curve is read: none is the identity, one is a gamma with 8
// fraction bits, more are evenly spaced samples. The tag takes 12 bytes plus two for each entry.
std::string curvTag(const std::vector<uint16_t>& entries) {
  std::string s = "curv" + be32(0) + be32(static_cast<uint32_t>(entries.size()));
  for (uint16_t e : entries) s += be16(e);
  return s;
}
// The number of parameters is not checked against the type, which lets a test build a type 4 curve
// that is too short or a type that does not exist.
std::string paraTag(int type, const std::vector<double>& params) {
  std::string s = "para" + be32(0) + be16(static_cast<uint32_t>(type)) + be16(0);
  for (double p : params) s += s15(p);
  return s;
}

// The signature must be exactly four characters, since makeProfile counts 12 bytes for a table
// entry: signature, offset and size.
struct tag {
  std::string sig, data;
};

// A profile with the given tags, data laid out after the table.
std::string makeProfile(const std::vector<tag>& tags, std::string space = "RGB ", std::string pcs = "XYZ ") {
  // The header is 128 bytes, zero except for the fields set here: colour space at 16, connection
  // space at 20, the "acsp" mark at 36, and the total size at 0 once it is known.
  std::string s(128, '\0');
  s.replace(16, 4, space);
  s.replace(20, 4, pcs);
  s.replace(36, 4, "acsp");
  s += be32(static_cast<uint32_t>(tags.size()));
  // Tag data begins after the header, the four-byte count and the table. Six tags give 132 + 72 =
  // 204, so a 20-byte rXYZ placed first lies at 204 and the next tag at 224.
  size_t offset = 132 + 12 * tags.size();
  std::string data;
  for (const tag& t : tags) {
    // The offset is taken before the data is appended, and the size is that of the data without
    // its padding. The zeros added afterwards start the next tag on a multiple of four, as 132 +
    // 12 n is itself one.
    s += t.sig + be32(static_cast<uint32_t>(offset + data.size())) + be32(static_cast<uint32_t>(t.data.size()));
    data += t.data;
    while (data.size() % 4 != 0) data += '\0';
  }
  s += data;
  // Written last, because the size covers the table and the padded data as well as the header.
  put32(s, 0, static_cast<uint32_t>(s.size()));
  return s;
}

// The sRGB primaries adapted to D50, with the given curves.
std::vector<tag> srgbTags(const std::string& curve) {
  // The three colorants add up to about (0.9642, 1, 0.8252), the D50 white, so equal linear red,
  // green and blue stay neutral. The order matters to callers: the red curve is entry 3, and a tag
  // pushed afterwards is entry 6.
  return {{"rXYZ", xyzTag(0.4360747, 0.2225045, 0.0139322)},
          {"gXYZ", xyzTag(0.3850649, 0.7168786, 0.0971045)},
          {"bXYZ", xyzTag(0.1430804, 0.0606169, 0.7141733)},
          {"rTRC", curve},
          {"gTRC", curve},
          {"bTRC", curve}};
}

// Success gives an empty text, so a case that wrongly parses fails the comparison with its
// expected message instead of reading an error that is not there.
std::string errorOf(const base::Result<rgbProfile>& r) { return r ? "" : r.error().Message(); }

TEST(ICCProfile, HeaderAndTagTableErrors) {
  // With empty curves this is 204 + 3 * 20 + 3 * 12 - 3 * 20 + 60 - 60 = 300 bytes, the size the
  // spoiled copies below are measured against.
  const std::string good = makeProfile(srgbTags(curvTag({})));
  ASSERT_TRUE(parseRGBProfile(good).has_value());
  std::string noAcsp = good;
  noAcsp[36] = 'x';
  std::string tooBig = good;
  // The declared size is 301 for 300 bytes held, one more than the profile can supply.
  put32(tooBig, 0, static_cast<uint32_t>(good.size() + 1));
  std::string tooSmall = good;
  // 131 is one less than the 132 bytes that the header and the tag count need.
  put32(tooSmall, 0, 131);
  std::string tags4097 = good;
  put32(tags4097, 128, 4097);
  std::string tableBeyondSize = good;
  // For 300 bytes this is 168 / 12 + 1 = 15 tags, whose table would end at 132 + 180 = 312, past
  // the profile. The count is far below kMaxICCTags, so it is the table's length that fails.
  put32(tableBeyondSize, 128, static_cast<uint32_t>((good.size() - 132) / 12 + 1));  // 132 + 12 t > size
  std::string unneededOut = makeProfile([] {
    auto t = srgbTags(curvTag({}));
    t.push_back({"wtpt", xyzTag(0.9642, 1, 0.8249)});
    return t;
  }());
  // The white point is the seventh entry, and 4 skips its signature to reach the offset field. The
  // RGB conversion does not use this tag, so the case shows that bounds are checked for unneeded
  // tags too.
  put32(unneededOut, 132 + 12 * 6 + 4, static_cast<uint32_t>(unneededOut.size() + 1));
  std::string sizeOut = good;
  // The size field of the first entry, rXYZ. Its data starts at 204 and now claims 300 bytes, so
  // start plus size passes the end although neither number does alone.
  put32(sizeOut, 132 + 8, static_cast<uint32_t>(good.size()));

  struct {
    const char* name;
    std::string bytes, want;
  } cases[] = {
      {"short", good.substr(0, 131), "invalid ICC profile header"},
      {"no acsp", noAcsp, "invalid ICC profile header"},
      {"size beyond bytes", tooBig, "invalid ICC profile size"},
      {"size below 132", tooSmall, "invalid ICC profile size"},
      {"grey", makeProfile(srgbTags(curvTag({})), "GRAY"), "unsupported ICC color space or PCS"},
      {"Lab PCS", makeProfile(srgbTags(curvTag({})), "RGB ", "Lab "), "unsupported ICC color space or PCS"},
      {"4097 tags", tags4097, "invalid ICC tag table"},
      {"table beyond size", tableBeyondSize, "invalid ICC tag table"},
      {"unneeded tag out of bounds", unneededOut, "invalid ICC tag \"wtpt\" bounds"},
      {"tag size beyond", sizeOut, "invalid ICC tag \"rXYZ\" bounds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf(parseRGBProfile(c.bytes)), c.want);
  }
}

TEST(ICCProfile, TagErrorsAreWrapped) {
  // Dropping a tag shows that an absent tag and a malformed one share a message, with the
  // signature in front telling which tag is meant.
  auto without = [](const std::string& sig) {
    auto t = srgbTags(curvTag({}));
    std::erase_if(t, [&](const tag& x) { return x.sig == sig; });
    return t;
  };
  auto withCurve = [](const std::string& red) {
    auto t = srgbTags(curvTag({}));
    // Entry 3 of srgbTags is rTRC; a change of the order there would spoil another tag and break
    // the expected "ICC rTRC" prefix.
    t[3].data = red;
    return t;
  };
  // The cut lengths matter. Type 4 needs seven parameters and gets three; the three-entry curve is
  // 18 bytes cut to 16, so it has a full header but only two entries; a bare "curv" lacks even the
  // header.
  struct {
    const char* name;
    std::vector<tag> tags;
    std::string want;
  } cases[] = {
      {"no gTRC", without("gTRC"), "ICC gTRC: missing or truncated curve tag"},
      {"no bXYZ", without("bXYZ"), "ICC bXYZ: missing or invalid XYZ tag"},
      {"para type 5", withCurve(paraTag(5, {1, 1, 1, 1, 1, 1, 1})),
       "ICC rTRC: unsupported parametric curve type 5"},
      {"truncated para", withCurve(paraTag(4, {1, 1, 1})), "ICC rTRC: truncated parametric curve"},
      {"truncated curv", withCurve(curvTag({1, 2, 3}).substr(0, 16)), "ICC rTRC: truncated sampled curve"},
      {"short curve", withCurve("curv"), "ICC rTRC: missing or truncated curve tag"},
      {"lut type", withCurve("mft2" + std::string(40, '\0')), "ICC rTRC: unsupported ICC curve type \"mft2\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf(parseRGBProfile(makeProfile(c.tags))), c.want);
  }
  // A later entry of the same signature replaces the earlier one.
  auto t = srgbTags(paraTag(5, {1}));
  // All three curves begin as the unsupported type 5, so success shows that an earlier entry's
  // contents are not judged once a later one has replaced it.
  t.push_back({"rTRC", curvTag({})});
  t.push_back({"gTRC", curvTag({})});
  t.push_back({"bTRC", curvTag({})});
  EXPECT_TRUE(parseRGBProfile(makeProfile(t)).has_value());
}

TEST(ICCProfile, Curves) {
  // A single entry is a gamma with 8 fraction bits: 0x0233 is 563, and 563 / 256 = 2.19921875.
  auto gamma = parseCurve(curvTag({0x0233}));
  ASSERT_TRUE(gamma.has_value());
  EXPECT_DOUBLE_EQ((*gamma)(0.5), std::pow(0.5, 2.19921875));
  EXPECT_DOUBLE_EQ((*gamma)(2), 1);  // clamped input

  // Three samples span two intervals, so the position is the input times 2: 0.25 lands at 0.5,
  // halfway from 0 to 1, and 0.5 lands on the middle entry. An input of 1 lands on the last entry,
  // which has no neighbour above it to interpolate with.
  auto sampled = parseCurve(curvTag({0, 65535, 0}));
  ASSERT_TRUE(sampled.has_value());
  EXPECT_DOUBLE_EQ((*sampled)(1.0), 0);  // the last entry
  EXPECT_DOUBLE_EQ((*sampled)(0.25), 0.5);
  EXPECT_DOUBLE_EQ((*sampled)(0.5), 1);

  auto identity = parseCurve(curvTag({}));
  EXPECT_DOUBLE_EQ((*identity)(-1), 0);
  EXPECT_DOUBLE_EQ((*identity)(0.3), 0.3);

  // The parametric formulas; results are not clamped.
  struct {
    // Inputs equal to d test which branch owns the boundary. For type 4 with d = 0.5, x = 0.25
    // takes the line, 2 * 0.25 + 0.2 = 0.7, while x = 0.5 takes the power, 0.5 + 0.1 = 0.6; e
    // belongs to the power and f to the line.
    int type;
    std::vector<double> p;
    double x, want;
  } cases[] = {
      {0, {2}, 0.5, 0.25},
      {1, {1, 0, 0.5}, 0.9, 0},          // a = 0
      {1, {2, 2, -1}, 0.25, 0},          // below -b/a
      {1, {2, 2, -1}, 0.75, 0.25},
      {2, {1, 0, 0, 0.5}, 0.3, 0.5},     // a = 0 gives c
      {2, {1, 2, -1, 0.5}, 0.75, 1.0},   // P + c, above 1
      {3, {1, 1, 0, 2, 0.5}, 0.25, 0.5}, // c * x below d
      {3, {2, 1, 0, 2, 0.5}, 0.5, 0.25},
      {4, {1, 1, 0, 2, 0.5, 0.1, 0.2}, 0.25, 0.7},
      {4, {1, 1, 0, 2, 0.5, 0.1, 0.2}, 0.5, 0.6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_DOUBLE_EQ(parametricCurve(c.p, c.type)(c.x), c.want);
  }
}

TEST(ICCProfile, EncodeSRGB) {
  struct {
    // 0.0031308 is the last input of the linear branch: times 12.92 and 255 it is about 10.3, so
    // 10. For 0.5 the power branch gives about 187.52, which rounds up to 188. The values outside
    // 0..1 test the clamp.
    double v;
    int want;
  } cases[] = {{0.0031308, 10}, {0.5, 188}, {1.5, 255}, {-0.2, 0}, {0, 0}, {1, 255}};
  for (const auto& c : cases) EXPECT_EQ(encodeSRGB(c.v), c.want) << c.v;
}

TEST(ICCProfile, ConvertIdentityCurvesTreatsValuesAsLinear) {
  const std::string profile = makeProfile(srgbTags(curvTag({})));
  auto img = pi::Image::New(4, 1);
  ASSERT_TRUE(img.has_value());
  img->Set(0, 0, {255, 255, 255, 255});
  img->Set(1, 0, {0, 0, 0, 255});
  // 128 / 255 is about 0.502 of full light under an identity curve, and the sRGB encoding lifts
  // that to about 187.8, hence the 188 expected below.
  img->Set(2, 0, {128, 128, 128, 255});
  // With alpha 0 there is no straight colour to recover by division, so this pixel must come back
  // as zeros.
  img->Set(3, 0, {0, 0, 0, 0});
  const pi::Image before = img->Copy();
  auto out = ConvertToSRGB(*img, profile);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->Bounds(), img->Bounds());
  EXPECT_EQ(out->At(0, 0), (pi::Pixel{255, 255, 255, 255}));
  EXPECT_EQ(out->At(1, 0), (pi::Pixel{0, 0, 0, 255}));
  EXPECT_EQ(out->At(2, 0), (pi::Pixel{188, 188, 188, 255}));
  EXPECT_EQ(out->At(3, 0), (pi::Pixel{0, 0, 0, 0}));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(img->At(x, 0), before.At(x, 0));  // input untouched
}

TEST(ICCProfile, ConvertUnpremultipliesAndKeepsAlphaAndBounds) {
  // sRGB-shaped gamma curve (2.2) on sRGB primaries: close to identity.
  const std::string profile = makeProfile(srgbTags(curvTag({0x0233})));
  // Two pixels in a rectangle that starts at (5, 7), so a conversion that counted from zero or
  // returned bounds moved to the origin would fail.
  auto img = pi::Image::New(pi::ImageRect{{5, 7}, {7, 8}});
  ASSERT_TRUE(img.has_value());
  // Both pixels have the same straight colour, but this one is stored as about (100, 50, 25). The
  // curve is not linear, so converting the stored values without first dividing by alpha would
  // give another colour.
  img->Set(5, 7, pi::Premultiply(200, 100, 50, 128));
  img->Set(6, 7, {200, 100, 50, 255});
  auto out = ConvertToSRGB(*img, profile);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->Bounds(), img->Bounds());
  const pi::Pixel half = out->At(5, 7), full = out->At(6, 7);
  EXPECT_EQ(half.A, 128);
  // The half-transparent pixel converts the same straight colour.
  EXPECT_NEAR(half.R, (full.R * 128 + 127) / 255, 1);
  // The expected value is the opaque result premultiplied by 128 with rounding. One step of
  // tolerance covers the rounding to 8 bits on the way.
  EXPECT_NEAR(half.G, (full.G * 128 + 127) / 255, 1);
  EXPECT_NEAR(full.R, 200, 3);
  EXPECT_NEAR(full.G, 100, 3);
  EXPECT_NEAR(full.B, 50, 5);  // a 2.2 power is not quite the sRGB curve
}

TEST(ICCProfile, ConvertRefusesWithoutImage) {
  auto img = pi::Image::New(1, 1);
  // The tags are a complete RGB set and only the header's colour space differs, so the refusal
  // comes from the header.
  auto out = ConvertToSRGB(*img, makeProfile(srgbTags(curvTag({})), "CMYK"));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Message(), "unsupported ICC color space or PCS");
}

// ---- PSD image resources ------------------------------------------------------------

std::string resource(int id, const std::string& name, const std::string& data, bool pad = true) {
  // The name is a length byte followed by its text, and the two together must take an even number
  // of bytes. An empty name therefore still takes two bytes, and "ab" takes four.
  std::string s = "8BIM" + be16(static_cast<uint32_t>(id)) + static_cast<char>(name.size()) + name;
  if (name.size() % 2 == 0) s += '\0';
  s += be32(static_cast<uint32_t>(data.size())) + data;
  // The size field leaves this padding byte out. Passing pad = false omits it to build a damaged
  // resource; for data of even length the flag changes nothing.
  if (pad && data.size() % 2 == 1) s += '\0';
  return s;
}

std::string makePSD(const std::string& resources, const std::string& modeData = "") {
  // The header is 26 bytes, which puts the colour mode length at 26 and, when there is no mode
  // data, the resources length at 30. The error tests overwrite those two places.
  std::string s = "8BPS" + std::string(22, '\0');
  s += be32(static_cast<uint32_t>(modeData.size())) + modeData;
  s += be32(static_cast<uint32_t>(resources.size())) + resources;
  s += be32(0);  // layer section
  return s;
}

std::string extractError(const std::string& psd) {
  auto r = ExtractPSDProfile(psd);
  // The "ok:" prefix keeps success apart from an error message, and "ok:0" means a well-formed
  // file without a profile.
  return r ? "ok:" + std::to_string(r->size()) : r.error().Message();
}

TEST(PSDProfile, FindsTheFirstResource1039) {
  const std::string icc = makeProfile(srgbTags(curvTag({})));
  // The three bytes of mode data carry no padding, so the resources start at an odd offset, and
  // the even name "ab" needs its padding byte. The last resource is no profile, which must not
  // matter, since the search ends at the first 1039.
  const std::string psd =
      makePSD(resource(1005, "ab", std::string(16, 'x')) + resource(1039, "", icc) + resource(1039, "", "junk"),
              "pal");
  auto r = ExtractPSDProfile(psd);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(*r, icc);

  EXPECT_EQ(extractError(makePSD("")), "ok:0");
  EXPECT_EQ(extractError(makePSD(resource(1005, "a", "xyz"))), "ok:0");
}

TEST(PSDProfile, Errors) {
  const std::string icc = makeProfile(srgbTags(curvTag({})));
  std::string badSize = icc;
  // One less than the bytes held: a profile inside a PSD must declare exactly the length of its
  // resource.
  put32(badSize, 0, static_cast<uint32_t>(icc.size() - 1));
  std::string hugeMode = makePSD("");
  put32(hugeMode, 26, 1000);
  std::string hugeRes = makePSD("");
  // Four bytes follow the length field, the empty layer section, so a length of 5 passes the end
  // by one.
  put32(hugeRes, 30, 5);
  const std::string r1 = resource(1005, "", "abcd");
  // Each resource case stops at a different field in reading order. A name of length 2 without
  // padding makes three bytes, an odd number; two bytes after an empty name are half a size field;
  // a size of 9 has two bytes behind it.
  struct {
    const char* name;
    std::string psd, want;
  } cases[] = {
      {"short", std::string("8BPS") + std::string(25, '\0'), "invalid PSD header"},
      {"signature", "8BPX" + std::string(40, '\0'), "invalid PSD header"},
      {"colour mode length", hugeMode, "invalid PSD color mode data length"},
      {"colour mode without resources length", "8BPS" + std::string(22, '\0') + be32(0) + "ab",
       "invalid PSD color mode data length"},
      {"resources length", hugeRes, "invalid PSD image resources length"},
      {"resource signature", makePSD("8BIX" + r1.substr(4)), "invalid PSD image resource"},
      {"resource short", makePSD("8BIM\4\x0f"), "invalid PSD image resource"},
      {"name", makePSD("8BIM" + be16(1005) + "\x09" + "abc"), "invalid PSD image resource name"},
      {"name padding", makePSD("8BIM" + be16(1005) + "\x02" + "ab"), "invalid PSD image resource name padding"},
      {"size", makePSD("8BIM" + be16(1005) + std::string(2, '\0') + "ab"), "invalid PSD image resource size"},
      {"payload", makePSD("8BIM" + be16(1005) + std::string(2, '\0') + be32(9) + "ab"),
       "invalid PSD image resource payload"},
      {"payload padding, any id", makePSD(resource(1005, "", "abc", false)),
       "invalid PSD image resource payload padding"},
      {"profile of 127 bytes", makePSD(resource(1039, "", icc.substr(0, 127))), "invalid PSD ICC profile"},
      {"size not repeated", makePSD(resource(1039, "", badSize)), "invalid PSD ICC profile"},
      {"second 1039 not reached", makePSD(resource(1039, "", "x") + resource(1039, "", icc)),
       "invalid PSD ICC profile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extractError(c.psd), c.want);
  }
}

}  // namespace
}  // namespace folivant::colorprofile

namespace folivant::colorprofile {
namespace {

// ---- profiles pictures embed ---------------------------------------------------------

std::string pngChunk(const std::string& type, const std::string& data) {
  // The length counts the data alone, not the type or the CRC.
  return be32(static_cast<uint32_t>(data.size())) + type + data + be32(0);  // the CRC is not read
}

std::string deflated(const std::string& data) {
  // n goes in as the room available, the worst case for this input, and comes back as the bytes
  // written; the resize then drops the unused tail.
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(n);
  return out;
}

std::string png(const std::string& chunks) {
  // The given chunks stand between IHDR and IDAT, where PNG requires iCCP to be. The image header
  // is all zeros, so these files serve to find a profile, not to decode a picture.
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", std::string(13, '\0')) + chunks +
         pngChunk("IDAT", "x") + pngChunk("IEND", "");
}

std::string jpegSegment(uint8_t code, const std::string& data) {
  // A JPEG segment's length includes its own two bytes but not the marker, hence the + 2.
  return std::string{'\xFF', static_cast<char>(code)} + be16(static_cast<uint32_t>(data.size() + 2)) + data;
}

std::string iccPart(int seq, int count, const std::string& part) {
  // The explicit 12 keeps the zero byte that ends the identifier; without it the string would stop
  // at eleven characters. Part numbers start at 1.
  return std::string("ICC_PROFILE\0", 12) + static_cast<char>(seq) + static_cast<char>(count) + part;
}

std::string jpeg(const std::string& segments) {
  // The segments stand before the start-of-scan marker 0xDA, after which a JPEG holds compressed
  // data rather than a plain run of segments.
  return std::string("\xFF\xD8", 2) + jpegSegment(0xE0, "JFIF\0") + segments + jpegSegment(0xDA, "scan") + "\xFF\xD9";
}

std::string webp(const std::string& chunks) {
  auto le = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  // The RIFF size counts the four bytes of "WEBP" and the chunks, but not the "RIFF" mark or the
  // size field. Numbers here are little-endian, unlike those of the other containers.
  return "RIFF" + le(static_cast<uint32_t>(4 + chunks.size())) + "WEBP" + chunks;
}

std::string webpChunk(const std::string& type, const std::string& data) {
  std::string s = type + std::string{static_cast<char>(data.size()), static_cast<char>(data.size() >> 8),
                                     static_cast<char>(data.size() >> 16), static_cast<char>(data.size() >> 24)} +
                  data;
  // The padding byte is not counted in the chunk's size, so a reader must step over it to find the
  // next chunk.
  if (data.size() % 2 == 1) s += '\0';
  return s;
}

TEST(ImageProfile, FoundInEachContainerOrNamedWhenDamaged) {
  const std::string profile = makeProfile(srgbTags(curvTag({0x0233})));
  // The split at 100 falls inside the 128-byte header, so neither part could pass as a profile
  // alone and the join itself is tested.
  const std::string half = profile.substr(0, 100), rest = profile.substr(100);
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;  // the profile, or "" for none
    std::string error;
  };
  // Some cases turn on single bytes. In the first iCCP chunk the name's end and the compression
  // method are the two zeros. The JPEG segment past the end claims 0x1000 bytes and has none. The
  // WebP one writes 0x7F big-endian, which reads little-endian as 0x7F000000.
  const Case cases[] = {
      {"png", png(pngChunk("iCCP", std::string("sRGB\0\0", 6) + deflated(profile))), profile, ""},
      {"png without", png(pngChunk("sRGB", "\0")), "", ""},
      {"png unnamed", png(pngChunk("iCCP", std::string("\0\0", 2) + deflated(profile))), "", "png: invalid iCCP chunk"},
      {"png not deflated", png(pngChunk("iCCP", std::string("p\0\0", 3) + profile)), "",
       "png: iCCP: the profile does not inflate"},
      {"png cut", png(pngChunk("iCCP", std::string("p\0\0", 3) + deflated(profile).substr(0, 20))), "",
       "png: iCCP: the profile ends early"},
      {"png no profile", png(pngChunk("iCCP", std::string("p\0\0", 3) + deflated(std::string(200, 'x')))), "",
       "png: iCCP: invalid ICC profile"},
      {"png chunk past the end", std::string("\x89PNG\r\n\x1a\n", 8) + be32(1000) + "iCCP" + std::string(10, 'x'), "",
       "png: truncated chunk"},
      // Parts joined by their numbers, whatever their order in the file.
      {"jpeg in two parts", jpeg(jpegSegment(0xE2, iccPart(2, 2, rest)) + jpegSegment(0xE2, iccPart(1, 2, half))),
       profile, ""},
      {"jpeg without", jpeg(jpegSegment(0xE1, "Exif\0\0")), "", ""},
      {"jpeg part missing", jpeg(jpegSegment(0xE2, iccPart(1, 2, half))), "", "jpeg: ICC_PROFILE segments missing"},
      {"jpeg part twice", jpeg(jpegSegment(0xE2, iccPart(1, 2, half)) + jpegSegment(0xE2, iccPart(1, 2, half))), "",
       "jpeg: invalid ICC_PROFILE segments"},
      {"jpeg counts differ", jpeg(jpegSegment(0xE2, iccPart(1, 2, half)) + jpegSegment(0xE2, iccPart(2, 3, rest))),
       "", "jpeg: invalid ICC_PROFILE segments"},
      {"jpeg part zero", jpeg(jpegSegment(0xE2, iccPart(0, 1, profile))), "", "jpeg: invalid ICC_PROFILE segments"},
      {"jpeg segment past the end", std::string("\xFF\xD8\xFF\xE2\x10\x00", 6), "", "jpeg: truncated segment"},
      {"webp", webp(webpChunk("VP8X", std::string(10, '\0')) + webpChunk("ICCP", profile)), profile, ""},
      {"webp without", webp(webpChunk("VP8 ", "abc")), "", ""},
      {"webp chunk past the end", webp("ICCP" + be32(0x7F)), "", "webp: truncated chunk"},
      // An odd last chunk whose padding byte the file lacks ends the file.
      {"webp padding missing", webp(webpChunk("VP8X", std::string(10, '\0')) + "VP8 " + std::string("\x03\0\0\0abc", 7)),
       "", ""},
      {"gif", "GIF89a....", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ExtractImageProfile(c.bytes);
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.error);
      // A failed result holds no profile to compare, so the value checks below are left to the
      // cases that expect none or one.
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ImageProfile, PicturesConvertByTheirProfilesKind) {
  auto img = pi::Image::New(3, 1);
  ASSERT_TRUE(img);
  img->Set(0, 0, {128, 128, 128, 255});
  img->Set(1, 0, {200, 100, 50, 255});
  img->Set(2, 0, pi::Premultiply(128, 128, 128, 128));

  // sRGB's own profile (ours, and one with a parametric curve) changes
  // nothing: the very pixels come back.
  for (const std::string& srgb : {SRGBProfile(), makeProfile(srgbTags(paraTag(3, {2.4, 1 / 1.055, 0.055 / 1.055,
                                                                                   1 / 12.92, 0.04045})))}) {
    // The parametric values have been through s15, so 2.4 is stored as 157286 / 65536, about
    // 2.399994. Recognising sRGB must therefore allow for rounding and not demand equal numbers.
    auto same = ConvertPictureToSRGB(*img, srgb);
    ASSERT_TRUE(same) << same.error().Message();
    EXPECT_EQ(same->Row(0), img->Row(0));
  }
  // A grey profile whose curve is linear: grey 128 is that much light.
  auto grey = ConvertPictureToSRGB(*img, makeProfile({{"kTRC", curvTag({})}}, "GRAY"));
  ASSERT_TRUE(grey) << grey.error().Message();
  EXPECT_EQ(grey->At(0, 0), (pi::Pixel{188, 188, 188, 255}));
  EXPECT_EQ(grey->At(2, 0).A, 128);
  // The straight grey 128 converts to 188 as in the opaque pixel, and premultiplying again gives
  // 188 * 128 / 255, about 94.
  EXPECT_NEAR(grey->At(2, 0).R, 94, 1);
  auto noCurve = ConvertPictureToSRGB(*img, makeProfile({{"wtpt", xyzTag(0.9642, 1, 0.8249)}}, "GRAY"));
  ASSERT_FALSE(noCurve);
  EXPECT_EQ(noCurve.error().Message(), "ICC kTRC: missing or truncated curve tag");
  // Another RGB profile converts as ConvertToSRGB does.
  const std::string gamma = makeProfile(srgbTags(curvTag({0x0200})));
  auto other = ConvertPictureToSRGB(*img, gamma);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->At(1, 0), ConvertToSRGB(*img, gamma)->At(1, 0));
  // Guards the comparison above: two conversions that both returned the input would agree too. The
  // gamma here is 0x0200 / 256 = 2, far enough from the sRGB curve not to be taken for it.
  EXPECT_NE(other->At(1, 0), img->At(1, 0));
  // CMYK and the rest are refused by name.
  auto cmyk = ConvertPictureToSRGB(*img, makeProfile({}, "CMYK", "Lab "));
  ASSERT_FALSE(cmyk);
  EXPECT_EQ(cmyk.error().Message(), "\"CMYK\" profiles are not supported");
}

// A lut16 A2B0 tag of four inks on a grid of `grid` points into Lab,
// identity curves of two entries, every grid point given by `point`.
std::string mft2(int grid, const std::function<std::array<uint16_t, 3>(int c, int m, int y, int k)>& point) {
  std::string t = "mft2" + be32(0);
  // Four inputs, three outputs, the grid points along each input, and a padding byte.
  t += {4, 3, static_cast<char>(grid), 0};
  // Nine matrix entries, row by row; indexes 0, 4 and 8 are the diagonal, so this is the identity.
  for (int i = 0; i < 9; ++i) t += s15(i % 4 == 0 ? 1 : 0);
  t += be16(2) + be16(2);
  for (int i = 0; i < 4; ++i) t += be16(0) + be16(65535);
  // The first ink varies slowest and black fastest, the order the format fixes for the table.
  // Another nesting would hand a point's colour to the wrong mix of inks.
  for (int c = 0; c < grid; ++c)
    for (int m = 0; m < grid; ++m)
      for (int y = 0; y < grid; ++y)
        for (int k = 0; k < grid; ++k)
          for (uint16_t v : point(c, m, y, k)) t += be16(v);
  for (int i = 0; i < 3; ++i) t += be16(0) + be16(65535);
  return t;
}

TEST(ImageProfile, CMYKPicturesThroughTheirTable) {
  // Lab from the inks alone: L falls with black, a rises with magenta.
  const std::string table = mft2(2, [](int, int m, int, int k) {
    // In lut16 Lab, L runs from 0 to 0xFF00 for 0 to 100, and a and b are the value over 256 less
    // 128. So 0x8000 is 0, and 0xC000 is 192 - 128 = 64.
    return std::array<uint16_t, 3>{static_cast<uint16_t>(k ? 0 : 0xFF00), static_cast<uint16_t>(m ? 0xC000 : 0x8000),
                                   0x8000};
  });
  const std::string profile = makeProfile({{"A2B0", table}}, "CMYK", "Lab ");
  // Inks holds four bytes for a pixel in the order cyan, magenta, yellow, black, where 0 is no
  // ink; three pixels need 12 bytes. With a two-point grid, 0 and 255 fall exactly on grid points.
  pi::CMYKSamples inks{.Width = 3, .Height = 1, .Inks = {}};
  inks.Inks += {0, 0, 0, 0};                 // paper: Lab 100 0 0, white
  inks.Inks += {0, 0, 0, char(255)};         // full black: Lab 0 0 0
  inks.Inks += {0, char(255), 0, 0};         // magenta: a = +64
  auto out = ConvertCMYKToSRGB(inks, profile);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(out->At(0, 0), (pi::Pixel{255, 255, 255, 255}));
  EXPECT_EQ(out->At(1, 0), (pi::Pixel{0, 0, 0, 255}));
  const pi::Pixel magenta = out->At(2, 0);
  // Only the direction of the shift is tested, with wide margins: a positive a must leave green
  // clearly below red and blue.
  EXPECT_GT(magenta.R, magenta.G + 40);
  EXPECT_GT(magenta.B, magenta.G + 20);

  struct Case {
    const char* name;
    std::string profile;
    std::string error;
  };
  // The cut of 40 bytes takes the 12 bytes of output curves and 28 bytes of the grid. A grid of
  // one point is refused because interpolation needs two ends.
  const Case cases[] = {
      {"rgb profile", makeProfile({{"A2B0", table}}, "RGB ", "Lab "), "unsupported ICC color space or PCS"},
      {"no table", makeProfile({{"wtpt", xyzTag(0.9642, 1, 0.8249)}}, "CMYK", "Lab "), "ICC A2B0: missing"},
      {"curve type", makeProfile({{"A2B0", curvTag({})}}, "CMYK", "Lab "), "ICC A2B0: unsupported lut type \"curv\""},
      {"cut grid", makeProfile({{"A2B0", table.substr(0, table.size() - 40)}}, "CMYK", "Lab "),
       "ICC A2B0: truncated lut tag"},
      {"one point", makeProfile({{"A2B0", mft2(1, [](int, int, int, int) { return std::array<uint16_t, 3>{}; })}},
                                "CMYK", "Lab "),
       "ICC A2B0: a grid of fewer than two points"},
  };
  for (const Case& c : cases) {
    auto got = ConvertCMYKToSRGB(inks, c.profile);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().Message(), c.error) << c.name;
  }
  // Two pixels need eight ink bytes and four are given. The profile is the good one, so the error
  // can come only from the inks.
  pi::CMYKSamples short_{.Width = 2, .Height = 1, .Inks = std::string(4, '\0')};
  EXPECT_EQ(ConvertCMYKToSRGB(short_, profile).error().Message(), "inks do not fill the picture");
}

TEST(ImageProfile, OwnSRGBProfileReadsAsSRGB) {
  const std::string& p = SRGBProfile();
  // The profile's first field must state its real length, or the size checks of the reader would
  // refuse it.
  EXPECT_EQ(be32(static_cast<uint32_t>(p.size())), p.substr(0, 4));
  EXPECT_EQ(p.substr(36, 4), "acsp");
  auto parsed = parseRGBProfile(p);
  ASSERT_TRUE(parsed) << parsed.error().Message();
  EXPECT_NEAR(parsed->red[0], 0.4361, 1e-4);
  // The sRGB curve at 0.5 is ((0.5 + 0.055) / 1.055) to the power 2.4, about 0.2140. The tolerance
  // leaves room for a curve stored as rounded numbers.
  EXPECT_NEAR(parsed->redTRC(0.5), 0.2140, 1e-4);
}

}  // namespace
}  // namespace folivant::colorprofile
