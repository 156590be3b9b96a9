// The form description (ids, geometry, values, kinds), the stages in memory
// and from file to file, and the round-trip metadata.
#include "pdf/service/acroform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/files.h"
#include "base/staging_files.h"
#include "base/json_value.h"
#include "fontpkg/index.h"
#include "models/models_json.h"
#include "pdf/output/producer.h"
#include "pdf/import/form_metadata.h"
#include "pdf/service/generator.h"
#include "platform/pdf/testing_fixtures.h"
#include "template/template.h"

namespace folivant::pdf {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The geometry is in millimetres from the top left. The defaults (20, 30, 80 wide, 8 high) are the
// numbers behind the point values expected in the payload tests, so changing them changes those
// expectations.
models::Element field(const std::string& type, const std::string& id, double x = 20, double y = 30, double w = 80,
                      double h = 8) {
  models::Element e = models::NewElement(type, id);
  e.Position = {x, y};
  e.Size = {w, h};
  return e;
}

// Builds a template with one page for each inner list; an empty list still gives a page. The page
// ids count from p0, while the field ids made from the page index start with p1, so the two must
// not be confused.
tmpl::Template a4(std::vector<std::vector<models::Element>> pages) {
  tmpl::Template t;
  t.ID = "t";
  t.Name = "Forms";
  t.Settings.PageSize = "A4";
  for (size_t i = 0; i < pages.size(); ++i) {
    models::Page p;
    p.ID = "p" + std::to_string(i);
    p.Elements = std::move(pages[i]);
    t.Pages.push_back(std::move(p));
  }
  return t;
}

// Gives the description parsed, or a null Json when there is none. Tests tell "no field" from "has
// fields" with is_null(), and an error from the payload fails the test here as well.
Json payload(const tmpl::Template& t, const base::Record* record = nullptr) {
  auto d = acroFormPayload(&t, record);
  EXPECT_TRUE(d);
  if (!d || !*d) return nullptr;
  return *base::ParseJson(**d, 1 << 20);
}

// The first entry of a kind on a page.
Json entry(const Json& p, const std::string& page, const std::string& kind, size_t i = 0) {
  // Returns a copy, so the entry stays valid when p is a temporary, as in entry(payload(...),
  // ...).
  return p["pages"][page]["content"][kind][i];
}

// The page index counts from 0 and the id from 1. Trimming comes before the replacement, so the
// outer spaces vanish and just the inner one turns into an underscore: "  Last name " on index 1
// gives p2_Last_name.
TEST(FieldID, NameThenIDTrimmedWithUnderscores) {
  models::Element e = field("text_field", " el-7 ");
  EXPECT_EQ("p1_el-7", fieldIDForElement(0, e));
  e.FieldName = "  Last name ";
  EXPECT_EQ("p2_Last_name", fieldIDForElement(1, e));
  // A FieldName of blanks counts as empty and falls back to the ID. With that empty too there is
  // no id at all, not a bare "p1_".
  e.FieldName = " ";
  e.ID = "";
  EXPECT_EQ("", fieldIDForElement(0, e));
}

TEST(Payload, GeometryAndIdsOfATextField) {
  models::Element e = field("text_field", "e1");
  e.FieldName = "Last name";
  e.Name = "Surname";
  models::Element low = field("text_field", "low", 20, 100, 80, 3);
  // The first page is left empty on purpose: it must have no entry in the description, and the
  // fields must stand under "2", the page's real number, rather than move up.
  const Json p = payload(a4({{}, {e, low}}));
  EXPECT_FALSE(p["pages"].contains("1"));
  const Json t = entry(p, "2", "textfield");
  EXPECT_EQ("p2_Last_name", t["id"]);
  EXPECT_EQ("Surname", t["tip"]);
  EXPECT_DOUBLE_EQ(56.693, t["pos"][0].get<double>());
  // The position is the field's lower edge measured from the bottom of the page: A4 is 297 mm
  // high, so (297 - 30 - 8) * 2.83465 = 734.17435.
  EXPECT_DOUBLE_EQ(734.17435, t["pos"][1].get<double>());
  EXPECT_DOUBLE_EQ(226.772, t["width"].get<double>());
  EXPECT_DOUBLE_EQ(22.6772, t["height"].get<double>());
  // 3 mm would be about 8.5 points; a text field is raised to 12.
  EXPECT_EQ(12, entry(p, "2", "textfield", 1)["height"]);
  EXPECT_EQ("LowerLeft", p["origin"]);
  // A rotated field is laid out upright.
  e.Rotation = 45;
  // The whole entry is compared, so neither position nor size may react to the rotation.
  EXPECT_EQ(t, entry(payload(a4({{}, {e, low}})), "2", "textfield"));
  // Compact with sorted keys, whole numbers without a fraction.
  const std::string text = **acroFormPayload(&*std::make_unique<tmpl::Template>(a4({{low}})), nullptr);
  // A find result of 0 pins the text as a prefix, which fixes the key order and the spacing as
  // well as the values.
  EXPECT_EQ(0u, text.find(R"({"fonts":{"input":{"col":"#000000","name":"Helvetica","size":12},)")) << text;
  EXPECT_NE(std::string::npos, text.find(R"("height":12,"id":"p1_low","locked":false,"multiline":false,"pos":[)"))
      << text;
}

TEST(Payload, ValuesFromRecordBindingDefaultAndPlaceholder) {
  base::Record rec;
  rec["name"] = base::Value(std::string("Ada"));
  rec["big"] = base::Value(1500000.0);
  rec["n"] = base::Value(42.0);
  rec["yes"] = base::Value(true);
  rec["text"] = base::Value(std::string("yes"));
  base::Record inner;
  // No such day exists, but the text has the right shape; it shows further down that dates are not
  // checked against the calendar.
  inner["when"] = base::Value(std::string("2024-02-30"));
  // A record within a record, reached by the dotted path deep.when.
  rec["deep"] = base::Value(inner);
  rec["bad"] = base::Value(std::string("30.01.2024"));

  struct Case {
    std::string field, fallback, def, placeholder, want;
  };
  // A value that is found wins over everything. A field that is not found gives the fallback, and
  // without one the default. A blank field name counts as no binding, so its fallback "fb" is
  // passed over and the placeholder is used. "name.x" finds nothing because "name" holds text and
  // not a record, and " name" finds nothing because the path is not trimmed.
  const std::vector<Case> cases = {
      // A number as a text element prints it, never in exponent form.
      {"name", "", "d", "p", "Ada"},          {"big", "", "", "", "1500000"},
      {"n", "", "", "", "42"},                {"yes", "", "", "", "true"},
      {"missing", "fb", "d", "p", "fb"},      {"missing", "", "d", "p", "d"},
      {"  ", "fb", "", "p", "p"},             {"name.x", "", "", "", ""},
      {"deep.when", "", "", "", "2024-02-30"}, {" name", "", "", "", ""},
  };
  for (const Case& c : cases) {
    models::Element e = field("text_field", "e");
    e.Binding = models::Binding{.Field = c.field, .Type = "", .Fallback = c.fallback};
    e.DefaultValue = c.def;
    e.Placeholder = c.placeholder;
    EXPECT_EQ(c.want, resolveFormElementValue(&rec, e)) << c.field;
  }
  EXPECT_FALSE(getFieldValueRawAcro(&rec, ""));
  EXPECT_FALSE(getFieldValueRawAcro(nullptr, "name"));

  // Dates: the form only, no range check.
  models::Element d = field("date_field", "d");
  d.Binding = models::Binding{.Field = "deep.when"};
  models::Element bad = field("date_field", "bad");
  bad.Binding = models::Binding{.Field = "bad"};
  const Json p = payload(a4({{d, bad}}), &rec);
  EXPECT_EQ("2024-02-30", entry(p, "1", "datefield")["value"]);
  // "30.01.2024" is ten bytes long as well, but its separators are wrong, so the field starts
  // empty instead of showing a text that its format does not allow.
  EXPECT_EQ("", entry(p, "1", "datefield", 1)["value"]);
  EXPECT_EQ("yyyy-mm-dd", entry(p, "1", "datefield")["format"]);
  EXPECT_FALSE(looksLikeDate("2024-1-5"));

  // Checkboxes take a bound flag only.
  models::Element ticked = field("checkbox_field", "c1");
  ticked.Binding = models::Binding{.Field = "yes"};
  models::Element texted = field("checkbox_field", "c2");
  // The bound value is the text "yes", not a flag. If text were read as true, the box would come
  // out ticked despite Checked being false.
  texted.Binding = models::Binding{.Field = "text"};
  texted.Checked = false;
  const Json c = payload(a4({{ticked, texted}}), &rec);
  EXPECT_EQ(true, entry(c, "1", "checkbox")["value"]);
  EXPECT_EQ(false, entry(c, "1", "checkbox", 1)["value"]);
  // The width comes from the 8 mm height (8 * 2.83465 = 22.6772), not from the 80 mm width.
  EXPECT_DOUBLE_EQ(22.6772, entry(c, "1", "checkbox")["width"].get<double>());
}

TEST(Payload, DropdownsAndRadioGroups) {
  models::Element none = field("dropdown_field", "dd");
  models::Element some = field("dropdown_field", "dd2");
  some.Options = {" a ", "", "b"};
  models::Element one = field("radio_group", "r1", 0, 0, 100, 10);
  // One choice is too few for a radio group, so the expected buttons are the pair "Option A" and
  // "Option B", and "only" does not appear.
  one.Options = {"only"};
  models::Element wide = field("radio_group", "r2", 0, 0, 100, 10);
  wide.Options = {"x", "y", "z"};
  wide.Style.FontSize = 11.6;
  wide.Style.Color = " #0000ff ";
  // Same options as the group before but half the width, which is enough to turn the layout from
  // horizontal to vertical.
  models::Element narrow = field("radio_group", "r3", 0, 0, 50, 10);
  narrow.Options = {"x", "y", "z"};
  narrow.Style.FontSize = 3;
  narrow.Style.Color = "  ";
  const Json p = payload(a4({{none, some, one, wide, narrow}}));
  EXPECT_EQ(Json::array({"Option"}), entry(p, "1", "combobox")["options"]);
  EXPECT_EQ("Option", entry(p, "1", "combobox")["value"]);
  EXPECT_EQ(Json::array({"a", "b"}), entry(p, "1", "combobox", 1)["options"]);
  EXPECT_EQ(false, entry(p, "1", "combobox")["edit"]);
  EXPECT_EQ(Json::array({"Option A", "Option B"}), entry(p, "1", "radiobuttongroup")["buttons"]["values"]);
  const Json w = entry(p, "1", "radiobuttongroup", 1);
  EXPECT_EQ("hor", w["orientation"]);
  // 100 mm are 283.465 points, about 94.5 for each of three buttons side by side, of which the
  // label gets 70. In the vertical group below, a button has the full 50 mm, 141.7 points, and the
  // label gets 117. Both agree with taking off 24 points and dropping the fraction.
  EXPECT_EQ(70, w["buttons"]["label"]["width"]);
  EXPECT_EQ("x", w["value"]);
  // The size is made whole, 11.6 to 12; the size 3 of the narrow group comes out as 10.
  EXPECT_EQ(12, w["buttons"]["label"]["font"]["size"]);
  EXPECT_EQ("#0000ff", w["buttons"]["label"]["font"]["col"]);
  const Json n = entry(p, "1", "radiobuttongroup", 2);
  EXPECT_EQ("vert", n["orientation"]);
  EXPECT_EQ(117, n["buttons"]["label"]["width"]);
  EXPECT_EQ(10, n["buttons"]["label"]["font"]["size"]);
  // A blank colour leaves the key out instead of writing an empty string, while " #0000ff " above
  // is trimmed and kept.
  EXPECT_FALSE(n["buttons"]["label"]["font"].contains("col"));
}

TEST(Payload, InvisibleElementsAndOtherKindsMakeNone) {
  models::Element hidden = field("text_field", "h");
  hidden.Visible = false;
  models::Element conditioned = field("text_field", "c");
  // The condition is not applied when the description is made: this field is still described,
  // unlike the one with Visible set to false.
  conditioned.Condition = "false";
  models::Element text = field("text", "t");
  EXPECT_TRUE(payload(a4({{hidden, text}})).is_null());
  EXPECT_FALSE(payload(a4({{hidden, conditioned}})).is_null());
  auto none = acroFormPayload(nullptr, nullptr);
  // Two separate checks: a null template is a success, and the optional inside that success is
  // empty.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// The template lists a before b, but b has the lower z-index (1 against 5) and so must come first
// in the description.
TEST(Payload, EntriesFollowAscendingZIndex) {
  models::Element a = field("text_field", "a");
  a.ZIndex = 5;
  models::Element b = field("text_field", "b");
  b.ZIndex = 1;
  const Json p = payload(a4({{a, b}}));
  EXPECT_EQ("p1_b", entry(p, "1", "textfield")["id"]);
  EXPECT_EQ("p1_a", entry(p, "1", "textfield", 1)["id"]);
}

// ---- stages and metadata on real documents ------------------------------------------

fontpkg::FontIndex& testIndex() {
  // Static because services keep working through a pointer to it, so it has to outlive each test's
  // service. It is given no font folders.
  static fontpkg::FontIndex index(std::vector<fs::path>{});
  return index;
}

// Each test gets a folder of its own, a service and a blank two-page document. The folder must
// exist before the staging set is made on it, and the document needs the service, so the order in
// SetUp matters.
struct StageTest : ::testing::Test {
  fs::path dir;
  std::unique_ptr<Service> svc;
  std::string blank;
  std::unique_ptr<base::StagingFiles> staging;

  void SetUp() override {
    auto d = base::MakeTempDir(fs::temp_directory_path(), "acroform-test-*");
    ASSERT_TRUE(d);
    dir = *d;
    staging = std::make_unique<base::StagingFiles>(dir);
    svc = NewService({.FontIndex = &testIndex(), .Generator = PipelineGeneratorFactory()});
    // Two empty A4 pages written by the generator itself.
    auto out = svc->GeneratePDF(a4({{}, {}}), nullptr, {});
    ASSERT_TRUE(out) << out.error().Message();
    blank = *out;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Names in the folder that start with ".folivant-", the prefix of the staging patterns. The
  // directory order is unspecified, so comparing the list as a whole works for at most one
  // expected name.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& f : fs::directory_iterator(dir)) {
      const std::string name = f.path().filename().string();
      if (name.rfind(".folivant-", 0) == 0) out.push_back(name);
    }
    return out;
  }
  fs::path write(const std::string& name, std::string_view data) {
    const fs::path p = dir / name;
    EXPECT_TRUE(base::WriteFileAtomic(p, data));
    return p;
  }
};

TEST_F(StageTest, NoFieldLeavesTheDocumentAsItIs) {
  // The hidden field makes no entry, so the stage has nothing to add and must hand back the same
  // bytes, without even balancing the page content.
  models::Element hidden = field("text_field", "h");
  hidden.Visible = false;
  const tmpl::Template t = a4({{hidden}, {}});
  auto same = applyAcroFormFields(svc->Parts().BaseRenderer, svc->Parts().Config, blank, t, nullptr);
  ASSERT_TRUE(same);
  EXPECT_EQ(blank, *same);
  const fs::path in = write("in.pdf", blank);
  ASSERT_TRUE(applyAcroFormFieldsFile(svc->Parts().BaseRenderer, *staging, in, dir / "out.pdf", t, nullptr));
  EXPECT_EQ(blank, *base::ReadFile(dir / "out.pdf"));
}

TEST_F(StageTest, FileAndMemoryStagesMakeTheSameFields) {
  models::Element e = field("text_field", "e1");
  e.DefaultValue = "Hello";
  const tmpl::Template t = a4({{}, {e}});
  auto mem = applyAcroFormFields(svc->Parts().BaseRenderer, svc->Parts().Config, blank, t, nullptr);
  ASSERT_TRUE(mem) << mem.error().Message();
  const fs::path in = write("in.pdf", blank);
  auto st = applyAcroFormFieldsFile(svc->Parts().BaseRenderer, *staging, in, dir / "out.pdf", t, nullptr);
  ASSERT_TRUE(st) << st.error().Message();
  // Comparing bytes requires the stage to be deterministic: a time stamp or a random id in its
  // output would break this test.
  EXPECT_EQ(*mem, *base::ReadFile(dir / "out.pdf"));
  EXPECT_EQ(std::vector<std::string>{}, leftovers());
  // The input must survive the stage, since the output goes to another path.
  EXPECT_EQ(blank, *base::ReadFile(in));
}

// The export's own staging file is written in place, the same file rather
// than one renamed over it, so a process giving up during the stage removes
// all there is of it and nothing is put back after; the stage's own files
// are gone and no temporary name is left beside it.
TEST_F(StageTest, AStagedOutputIsWrittenInPlace) {
  models::Element e = field("text_field", "e1");
  e.DefaultValue = "Hello";
  const tmpl::Template t = a4({{e}, {}});
  auto mem = applyAcroFormFields(svc->Parts().BaseRenderer, svc->Parts().Config, blank, t, nullptr);
  ASSERT_TRUE(mem) << mem.error().Message();
  const fs::path in = write("in.pdf", blank);
  // Registers the file with the same staging set that the stage receives, which is what makes the
  // stage write into it directly.
  auto out = staging->createClosed(kFormsStagingPattern);
  ASSERT_TRUE(out);
  // The inode tells a file written in place from a new one renamed over the old name, which would
  // carry a different number. It gives 0 when stat fails; the content check further down shows
  // that the file is there.
  const auto inode = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  const ino_t before = inode(*out);
  auto st = applyAcroFormFieldsFile(svc->Parts().BaseRenderer, *staging, in, *out, t, nullptr);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(before, inode(*out));
  EXPECT_EQ(*mem, *base::ReadFile(*out));
  EXPECT_EQ(std::vector<std::string>{out->filename().string()}, leftovers());
  // The stage takes back its own two files but must leave the caller's registered, so that the
  // caller still decides what happens to it.
  EXPECT_EQ(std::vector<fs::path>{*out}, staging->staged());
}

TEST_F(StageTest, FailuresNameTheirStepAndLeaveNoStagingFile) {
  models::Element e = field("text_field", "e1");
  const tmpl::Template t = a4({{e}});
  // The header looks like a PDF but no objects follow, so reading fails before any field is made.
  auto bad = applyAcroFormFields(svc->Parts().BaseRenderer, svc->Parts().Config, "%PDF-1.4 nothing", t, nullptr);
  ASSERT_FALSE(bad);
  EXPECT_EQ(0u, bad.error().Message().find("read pdf for acroform: ")) << bad.error().Message();

  const fs::path damaged = write("damaged.pdf", "%PDF-1.4 nothing");
  auto st = applyAcroFormFieldsFile(svc->Parts().BaseRenderer, *staging, damaged, dir / "out.pdf", t, nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(0u, st.error().Message().find("read pdf for acroform: ")) << st.error().Message();
  EXPECT_EQ(std::vector<std::string>{}, leftovers());

  const fs::path in = write("in.pdf", blank);
  const fs::path file = write("plain", "x");
  // A staging set on a plain file instead of a folder: nothing can be created in it, so the stage
  // gets past reading the valid input and fails at its first staging file.
  base::StagingFiles inFile(file);
  st = applyAcroFormFieldsFile(svc->Parts().BaseRenderer, inFile, in, file / "out.pdf", t, nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(0u, st.error().Message().find("create balanced form PDF: ")) << st.error().Message();
  EXPECT_EQ(blank, *base::ReadFile(in));
}

TEST_F(StageTest, MetadataSelectionKeepsTheLaterOfOneID) {
  models::Element first = field("text_field", "e1");
  first.FieldName = "A b";
  first.DefaultValue = "first";
  models::Element second = field("checkbox_field", "e2");
  // "A b" and "A_b" both become p1_A_b, since the space turns into an underscore. The map holds
  // one element for each id, and the later one, e2, replaces e1.
  second.FieldName = "A_b";
  models::Element hidden = field("text_field", "e3");
  hidden.Visible = false;
  models::Element shape = field("shape", "e4");
  models::Element conditioned = field("dropdown_field", "e5");
  conditioned.Condition = "false";
  const tmpl::Template t = a4({{first, second, hidden, shape, conditioned}, {}});
  auto m = formRoundTripMetadataFor(&t);
  ASSERT_TRUE(m);
  // The second page has no fields and gets no entry. On the first, two ids remain: the shared
  // p1_A_b and p1_e5, whose false condition does not exclude it.
  ASSERT_EQ(1u, m->Pages.size());
  const auto& fields = m->Pages.at("1");
  EXPECT_EQ(2u, fields.size());
  EXPECT_EQ("e2", fields.at("p1_A_b").ID);
  EXPECT_TRUE(fields.contains("p1_e5"));
  EXPECT_FALSE(formRoundTripMetadataFor(nullptr));
  // The heap object gives an lvalue whose address can be taken; it lives until the end of the full
  // expression, long enough for the call.
  EXPECT_FALSE(formRoundTripMetadataFor(&*std::make_unique<tmpl::Template>(a4({{hidden, shape}}))));
}

TEST_F(StageTest, OneIDTwiceGivesTheLaterElementInFieldAndRecord) {
  models::Element first = field("text_field", "e1");
  first.FieldName = "A b";
  first.DefaultValue = "first";
  models::Element second = field("text_field", "e2", 20, 60);
  second.FieldName = "A_b";
  second.DefaultValue = "second";
  const tmpl::Template t = a4({{first, second}});
  // Both go into the description...
  EXPECT_EQ(2u, payload(t)["pages"]["1"]["content"]["textfield"].size());
  // Runs the whole export rather than the stage alone, because the metadata record is written by
  // the export and has to agree with the field that was made.
  auto out = svc->GeneratePDF(t, nullptr, {});
  ASSERT_TRUE(out) << out.error().Message();
  // ...one field is made, from the later element, which the record holds.
  const fs::path file = write("dup.pdf", *out);
  // Needs qpdf and jq on the machine. An outside reader checks what the file really holds; the
  // "u:" in front of the value is how qpdf's JSON version 2 marks a text string.
  const std::string fields = platform::pdf::testing::Run(
      "qpdf --json=2 --json-key=acroform '" + file.string() + "' | jq -c '[.acroform.fields[] | [.fullname, .value]]'");
  EXPECT_EQ("[[\"p1_A_b\",\"u:second\"]]\n", fields);
  auto doc = platform::pdf::Document::FromBytes(*out);
  EXPECT_EQ("e2", readFormRoundTripMetadata(&*doc)->at("1").at("p1_A_b").ID);
}

TEST_F(StageTest, OneTemplateServesConcurrentStages) {
  models::Element e = field("radio_group", "r");
  e.Options = {"a", "b", "c"};
  models::Element t1 = field("text_field", "t1", 20, 80);
  t1.DefaultValue = "shared";
  // t1 stands on both pages without a clash, because the page number is part of the id: p1_t1 and
  // p2_t1.
  const tmpl::Template t = a4({{e, t1}, {t1}});
  auto want = applyAcroFormFields(svc->Parts().BaseRenderer, svc->Parts().Config, blank, t, nullptr);
  ASSERT_TRUE(want);
  // One slot for each thread, sized before the threads start, so they write without a lock. A
  // failed run leaves its slot empty, which then differs from the expected bytes.
  std::vector<std::string> got(4);
  std::vector<std::thread> workers;
  for (size_t i = 0; i < got.size(); ++i) {
    // i is captured by value because the loop changes it while threads run; the rest is captured
    // by reference and stays alive until the joins.
    workers.emplace_back([&, i] {
      auto r = applyAcroFormFields(svc->Parts().BaseRenderer, svc->Parts().Config, blank, t, nullptr);
      if (r) got[i] = *r;
    });
  }
  for (std::thread& w : workers) w.join();
  for (const std::string& g : got) EXPECT_EQ(*want, g);
}

// The export hands the record to the document writer: it stands in the
// information dictionary beside the Producer, in the file's only section,
// and reads back.
TEST_F(StageTest, MetadataWrittenAndReadBack) {
  models::Element e = field("radio_group", "r1");
  e.Options = {"x", "y"};
  e.Style.Color = "#123456";
  models::Element t2 = field("text_field", "t2");
  t2.Binding = models::Binding{.Field = "a.b", .Fallback = "fb"};
  const tmpl::Template t = a4({{e}, {t2}});
  // The same checks run for the export to memory and the export to a file, so both must write the
  // same record.
  for (bool memory : {true, false}) {
    std::string out;
    if (memory) {
      auto r = svc->GeneratePDF(t, nullptr, {});
      ASSERT_TRUE(r) << r.error().Message();
      out = *r;
    } else {
      ASSERT_TRUE(svc->GeneratePDFFileContext(base::Context::Background(), dir / "meta.pdf", t, nullptr, {}));
      out = *base::ReadFile(dir / "meta.pdf");
    }
    auto doc = platform::pdf::Document::FromBytes(out);
    ASSERT_TRUE(doc);
    auto pages = readFormRoundTripMetadata(&*doc);
    ASSERT_TRUE(pages) << memory;
    ASSERT_EQ(2u, pages->size());
    // Elements are compared through their JSON form, which covers style, options and binding in
    // one step.
    EXPECT_EQ(models::ElementJSON(e), models::ElementJSON(pages->at("1").at("p1_r1")));
    EXPECT_EQ(models::ElementJSON(t2), models::ElementJSON(pages->at("2").at("p2_t2")));
    auto info = doc->Object(doc->InfoEntry()->AsRef());
    const std::string json = formRoundTripJSON(*formRoundTripMetadataFor(&t));
    // Here "version" comes before "pages", so this text does not have the sorted keys of the form
    // description.
    EXPECT_EQ(0u, json.find(R"({"version":1,"pages":{"1":{"p1_r1":{"id":"r1",)")) << json;
    EXPECT_EQ(json, info->Find(kFormLayoutKey)->AsText());
    EXPECT_EQ(producerMetadata(), *doc->TextOf(*info->Find("Producer")));
    // The first and last end marker are the same one. An incremental update would append a second
    // section with its own marker.
    EXPECT_EQ(out.find("%%EOF"), out.rfind("%%EOF"));
  }
}

TEST_F(StageTest, WithoutFormsOnlyTheProducerIsSet) {
  models::Element shape = field("shape", "s");
  // A shape draws on the page but is no form element, so the export must write no layout record.
  shape.ShapeType = "rectangle";
  const tmpl::Template t = a4({{shape}});
  auto out = svc->GeneratePDF(t, nullptr, {});
  ASSERT_TRUE(out) << out.error().Message();
  auto doc = platform::pdf::Document::FromBytes(*out);
  ASSERT_TRUE(doc);
  EXPECT_FALSE(readFormRoundTripMetadata(&*doc));
  auto info = doc->Object(doc->InfoEntry()->AsRef());
  EXPECT_EQ(producerMetadata(), *doc->TextOf(*info->Find("Producer")));
  // Written once by the document writer: no update follows.
  EXPECT_EQ(out->find("%%EOF"), out->rfind("%%EOF"));
  EXPECT_FALSE(readFormRoundTripMetadata(nullptr));
}

TEST(MetadataReader, UnusableRecordsReadAsNone) {
  const std::string good = R"({"version":1,"pages":{"1":{"p1_a":{"id":"a","type":"text_field"}}}})";
  // The good record is checked first; without that, a reader that rejects everything would pass
  // the loop below.
  ASSERT_TRUE(parseFormRoundTripJSON(good));
  EXPECT_EQ("a", parseFormRoundTripJSON(good)->at("1").at("p1_a").ID);
  // In order: another version, text cut off, an array at the top, no version, a version given as
  // text, an element whose id is a number, and pages as an array. One bad element is enough to
  // reject the whole record.
  for (std::string_view bad : {R"({"version":2,"pages":{}})", R"({"version":1,"pages":)", R"([1])",
                               R"({"pages":{}})", R"({"version":"1","pages":{}})",
                               R"({"version":1,"pages":{"1":{"p1_a":{"id":7}}}})", R"({"version":1,"pages":[]})"}) {
    EXPECT_FALSE(parseFormRoundTripJSON(bad)) << bad;
  }
}

}  // namespace
}  // namespace folivant::pdf
