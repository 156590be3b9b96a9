/*
 * Exercises the file helpers against a real file system. Each fixture test gets a fresh folder,
 * calls the library, then inspects the outcome by independent means: plain streams, lstat and a
 * folder listing. Failures are provoked for real, with a lowered file-size limit, a missing parent
 * or a target of the wrong kind. The umask and the size limit belong to the whole process, so
 * scope guards put them back before the next test, and these tests must not share a process with
 * others running at the same time.
 */
#include "base/files.h"
#include "base/regular_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace folivant::base {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs with an empty dir_.
  void SetUp() override {
    auto dir = MakeTempDir(fs::temp_directory_path(), "folivant-files-test-*");
    ASSERT_TRUE(dir) << dir.error().Message();
    dir_ = *dir;
  }
  void TearDown() override {
    // With an error_code, remove_all reports trouble instead of throwing, so a failed clean-up
    // does not turn a passed test into a failed one.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A missing file also reads as "", so an empty result proves nothing about existence; pair it
  // with Names().
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Put(const fs::path& p, std::string_view data) {
    std::ofstream out(p, std::ios::binary);
    out << data;
  }
  // lstat looks at the entry itself, not at what a link points to. The mask drops the file-type
  // bits and keeps the permission, set-id and sticky bits.
  static mode_t Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
  // The names in the folder, to show no temporary file is left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting allows comparison with a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// Restores the umask when the test ends, however it ends.
class UmaskScope {
 public:
  // umask() has no read-only form: setting the new mask is also what returns the old one.
  explicit UmaskScope(mode_t m) : old_(::umask(m)) {}
  ~UmaskScope() { ::umask(old_); }

 private:
  mode_t old_;
};

// With umask 077, a file opened with 0644 comes out as 0644 & ~077 = 0600, so the first case
// passes only if the mode is set again after the open.
TEST_F(FilesTest, WriteFileAtomicGivesExactModeWhateverTheUmask) {
  struct Case {
    mode_t umask;
    mode_t mode;
  };
  const Case cases[] = {{077, 0644}, {0, 0644}, {077, 0600}, {0, 0600}, {022, 0666}, {0, 0640}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask << " mode " << c.mode);
    UmaskScope umask(c.umask);
    // The same target serves all cases, so from the second one on the mode must come from the
    // options and not from the file being replaced.
    auto target = dir_ / "out.json";
    WriteOptions opts;
    opts.mode = c.mode;
    opts.sync = true;
    ASSERT_TRUE(WriteFileAtomic(target, "{}", opts));
    EXPECT_EQ(Mode(target), c.mode);
    EXPECT_EQ(Slurp(target), "{}");
    EXPECT_EQ(Names(), std::vector<std::string>{"out.json"});
  }
}

TEST_F(FilesTest, WriteFileAtomicReplacesOldBytes) {
  auto target = dir_ / "t.txt";
  // The old text is the longer one: writing in place without truncation would leave its tail after
  // "new".
  Put(target, "old bytes that are longer than the new ones");
  ASSERT_TRUE(WriteFileAtomic(target, "new"));
  EXPECT_EQ(Slurp(target), "new");
  EXPECT_EQ(Mode(target), 0644);
  ASSERT_TRUE(WriteFileAtomic(target, ""));
  EXPECT_EQ(Slurp(target), "");
  EXPECT_EQ(Names(), std::vector<std::string>{"t.txt"});
}

// Lowers the file-size limit for this process so writes past it fail with
// EFBIG: a real failure in the middle of writing, with no test hook.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // Ignored before the limit drops: the default action of SIGXFSZ ends the process, and only
    // when it is ignored does write return EFBIG.
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old_;
    // Only the soft limit moves. An unprivileged process could not raise a lowered hard limit
    // again.
    lim.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
  }
  // Undone in reverse order, so the low limit is never in force while the signal could kill the
  // process.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  sighandler_t old_handler_;
  bool ok_ = false;
};

TEST_F(FilesTest, FailedWriteKeepsOldBytesAndLeavesNoTemporary) {
  auto target = dir_ / "store.json";
  Put(target, "old contents");
  // 262144 bytes against a limit of 65536: the temporary is already partly filled when the write
  // fails.
  const std::string big(256 * 1024, 'x');
  WriteOptions opts;
  opts.mode = 0600;
  opts.sync = true;
  Status st;
  {
    // The guard lives in its own block so that the normal limit is back before the checks below
    // read files and print messages.
    FileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(limit.ok());
    st = WriteFileAtomic(target, big, opts);
  }
  ASSERT_FALSE(st);
  // "write <temporary>: file too large"
  EXPECT_TRUE(std::regex_match(st.error().Message(),
                               std::regex("write .*/\\.store\\.json-[0-9a-f]+\\.tmp: file too large")))
      << st.error().Message();
  EXPECT_EQ(Slurp(target), "old contents");
  EXPECT_EQ(Names(), std::vector<std::string>{"store.json"});
}

TEST_F(FilesTest, FailuresLeaveNoTemporary) {
  // A target that is a non-empty folder cannot be replaced by a file: the
  // rename fails after the write.
  auto folder_target = dir_ / "folder";
  fs::create_directory(folder_target);
  Put(folder_target / "keep", "k");
  // A plain file where the target's folder should be (tests run as root, so
  // permissions cannot make the failure).
  Put(dir_ / "afile", "f");

  // want_prefix is the operation that failed, and so tells how far the write got: "open " means
  // the temporary was never created, "rename " that it was complete and had to be removed.
  struct Case {
    const char* name;
    fs::path target;
    const char* want_prefix;
  };
  const Case cases[] = {
      {"target is a folder", folder_target, "rename "},
      {"parent is a file", dir_ / "afile" / "x.json", "open "},
      {"parent missing", dir_ / "missing" / "x.json", "open "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = WriteFileAtomic(c.target, "data");
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Message().starts_with(c.want_prefix)) << st.error().Message();
    // The same list after each case also shows that a missing parent folder is not created on the
    // way.
    EXPECT_EQ(Names(), (std::vector<std::string>{"afile", "folder"}));
    EXPECT_EQ(Slurp(folder_target / "keep"), "k");
  }
  auto st = WriteFileAtomic(dir_ / "missing" / "x.json", "data");
  ASSERT_FALSE(st);
  // Only the missing parent counts as not existing. The message names the temporary, since that is
  // the file whose open failed.
  EXPECT_TRUE(Is(st.error(), ErrNotExist));
  EXPECT_TRUE(std::regex_match(st.error().Message(),
                               std::regex("open .*/missing/\\.x\\.json-[0-9a-f]+\\.tmp: no such file or directory")))
      << st.error().Message();
}

TEST_F(FilesTest, WriteFileAtomicUsesTempPattern) {
  // The pattern only names the temporary; the result is the target.
  WriteOptions opts;
  opts.temp_pattern = ".folivant-export-*.pdf";
  ASSERT_TRUE(WriteFileAtomic(dir_ / "a.pdf", "%PDF", opts));
  EXPECT_EQ(Names(), std::vector<std::string>{"a.pdf"});
}

TEST_F(FilesTest, CreateExclusive) {
  // With no umask to narrow the mode, 0600 has to come from the call itself.
  UmaskScope umask(0);
  auto a = CreateExclusive(dir_, ".folivant-export-*.pdf");
  auto b = CreateExclusive(dir_, ".folivant-export-*.pdf");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->path, b->path);
  EXPECT_EQ(a->path.parent_path(), dir_);
  EXPECT_TRUE(std::regex_match(a->path.filename().string(), std::regex("\\.folivant-export-[0-9a-f]+\\.pdf")))
      << a->path;
  EXPECT_EQ(Mode(a->path), 0600);
  // Without close-on-exec, a program started by this process would inherit the open file.
  EXPECT_TRUE(::fcntl(a->fd, F_GETFD) & FD_CLOEXEC);
  ASSERT_TRUE(WriteAll(a->fd, "abc"));
  ::close(a->fd);
  ::close(b->fd);
  EXPECT_EQ(Slurp(a->path), "abc");

  auto c = CreateExclusive(dir_, "plain", 0640);  // no '*': the random part goes last
  ASSERT_TRUE(c);
  EXPECT_TRUE(std::regex_match(c->path.filename().string(), std::regex("plain[0-9a-f]+")));
  EXPECT_EQ(Mode(c->path), 0640);
  ::close(c->fd);

  // The folder "a" does not exist either; the wanted text shows that the pattern is refused for
  // its separator, not by a failed open.
  auto bad = CreateExclusive(dir_, "a/*.pdf");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Message().find("pattern contains path separator"), std::string::npos);

  auto missing = CreateExclusive(dir_ / "nope", "*.tmp");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(Is(missing.error(), ErrNotExist));
}

TEST_F(FilesTest, MakeTempDirIsPrivate) {
  UmaskScope umask(0277);  // would leave the owner without write permission
  auto d = MakeTempDir(dir_, "work-*");
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_TRUE(fs::is_directory(*d));
  // mkdir alone would give 0700 & ~0277 = 0500, so the exact mode must be set afterwards.
  EXPECT_EQ(Mode(*d), 0700);
  EXPECT_TRUE(d->filename().string().starts_with("work-"));
}

TEST_F(FilesTest, ReadFileLimitAtAndPastTheLimit) {
  // The limit is inclusive: 100 bytes pass, 101 fail.
  const uint64_t limit = 100;
  Put(dir_ / "exact", std::string(limit, 'a'));
  Put(dir_ / "over", std::string(limit + 1, 'a'));
  Put(dir_ / "empty", "");

  auto exact = ReadFileLimit(dir_ / "exact", limit);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), limit);

  // A limit of 0 means no bytes at all, not "unlimited"; an empty file still fits.
  auto empty = ReadFileLimit(dir_ / "empty", 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");

  auto over = ReadFileLimit(dir_ / "over", limit);
  ASSERT_FALSE(over);
  EXPECT_TRUE(Is(over.error(), ErrFileTooLarge));
  EXPECT_EQ(over.error().Message(), "file \"" + (dir_ / "over").string() + "\" exceeds the 100 byte limit");

  auto whole = ReadFile(dir_ / "over");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), limit + 1);
}

TEST_F(FilesTest, ReadFileLimitChecksBytesReadWhenSizeIsUnknown) {
  // A /proc file reports no size to check up front: the limit applies to
  // what arrives.
  auto r = ReadFileLimit("/proc/self/status", 10);
  // The size reported for this file is 0, which would pass a check against 10; the error has to
  // come from counting the bytes read.
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrFileTooLarge));
}

TEST_F(FilesTest, ReadFileLimitRefusesWhatIsNoRegularFile) {
  // A pipe named in a file's place is refused at once, written to or not:
  // one without a writer would hold a blocking open for ever.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // One byte over the limit of 10: if the pipe were read, the error would be ErrFileTooLarge, so
  // ErrNotRegularFile below shows that the kind of file is checked first.
  ASSERT_TRUE(WriteAll(fds[1], std::string(11, 'p')));
  // An anonymous pipe has no name of its own; /proc gives it a path to open.
  auto path = fs::path("/proc/self/fd") / std::to_string(fds[0]);
  auto r = ReadFileLimit(path, 10);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrNotRegularFile));
  // This FIFO has no writer, so a blocking open would hang the test here instead of failing it.
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto f = ReadFileLimit(fifo, 10);
  ASSERT_FALSE(f);
  EXPECT_TRUE(Is(f.error(), ErrNotRegularFile));
}

TEST_F(FilesTest, ReadErrorsInGoForm) {
  Put(dir_ / "afile", "x");
  struct Case {
    fs::path path;
    std::string want;
    bool not_exist;
  };
  // A folder can be opened for reading and fails only at the first read, hence "read" in the last
  // case. A plain file used as a folder gives ENOTDIR, which is not ErrNotExist.
  const Case cases[] = {
      {dir_ / "none", "open " + (dir_ / "none").string() + ": no such file or directory", true},
      {dir_ / "afile" / "x", "open " + (dir_ / "afile" / "x").string() + ": not a directory", false},
      {dir_, "read " + dir_.string() + ": is a directory", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto r = ReadFileLimit(c.path, 1000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
    EXPECT_EQ(Is(r.error(), ErrNotExist), c.not_exist);
    const auto* detail = As<PathErrorDetail>(r.error());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->path, c.path.string());
  }
}

// Needs no fixture: PathError only turns a given errno into text. The wanted texts begin in lower
// case, unlike glibc's strerror, and errnos such as EACCES match neither sentinel.
TEST(PathErrorTest, TextsAndSentinels) {
  struct Case {
    int err;
    const char* want;
    bool not_exist;
    bool exist;
  };
  const Case cases[] = {
      {ENOENT, "open x: no such file or directory", true, false},
      {EEXIST, "open x: file exists", false, true},
      {EACCES, "open x: permission denied", false, false},
      {ENOSPC, "open x: no space left on device", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    Error e = PathError("open", "x", c.err);
    EXPECT_EQ(e.Message(), c.want);
    EXPECT_EQ(Is(e, ErrNotExist), c.not_exist);
    EXPECT_EQ(Is(e, ErrExist), c.exist);
    // Wrapped twice, the not-found identity still shows through.
    EXPECT_EQ(Is(Wrap(Wrap(e, "load"), "read csv"), ErrNotExist), c.not_exist);
  }
}

}  // namespace
}  // namespace folivant::base
