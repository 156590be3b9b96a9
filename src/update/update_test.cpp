/*
 * Exercises the updater without a network: a fake HTTP client maps addresses to canned replies,
 * and the tests look at the results, JSON, error texts and files that come back. The manifest
 * tests send a body through checkAt and compare what was parsed. The download tests build a
 * release, serve its body at the release's address and inspect the stage folder that downloadWith
 * leaves. Error texts are compared whole, so new wording in the updater needs the same change
 * here. The download fixture must set the cache variable before a test asks for the stage folder.
 */
#include "update/update.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/files.h"

namespace folivant::update {
namespace {

namespace fs = std::filesystem;

// A client serving canned responses by address; records every request.
class FakeClient : public platform::http::Client {
 public:
  // The tests fill this by position, as in {200, "", -1, n}, so the order of the fields is part of
  // its use.
  struct Reply {
    int status = 200;
    std::string body;
    int64_t declared = -2;  // -2: the body's size; -1: none declared
    int64_t generated = 0;  // when > 0, a body of this many 'x' bytes instead
  };
  // Passes on the head first and the body in pieces after it. A failing callback ends the call
  // through FV_TRY, which lets the code under test break off a transfer at either stage.
  base::Status Do(const base::Context&, const platform::http::Request& req, const platform::http::HeadFunc& on_head,
                  const platform::http::BodyFunc& on_body) const override {
    requests.push_back(req.url);
    // Each request overwrites these headers, so after several requests an assertion on them speaks
    // for the last one alone.
    last_headers = req.headers;
    auto it = replies.find(req.url);
    // An address without a reply answers 404 with an empty body, which is how the tests present a
    // release that has no signature.
    Reply r = it == replies.end() ? Reply{404, "", -2, 0} : it->second;
    platform::http::ResponseHead head;
    head.status = r.status;
    head.status_line = r.status == 200 ? "200 OK" : r.status == 404 ? "404 Not Found" : std::to_string(r.status);
    // The declared length may disagree with the body on purpose: the default gives 9 for
    // "installer", while -1 or an oversized number goes out as it stands.
    head.content_length = r.declared == -2 ? static_cast<int64_t>(r.body.size()) : r.declared;
    FV_TRY(on_head(head));
    if (r.generated > 0) {
      // One chunk is sent again and again, so a generated body of 512 MiB takes only kChunkBytes
      // of memory here.
      std::string chunk(platform::http::kChunkBytes, 'x');
      for (int64_t left = r.generated; left > 0;) {
        // The last piece is cut to what is left. The total is then exact to the byte, which the
        // tests at the limit and one byte past it depend on.
        std::size_t n = static_cast<std::size_t>(std::min<int64_t>(left, platform::http::kChunkBytes));
        FV_TRY(on_body(std::string_view(chunk).substr(0, n)));
        left -= static_cast<int64_t>(n);
      }
      return base::Ok();
    }
    // Pieces of seven bytes make the receiver join split data: "installer" arrives as "install"
    // and "er". An empty body makes no call.
    for (std::size_t i = 0; i < r.body.size(); i += 7) FV_TRY(on_body(std::string_view(r.body).substr(i, 7)));
    return base::Ok();
  }
  std::map<std::string, Reply> replies;
  // Do is const, so the records it keeps have to be mutable.
  mutable std::vector<std::string> requests;
  mutable platform::http::Headers last_headers;
};

constexpr const char* kFeed = "https://updates.example/latest.json";

// Serves the body with status 200 at kFeed, replacing any earlier reply there, so one client can
// go through several checks in a test.
base::Result<Result> checkWith(FakeClient& client, std::string body, std::string_view current = "1.4.0") {
  client.replies[kFeed] = {200, std::move(body)};
  return checkAt(base::Context::Background(), kFeed, current, client);
}

TEST(CheckTest, GoodManifest) {
  FakeClient client;
  auto r = checkWith(client,
                     R"({"version":"1.5.0","downloadUrl":"https://x/i.exe","sha256":")" + std::string(" ") +
                         std::string(64, 'A') + R"( ","size":10,"notes":"n","releaseDate":"2025-01-01","extra":[1]})");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->updateAvailable);
  EXPECT_TRUE(r->installable);
  // The manifest gave the digest in capitals with a space on each side; it comes back trimmed and
  // in lower case.
  EXPECT_EQ(r->sha256, std::string(64, 'a'));
  EXPECT_GT(r->checkedAt, 1700000000);
  // The stamp differs from run to run, so only a lower bound is tested above; a fixed 7 makes the
  // JSON text predictable.
  r->checkedAt = 7;
  EXPECT_EQ(ResultJson(*r),
            R"({"currentVersion":"1.4.0","latestVersion":"1.5.0","updateAvailable":true,"releaseDate":"2025-01-01",)"
            R"("notes":"n","downloadUrl":"https://x/i.exe","sha256":")" +
                std::string(64, 'a') + R"(","size":10,"checkedAt":7,"installable":true})");
  EXPECT_EQ(client.last_headers,
            (platform::http::Headers{{"Accept", "application/json"}, {"User-Agent", "Folivant/1.4.0"}}));
  // Reading the JSON back and writing it again must give the same text, which catches a field that
  // is written but not read.
  auto back = ParseResultJson(ResultJson(*r));
  ASSERT_TRUE(back);
  EXPECT_EQ(ResultJson(*back), ResultJson(*r));
}

TEST(CheckTest, ManifestRules) {
  struct Case {
    const char* name;
    std::string body;
    std::string want_error;  // empty: success
    std::string want_json;   // the result's JSON without checkedAt, when successful
  };
  const std::string digest63(63, 'a');
  // A missing version or a value of the wrong type fails the whole check. An http address, a
  // digest one digit short of 64 or a size out of range is merely left out of the result. The size
  // limit is 512 * 1024 * 1024 = 536870912, which is kept, while 536870913 is dropped. The version
  // " 2 " still counts as newer than 1.4.0 but is reported with its spaces.
  const Case cases[] = {
      {"blank version", R"({"version":"   "})", "update check: manifest has no version", ""},
      {"no version", R"({})", "update check: manifest has no version", ""},
      {"null manifest", "null", "update check: manifest has no version", ""},
      {"wrong type", R"({"version":1})", "update check: unreadable manifest", ""},
      {"wrong size type", R"({"version":"2","size":"1"})", "update check: unreadable manifest", ""},
      {"fractional size", R"({"version":"2","size":1.5})", "update check: unreadable manifest", ""},
      {"not json", "<html>", "update check: unreadable manifest", ""},
      {"http download", R"({"version":"2.0","downloadUrl":"http://x/i.exe"})", "",
       R"({"currentVersion":"1.4.0","latestVersion":"2.0","updateAvailable":true,"installable":false})"},
      {"63 digits dropped, size over limit", R"({"version":"2","sha256":")" + digest63 + R"(","size":536870913})", "",
       R"({"currentVersion":"1.4.0","latestVersion":"2","updateAvailable":true,"installable":false})"},
      {"size at limit, negative dropped", R"({"version":"1.4.0-beta","size":536870912,"mandatory":true})", "",
       R"({"currentVersion":"1.4.0","latestVersion":"1.4.0-beta","updateAvailable":false,"size":536870912,"mandatory":true,"installable":false})"},
      {"keys without regard to case, nulls", R"({"Version":" 2 ","NOTES":null,"size":-5})", "",
       R"({"currentVersion":"1.4.0","latestVersion":" 2 ","updateAvailable":true,"installable":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClient client;
    auto r = checkWith(client, c.body);
    if (!c.want_error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.want_error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().Message();
    std::string json = ResultJson(*r);
    // The stamp is cut out with its leading comma so that the rest is still well-formed JSON. If
    // the field were absent, find would return npos and erase would throw, failing the test.
    std::string stamp = ",\"checkedAt\":" + std::to_string(r->checkedAt);
    json.erase(json.find(stamp), stamp.size());
    EXPECT_EQ(json, c.want_json);
  }
}

TEST(CheckTest, NotesAndSizeLimits) {
  FakeClient client;
  auto r = checkWith(client, R"({"version":"2","notes":")" + std::string(4001, 'n') + "\"}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->notes, std::string(4000, 'n') + "…");
  EXPECT_EQ(truncate(std::string(4000, 'n')), std::string(4000, 'n'));
  // A two-byte "é" across the limit is left out whole, not cut in half.
  std::string accents;
  // In UTF-8 these are 4200 bytes but only 2100 characters, so the text is too long only when
  // bytes are counted.
  for (int i = 0; i < 2100; ++i) accents += "é";
  // After the "a", 1999 accents end at byte 3999, and the next would take bytes 4000 and 4001. So
  // 1999 * 2 = 3998 bytes of accents remain.
  EXPECT_EQ(truncate("a" + accents), "a" + accents.substr(0, 3998) + "…");

  std::string pad = R"({"version":"2","pad":")";
  // The 2 leaves room for the closing quote and brace, which brings the text to exactly 64 KiB.
  std::string exact = pad + std::string(kMaxManifestBytes - pad.size() - 2, ' ') + "\"}";
  ASSERT_EQ(exact.size(), 65536u);
  EXPECT_TRUE(checkWith(client, exact));
  // A trailing space is valid after a JSON value, so only the size, now 65537 bytes, can cause
  // this error.
  auto over = checkWith(client, exact + " ");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Message(), "update check: manifest is larger than 64 KiB");
}

TEST(CheckTest, TransportRules) {
  FakeClient client;
  auto plain = checkAt(base::Context::Background(), "http://updates.example/latest.json", "1.0", client);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().Message(), "update manifest must be served over HTTPS");
  // The scheme is checked before anything is sent, so the client has recorded no request.
  EXPECT_TRUE(client.requests.empty());
  auto missing = checkAt(base::Context::Background(), "https://updates.example/none", "1.0", client);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "update check: server returned 404 Not Found");
}

TEST(CheckTest, CanInstallAndNames) {
  // The conditions are tested in a fixed order, and each step below meets one and runs into the
  // next message. A null result and a default one count alike as no update.
  EXPECT_EQ(CanInstall(nullptr).error().Message(), "no update available");
  Result r;
  EXPECT_EQ(CanInstall(&r).error().Message(), "no update available");
  r.updateAvailable = true;
  EXPECT_EQ(CanInstall(&r).error().Message(), "this release has no download available");
  r.downloadUrl = "https://x";
  EXPECT_TRUE(CanInstall(&r));

  EXPECT_EQ(artifactName("1.4.0"), "Folivant-1.4.0-installer.exe");
  // Spaces at the ends vanish, and each inner run of unsuitable characters becomes one dash: the
  // two spaces and two slashes in "a  //b" give a single "-".
  EXPECT_EQ(artifactName(" 1.4 beta/2 "), "Folivant-1.4-beta-2-installer.exe");
  EXPECT_EQ(artifactName("a  //b"), "Folivant-a-b-installer.exe");
  EXPECT_EQ(artifactName(""), "Folivant-latest-installer.exe");
  // The length is right, but G is not a hexadecimal digit, so the digest becomes empty.
  EXPECT_EQ(normalizeDigest(std::string(64, 'G')), "");
  EXPECT_EQ(trustStatusText(0x80092026), "trust status 0x80092026");
  EXPECT_EQ(ExpectedPublisher(), "Trevani Software");
  EXPECT_TRUE(ManifestURL().ends_with("/products/folivant/latest.json"));
}

TEST(ProgressCopyTest, ReportsFirstEveryIntervalAndEnd) {
  // Time starts at the clock's zero point and moves only when the test moves it, so the first
  // report cannot depend on time having passed.
  ProgressCopy::Clock::time_point t{};
  std::vector<Progress> seen;
  std::string written;
  ProgressCopy copy([&](std::string_view c) { written.append(c); return base::Ok(); }, 9,
                    [&](const Progress& p) { seen.push_back(p); }, [&] { return t; });
  ASSERT_TRUE(copy.Add("abc"));                 // first: reported
  t += std::chrono::milliseconds(200);
  ASSERT_TRUE(copy.Add("def"));                 // exactly 200 ms: not yet
  t += std::chrono::milliseconds(1);
  ASSERT_TRUE(copy.Add("ghi"));                 // past 200 ms: reported
  EXPECT_EQ(copy.Finish(), base::Sha256Hex("abcdefghi"));
  // Three chunks give three reports: 3 bytes after "abc", 9 after "ghi" and 9 again from Finish.
  // The chunk "def" adds to the count without a report.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].downloaded, 3);
  EXPECT_EQ(seen[1].downloaded, 9);
  EXPECT_EQ(seen[2].downloaded, 9);
  EXPECT_EQ(seen[2].total, 9);
  EXPECT_EQ(written, "abcdefghi");
}

// Downloads go to a stage folder under a private cache folder.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::MakeTempDir(fs::temp_directory_path(), "fv-update-*");
    ASSERT_TRUE(dir);
    dir_ = *dir;
    // The final 1 overwrites a value already in the environment. The variable belongs to the whole
    // process, so TearDown removes it again.
    setenv("XDG_CACHE_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CACHE_HOME");
    fs::remove_all(dir_);
  }
  // Gives a release whose download passes, so that a test can spoil one thing at a time. No
  // signature is served for it unless the test adds one.
  Result release(std::string body) {
    Result r;
    r.currentVersion = "1.4.0";
    r.latestVersion = "1.5.0";
    r.updateAvailable = true;
    r.downloadUrl = "https://x/Folivant.exe";
    // The digest must be taken before the next statement moves the body away.
    r.sha256 = base::Sha256Hex(body);
    client_.replies[r.downloadUrl] = {200, std::move(body)};
    return r;
  }
  fs::path dir_;
  FakeClient client_;
};

TEST_F(DownloadTest, StagesInstallerAndSignature) {
  Result r = release("installer");
  client_.replies["https://x/Folivant.exe.p7s"] = {200, "sig"};
  ASSERT_TRUE(base::WriteFileAtomic(dir_ / "folivant-update-old", ""));  // unrelated file stays
  std::vector<Progress> seen;
  auto path = downloadWith(base::Context::Background(), &r, client_, [&](const Progress& p) { seen.push_back(p); });
  ASSERT_TRUE(path) << path.error().Message();
  // The file is named after the latest version, not after the last part of the download address.
  EXPECT_EQ(*path, dir_ / "folivant-update" / "Folivant-1.5.0-installer.exe");
  EXPECT_EQ(*base::ReadFile(*path), "installer");
  EXPECT_EQ(*base::ReadFile(path->string() + ".p7s"), "sig");
  EXPECT_EQ(fs::status(*path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir_ / "folivant-update").permissions(), fs::perms::owner_all);
  ASSERT_FALSE(seen.empty());
  // The count is the 9 bytes of "installer"; the 3 bytes of the signature do not appear as a later
  // report.
  EXPECT_EQ(seen.back().downloaded, 9);
  EXPECT_EQ(seen.back().total, 9);
  // Unlike the manifest check, a download sends no Accept header.
  EXPECT_EQ(client_.last_headers, (platform::http::Headers{{"User-Agent", "Folivant/1.4.0"}}));
  ASSERT_TRUE(CleanStage());
  EXPECT_FALSE(fs::exists(dir_ / "folivant-update"));
  EXPECT_TRUE(CleanStage());  // missing folder: no error
}

TEST_F(DownloadTest, FailuresLeaveNothing) {
  struct Case {
    const char* name;
    std::function<void(Result&, FakeClient&)> setup;
    std::string want;
  };
  const std::string digest(64, '0');
  const Case cases[] = {
      {"checksum", [&](Result& r, FakeClient&) { r.sha256 = digest; },
       "update download: checksum mismatch (expected " + digest + ", got " + base::Sha256Hex("installer") + ")"},
      {"status", [](Result& r, FakeClient& c) { c.replies[r.downloadUrl].status = 500; },
       "update download: server returned 500"},
      {"declared too large", [](Result& r, FakeClient& c) { c.replies[r.downloadUrl].declared = kMaxArtifactBytes + 1; },
       "update download: artifact is larger than 512 MiB"},
      {"release declares too much", [](Result& r, FakeClient&) { r.size = kMaxArtifactBytes + 1; },
       "update download: release declares 536870913 bytes, over the 512 MiB limit"},
      {"not https", [](Result& r, FakeClient&) { r.downloadUrl = "http://x/a"; },
       "update download: release has no HTTPS download URL"},
      {"signature error", [](Result& r, FakeClient& c) { c.replies[r.downloadUrl + ".p7s"] = {503, ""}; },
       "update download: signature: server returned 503"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = release("installer");
    // Runs after release so that it can override both the release and its reply. The client lives
    // through all rows: release renews the installer's reply but not the signature's, so the row
    // that sets a 503 signature has to stay last.
    c.setup(r, client_);
    auto path = downloadWith(base::Context::Background(), &r, client_, nullptr);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().Message(), c.want);
    fs::path stage = dir_ / "folivant-update";
    // A failure can come before or after the folder is made, so a missing folder and an empty one
    // both pass. The first test also keeps is_empty from throwing on a missing path.
    EXPECT_TRUE(!fs::exists(stage) || fs::is_empty(stage));
  }
  EXPECT_EQ(downloadWith(base::Context::Background(), nullptr, client_, nullptr).error().Message(),
            "update download: no release");
}

TEST_F(DownloadTest, UndeclaredBodyOverLimitStopsBeforeWritingPastIt) {
  Result r = release("");
  r.sha256.clear();
  // With -1 no length is declared, so the excess byte can be noticed only by counting while the
  // body arrives.
  client_.replies[r.downloadUrl] = {200, "", -1, kMaxArtifactBytes + 1};
  int64_t largest = 0;
  auto path = downloadWith(base::Context::Background(), &r, client_, [&](const Progress& p) {
    largest = std::max(largest, p.downloaded);
    EXPECT_EQ(p.total, -1);
  });
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().Message(), "update download: artifact is larger than 512 MiB");
  EXPECT_LE(largest, kMaxArtifactBytes);
  EXPECT_TRUE(fs::is_empty(dir_ / "folivant-update"));
}

TEST_F(DownloadTest, ExactLimitAndMissingSignaturePass) {
  Result r = release("");
  // The digest was made from an empty body, but the reply generates 512 MiB, so keeping it would
  // end in a checksum mismatch.
  r.sha256.clear();
  // The limit itself is still allowed. The file is really written, so the temporary folder needs
  // 512 MiB of free space.
  client_.replies[r.downloadUrl] = {200, "", -1, kMaxArtifactBytes};
  auto path = downloadWith(base::Context::Background(), &r, client_, nullptr);
  ASSERT_TRUE(path) << path.error().Message();
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(*path)), kMaxArtifactBytes);
  EXPECT_FALSE(fs::exists(path->string() + ".p7s"));
  // The download accepts a missing signature, but Verify then refuses the file.
  auto v = Verify(*path);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Message(), "signature check failed: the file is not signed");
}

TEST_F(DownloadTest, StageDirFollowsCacheHome) {
  EXPECT_EQ(*StageDir(), dir_ / "folivant-update");
  // The XDG rules say that a relative path is to be ignored, so the stage folder must still come
  // out absolute.
  setenv("XDG_CACHE_HOME", "relative", 1);
  EXPECT_EQ(StageDir()->filename(), "folivant-update");
  EXPECT_TRUE(StageDir()->is_absolute());
}

}  // namespace
}  // namespace folivant::update
