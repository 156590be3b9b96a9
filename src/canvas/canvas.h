// Canvas: a Renderer that records what is drawn, in layers keyed by z-index,
// and replays it later onto any other renderer.
//
// Drawings go to the current z-index (SetZIndex; 0 at first). Replay visits
// the z-indices in ascending order and, within one, the layers in the order
// they were drawn. A recorded path is the canvas's own copy; texts and
// images are kept by shared reference and must not change until replayed.
// Replaying does not consume the canvas: it can be replayed onto several
// renderers, and Transform, Clip and Fit change what later replays give.
//
// A group layer holds layers drawn as one and then composited with an
// opacity (a translucent group of an SVG drawing): where its shapes
// overlap, only the topmost shows through the opacity. Replay gives a
// renderer that accepts BeginGroup the group's content between BeginGroup
// and EndGroup, and any other renderer the group's fallback: plain layers
// drawing as near the same as plain layers can. The group layer's matrix
// acts on both (after their own), so Transform, Clip and Fit move them
// together; groups nest.
//
// A canvas is written out in some file format by a Writer: a callable that
// gets the output stream and the canvas (the PDF writer and the rasteriser
// provide them).
//
// Thread safety: one thread at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/error.h"
#include "canvas/geom/rect.h"
#include "canvas/renderer.h"

namespace folivant::canvas {

struct LayerGroup;

// One recorded drawing: exactly one of path, text, img and group is set.
struct Layer {
  std::optional<Path> path;
  std::shared_ptr<const Text> text;
  std::optional<Image> img;
  std::shared_ptr<const LayerGroup> group;  // shared: never changed once recorded
  Matrix m = Identity;
  Style style;  // with a path

  // The layer's own bounds before m: the path's exact bounds widened by half
  // the stroke width when it strokes, the text's bounds, the image's
  // (0, 0)-(width, height), or the bounds of a group's fallback layers.
  Rect Bounds() const;
};

// The layers of a group layer, each list in drawing order.
struct LayerGroup {
  double opacity = 1;  // 0..1
  // Drawn onto the group's own layer, with their own opacities only.
  std::vector<Layer> content;
  // For renderers without groups: the content with the opacity in its
  // paints, cut where the group's shapes overlap.
  std::vector<Layer> fallback;
};

// A rectangle holding everything the layers draw when replayed through m
// (strokes with room for their joins and caps, texts for their glyphs); a
// rectangle of infinite extent when that cannot be bounded.
Rect DrawnBounds(const std::vector<Layer>& layers, const Matrix& m);

class Canvas;

// Writes a canvas to out in some format; an error stops the write.
using Writer = std::function<base::Status(std::ostream& out, const Canvas& c)>;

class Canvas final : public Renderer {
 public:
  // An empty canvas of width × height millimetres, z-index 0.
  Canvas(double width, double height) : W(width), H(height) {}

  double W = 0.0;
  double H = 0.0;

  // ---- Renderer: recording ------------------------------------------------------
  void RenderImage(const Image& img, const Matrix& m) override;
  void RenderPath(const Path& path, const Style& style, const Matrix& m) override;
  void RenderText(const std::shared_ptr<const Text>& text, const Matrix& m) override;
  std::pair<double, double> Size() const override { return {W, H}; }
  void SetZIndex(int z) override { zindex_ = z; }
  // Groups are recorded whole: a group layer (at the z-index current at
  // BeginGroup) holding what comes between BeginGroup and GroupFallback as
  // its content and what follows up to EndGroup as its fallback, each with
  // the matrices given; the group layer's own matrix is the identity.
  GroupMode BeginGroup(double opacity, const Rect& box) override;
  void GroupFallback() override;
  void EndGroup() override;

  int ZIndex() const { return zindex_; }
  // Nothing recorded.
  bool Empty() const { return layers_.empty(); }
  // Forgets every layer and any group being recorded; the z-index stays.
  void Reset() {
    layers_.clear();
    open_.clear();
  }
  // Records a layer as it is (a group layer among them) at the current
  // z-index, or into the group being recorded.
  void Add(Layer l) { sink().push_back(std::move(l)); }
  // The layers by z-index, ascending, each list in drawing order.
  const std::map<int, std::vector<Layer>>& Layers() const { return layers_; }
  // Room for n layers in each z-index's list when it is first written: a
  // caller drawing page after page alike knows how many a page records, and
  // the list then never moves its layers to grow. Lists made already keep
  // theirs.
  void ReserveLayers(size_t n) { firstRoom_ = n; }
  // The most layers of any one z-index's list.
  size_t MostLayers() const;

  // Every layer's matrix becomes m × its matrix (m acts last).
  void Transform(const Matrix& m);
  // Moves rect's lower-left corner to the origin and makes the canvas the
  // rectangle's size. Nothing is cut away: renderers draw what falls inside.
  void Clip(const Rect& rect);
  // Shrinks the canvas to its content plus margin on every side.
  void Fit(double margin);

  // Replays every layer onto r, through view (acting after each layer's matrix).
  void RenderTo(Renderer& r) const { RenderViewTo(r, Identity); }
  void RenderViewTo(Renderer& r, const Matrix& view) const;

  // Calls the writer with out and this canvas.
  [[nodiscard]] base::Status Write(std::ostream& out, const Writer& writer) const;
  // Writes to a file opened for reading and writing, created (mode 0666
  // before the umask) or truncated. Errors in precedence: the open error,
  // the writer's error (the file closed, its close error dropped), the
  // write error of the last buffered bytes, the close error.
  [[nodiscard]] base::Status WriteFile(const std::filesystem::path& filename,
                                       const Writer& writer) const;

 private:
  // A group being recorded.
  struct openGroup {
    int z = 0;
    bool fallback = false;  // past GroupFallback
    std::shared_ptr<LayerGroup> group;
  };
  // Where the next layer goes.
  std::vector<Layer>& sink();

  std::map<int, std::vector<Layer>> layers_;
  std::vector<openGroup> open_;  // innermost last
  int zindex_ = 0;
  size_t firstRoom_ = 0;  // 0: the default room
};

// An empty canvas of width × height millimetres.
inline Canvas New(double width, double height) { return Canvas(width, height); }

}  // namespace folivant::canvas
