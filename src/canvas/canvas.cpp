#include "canvas/canvas.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <streambuf>

#include "base/files.h"
#include "canvas/geom/path_queries.h"
#include "canvas/geom/stroke.h"
#include "canvas/text.h"

namespace folivant::canvas {

namespace {

constexpr size_t kLayersAtOnce = 64;

// Widens bounds by the layers' bounds through their matrices, layers
// without width or height left out; bounds without width or height is
// replaced.
void addBounds(Rect& bounds, const std::vector<Layer>& layers) {
  for (const Layer& l : layers) {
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

// How far a stroke reaches beyond its path, in half stroke widths: a
// square cap's corner, or a miter's tip up to its limit; infinite for a
// miter that is never cut.
double strokeReach(const Style& st) {
  double reach = std::numbers::sqrt2;
  double limit = 0;
  if (const auto* j = dynamic_cast<const MiterJoiner*>(st.StrokeJoiner.get())) limit = j->Limit;
  else if (const auto* a = dynamic_cast<const ArcsJoiner*>(st.StrokeJoiner.get())) limit = a->Limit;
  if (std::isnan(limit)) return std::numeric_limits<double>::infinity();
  return std::max(reach, limit);
}

}  // namespace

namespace {

// Widens bounds (none yet without any) by what the layers draw through m;
// false when that cannot be bounded.
bool addDrawn(Rect& bounds, bool& any, const std::vector<Layer>& layers, const Matrix& m) {
  for (const Layer& l : layers) {
    const Matrix lm = m.Mul(l.m);
    if (l.group) {
      if (!addDrawn(bounds, any, l.group->content, lm)) return false;
      continue;
    }
    Rect b;
    if (l.path) {
      b = canvas::Bounds(*l.path);
      if (l.style.HasStroke()) b = b.Expand(l.style.StrokeWidth / 2 * strokeReach(l.style));
    } else if (l.text) {
      // Glyphs may reach out of their spans' boxes: room of a line.
      b = l.text->Bounds();
      b = b.Expand(std::min(b.W(), b.H()));
    } else if (l.img) {
      b = l.Bounds();
    } else {
      continue;
    }
    b = b.Transform(lm);
    if (!std::isfinite(b.X0) || !std::isfinite(b.Y0) || !std::isfinite(b.X1) || !std::isfinite(b.Y1)) return false;
    bounds = any ? bounds.Add(b) : b;
    any = true;
  }
  return true;
}

}  // namespace

Rect DrawnBounds(const std::vector<Layer>& layers, const Matrix& m) {
  Rect bounds;
  bool any = false;
  if (!addDrawn(bounds, any, layers, m)) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return {-inf, -inf, inf, inf};
  }
  return bounds;
}

Rect Layer::Bounds() const {
  if (group) {
    Rect b;
    addBounds(b, group->fallback);
    return b;
  }
  if (path) {
    Rect r = canvas::Bounds(*path);
    if (style.HasStroke()) r = r.Expand(style.StrokeWidth / 2.0);
    return r;
  }
  if (text) return text->Bounds();
  if (img) return {0, 0, static_cast<double>(img->Width()), static_cast<double>(img->Height())};
  return {};
}

std::vector<Layer>& Canvas::sink() {
  if (open_.empty()) {
    std::vector<Layer>& layers = layers_[zindex_];
    // A page records some dozens of layers: room for them at once spares
    // the moves of every layer each time the list would grow.
    if (layers.capacity() == 0) layers.reserve(firstRoom_ > 0 ? firstRoom_ : kLayersAtOnce);
    return layers;
  }
  LayerGroup& g = *open_.back().group;
  return open_.back().fallback ? g.fallback : g.content;
}

size_t Canvas::MostLayers() const {
  size_t most = 0;
  for (const auto& [z, list] : layers_) most = std::max(most, list.size());
  return most;
}

// Each layer is filled in where it is kept, not built apart and moved there.
void Canvas::RenderImage(const Image& img, const Matrix& m) {
  Layer& l = sink().emplace_back();
  l.img = img;
  l.m = m;
}

void Canvas::RenderPath(const Path& path, const Style& style, const Matrix& m) {
  Layer& l = sink().emplace_back();
  l.path.emplace(path);
  l.style = style;
  l.m = m;
}

void Canvas::RenderText(const std::shared_ptr<const Text>& text, const Matrix& m) {
  Layer& l = sink().emplace_back();
  l.text = text;
  l.m = m;
}

GroupMode Canvas::BeginGroup(double opacity, const Rect& box) {
  (void)box;  // the group's layers hold what it draws
  auto g = std::make_shared<LayerGroup>();
  g->opacity = opacity;
  open_.push_back(openGroup{zindex_, false, std::move(g)});
  return GroupMode::Record;
}

void Canvas::GroupFallback() {
  if (!open_.empty()) open_.back().fallback = true;
}

void Canvas::EndGroup() {
  if (open_.empty()) return;
  openGroup f = std::move(open_.back());
  open_.pop_back();
  Layer l;
  l.group = std::move(f.group);
  if (open_.empty()) {
    layers_[f.z].push_back(std::move(l));
  } else {
    sink().push_back(std::move(l));
  }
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
  for (const auto& [z, list] : layers_) addBounds(bounds, list);
  Clip(bounds.Expand(margin));
}

namespace {

void replay(Renderer& r, const std::vector<Layer>& list, const Matrix& view) {
  for (const Layer& l : list) {
    const Matrix m = view.Mul(l.m);
    if (l.path) {
      r.RenderPath(*l.path, l.style, m);
    } else if (l.text) {
      r.RenderText(l.text, m);
    } else if (l.img) {
      r.RenderImage(*l.img, m);
    } else if (l.group) {
      switch (r.BeginGroup(l.group->opacity, DrawnBounds(l.group->content, m))) {
        case GroupMode::Decline:
          replay(r, l.group->fallback, m);
          break;
        case GroupMode::Composite:
          replay(r, l.group->content, m);
          r.EndGroup();
          break;
        case GroupMode::Record:
          replay(r, l.group->content, m);
          r.GroupFallback();
          replay(r, l.group->fallback, m);
          r.EndGroup();
          break;
      }
    }
  }
}

}  // namespace

void Canvas::RenderViewTo(Renderer& r, const Matrix& view) const {
  for (const auto& [z, list] : layers_) replay(r, list, view);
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
