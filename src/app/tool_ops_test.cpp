/*
 * Checks the tool helpers on texts, on real files in a scratch folder and on font packages built
 * by hand. The text and path tests mostly run tables of cases, each failure printing the case it
 * came from. The font tests fill a Pkg in a fixed order: files give hashes, hashes give faces,
 * faces are bound to roles, and done() turns the parts into a template for collectPreviewFonts.
 * The bytes of those fonts are plain words, as only hashes, face indexes and sizes matter here.
 */
#include "app/tool_ops.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/paths.h"
#include "base/bytes.h"
#include "base/json_value.h"
#include "fontpkg/bundle.h"
#include "template/template.h"

namespace folivant::app {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, named after the process and the test, so that tests running
// side by side in several processes do not touch each other's files.
class ToolOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("fv-toolops-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that ended early may have left under the same process number; a missing
    // folder is no error.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Creates missing parent folders too. The stream is a temporary and closes at the end of its
  // statement, so the one-byte file is complete when the path is returned.
  std::string touch(const std::string& name) {
    fs::path p = dir / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p.string();
  }
  fs::path dir;
};

// Flattens a result to one text for the tables: "ok", the refusal's reason, or a marked message
// when the error is of another kind, so a wrong error type shows up as a mismatch.
std::string reason(const base::Result<std::string>& r) {
  if (r) return "ok";
  const auto* inv = base::As<InvalidInput>(r.error());
  return inv ? inv->reason : "not invalid input: " + r.error().Message();
}

TEST(TruncateDiagnostic, CutsAtACharacterBoundaryWithinTheLimit) {
  // The marker is not counted in the limit: 5000 letters give 4096 of them plus the marker. After
  // 4094 letters a three-byte character would fill bytes 4095 to 4097 and is dropped whole, while
  // a two-byte one ends exactly on 4096 and stays.
  const std::string a4095(4095, 'a'), a4096(4096, 'a');
  struct Case {
    const char* name;
    std::string in, want;
  } cases[] = {
      {"short", "boom", "boom"},
      {"exactly the limit", a4096, a4096},
      {"ascii over the limit", std::string(5000, 'a'), a4096 + "…[truncated]"},
      // "é" takes bytes 4096 and 4097: the cut falls before it.
      {"two-byte character split", a4095 + "é" + "tail", a4095 + "…[truncated]"},
      {"three-byte character split", std::string(4094, 'a') + "€" + "tail", std::string(4094, 'a') + "…[truncated]"},
      // An invalid byte inside the first 4096 bytes ends the valid prefix.
      {"invalid byte early", "abc\xff" + std::string(5000, 'b'), "abc…[truncated]"},
      {"character ends on the limit", std::string(4094, 'a') + "é" + "tail", std::string(4094, 'a') + "é…[truncated]"},
  };
  for (const Case& c : cases) EXPECT_EQ(truncateDiagnostic(c.in), c.want) << c.name;
}

TEST_F(ToolOpsTest, ArchiveTargetChecks) {
  // A folder whose name passes the extension check, so only the folder check can refuse it.
  fs::create_directories(dir / "y.zip");
  fs::create_directories(dir / "real");
  // The link stands in the middle of the tested path, and the file behind it does not exist: the
  // parents have to be examined, not just the last element.
  fs::create_symlink(dir / "real", dir / "link");
  struct Case {
    std::string path, want;
  } cases[] = {
      {"", "diagnostics bundle path is required"},
      {"  ", "diagnostics bundle path is required"},
      {dir.string() + "/a" + std::string(1, '\0') + "b.zip", "diagnostics bundle path contains invalid characters"},
      {(dir / "x.txt").string(), "diagnostics bundle path must use a .zip extension"},
      {(dir / "noext").string(), "diagnostics bundle path must use a .zip extension"},
      {(dir / "y.zip").string(), "diagnostics bundle path must be a file, not a directory"},
      {(dir / "link" / "d.zip").string(), "diagnostics bundle path must not be a symbolic link"},
      {(dir / "D.ZIP").string(), "ok"},
      {" " + (dir / "d.zip").string() + " ", "ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reason(validateArchiveOutputPath(c.path, "diagnostics bundle")), c.want) << c.path;
  }
  // The folder "sub" is never created, so the ".." has to be folded away without it.
  EXPECT_EQ(*validateArchiveOutputPath(" " + (dir / "sub/../d.zip").string(), "x"), (dir / "d.zip").string());
  // A relative target is made absolute against the working folder.
  auto rel = validateArchiveOutputPath("bundle.zip", "diagnostics bundle");
  ASSERT_TRUE(rel);
  EXPECT_EQ(*rel, (fs::current_path() / "bundle.zip").string());
}

// Only the last dot of the last element counts: "archive.v2.pdf" keeps "archive.v2", and the dot
// in the folder "my.docs" leaves "report" whole.
TEST(ProposedOutputName, DropsTheExtensionOfTheLastElement) {
  struct Case {
    const char* source;
    const char* suffix;
    const char* want;
  } cases[] = {
      {"/in/report.PDF", "-edited.pdf", "report-edited.pdf"},
      {"/in/report.pdf", "-redacted.pdf", "report-redacted.pdf"},
      {"/in/report", "-edited.pdf", "report-edited.pdf"},
      {"/my.docs/report", "-redacted.pdf", "report-redacted.pdf"},
      {"/in/archive.v2.pdf", "-edited.pdf", "archive.v2-edited.pdf"},
      {"report.pdf", "-edited.pdf", "report-edited.pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(proposedOutputName(c.source, c.suffix), c.want) << c.source;
}

TEST_F(ToolOpsTest, SamePathByTextOrByFile) {
  std::string a = touch("a.pdf");
  // A second file only where the file system tells letter case apart, which the last but one check
  // relies on.
  std::string upper = touch("A.pdf");
  fs::create_hard_link(a, dir / "hard.pdf");
  fs::create_directories(dir / "real");
  // Points back at the scratch folder, so real/up/a.pdf reaches a.pdf by another spelling.
  fs::create_symlink(dir, dir / "real" / "up");
  EXPECT_TRUE(samePDFPath(a, a));
  // The folder "x" does not exist, so the file system cannot resolve this path; the match has to
  // come from cleaning the text.
  EXPECT_TRUE(samePDFPath(a, (dir / "x" / ".." / "a.pdf").string()));
  EXPECT_TRUE(samePDFPath(a, (dir / "hard.pdf").string()));
  EXPECT_TRUE(samePDFPath(a, (dir / "real" / "up" / "a.pdf").string()));
  // Letter case counts: another file, not the source.
  EXPECT_FALSE(samePDFPath(a, upper));
  // A path with no file behind it answers false rather than failing.
  EXPECT_FALSE(samePDFPath(a, (dir / "missing.pdf").string()));
}

// A package built from verified parts: faces on shared or own files.
struct Pkg {
  // Faces are keyed by face id and files by the hash of their bytes; a face names its file by that
  // hash.
  fontpkg::Bundle::FaceMap faces;
  fontpkg::Bundle::FileMap files;
  tmpl::Template t;

  std::string file(const std::string& bytes) {
    std::string hash = fontpkg::FileHash(bytes);
    files[hash] = std::make_shared<const std::string>(bytes);
    return hash;
  }
  // The tag goes into the id, so several faces can share one file and index without overwriting
  // each other.
  std::string face(const std::string& hash, int64_t index, const std::string& tag) {
    fontpkg::Face f;
    f.sha256 = hash;
    f.face_index = index;
    f.family = tag;
    std::string id = fontpkg::FaceID(hash, index, tag);
    faces[id] = f;
    return id;
  }
  // The face ids are not checked here, which lets a test bind a face the package lacks.
  void bind(const std::string& ref, const std::string& requested, std::map<std::string, std::string> roles) {
    fontpkg::Binding b;
    b.ref = ref;
    b.requested = requested;
    b.family = requested;
    b.faces = std::move(roles);
    t.Fonts.push_back(b);
  }
  // Call it after the last file and face, since the bundle is made from what has been gathered.
  // The bundle's own binding map stays empty; the bindings are in the template's Fonts. The
  // reference is valid as long as the Pkg lives.
  tmpl::Template& done() {
    t.SetFontBundle(std::make_shared<const fontpkg::Bundle>(faces, files, fontpkg::Bundle::BindingMap{}));
    return t;
  }
};

TEST(PreviewFonts, RolesInOrderAndSharedFilesOnce) {
  Pkg p;
  std::string h1 = p.file("font-one"), h2 = p.file("font-two");
  std::string reg = p.face(h1, 0, "r"), bold = p.face(h2, 0, "b"), other = p.face(h1, 0, "o");
  // Bold listed first in the map's text order still comes after regular.
  p.bind("ref1", "Body", {{"bold", bold}, {"regular", reg}});
  p.bind("ref2", "Head", {{"regular", other}});
  TemplatePreviewFonts out;
  ASSERT_TRUE(collectPreviewFonts(p.done(), &out));
  ASSERT_EQ(out.Faces.size(), 3u);
  EXPECT_EQ(out.Faces[0].Role, "regular");
  EXPECT_EQ(out.Faces[0].Ref, "ref1");
  EXPECT_EQ(out.Faces[0].Requested, "Body");
  EXPECT_EQ(out.Faces[1].Role, "bold");
  EXPECT_EQ(out.Faces[1].FileHash, h2);
  EXPECT_EQ(out.Faces[2].FileHash, h1);
  // Three faces but two files: the first and third share h1, whose bytes are sent once.
  ASSERT_EQ(out.Files.size(), 2u);
  EXPECT_EQ(out.Files[h1], base::Base64Encode("font-one"));
  EXPECT_EQ(base::JsonCompact(TemplatePreviewFontsToJson(TemplatePreviewFonts{})), R"({"faces":[],"files":{}})");
}

TEST(PreviewFonts, EdgesOfThePackage) {
  {  // No package: nothing, no error.
    tmpl::Template t;
    TemplatePreviewFonts out;
    EXPECT_TRUE(collectPreviewFonts(t, &out));
    EXPECT_TRUE(out.Faces.empty());
  }
  {  // Only the second face of a collection: skipped, nothing answered.
    Pkg p;
    // Index 1 is not the first face of its file, so neither the face nor the file's bytes are
    // answered.
    p.bind("r", "Coll", {{"regular", p.face(p.file("ttc"), 1, "c")}});
    TemplatePreviewFonts out;
    EXPECT_TRUE(collectPreviewFonts(p.done(), &out));
    EXPECT_TRUE(out.Faces.empty());
    EXPECT_TRUE(out.Files.empty());
  }
  {  // Over the transfer limit, even though every face would be skipped.
    Pkg p;
    // One byte over the limit, 33554433 in all. The face has index 1, so the error shows that
    // sizes are added up before faces are skipped.
    p.bind("r", "Big", {{"regular", p.face(p.file(std::string(kMaxPreviewFontBytes + 1, 'x')), 1, "b")}});
    TemplatePreviewFonts out;
    auto st = collectPreviewFonts(p.done(), &out);
    ASSERT_FALSE(st);
    ASSERT_NE(base::As<InvalidInput>(st.error()), nullptr);
    EXPECT_EQ(st.error().Message(), "template preview fonts exceed the transfer limit");
  }
  {  // A bound face the package lacks.
    Pkg p;
    p.bind("r", "Gone", {{"regular", "no-such-face"}});
    TemplatePreviewFonts out;
    auto st = collectPreviewFonts(p.done(), &out);
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::Is(st.error(), fontpkg::ErrPackagedFaceMissing));
  }
}

TEST(PreviewFonts, SixtyFourFacesAnsweredSixtyFifthRefused) {
  for (int total : {64, 65}) {
    Pkg p;
    std::string h = p.file("shared");
    static const char* roles[] = {"regular", "bold", "italic", "bold-italic"};
    // Four roles to a binding: 64 faces make 16 full bindings, and for 65 a 17th starts at i = 64
    // and holds "regular" alone, which is the face that goes over.
    for (int i = 0; i < total; i += 4) {
      std::map<std::string, std::string> m;
      for (int k = 0; k < 4 && i + k < total; ++k) m[roles[k]] = p.face(h, 0, std::to_string(i + k));
      p.bind("ref" + std::to_string(i), "F" + std::to_string(i), m);
    }
    TemplatePreviewFonts out;
    auto st = collectPreviewFonts(p.done(), &out);
    if (total == 64) {
      ASSERT_TRUE(st) << st.error().Message();
      EXPECT_EQ(out.Faces.size(), 64u);
      EXPECT_EQ(out.Files.size(), 1u);
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), "too many template preview font faces");
    }
  }
}

}  // namespace
}  // namespace folivant::app
