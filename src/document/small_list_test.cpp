/*
 * Drives a SmallList and an optional vector through one chain of steps and compares them after
 * each. A step starts from the state the last one left, so the order of steps decides whether
 * elements lie in place or on the heap. Two further tests look at the address of a single element,
 * and at a document whose absent, empty and filled lists go to JSON and back.
 */
#include "document/small_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/document.h"
#include "document/json.h"

namespace folivant::document {
namespace {

using Model = std::optional<std::vector<std::string>>;

// Texts past std::string's inline room, so a lost or doubled element shows.
std::string item(int i) { return "element number " + std::to_string(i) + " of a list, long enough for the heap"; }

// A failed ASSERT leaves only this helper, so the caller goes on to its next step; the trace puts
// the step's name on each failure reported here.
void expectSame(const SmallList<std::string>& got, const Model& want, const std::string& step) {
  SCOPED_TRACE(step);
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!want) return;
  ASSERT_EQ(got->size(), want->size());
  EXPECT_EQ(got->empty(), want->empty());
  for (std::size_t i = 0; i < want->size(); ++i) EXPECT_EQ((*got)[i], (*want)[i]) << i;
  // The loop above goes through operator[]; this one walks begin() to end(), and n must stop at
  // the same size.
  std::size_t n = 0;
  for (const std::string& s : *got) EXPECT_EQ(s, (*want)[n++]);
  EXPECT_EQ(n, want->size());
}

// Every operation the document model uses, applied to a SmallList and to
// the optional vector it stands for, compared after each step: in place,
// moved to the heap and back, copied and moved in each of those states.
TEST(SmallListTest, ActsAsAnOptionalVector) {
  SmallList<std::string> got;
  Model want;
  expectSame(got, want, "new");

  struct Step {
    const char* name;
    void (*onList)(SmallList<std::string>&);
    void (*onModel)(Model&);
  };
  // The second push moves the list to a heap block of 2. Pushing the list's own front then finds
  // it full and grows it to 4 while the argument still names an element of the old block; that
  // push must stay on a full list to cover this case. The lambdas capture nothing, which lets them
  // convert to Step's plain function pointers.
  const Step steps[] = {
      {"push onto absent", [](auto& l) { l.push_back(item(1)); },
       [](Model& m) { m.emplace().push_back(item(1)); }},
      {"copy one", [](auto& l) { l = SmallList<std::string>(l); }, [](Model&) {}},
      {"move one", [](auto& l) { l = std::move(SmallList<std::string>(l)); }, [](Model&) {}},
      {"push second", [](auto& l) { l->push_back(item(2)); }, [](Model& m) { m->push_back(item(2)); }},
      {"push own element", [](auto& l) { l->push_back(l->front()); },
       [](Model& m) { m->push_back(m->front()); }},
      {"emplace back", [](auto& l) { l->emplace_back(3, 'x'); }, [](Model& m) { m->emplace_back(3, 'x'); }},
      {"copy several",
       [](auto& l) {
         // c is a named list, so this runs copy assignment; "copy one" assigns a temporary and
         // ends in move assignment.
         SmallList<std::string> c(l);
         l = c;
       },
       [](Model&) {}},
      {"move several",
       [](auto& l) {
         // The move hands over the heap block itself and leaves l present with capacity 1, so l no
         // longer frees the block that moved now owns.
         SmallList<std::string> moved(std::move(l));
         EXPECT_TRUE(l.has_value());
         EXPECT_TRUE(l.empty());
         l = std::move(moved);
       },
       [](Model&) {}},
      {"pop back", [](auto& l) { l->pop_back(); }, [](Model& m) { m->pop_back(); }},
      {"assign a vector", [](auto& l) { l = std::vector<std::string>{item(4)}; },
       [](Model& m) { m = std::vector<std::string>{item(4)}; }},
      {"reserve", [](auto& l) { l->reserve(9); }, [](Model& m) { m->reserve(9); }},
      {"self-assign", [](auto& l) { l = *&l; }, [](Model&) {}},
      {"clear", [](auto& l) { l->clear(); }, [](Model& m) { m->clear(); }},
      {"copy present empty", [](auto& l) { l = SmallList<std::string>(l); }, [](Model&) {}},
      {"emplace", [](auto& l) { l.emplace().push_back(item(5)); },
       [](Model& m) { m.emplace().push_back(item(5)); }},
      {"reset", [](auto& l) { l.reset(); }, [](Model& m) { m.reset(); }},
      {"copy absent", [](auto& l) { l = SmallList<std::string>(l); }, [](Model&) {}},
      {"assign an empty vector", [](auto& l) { l = std::vector<std::string>{}; },
       [](Model& m) { m = std::vector<std::string>{}; }},
      {"null", [](auto& l) { l = std::nullopt; }, [](Model& m) { m = std::nullopt; }},
  };
  for (const Step& s : steps) {
    s.onList(got);
    s.onModel(want);
    expectSame(got, want, s.name);
  }
}

// The characters of item(1) lie on the heap either way. What must lie inside the list is the
// std::string object, so its address is held between &l and &l + 1.
TEST(SmallListTest, OneElementTakesNoHeapBlock) {
  SmallList<std::string> l;
  l.push_back(item(1));
  EXPECT_EQ(l.data(), &l.front());
  EXPECT_GE(reinterpret_cast<const char*>(l.data()), reinterpret_cast<const char*>(&l));
  EXPECT_LT(reinterpret_cast<const char*>(l.data()), reinterpret_cast<const char*>(&l + 1));
  EXPECT_THROW(SmallList<std::string>().value(), std::bad_optional_access);
}

// A story's lists in JSON as the optional vectors they replace: null, [],
// one element and several, back to the same document. (Lists of the wrong
// kind: json_test's malformed input.)
TEST(SmallListTest, StoryListsReadAndWriteAsLists) {
  Document d = NewDocument("t");
  Story& absent = d.stories["s-absent"];
  absent.id = "s-absent";
  Story& one = d.stories["s-one"];
  one.id = "s-one";
  one.paragraphs.emplace().emplace_back().runs.emplace().push_back(document::Run{"line", "c1", std::nullopt});
  Story& many = d.stories["s-many"];
  many.id = "s-many";
  for (int p = 0; p < 3; ++p) {
    // Adding through -> makes the absent list present, so no emplace() is needed first. The next
    // emplace_back may move the paragraphs, so para is used only within this pass.
    Paragraph& para = many.paragraphs->emplace_back();
    para.style_ref = "p" + std::to_string(p);
    if (p == 1) continue;  // no runs: null
    para.runs.emplace();
    for (int r = 0; r < p; ++r) para.runs->push_back(document::Run{item(r), {}, std::nullopt});
  }

  auto text = ToJSON(d);
  ASSERT_TRUE(text.has_value()) << text.error().Message();
  EXPECT_NE(text->find(R"("s-absent":{"id":"s-absent","paragraphs":null})"), std::string::npos);
  EXPECT_NE(text->find(R"("s-many":{"id":"s-many","paragraphs":[{"style_ref":"p0","runs":[]},)"
                       R"({"style_ref":"p1","runs":null},{"style_ref":"p2","runs":[{"text":")"),
            std::string::npos);
  EXPECT_NE(text->find(R"("s-one":{"id":"s-one","paragraphs":[{"runs":[{"text":"line","style_ref":"c1"}]}]})"),
            std::string::npos);

  auto back = FromJSON<Document>(*text);
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  auto again = ToJSON(*back);
  ASSERT_TRUE(again.has_value());
  // A null list that came back as [] would make the two texts differ.
  EXPECT_EQ(*again, *text);
  const Story& read = back->stories.at("s-many");
  ASSERT_EQ(read.paragraphs->size(), 3u);
  EXPECT_FALSE((*read.paragraphs)[1].runs.has_value());
  EXPECT_EQ((*read.paragraphs)[2].runs->back().text, item(1));

}

}  // namespace
}  // namespace folivant::document
