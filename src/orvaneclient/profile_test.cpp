/*
 * Checks the address rule, the UUID forms, the time stamp text and the profile store. The rules
 * are pure functions, so they run over tables of inputs with the exact result or refusal expected.
 * The store tests work on real files: each goes through Open, Save or Delete and then compares the
 * returned profiles with the text on disk, so memory and file are held to the same state. They
 * share a fixture with its own temporary folder and a clock that moves when a test moves it. Mode
 * bits are read with POSIX stat.
 */
#include "orvaneclient/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/bytes.h"
#include "base/files.h"
#include "base/rfc3339.h"
#include "base/utf8.h"

namespace folivant::orvaneclient {
namespace {

namespace fs = std::filesystem;

TEST(NormalizeBaseURLTest, Rules) {
  struct Case {
    const char* raw;
    bool allow_http;
    const char* want;  // the canonical address, or the refusal after "invalid Orvane instance profile: "
    bool ok;
  };
  // Near misses sit side by side here. One trailing slash is dropped, but two count as a path. A
  // bare "?" has an empty query and is dropped, while "?x=1" is refused. The dot in "localhost.:9"
  // is ignored for the loopback check yet stays in the result.
  const Case cases[] = {
      {"HTTPS://Example.test:8443/", false, "https://Example.test:8443", true},
      {"  https://example.test  ", false, "https://example.test", true},
      {"http://localhost:8080", true, "http://localhost:8080", true},
      {"http://127.0.0.1:9", true, "http://127.0.0.1:9", true},
      {"http://[::1]:9/", true, "http://[::1]:9", true},
      {"http://localhost.:9", true, "http://localhost.:9", true},
      {"http://[::ffff:127.0.0.2]", true, "http://[::ffff:127.0.0.2]", true},
      {"http://localhost:8080", false, "HTTP is allowed only for an explicitly enabled local-development instance", false},
      {"http://10.0.0.5", true, "HTTP is allowed only for an explicitly enabled local-development instance", false},
      {"http://app.localhost", true, "HTTP is allowed only for an explicitly enabled local-development instance", false},
      {"https://example.test/api", false, "server URL must not contain a path", false},
      {"https://example.test//", false, "server URL must not contain a path", false},
      {"https://user@example.test", false, "server URL cannot contain credentials, a query, or a fragment", false},
      {"https://u:p@example.test", false, "server URL cannot contain credentials, a query, or a fragment", false},
      {"https://example.test?x=1", false, "server URL cannot contain credentials, a query, or a fragment", false},
      {"https://example.test#top", false, "server URL cannot contain credentials, a query, or a fragment", false},
      {"https://example.test?", false, "https://example.test", true},
      {"ftp://example.test", false, "server URL must use HTTPS", false},
      {"example.test", false, "a complete server URL is required", false},
      {"https:example.test", false, "a complete server URL is required", false},
      {"https://", false, "a complete server URL is required", false},
      {"https://exa mple.test", false, "a complete server URL is required", false},
      {"https://example.test:80a", false, "a complete server URL is required", false},
      {"", false, "a complete server URL is required", false},
  };
  for (const Case& c : cases) {
    // Names the address in a failure message, since all rows share the same assertion lines.
    SCOPED_TRACE(c.raw);
    auto r = NormalizeBaseURL(c.raw, c.allow_http);
    if (c.ok) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(*r, c.want);
      // The store applies the rule when saving and again when loading, so a canonical address has
      // to pass a second time unchanged.
      auto again = NormalizeBaseURL(*r, c.allow_http);  // idempotent
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, *r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(base::Is(r.error(), ErrInvalidProfile));
      // Compares the whole message, so a row refused for a different reason than the one listed
      // fails as well.
      EXPECT_EQ(r.error().Message(), std::string("invalid Orvane instance profile: ") + c.want);
    }
  }
}

// The accepted texts are 36, 36, 45, 38 and 32 characters long, and letter case matters neither in
// the digits nor in the "urn:uuid:" prefix.
TEST(ProfileTest, UUIDForms) {
  EXPECT_TRUE(isUUIDText("0b6f6c1e-8c1d-4a3e-9f1b-2c3d4e5f6a7b"));
  EXPECT_TRUE(isUUIDText("0B6F6C1E-8C1D-4A3E-9F1B-2C3D4E5F6A7B"));
  EXPECT_TRUE(isUUIDText("URN:uuid:0b6f6c1e-8c1d-4a3e-9f1b-2c3d4e5f6a7b"));
  EXPECT_TRUE(isUUIDText("{0b6f6c1e-8c1d-4a3e-9f1b-2c3d4e5f6a7b}"));
  EXPECT_TRUE(isUUIDText("0b6f6c1e8c1d4a3e9f1b2c3d4e5f6a7b"));
  // One digit short, 35 characters in all. The next line has the right length of 36 but an
  // underscore where the first hyphen belongs, so length alone does not decide.
  EXPECT_FALSE(isUUIDText("0b6f6c1e-8c1d-4a3e-9f1b-2c3d4e5f6a7"));
  EXPECT_FALSE(isUUIDText("0b6f6c1e_8c1d-4a3e-9f1b-2c3d4e5f6a7b"));
  EXPECT_FALSE(isUUIDText("profile-1"));
}

// Parsing and writing must give back the same text, down to one nanosecond and with a negative
// half-hour offset. The last text is the zero time, which is held as a stamp without an instant.
TEST(ProfileTest, TimestampsKeepTheirOffset) {
  for (const char* text : {"2025-01-02T03:04:05.5Z", "2025-01-02T03:04:05+02:00", "2025-01-02T03:04:05.000000001-07:30",
                           "0001-01-01T00:00:00Z"}) {
    SCOPED_TRACE(text);
    auto t = Timestamp::Parse(text);
    ASSERT_TRUE(t) << t.error().Message();
    EXPECT_EQ(t->Text(), text);
  }
  // Here the text does change: trailing zeros of the fraction go, so .120000000 comes back as .12.
  auto t = Timestamp::Parse("2025-01-02T03:04:05.120000000Z");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Text(), "2025-01-02T03:04:05.12Z");
}

class StoreTest : public ::testing::Test {
 protected:
  // Nothing is created on disk yet, so the first save has to make the "data" folder itself. The
  // fresh UUID keeps runs that overlap apart.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvane-profiles-" + base::NewUUID());
    path_ = dir_ / "data" / kProfilesFileName;
  }
  void TearDown() override {
    // Gives the owner full rights again so that remove_all can enter the folder. This overload
    // throws on a missing path, so a test has to have created dir_ by the time it ends.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  // The clock reads now_ at each call, so a test can move time on after opening. EXPECT is used
  // because ASSERT cannot return from a function with a result.
  std::unique_ptr<ProfileStore> open() {
    auto s = ProfileStore::Open(path_, [this] { return now_; });
    EXPECT_TRUE(s) << s.error().Message();
    return s ? std::move(*s) : nullptr;
  }
  std::string fileText() {
    auto t = base::ReadFile(path_);
    return t ? *t : "<missing>";
  }
  fs::path dir_, path_;
  // 1735787045 seconds after the Unix epoch is 2025-01-02T03:04:05Z; the extra 500 ms gives the
  // ".5" seen in the expected file text.
  base::TimePoint now_ = base::TimePoint(std::chrono::seconds(1735787045)) + std::chrono::milliseconds(500);
};

TEST_F(StoreTest, SaveWritesTheFileAndReopens) {
  auto store = open();
  EXPECT_TRUE(store->List().empty());
  EXPECT_FALSE(fs::exists(path_));  // opening never writes

  auto saved = store->Save({"", " Acme <b> ", "HTTPS://Example.test:8443/", false});
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_EQ(saved->name, "Acme <b>");
  EXPECT_EQ(saved->base_url, "https://Example.test:8443");
  EXPECT_EQ(saved->id.size(), 36u);
  // Index 14 is the first digit of the third group (8 digits, hyphen, 4 digits, hyphen), which
  // holds the UUID version.
  EXPECT_EQ(saved->id[14], '4');
  EXPECT_EQ(saved->id, base::ToLower(saved->id));
  std::string want = "[\n  {\n    \"id\": \"" + saved->id +
                     "\",\n    \"name\": \"Acme \\u003cb\\u003e\",\n    \"base_url\": \"https://Example.test:8443\",\n"
                     "    \"allow_insecure_local_http\": false,\n    \"created_at\": \"2025-01-02T03:04:05.5Z\",\n"
                     "    \"updated_at\": \"2025-01-02T03:04:05.5Z\"\n  }\n]\n";
  EXPECT_EQ(fileText(), want);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path_.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // An update keeps id and creation time.
  now_ += std::chrono::seconds(10);
  // The id is sent with spaces around it and must still find the stored profile instead of
  // creating another.
  auto updated = store->Save({"  " + saved->id + " ", "Acme 2", "https://acme.test", true});
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->id, saved->id);
  EXPECT_EQ(updated->created_at, saved->created_at);
  EXPECT_EQ(updated->updated_at.Text(), "2025-01-02T03:04:15.5Z");
  EXPECT_TRUE(updated->allow_insecure_local_http);

  auto reopened = ProfileStore::Open(path_);
  ASSERT_TRUE(reopened);
  auto got = (*reopened)->Get(saved->id);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, *updated);

  ASSERT_TRUE(store->Delete(saved->id));
  // Deleting the last profile leaves an empty list in the file; the file itself is not removed.
  EXPECT_EQ(fileText(), "[]\n");
  EXPECT_TRUE(base::Is(store->Delete(saved->id).error(), ErrProfileNotFound));
  EXPECT_TRUE(base::Is(store->Get(saved->id).error(), ErrProfileNotFound));
}

TEST_F(StoreTest, RefusalsChangeNothing) {
  auto store = open();
  auto kept = store->Save({"", "Kept", "https://kept.test", false});
  ASSERT_TRUE(kept);
  std::string before = fileText();
  std::string name100;
  // Each "é" takes two bytes in UTF-8, so this name is 200 bytes long but exactly 100 code points,
  // the largest accepted length.
  for (int i = 0; i < 100; ++i) name100 += "é";
  EXPECT_TRUE(store->Save({"", name100, "https://a.test", false}));
  before = fileText();
  struct Case {
    ProfileInput in;
    std::string want;
  };
  // The rows cover 101 code points, a name that is empty once trimmed, an address with a path, and
  // a well-formed id that is not stored. The last must be refused, not used to create a profile
  // under that id.
  const Case cases[] = {
      {{"", name100 + "x", "https://a.test", false}, "invalid Orvane instance profile: name must contain 1-100 characters"},
      {{"", "   ", "https://a.test", false}, "invalid Orvane instance profile: name must contain 1-100 characters"},
      {{"", "n", "https://a.test/api", false}, "invalid Orvane instance profile: server URL must not contain a path"},
      {{"0b6f6c1e-8c1d-4a3e-9f1b-2c3d4e5f6a7b", "n", "https://a.test", false}, "Orvane instance profile not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    auto r = store->Save(c.in);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
    EXPECT_EQ(fileText(), before);
  }
  EXPECT_EQ(store->List().size(), 2u);
}

TEST_F(StoreTest, FailedWriteRestoresTheMap) {
  auto store = open();
  auto kept = store->Save({"", "Kept", "https://kept.test", false});
  ASSERT_TRUE(kept);
  std::string before = fileText();
  // A folder where the file should be: the rename fails.
  fs::path blocked = dir_ / "blocked" / kProfilesFileName;
  fs::create_directories(blocked / "x");
  auto s = ProfileStore::Open(dir_ / "other" / kProfilesFileName);
  ASSERT_TRUE(s);
  auto moved = ProfileStore::Open(blocked);
  EXPECT_FALSE(moved);  // a folder cannot be read as the file
  // Make the store's own target a folder after it has opened.
  fs::remove(path_);
  // The target becomes a folder with something in it, which a file cannot be renamed over. The
  // store opened earlier, so the failure comes at the last step of a save, after the staging file
  // was written.
  fs::create_directories(path_ / "x");
  auto added = store->Save({"", "New", "https://new.test", false});
  ASSERT_FALSE(added);
  EXPECT_TRUE(added.error().Message().starts_with("replace Orvane profiles: ")) << added.error().Message();
  // The new profile was already in the map when the write failed, so its entry has to be taken out
  // again. The checks below cover the other two cases: a changed entry gets its old value back and
  // a deleted one returns.
  EXPECT_EQ(store->List().size(), 1u);
  auto changed = store->Save({kept->id, "Changed", "https://kept.test", false});
  ASSERT_FALSE(changed);
  EXPECT_EQ(store->Get(kept->id)->name, "Kept");
  EXPECT_FALSE(store->Delete(kept->id));
  EXPECT_TRUE(store->Get(kept->id));
  // A failed rename must also clear away the staging file, which lies in the same folder as the
  // target.
  for (const auto& e : fs::directory_iterator(path_.parent_path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".orvane-profiles-")) << e.path();
  }
}

// "beta" is saved first, so keeping the order of saving would fail. "Alpha" and "alpha" are equal
// once lower-cased and fall back to their ids, which are generated; the test therefore checks that
// the ids ascend, not which spelling comes first.
TEST_F(StoreTest, ListOrder) {
  auto store = open();
  ASSERT_TRUE(store->Save({"", "beta", "https://b.test", false}));
  auto a1 = store->Save({"", "Alpha", "https://a.test", false});
  auto a2 = store->Save({"", "alpha", "https://a.test", false});
  ASSERT_TRUE(a1 && a2);
  auto list = store->List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].name, "beta");
  EXPECT_LT(list[0].id, list[1].id);
  EXPECT_EQ(base::ToLower(list[0].name), "alpha");
}

TEST_F(StoreTest, OpeningRefusesDamage) {
  fs::create_directories(path_.parent_path());
  const std::string id = "0b6f6c1e-8c1d-4a3e-9f1b-2c3d4e5f6a7b";
  auto entry = [&](const std::string& id_text, const std::string& url, bool flag) {
    return "[{\"id\":\"" + id_text + "\",\"name\":\"Dev\",\"base_url\":\"" + url +
           "\",\"allow_insecure_local_http\":" + (flag ? "true" : "false") +
           ",\"created_at\":\"2025-01-02T03:04:05+02:00\",\"updated_at\":\"2025-01-02T03:04:05Z\"}]";
  };
  struct Case {
    std::string text;
    std::string want;  // empty: opens
  };
  // An empty file is not valid JSON and is refused, while "null" opens. A bad id is reported for
  // the list as a whole, a bad address under the profile's name. The HTTP rule is applied on
  // loading too, using the stored flag.
  const Case cases[] = {
      {"", "decode Orvane profiles: "},
      {"{}", "decode Orvane profiles: "},
      {entry("profile-1", "https://a.test", false), "decode Orvane profiles: invalid profile id"},
      {entry(id, "http://localhost:1", false),
       "decode Orvane profile \"Dev\": invalid Orvane instance profile: HTTP is allowed only for an explicitly "
       "enabled local-development instance"},
      {entry(id, "http://10.0.0.5", true),
       "decode Orvane profile \"Dev\": invalid Orvane instance profile: HTTP is allowed only for an explicitly "
       "enabled local-development instance"},
      {entry(id, "http://localhost:1/", true), ""},
      {"null", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(base::WriteFileAtomic(path_, c.text));
    auto s = ProfileStore::Open(path_);
    EXPECT_EQ(fileText(), c.text);  // never rewritten
    if (c.want.empty()) {
      ASSERT_TRUE(s) << s.error().Message();
      continue;
    }
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().Message().starts_with(c.want)) << s.error().Message();
  }
  // The loaded address is canonical; the offset of a time stamp is kept.
  auto s = ProfileStore::Open(path_.parent_path() / "none.json");
  ASSERT_TRUE(s);
  ASSERT_TRUE(base::WriteFileAtomic(path_, entry(id, "HTTP://localhost:1/", true)));
  auto loaded = ProfileStore::Open(path_);
  ASSERT_TRUE(loaded);
  auto p = (*loaded)->Get(id);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->base_url, "http://localhost:1");
  EXPECT_EQ(p->created_at.Text(), "2025-01-02T03:04:05+02:00");
  // A path of blanks is refused, unlike the missing file above, which opens as an empty store.
  EXPECT_FALSE(ProfileStore::Open("  "));
}

}  // namespace
}  // namespace folivant::orvaneclient
