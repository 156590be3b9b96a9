#include "platform/os/file_batch.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<linux/io_uring.h>)
#include <linux/io_uring.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>

namespace folivant::platform::os {

namespace {

// The result of an operation the ring did not run.
constexpr int64_t kNotRun = INT64_MIN;

}  // namespace

bool ReadFullAt(int fd, char* out, std::size_t len, uint64_t at) {
  while (len > 0) {
    const ssize_t n = ::pread(fd, out, len, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    len -= static_cast<std::size_t>(n);
    at += static_cast<uint64_t>(n);
  }
  return true;
}

#if __has_include(<linux/io_uring.h>)
// The ring itself, over the raw system calls (no library): a submission
// queue, a completion queue and the array of submission entries, all mapped
// from the ring's descriptor.
class FileBatch::ring {
 public:
  ring() = default;
  ring(const ring&) = delete;
  ring& operator=(const ring&) = delete;
  ~ring() {
    if (sq_ != nullptr) ::munmap(sq_, sqSize_);
    if (cq_ != nullptr && cq_ != sq_) ::munmap(cq_, cqSize_);
    if (sqes_ != nullptr) ::munmap(sqes_, sqesSize_);
    if (fd_ >= 0) ::close(fd_);
  }

  // False where the kernel (or a sandbox) offers no ring.
  bool Open(unsigned entries) {
    io_uring_params p{};
#if defined(IORING_SETUP_SINGLE_ISSUER) && defined(IORING_SETUP_DEFER_TASKRUN)
    // Completions handled only when waited for, by the one thread using it.
    p.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
#endif
    fd_ = static_cast<int>(::syscall(__NR_io_uring_setup, entries, &p));
    if (fd_ < 0 && errno == EINVAL && p.flags != 0) {
      p = io_uring_params{};
      fd_ = static_cast<int>(::syscall(__NR_io_uring_setup, entries, &p));
    }
    if (fd_ < 0) return false;
    sqSize_ = p.sq_off.array + p.sq_entries * sizeof(unsigned);
    cqSize_ = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
    const bool single = (p.features & IORING_FEAT_SINGLE_MMAP) != 0;
    if (single) sqSize_ = cqSize_ = std::max(sqSize_, cqSize_);
    sq_ = map(sqSize_, IORING_OFF_SQ_RING);
    cq_ = single ? sq_ : map(cqSize_, IORING_OFF_CQ_RING);
    sqesSize_ = p.sq_entries * sizeof(io_uring_sqe);
    sqes_ = static_cast<io_uring_sqe*>(map(sqesSize_, IORING_OFF_SQES));
    if (sq_ == nullptr || cq_ == nullptr || sqes_ == nullptr) return false;
    char* sq = static_cast<char*>(sq_);
    char* cq = static_cast<char*>(cq_);
    sqTail_ = reinterpret_cast<unsigned*>(sq + p.sq_off.tail);
    sqMask_ = *reinterpret_cast<unsigned*>(sq + p.sq_off.ring_mask);
    sqArray_ = reinterpret_cast<unsigned*>(sq + p.sq_off.array);
    cqHead_ = reinterpret_cast<unsigned*>(cq + p.cq_off.head);
    cqTail_ = reinterpret_cast<unsigned*>(cq + p.cq_off.tail);
    cqMask_ = *reinterpret_cast<unsigned*>(cq + p.cq_off.ring_mask);
    cqes_ = reinterpret_cast<io_uring_cqe*>(cq + p.cq_off.cqes);
    entries_ = p.sq_entries;
    return true;
  }

  bool Full() const { return queued_ == entries_; }
  bool Broken() const { return broken_; }

  void OpenAt(int dir, const char* name, int flags, std::size_t tag) {
    io_uring_sqe& e = next(tag);
    e.opcode = IORING_OP_OPENAT;
    e.fd = dir;
    e.addr = reinterpret_cast<uintptr_t>(name);
    e.open_flags = static_cast<uint32_t>(flags);
  }
  void Read(int fd, char* buf, std::size_t len, uint64_t at, std::size_t tag) {
    io_uring_sqe& e = next(tag);
    e.opcode = IORING_OP_READ;
    e.fd = fd;
    e.addr = reinterpret_cast<uintptr_t>(buf);
    e.len = static_cast<uint32_t>(len);
    e.off = at;
  }
  void Close(int fd, std::size_t tag) {
    io_uring_sqe& e = next(tag);
    e.opcode = IORING_OP_CLOSE;
    e.fd = fd;
  }

  // Submits what is queued and waits for it, each result into
  // results[tag]. A ring the kernel once refused is not used again: what
  // it did not run keeps kNotRun.
  void Run(std::vector<int64_t>& results) {
    if (queued_ == 0) return;
    std::atomic_ref<unsigned>(*sqTail_).store(tail_, std::memory_order_release);
    unsigned submit = queued_, wait = queued_;
    queued_ = 0;
    while (wait > 0 && !broken_) {
      const long r = ::syscall(__NR_io_uring_enter, fd_, submit, wait, IORING_ENTER_GETEVENTS, nullptr, 0);
      // Interrupted or short of room: the kernel is asked again.
      if (r < 0 && errno != EINTR && errno != EAGAIN && errno != EBUSY) broken_ = true;
      if (r > 0) submit -= std::min<unsigned>(submit, static_cast<unsigned>(r));
      unsigned head = *cqHead_;
      const unsigned tail = std::atomic_ref<unsigned>(*cqTail_).load(std::memory_order_acquire);
      for (; head != tail && wait > 0; ++head, --wait) {
        const io_uring_cqe& c = cqes_[head & cqMask_];
        if (c.user_data < results.size()) results[c.user_data] = c.res;
      }
      std::atomic_ref<unsigned>(*cqHead_).store(head, std::memory_order_release);
    }
  }

 private:
  void* map(std::size_t size, off_t what) {
    void* m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, what);
    return m == MAP_FAILED ? nullptr : m;
  }
  io_uring_sqe& next(std::size_t tag) {
    if (broken_) {  // a slot nobody submits: the operation keeps kNotRun
      spare_ = io_uring_sqe{};
      return spare_;
    }
    const unsigned at = tail_ & sqMask_;
    sqArray_[at] = at;
    ++tail_;
    ++queued_;
    io_uring_sqe& e = sqes_[at];
    e = io_uring_sqe{};
    e.user_data = tag;
    return e;
  }

  int fd_ = -1;
  void *sq_ = nullptr, *cq_ = nullptr;
  io_uring_sqe* sqes_ = nullptr;
  std::size_t sqSize_ = 0, cqSize_ = 0, sqesSize_ = 0;
  unsigned *sqTail_ = nullptr, *sqArray_ = nullptr, *cqHead_ = nullptr, *cqTail_ = nullptr;
  unsigned sqMask_ = 0, cqMask_ = 0, entries_ = 0;
  unsigned tail_ = 0, queued_ = 0;
  io_uring_cqe* cqes_ = nullptr;
  bool broken_ = false;
  io_uring_sqe spare_{};
};
#else
// Without the kernel's header there is no ring: every operation is plain.
class FileBatch::ring {
 public:
  bool Open(unsigned) { return false; }
  bool Full() const { return false; }
  bool Broken() const { return true; }
  void OpenAt(int, const char*, int, std::size_t) {}
  void Read(int, char*, std::size_t, uint64_t, std::size_t) {}
  void Close(int, std::size_t) {}
  void Run(std::vector<int64_t>&) {}
};
#endif

FileBatch::FileBatch(unsigned entries) : ring_(std::make_unique<ring>()) {
  if (entries == 0 || !ring_->Open(entries)) ring_.reset();
}

FileBatch::~FileBatch() = default;

bool FileBatch::Ringed() const { return ring_ != nullptr && !ring_->Broken(); }

void FileBatch::Expect(std::size_t n) {
  queued_.clear();
  results_.assign(n, kNotRun);
}

void FileBatch::queue(const op& o) {
  if (ring_ != nullptr) {
    if (ring_->Full()) Run();
    switch (o.what) {
      case op::kind::open: ring_->OpenAt(o.fd, o.name, o.flags, o.tag); break;
      case op::kind::read: ring_->Read(o.fd, o.buf, o.len, o.at, o.tag); break;
      case op::kind::close: ring_->Close(o.fd, o.tag); break;
    }
  }
  queued_.push_back(o);
}

void FileBatch::OpenAt(int dir, const char* name, int flags, std::size_t tag) {
  queue({.what = op::kind::open, .fd = dir, .flags = flags, .name = name, .tag = tag});
}

void FileBatch::Read(int fd, char* buf, std::size_t len, uint64_t at, std::size_t tag) {
  queue({.what = op::kind::read, .fd = fd, .buf = buf, .len = len, .at = at, .tag = tag});
}

void FileBatch::Close(int fd, std::size_t tag) { queue({.what = op::kind::close, .fd = fd, .tag = tag}); }

void FileBatch::Run() {
  if (ring_ != nullptr) ring_->Run(results_);
  for (const op& o : queued_) finish(o);
  queued_.clear();
}

// An operation the ring did not complete as asked (not run, refused, a
// short read) done by the plain call.
void FileBatch::finish(const op& o) {
  if (o.tag >= results_.size()) return;
  int64_t& r = results_[o.tag];
  switch (o.what) {
    case op::kind::open:
      if (r < 0) {
        const int fd = ::openat(o.fd, o.name, o.flags);
        r = fd >= 0 ? fd : -errno;
      }
      break;
    case op::kind::read:
      if (r != static_cast<int64_t>(o.len)) r = ReadFullAt(o.fd, o.buf, o.len, o.at) ? static_cast<int64_t>(o.len) : -1;
      break;
    case op::kind::close:
      // Not run, or not known to the kernel (before Linux 5.6): still open.
      if (r == kNotRun || r == -EINVAL) r = ::close(o.fd) == 0 ? 0 : -errno;
      break;
  }
}

}  // namespace folivant::platform::os
