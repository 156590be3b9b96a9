/*
 * Tests the identifiers, the validation rules, the JSON forms and the bundle lookups. validFace
 * builds a face that passes validation and idOf gives the id to file it under; the validation
 * tests then break a rule and compare the exact error message. Since validation stops at its first
 * failing rule, these comparisons also pin the order of the rules. The JSON tests compare whole
 * output strings, so a changed key order or an added key fails them.
 */
#include "fontpkg/manifest.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/bytes.h"
#include "base/utf8.h"
#include "fontpkg/bundle.h"

namespace folivant::fontpkg {
namespace {

// Derives hash, media type, path and size from content and format, so the record agrees with
// itself. The content must not be empty, since a size of 0 is refused.
Face validFace(std::string_view content, const Format& format = "ttf", int64_t index = 0) {
  Face f;
  f.sha256 = FileHash(content);
  f.format = format;
  f.media_type = std::string(format.MediaType());
  f.path = "fonts/" + f.sha256 + format.Extension();
  f.size = static_cast<int64_t>(content.size());
  f.family = "Test Sans";
  f.style = "normal";
  f.weight = 400;
  f.stretch = "normal";
  f.face_index = index;
  f.embedding = "installable";
  return f;
}

// Depends on the hash, index and variations alone, so a test may change family or embedding and
// keep the id.
std::string idOf(const Face& f) { return FaceID(f.sha256, f.face_index, f.variations); }

TEST(Identifiers, AreSha256OfTheDocumentedTexts) {
  const std::string h = FileHash("abc");
  // The well-known SHA-256 test value for "abc", which ties FileHash to the standard and not just
  // to base::Sha256Hex.
  EXPECT_EQ(h, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(FaceID(h, 0, ""), base::Sha256Hex(h + "|0|"));
  EXPECT_EQ(FaceID(h, 3, "wght=700"), base::Sha256Hex(h + "|3|wght=700"));
  EXPECT_NE(FaceID(h, 0, ""), FaceID(h, 1, ""));
  EXPECT_NE(FaceID(h, 0, ""), FaceID(h, 0, "wght=700"));

  const std::string r = FaceID(h, 0, "");
  EXPECT_EQ(bindingRef("Req", "Fam", {{"regular", r}}),
            base::Sha256Hex("Req|Fam|regular=" + r + "|bold=|italic=|bold-italic="));
  // The map holds bold before regular, yet regular is hashed first. The leading space of " Req"
  // stays in the text, so names are not trimmed.
  EXPECT_EQ(bindingRef(" Req", "Fam", {{"bold", "b"}, {"regular", r}}),
            base::Sha256Hex(" Req|Fam|regular=" + r + "|bold=b|italic=|bold-italic="));
  EXPECT_NE(bindingRef("A", "F", {{"regular", r}, {"bold", "x"}}),
            bindingRef("A", "F", {{"regular", r}, {"bold", "y"}}));
}

TEST(StyleKeysTest, FixedOrderAndCallerOwned) {
  auto keys = StyleKeys();
  EXPECT_EQ(keys, (std::vector<StyleKey>{"regular", "bold", "italic", "bold-italic"}));
  // Changing the returned list must not reach the next caller, who gets a fresh copy of the
  // constants.
  keys[0] = "changed";
  EXPECT_EQ(StyleKeys()[0], "regular");
}

TEST(FaceValidate, RulesInOrder) {
  const Face good = validFace("font bytes");
  const std::string id = idOf(good);
  ASSERT_TRUE(good.validate(id).has_value()) << good.validate(id).error().Message();

  struct Case {
    const char* name;
    std::function<void(Face&, std::string&)> mutate;
    std::string want;  // "" = valid
  };
  const std::string q = "\"";
  // Some cases break more than one rule, and the message shows which is checked first. The "ttc"
  // face also keeps a path ending in ".ttf", but its media type is reported; index -1 also changes
  // the identity, but the negative index is reported. A size of 67108864 bytes, 64 MiB, passes and
  // one byte more fails. Size and embedding are not part of the id, so the valid cases still match
  // it.
  const Case cases[] = {
      {"upper-case id", [](Face&, std::string& i) { for (auto& c : i) c = static_cast<char>(toupper(c)); },
       "font id \"" + base::ToUpper(id) + "\" is not a content hash"},
      {"short id", [](Face&, std::string& i) { i = "abc"; }, "font id \"abc\" is not a content hash"},
      {"bad sha", [](Face& f, std::string&) { f.sha256 = base::ToUpper(f.sha256); },
       "font " + id + " declares an invalid content hash"},
      {"bad format", [](Face& f, std::string&) { f.format = "woff"; },
       "font " + id + " declares an unsupported format \"woff\""},
      {"ttc as font/ttf", [](Face& f, std::string&) { f.format = "ttc"; },
       "font " + id + " declares media type \"font/ttf\" for a ttc file"},
      {"path", [](Face& f, std::string&) { f.path = "fonts/x.ttf"; },
       "font " + id + " is stored at an unexpected path \"fonts/x.ttf\""},
      {"size 0", [](Face& f, std::string&) { f.size = 0; }, "font " + id + " declares a size of 0 bytes"},
      {"size limit", [](Face& f, std::string&) { f.size = kMaxFontFileSize; }, ""},
      {"size over", [](Face& f, std::string&) { f.size = kMaxFontFileSize + 1; },
       "font " + id + " declares a size of 67108865 bytes"},
      {"blank family", [](Face& f, std::string&) { f.family = " \t"; }, "font " + id + " names no family"},
      {"negative index", [](Face& f, std::string&) { f.face_index = -1; },
       "font " + id + " declares a negative face index"},
      {"unknown right", [](Face& f, std::string&) { f.embedding = "open"; },
       "font " + id + " declares an unknown embedding right \"open\""},
      {"restricted", [](Face& f, std::string&) { f.embedding = "restricted"; },
       "font " + id + " (Test Sans) may not be embedded"},
      {"bitmap-only", [](Face& f, std::string&) { f.embedding = "bitmap-only"; },
       "font " + id + " (Test Sans) may not be embedded"},
      {"editable", [](Face& f, std::string&) { f.embedding = "editable"; }, ""},
      {"print-preview", [](Face& f, std::string&) { f.embedding = "print-preview"; }, ""},
      {"other index", [](Face& f, std::string&) { f.face_index = 1; },
       "font " + id + " does not match its own identity"},
      {"variations", [](Face& f, std::string&) { f.variations = "wght=700"; },
       "font " + id + " does not match its own identity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Face f = good;
    std::string fid = id;
    c.mutate(f, fid);
    auto st = f.validate(fid);
    if (c.want.empty()) {
      EXPECT_TRUE(st.has_value()) << st.error().Message();
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().Message(), c.want);
    }
  }
}

TEST(FaceValidate, CollectionMediaType) {
  for (const char* fmt : {"ttc", "otc"}) {
    SCOPED_TRACE(fmt);
    Face f = validFace("collection", fmt, 1);
    // validFace copies the media type from the format, so the literal here is what checks it.
    EXPECT_EQ(f.media_type, "font/collection");
    EXPECT_TRUE(f.validate(idOf(f)).has_value());
  }
}

TEST(ManifestValidate, VersionCountAndFaces) {
  Manifest m;
  EXPECT_TRUE(m.Validate().has_value());  // no faces is valid

  // The version is compared as text, so "1.0" is refused like "2". The empty string is what a
  // manifest read without a version holds.
  for (const char* v : {"2", "", "1.0"}) {
    SCOPED_TRACE(v);
    Manifest bad;
    bad.version = v;
    ASSERT_FALSE(bad.Validate().has_value());
    EXPECT_EQ(bad.Validate().error().Message(),
              std::string("unsupported font manifest version \"") + v + "\"");
  }

  Manifest many;
  // Different contents give different ids, so the map really reaches 256 entries, the highest
  // count allowed.
  for (int i = 0; i < 256; ++i) {
    Face f = validFace("file " + std::to_string(i));
    many.faces[idOf(f)] = f;
  }
  EXPECT_TRUE(many.Validate().has_value());
  Face extra = validFace("one more");
  many.faces[idOf(extra)] = extra;
  ASSERT_FALSE(many.Validate().has_value());
  EXPECT_EQ(many.Validate().error().Message(), "font manifest holds 257 faces, limit is 256");

  // The first failing face in ascending id order is reported.
  Manifest two;
  Face a = validFace("a"), b = validFace("b");
  // Both faces get the same fault, so the id in the message tells which was checked first.
  a.family = "";
  b.family = "";
  const std::string ida = idOf(a), idb = idOf(b);
  two.faces[ida] = a;
  two.faces[idb] = b;
  // Which hash is smaller cannot be seen from the contents, so std::min picks it; string order is
  // also the map's order.
  EXPECT_EQ(two.Validate().error().Message(), "font " + std::min(ida, idb) + " names no family");
  EXPECT_EQ(two.faceIDs(), (std::vector<std::string>{std::min(ida, idb), std::max(ida, idb)}));

  // A face filed under another face's id.
  Manifest swapped;
  Face c = validFace("c");
  // The face is valid on its own and the key is a well-formed hash, so the check gets as far as
  // the identity comparison, and the message names the key.
  swapped.faces[idOf(validFace("d"))] = c;
  EXPECT_EQ(swapped.Validate().error().Message(),
            "font " + idOf(validFace("d")) + " does not match its own identity");
}

TEST(BindingValidate, RulesInOrder) {
  Manifest m;
  const Face reg = validFace("regular"), bold = validFace("bold");
  m.faces[idOf(reg)] = reg;
  m.faces[idOf(bold)] = bold;
  // Computes the ref once the faces are in place, so a binding made here matches its own identity
  // and a failure must come from another rule.
  auto make = [&](std::map<StyleKey, std::string> faces) {
    Binding b{"", "Requested", "Family", std::move(faces)};
    b.ref = bindingRef(b.requested, b.family, b.faces);
    return b;
  };
  const std::string missing = FileHash("missing");

  Binding ok = make({{"regular", idOf(reg)}, {"bold", idOf(bold)}});
  EXPECT_TRUE(ok.Validate(m).has_value());

  Binding notHash = ok;
  notHash.ref = "XYZ";
  EXPECT_EQ(notHash.Validate(m).error().Message(), "font binding \"XYZ\" is not a content hash");

  // The ref of a binding without faces is still a proper hash, so the check moves on to the empty
  // map.
  Binding none = make({});
  EXPECT_EQ(none.Validate(m).error().Message(), "font binding " + none.ref + " names no faces");

  Binding noRegular = make({{"bold", idOf(bold)}});
  EXPECT_EQ(noRegular.Validate(m).error().Message(), "font binding " + noRegular.ref + " has no regular face");

  Binding unknownFace = make({{"regular", idOf(reg)}, {"italic", missing}});
  EXPECT_EQ(unknownFace.Validate(m).error().Message(),
            "font binding " + unknownFace.ref + " references unknown face \"" + missing + "\"");

  // The semibold entry names a packaged face and bindingRef ignores its key, so neither the face
  // lookup nor the identity check would catch it; the cut rule must.
  Binding semibold = make({{"regular", idOf(reg)}, {"semibold", idOf(bold)}});
  EXPECT_EQ(semibold.Validate(m).error().Message(),
            "font binding " + semibold.ref + " names an unknown cut \"semibold\"");

  // The unknown face is reported before the unknown cut.
  Binding both = make({{"regular", missing}, {"semibold", idOf(bold)}});
  EXPECT_EQ(both.Validate(m).error().Message(),
            "font binding " + both.ref + " references unknown face \"" + missing + "\"");

  Binding trimmed = ok;
  // Just the case of one letter changes while the ref is kept, which is enough to break the
  // identity.
  trimmed.requested = "requested";
  EXPECT_EQ(trimmed.Validate(m).error().Message(),
            "font binding " + ok.ref + " does not match its own identity");
}

TEST(ManifestJson, ByteStableFormAndRoundTrip) {
  Manifest m;
  Face f = validFace("x");
  const std::string id = idOf(f);
  m.faces[id] = f;
  // This face fills the three members that the first one leaves out, so the test covers both the
  // omitted and the written form.
  Face g = validFace("collection", "ttc", 2);
  g.postscript_name = "Test-Bold";
  g.variations = "wght=700";
  g.embedding = "editable";
  m.faces[idOf(g)] = g;

  const std::string text = ManifestJSON(m);
  const std::string fj = "{\"path\":\"" + f.path + "\",\"size\":1,\"media_type\":\"font/ttf\",\"format\":\"ttf\","
                         "\"sha256\":\"" + f.sha256 + "\",\"family\":\"Test Sans\",\"style\":\"normal\","
                         "\"weight\":400,\"stretch\":\"normal\",\"embedding\":\"installable\"}";
  const std::string gj = "{\"path\":\"" + g.path + "\",\"size\":10,\"media_type\":\"font/collection\","
                         "\"format\":\"ttc\",\"sha256\":\"" + g.sha256 + "\",\"family\":\"Test Sans\","
                         "\"postscript_name\":\"Test-Bold\",\"style\":\"normal\",\"weight\":400,"
                         "\"stretch\":\"normal\",\"face_index\":2,\"variations\":\"wght=700\","
                         "\"embedding\":\"editable\"}";
  // The faces are written by ascending id, and since ids are hashes the test must work out which
  // comes first.
  const bool fFirst = id < idOf(g);
  const std::string want = "{\"version\":\"1\",\"faces\":{" +
                           (fFirst ? "\"" + id + "\":" + fj + ",\"" + idOf(g) + "\":" + gj
                                   : "\"" + idOf(g) + "\":" + gj + ",\"" + id + "\":" + fj) +
                           "}}";
  EXPECT_EQ(text, want);

  auto back = ParseManifestJSON(text);
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  EXPECT_EQ(*back, m);
  // Writing what was read must give the same bytes, because saved templates are hashed.
  EXPECT_EQ(ManifestJSON(*back), text);
}

TEST(BindingJson, FourKeysAlwaysAndFacesAscending) {
  Binding b;
  EXPECT_EQ(BindingJSON(b), "{\"ref\":\"\",\"requested\":\"\",\"family\":\"\",\"faces\":{}}");
  b = Binding{"r", "Req", "Fam", {{"regular", "1"}, {"bold-italic", "4"}, {"italic", "3"}, {"bold", "2"}}};
  const std::string text = BindingJSON(b);
  // The faces come out in map order, where "bold" precedes "bold-italic" as its prefix, not in the
  // style-key order used for hashing.
  EXPECT_EQ(text,
            "{\"ref\":\"r\",\"requested\":\"Req\",\"family\":\"Fam\",\"faces\":{\"bold\":\"2\","
            "\"bold-italic\":\"4\",\"italic\":\"3\",\"regular\":\"1\"}}");
  auto back = ParseBindingJSON(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, b);

  auto list = ParseBindingsJSON("[" + text + "," + text + "]");
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->size(), 2u);
  EXPECT_EQ(BindingsJSON(*list), "[" + text + "," + text + "]");
  EXPECT_TRUE(ParseBindingsJSON("null")->empty());
}

TEST(ManifestJson, ReadersIgnoreUnknownKeysAndRejectWrongTypes) {
  // The key "id" is no content hash and many members are missing; the reader accepts both, since
  // it does not validate.
  auto m = ParseManifestJSON(R"({"version":"1","extra":[1,2],"faces":{"id":{"size":12,"unknown":true}}})");
  ASSERT_TRUE(m.has_value()) << m.error().Message();
  EXPECT_EQ(m->faces.at("id").size, 12);

  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {R"({"version":1})", "invalid font manifest JSON: \"version\" must be a string"},
      {R"({"faces":[]})", "invalid font manifest JSON: \"faces\" must be an object"},
      {R"({"faces":{"x":{"size":1.5}}})", "x: invalid font face JSON: \"size\" must be a whole number"},
      {R"({"faces":{"x":{"weight":"400"}}})", "x: invalid font face JSON: \"weight\" must be a whole number"},
      {R"([])", "invalid font manifest JSON: want an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ParseManifestJSON(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.want);
  }
  auto missing = ParseManifestJSON("{}");
  ASSERT_TRUE(missing.has_value());
  // The reader clears the default version, so a missing key shows up as an empty version in
  // validation.
  EXPECT_EQ(missing->Validate().error().Message(), "unsupported font manifest version \"\"");

  auto bad = ParseBindingJSON(R"({"faces":{"regular":5}})");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "invalid font binding JSON: \"faces\" entry \"regular\" must be a string");
}

TEST(BundleTest, EmptyNullAndLookups) {
  BundlePtr null;
  // A null pointer behaves as an empty bundle: the counts are 0 and lookups find nothing.
  EXPECT_EQ(BundleLen(null), 0u);
  EXPECT_EQ(BundleByteSize(null), 0);
  EXPECT_FALSE(BundleBinding(null, "x").second);
  auto nf = BundleFace(null, "x");
  ASSERT_FALSE(nf.has_value());
  EXPECT_TRUE(nf.error().SameAs(ErrPackagedFaceMissing));

  Face f = validFace("bytes!");
  const std::string id = idOf(f);
  auto bytes = std::make_shared<const std::string>("bytes!");
  // The ref is a plain word, not a hash: the lookups below still find the binding, because the
  // bundle files it under the key given.
  Binding b{"ref", "R", "F", {{"regular", id}}};
  auto bundle = std::make_shared<const Bundle>(Bundle::FaceMap{{id, f}}, Bundle::FileMap{{f.sha256, bytes}},
                                               Bundle::BindingMap{{"ref", b}});
  EXPECT_EQ(BundleLen(bundle), 1u);
  EXPECT_EQ(BundleByteSize(bundle), 6);
  auto [got, ok] = BundleBinding(bundle, "ref");
  EXPECT_TRUE(ok);
  EXPECT_EQ(got, b);
  auto face = BundleFace(bundle, id);
  ASSERT_TRUE(face.has_value());
  EXPECT_EQ(face->bytes.get(), bytes.get());  // shared, not copied
  auto missing = BundleFace(bundle, "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "packaged font face is missing: nope");
  // The id has been added to the message, yet the error still matches ErrPackagedFaceMissing
  // through base::Is.
  EXPECT_TRUE(base::Is(missing.error(), ErrPackagedFaceMissing));
}

}  // namespace
}  // namespace folivant::fontpkg
