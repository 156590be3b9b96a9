// Our conversion beside lcms2's (relative colorimetric into lcms2's built-in
// sRGB) over ghostscript's RGB profiles, used in place from the Debian
// package: every level of a colour grid must agree within one level.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "colorprofile/colorprofile.h"
#include "colorprofile/colorprofile_p.h"
#include "platform/image/image.h"

namespace folivant::colorprofile {
namespace {

namespace pi = platform::image;

// Both profile tests skip when this directory is absent, so a machine without the package reports
// them as skipped, not failed.
const char* kProfileDir = "/usr/share/color/icc/ghostscript";

// A file that cannot be opened gives the empty string and no error, because nothing is streamed
// from it. The callers rely on this to pass over profiles that are not installed.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ICCReference, AgreesWithLcms2WithinOneLevel) {
  if (!std::filesystem::exists(kProfileDir)) GTEST_SKIP() << "ghostscript's ICC profiles are not installed";
  // Counts the profiles really compared. Each one may be skipped below, so the check after the
  // loop keeps the test from passing with nothing compared.
  int compared = 0;
  for (const char* name : {"a98.icc", "srgb.icc", "default_rgb.icc", "esrgb.icc", "rommrgb.icc", "ps_rgb.icc",
                           "scrgb.icc"}) {
    const std::string bytes = readFile(std::filesystem::path(kProfileDir) / name);
    if (bytes.empty() || !parseRGBProfile(bytes)) continue;  // not a matrix/TRC profile
    // Adds the profile's name to every failure reported in this round of the loop.
    SCOPED_TRACE(name);
    ++compared;
    // A grid of 16 levels a channel plus the full grey ramp.
    std::vector<std::array<uint8_t, 3>> colours;
    // Steps of 17 hit both ends (15 * 17 = 255), giving 16 levels and 16^3 = 4096 colours. With
    // the 256 greys that makes 4352, the greys at multiples of 17 occurring twice.
    for (int r = 0; r < 256; r += 17)
      for (int g = 0; g < 256; g += 17)
        for (int b = 0; b < 256; b += 17) colours.push_back({uint8_t(r), uint8_t(g), uint8_t(b)});
    for (int v = 0; v < 256; ++v) colours.push_back({uint8_t(v), uint8_t(v), uint8_t(v)});

    // One row with a pixel per colour, so x is also the index into colours and, times three, into
    // ref.
    auto img = pi::Image::New(static_cast<int>(colours.size()), 1);
    ASSERT_TRUE(img.has_value());
    for (size_t i = 0; i < colours.size(); ++i)
      img->Set(static_cast<int>(i), 0, {colours[i][0], colours[i][1], colours[i][2], 255});
    auto ours = ConvertToSRGB(*img, bytes);
    ASSERT_TRUE(ours.has_value()) << ours.error().Message();

    cmsHPROFILE in = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    ASSERT_NE(in, nullptr);
    // The two flags make lcms2 evaluate its full pipeline for each pixel, without the precomputed
    // shortcuts whose rounding could use up the one level allowed.
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ASSERT_NE(t, nullptr);
    std::vector<uint8_t> ref(colours.size() * 3);
    // TYPE_RGB_8 means three packed bytes a pixel, which is how the vector of three-byte arrays
    // lies in memory. The last argument counts pixels, not bytes.
    cmsDoTransform(t, colours.data(), ref.data(), static_cast<cmsUInt32Number>(colours.size()));
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);

    int worst = 0;
    for (size_t i = 0; i < colours.size(); ++i) {
      const pi::Pixel p = ours->At(static_cast<int>(i), 0);
      // Bytes widen to int before the subtraction, so 10 against 12 gives -2 and then 2, not a
      // wrapped 254.
      const int d[] = {std::abs(p.R - ref[3 * i]), std::abs(p.G - ref[3 * i + 1]), std::abs(p.B - ref[3 * i + 2])};
      for (int k = 0; k < 3; ++k) {
        worst = std::max(worst, d[k]);
        // ADD_FAILURE records the failure and carries on, so the loop has to be left by hand. One
        // message already shows all three channels.
        if (d[k] > 1) {
          ADD_FAILURE() << "colour " << int(colours[i][0]) << "," << int(colours[i][1]) << "," << int(colours[i][2])
                        << ": ours " << int(p.R) << "," << int(p.G) << "," << int(p.B) << " lcms2 "
                        << int(ref[3 * i]) << "," << int(ref[3 * i + 1]) << "," << int(ref[3 * i + 2]);
          break;
        }
      }
      if (HasFailure()) break;
    }
    RecordProperty(name, worst);
    std::cout << name << ": largest difference " << worst << " over " << colours.size() << " colours\n";
  }
  EXPECT_GE(compared, 1);
}

// CMYK inks through ghostscript's CMYK profiles beside lcms2's perceptual
// transform into sRGB (the program's sRGB profile, so that lcms2 adds no
// black point compensation of its own): a grid of ink mixes within four
// levels.
TEST(ICCReference, CMYKPicturesAgreeWithLcms2WithinFourLevels) {
  if (!std::filesystem::exists(kProfileDir)) GTEST_SKIP() << "ghostscript's ICC profiles are not installed";
  int compared = 0;
  for (const char* name : {"default_cmyk.icc", "ps_cmyk.icc"}) {
    const std::string bytes = readFile(std::filesystem::path(kProfileDir) / name);
    if (bytes.empty()) continue;
    SCOPED_TRACE(name);
    ++compared;
    pi::CMYKSamples inks;
    // Steps of 51 give six levels an ink from 0 to 255, so 6^4 = 1296 mixes, appended as four
    // bytes each in the order C, M, Y, K.
    for (int c = 0; c < 256; c += 51)
      for (int m = 0; m < 256; m += 51)
        for (int y = 0; y < 256; y += 51)
          for (int k = 0; k < 256; k += 51) inks.Inks += {char(c), char(m), char(y), char(k)};
    // Adds 52 mixes that mostly fall between the grid's levels: v = 100 gives 100, 50, 155, 33.
    // The row is then 1296 + 52 = 1348 pixels wide.
    for (int v = 0; v < 256; v += 5) inks.Inks += {char(v), char(v / 2), char(255 - v), char(v / 3)};
    inks.Width = static_cast<int>(inks.Inks.size() / 4);
    inks.Height = 1;
    auto ours = ConvertCMYKToSRGB(inks, bytes);
    ASSERT_TRUE(ours.has_value()) << ours.error().Message();

    cmsHPROFILE in = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    const std::string& srgb = SRGBProfile();
    cmsHPROFILE out = cmsOpenProfileFromMem(srgb.data(), static_cast<cmsUInt32Number>(srgb.size()));
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    // TYPE_CMYK_8 takes 255 as full ink, so the comparison also holds ConvertCMYKToSRGB to that
    // sense of the bytes.
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_CMYK_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL,
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ASSERT_NE(t, nullptr);
    std::vector<uint8_t> ref(static_cast<size_t>(inks.Width) * 3);
    cmsDoTransform(t, inks.Inks.data(), ref.data(), static_cast<cmsUInt32Number>(inks.Width));
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    // The whole row is measured before the limit is tested, so the printed figure covers every mix
    // even when the check fails.
    int worst = 0;
    for (int i = 0; i < inks.Width; ++i) {
      const pi::Pixel p = ours->At(i, 0);
      const int got[3] = {p.R, p.G, p.B};
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(got[k] - ref[3 * static_cast<size_t>(i) + k]));
    }
    std::cout << name << ": largest difference " << worst << " over " << inks.Width << " ink mixes\n";
    EXPECT_LE(worst, 4);
  }
  EXPECT_GE(compared, 1);
}

// The sRGB profile the program writes reads as sRGB to lcms2 too: through
// it into lcms2's own sRGB, every colour of a grid comes back within a level.
TEST(ICCReference, OwnSRGBProfileIsSRGBToLcms2) {
  // The profile comes from the program itself, so this test needs no installed files and has no
  // skip.
  const std::string& bytes = SRGBProfile();
  cmsHPROFILE in = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  ASSERT_NE(in, nullptr);
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  ASSERT_NE(t, nullptr);
  std::vector<std::array<uint8_t, 3>> colours;
  // Steps of 15 also reach 255 and give 18 levels, 5832 colours in all.
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 15) colours.push_back({uint8_t(r), uint8_t(g), uint8_t(b)});
  std::vector<std::array<uint8_t, 3>> ref(colours.size());
  cmsDoTransform(t, colours.data(), ref.data(), static_cast<cmsUInt32Number>(colours.size()));
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  for (size_t i = 0; i < colours.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      // Source and destination should both be sRGB, so the input itself is the expected output.
      // The first channel off by more than one level ends the test and names its input colour.
      ASSERT_LE(std::abs(int(colours[i][k]) - int(ref[i][k])), 1)
          << int(colours[i][0]) << "," << int(colours[i][1]) << "," << int(colours[i][2]);
    }
  }
}

}  // namespace
}  // namespace folivant::colorprofile
