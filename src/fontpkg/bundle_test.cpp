/*
 * Tests how a font bundle is built from a manifest, bindings and a file reader, how a face is
 * looked up in it, and how bindings are merged from one bundle into another. packageOf runs
 * in-memory fonts through a Builder; the tests hand the resulting package to NewBundle, often
 * after spoiling one part of it so that a chosen check fails. Error texts are mostly compared
 * whole, so a change of wording in the bundle code shows up here. The merge tests start from
 * finished bundles and compare pointers to tell shared objects from copies.
 */
#include "fontpkg/bundle.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "fontpkg/builder.h"
#include "fontpkg/test_fonts.h"

namespace folivant::fontpkg {
namespace {

using testfonts::fontFile;

// A package made by a builder from in-memory fonts, and a reader over its
// files that counts its calls.
struct package {
  Manifest manifest;
  std::vector<Binding> bindings;
  std::map<std::string, std::string> files;  // entry path -> bytes
  // Raised before the lookup, so a call for a path that has no entry counts too.
  int reads = 0;

  // The returned function keeps a pointer to this package, so the package must stay alive and in
  // place for as long as it may be called. It sees changes made to files after it was created. The
  // size argument is ignored, so bytes of the wrong length reach NewBundle instead of being
  // refused here.
  BundleFileReader reader() {
    return [this](std::string_view path, int64_t) -> base::Result<FileBytes> {
      ++reads;
      auto it = files.find(std::string(path));
      if (it == files.end()) return base::Errorf("no entry %s", path);
      // Each call copies the entry into a new string, so a later edit of files does not reach
      // bytes already handed out.
      return std::make_shared<const std::string>(it->second);
    };
  }
};

package packageOf(const std::vector<std::pair<std::string, std::string>>& data) {
  // Neither callback supplies a font: the first gives an empty resolution and the second an error,
  // because the bytes come in through BindData.
  Builder b([](std::string_view) { return StackResolution{}; },
            [](const std::string&) -> base::Result<std::string> { return base::Error("unused"); });
  for (const auto& [name, bytes] : data) {
    auto got = b.BindData(name, bytes);
    // ASSERT_TRUE would not compile here: on failure it returns without a value, and this function
    // must return a package.
    EXPECT_TRUE(got.has_value()) << got.error().Message();
  }
  package p{b.Manifest(), b.Bindings(), {}};
  // The blob's path is the key the reader searches by, and a face record's path has to match it
  // for the file to be found.
  for (const Blob& blob : b.Blobs()) p.files[blob.Path] = *blob.Data;
  return p;
}

// Takes the first key without looking at the count. The manifest must not be empty, and the name
// holds only for packages made from one single-face font, as its callers pass.
std::string onlyID(const Manifest& m) { return m.faces.begin()->first; }

// An empty manifest gives a valid bundle of length 0, while a null manifest is an error. The free
// functions accept a null bundle and answer as they do for an empty one.
TEST(NewBundle, EmptyAndNull) {
  package p = packageOf({});
  auto empty = NewBundle(p.manifest, {}, p.reader());
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(BundleLen(*empty), 0u);
  EXPECT_EQ(BundleByteSize(*empty), 0);
  auto null = NewBundle(nullptr, {}, p.reader());
  ASSERT_FALSE(null);
  EXPECT_EQ(null.error().Message(), "font manifest is required");
  EXPECT_EQ(BundleLen(nullptr), 0u);
  EXPECT_EQ(BundleByteSize(nullptr), 0);
  EXPECT_FALSE(BundleBinding(nullptr, "x").second);
}

TEST(NewBundle, CollectionFileReadOnce) {
  const std::string coll = testfonts::collectionFile({{"Coll"}, {"Coll", "Bold", 700}});
  package p = packageOf({{"A", coll}});
  // Add face 1 of the same file by hand.
  Face second = p.manifest.faces.begin()->second;
  // Hash, size and path stay those of face 0, so both records point at the same bytes.
  second.face_index = 1;
  second.weight = 700;
  // The id is made from the file hash and the face index, so the second face gets an entry of its
  // own although the hash is the same.
  p.manifest.faces[FaceID(second.sha256, 1, "")] = second;
  auto bundle = NewBundle(p.manifest, p.bindings, p.reader());
  ASSERT_TRUE(bundle) << bundle.error().Message();
  // Two faces share one file, so it is read once, and below its size is counted once, not twice.
  EXPECT_EQ(p.reads, 1);
  EXPECT_EQ(BundleLen(*bundle), 2u);
  EXPECT_EQ(BundleByteSize(*bundle), static_cast<int64_t>(coll.size()));
  // Face index 2 of a two-face file.
  Face third = second;
  // The valid indices of a two-face file are 0 and 1, so 2 is the first one past the end.
  third.face_index = 2;
  const std::string third_id = FaceID(third.sha256, 2, "");
  p.manifest.faces[third_id] = third;
  auto bad = NewBundle(p.manifest, p.bindings, p.reader());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "font " + third_id + " references face 2 of a file holding 2");
}

TEST(NewBundle, VerificationFailures) {
  const std::string data = fontFile({"Noto Sans JP"});
  // Each case spoils a fresh package with change, and want builds the expected message. want
  // receives the package after the change, so sizes, paths and refs in the message are those
  // NewBundle saw.
  struct {
    const char* name;
    std::function<void(package&, const std::string& id)> change;
    std::function<std::string(const std::string& id, const package&)> want;
  } cases[] = {
      {"one byte more",
       [](package& p, const std::string&) { p.files.begin()->second += "x"; },
       [](const std::string& id, const package& p) {
         const int64_t n = p.manifest.faces.at(id).size;
         return "font " + id + " is " + std::to_string(n + 1) + " bytes, the manifest declares " + std::to_string(n);
       }},
      {"other content",
       [](package& p, const std::string&) { p.files.begin()->second.back() ^= 1; },
       [](const std::string& id, const package&) { return "font " + id + " does not match its content hash"; }},
      {"embedding differs",
       [](package& p, const std::string& id) { p.manifest.faces.at(id).embedding = "editable"; },
       [](const std::string& id, const package&) {
         // This message gives the manifest's value first and the file's second.
         return "font " + id + " declares editable embedding but the file says installable";
       }},
      {"family differs",
       [](package& p, const std::string& id) { p.manifest.faces.at(id).family = "Noto Sans"; },
       [](const std::string& id, const package&) {
         // Here the order is reversed: the file's family comes first, then the manifest's.
         return "font " + id + " is \"Noto Sans JP\", the manifest declares \"Noto Sans\"";
       }},
      {"reader error",
       [](package& p, const std::string&) { p.files.clear(); },
       [](const std::string&, const package& p) { return "no entry " + p.manifest.faces.begin()->second.path; }},
      {"unknown bold face",
       [](package& p, const std::string&) {
         Binding& b = p.bindings.front();
         b.faces["bold"] = std::string(64, 'b');
         // The ref is derived from the faces among other things, so it is recomputed once "bold"
         // is added. With the old ref the binding would disagree with its own contents, and the
         // test could fail for that reason instead of the unknown face.
         b.ref = bindingRef(b.requested, b.family, b.faces);
       },
       [](const std::string&, const package& p) {
         return "font binding " + p.bindings.front().ref + " references unknown face \"" + std::string(64, 'b') +
                "\"";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    package p = packageOf({{"Req", data}});
    const std::string id = onlyID(p.manifest);
    c.change(p, id);
    auto got = NewBundle(p.manifest, p.bindings, p.reader());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.want(id, p));
  }
  // NotoSansJP in the file equals "Noto Sans JP" in the manifest.
  package p = packageOf({{"Req", fontFile({"NotoSansJP"})}});
  // The two names differ only in spaces, which is accepted. In the "family differs" case above a
  // whole word is missing, which is not.
  p.manifest.faces.begin()->second.family = "Noto Sans JP";
  EXPECT_TRUE(NewBundle(p.manifest, p.bindings, p.reader()).has_value());
}

// Files handed over with the hash their holder computed are neither read nor
// hashed again, but every other proof still runs; files not handed over are
// read and hashed as always.
TEST(NewBundle, HashedFilesSkipOnlyTheReadAndTheHash) {
  const std::string data = fontFile({"Noto Sans JP"});
  const std::string other = fontFile({"Other"});
  // The keys are the hashes the manifest declares; nothing is hashed here. Faces that share a file
  // yield one entry, as emplace keeps the first.
  auto hashedOf = [](const package& p) {
    Bundle::FileMap hashed;
    for (const auto& [id, face] : p.manifest.faces) {
      hashed.emplace(face.sha256, std::make_shared<const std::string>(p.files.at(face.path)));
    }
    return hashed;
  };

  package p = packageOf({{"Req", data}});
  const Bundle::FileMap hashed = hashedOf(p);
  auto got = NewBundle(p.manifest, p.bindings, p.reader(), hashed);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  // The map covers the package's only file, so the reader is not called at all.
  EXPECT_EQ(p.reads, 0);
  auto face = BundleFace(*got, onlyID(p.manifest));
  ASSERT_TRUE(face.has_value());
  EXPECT_EQ(face->bytes.get(), hashed.begin()->second.get());  // shared, not copied

  struct {
    const char* name;
    std::function<void(package&, Bundle::FileMap&, const std::string& id)> change;
    std::function<std::string(const std::string& id, const package&)> want;
  } cases[] = {
      {"handed-over bytes of another size",
       [](package&, Bundle::FileMap& h, const std::string&) {
         // The bytes are const and shared, so a longer copy replaces them. The key is still the
         // old hash, and since handed-over bytes are not hashed, the size is what gives the change
         // away.
         h.begin()->second = std::make_shared<const std::string>(*h.begin()->second + "x");
       },
       [](const std::string& id, const package& p) {
         const int64_t n = p.manifest.faces.at(id).size;
         return "font " + id + " is " + std::to_string(n + 1) + " bytes, the manifest declares " + std::to_string(n);
       }},
      {"handed-over bytes of another family",
       [](package& p, Bundle::FileMap&, const std::string& id) { p.manifest.faces.at(id).family = "Noto Sans"; },
       [](const std::string& id, const package&) {
         return "font " + id + " is \"Noto Sans JP\", the manifest declares \"Noto Sans\"";
       }},
      {"handed-over bytes of another embedding right",
       [](package& p, Bundle::FileMap&, const std::string& id) { p.manifest.faces.at(id).embedding = "editable"; },
       [](const std::string& id, const package&) {
         return "font " + id + " declares editable embedding but the file says installable";
       }},
      {"a file not handed over is still hashed",
       [](package& p, Bundle::FileMap& h, const std::string&) {
         // With an empty map the file comes from the reader again. Flipping one bit of its last
         // byte keeps the length, so the size check passes and the hash has to catch it.
         h.clear();
         p.files.begin()->second.back() ^= 1;
       },
       [](const std::string& id, const package&) { return "font " + id + " does not match its content hash"; }},
      {"bytes under another hash are not taken",
       [&other](package& p, Bundle::FileMap& h, const std::string&) {
         // The key is the true hash of these bytes, but no face in the manifest declares it. The
         // face's own file is therefore read, and the hash error caused by the flipped bit proves
         // that it was.
         h = {{FileHash(other), std::make_shared<const std::string>(other)}};
         p.files.begin()->second.back() ^= 1;
       },
       [](const std::string& id, const package&) { return "font " + id + " does not match its content hash"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    package q = packageOf({{"Req", data}});
    // Copied before change runs, so a case that edits the package's files leaves these bytes as
    // they were.
    Bundle::FileMap h = hashedOf(q);
    const std::string id = onlyID(q.manifest);
    c.change(q, h, id);
    auto bad = NewBundle(q.manifest, q.bindings, q.reader(), h);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().Message(), c.want(id, q));
  }
}

TEST(NewBundle, ParseAndFormatFailures) {
  package p = packageOf({{"Req", fontFile({"Fam"})}});
  const std::string id = onlyID(p.manifest);
  Face& f = p.manifest.faces.at(id);
  // The declared format is "otf" while the file is TrueType.
  const std::string old_path = f.path;
  // Format, media type and path change together so that the record agrees with itself, and the
  // bytes are stored under the new path too. Size and hash remain true, which leaves the container
  // found in the bytes as the thing that disagrees.
  f.format = "otf";
  f.media_type = "font/otf";
  f.path = "fonts/" + f.sha256 + ".otf";
  p.files[f.path] = p.files[old_path];
  auto got = NewBundle(p.manifest, p.bindings, p.reader());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "font " + id + " is a ttf file, the manifest declares otf");

  // Bytes that are not a font, declared with their own size and hash.
  package q = packageOf({{"Req", fontFile({"Fam"})}});
  Face junk = q.manifest.faces.begin()->second;
  const std::string bytes(40, 'j');
  junk.sha256 = FileHash(bytes);
  junk.size = 40;
  junk.path = "fonts/" + junk.sha256 + ".ttf";
  const std::string junk_id = FaceID(junk.sha256, 0, "");
  // The junk face stands beside the good one, and the binding still refers to the good one. The
  // failure shows that a face no binding uses is parsed as well.
  q.manifest.faces[junk_id] = junk;
  q.files[junk.path] = bytes;
  auto bad = NewBundle(q.manifest, q.bindings, q.reader());
  ASSERT_FALSE(bad);
  // rfind with position 0 is a prefix test. What follows the prefix is left open, so the parser's
  // own wording may change.
  EXPECT_EQ(bad.error().Message().rfind("font " + junk_id + " could not be parsed: ", 0), 0u) << bad.error().Message();
}

TEST(BundleFaceTest, Missing) {
  package p = packageOf({{"Req", fontFile({"Fam"})}});
  auto bundle = NewBundle(p.manifest, p.bindings, p.reader());
  ASSERT_TRUE(bundle);
  const std::string id(64, 'c');
  auto got = BundleFace(*bundle, id);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "packaged font face is missing: " + id);
  // The error carries the id in its message and wraps the sentinel: Is finds the sentinel inside
  // it, while SameAs is false because it is not the sentinel itself.
  EXPECT_TRUE(base::Is(got.error(), ErrPackagedFaceMissing));
  EXPECT_FALSE(got.error().SameAs(ErrPackagedFaceMissing));
  auto null = BundleFace(nullptr, id);
  ASSERT_FALSE(null);
  // For a null bundle the sentinel comes back bare, without the id.
  EXPECT_TRUE(null.error().SameAs(ErrPackagedFaceMissing));
}

class MergeTest : public ::testing::Test {
 protected:
  // The package and the reader pointing into it are gone when this returns, so the bundle must not
  // call the reader later. A failed build is recorded as a test failure and yields null.
  static BundlePtr bundleOf(const std::vector<std::pair<std::string, std::string>>& data) {
    package p = packageOf(data);
    auto b = NewBundle(p.manifest, p.bindings, p.reader());
    EXPECT_TRUE(b.has_value()) << b.error().Message();
    return b ? *b : nullptr;
  }
  // The refs come in the order of the bundle's binding map, so front() picks a known binding only
  // when the bundle has just one.
  static std::vector<std::string> refsOf(const BundlePtr& b) {
    std::vector<std::string> out;
    for (const auto& [ref, binding] : b->bindings()) out.push_back(ref);
    return out;
  }
};

// With no refs the source is not needed and may be null. The receiver's own pointer comes back, so
// a null receiver gives a null bundle, not an empty one.
TEST_F(MergeTest, EmptyRefsReturnTheVerySameBundle) {
  BundlePtr receiver = bundleOf({{"A", fontFile({"A"})}});
  auto got = MergeBindingsFrom(receiver, nullptr, {}, kMaxBundleBytes);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bundle.get(), receiver.get());
  EXPECT_TRUE(got->added.empty());
  auto null_receiver = MergeBindingsFrom(nullptr, nullptr, {}, kMaxBundleBytes);
  ASSERT_TRUE(null_receiver);
  EXPECT_EQ(null_receiver->bundle, nullptr);
}

TEST_F(MergeTest, AddsSharesAndSkips) {
  BundlePtr receiver = bundleOf({{"A", fontFile({"A"})}});
  BundlePtr source = bundleOf({{"B", fontFile({"B"})}, {"A", fontFile({"A"})}});
  const std::vector<std::string> refs = refsOf(source);
  auto got = MergeBindingsFrom(receiver, source, refs, kMaxBundleBytes);
  ASSERT_TRUE(got) << got.error().Message();
  // The two bundles were built separately, yet equal requests and equal bytes give "A" the same
  // ref, which is how the merge knows it is already there.
  EXPECT_EQ(got->added.size(), 1u);  // the receiver already held "A"
  EXPECT_EQ(got->added.front().requested, "B");
  EXPECT_EQ(BundleLen(got->bundle), 2u);
  EXPECT_EQ(BundleLen(receiver), 1u);  // unchanged
  auto face = BundleFace(got->bundle, got->added.front().faces.at("regular"));
  auto orig = BundleFace(source, got->added.front().faces.at("regular"));
  ASSERT_TRUE(face && orig);
  EXPECT_EQ(face->bytes.get(), orig->bytes.get());  // shared, not copied

  auto again = MergeBindingsFrom(got->bundle, source, refs, kMaxBundleBytes);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->added.empty());
  // The list of refs is not empty this time, so a new bundle object is made even though nothing
  // was added; only its contents are equal.
  EXPECT_NE(again->bundle.get(), got->bundle.get());
  EXPECT_EQ(again->bundle->bindings(), got->bundle->bindings());
}

TEST_F(MergeTest, Failures) {
  const std::string a = fontFile({"A"});
  BundlePtr receiver = bundleOf({{"A", a}});
  BundlePtr source = bundleOf({{"B", fontFile({"B"})}});
  const std::string ref_b = refsOf(source).front();

  auto null_source = MergeBindingsFrom(receiver, nullptr, {ref_b}, kMaxBundleBytes);
  ASSERT_FALSE(null_source);
  EXPECT_EQ(null_source.error().Message(), "source font bundle is unavailable");

  const std::string unknown(64, 'd');
  auto missing = MergeBindingsFrom(receiver, source, {unknown}, kMaxBundleBytes);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "source font binding \"" + unknown + "\" is unavailable");

  // The receiver's files alone over the limit; the limit itself passes.
  const int64_t size_a = BundleByteSize(receiver);
  const int64_t size_b = BundleByteSize(source);
  auto over = MergeBindingsFrom(receiver, source, {ref_b}, size_a - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Message(), "font bundle exceeds the " + std::to_string(size_a - 1) + " byte limit");
  // The receiver alone fits here, and the new file takes the total one byte over. With sizes 100
  // and 80, a limit of 179 fails and 180 passes, so the limit is inclusive.
  auto new_file_over = MergeBindingsFrom(receiver, source, {ref_b}, size_a + size_b - 1);
  ASSERT_FALSE(new_file_over);
  EXPECT_EQ(new_file_over.error().Message(),
            "font bundle exceeds the " + std::to_string(size_a + size_b - 1) + " byte limit");
  EXPECT_TRUE(MergeBindingsFrom(receiver, source, {ref_b}, size_a + size_b).has_value());

  // A ref whose faces use a file the receiver already holds adds no bytes.
  BundlePtr same_file = bundleOf({{"Other name", a}});
  // The limit leaves no room for a single extra byte, so success means the shared file is counted
  // once.
  EXPECT_TRUE(MergeBindingsFrom(receiver, same_file, refsOf(same_file), size_a).has_value());

  // The same face id with another record conflicts.
  Bundle::FaceMap faces = receiver->faces();
  // faces is a copy, so the receiver keeps its own record. The key stays the same and only the
  // weight differs.
  faces.begin()->second.weight = 700;
  // The constructor is used instead of NewBundle so that a record edited by hand can be put beside
  // unchanged bytes. The bindings come from same_file because their ref is new to the receiver;
  // one it already held would be skipped.
  auto conflicting = std::make_shared<const Bundle>(faces, receiver->files(), same_file->bindings());
  auto conflict = MergeBindingsFrom(receiver, conflicting, refsOf(same_file), kMaxBundleBytes);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().Message(), "font face " + faces.begin()->first + " conflicts with the destination");

  // A source binding whose face the source lacks: the face error passes through.
  Bundle::BindingMap dangling = source->bindings();
  // The ref is found but its face is not, so the failure comes from the face lookup and not from
  // the check for an unavailable binding.
  auto no_faces = std::make_shared<const Bundle>(Bundle::FaceMap{}, Bundle::FileMap{}, dangling);
  auto lost = MergeBindingsFrom(receiver, no_faces, {ref_b}, kMaxBundleBytes);
  ASSERT_FALSE(lost);
  EXPECT_TRUE(base::Is(lost.error(), ErrPackagedFaceMissing));
}

TEST_F(MergeTest, FaceLimit) {
  std::vector<std::pair<std::string, std::string>> many;
  // Each font has its own family name, which makes 256 different files and so 256 different face
  // ids.
  for (int i = 0; i < 256; ++i) many.emplace_back("N" + std::to_string(i), fontFile({"F" + std::to_string(i)}));
  BundlePtr receiver = bundleOf(many);
  // Exactly 256 faces are still allowed; the merge below would make 257.
  ASSERT_EQ(BundleLen(receiver), 256u);
  BundlePtr source = bundleOf({{"X", fontFile({"X"})}});
  auto got = MergeBindingsFrom(receiver, source, refsOf(source), kMaxBundleBytes);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "template packages more than 256 font faces");
}

}  // namespace
}  // namespace folivant::fontpkg
