/*
 * Checks link resolution from the bottom up: first the pure URI and path rules, then turning bytes
 * into assets, then reading from disk, and last the resolver that ties these together. The disk
 * tests build real folders, symbolic links and a FIFO under a temporary directory, while the
 * resolver tests pack small archives in memory or put a throwing reader in place of the real one.
 * Most cases are table rows that pair a URI with the expected outcome. Warning texts are compared
 * exactly or by prefix, so rewording a message in the resolver means changing the rows here too.
 */
#include "idml/links.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/fault.h"
#include "idml/links_p.h"
#include "idml/test_images_p.h"
#include "platform/zip/zip_writer.h"

namespace folivant::idml {
namespace {

namespace fs = std::filesystem;
namespace zip = platform::zip;

// Both callers keep the zip bytes in a named local declared before the archive, so the bytes
// outlive it.
idmlArchive openArchive(const std::string& bytes) {
  auto z = zip::Archive::OpenMemory(bytes);
  EXPECT_TRUE(z.has_value());
  auto a = newArchive(std::move(*z));
  EXPECT_TRUE(a.has_value());
  return std::move(*a);
}

// A fresh folder under the test's temporary directory.
class tempDir {
 public:
  tempDir() {
    // The path is held in a mutable string because mkdtemp writes the unique suffix over the X
    // characters in place.
    std::string tmpl = (fs::temp_directory_path() / "idml-links-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~tempDir() {
    // The overload taking an error code is used because a throw from a destructor would end the
    // whole test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Missing parent folders are made first, so a test can name a deep path directly. The stream is a
// temporary that is closed at the end of its statement, so the data can be read as soon as this
// returns. Empty data still creates the file, or empties an existing one.
void writeFile(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

// Whatever the name says, the tests expect a width of 3 pixels from these bytes, a value that an
// unread size of 0 cannot be mistaken for.
const char kPNG1x1[] =
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x03\0\0\0\x02\x08\x06\0\0\0";  // a header is enough for the size

// The length comes from the array, less its closing zero, because the data holds zero bytes and a
// plain C string conversion would stop at the first one.
std::string pngHeader() { return std::string(kPNG1x1, sizeof kPNG1x1 - 1); }

TEST(LinkPaths, PackagedCandidates) {
  using V = std::vector<std::string>;
  struct {
    const char* uri;
    V want;
  } cases[] = {
      {"Images/pic.png", {"Images/pic.png", "Links/pic.png", "Resources/Links/pic.png"}},
      {"file:///E:/Docs/Links/photo.jpg", {"Links/photo.jpg", "Resources/Links/photo.jpg"}},
      {"file:E:/Docs/pic.png", {"Links/pic.png", "Resources/Links/pic.png"}},
      {"E:\\Docs\\Links\\photo.jpg", {"Links/photo.jpg", "Resources/Links/photo.jpg"}},
      {"../up/pic.png", {"Links/pic.png", "Resources/Links/pic.png"}},
      {"/abs/pic.png", {"Links/pic.png", "Resources/Links/pic.png"}},
      {"./a/../pic.png", {"pic.png", "Links/pic.png", "Resources/Links/pic.png"}},
      {"100%25.png", {"100%.png", "Links/100%.png", "Resources/Links/100%.png"}},
      {"%252e%252e", {"%2e%2e", "Links/%2e%2e", "Resources/Links/%2e%2e"}},
      {"http://host/dir/", {}},
      {"a/..", {}},
      {"%zz.png", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(packagedAssetCandidates(c.uri), c.want);
  }
}

TEST(LinkPaths, LinkedFilePath) {
  struct {
    const char* uri;
    // Holds either the path or, after "error:", the message, so one column covers both outcomes.
    // "file:E:/Docs/pic.png" has no slash after its scheme, so its path is empty and the error is
    // "empty file path", not the drive one. In the share row the path starts with two backslashes,
    // which quoting doubles to four.
    std::string want;
  } cases[] = {
      {"file:///tmp/a.png", "/tmp/a.png"},
      {"FILE://localhost/tmp/./b/../a.png", "/tmp/a.png"},
      {"Images/../pic.png", "pic.png"},
      {"100%25.png", "100%.png"},
      {"file:///x/100%25.png", "/x/100%.png"},
      {"%252e%252e/x.png", "%2e%2e/x.png"},
      {"http://host/a.png", "error:unsupported URI scheme \"http\""},
      {"E:\\Docs\\pic.png", "error:unsupported URI scheme \"e\""},
      {"file:E:/Docs/pic.png", "error:empty file path"},
      {"file:///E:/Docs/pic.png", "error:drive path \"/E:/Docs/pic.png\" cannot be opened on this system"},
      {"file://localhost/E:/pic.png", "error:drive path \"/E:/pic.png\" cannot be opened on this system"},
      {"file://server/share/pic.png",
       "error:network share path \"\\\\\\\\server/share/pic.png\" cannot be opened on this system"},
      {"%zz", "error:parse \"%zz\": invalid URL escape \"%zz\""},
      {"a:b/c", "error:unsupported URI scheme \"a\""},
      {"file://", "error:empty file path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    auto r = linkedFilePath(c.uri);
    EXPECT_EQ(r ? *r : "error:" + r.error().Message(), c.want);
  }
  // The folders differ only in case, yet the result climbs out with "..", so a file in "proj"
  // counts as outside "Proj".
  EXPECT_EQ(relativePath("/x/Proj", "/x/proj/a.png"), "../proj/a.png");
  EXPECT_EQ(relativePath("/x/Proj", "/x/Proj/a/b.png"), "a/b.png");
  EXPECT_EQ(relativePath("/x/Proj", "/x/Proj"), ".");
  // The leading ".." has nothing above the root to remove and is dropped, the doubled slash and
  // "." vanish, and "c/.." cancels out, leaving "/a/b".
  EXPECT_EQ(cleanPath("/../a//b/./c/.."), "/a/b");
}

// The MIME type follows the name, while the pixel width follows the bytes. "noext" with PNG bytes
// stays application/octet-stream but still gets width 3, and "PHOTO.JPG" with junk is image/jpeg
// with width 0 and no warning.
TEST(LinkAssets, ExtensionsAndTypes) {
  struct {
    const char* name;
    std::string bytes, mime, type;
    int64_t width;
  } cases[] = {
      {"PHOTO.JPG", "junk", "image/jpeg", "raster", 0},
      {"scan.bmp", "junk", "application/octet-stream", "raster", 0},
      {"logo.svg", "<svg/>", "image/svg+xml", "vector", 0},
      {"dir.v2/pic.png", pngHeader(), "image/png", "raster", 3},
      {"noext", pngHeader(), "application/octet-stream", "raster", 3},
      {"a.pdf", "%PDF", "application/pdf", "vector", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    linkResult r = imageAssetResult(c.bytes, c.name, "");
    ASSERT_TRUE(r.asset.has_value());
    EXPECT_EQ(r.asset->mime_type, c.mime);
    EXPECT_EQ(r.asset->type, c.type);
    EXPECT_EQ(r.asset->width_px, c.width);
    EXPECT_EQ(r.asset->embedded, c.bytes);
    EXPECT_TRUE(r.asset->id.starts_with("asset-"));
    EXPECT_TRUE(r.warnings.empty());
  }
}

// A failed preview costs only the preview: the artwork stays as an asset, the link is not marked
// unresolved, and one warning gives the reason. A Photoshop or TIFF image that cannot be
// converted, by contrast, yields no asset.
TEST(LinkAssets, ArtworkWithoutPreviewIsKept) {
  linkResult r = imageAssetResult("%!PS-Adobe-3.0 EPSF-3.0\n", "Links/art.eps", "");
  ASSERT_TRUE(r.asset.has_value());
  EXPECT_EQ(r.asset->type, "vector");
  EXPECT_EQ(r.asset->mime_type, "application/postscript");
  EXPECT_TRUE(r.asset->preview.empty());
  EXPECT_FALSE(r.unresolved);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_TRUE(r.warnings[0].starts_with("preserved EPS artwork \"Links/art.eps\", but could not create a renderable "
                                        "preview: Illustrator thumbnail unavailable: "));
}

TEST(LinkAssets, PhotoshopImageWithProfile) {
  const std::string profile = testimages::identityProfile();
  linkResult r = imageAssetResult(testimages::rgbPSD(2, 3, 128, 0, 0, profile), "Links/shot.psd", "");
  ASSERT_TRUE(r.asset.has_value());
  ASSERT_EQ(r.extraAssets.size(), 1u);
  const document::Asset& icc = r.extraAssets[0];
  EXPECT_EQ(icc.name, "shot.psd ICC profile");
  EXPECT_EQ(icc.type, "icc");
  EXPECT_EQ(icc.mime_type, "application/vnd.iccprofile");
  EXPECT_EQ(icc.embedded, profile);
  // The image points to its profile by asset id, so both assets must reach the document for the
  // reference to hold.
  EXPECT_EQ(r.asset->profile_ref, icc.id);
  // The PNG is recorded as the preview, while the asset's own MIME type remains the Photoshop one.
  EXPECT_EQ(r.asset->preview_mime_type, "image/png");
  EXPECT_EQ(r.asset->mime_type, "image/vnd.adobe.photoshop");
  EXPECT_EQ(r.asset->width_px, 2);
  EXPECT_EQ(r.asset->height_px, 3);

  linkResult bad = imageAssetResult("8BPS", "x.psd", "");
  EXPECT_FALSE(bad.asset.has_value());
  EXPECT_TRUE(bad.unresolved);
  ASSERT_EQ(bad.warnings.size(), 1u);
  EXPECT_TRUE(bad.warnings[0].starts_with("could not convert PSD \"x.psd\": PSD decode: "));
  // The upper-case extension must still select the TIFF conversion.
  linkResult badTiff = imageAssetResult("II*\0", "x.TIF", "");
  EXPECT_TRUE(badTiff.unresolved);
  EXPECT_TRUE(badTiff.warnings.at(0).starts_with("could not convert TIFF \"x.TIF\": TIFF decode: "));
}

ImportOptions optionsFor(const fs::path& base, bool external = false) {
  ImportOptions o;
  o.ResolveLinks = true;
  o.BasePath = base.string();
  o.AllowExternalLinks = external;
  return o;
}

TEST(LinkDisk, InsideOutsideAndSpecialFiles) {
  tempDir t;
  const fs::path base = t.path() / "Proj";
  writeFile(base / "Links" / "a.png", pngHeader());
  // This folder's name differs from the base folder's only in case, so a containment check that
  // ignored case would wrongly let "../proj/x.png" through.
  writeFile(t.path() / "proj" / "x.png", pngHeader());
  writeFile(t.path() / "sib" / "y.png", pngHeader());
  // The link's own path lies inside the base but its target does not, so it is refused only if
  // links are resolved before containment is checked.
  fs::create_symlink(t.path() / "sib" / "y.png", base / "leak.png");
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a reader
  // that did not guard against this would hang the test.
  ASSERT_EQ(::mkfifo((base / "pipe.png").c_str(), 0600), 0);
  writeFile(base / "100%.png", pngHeader());

  struct {
    const char* uri;
    bool external;
    // A prefix of the expected warning, since the system's own error text may follow; empty means
    // the read must succeed.
    std::string warning;
    // A refused outside file counts as external and not as unresolved, because it may well exist.
    // A missing or unreadable file is the reverse.
    bool unresolved, listedExternal;
  } cases[] = {
      {"Links/a.png", false, "", false, false},
      {"100%25.png", false, "", false, false},
      {"../proj/x.png", false, "linked image is outside the IDML directory and was not read: ../proj/x.png", false,
       true},
      {"../sib/y.png", false, "linked image is outside the IDML directory and was not read: ../sib/y.png", false,
       true},
      {"../sib/y.png", true, "", false, false},
      {"leak.png", false, "linked image is outside the IDML directory and was not read: leak.png", false, true},
      {"missing.png", false, "could not safely resolve linked image \"missing.png\"", true, false},
      {"pipe.png", false, "could not read linked image \"" + (base / "pipe.png").string() + "\": ", true, false},
      {"pipe.png", true, "could not read linked image \"" + (base / "pipe.png").string() + "\": ", true, false},
      {"file:///dev/zero", true, "could not read linked image \"/dev/zero\": ", true, false},
      {"http://host/a.png", false,
       "could not resolve linked image \"http://host/a.png\": unsupported URI scheme \"http\"", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uri) + (c.external ? " (external allowed)" : ""));
    linkResult r = readLinkedImage(c.uri, optionsFor(base, c.external));
    if (c.warning.empty()) {
      EXPECT_TRUE(r.warnings.empty()) << r.warnings.at(0);
      ASSERT_TRUE(r.asset.has_value());
      EXPECT_EQ(r.asset->width_px, 3);
      // The URIs that succeed here are relative, so an absolute link_path shows they were joined
      // to the base folder.
      EXPECT_TRUE(r.asset->link_path.starts_with("/"));
    } else {
      ASSERT_EQ(r.warnings.size(), 1u);
      EXPECT_TRUE(r.warnings[0].starts_with(c.warning)) << r.warnings[0];
      EXPECT_FALSE(r.asset.has_value());
    }
    EXPECT_EQ(r.unresolved, c.unresolved);
    EXPECT_EQ(r.external, c.listedExternal);
  }
  // Where the author's machine had them: found in the Links folder beside
  // the package, or beside it, under the same rules.
  struct {
    const char* uri;
    std::string warning;
    // The expected end of link_path, left empty where the link must fail. Only the file name
    // survives the move: "100%25.png" decodes to "100%.png", which is not in Links and so is found
    // beside the package. "leak.png" is found the same way but is still refused for its target.
    // The http link is not matched to Links/a.png although that file exists.
    std::string found;
  } moved[] = {
      {"file:///Volumes/Old/Job%20One/Links/a.png", "", "Proj/Links/a.png"},
      {"file:///E:/Jobs/100%25.png", "", "Proj/100%.png"},
      {"file:///elsewhere/leak.png",
       "linked image is outside the IDML directory and was not read: file:///elsewhere/leak.png", ""},
      {"http://host/a.png", "could not resolve linked image \"http://host/a.png\"", ""},
  };
  for (const auto& c : moved) {
    SCOPED_TRACE(c.uri);
    linkResult r = readLinkedImage(c.uri, optionsFor(base));
    if (c.warning.empty()) {
      ASSERT_TRUE(r.asset.has_value()) << (r.warnings.empty() ? "" : r.warnings[0]);
      EXPECT_TRUE(r.asset->link_path.ends_with(c.found)) << r.asset->link_path;
    } else {
      ASSERT_EQ(r.warnings.size(), 1u);
      EXPECT_TRUE(r.warnings[0].starts_with(c.warning)) << r.warnings[0];
    }
  }
  // The Links folder before the place the link names, even where that exists.
  writeFile(t.path() / "sib" / "a.png", pngHeader());
  // Outside links are allowed, so the named file could be read as well, and only the search order
  // decides for the copy in Links.
  linkResult first = readLinkedImage("file://" + (t.path() / "sib" / "a.png").string(), optionsFor(base, true));
  ASSERT_TRUE(first.asset.has_value());
  EXPECT_TRUE(first.asset->link_path.ends_with("Proj/Links/a.png")) << first.asset->link_path;

  // With outside links allowed, the warning for a missing file names the full path tried, instead
  // of "could not safely resolve" with the URI.
  linkResult missing = readLinkedImage("missing.png", optionsFor(base, true));
  EXPECT_TRUE(missing.warnings.at(0).starts_with("could not read linked image \"" + (base / "missing.png").string()));
}

TEST(LinkDisk, ByteLimit) {
  tempDir t;
  // The limit is inclusive: 104857600 bytes are read whole, and one byte more is refused.
  for (uint64_t size : {kMaxLinkedImageBytes, kMaxLinkedImageBytes + 1}) {
    SCOPED_TRACE(size);
    const fs::path p = t.path() / "big.dat";
    writeFile(p, "");
    // Growing the file fills it with zeros, so the test need not build a buffer of that size to
    // write it.
    fs::resize_file(p, size);
    linkResult r = readLinkedImage("big.dat", optionsFor(t.path()));
    if (size == kMaxLinkedImageBytes) {
      ASSERT_TRUE(r.asset.has_value());
      EXPECT_EQ(r.asset->embedded.size(), size);
    } else {
      EXPECT_EQ(r.warnings.at(0), "linked image \"" + p.string() + "\" exceeds the 104857600 byte limit");
      EXPECT_TRUE(r.unresolved);
    }
  }
}

// The URIs go into the attribute without XML escaping, so callers must not pass quotes, ampersands
// or angle brackets.
std::string spread(const std::vector<std::string>& uris) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><idPkg:Spread xmlns:idPkg=\"" + std::string(kPackagingNS) +
                  "\"><Spread>";
  for (const std::string& u : uris) s += "<Rectangle><Image><Link Self=\"l\" LinkResourceURI=\"" + u + "\"/></Image></Rectangle>";
  return s + "</Spread></idPkg:Spread>";
}

TEST(LinkResolver, ScanKeepsDocumentOrderAndStopsAtAnError) {
  // Duplicates are kept by the scan; dropping them is left to prewarm.
  EXPECT_EQ(scanLinkURIs(spread({"a.png", "b.png", "a.png"})), (std::vector<std::string>{"a.png", "b.png", "a.png"}));
  // Attributes match by local name and empty values are passed over, so the first link gives
  // "q.png". The closing tag that does not match "broken" ends the scan, which keeps "r.png" and
  // never reaches "s.png".
  EXPECT_EQ(scanLinkURIs("<a><x:Link xmlns:x=\"u\" x:LinkResourceURI=\"q.png\" LinkResourceURI=\"\"/><Link "
                         "LinkResourceURI=\"r.png\"/><broken></a><Link LinkResourceURI=\"s.png\"/>"),
            (std::vector<std::string>{"q.png", "r.png"}));
}

TEST(LinkResolver, PackageFirstAndOncePerURI) {
  tempDir t;
  const std::string zipBytes = testimages::ZipOf({{"Links/photo.jpg", pngHeader()}, {"Links/other.png", pngHeader()}});
  idmlArchive archive = openArchive(zipBytes);
  auto resolver = newLinkResolver(&archive);
  document::Document doc = document::NewDocument("t");
  ImportReport report;
  const ImportOptions opts = optionsFor(t.path());
  // The base folder is empty, so only the package entry Links/photo.jpg can answer this.
  const std::string id = resolver->resolve("file:///E:/Docs/Links/photo.jpg", &doc, report, opts);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(doc.assets.at(id).name, "photo.jpg");
  EXPECT_EQ(doc.assets.at(id).link_path, "");
  EXPECT_EQ(doc.assets.at(id).width_px, 3);
  EXPECT_EQ(resolver->resolve("file:///E:/Docs/Links/photo.jpg", &doc, report, opts), id);
  EXPECT_EQ(resolver->resolve("", &doc, report, opts), "");
  EXPECT_EQ(resolver->resolve("x.png", nullptr, report, opts), "");

  // A failing URI asked from many threads at once: one warning, one entry.
  std::vector<std::thread> threads;
  // Atomic because the threads add to it together. A count of 8 shows that the waiting callers got
  // the empty answer too, not just the one that read.
  std::atomic<int> empty{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (resolver->resolve("file:///E:/Docs/nothere.png", &doc, report, opts).empty()) ++empty;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(empty.load(), 8);
  EXPECT_EQ(report.Warnings.size(), 1u);
  EXPECT_EQ(report.UnresolvedLinks, (std::vector<std::string>{"file:///E:/Docs/nothere.png"}));
  // Only photo.jpg was added: the failed link leaves no asset, and the unrequested other.png is
  // not loaded.
  EXPECT_EQ(doc.assets.size(), 1u);
}

TEST(LinkResolver, PrewarmResolvesEveryDistinctLinkOnce) {
  tempDir t;
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<std::string> uris;
  for (int i = 0; i < 8; ++i) {
    entries.emplace_back("Links/p" + std::to_string(i) + ".png", pngHeader());
    uris.push_back("file:///E:/Art/p" + std::to_string(i) + ".png");
  }
  const std::string zipBytes = testimages::ZipOf(entries);
  idmlArchive archive = openArchive(zipBytes);

  std::mutex mu;
  std::vector<ImportProgress> seen;
  std::atomic<int> inside{0}, overlap{0};
  ImportOptions opts = optionsFor(t.path());
  opts.Progress = [&](const ImportProgress& p) {
    // fetch_add returns the count before adding, so a value other than 0 means another progress
    // call is still running. This is how the test proves the calls are made one at a time.
    if (inside.fetch_add(1) != 0) ++overlap;
    {
      // The list has its own lock, so that overlapping calls would show up in the counter instead
      // of corrupting the list.
      std::lock_guard lock(mu);
      seen.push_back(p);
    }
    inside.fetch_sub(1);
  };
  progressReporter progress(opts.Progress);
  document::Document doc = document::NewDocument("t");
  ImportReport report;
  auto resolver = newLinkResolver(&archive);
  std::vector<std::string> withFailure = uris;
  withFailure.push_back("missing.png");
  // The second part repeats two URIs of the first, so the eight pictures and "missing.png" make 9
  // distinct links.
  resolver->prewarm({spread(withFailure), spread({uris[0], "missing.png"})}, &doc, report, &progress, opts);

  EXPECT_EQ(overlap.load(), 0);
  // One opening report of 0, then one for each of the 9 links.
  ASSERT_EQ(seen.size(), 10u);
  EXPECT_EQ(seen[0].Stage, "assets");
  EXPECT_EQ(seen[0].Current, 0);
  std::vector<int64_t> counts;
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].Total, 9);
    counts.push_back(seen[i].Current);
  }
  // Sorted because links finish in no fixed order; what matters is that each count from 1 to 9
  // appears once.
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // The eight pictures have identical bytes, yet each link keeps an asset of its own.
  EXPECT_EQ(doc.assets.size(), 8u);
  EXPECT_EQ(report.Warnings.size(), 1u);
  EXPECT_EQ(report.UnresolvedLinks, (std::vector<std::string>{"missing.png"}));
  // Frames now get the stored answers.
  const std::string id0 = resolver->resolve(uris[0], &doc, report, opts);
  EXPECT_EQ(doc.assets.at(id0).name, "p0.png");
  EXPECT_EQ(report.Warnings.size(), 1u);

  // One distinct URI: no workers, no progress.
  seen.clear();
  // A fresh resolver is needed, since the first one already holds an entry for this URI.
  auto single = newLinkResolver(&archive);
  single->prewarm({spread({uris[1], uris[1]})}, &doc, report, &progress, opts);
  EXPECT_TRUE(seen.empty());
}

// A reader that throws for every URI naming "boom" and counts its reads.
class faultyResolver : public linkResolver {
 public:
  faultyResolver() : linkResolver(nullptr) {}
  linkResult readImage(std::string_view uri, const ImportOptions&) const override {
    // Counted before the throw, so a read that fails is included.
    ++reads;
    // An exception leaving a thread's function would end the program, so this works only if the
    // resolver catches it around the read.
    if (uri.find("boom") != std::string_view::npos) throw base::Fault("index out of range");
    return imageAssetResult(pngHeader(), uri, "");
  }
  // Mutable because readImage is const, and atomic because several workers may call it at once.
  mutable std::atomic<int> reads{0};
};

TEST(LinkResolver, AFaultInAWorkerStaysWithItsLink) {
  faultyResolver resolver;
  document::Document doc = document::NewDocument("t");
  ImportReport report;
  std::atomic<int> steps{0};
  ImportOptions opts;
  opts.Progress = [&](const ImportProgress&) { ++steps; };
  progressReporter progress(opts.Progress);
  resolver.prewarm({spread({"a.png", "boom.png", "b.png", "boom.png"})}, &doc, report, &progress, opts);
  EXPECT_EQ(steps.load(), 4);  // 0 of 3, then three steps
  // The links beside the failing one still get their assets.
  EXPECT_EQ(doc.assets.size(), 2u);
  ASSERT_EQ(report.Warnings.size(), 1u);
  EXPECT_EQ(report.Warnings[0],
            "could not read linked image \"boom.png\": reading it panicked: index out of range");
  EXPECT_EQ(report.UnresolvedLinks, (std::vector<std::string>{"boom.png"}));
  // The guard was marked done: asking again reads nothing and adds nothing.
  EXPECT_EQ(resolver.resolve("boom.png", &doc, report, opts), "");
  EXPECT_EQ(resolver.reads.load(), 3);
  EXPECT_EQ(report.Warnings.size(), 1u);
}

// Links that failed the same way make one warning: the first, with the
// number of links like it; other warnings stay where they were.
TEST(LinkResolver, WarningsFoldedByKind) {
  ImportReport report;
  report.Warnings = {"could not resolve linked image \"a\": empty file path",
                     "text wrap was left out: the document has no text wrap (items: 2)",
                     "could not resolve linked image \"b\": unsupported URI scheme \"http\"",
                     "linked image is outside the IDML directory and was not read: ../c.png",
                     "could not resolve linked image \"d\": empty file path"};
  // The kind is the text before the link's name, so the reason after it does not matter: "a" and
  // "d" have an empty path and "b" a bad scheme, yet they fold into one warning with 3 links. The
  // outside warning is alone in its kind and gets no count, and the text wrap warning keeps its
  // own "(items: 2)".
  foldLinkWarnings(report);
  EXPECT_EQ(report.Warnings, (std::vector<std::string>{
                                 "could not resolve linked image \"a\": empty file path (links: 3)",
                                 "text wrap was left out: the document has no text wrap (items: 2)",
                                 "linked image is outside the IDML directory and was not read: ../c.png"}));
}

}  // namespace
}  // namespace folivant::idml
