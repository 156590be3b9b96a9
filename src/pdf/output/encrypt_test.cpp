/*
 * Checks PDF encryption from option validation through to the written files. Most results are
 * judged from outside, by running qpdf and pdfinfo on the output, so the tests need both tools on
 * the path. Files come from a shared fixture directory, except in the staging test, which makes
 * its own directory so that it can list everything in it. That test also runs part of its work in
 * a child process, because giving up on staged files lasts as long as the process does.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/files.h"
#include "base/fmt.h"
#include "base/staging_files.h"
#include "pdf/output/security.h"
#include "platform/pdf/document.h"
#include "platform/pdf/testing_fixtures.h"

namespace folivant::pdf {
namespace {

namespace fx = platform::pdf::testing;
namespace fs = std::filesystem;

TEST(SecurityOptions, Validation) {
  const std::string a127(127, 'a'), a128(128, 'a');
  std::string twoByte64;
  // Each round appends one two-byte character, so the string has 64 characters but 128 bytes, one
  // over the limit. A check that counted characters would let it through.
  for (int i = 0; i < 64; ++i) twoByte64 += "\xc3\xa9";
  const struct {
    const char* label;
    SecurityOptions o;
    bool enabled;
    const char* err;  // empty: valid
  } cases[] = {
      {"nothing", {}, false, ""},
      {"white space only", {" \t", "  \n", true, true, true}, false, ""},
      {"owner only", {"", "o"}, true, ""},
      {"untrimmed owner counts", {"", " o "}, true, ""},
      {"127 bytes", {"", a127}, true, ""},
      {"128 bytes", {"", a128}, true, "PDF passwords must not exceed 127 characters"},
      {"128-byte user", {a128, "o"}, true, "PDF passwords must not exceed 127 characters"},
      {"64 two-byte characters", {"", twoByte64}, true, "PDF passwords must not exceed 127 characters"},
      {"user without owner", {"u", ""}, true, "an owner password is required when encrypting a PDF"},
      {"user with blank owner", {"u", "   "}, true, "an owner password is required when encrypting a PDF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.o.enabled(), c.enabled);
    auto st = c.o.validate();
    // Success maps to the empty string, so a single comparison covers valid and refused options
    // alike.
    EXPECT_EQ(st ? "" : st.error().Message(), c.err);
  }
}

// Lines of `qpdf --show-encryption` for a file.
std::string showEncryption(const std::string& path, const std::string& password) {
  // The single quotes keep spaces in the password and path intact, and error output is merged in
  // so that a failing run shows up in the test message.
  return fx::Run("qpdf --show-encryption --password='" + password + "' '" + path + "' 2>&1");
}

// Each case lists only the lines that matter for its switches. The last one shows that form
// filling and assembly stay refused even with all three switches on.
TEST(Encryption, PermissionsByMeaning) {
  const struct {
    bool print, copy, edit;
    std::vector<std::string> lines;
  } cases[] = {
      {false, false, false,
       {"print high resolution: not allowed", "print low resolution: not allowed",
        "extract for any purpose: not allowed", "modify other: not allowed", "modify annotations: not allowed",
        "extract for accessibility: allowed", "modify document assembly: not allowed"}},
      {true, false, false,
       {"R = 6", "file encryption method: AESv3", "print high resolution: allowed",
        "extract for any purpose: not allowed", "modify other: not allowed", "extract for accessibility: allowed"}},
      {false, true, false, {"print high resolution: not allowed", "extract for any purpose: allowed",
                            "modify other: not allowed"}},
      {false, false, true, {"modify other: allowed", "modify annotations: allowed",
                            "extract for any purpose: not allowed"}},
      {true, true, true,
       {"print high resolution: allowed", "extract for any purpose: allowed", "modify annotations: allowed",
        "modify other: allowed", "modify forms: not allowed", "modify document assembly: not allowed"}},
  };
  for (const auto& c : cases) {
    // The trace reads as three digits for print, copy and edit, such as 100 for print only.
    SCOPED_TRACE(std::to_string(c.print) + std::to_string(c.copy) + std::to_string(c.edit));
    const SecurityOptions o{"", "o", c.print, c.copy, c.edit};
    const fs::path out = fx::FixtureDir() / "perm.pdf";
    ASSERT_TRUE(EncryptPDFFile(fx::Fixture("info.pdf"), out, o));
    const std::string shown = showEncryption(out, "o");
    // The added line break makes the match run to the end of the line, so "R = 6" could not be met
    // by a longer number.
    for (const std::string& line : c.lines) EXPECT_NE(shown.find(line + "\n"), std::string::npos) << line << shown;
    // The encryption code hands the writer the three switches, not the result of permissionFlags.
    // This comparison is what ties that function to the value stored in the file, for example P =
    // -3392 with nothing allowed.
    EXPECT_NE(shown.find(base::Sprintf("P = %d\n", permissionFlags(o))), std::string::npos) << shown;
    // Bits 1 and 2 clear, bit 10 set.
    EXPECT_EQ(permissionFlags(o) & 3, 0);
    EXPECT_NE(permissionFlags(o) & (1 << 9), 0);
  }
}

// The export's encryption stage writes into the file the export staged for
// it, in place, and nothing appears beside it. Once the process gives up
// (every staged file removed), the stage fails and puts nothing back: no
// temporary name, no staged name renamed into place after the give-up. The
// give-up in a child, as it holds for the rest of the process.
TEST(Encryption, IntoAStagedFileLeavesNothingAfterAGiveUp) {
  // A fresh directory lets the listings below be compared exactly, with no files from other tests
  // in them.
  auto dir = base::MakeTempDir(fs::temp_directory_path(), "encrypt-test-*");
  ASSERT_TRUE(dir);
  const SecurityOptions o{"", "o", true, false, false};
  const auto entries = [](const fs::path& d) {
    std::vector<fs::path> out;
    for (const auto& f : fs::directory_iterator(d)) out.push_back(f.path());
    return out;
  };
  {
    // This scope closes before the child process is started, so the count of one abandoned file
    // expected there stands for the child's own file.
    base::StagingFiles staging(*dir);
    auto staged = staging.createClosed(kSecureStagingPattern);
    ASSERT_TRUE(staged);
    struct stat before {}, after {};
    ASSERT_EQ(0, ::stat(staged->c_str(), &before));
    auto st = EncryptPDFInto(fx::Fixture("info.pdf"), *staged, o);
    ASSERT_TRUE(st) << st.error().Message();
    ASSERT_EQ(0, ::stat(staged->c_str(), &after));
    // An unchanged inode number proves the file was written in place; a rename over it would have
    // brought in a different inode.
    EXPECT_EQ(before.st_ino, after.st_ino);
    // The mask also covers the set-id and sticky bits, so the mode must be 0600 and nothing more.
    EXPECT_EQ(0600u, after.st_mode & 07777);
    EXPECT_NE(showEncryption(*staged, "o").find("R = 6\n"), std::string::npos);
    EXPECT_EQ(std::vector<fs::path>{*staged}, entries(*dir));
  }
  // Failed expectations inside the child would not reach the parent's results, so each check sets
  // its own bit in the exit code. An exit code of 12, for instance, means that encryption
  // succeeded after the give-up (4) and that the directory was not empty (8).
  EXPECT_EXIT(
      {
        int failed = 0;
        auto check = [&](bool ok, int bit) {
          if (!ok) failed |= bit;
        };
        base::StagingFiles staging(*dir);
        auto staged = staging.createClosed(kSecureStagingPattern);
        check(staged.has_value(), 1);
        check(base::AbandonStagedFiles() == 1, 2);
        check(!EncryptPDFInto(fx::Fixture("info.pdf"), *staged, o), 4);
        check(entries(*dir).empty(), 8);
        ::_exit(failed);
      },
      ::testing::ExitedWithCode(0), "");
  // The parent removes the directory, since the child leaves through _exit, which runs no
  // destructors.
  fs::remove_all(*dir);
}

TEST(Encryption, PasswordsAndPlainCopies) {
  const fs::path in = fx::Fixture("info.pdf");
  const fs::path user = fx::FixtureDir() / "enc-user.pdf", owner = fx::FixtureDir() / "enc-owner.pdf",
                 plain = fx::FixtureDir() / "enc-plain.pdf";
  ASSERT_TRUE(EncryptPDFFile(in, user, {"u", "o", true, false, false}));
  ASSERT_TRUE(EncryptPDFFile(in, owner, {"", "o", true, false, false}));
  int st = 0;
  fx::Run("qpdf --check '" + user.string() + "' >/dev/null 2>&1", &st);
  EXPECT_NE(st, 0) << "a user password is needed";
  fx::Run("qpdf --check --password=u '" + user.string() + "' >/dev/null 2>&1", &st);
  EXPECT_EQ(st, 0);
  // With an empty user password the file opens without one, although it is encrypted.
  fx::Run("qpdf --check '" + owner.string() + "' >/dev/null 2>&1", &st);
  EXPECT_EQ(st, 0);
  EXPECT_NE(fx::Run("pdfinfo -upw u '" + user.string() + "'").find("Title:           T"), std::string::npos);
  // Passwords are used untrimmed.
  const fs::path spaced = fx::FixtureDir() / "enc-spaced.pdf";
  // The two runs below are a pair: the trimmed password must fail and the one with its spaces must
  // work.
  ASSERT_TRUE(EncryptPDFFile(in, spaced, {" u ", "o", false, false, false}));
  fx::Run("qpdf --check --password=u '" + spaced.string() + "' >/dev/null 2>&1", &st);
  EXPECT_NE(st, 0);
  fx::Run("qpdf --check '--password= u ' '" + spaced.string() + "' >/dev/null 2>&1", &st);
  EXPECT_EQ(st, 0);

  // Blank passwords: a byte-identical copy with mode 0600.
  ASSERT_TRUE(EncryptPDFFile(in, plain, {" ", "", true, true, true}));
  // Encryption is off here, so the permission switches set above must not alter a byte.
  EXPECT_EQ(*base::ReadFile(plain), fx::FixtureBytes("info.pdf"));
  struct stat sb {};
  for (const fs::path& p : {user, owner, plain}) {
    ASSERT_EQ(::stat(p.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u) << p;
  }
}

TEST(Encryption, BytesAndErrors) {
  const std::string in = fx::FixtureBytes("info.pdf");
  // Default options have no passwords, so the input comes back as it was.
  EXPECT_EQ(*EncryptPDF(in, {}), in);
  auto enc = EncryptPDF(in, {"u", "o", false, false, false});
  ASSERT_TRUE(enc);
  // A user password is set, so opening the result without one must fail; the owner password opens
  // it on the next line.
  EXPECT_FALSE(platform::pdf::Document::FromBytes(*enc));
  EXPECT_TRUE(platform::pdf::Document::FromBytes(*enc, {.Password = "o"})->Encrypted());

  // The whole message is compared, which also shows that validation errors lack the "encrypt PDF:
  // " prefix.
  EXPECT_EQ(EncryptPDF(in, {"u", ""}).error().Message(), "an owner password is required when encrypting a PDF");
  auto bad = EncryptPDF(fx::FixtureBytes("notpdf.txt"), {"", "o"});
  ASSERT_FALSE(bad);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(bad.error().Message().rfind("encrypt PDF: ", 0), 0u);

  // Validation comes first: nothing is written.
  const fs::path out = fx::FixtureDir() / "enc-invalid.pdf";
  EXPECT_FALSE(EncryptPDFFile(fx::Fixture("info.pdf"), out, {"", std::string(128, 'x')}));
  // These options are valid, so the failure comes later, when the input is parsed, but still
  // before any output is written. Both calls share one path, and the check below covers them
  // together.
  EXPECT_FALSE(EncryptPDFFile(fx::Fixture("notpdf.txt"), out, {"", "o"}));
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace folivant::pdf
