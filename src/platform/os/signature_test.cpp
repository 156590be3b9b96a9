/*
 * Runs CheckDetachedSignature on real signatures made with the openssl command line. The suite
 * creates one temporary directory of certificates and keys, which the tests share; each test then
 * signs small files there and compares the status, the signer name or the error text. As the
 * directory is shared, files written by different cases need different names.
 */
#include "platform/os/signature.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/files.h"
#include "base/test_paths.h"

namespace folivant::platform::os {
namespace {

namespace fs = std::filesystem;

// Certificates and keys from testdata/make_signing_fixtures.sh, made once.
class SignatureTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves this function early, so `ca_` is filled only when the script has
  // succeeded.
  static void SetUpTestSuite() {
    auto dir = base::MakeTempDir(fs::temp_directory_path(), "fv-signature-*");
    ASSERT_TRUE(dir) << dir.error().Message();
    dir_ = *dir;
    std::string cmd = std::string("bash ") + folivant::base::test_paths::SourceDir() +
                      "/src/platform/os/testdata/make_signing_fixtures.sh " + dir_.string() + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto ca = base::ReadFile(dir_ / "ca.pem");
    ASSERT_TRUE(ca);
    ca_ = *ca;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // Writes `content` to a fresh file and signs it with `signer`'s key.
  static fs::path signedFile(const std::string& name, const std::string& content, const std::string& signer,
                             const std::string& extra = "") {
    // `signer` is the base name of a certificate and key pair, so "other" uses other.pem and
    // other.key. The signature lands beside the file, with ".p7s" added to its name.
    fs::path file = dir_ / name;
    EXPECT_TRUE(base::WriteFileAtomic(file, content));
    std::string cmd = "openssl cms -sign -binary -outform DER -in " + file.string() + " -signer " +
                      (dir_ / (signer + ".pem")).string() + " -inkey " + (dir_ / (signer + ".key")).string() +
                      " -out " + file.string() + ".p7s " + extra + " 2>/dev/null";
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. The command's own
    // messages are discarded, so the command line is printed instead.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return file;
  }

  // Static because the suite's set-up and tear-down run without a fixture object.
  static inline fs::path dir_;
  static inline std::string ca_;
};

TEST_F(SignatureTest, Statuses) {
  struct Case {
    const char* name;
    const char* signer;
    uint32_t want;
    const char* want_signer;
  };
  // The third case has no common name to show, so the organisation is expected. Failures leave the
  // signer empty. Each signer appears once, which keeps the derived file names distinct.
  const Case cases[] = {
      {"good", "trevani", kTrustOK, "trevani software"},
      {"other publisher, trusted CA", "other", kTrustOK, "Other Co"},
      {"organisation only", "orgonly", kTrustOK, "Trevani Software"},
      {"untrusted CA", "stranger", kTrustUntrustedRoot, ""},
      {"expired", "expired", kTrustExpired, ""},
      {"no code signing usage", "tlsonly", kTrustWrongUsage, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = signedFile(std::string(c.signer) + ".bin", "installer bytes", c.signer);
    auto got = CheckDetachedSignature(file, file.string() + ".p7s", ca_);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->status, c.want);
    EXPECT_EQ(got->signer, c.want_signer);
  }
}

TEST_F(SignatureTest, ModifiedMissingAndBrokenSignatures) {
  fs::path file = signedFile("flip.bin", "installer bytes", "trevani");
  // Replaces the content but leaves the old signature in place. One letter differs and the length
  // is the same, so only the digest can tell.
  ASSERT_TRUE(base::WriteFileAtomic(file, "installer bytez"));
  auto flipped = CheckDetachedSignature(file, file.string() + ".p7s", ca_);
  ASSERT_TRUE(flipped);
  EXPECT_EQ(flipped->status, kTrustBadDigest);

  // The signature file does not exist, while the file itself does, so this is a status and not an
  // error.
  auto missing = CheckDetachedSignature(file, dir_ / "none.p7s", ca_);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, kTrustNoSignature);

  // This text does not parse as DER, so it is reported like a missing signature.
  ASSERT_TRUE(base::WriteFileAtomic(dir_ / "junk.p7s", "not a signature"));
  auto junk = CheckDetachedSignature(file, dir_ / "junk.p7s", ca_);
  ASSERT_TRUE(junk);
  EXPECT_EQ(junk->status, kTrustNoSignature);

  // A signature that carries its content is not a detached signature of the file.
  fs::path attached = signedFile("attached.bin", "installer bytes", "trevani", "-nodetach");
  auto att = CheckDetachedSignature(attached, attached.string() + ".p7s", ca_);
  ASSERT_TRUE(att);
  EXPECT_EQ(att->status, kTrustNoSignature);

  // No trusted authority at all: never accepted.
  fs::path good = signedFile("empty-ca.bin", "x", "trevani");
  // The signature matches the bytes, so the check gets as far as the chain and fails there, which
  // is why the status is not kTrustNoSignature.
  auto none = CheckDetachedSignature(good, good.string() + ".p7s", "");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, kTrustUntrustedRoot);
}

// Both paths are absent. The error, rather than kTrustNoSignature, shows that the file is opened
// before the signature is looked at.
TEST_F(SignatureTest, UnreadableFileIsAnError) {
  auto got = CheckDetachedSignature(dir_ / "absent.bin", dir_ / "absent.bin.p7s", ca_);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            "signature check: open " + (dir_ / "absent.bin").string() + ": no such file or directory");
}

}  // namespace
}  // namespace folivant::platform::os
