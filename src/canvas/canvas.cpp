#include "canvas/canvas.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <streambuf>

#include "base/files.h"
#include "canvas/geom/path_queries.h"
#include "canvas/text.h"

namespace folivant::canvas {

Rect Layer::Bounds() const {
  if (path) {
    Rect r = canvas::Bounds(*path);
    if (style.HasStroke()) r = r.Expand(style.StrokeWidth / 2.0);
    return r;
  }
  if (text) return text->Bounds();
  if (img) return {0, 0, static_cast<double>(img->Width()), static_cast<double>(img->Height())};
  return {};
}

void Canvas::RenderImage(const Image& img, const Matrix& m) {
  Layer l;
  l.img = img;
  l.m = m;
  layers_[zindex_].push_back(std::move(l));
}

void Canvas::RenderPath(const Path& path, const Style& style, const Matrix& m) {
  Layer l;
  l.path = path.Copy();
  l.style = style;
  l.m = m;
  layers_[zindex_].push_back(std::move(l));
}

void Canvas::RenderText(const std::shared_ptr<const Text>& text, const Matrix& m) {
  Layer l;
  l.text = text;
  l.m = m;
  layers_[zindex_].push_back(std::move(l));
}

void Canvas::Transform(const Matrix& m) {
  for (auto& [z, list] : layers_) {
    for (Layer& l : list) l.m = m.Mul(l.m);
  }
}

void Canvas::Clip(const Rect& rect) {
  Transform(Identity.Translate(-rect.X0, -rect.Y0));
  W = rect.W();
  H = rect.H();
}

void Canvas::Fit(double margin) {
  Rect bounds;
  for (const auto& [z, list] : layers_) {
    for (const Layer& l : list) {
      const Rect b = l.Bounds();
      if (b.W() <= Epsilon || b.H() <= Epsilon) continue;
      const Rect t = b.Transform(l.m);
      if (bounds.W() <= Epsilon || bounds.H() <= Epsilon) {
        bounds = t;
      } else {
        bounds = bounds.Add(t);
      }
    }
  }
  Clip(bounds.Expand(margin));
}

void Canvas::RenderViewTo(Renderer& r, const Matrix& view) const {
  for (const auto& [z, list] : layers_) {
    for (const Layer& l : list) {
      const Matrix m = view.Mul(l.m);
      if (l.path) {
        r.RenderPath(*l.path, l.style, m);
      } else if (l.text) {
        r.RenderText(l.text, m);
      } else if (l.img) {
        r.RenderImage(*l.img, m);
      }
    }
  }
}

base::Status Canvas::Write(std::ostream& out, const Writer& writer) const {
  return writer(out, *this);
}

namespace {

// A buffered output stream buffer over a file descriptor that remembers the
// first write error instead of throwing.
class FdOutBuf final : public std::streambuf {
 public:
  explicit FdOutBuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }
  const std::optional<base::Error>& Err() const { return err_; }
  // Writes what is buffered; false on error.
  bool Flush() { return drain(); }

 protected:
  int_type overflow(int_type ch) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    if (err_) return false;
    const std::string_view data(pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(buf_, buf_ + sizeof buf_);
    if (data.empty()) return true;
    auto st = base::WriteAll(fd_, data);
    if (!st) {
      err_ = st.error();
      return false;
    }
    return true;
  }

  int fd_;
  std::optional<base::Error> err_;
  char buf_[64 * 1024];
};

}  // namespace

base::Status Canvas::WriteFile(const std::filesystem::path& filename, const Writer& writer) const {
  const int fd = ::open(filename.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return base::Unexpected(base::PathError("open", filename, errno));
  FdOutBuf buf(fd);
  std::ostream out(&buf);
  base::Status st = writer(out, *this);
  if (!st) {
    ::close(fd);  // the writer's error wins; the close error is dropped
    return st;
  }
  if (!buf.Flush()) {
    ::close(fd);
    return base::Unexpected(*buf.Err());
  }
  if (::close(fd) != 0) return base::Unexpected(base::PathError("close", filename, errno));
  return base::Ok();
}

}  // namespace folivant::canvas
