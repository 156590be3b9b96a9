/*
 * Exercises the font package builder on small synthetic fonts, mostly without touching the disk.
 * The fixture holds candidate lists by requested name, file bytes by path and a read count by
 * path; a test fills the first two, calls make(), binds, and then examines the binding, manifest,
 * blobs and bundle. The builder's callbacks read those maps live, so later changes to them are
 * seen by later binds, and a builder must not outlive its fixture. Refusals are unpacked through
 * blockedOf. One test near the end uses real files, because file stamps exist only when the
 * builder itself reads from disk.
 */
#include "fontpkg/builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "base/error.h"
#include "base/files.h"
#include "fontpkg/builtin.h"
#include "fontpkg/index.h"
#include "fontpkg/test_fonts.h"

namespace folivant::fontpkg {
namespace {

namespace pf = platform::font;
using testfonts::FaceSpec;
using testfonts::fontFile;

// A builder over an in-memory machine: candidate lists by requested name and
// font files by path (a path that is missing reads as an error).
class BuilderTest : public ::testing::Test {
 protected:
  Builder make() {
    return Builder(
        [this](std::string_view name) {
          StackResolution r;
          r.Requested = std::string(name);
          // The lookup is by exact string, so "Fam" and "fam" can have different lists. A name
          // without an entry keeps an empty candidate list, which the builder reports as
          // "missing".
          if (auto it = stacks_.find(std::string(name)); it != stacks_.end()) r.Candidates = it->second;
          return r;
        },
        [this](const std::string& path) -> base::Result<std::string> {
          // Counted before the lookup, so a failed read counts too.
          ++reads_[path];
          auto it = files_.find(path);
          if (it == files_.end()) return base::Errorf("open %s: no such file or directory", path);
          return it->second;
        });
  }
  // Registers a family with its files (style key -> path) as one candidate.
  Candidate family(const std::string& name, std::map<StyleKey, std::string> files, bool exact = true) {
    // An exact candidate stands for a font the template names itself: if it is restricted, the
    // search ends there. Pass false for a substitute, which may be skipped.
    return Candidate{name, exact, std::move(files)};
  }
  std::map<std::string, std::vector<Candidate>> stacks_;
  std::map<std::string, std::string> files_;
  // Counts belong to the fixture, not to a builder: two builders that each read a path once leave
  // a count of 2.
  std::map<std::string, int> reads_;
};

// Gets the typed refusal out of an error. If there is none, the test is marked failed and an empty
// refusal is returned, so the caller's comparisons go on without dereferencing null. Treat the
// reference as borrowed from the error and use it while the error lives.
const BlockedError& blockedOf(const base::Error& e) {
  const BlockedError* b = base::As<BlockedError>(e);
  EXPECT_NE(b, nullptr) << e.Message();
  static const BlockedError none;
  return b ? *b : none;
}

// Each of the five reasons is rendered once. The last case also shows that a quote inside the name
// is escaped: F"o is printed as "F\"o".
TEST(BlockedErrorTest, Messages) {
  struct {
    BlockedError e;
    std::string want;
  } cases[] = {
      {{"Foo", "", "missing", ""}, "\"Foo\" is not installed on this machine"},
      {{"Foo", "Foo", "embedding-restricted", "the font declares restricted embedding"},
       "\"Foo\" may not be embedded: the font declares restricted embedding"},
      {{"Foo", "Foo", "regular-face-missing", "X"}, "\"Foo\" has no regular face: X"},
      {{"Foo", "Foo", "unreadable", "open x"}, "\"Foo\" could not be packaged: open x"},
      {{"F\"o", "", "unsupported-format", "bad"}, "\"F\\\"o\" could not be packaged: bad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.e.Error(), c.want);
    base::Error err = base::MakeTyped(c.e);
    EXPECT_EQ(err.Message(), c.want);
    // Context added by Wrap must not hide the typed detail, since callers find a refusal with
    // base::As wherever it sits in the chain.
    ASSERT_NE(base::As<BlockedError>(base::Wrap(err, "outer")), nullptr);
    EXPECT_EQ(*base::As<BlockedError>(base::Wrap(err, "outer")), c.e);
  }
}

TEST_F(BuilderTest, BindsFourCutsAndYieldsAVerifiedBundle) {
  files_["/r.ttf"] = fontFile({"Fam", "Regular", 400});
  files_["/b.ttf"] = fontFile({"Fam", "Bold", 700});
  // The fourth value holds the embedding flags, 0 meaning installable here, and the fifth the
  // selection flags, where 0x0001 marks an italic face.
  files_["/i.ttf"] = fontFile({"Fam", "Italic", 400, 0, 0x0001});
  files_["/z.ttf"] = fontFile({"Fam", "Bold Italic", 700, 0, 0x0001});
  stacks_["Fam"] = {family("Fam", {{"regular", "/r.ttf"}, {"bold", "/b.ttf"}, {"italic", "/i.ttf"},
                                   {"bold-italic", "/z.ttf"}})};
  Builder b = make();
  EXPECT_TRUE(b.Empty());
  // The padding is trimmed before the resolver is asked, otherwise the lookup of "Fam" in stacks_
  // would find nothing.
  auto binding = b.Bind("  Fam  ");
  ASSERT_TRUE(binding.has_value()) << binding.error().Message();
  EXPECT_EQ(binding->requested, "Fam");
  EXPECT_EQ(binding->family, "Fam");
  // The ref is derived from the trimmed request, the family and the faces together, so a change in
  // any of these inputs gives another binding.
  EXPECT_EQ(binding->ref, bindingRef("Fam", "Fam", binding->faces));
  ASSERT_EQ(binding->faces.size(), 4u);
  const Manifest m = b.Manifest();
  EXPECT_EQ(m.version, "1");
  ASSERT_TRUE(m.Validate().has_value());
  const Face& regular = m.faces.at(binding->faces.at("regular"));
  const std::string hash = FileHash(files_["/r.ttf"]);
  EXPECT_EQ(regular.path, "fonts/" + hash + ".ttf");
  EXPECT_EQ(regular.size, static_cast<int64_t>(files_["/r.ttf"].size()));
  EXPECT_EQ(regular.media_type, "font/ttf");
  EXPECT_EQ(regular.sha256, hash);
  EXPECT_EQ(regular.postscript_name, "Fam-Regular");
  EXPECT_EQ(regular.style, "normal");
  EXPECT_EQ(regular.weight, 400);
  EXPECT_EQ(regular.stretch, "normal");
  EXPECT_EQ(regular.embedding.str(), "installable");
  // The id is computed from the file's content hash, not from its path or the requested name,
  // which is why bindings of the same file share one face.
  EXPECT_EQ(binding->faces.at("regular"), FaceID(hash, 0, ""));
  EXPECT_EQ(m.faces.at(binding->faces.at("italic")).style, "italic");

  const std::vector<Blob> blobs = b.Blobs();
  ASSERT_EQ(blobs.size(), 4u);
  // Blobs are listed by file hash. As these paths share the prefix and the extension, hash order
  // is also path order, and the strict comparison rules out duplicates.
  for (std::size_t i = 1; i < blobs.size(); ++i) EXPECT_LT(blobs[i - 1].Path, blobs[i].Path);
  for (const Blob& blob : blobs) EXPECT_EQ(blob.Path, "fonts/" + FileHash(*blob.Data) + ".ttf");

  auto bundle = b.Bundle();
  ASSERT_TRUE(bundle.has_value()) << bundle.error().Message();
  EXPECT_EQ(BundleLen(*bundle), 4u);
  EXPECT_EQ(BundleBinding(*bundle, binding->ref).first, *binding);
  auto face = BundleFace(*bundle, binding->faces.at("bold"));
  ASSERT_TRUE(face.has_value());
  EXPECT_EQ(*face->bytes, files_["/b.ttf"]);
  // The bundle shares the builder's bytes.
  for (const Blob& blob : blobs) {
    // The position of the bold file depends on its hash, so it is found by content first; only
    // then are the pointers compared, to show that the bytes were not copied.
    if (*blob.Data == files_["/b.ttf"]) {
      EXPECT_EQ(blob.Data.get(), face->bytes.get());
    }
  }
}

// The binding's identity and the face's identity are separate: repeating a name adds nothing,
// while a second name for the same file adds a binding but neither a face nor a blob.
TEST_F(BuilderTest, SameNameTwiceAndTwoNamesOneFile) {
  files_["/r.ttf"] = fontFile({"Fam"});
  stacks_["Fam"] = {family("Fam", {{"regular", "/r.ttf"}})};
  stacks_["Alias"] = {family("Fam", {{"regular", "/r.ttf"}}, false)};
  Builder b = make();
  auto first = b.Bind("Fam");
  auto second = b.Bind("Fam");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(b.Bindings().size(), 1u);
  auto alias = b.Bind("Alias");
  ASSERT_TRUE(alias);
  // Family and faces are the same as before; only the requested name differs, and that alone
  // changes the ref.
  EXPECT_NE(alias->ref, first->ref);
  EXPECT_EQ(alias->faces, first->faces);
  EXPECT_EQ(b.Bindings().size(), 2u);
  EXPECT_EQ(b.Bindings()[0].ref, first->ref);
  EXPECT_EQ(b.Manifest().faces.size(), 1u);
  EXPECT_EQ(b.Blobs().size(), 1u);
  // Three bindings of one file: read once.
  EXPECT_EQ(reads_["/r.ttf"], 1);
}

TEST_F(BuilderTest, Refusals) {
  // Embedding flag 0x0002 gives the "restricted" refusal, and 0x0200 on the next font the
  // "bitmap-only" one. In the italic font below, 0x0200 is in the selection flags instead and
  // marks the face as oblique.
  files_["/locked.ttf"] = fontFile({"Locked", "Regular", 400, 0x0002});
  files_["/bitmap.ttf"] = fontFile({"Bitmap", "Regular", 400, 0x0200});
  files_["/ok.ttf"] = fontFile({"Sub"});
  files_["/italic.ttf"] = fontFile({"Only Italic", "Oblique", 400, 0, 0x0200});
  // Weight 900 lies outside the 300 to 500 allowed for a regular face of the candidate's own
  // family.
  files_["/heavy.ttf"] = fontFile({"Heavy", "Black", 900});
  files_["/junk.ttf"] = "not a font file at all";
  // The second candidate would bind without trouble, so a refusal here proves that the exact
  // restricted candidate stopped the search.
  stacks_["Locked"] = {family("Locked", {{"regular", "/locked.ttf"}}), family("Sub", {{"regular", "/ok.ttf"}}, false)};
  stacks_["Bitmap, Sub"] = {family("Bitmap", {{"regular", "/bitmap.ttf"}}),
                            family("Sub", {{"regular", "/ok.ttf"}}, false)};
  stacks_["Only Italic"] = {family("Only Italic", {{"regular", "/italic.ttf"}})};
  stacks_["Heavy"] = {family("Heavy", {{"regular", "/heavy.ttf"}})};
  stacks_["Gone"] = {family("Gone", {{"regular", "/gone.ttf"}})};
  stacks_["Junk"] = {family("Junk", {{"regular", "/junk.ttf"}})};
  // An empty expected detail or message is not compared. "Junk" leaves both empty, so the parser's
  // wording stays open, while "Foo" has its full message checked.
  struct {
    std::string name;
    BlockedError want;
    std::string message;
  } cases[] = {
      {"Foo", {"Foo", "", "missing", ""}, "\"Foo\" is not installed on this machine"},
      {"   ", {"", "", "missing", ""}, "\"\" is not installed on this machine"},
      {"Locked",
       {"Locked", "Locked", "embedding-restricted", "the font declares restricted embedding"},
       "\"Locked\" may not be embedded: the font declares restricted embedding"},
      {"Only Italic",
       {"Only Italic", "Only Italic", "regular-face-missing",
        "Only Italic Oblique (weight 400) cannot serve as the regular face; install a regular cut or choose "
        "another font"},
       "\"Only Italic\" has no regular face: Only Italic Oblique (weight 400) cannot serve as the regular face; "
       "install a regular cut or choose another font"},
      {"Heavy",
       {"Heavy", "Heavy", "regular-face-missing",
        "Heavy Black (weight 900) cannot serve as the regular face; install a regular cut or choose another "
        "font"},
       ""},
      {"Gone", {"Gone", "Gone", "unreadable", "open /gone.ttf: no such file or directory"}, ""},
      {"Junk", {"Junk", "Junk", "unsupported-format", ""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh builder for each case, so that the empty list of bindings checked below speaks for
    // this refusal alone.
    Builder b = make();
    auto got = b.Bind(c.name);
    ASSERT_FALSE(got.has_value());
    const BlockedError& e = blockedOf(got.error());
    EXPECT_EQ(e.Requested, c.want.Requested);
    EXPECT_EQ(e.Family, c.want.Family);
    EXPECT_EQ(e.Reason, c.want.Reason);
    if (!c.want.Detail.empty()) {
      EXPECT_EQ(e.Detail, c.want.Detail);
    }
    if (!c.message.empty()) {
      EXPECT_EQ(got.error().Message(), c.message);
    }
    EXPECT_TRUE(b.Bindings().empty());
  }
  // A restricted family that is only named second (not exact) is passed over.
  Builder b = make();
  auto sub = b.Bind("Bitmap, Sub");
  ASSERT_FALSE(sub.has_value()) << "exact bitmap-only candidate must end the search";
  EXPECT_EQ(blockedOf(sub.error()).Detail, "the font declares bitmap-only embedding");
  // The same files with only the exact flag cleared: the bitmap-only font now counts as a
  // substitute and the search goes on to "Sub".
  stacks_["Bitmap, Sub"][0].Exact = false;
  // The builder is a temporary, but Bind returns the binding by value, so the result may outlive
  // it.
  auto passed = make().Bind("Bitmap, Sub");
  ASSERT_TRUE(passed.has_value());
  EXPECT_EQ(passed->family, "Sub");
}

// When all candidates fail, the error kept is that of the first one: "A" is reported here, not
// "B".
TEST_F(BuilderTest, FirstCandidateErrorAndOtherFamilyRegular) {
  files_["/other.ttf"] = fontFile({"Other Family", "Italic", 400, 0, 0x0001});
  stacks_["A"] = {family("A", {{"regular", "/missing-a.ttf"}}), family("B", {{"regular", "/missing-b.ttf"}})};
  // This face is italic and would fail the regular test if its family were "Named". It passes
  // because the file publishes another family.
  stacks_["Named"] = {family("Named", {{"regular", "/other.ttf"}})};
  auto err = make().Bind("A");
  ASSERT_FALSE(err);
  EXPECT_EQ(blockedOf(err.error()).Family, "A");
  // A regular file publishing another family passes the regular test.
  auto ok = make().Bind("Named");
  ASSERT_TRUE(ok) << ok.error().Message();
  // The binding carries the candidate's family, not the "Other Family" written in the file.
  // BindData has no candidate and takes the family from the font.
  EXPECT_EQ(ok->family, "Named");
}

// Only the regular face decides whether a family binds. The other three cuts fail in three ways
// (no such file, not a font, restricted embedding), and each is dropped without an error.
TEST_F(BuilderTest, FailingCutIsLeftOut) {
  files_["/r.ttf"] = fontFile({"Fam"});
  files_["/i.ttf"] = "junk";
  files_["/z.ttf"] = fontFile({"Fam", "Bold Italic", 700, 0x0002, 0x0001});
  stacks_["Fam"] = {family("Fam", {{"regular", "/r.ttf"}, {"bold", "/unreadable.ttf"}, {"italic", "/i.ttf"},
                                   {"bold-italic", "/z.ttf"}})};
  auto b = make().Bind("Fam");
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_EQ(b->faces.size(), 1u);
  EXPECT_TRUE(b->faces.contains("regular"));
}

// A candidate offering no regular file cannot bind, even though its bold cut is good. The refusal
// is "missing", but unlike that for an unknown name it carries the candidate's family.
TEST_F(BuilderTest, CandidateWithoutRegularKeepsItsFacesButNoBinding) {
  files_["/b.ttf"] = fontFile({"Fam", "Bold", 700});
  stacks_["Fam"] = {family("Fam", {{"bold", "/b.ttf"}})};
  Builder b = make();
  auto got = b.Bind("Fam");
  ASSERT_FALSE(got);
  EXPECT_EQ(blockedOf(got.error()).Reason, "missing");
  EXPECT_EQ(blockedOf(got.error()).Family, "Fam");
  EXPECT_TRUE(b.Bindings().empty());
  EXPECT_FALSE(b.Empty());  // the bold face stays collected
  EXPECT_EQ(b.Blobs().size(), 1u);
}

TEST(PickFace, Choices) {
  auto inspect = [](const std::vector<FaceSpec>& faces) {
    auto info = Inspect(testfonts::collectionFile(faces));
    EXPECT_TRUE(info.has_value());
    return *info;
  };
  const FileInfo light_bold = inspect({{"Fam", "Light", 300}, {"Fam", "Bold", 700}});
  // The target weight is 400, so Light is 100 away and Bold 300. For the bold key below the target
  // is 700, and the distances become 400 and 0.
  EXPECT_EQ(pickFace(light_bold, "Fam", "regular").Index, 0);
  EXPECT_EQ(pickFace(light_bold, "Fam", "bold").Index, 1);
  const FileInfo tie = inspect({{"Fam", "Book", 350}, {"Fam", "Medium", 450}});
  // Both faces are 50 away from 400, so the earlier one wins.
  EXPECT_EQ(pickFace(tie, "Fam", "regular").Index, 0);
  // By weight alone the first face would win for italic, being exactly 400. The 1000 for its wrong
  // slant outweighs the 300 by which the oblique face misses.
  const FileInfo slant = inspect({{"Fam", "Regular", 400}, {"Fam", "Bold Oblique", 700, 0, 0x0200}});
  EXPECT_EQ(pickFace(slant, "Fam", "italic").Index, 1);  // 1000 against 300
  // A full face name selects that face for every key; so does a PostScript name.
  EXPECT_EQ(pickFace(light_bold, "Fam Bold", "regular").Index, 1);
  EXPECT_EQ(pickFace(light_bold, "fam-bold", "italic").Index, 1);
  // A name match is settled before weights are looked at, so Light is returned although Bold fits
  // the key perfectly.
  EXPECT_EQ(pickFace(light_bold, "Fam-Light", "bold").Index, 0);
  // No face of the family: the first face.
  EXPECT_EQ(pickFace(light_bold, "Else", "bold").Index, 0);
}

TEST_F(BuilderTest, BindData) {
  const std::string data = testfonts::collectionFile({{"Coll", "Regular"}, {"Coll", "Bold", 700}});
  Builder b = make();
  auto got = b.BindData("  Imported  ", data);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->requested, "Imported");
  EXPECT_EQ(got->family, "Coll");
  // Only the first face of the collection is bound; its bold face is not picked up as a cut.
  ASSERT_EQ(got->faces.size(), 1u);
  EXPECT_EQ(got->faces.at("regular"), FaceID(FileHash(data), 0, ""));
  EXPECT_EQ(b.Manifest().faces.begin()->second.format.str(), "ttc");
  EXPECT_EQ(b.Manifest().faces.begin()->second.path, "fonts/" + FileHash(data) + ".ttc");
  ASSERT_TRUE(b.Bundle().has_value());

  // Eleven bytes, one short of the 12-byte SFNT header. Nothing could be parsed, so the refusal
  // has no family, whereas the restricted font below is refused under the family read from it.
  auto bad = b.BindData("X", "12345678901");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "\"X\" could not be packaged: font file is too short to be an SFNT container");
  EXPECT_EQ(blockedOf(bad.error()).Family, "");
  EXPECT_EQ(blockedOf(bad.error()).Reason, "unsupported-format");
  auto locked = b.BindData("L", fontFile({"Lock", "Regular", 400, 0x0002}));
  ASSERT_FALSE(locked);
  EXPECT_EQ(blockedOf(locked.error()).Family, "Lock");
  // An empty name is refused even when the bytes are good.
  EXPECT_EQ(blockedOf(b.BindData("", data).error()).Reason, "missing");
  EXPECT_EQ(b.Bindings().size(), 1u);
}

TEST_F(BuilderTest, BindingLimit) {
  const std::string data = fontFile({"Fam"});
  files_["/r.ttf"] = data;
  stacks_["Fam"] = {family("Fam", {{"regular", "/r.ttf"}})};
  Builder b = make();
  auto first = b.Bind("Fam");
  ASSERT_TRUE(first);
  // With the binding above this makes exactly 256. Every name gives a new ref, but all of them use
  // the same bytes and so one face, which keeps the face limit out of this test.
  for (int i = 1; i < 256; ++i) ASSERT_TRUE(b.BindData("Name " + std::to_string(i), data));
  ASSERT_EQ(b.Bindings().size(), 256u);
  const std::string limit = "template packages more than 256 font faces";
  auto more = b.BindData("Name 256", data);
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error().Message(), limit);
  EXPECT_EQ(base::As<BlockedError>(more.error()), nullptr);  // a plain error
  auto again = b.Bind("Fam");  // a binding already held still counts against the limit
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), limit);
  // BindBundleRef of a ref already held still returns it.
  auto bundle = b.Bundle();
  ASSERT_TRUE(bundle) << bundle.error().Message();
  // A ref already held is returned before the limit is applied, unlike in Bind above, so a full
  // builder still answers here and does not grow.
  auto held = b.BindBundleRef(first->ref, *bundle);
  ASSERT_TRUE(held);
  ASSERT_TRUE(held->has_value());
  EXPECT_EQ(**held, *first);
  EXPECT_EQ(b.Bindings().size(), 256u);
}

TEST_F(BuilderTest, FaceLimit) {
  Builder b = make();
  // The differing family names make each font's bytes unique, so 256 files give 256 faces. The
  // refs differ as well, although the requested name is the same each time.
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(b.BindData("N", fontFile({"Fam" + std::to_string(i)})));
  EXPECT_EQ(b.Manifest().faces.size(), 256u);
  const auto order_before = b.Bindings();
  auto more = b.BindData("M", fontFile({"Fam256"}));
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error().Message(), "template packages more than 256 font faces");
  // The refused call must leave both the bindings and their order as they were.
  EXPECT_EQ(b.Bindings(), order_before);
}

TEST_F(BuilderTest, BindBundleAndRef) {
  files_["/r.ttf"] = fontFile({"Fam"});
  files_["/b.ttf"] = fontFile({"Fam", "Bold", 700});
  stacks_["Fam"] = {family("Fam", {{"regular", "/r.ttf"}, {"bold", "/b.ttf"}})};
  // Differs from "Fam" in case and has no bold cut, so the source bundle gets two bindings whose
  // requested names normalise alike.
  stacks_["fam"] = {family("Fam", {{"regular", "/r.ttf"}})};
  Builder src = make();
  auto a = src.Bind("Fam");
  auto c = src.Bind("fam");
  ASSERT_TRUE(a && c);
  auto source = src.Bundle();
  ASSERT_TRUE(source) << source.error().Message();

  Builder b = make();
  // The outer result tells whether the call failed, the inner optional whether the binding was
  // found. A null source, an empty ref and an unknown ref are all "not found", not errors, and
  // leave the builder empty.
  auto none = b.BindBundleRef(a->ref, nullptr);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto empty_ref = b.BindBundleRef("", *source);
  ASSERT_TRUE(empty_ref && !empty_ref->has_value());
  auto unknown = b.BindBundleRef(std::string(64, 'a'), *source);
  ASSERT_TRUE(unknown && !unknown->has_value());
  EXPECT_TRUE(b.Empty());

  // Two source bindings whose requested names normalise alike: the smaller ref.
  auto by_name = b.BindBundle("  FAM ", *source);
  ASSERT_TRUE(by_name) << by_name.error().Message();
  ASSERT_TRUE(by_name->has_value());
  // Refs depend on hashes, so the test cannot know in advance which is smaller and works it out.
  EXPECT_EQ((*by_name)->ref, std::min(a->ref, c->ref));
  auto missing = b.BindBundle("Other", *source);
  ASSERT_TRUE(missing && !missing->has_value());
  auto none_name = b.BindBundle("", *source);
  ASSERT_TRUE(none_name && !none_name->has_value());

  auto by_ref = b.BindBundleRef(a->ref, *source);
  ASSERT_TRUE(by_ref && by_ref->has_value());
  // If the lookup by name already took this ref, the held binding is returned; otherwise it is
  // taken now. The result is the same.
  EXPECT_EQ(**by_ref, *a);
  auto bundle = b.Bundle();
  ASSERT_TRUE(bundle) << bundle.error().Message();
  // The two source bindings share the regular face, so there are two faces, regular and bold,
  // whichever binding came first.
  EXPECT_EQ(BundleLen(*bundle), 2u);
  // File bytes are shared with the source, not copied.
  auto from_source = BundleFace(*source, a->faces.at("bold"));
  auto from_builder = BundleFace(*bundle, a->faces.at("bold"));
  ASSERT_TRUE(from_source && from_builder);
  EXPECT_EQ(from_source->bytes.get(), from_builder->bytes.get());
}

TEST_F(BuilderTest, EachFileReadOnce) {
  files_["/r.ttf"] = fontFile({"Fam"});
  files_["/b.ttf"] = fontFile({"Fam", "Bold", 700});
  stacks_["Fam"] = {family("Fam", {{"regular", "/r.ttf"}, {"bold", "/b.ttf"}})};
  Builder b = make();
  ASSERT_TRUE(b.Bind("Fam").has_value());
  // The regular file is judged and packaged from one read.
  EXPECT_EQ(reads_["/r.ttf"], 1);
  EXPECT_EQ(reads_["/b.ttf"], 1);
  auto bundle = b.Bundle();
  ASSERT_TRUE(bundle.has_value()) << bundle.error().Message();
  EXPECT_EQ(BundleLen(*bundle), 2u);
  // Building the bundle works from the bytes already held and does not go back to the file.
  EXPECT_EQ(reads_["/r.ttf"], 1);
}

// Bytes the builder hashed itself are not hashed again for its bundle, but
// bytes taken from another bundle are proved against their hash: here a
// bundle made of unproved parts whose file does not match its face's hash.
TEST_F(BuilderTest, BundleProvesFilesTakenFromAnotherBundle) {
  files_["/r.ttf"] = fontFile({"Fam"});
  stacks_["Fam"] = {family("Fam", {{"regular", "/r.ttf"}})};
  Builder src = make();
  auto a = src.Bind("Fam");
  ASSERT_TRUE(a.has_value());
  // Kept in a variable because `face` below refers into it.
  const Manifest m = src.Manifest();
  const std::string id = a->faces.at("regular");
  const Face& face = m.faces.at(id);
  std::string changed = files_["/r.ttf"];
  // Flipping one bit keeps the size equal to the one in the manifest, so only hashing can reveal
  // the change.
  changed.back() ^= 1;
  Bundle::FaceMap faces{{id, face}};
  Bundle::FileMap files{{face.sha256, std::make_shared<const std::string>(changed)}};
  Bundle::BindingMap bindings{{a->ref, *a}};
  auto unproved = std::make_shared<const Bundle>(faces, files, bindings);

  Builder b = make();
  auto taken = b.BindBundleRef(a->ref, unproved);
  // Taking the binding succeeds, as the bytes are not proved at this point; the mismatch comes out
  // when the bundle is built.
  ASSERT_TRUE(taken && taken->has_value());
  auto bundle = b.Bundle();
  ASSERT_FALSE(bundle.has_value());
  EXPECT_EQ(bundle.error().Message(), "font " + id + " does not match its content hash");

  // The same file bound from disk afterwards keeps the bytes already held
  // under its hash, and those are still proved.
  ASSERT_TRUE(b.Bind("Fam").has_value());
  EXPECT_FALSE(b.Bundle().has_value());
}

// The cuts of a large family are hashed side by side: each face still
// carries its own file's hash, and each file is read once.
TEST_F(BuilderTest, LargeFamilyHashedSideBySide) {
  // Adds a filler table to a valid font. Each cut gets its own fill character as well as its own
  // face data, so the hashes differ.
  auto big = [](const FaceSpec& spec, char fill) {
    pf::SfntTables t = testfonts::faceTables(spec);
    t.tables["zzzz"] = std::string(200000, fill);  // past the size worth a thread
    return pf::WriteSfnt(t);
  };
  files_["/r.ttf"] = big({"Fam"}, 'r');
  files_["/b.ttf"] = big({"Fam", "Bold", 700}, 'b');
  files_["/i.ttf"] = big({"Fam", "Italic", 400, 0, 1}, 'i');
  files_["/z.ttf"] = big({"Fam", "Bold Italic", 700, 2}, 'z');  // restricted: left out, not hashed
  stacks_["Fam"] = {family("Fam", {{"regular", "/r.ttf"}, {"bold", "/b.ttf"}, {"italic", "/i.ttf"},
                                   {"bold-italic", "/z.ttf"}})};
  Builder b = make();
  auto binding = b.Bind("Fam");
  ASSERT_TRUE(binding.has_value()) << binding.error().Message();
  const Manifest m = b.Manifest();
  // Lists no bold-italic: the restricted cut must be absent from the binding, which the size check
  // below confirms.
  const std::map<std::string, std::string> want = {{"regular", "/r.ttf"}, {"bold", "/b.ttf"}, {"italic", "/i.ttf"}};
  ASSERT_EQ(binding->faces.size(), want.size());
  for (const auto& [key, path] : want) {
    SCOPED_TRACE(key);
    // Would fail if hashes computed side by side were assigned to the wrong files.
    EXPECT_EQ(m.faces.at(binding->faces.at(key)).sha256, FileHash(files_[path]));
    EXPECT_EQ(reads_[path], 1);
  }
  auto bundle = b.Bundle();
  ASSERT_TRUE(bundle.has_value()) << bundle.error().Message();
}

// Builders reading from disk share the hash of a file that has not changed,
// and never hand out the hash of bytes a file no longer holds: a file
// rewritten in place at the same size, or replaced by another, is hashed
// anew.
TEST(BuilderOnDisk, FileHashKeptPerProcessWhileTheFileStaysTheSame) {
  namespace fs = std::filesystem;
  auto dir = base::MakeTempDir(fs::temp_directory_path(), "fontpkg-builder-*");
  ASSERT_TRUE(dir.has_value());
  const fs::path tmp = *dir;
  ::setenv(kFontCacheDirEnv, (tmp / "cache").c_str(), 1);
  fs::create_directories(tmp / "fonts");
  const fs::path file = tmp / "fonts" / "Fam.ttf";
  // The stream is a temporary, closed at the end of the statement, so the bytes are on file before
  // the next bind. Writing to an existing path truncates that file and keeps its inode.
  auto write = [&](const std::string& bytes, const fs::path& to) { std::ofstream(to, std::ios::binary) << bytes; };
  // Uses a new index and a new builder each time, so nothing held by one builder can supply the
  // hash; only what is kept for the whole process carries over between calls.
  auto hashOfBound = [&]() -> std::string {
    FontIndex index(std::vector<fs::path>{tmp / "fonts"});
    Builder b(index);
    auto binding = b.Bind("Fam");
    EXPECT_TRUE(binding.has_value()) << binding.error().Message();
    // A lambda that returns a value cannot use ASSERT, so it leaves by hand before the failed
    // result is dereferenced.
    if (!binding) return "";
    return b.Manifest().faces.at(binding->faces.at("regular")).sha256;
  };
  const std::string first = fontFile({"Fam", "Regular", 400});
  // Weight 401 changes the bytes but not the length, and still lies within 300 to 500, so the face
  // can serve as regular.
  const std::string sameSize = fontFile({"Fam", "Regular", 401});
  const std::string longer = fontFile({"Fam", "Regular", 400, 0, 0, "FamLongerPostScriptName"});
  // If the sizes differed, the size in the stamp would give the change away and the in-place case
  // below would not depend on the file's times.
  ASSERT_EQ(first.size(), sameSize.size());
  ASSERT_NE(first, sameSize);

  write(first, file);
  EXPECT_EQ(hashOfBound(), FileHash(first));
  EXPECT_EQ(hashOfBound(), FileHash(first));  // kept
  write(sameSize, file);                        // rewritten in place, same size
  // Device, inode and size are unchanged here; only the modification and status change times can
  // show that the kept hash is out of date.
  EXPECT_EQ(hashOfBound(), FileHash(sameSize));
  write(longer, tmp / "new.ttf");
  // The path now leads to another inode with another size, so the hash kept for the old file does
  // not apply.
  fs::rename(tmp / "new.ttf", file);  // replaced by another file
  EXPECT_EQ(hashOfBound(), FileHash(longer));

  ::unsetenv(kFontCacheDirEnv);
  fs::remove_all(tmp);
}

TEST_F(BuilderTest, EmptyBuilder) {
  Builder b = make();
  EXPECT_TRUE(b.Empty());
  EXPECT_TRUE(b.Blobs().empty());
  EXPECT_TRUE(b.Bindings().empty());
  auto bundle = b.Bundle();
  ASSERT_TRUE(bundle.has_value());
  // A builder with nothing bound yields a real, empty bundle rather than a null pointer, and does
  // not fail.
  ASSERT_NE(*bundle, nullptr);
  EXPECT_EQ(BundleLen(*bundle), 0u);
  EXPECT_EQ(BundleByteSize(*bundle), 0);
}

}  // namespace
}  // namespace folivant::fontpkg
