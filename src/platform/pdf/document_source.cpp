// The library's input over an open file: positioned reads into a window
// of the file, so that the parser's many seeks and tells cost no system
// call (through a stdio stream every seek is one).
#include <qpdf/InputSource.hh>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "base/error.h"
#include "base/fmt.h"
#include "platform/pdf/document_p.h"

namespace folivant::platform::pdf {
namespace {

class windowSource final : public InputSource {
 public:
  windowSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      const int err = errno;
      ::close(fd_);
      throw std::runtime_error(base::Sprintf("stat %s: %s", name_, std::strerror(err)));
    }
    size_ = st.st_size;
  }
  ~windowSource() override { ::close(fd_); }
  windowSource(const windowSource&) = delete;
  windowSource& operator=(const windowSource&) = delete;

  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return pos_; }
  void rewind() override { pos_ = 0; }

  void seek(qpdf_offset_t offset, int whence) override {
    qpdf_offset_t to = offset;
    if (whence == SEEK_CUR) to += pos_;
    if (whence == SEEK_END) to += size_;
    if (to < 0) throw std::runtime_error(name_ + ": seek before the start of the file");
    pos_ = to;
  }

  size_t read(char* buffer, size_t length) override {
    last_offset = pos_;
    size_t done = 0;
    while (done < length && pos_ < size_) {
      if (!inWindow(pos_)) {
        // A long read goes straight to the caller's buffer.
        if (length - done >= kWindow) {
          const size_t n = readAt(pos_, buffer + done, length - done);
          if (n == 0) break;
          done += n;
          pos_ += static_cast<qpdf_offset_t>(n);
          continue;
        }
        if (!fill(pos_)) break;
      }
      const auto at = static_cast<size_t>(pos_ - windowStart_);
      const size_t n = std::min(length - done, windowLen_ - at);
      std::memcpy(buffer + done, window_.data() + at, n);
      done += n;
      pos_ += static_cast<qpdf_offset_t>(n);
    }
    return done;
  }

  void unreadCh(char) override {
    if (pos_ > 0) --pos_;
  }

  // The offset of the next end of line from here (the file's end when
  // none), leaving the position after it and any end-of-line bytes that
  // follow.
  qpdf_offset_t findAndSkipNextEOL() override {
    if (pos_ >= size_) {
      pos_ = size_;
      last_offset = size_;
      return size_;
    }
    qpdf_offset_t eol = -1;
    while (pos_ < size_) {
      if (!inWindow(pos_) && !fill(pos_)) break;
      const char c = window_[static_cast<size_t>(pos_ - windowStart_)];
      const bool isEOL = c == '\r' || c == '\n';
      if (eol < 0) {
        if (isEOL) eol = pos_;
      } else if (!isEOL) {
        return eol;
      }
      ++pos_;
    }
    if (eol >= 0) return eol;
    pos_ = size_;
    return size_;
  }

 private:
  static constexpr size_t kWindow = size_t{1} << 16;

  bool inWindow(qpdf_offset_t at) const {
    return at >= windowStart_ && at < windowStart_ + static_cast<qpdf_offset_t>(windowLen_);
  }

  bool fill(qpdf_offset_t at) {
    window_.resize(kWindow);
    windowStart_ = at;
    windowLen_ = readAt(at, window_.data(), kWindow);
    return windowLen_ > 0;
  }

  size_t readAt(qpdf_offset_t at, char* out, size_t length) {
    for (;;) {
      const ssize_t n = ::pread(fd_, out, length, static_cast<off_t>(at));
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) throw std::runtime_error(base::Sprintf("read %s: %s", name_, std::strerror(errno)));
    }
  }

  int fd_;
  std::string name_;
  qpdf_offset_t size_ = 0;
  qpdf_offset_t pos_ = 0;
  std::string window_;
  qpdf_offset_t windowStart_ = 0;
  size_t windowLen_ = 0;
};

}  // namespace

std::shared_ptr<InputSource> NewFileSource(int fd, std::string name) {
  return std::make_shared<windowSource>(fd, std::move(name));
}

}  // namespace folivant::platform::pdf
