// Many small file operations run together: the opens, positioned reads and
// closes of a batch go to the kernel through one io_uring where the kernel
// offers one, on one system call in place of one call each (where entering
// the kernel is dear, a virtual machine or mitigations, reading the names of
// thousands of fonts is mostly that cost). Where there is no ring, or the
// ring does not complete an operation as asked, the operation is done by the
// plain call, so the results are the same either way.
//
//   FileBatch batch(256);
//   batch.Expect(2);
//   batch.OpenAt(dir, "a.ttf", O_RDONLY | O_CLOEXEC, 0);
//   batch.OpenAt(dir, "b.ttf", O_RDONLY | O_CLOEXEC, 1);
//   batch.Run();  // batch.Results()[0]: a descriptor, or -errno
//
// Thread safety: one thread at a time (the ring is set up for a single
// issuer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace folivant::platform::os {

// Reads exactly [at, at + len) of the open file `fd` into `out` by
// positioned reads (a read interrupted by a signal is tried again); false
// on an error or when the file ends first.
bool ReadFullAt(int fd, char* out, std::size_t len, uint64_t at);

class FileBatch {
 public:
  // A batch of at most `entries` operations in flight; tries to set up a
  // ring of that size (none for 0: every operation is then a plain call).
  explicit FileBatch(unsigned entries);
  ~FileBatch();
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  // True when the kernel (or a sandbox) gave a ring: without one every
  // operation is a plain call, so batching gains nothing.
  bool Ringed() const;

  // Forgets the results and makes room for `n` of them.
  void Expect(std::size_t n);
  // Operations whose results land in Results()[tag] (tag < the n given to
  // Expect) once Run returns. Names and buffers must live until then; the
  // queue may be run early when it is full.
  //   OpenAt: openat(dir, name, flags): a descriptor, or -errno.
  //   Read:   exactly len bytes at `at` (ReadFullAt): len, or -1.
  //   Close:  close(fd): 0, or -errno.
  void OpenAt(int dir, const char* name, int flags, std::size_t tag);
  void Read(int fd, char* buf, std::size_t len, uint64_t at, std::size_t tag);
  void Close(int fd, std::size_t tag);
  // Runs what is queued and waits for it.
  void Run();
  const std::vector<int64_t>& Results() const { return results_; }

 private:
  // One queued operation, kept to be done plainly if the ring does not.
  struct op {
    enum class kind { open, read, close } what = kind::open;
    int fd = -1;
    int flags = 0;
    const char* name = nullptr;
    char* buf = nullptr;
    std::size_t len = 0;
    uint64_t at = 0;
    std::size_t tag = 0;
  };
  void queue(const op& o);
  void finish(const op& o);

  class ring;
  std::unique_ptr<ring> ring_;
  std::vector<op> queued_;
  std::vector<int64_t> results_;
};

}  // namespace folivant::platform::os
