// Whole packages against what a reader of their XML expects: one case per
// expectation file in tests/fixtures/idml/expected, written by
// tests/fixtures/idml/write_idml_expectations.py from the packages alone
// (transforms composed, curves measured, pages placed by their own
// transforms or, without bounds, by the document's page size and the
// spread's binding, colours looked up in the Graphic part, items back to
// front as written, anchored and pasted-in items, tables and footnotes as
// text). The packages are the public ones exported by a page-layout program
// plus two-page-master.idml (tests/fixtures/idml/make_idml_master_fixture.py).
// With FOLIVANT_IDML_EXPECTED set, the cases are the expectation files in
// that folder instead: idml_shared_packages_cli_test writes them there, when
// the test runs, for the public packages of the shared fixtures, which are
// not copied into this tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

fs::path expectationDir() {
  const char* dir = std::getenv("FOLIVANT_IDML_EXPECTED");
  return dir != nullptr && *dir != 0 ? fs::path(dir) : kFixtures / "expected";
}

std::vector<fs::path> expectationFiles() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(expectationDir())) {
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

// The nodes are the expected ones in the same order, back to front, each of
// the expected kind and box (within 0.5 pt) with matching colours and
// children, and each node's z_index is its position.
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
  const std::size_t got = nodes.is_null() ? 0 : nodes.size();
  if (want.size() != got) {
    why = "want " + std::to_string(want.size()) + " items, got " + std::to_string(got);
    return false;
  }
  for (std::size_t i = 0; i < got; ++i) {
    if (!matches(want[i], nodes[i], why)) {
      if (why.empty()) why = "item " + std::to_string(i) + ": want " + want[i].dump();
      return false;
    }
    if (num(nodes[i], "z_index") != static_cast<double>(i)) {
      why = "item " + std::to_string(i) + " has z_index " + nodes[i]["z_index"].dump();
      return false;
    }
  }
  return true;
}

// Every node, groups' children included.
void collectNodes(const Json& nodes, std::vector<const Json*>& out) {
  if (!nodes.is_array()) return;
  for (const Json& n : nodes) {
    out.push_back(&n);
    if (n.contains("group")) collectNodes(n["group"]["children"], out);
  }
}

// The count a warning of one kind names ("... (items: 3)"); 0 without one.
int64_t kindCount(const ImportReport& report, std::string_view start) {
  int64_t total = 0;
  for (const std::string& w : report.Warnings) {
    if (!w.starts_with(start)) continue;
    std::size_t colon = w.rfind(": ");
    EXPECT_NE(colon, std::string::npos) << w;
    if (colon != std::string::npos) total += std::atoll(w.c_str() + colon + 2);
  }
  return total;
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

// Code points that are not white space (the writer's Python isspace).
int64_t visibleChars(const std::string& s) {
  int64_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(len);
    const bool space = (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
                       cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
                       cp == 0x202F || cp == 0x205F || cp == 0x3000;
    if (!space) ++n;
  }
  return n;
}

TEST(IdmlPackages, MatchWhatTheirXMLSays) {
  std::vector<fs::path> files = expectationFiles();
  ASSERT_GE(files.size(), std::getenv("FOLIVANT_IDML_EXPECTED") != nullptr ? 1u : 21u);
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
    // Items outside all pages and hidden items left out, tables and
    // footnotes flattened: each kind in one warning with its count.
    EXPECT_EQ(kindCount(report, "items outside all pages"), static_cast<int64_t>(want["outside"].size()));
    EXPECT_EQ(kindCount(report, "hidden items"), static_cast<int64_t>(want["hidden"].size()));
    EXPECT_EQ(kindCount(report, "tables were flattened"), want["tables"].get<int64_t>());
    EXPECT_EQ(kindCount(report, "footnotes were set"), want["footnotes"].get<int64_t>());

    // Threads: "n" is no frame.
    std::vector<const Json*> all;
    for (const Json& p : pages) collectNodes(p["nodes"], all);
    for (const auto& [self, ends] : want["threads"].items()) {
      auto node = std::find_if(all.begin(), all.end(), [&](const Json* n) {
        return str(*n, "id") == sanitizeID(self) && n->contains("text_frame");
      });
      if (node == all.end()) continue;  // on no page
      const Json& f = (**node)["text_frame"];
      EXPECT_EQ(str(f, "prev_frame_ref"), sanitizeID(ends[0].get<std::string>())) << self;
      EXPECT_EQ(str(f, "next_frame_ref"), sanitizeID(ends[1].get<std::string>())) << self;
    }

    // Every style a paragraph or run applies is among the document's.
    for (const Json& ref : want["styles"]) {
      const std::string r = ref[0].get<std::string>();
      const char* map = ref[1] == "paragraph" ? "paragraph_styles" : "character_styles";
      EXPECT_TRUE(doc.contains(map) && doc[map].contains(sanitizeID(r))) << r;
    }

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
      // A run's colour is one the XML gives it, or one a nested or GREP
      // style's character style gives.
      static const Json kNone = Json::array();
      const Json& ruled = ws.contains("rule_colors") ? ws["rule_colors"] : kNone;
      for (const Json& g : colors) {
        auto same = [&](const Json& c) { return sameColor(c, g); };
        EXPECT_TRUE(std::any_of(ws["colors"].begin(), ws["colors"].end(), same) ||
                    std::any_of(ruled.begin(), ruled.end(), same))
            << g.dump();
      }
    }
  }
}

}  // namespace
}  // namespace folivant::idml
