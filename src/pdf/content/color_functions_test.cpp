/*
 * Runs the shading, function and calculator loaders on input at the edge of what they accept. The
 * first two tests write small PDF documents in memory and load objects from them by reference; the
 * calculator test passes program text straight to calculatorProgram. Expected values cover both
 * results and refusals.
 */
#include "pdf/content/color_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "platform/pdf/pdf_test_file.h"

namespace folivant::pdf {
namespace {

using platform::pdf::Document;
using platform::pdf::Value;

// A document of the given objects (bodies in PDF syntax), object 1 the catalog.
Document docOf(std::map<int, std::string> objects) {
  // Objects 1 and 2 are overwritten here, so the tests number their own objects from 3.
  objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[2] = "<< /Type /Pages /Kids [] /Count 0 >>";
  auto d = Document::FromBytes(platform::pdf::test_util::NumberedPDF(objects));
  EXPECT_TRUE(d.has_value());
  return std::move(*d);
}

// Length is taken from the data itself, so it stays right for binary streams of any size.
std::string streamObj(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

Value ref(int n) { return Value::Reference({n, 0}); }

// Built byte by byte because a string made from a literal would end at its first zero byte.
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

TEST(MeshShadings, PatchesTakeTheirCornersAndLatticesAreNotAligned) {
  // Type 6, 8-bit coordinates and gray. A fresh patch (flag 0) of 12 points
  // whose corners 0, 3, 6, 9 lie within 0..10 and whose other points lie at
  // (200, 200); then a continued patch (flag 1) of 8 points whose points 2
  // and 5 lie at (100, 0) and (100, 10), the rest at (200, 200).
  std::string patches;
  patches += bytes({0});
  const int fresh[12][2] = {{0, 0}, {200, 200}, {200, 200}, {10, 0}, {200, 200}, {200, 200},
                            {10, 10}, {200, 200}, {200, 200}, {0, 10}, {200, 200}, {200, 200}};
  for (auto& p : fresh) patches += bytes({p[0], p[1]});
  // The gray values of the four corners, in corner order.
  patches += bytes({0, 85, 170, 255});
  patches += bytes({1});
  const int cont[8][2] = {{200, 200}, {200, 200}, {100, 0}, {200, 200}, {200, 200}, {100, 10}, {200, 200}, {200, 200}};
  for (auto& p : cont) patches += bytes({p[0], p[1]});
  // A continued patch shares an edge with the one before, so it brings just two new colours.
  patches += bytes({255, 0});
  // Type 5, 4-bit coordinates and gray: two vertices in three bytes.
  const std::string lattice = bytes({0x00, 0x0F, 0xFF});
  Document doc = docOf({
      {3, streamObj("/ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                    "/BitsPerFlag 8 /Decode [0 255 0 255 0 1]",
                    patches)},
      {4, streamObj("/ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 4 /BitsPerComponent 4 "
                    "/VerticesPerRow 2 /Decode [0 15 0 15 0 1]",
                    lattice)},
      {5, streamObj("/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                    "/BitsPerFlag 8 /Decode [0 255 0 255]",
                    bytes({0, 0, 0, 0}))},
  });
  auto p = resolveShading(doc, ref(3));
  ASSERT_TRUE(p.has_value());
  // The box spans the corners of both patches; a single point at 200 taken into it would show up
  // here.
  EXPECT_EQ(*p->Bounds, (PDFBox{0, 0, 100, 10}));
  // The six half bytes read 0 0 0 and 15 15 15. The second vertex begins in the middle of byte 1,
  // so skipping to a byte boundary between vertices would lose it.
  auto l = resolveShading(doc, ref(4));
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(*l->Bounds, (PDFBox{0, 0, 15, 15}));
  // Two samples have no axis: the flat gradient of their mean, gray 0 and 1.
  ASSERT_EQ(l->Stops.size(), 2u);
  EXPECT_EQ(l->Stops.front().color.r, 0.5);
  EXPECT_FALSE(resolveShading(doc, ref(5)).has_value()) << "a Decode shorter than 2n + 4 gives no samples";
}

TEST(Functions, OutOfRangeSelectorsStayInside) {
  Document doc = docOf({
      {3, "<< /FunctionType 3 /Domain [0 1] /Bounds [0.2 0.4] /Functions [<< /FunctionType 2 /C0 [5] /C1 [5] >>] >>"},
      {4, streamObj("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [0] /BitsPerSample 8", "\xff")},
      {5, streamObj("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 16", "\xff\xff")},
      {6, "<< /FunctionType 2 /Domain [0 1] /Range [0 0.5] /C0 [0 0] /C1 [1 1] >>"},
  });
  auto st = loadPDFFunction(doc, ref(3));
  ASSERT_TRUE(st.has_value());
  // The inputs fall into intervals 0, 1 and 2, yet there is one subfunction, whose C0 and C1 are
  // both 5.
  for (double x : {0.0, 0.3, 0.9}) EXPECT_EQ((*st)({x}), std::vector<double>{5}) << x;
  auto empty = loadPDFFunction(doc, ref(4));
  ASSERT_TRUE(empty.has_value());
  // Two Range pairs make two outputs, both 0 because there are no samples.
  EXPECT_EQ((*empty)({0.5}), (std::vector<double>{0, 0}));
  auto shortData = loadPDFFunction(doc, ref(5));
  ASSERT_TRUE(shortData.has_value());
  // The two bytes hold only the first of four samples, 0xffff, which scales to 1.
  EXPECT_EQ((*shortData)({0}), std::vector<double>{1}) << "sample 0 is in the data";
  EXPECT_EQ((*shortData)({1}), std::vector<double>{0}) << "sample 3 lies beyond the data and reads 0";
  auto clamped = loadPDFFunction(doc, ref(6));
  ASSERT_TRUE(clamped.has_value());
  // The input 2 becomes 1 and gives {1, 1}; the single Range pair then limits only the first
  // output.
  EXPECT_EQ((*clamped)({2}), (std::vector<double>{0.5, 1})) << "inputs clamp to Domain, outputs with a pair to Range";
}

TEST(Calculator, IntegerOperatorsOnNaNAndEdgeCases) {
  struct Case {
    const char* program;
    int outputs;
    // Listed from the deepest value to the top of the stack.
    std::vector<double> want;
  };
  // In the NaN rows 1e308 times 10 overflows to infinity, and infinity minus itself is NaN. The
  // last rows reach past the stack: index then pushes 0, and dup on an empty stack leaves two
  // zeros.
  const Case cases[] = {
      {"{ -1 sqrt 0 ln }", 2, {0, std::log(1e-12)}},
      {"{ 1 0 div }", 1, {0}},
      {"{ 1e308 10 mul dup sub -1 and }", 1, {-9223372036854775808.0}},  // NaN reads as the smallest int64
      {"{ 1e308 10 mul dup sub dup ne }", 1, {1}},                       // ne is true with NaN
      {"{ 2.5 round -2.5 round }", 2, {3, -3}},
      {"{ 5 not 1 not 0 not }", 3, {-6, 0, 1}},
      {"{ 1 2 exch sub }", 1, {1}},
      {"{ 1 2 3 5 index }", 4, {1, 2, 3, 0}},
      {"{ dup }", 2, {0, 0}},
  };
  for (const Case& c : cases) {
    auto f = calculatorProgram(c.program, c.outputs);
    // A fatal check, because the next line dereferences f.
    ASSERT_TRUE(f.has_value()) << c.program;
    auto got = (*f)({});
    ASSERT_TRUE(got.has_value()) << c.program;
    ASSERT_EQ(got->size(), c.want.size()) << c.program;
    for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_NEAR((*got)[i], c.want[i], 1e-9) << c.program << " " << i;
  }
  // A program without any node is refused when loading, not when it is evaluated.
  EXPECT_FALSE(calculatorProgram("{ }", 1).has_value());
}

}  // namespace
}  // namespace folivant::pdf
