#include "platform/pdf/filters.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace folivant::platform::pdf {

namespace {

std::size_t satAdd(std::size_t a, std::size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }
std::size_t satMul(std::size_t a, std::size_t b) { return b != 0 && a > SIZE_MAX / b ? SIZE_MAX : a * b; }

bool isWhite(unsigned char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// One stage of the chain: reads at most n decoded bytes into buf; 0 means
// the stage's data have ended.
class Source {
 public:
  virtual ~Source() = default;
  virtual base::Result<std::size_t> read(char* buf, std::size_t n) = 0;
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(std::string_view data) : data_(data) {}
  base::Result<std::size_t> read(char* buf, std::size_t n) override {
    const std::size_t k = std::min(n, data_.size() - at_);
    std::memcpy(buf, data_.data() + at_, k);
    at_ += k;
    return k;
  }

 private:
  std::string_view data_;
  std::size_t at_ = 0;
};

// What the stages of one chain may hand each other in all. Each stage
// produces only what the next asks for, but a stage can ask for more than it
// gives (two bytes of a literal run for one, any amount of white space in
// hex), and behind a stage that expands (a repeat run) such demand compounds
// stage by stage: a chain of a few dozen stages over a few hundred bytes
// could otherwise run for hours.
struct Budget {
  std::size_t total;
  std::size_t left;
};

// A stage's input: bytes pulled from the stage before, one chunk at a time.
class Input {
 public:
  Input(std::unique_ptr<Source> up, Budget* budget)
      : up_(std::move(up)), buf_(new char[kFilterChunkBytes]), budget_(budget) {}

  // The next byte; -1 at the end of the data.
  base::Result<int> next() {
    if (at_ == len_) {
      if (ended_) return -1;
      FV_TRY(refill());
      if (len_ == 0) {
        ended_ = true;
        return -1;
      }
    }
    return static_cast<unsigned char>(buf_[at_++]);
  }
  // The unread bytes of the current chunk, refilled when empty; empty at the end.
  base::Result<std::string_view> chunk() {
    if (at_ == len_ && !ended_) {
      FV_TRY(refill());
      if (len_ == 0) ended_ = true;
    }
    return std::string_view(buf_.get() + at_, len_ - at_);
  }
  void consume(std::size_t n) { at_ += n; }

 private:
  base::Status refill() {
    FV_ASSIGN_OR_RETURN(len_, up_->read(buf_.get(), kFilterChunkBytes));
    at_ = 0;
    if (len_ > budget_->left) {
      return base::Errorf("filter chain moves more than its %d bytes between its stages",
                          static_cast<int64_t>(budget_->total));
    }
    budget_->left -= len_;
    return base::Ok();
  }

  std::unique_ptr<Source> up_;
  std::unique_ptr<char[]> buf_;
  Budget* budget_;
  std::size_t at_ = 0, len_ = 0;
  bool ended_ = false;
};

class ASCIIHexSource final : public Source {
 public:
  ASCIIHexSource(std::unique_ptr<Source> up, Budget* budget) : in_(std::move(up), budget) {}
  base::Result<std::size_t> read(char* buf, std::size_t n) override {
    std::size_t k = 0;
    while (k < n && !done_) {
      FV_ASSIGN_OR_RETURN(int c, in_.next());
      if (c < 0 || c == '>') {
        // A final single digit stands for its high nibble.
        if (hi_ >= 0) buf[k++] = static_cast<char>(hi_ << 4);
        done_ = true;
        break;
      }
      int v = -1;
      if (c >= '0' && c <= '9') v = c - '0';
      else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
      if (v < 0) continue;
      if (hi_ < 0) {
        hi_ = v;
      } else {
        buf[k++] = static_cast<char>(hi_ << 4 | v);
        hi_ = -1;
      }
    }
    return k;
  }

 private:
  Input in_;
  int hi_ = -1;
  bool done_ = false;
};

class ASCII85Source final : public Source {
 public:
  ASCII85Source(std::unique_ptr<Source> up, Budget* budget) : in_(std::move(up), budget) {}
  base::Result<std::size_t> read(char* buf, std::size_t n) override {
    std::size_t k = 0;
    for (;;) {
      // Hand over what earlier groups decoded first.
      while (k < n && pendAt_ < pendLen_) buf[k++] = pend_[pendAt_++];
      if (k == n || done_) return k;
      FV_ASSIGN_OR_RETURN(int c, in_.next());
      if (c >= 0 && isWhite(static_cast<unsigned char>(c))) continue;
      if (c == '~') {
        FV_ASSIGN_OR_RETURN(bool end, endMarker());
        if (!end) return base::Errorf("ascii85: illegal character %d at %d", int('~'), index_);
        c = -1;
      }
      if (c < 0) {
        FV_TRY(finishGroup());
        done_ = true;
        continue;
      }
      const std::size_t i = index_++;
      if (c == 'z' && n_ == 0) {
        std::memset(pend_, 0, 4);
        pendAt_ = 0, pendLen_ = 4;
        continue;
      }
      if (c < 33 || c > 117) return base::Errorf("ascii85: illegal character %d at %d", c, i);
      const uint64_t next = uint64_t{group_} * 85 + static_cast<uint64_t>(c - 33);
      if (next > 0xffffffffu) return base::Errorf("ascii85: group out of range at %d", i);
      group_ = static_cast<uint32_t>(next);
      if (++n_ == 5) {
        for (int j = 0; j < 4; ++j) pend_[j] = static_cast<char>(group_ >> (8 * (3 - j)));
        pendAt_ = 0, pendLen_ = 4;
        group_ = 0;
        n_ = 0;
      }
    }
  }

 private:
  // After a '~': whether "~>" and then only white space end the data. The
  // white space after it is looked at up to one chunk's worth; the data
  // end there either way.
  base::Result<bool> endMarker() {
    int c = 0;
    do {
      FV_ASSIGN_OR_RETURN(c, in_.next());
    } while (c >= 0 && isWhite(static_cast<unsigned char>(c)));
    if (c != '>') return false;
    for (std::size_t seen = 0; seen < kFilterChunkBytes; ++seen) {
      FV_ASSIGN_OR_RETURN(c, in_.next());
      if (c < 0) return true;
      if (!isWhite(static_cast<unsigned char>(c))) return false;
    }
    return true;
  }

  base::Status finishGroup() {
    if (n_ == 1) return base::Errorf("ascii85: lone final character");
    if (n_ > 1) {
      uint32_t g = group_;
      for (int j = n_; j < 5; ++j) g = g * 85 + 84;
      for (int j = 0; j < n_ - 1; ++j) pend_[j] = static_cast<char>(g >> (8 * (3 - j)));
      pendAt_ = 0, pendLen_ = static_cast<std::size_t>(n_ - 1);
      n_ = 0;
    }
    return base::Ok();
  }

  Input in_;
  uint32_t group_ = 0;
  int n_ = 0;
  std::size_t index_ = 0;  // of the character among the non-white ones
  char pend_[4] = {};
  std::size_t pendAt_ = 0, pendLen_ = 0;
  bool done_ = false;
};

class FlateSource final : public Source {
 public:
  FlateSource(std::unique_ptr<Source> up, Budget* budget) : in_(std::move(up), budget) {}
  ~FlateSource() override {
    if (init_) inflateEnd(&zs_);
  }
  base::Result<std::size_t> read(char* buf, std::size_t n) override {
    if (done_) return 0;
    if (!init_) {
      if (inflateInit(&zs_) != Z_OK) return base::Errorf("flate: init failed");
      init_ = true;
    }
    std::size_t k = 0;
    while (k < n && !done_) {
      FV_ASSIGN_OR_RETURN(std::string_view c, in_.chunk());
      zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(c.data()));
      zs_.avail_in = static_cast<uInt>(c.size());
      zs_.next_out = reinterpret_cast<Bytef*>(buf + k);
      zs_.avail_out = static_cast<uInt>(std::min<std::size_t>(n - k, UINT32_MAX));
      const uInt before = zs_.avail_out;
      const int rc = inflate(&zs_, Z_NO_FLUSH);
      in_.consume(c.size() - zs_.avail_in);
      const std::size_t got = before - zs_.avail_out;
      k += got;
      total_ += got;
      if (rc == Z_STREAM_END) {
        done_ = true;
      } else if (rc == Z_OK) {
        continue;
      } else if (rc == Z_BUF_ERROR && !c.empty()) {
        continue;
      } else {
        // Damage or a cut stream: what came before it is kept.
        if (total_ == 0) return base::Errorf("flate: %s", zs_.msg != nullptr ? zs_.msg : "no data decoded");
        done_ = true;
      }
    }
    return k;
  }

 private:
  Input in_;
  z_stream zs_{};
  bool init_ = false, done_ = false;
  std::size_t total_ = 0;
};

class RunLengthSource final : public Source {
 public:
  RunLengthSource(std::unique_ptr<Source> up, Budget* budget) : in_(std::move(up), budget) {}
  base::Result<std::size_t> read(char* buf, std::size_t n) override {
    std::size_t k = 0;
    while (k < n) {
      if (copy_ > 0) {
        FV_ASSIGN_OR_RETURN(std::string_view c, in_.chunk());
        if (c.empty()) {
          // A literal run cut by the end of the data gives what is there.
          copy_ = 0;
          done_ = true;
          break;
        }
        const std::size_t m = std::min({copy_, n - k, c.size()});
        std::memcpy(buf + k, c.data(), m);
        in_.consume(m);
        k += m;
        copy_ -= m;
        continue;
      }
      if (repeat_ > 0) {
        const std::size_t m = std::min(repeat_, n - k);
        std::memset(buf + k, byte_, m);
        k += m;
        repeat_ -= m;
        continue;
      }
      if (done_) break;
      FV_ASSIGN_OR_RETURN(int L, in_.next());
      if (L < 0 || L == 128) {
        done_ = true;
        break;
      }
      if (L < 128) {
        copy_ = static_cast<std::size_t>(L) + 1;
        continue;
      }
      FV_ASSIGN_OR_RETURN(int b, in_.next());
      if (b < 0) {
        done_ = true;
        break;
      }
      byte_ = static_cast<char>(b);
      repeat_ = static_cast<std::size_t>(257 - L);
    }
    return k;
  }

 private:
  Input in_;
  std::size_t copy_ = 0, repeat_ = 0;
  char byte_ = 0;
  bool done_ = false;
};

}  // namespace

bool IsStreamingFilter(std::string_view name) {
  return name == "ASCIIHexDecode" || name == "ASCII85Decode" || name == "FlateDecode" || name == "RunLengthDecode";
}

base::Result<std::string> DecodeFilters(std::string_view data, const std::vector<std::string>& filters,
                                        std::size_t want, std::size_t limit) {
  for (const std::string& f : filters) {
    if (!IsStreamingFilter(f)) return base::Errorf("unsupported filter %q", f);
  }
  // Between stages a real chain moves about its input and a few times its
  // output each, plus the chunk a stage reads ahead; four times both per
  // stage leaves room for white space and literal runs.
  const std::size_t wanted = std::min(want, limit);
  const std::size_t perStage = satAdd(
      satMul(std::size_t{4}, satAdd(data.size(), wanted)), 4 * kFilterChunkBytes);
  Budget budget{satMul(filters.size(), perStage), 0};
  budget.left = budget.total;
  std::unique_ptr<Source> src = std::make_unique<MemorySource>(data);
  for (const std::string& f : filters) {
    if (f == "ASCIIHexDecode") src = std::make_unique<ASCIIHexSource>(std::move(src), &budget);
    else if (f == "ASCII85Decode") src = std::make_unique<ASCII85Source>(std::move(src), &budget);
    else if (f == "FlateDecode") src = std::make_unique<FlateSource>(std::move(src), &budget);
    else src = std::make_unique<RunLengthSource>(std::move(src), &budget);
  }
  // Bytes past the limit are never kept: the result grows to the limit at most.
  std::string out;
  std::unique_ptr<char[]> chunk(new char[kFilterChunkBytes]);
  while (out.size() < want) {
    const std::size_t ask = std::min(want - out.size(), kFilterChunkBytes);
    FV_ASSIGN_OR_RETURN(std::size_t got, src->read(chunk.get(), ask));
    if (got == 0) break;
    if (got > limit - std::min(limit, out.size())) {
      return base::Errorf("decoded data exceed %d bytes", static_cast<int64_t>(limit));
    }
    out.append(chunk.get(), got);
  }
  return out;
}

}  // namespace folivant::platform::pdf
