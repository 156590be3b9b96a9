// Whole packages against what a reader of their XML expects: one case per
// expectation file in tests/fixtures/idml/expected, written by
// tests/fixtures/idml/write_idml_expectations.py from the packages alone
// (transforms composed, curves measured, pages placed by their own
// transforms, colours looked up in the Graphic part). The packages are the
// public ones exported by a page-layout program plus two-page-master.idml
// (tests/fixtures/idml/make_idml_master_fixture.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json_value.h"
#include "document/json_value.h"
#include "idml/importer.h"
#include "base/test_paths.h"

namespace folivant::idml {
namespace {

namespace fs = std::filesystem;
using base::Json;

const fs::path kFixtures = fs::path(folivant::base::test_paths::SourceDir()) / "tests/fixtures/idml";

std::vector<fs::path> expectationFiles() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(kFixtures / "expected")) {
    if (e.path().extension() == ".json") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

Json readJson(const fs::path& p) {
  auto text = base::ReadFileLimit(p.string(), 16 << 20);
  EXPECT_TRUE(text.has_value()) << p;
  auto v = base::ParseJson(text ? *text : "null", 16 << 20);
  EXPECT_TRUE(v.has_value()) << p;
  return v ? *v : Json();
}

double num(const Json& o, const char* key) { return o.contains(key) && o[key].is_number() ? o[key].get<double>() : 0; }
std::string str(const Json& o, const char* key) {
  return o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : "";
}

// A colour of the document (its JSON, zero fields left out) equals the
// expected one: same space, same components, spot name and alternate.
bool sameColor(const Json& want, const Json& got) {
  if (want.is_null() || got.is_null()) return want.is_null() && got.is_null();
  if (str(want, "space") != str(got, "space") || str(want, "spot_name") != str(got, "spot_name")) return false;
  for (const char* k : {"r", "g", "b", "c", "m", "y", "k", "gray", "l", "a", "ab", "spot_tint"}) {
    if (std::abs(num(want, k) - num(got, k)) > 1e-6) return false;
  }
  if (want.contains("alternate")) return got.contains("alternate") && sameColor(want["alternate"], got["alternate"]);
  return true;
}

Json paintColor(const Json& node, const char* which) {
  const Json* payload = node.contains("shape") ? &node["shape"] : node.contains("line") ? &node["line"] : nullptr;
  if (payload == nullptr || !payload->contains(which)) return nullptr;
  const Json& p = (*payload)[which];
  return std::string(which) == "stroke" ? p["paint"]["color"] : p["color"];
}

// Finds, among `nodes`, an unused one of the expected kind and box (within
// 0.5 pt) whose colours and children match too.
bool matchItems(const Json& want, const Json& nodes, std::string& why);

bool matches(const Json& want, const Json& node, std::string& why) {
  if (str(node, "type") != str(want, "kind")) return false;
  const Json& b = node["bounds"];
  const Json& wb = want["bounds"];
  double got[4] = {num(b, "X"), num(b, "Y"), num(b, "W"), num(b, "H")};
  for (int i = 0; i < 4; ++i) {
    if (std::abs(got[i] - wb[i].get<double>()) > 0.5) return false;
  }
  for (const char* which : {"fill", "stroke"}) {
    if (!want.contains(which)) continue;
    if (!sameColor(want[which], paintColor(node, which))) {
      why = str(want, "self") + " " + which + ": want " + want[which].dump() + ", got " + paintColor(node, which).dump();
      return false;
    }
  }
  if (want.contains("children")) {
    if (!node.contains("group")) return false;
    return matchItems(want["children"], node["group"]["children"], why);
  }
  return true;
}

bool matchItems(const Json& want, const Json& nodes, std::string& why) {
  if (want.size() != nodes.size()) {
    why = "want " + std::to_string(want.size()) + " items, got " + std::to_string(nodes.size());
    return false;
  }
  std::vector<bool> used(nodes.size());
  for (const Json& w : want) {
    bool found = false;
    for (std::size_t i = 0; i < nodes.size() && !found; ++i) {
      if (used[i] || !matches(w, nodes[i], why)) continue;
      used[i] = found = true;
    }
    if (!found) {
      if (why.empty()) why = "no node like " + w.dump();
      return false;
    }
  }
  return true;
}

// The first `n` code points of UTF-8 text.
std::string firstChars(const std::string& s, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  return s.substr(0, i);
}

int64_t visibleChars(const std::string& s) {
  int64_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) == 0x80) continue;
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
    // U+00A0 and U+2028/U+2029 are white space too (Python's isspace).
    if (s.compare(i, 2, "\xC2\xA0") == 0 || s.compare(i, 3, "\xE2\x80\xA8") == 0 ||
        s.compare(i, 3, "\xE2\x80\xA9") == 0) {
      continue;
    }
    ++n;
  }
  return n;
}

TEST(IdmlPackages, MatchWhatTheirXMLSays) {
  std::vector<fs::path> files = expectationFiles();
  ASSERT_GE(files.size(), 17u);
  for (const fs::path& file : files) {
    Json want = readJson(file);
    const std::string package = want["package"].get<std::string>();
    SCOPED_TRACE(package);
    ImportOptions options;
    options.FlattenUnsupported = options.ResolveLinks = true;
    auto r = ImportFile((kFixtures / package).string(), options);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    Json doc = document::ToJsonValue(r->document);
    const ImportReport& report = r->report;

    // Pages, and on each exactly the items a reader finds there.
    const Json& pages = doc["pages"];
    ASSERT_EQ(pages.is_null() ? 0u : pages.size(), want["pages"].size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const Json& wp = want["pages"][i];
      SCOPED_TRACE("page " + str(wp, "self"));
      EXPECT_NEAR(num(pages[i], "width"), num(wp, "width"), 0.05);
      EXPECT_NEAR(num(pages[i], "height"), num(wp, "height"), 0.05);
      std::string why;
      EXPECT_TRUE(matchItems(wp["items"], pages[i]["nodes"], why)) << why << "\n" << pages[i]["nodes"].dump();
    }
    int64_t outside = std::count_if(report.Warnings.begin(), report.Warnings.end(), [](const std::string& w) {
      return w.ends_with("is outside all pages and was skipped");
    });
    EXPECT_EQ(outside, static_cast<int64_t>(want["outside"].size()));

    // Stories: text from the start, every visible character, text colours.
    for (const auto& [self, ws] : want["stories"].items()) {
      SCOPED_TRACE("story " + self);
      const Json& story = doc["stories"][sanitizeID(self)];
      ASSERT_TRUE(story.is_object());
      std::string text;
      std::vector<Json> colors;
      if (story.contains("paragraphs")) {
        for (const Json& p : story["paragraphs"]) {
          for (const Json& run : p["runs"]) {
            text += run["text"].get<std::string>();
            if (!run.contains("overrides")) continue;
            for (const char* k : {"fill_color", "stroke_color"}) {
              if (run["overrides"].contains(k)) colors.push_back(run["overrides"][k]);
            }
          }
        }
      }
      EXPECT_EQ(firstChars(text, 40), ws["start"].get<std::string>());
      EXPECT_EQ(visibleChars(text), ws["visible"].get<int64_t>());
      for (const Json& c : ws["colors"]) {
        EXPECT_TRUE(std::any_of(colors.begin(), colors.end(), [&](const Json& g) { return sameColor(c, g); }))
            << c.dump();
      }
      for (const Json& g : colors) {
        EXPECT_TRUE(std::any_of(ws["colors"].begin(), ws["colors"].end(), [&](const Json& c) { return sameColor(c, g); }))
            << g.dump();
      }
    }
  }
}

}  // namespace
}  // namespace folivant::idml
