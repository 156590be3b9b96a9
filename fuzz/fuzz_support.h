// Helpers shared by the fuzz entry points.
//
// An entry point never catches anything: an exception escaping a reader (a
// base::Fault above all) must end the run so the input is kept. What the
// entries do check is what the program relies on after a successful read,
// such as "what was written reads back"; a broken promise aborts with a line
// starting "fuzz check failed:".
//
// Thread safety: MemFile and TempDir are used by one thread at a time; the
// rest is pure.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"
#include "base/fault.h"

namespace folivant::fuzz {

// Stops the run: an invariant the entry checks does not hold.
[[noreturn]] inline void Fail(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %.*s%s%.*s\n", static_cast<int>(what.size()), what.data(),
               detail.empty() ? "" : ": ", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Guards inside the program turn a fault into an error of the fault kind
// (base::IsFault). For outside input that is still a bug, so an entry that
// sees one stops the run as if the fault had escaped. The kind decides, not
// the text: input can put " panicked: " into an ordinary error's message.
inline void NoPanic(const base::Error& err) {
  if (base::IsFault(err)) Fail("a fault reached a guard", err.Message());
}

// Replaces the file's contents with data (created 0600 when missing).
inline void WriteFile(const std::filesystem::path& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail("open", path.string());
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) Fail("write", path.string());
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// A private folder for readers that take a folder or a fixed file name,
// made once per process under the temporary folder and removed at exit.
class TempDir {
 public:
  TempDir() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "folivant-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp", pattern);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// An anonymous in-memory file with a path, for readers that take a path
// (libzip, the data-source readers). Each Write replaces the contents.
class MemFile {
 public:
  MemFile() {
    fd_ = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd_ < 0) Fail("memfd_create");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemFile() { ::close(fd_); }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;

  const std::string& Write(std::string_view data) {
    if (::ftruncate(fd_, 0) != 0) Fail("ftruncate");
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(done));
      if (n <= 0) Fail("pwrite");
      done += static_cast<size_t>(n);
    }
    return path_;
  }
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace folivant::fuzz
