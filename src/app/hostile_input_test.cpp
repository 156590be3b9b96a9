// Small hostile files, made here, against every reader they aim at: each
// must end promptly with the drawing, the skip or the refusal named below.
// A case that hangs fails by the test's time limit; none is timed here
// (bench/ measures the huge circle).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "app/cli.h"
#include "base/context.h"
#include "base/files.h"
#include "canvas/raster/rasterizer.h"
#include "canvas/scene.h"
#include "canvas/svg/svg_reader.h"
#include "datasource/datasource.h"
#include "fontpkg/index.h"
#include "platform/zip/zip_writer.h"
#include "template/folv.h"

namespace folivant::app {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, std::string_view data, mode_t mode = 0600) {
  ASSERT_TRUE(base::WriteFileAtomic(p, data, {.mode = mode}));
}

void fifo(const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p; }

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode;
}

// A folder of n files that are no fonts (the index lists them and reads
// nothing from them), named a00.ttf, a01.ttf, ...
void notFonts(const fs::path& dir, int n) {
  fs::create_directories(dir);
  for (int i = 0; i < n; ++i) write(dir / ("a" + std::to_string(100 + i).substr(1) + ".ttf"), "not a font");
}

// The pixel at the middle of a drawing of doc at 150 dpi (a preview's).
platform::image::Pixel middlePixel(const std::string& doc) {
  canvas::SVGResult r = canvas::ParseSVG(doc);
  EXPECT_FALSE(r.err) << r.err->Message();
  if (!r.canvas) return {};
  auto img = canvas::raster::Draw(*r.canvas, canvas::Resolution::DPI(150));
  EXPECT_TRUE(img) << img.error().Message();
  if (!img) return {};
  return img->At(img->Width() / 2, img->Height() / 2);
}

std::string svgError(const std::string& doc) {
  canvas::SVGResult r = canvas::ParseSVG(doc);
  return r.err ? r.err->Message() : "";
}

std::string openSource(const std::string& type, const fs::path& path) {
  datasource::SourceConfig c;
  c.type = type;
  c.path = path.string();
  auto src = datasource::OpenContext(base::Context::Background(), c);
  return src ? "" : src.error().Message();
}

std::string deepJSON(int depth) {
  return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

TEST(HostileInput, EndsPromptlyWithTheNamedOutcome) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> check;
  };
  const std::string circle =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="40mm" height="30mm" viewBox="0 0 40 30">)"
      R"(<circle cx="20" cy="15" r="12e12" fill="#ff0000" stroke="#0000ff" stroke-width="4"/></svg>)";
  const Case cases[] = {
      {"a circle of radius 12e12 filled and stroked draws the fill where the target lies",
       [&](const fs::path&) {
         const platform::image::Pixel p = middlePixel(circle);
         EXPECT_EQ(p.R, 255);
         EXPECT_EQ(p.B, 0);
         EXPECT_EQ(p.A, 255);
       }},
      {"the same circle seen at its rim draws the stroke across the target",
       [&](const fs::path&) {
         // The rim passes through the middle of the target: half fill, half
         // stroke, some of each within the stroke's width of the middle.
         std::string rim = circle;
         rim.replace(rim.find(R"(cx="20")"), 7, R"(cx="-11999999999980")");
         const platform::image::Pixel p = middlePixel(rim);
         EXPECT_EQ(p.A, 255);
         EXPECT_GT(p.B, 0);
       }},
      {"the circle's rim inside a nested viewport, under a clip path and blended is cut to what they show",
       [&](const fs::path&) {
         // Both cut the circle's fill and stroke to a 20 x 20 square around
         // the middle, which the rim crosses.
         const std::string shape =
             R"(<circle cx="-11999999999980" cy="15" r="12e12" fill="#ff0000" stroke="#0000ff" stroke-width="4")";
         std::string nested = circle;
         nested.replace(nested.find("<circle"), nested.find("</svg>") - nested.find("<circle"),
                        R"x(<svg x="10" y="5" width="20" height="20"><g transform="translate(-10 -5)">)x" + shape +
                            "/></g></svg>");
         std::string clipped = circle;
         clipped.replace(clipped.find("<circle"), clipped.find("</svg>") - clipped.find("<circle"),
                         R"x(<clipPath id="c"><rect x="10" y="5" width="20" height="20"/></clipPath>)x" + shape +
                             R"x( clip-path="url(#c)"/>)x");
         // And blended in an isolated group, whose backdrop is cut to the
         // drawing's box before its area is computed.
         std::string blended = circle;
         blended.replace(blended.find("<circle"), blended.find("</svg>") - blended.find("<circle"),
                         R"x(<g style="isolation:isolate"><rect width="40" height="30" fill="#808080"/>)x" + shape +
                             R"x( style="mix-blend-mode:multiply"/></g>)x");
         for (const std::string& doc : {nested, clipped, blended}) {
           const platform::image::Pixel p = middlePixel(doc);
           EXPECT_EQ(p.A, 255) << doc;
           EXPECT_GT(p.B, 0) << doc;
         }
       }},
      {"a clip path that is itself huge, over a huge stroked shape, is cut to what it can show",
       [&](const fs::path&) {
         // The stroked rim of the circle crosses the middle of the target;
         // the clip keeps the top third (a circle of radius 12e12 whose
         // lowest point is y = 10, or a square of side 2e12 whose lower
         // edge is). Both are drawn there and nowhere below.
         const std::string shape =
             R"(<circle cx="-11999999999980" cy="15" r="12e12" fill="#ff0000" stroke="#0000ff" stroke-width="4")"
             R"x( clip-path="url(#c)"/>)x";
         for (const std::string clip : {R"(<circle cx="20" cy="-11999999999990" r="12e12"/>)",
                                        R"(<rect x="-1e12" y="-1999999999990" width="2e12" height="2e12"/>)"}) {
           std::string doc = circle;
           doc.replace(doc.find("<circle"), doc.find("</svg>") - doc.find("<circle"),
                       "<clipPath id=\"c\">" + clip + "</clipPath>" + shape);
           canvas::SVGResult r = canvas::ParseSVG(doc);
           ASSERT_FALSE(r.err) << r.err->Message();
           auto img = canvas::raster::Draw(*r.canvas, canvas::Resolution::DPI(150));
           ASSERT_TRUE(img) << img.error().Message();
           const int w = img->Width(), h = img->Height();
           EXPECT_EQ(img->At(w / 4, h / 6).R, 255) << clip;  // the fill, inside the clip
           EXPECT_EQ(img->At(w / 2, h / 6).B, 255) << clip;  // the stroke, inside the clip
           EXPECT_EQ(img->At(w / 4, h / 2).A, 0) << clip;    // clipped away
           EXPECT_EQ(img->At(w / 2, h / 2).A, 0) << clip;
         }
       }},
      {"a gradient stroke on a huge shape is outlined only where the drawing shows it",
       [](const fs::path&) {
         // The stroke's outline is built for its gradient (stretched over
         // the ellipse's box); the rim of an ellipse 2.4e13 wide crosses the
         // middle of the target (and a glyph at a font size of 1e34 would be
         // flattened the same way).
         const std::string doc =
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="40mm" height="30mm" viewBox="0 0 40 30">)"
             R"(<linearGradient id="g"><stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f"/>)"
             R"x(</linearGradient><ellipse cx="-11999999999980" cy="15" rx="12e12" ry="6e12" fill="none" stroke="url(#g)")x"
             R"( stroke-width="4"/></svg>)";
         canvas::SVGResult r = canvas::ParseSVG(doc);
         ASSERT_FALSE(r.err) << r.err->Message();
         auto img = canvas::raster::Draw(*r.canvas, canvas::Resolution::DPI(150));
         ASSERT_TRUE(img) << img.error().Message();
         const int w = img->Width(), h = img->Height();
         EXPECT_EQ(img->At(w / 2, h / 2).A, 255);  // on the rim
         EXPECT_EQ(img->At(w / 4, h / 2).A, 0);    // inside, not filled
         EXPECT_EQ(img->At(3 * w / 4, h / 2).A, 0);
       }},
      {"clip paths nested over many shapes stop at the clip budget with its error",
       [](const fs::path&) {
         // 200 shapes of 400 corners each, under 64 nested clips by a circle
         // they all cross: each level would cut every shape again.
         std::string star = "M0 0";
         for (int i = 1; i < 400; ++i) star += (i % 2 ? "L3 " : "L0 ") + std::to_string(i * 0.01);
         std::string doc = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40mm" height="30mm" viewBox="0 0 40 30">)"
                           R"(<defs><clipPath id="c"><circle cx="20" cy="15" r="14"/></clipPath>)"
                           R"(<path id="s" fill="red" d=")" + star + R"("/></defs>)";
         std::string body;
         for (int i = 0; i < 200; ++i) {
           body += "<use href=\"#s\" x=\"" + std::to_string(i % 20 * 2) + "\" y=\"" + std::to_string(i / 20 * 3) + "\"/>";
         }
         for (int i = 0; i < 64; ++i) body = "<g clip-path=\"url(#c)\">" + body + "</g>";
         const std::string msg = svgError(doc + body + "</svg>");
         EXPECT_TRUE(msg.starts_with(canvas::kSVGTooMuchClipping)) << msg.substr(0, 80);
       }},
      {"a stroked polyline of a million vertices draws its stroke",
       [](const fs::path&) {
         // A wave across the drawing in steps far shorter than the stroke
         // is wide: its outline overlaps itself millions of times.
         std::string d = "M0 1500l";
         d.reserve(8 << 20);
         int y = 0;
         for (int i = 1; i < 1000000; ++i) {
           const int next = static_cast<int>(std::lround(1200 * std::sin(i * 2 * M_PI / 100000)));
           d += (i % 2 ? "1 " : "0 ") + std::to_string(next - y) + " ";
           y = next;
         }
         const std::string doc =
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="40mm" height="30mm" viewBox="0 0 500000 3000")"
             R"( preserveAspectRatio="none"><path fill="none" stroke="#000" stroke-width="60" d=")" +
             d + R"("/></svg>)";
         canvas::SVGResult r = canvas::ParseSVG(doc);
         ASSERT_FALSE(r.err) << r.err->Message();
         auto img = canvas::raster::Draw(*r.canvas, canvas::Resolution::DPI(150));
         ASSERT_TRUE(img) << img.error().Message();
         // Drawn across the whole drawing: every column has some coverage;
         // the top corner, above the wave's crests, none.
         for (int x = 0; x < img->Width(); ++x) {
           int most = 0;
           for (int y = 0; y < img->Height(); ++y) most = std::max<int>(most, img->At(x, y).A);
           EXPECT_GT(most, 0) << "column " << x;
         }
         EXPECT_EQ(img->At(img->Width() - 1, 0).A, 0);
       }},
      {"a FIFO in a font folder is skipped and named (plain and batched reads)",
       [](const fs::path& dir) {
         for (int others : {0, 20}) {
           const fs::path fonts = dir / ("fonts" + std::to_string(others));
           notFonts(fonts, others);
           fifo(fonts / "pipe.ttf");
           fontpkg::FontIndex index({fonts});
           (void)index.Faces();
           EXPECT_EQ(index.SkippedFiles(), std::vector<std::string>{(fonts / "pipe.ttf").string()}) << others;
         }
       }},
      {"a FIFO as the font index cache is not read, and rebuilt as a private file",
       [](const fs::path& dir) {
         notFonts(dir / "fonts", 2);
         fifo(dir / "cache");
         fontpkg::FontIndex index({dir / "fonts"}, dir / "cache");
         EXPECT_EQ(index.FontFiles().size(), 2u);
         (void)index.Faces();  // the cache is written once the faces are read
         EXPECT_TRUE(S_ISREG(modeOf(dir / "cache")));
         EXPECT_EQ(modeOf(dir / "cache") & 0777, 0600u);
       }},
      {"a world-writable font index cache is not trusted, and rebuilt at 0600",
       [](const fs::path& dir) {
         notFonts(dir / "fonts", 2);
         {
           fontpkg::FontIndex first({dir / "fonts"}, dir / "cache");
           (void)first.Faces();
         }
         ASSERT_EQ(::chmod((dir / "cache").c_str(), 0666), 0);
         fontpkg::FontIndex index({dir / "fonts"}, dir / "cache");
         (void)index.Faces();
         EXPECT_EQ(modeOf(dir / "cache") & 0777, 0600u);
       }},
      {"a FIFO or a device as a CSV source is refused",
       [](const fs::path& dir) {
         fifo(dir / "data.csv");
         EXPECT_EQ(openSource("csv", dir / "data.csv"),
                   "read csv: \"" + (dir / "data.csv").string() + "\" is not a regular file");
         EXPECT_EQ(openSource("csv", "/dev/zero"), "read csv: \"/dev/zero\" is not a regular file");
         EXPECT_EQ(openSource("json", "/dev/zero"), "read json: \"/dev/zero\" is not a regular file");
       }},
      {"an SVG internal entity is drawn expanded",
       [](const fs::path&) {
         canvas::SVGResult r = canvas::ParseSVG(
             "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY company \"ACME Ltd\">\n]>\n"
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"10\">"
             "<text x=\"1\" y=\"8\">&company; &amp; co</text></svg>");
         ASSERT_FALSE(r.err) << r.err->Message();
         const std::string replay = canvas::ReplayJson(*r.canvas);
         EXPECT_NE(replay.find("ACME Ltd \\u0026 co"), std::string::npos) << replay;
       }},
      {"billion laughs is refused at the expansion budget",
       [](const fs::path&) {
         std::string doc = "<!DOCTYPE svg [<!ENTITY l0 \"lol\">";
         for (int i = 1; i <= 9; ++i) {
           doc += "<!ENTITY l" + std::to_string(i) + " \"";
           for (int k = 0; k < 10; ++k) doc += "&l" + std::to_string(i - 1) + ";";
           doc += "\">";
         }
         doc += "]><svg width=\"10\" height=\"10\"><text>&l9;</text></svg>";
         EXPECT_NE(svgError(doc).find("entities expand to more than 1048576 characters"), std::string::npos)
             << svgError(doc);
         EXPECT_NE(svgError("<!DOCTYPE svg [<!ENTITY a \"&a;\">]><svg><text>&a;</text></svg>")
                       .find("entities nested more than 16 deep"),
                   std::string::npos);
       }},
      {"a record nested 100,000 deep is refused for its depth",
       [](const fs::path& dir) {
         write(dir / "deep.json", "{\"a\":" + deepJSON(100000) + "}");
         auto rec = readCLIData((dir / "deep.json").string(), nullptr);
         ASSERT_FALSE(rec);
         EXPECT_NE(rec.error().Message().find("The data is nested deeper than 10000 levels."), std::string::npos)
             << rec.error().Message();
         write(dir / "source.json", "[" + deepJSON(10001) + "]");
         EXPECT_EQ(openSource("json", dir / "source.json"),
                   "read json: the data is nested deeper than 10000 levels");
       }},
      {"a .folv holding two template.json entries is refused",
       [](const fs::path&) {
         std::string zip;
         platform::zip::Writer w([&](std::string_view b) {
           zip.append(b);
           return base::Ok();
         });
         ASSERT_TRUE(w.Add("template.json", platform::zip::Method::kStore, "{}"));
         ASSERT_TRUE(w.Add("template.json", platform::zip::Method::kStore, "{\"id\":\"other\"}"));
         ASSERT_TRUE(w.Finish());
         std::istringstream in(zip);
         auto t = tmpl::ReadFolv(in);
         ASSERT_FALSE(t);
         EXPECT_EQ(t.error().Message(), "folv package holds the entry \"template.json\" twice");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = base::MakeTempDir(fs::temp_directory_path(), "hostile-*");
    ASSERT_TRUE(dir) << dir.error().Message();
    c.check(*dir);
    std::error_code ec;
    fs::remove_all(*dir, ec);
  }
}

}  // namespace
}  // namespace folivant::app
