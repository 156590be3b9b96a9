/*
 * Checks the sealed-file token store against real files in a temporary directory. The fixture
 * fixes the machine id and the clock and collects warnings, so key derivation and expiry are
 * repeatable. Tests either go through the store and decrypt the result, or write a blob themselves
 * and then open it. The keyring backend is turned off throughout, so no desktop service is needed.
 */
#include "orvaneclient/credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/bytes.h"
#include "base/files.h"
#include "base/rfc3339.h"

namespace folivant::orvaneclient {
namespace {

namespace fs = std::filesystem;

class SealedStoreTest : public ::testing::Test {
 protected:
  // Only dir_ is created; "sub" is left missing so that the first save has to make it, which lets
  // a test check the folder's mode.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("fv-cred-" + base::NewUUID());
    fs::create_directories(dir_);
    path_ = dir_ / "sub" / kCredentialsFileName;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The clock lambda reads now_ when called, and the warn lambda appends to the fixture, so the
  // store must not outlive the test.
  CredentialStoreOptions opts(std::string machine = "machine-a") {
    CredentialStoreOptions o;
    o.secret_service = false;
    o.machine_id = [machine]() -> base::Result<std::string> { return machine; };
    o.now = [this] { return now_; };
    o.warn = [this](const std::string& w) { warnings_.push_back(w); };
    return o;
  }
  std::unique_ptr<CredentialStore> open(std::string machine = "machine-a") {
    auto s = NewSealedCredentialStore(path_, opts(machine));
    EXPECT_TRUE(s) << s.error().Message();
    return s ? std::move(*s) : nullptr;
  }
  std::string fileBytes() { return *base::ReadFileLimit(path_, 1 << 20); }
  // Decrypts with machine-a's key, so it works only for files written under the default machine.
  std::string plaintext() {
    auto key = deriveCredentialKey("machine-a", kCredentialLabel);
    auto plain = openCredentialBlob(*key, fileBytes());
    EXPECT_TRUE(plain);
    return plain ? *plain : "";
  }
  // Goes round Save, which cannot set an expiry or store an empty token, by sealing a hand-made
  // map directly.
  void writeRecords(const CredentialMap& m) {
    auto key = deriveCredentialKey("machine-a", kCredentialLabel);
    fs::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary) << *sealCredentialBlob(*key, encodeCredentialPlaintext(m));
  }

  fs::path dir_, path_;
  base::TimePoint now_ = *base::ParseRFC3339("2026-01-01T00:00:00Z");
  std::vector<std::string> warnings_;
};

TEST_F(SealedStoreTest, SaveLoadDeleteAndFileLayout) {
  auto s = open();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Backend(), "sealed-file");
  ASSERT_TRUE(s->Save("  p1 ", " tok "));
  EXPECT_EQ(*s->Load("p1"), "tok");
  EXPECT_EQ(*s->Load(" p1"), "tok");
  EXPECT_EQ(plaintext(), R"({"p1":{"token":"tok"}})");
  // The 28 bytes are the 12-byte nonce and the 16-byte tag; here 22 bytes of JSON make a 50-byte
  // file.
  EXPECT_EQ(fileBytes().size(), plaintext().size() + 28);
  struct stat st{};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path_.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Second save of one id keeps one record; a rewrite draws a fresh nonce.
  std::string before = fileBytes();
  ASSERT_TRUE(s->Save("p1", "tok2"));
  ASSERT_TRUE(s->Save("p1", "tok2"));
  EXPECT_EQ(plaintext(), R"({"p1":{"token":"tok2"}})");
  EXPECT_NE(fileBytes(), before);
  ASSERT_TRUE(s->Save("<a&b>", "x"));
  // Ids come out in byte order, and "<" sorts before "p", so the escaped id is first although it
  // was saved last.
  EXPECT_EQ(plaintext(), R"({"\u003ca\u0026b\u003e":{"token":"x"},"p1":{"token":"tok2"}})");
  // Reopened, the tokens are there.
  auto again = open();
  EXPECT_EQ(*again->Load("p1"), "tok2");
  ASSERT_TRUE(s->Delete("p1"));
  ASSERT_TRUE(s->Delete("<a&b>"));
  // Deleting the last record leaves a file with "{}" sealed in it: 12 + 2 + 16 bytes.
  EXPECT_EQ(fileBytes().size(), 30u);
  EXPECT_TRUE(base::Is(s->Load("p1").error(), ErrCredentialNotFound));
  // Nothing to delete: not found, nothing written.
  before = fileBytes();
  EXPECT_TRUE(base::Is(s->Delete("p1").error(), ErrCredentialNotFound));
  EXPECT_EQ(fileBytes(), before);
  // No staging files left behind.
  for (const auto& e : fs::directory_iterator(path_.parent_path())) {
    EXPECT_EQ(e.path().filename().string(), kCredentialsFileName);
  }
}

TEST_F(SealedStoreTest, BlankInputRefusedWritesNothing) {
  auto s = open();
  const std::pair<const char*, const char*> cases[] = {{"", "t"}, {"  ", "t"}, {"p", ""}, {"p", " \t"}};
  for (auto [id, tok] : cases) {
    EXPECT_TRUE(base::Is(s->Save(id, tok).error(), ErrCredentialInputInvalid)) << id << "/" << tok;
  }
  EXPECT_TRUE(base::Is(s->Load(" ").error(), ErrCredentialInputInvalid));
  EXPECT_TRUE(base::Is(s->Delete("").error(), ErrCredentialInputInvalid));
  // Opening a store with no file does not create one, and refused input returns before anything is
  // written.
  EXPECT_FALSE(fs::exists(path_));
}

// With the clock at midnight, "old" ended half a second ago and "now" ends at that instant, so
// both are expired. "later" has a second left, and "junk" has no readable time and so does not
// expire.
TEST_F(SealedStoreTest, ExpiredRecordsLoadAsNotFoundAndLeaveTheFile) {
  writeRecords({{"old", {"t1", "2025-12-31T23:59:59.5Z"}},
                {"now", {"t2", "2026-01-01T00:00:00Z"}},
                {"later", {"t3", "2026-01-01T00:00:01Z"}},
                {"junk", {"t4", "tomorrow"}},
                {"empty", {"", ""}}});
  auto s = open();
  EXPECT_TRUE(base::Is(s->Load("old").error(), ErrCredentialNotFound));
  EXPECT_TRUE(base::Is(s->Load("now").error(), ErrCredentialNotFound));
  EXPECT_TRUE(base::Is(s->Load("empty").error(), ErrCredentialNotFound));
  EXPECT_EQ(*s->Load("later"), "t3");
  EXPECT_EQ(*s->Load("junk"), "t4");
  // Read back from disk, which shows that loading an expired record rewrites the file and does not
  // just hide it.
  std::string plain = plaintext();
  EXPECT_EQ(plain.find("\"old\""), std::string::npos) << plain;
  EXPECT_EQ(plain.find("\"now\""), std::string::npos) << plain;
  EXPECT_NE(plain.find("\"later\""), std::string::npos) << plain;
}

TEST_F(SealedStoreTest, DamagedFiles) {
  // Too short: opening fails with the chain of contexts, file untouched.
  fs::create_directories(path_.parent_path());
  // Eleven bytes is one short of a nonce, the largest size that is still refused outright.
  std::ofstream(path_, std::ios::binary) << std::string(11, 'x');
  auto s = NewSealedCredentialStore(path_, opts());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "orvane credential store: decode credential store: credential store blob too short");
  EXPECT_EQ(fileBytes(), std::string(11, 'x'));

  // Another machine's file, or a flipped byte: moved aside, store empty.
  writeRecords({{"p", {"t", ""}}});
  std::string sealed = fileBytes();
  auto other = NewSealedCredentialStore(path_, opts("machine-b"));
  ASSERT_TRUE(other);
  EXPECT_TRUE(base::Is((*other)->Load("p").error(), ErrCredentialNotFound));
  // Opening moved the file away and wrote no replacement; a new one appears only with the next
  // save.
  EXPECT_FALSE(fs::exists(path_));
  fs::path aside = path_;
  aside += ".corrupt";
  EXPECT_EQ(*base::ReadFileLimit(aside, 1 << 20), sealed);
  EXPECT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0].find("t\""), std::string::npos);

  // Authentic but not records: a parse failure keeps the file.
  auto key = deriveCredentialKey("machine-a", kCredentialLabel);
  // Sealed with the right key, so authentication passes and the failure comes from the array not
  // being an object.
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << *sealCredentialBlob(*key, "[1]");
  auto bad = NewSealedCredentialStore(path_, opts());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("orvane credential store: credential store parse: "));
  // An empty object and JSON null open as empty stores.
  for (const char* plain : {"{}", "null", ""}) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << *sealCredentialBlob(*key, plain);
    auto ok = NewSealedCredentialStore(path_, opts());
    ASSERT_TRUE(ok) << plain;
    EXPECT_TRUE(base::Is((*ok)->Load("p").error(), ErrCredentialNotFound));
  }
}

TEST_F(SealedStoreTest, MachineIDAndPath) {
  auto o = opts();
  // The lookup's own "no file" text does not show in the message expected below.
  o.machine_id = []() -> base::Result<std::string> { return base::Unexpected(base::Error("no file")); };
  auto s = NewSealedCredentialStore(path_, o);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "orvane credential store: derive orvane-token key: machine ID is unavailable");
  auto blank = NewSealedCredentialStore("  ", opts());
  ASSERT_FALSE(blank);
  EXPECT_TRUE(base::Is(blank.error(), ErrCredentialStoreUnavailable));
  EXPECT_EQ(blank.error().Message(), "orvane credential store is unavailable: credential path is required");
  // The key depends on these texts, so an accidental edit would lock users out of existing files;
  // the lengths catch some such edits.
  EXPECT_EQ(kCredentialAppID.size(), 14u);
  EXPECT_EQ(kCredentialSalt.size(), 34u);
  EXPECT_EQ(kCredentialLabel.size(), 12u);
}

TEST_F(SealedStoreTest, FailedSavePutsThePreviousRecordBack) {
  auto s = open();
  ASSERT_TRUE(s->Save("p", "old"));
  // A directory where the file goes makes the final rename fail.
  fs::remove(path_);
  // rename will not put a regular file over a directory, so every step before it succeeds and only
  // the last one fails.
  fs::create_directories(path_ / "blocker");
  auto st = s->Save("p", "new");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("replace credential store: ")) << st.error().Message();
  // Load answers from memory, so this proves the map was rolled back and not merely that the file
  // was spared.
  EXPECT_EQ(*s->Load("p"), "old");
}

}  // namespace
}  // namespace folivant::orvaneclient
