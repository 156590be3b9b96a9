// The faces a renderer hands out: the same ones page after page on one
// thread, so the texts a page lays out are shared by the next.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/context.h"
#include "canvas/text.h"
#include "pdf/render/fonts.h"
#include "pdf/render/render_test_util.h"
#include "pdf/render/renderer.h"
#include "template/template.h"

namespace folivant::pdf {
namespace {

template <class F>
void onThread(F f) {
  std::thread(f).join();
}

canvas::RGBA rgba(uint8_t r) { return canvas::RGBA{r, 0, 0, 255}; }

TEST(RendererFaces, SameFaceForSameArgumentsOnOneThread) {
  onThread([] {
    testing::DejaVuRenderer d;
    const Renderer r = d.r.forTemplate(tmpl::Template{});
    auto sans = d.svc->GetFontFamily("DejaVu Sans");
    auto serif = d.svc->GetFontFamily("DejaVu Serif");
    ASSERT_TRUE(sans && serif);
    const auto face = r.faceOf(*sans, 10, canvas::FontRegular, rgba(0));
    EXPECT_EQ(face->Size, (*sans)->Face(10).Size);
    EXPECT_EQ(r.faceOf(*sans, 10, canvas::FontRegular, rgba(0)), face);
    const Renderer copy = r;  // copies share their faces
    EXPECT_EQ(copy.faceOf(*sans, 10, canvas::FontRegular, rgba(0)), face);
    struct differ {
      const char* what;
      std::shared_ptr<const canvas::FontFace> got;
    };
    const std::vector<differ> others = {
        {"family", r.faceOf(*serif, 10, canvas::FontRegular, rgba(0))},
        {"size", r.faceOf(*sans, 11, canvas::FontRegular, rgba(0))},
        {"style", r.faceOf(*sans, 10, canvas::FontBold, rgba(0))},
        {"colour", r.faceOf(*sans, 10, canvas::FontRegular, rgba(1))},
        {"renderer", d.r.forTemplate(tmpl::Template{}).faceOf(*sans, 10, canvas::FontRegular, rgba(0))},
    };
    for (const differ& o : others) EXPECT_NE(o.got, face) << o.what;
    std::shared_ptr<const canvas::FontFace> elsewhere;
    std::thread([&] { elsewhere = r.faceOf(*sans, 10, canvas::FontRegular, rgba(0)); }).join();
    EXPECT_NE(elsewhere, face);
  });
}

// The faces go with the renderer's last copy while the thread lives on,
// and a thread keeps no more than kThreadFaces of them.
TEST(RendererFaces, BoundedAndGoneWithTheRenderer) {
  onThread([] {
    testing::DejaVuRenderer d;
    auto sans = d.svc->GetFontFamily("DejaVu Sans");
    ASSERT_TRUE(sans);
    std::vector<std::weak_ptr<const canvas::FontFace>> watch;
    {
      const Renderer r = d.r.forTemplate(tmpl::Template{});
      for (size_t i = 0; i < 3 * Renderer::kThreadFaces; ++i) {
        watch.push_back(r.faceOf(*sans, 1 + static_cast<double>(i), canvas::FontRegular, rgba(0)));
      }
      size_t alive = 0;
      for (const auto& w : watch) alive += w.expired() ? 0 : 1;
      EXPECT_GT(alive, 0u);
      EXPECT_LE(alive, Renderer::kThreadFaces);
    }
    for (const auto& w : watch) EXPECT_TRUE(w.expired());
  });
}

std::vector<std::shared_ptr<const canvas::Text>> texts(const std::vector<canvas::Layer>& layers) {
  std::vector<std::shared_ptr<const canvas::Text>> out;
  for (const canvas::Layer& l : layers) {
    if (l.text) out.push_back(l.text);
  }
  return out;
}

models::Element textElement() {
  models::Element e = models::NewElement("text", "x1");
  e.Size = {80, 10};
  e.Content = "Invoice total";
  e.Style.FontFamily = "DejaVu Sans";
  e.Style.Color = "#112233";
  return e;
}

models::Element tableElement() {
  models::Element e = models::NewElement("table", "t1");
  e.Size = {100, 30};
  e.Columns = {{"Item", "item", 1, ""}, {"Qty", "qty", 1, ""}};
  e.Rows = {{{"item", "a"}, {"qty", "1"}}, {{"item", "b"}, {"qty", "1"}}};
  e.Style.FontFamily = "DejaVu Sans";
  return e;
}

// The texts a page lays out are found, shared, by the next page drawn on
// the thread with the same renderer while the last page is still held;
// another renderer gets copies of its own, alike in content.
TEST(RendererFaces, NextPageSharesTheTextsOfTheLast) {
  for (const models::Element& e : {textElement(), tableElement()}) {
    onThread([&e] {
      testing::DejaVuRenderer d;
      const Renderer r = d.r.forTemplate(tmpl::Template{});
      const auto first = texts(testing::drawElement(r, e));
      const auto second = texts(testing::drawElement(r, e));
      ASSERT_FALSE(first.empty());
      ASSERT_EQ(second.size(), first.size());
      for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(second[i], first[i]) << e.Type << " " << i;
      const auto other = texts(testing::drawElement(d.r.forTemplate(tmpl::Template{}), e));
      ASSERT_EQ(other.size(), first.size());
      for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_NE(other[i], first[i]) << e.Type << " " << i;
        EXPECT_EQ(other[i]->Content, first[i]->Content) << e.Type << " " << i;
      }
    });
  }
}


// A page's texts are held for the next page drawn on the thread, which
// shares them though the last page is gone; they go with the renderer.
TEST(RendererFaces, TextsHeldForTheNextPage) {
  onThread([] {
    testing::DejaVuRenderer d;
    models::Page page;
    page.Elements = {textElement(), tableElement()};
    page.Elements[1].ID = "t2";
    page.Elements[1].Position = {0, 50};
    const models::PageSettings settings;
    std::vector<std::weak_ptr<const canvas::Text>> watch;
    {
      const Renderer r = d.r.forTemplate(tmpl::Template{});
      auto drawPage = [&] {
        canvas::Canvas c(210, testing::kA4Height);
        canvas::Context ctx(c);
        EXPECT_TRUE(r.RenderPage(ctx, page, settings, 0, 1, "t", nullptr, nullptr));
        return texts(c.Layers().at(0));
      };
      for (const auto& t : drawPage()) watch.push_back(t);
      ASSERT_GT(watch.size(), 2u);
      const auto second = drawPage();
      ASSERT_EQ(second.size(), watch.size());
      for (size_t i = 0; i < second.size(); ++i) EXPECT_EQ(second[i], watch[i].lock()) << i;
    }
    for (const auto& w : watch) EXPECT_TRUE(w.expired());
  });
}

}  // namespace
}  // namespace folivant::pdf
