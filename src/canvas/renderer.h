// Renderer: the one drawing target of the engine.
//
// Everything that draws — the recording Canvas, the drawing Context itself,
// the PDF writer, the rasteriser and the SVG reader's probes — implements
// these four operations (in this order), and may draw groups. Coordinates are millimetres, y up,
// origin bottom-left; each call carries the matrix that maps the drawn
// thing's own space onto the renderer's space, and the renderer applies it
// itself (paths are passed untransformed).
//
// `Text` is the laid-out text of the text layout; it is recorded and
// replayed by shared reference and must not change until replayed.
// Images are shared handles (platform/image) and likewise must not change.
//
// Groups: a renderer that can draw a group of drawings as one layer —
// drawn on their own, then composited with an opacity — says so by
// answering BeginGroup with Composite; a recording renderer answers Record
// and is given both the content and the fallback. One that does neither
// (the default) is given the group's fallback instead: the same drawing
// made of plain operations.
//
// Thread safety: a renderer is used by one thread at a time.
#pragma once

#include <memory>
#include <utility>

#include "canvas/geom/matrix.h"
#include "canvas/geom/path.h"
#include "canvas/geom/rect.h"
#include "canvas/style.h"
#include "platform/image/image.h"

namespace folivant::canvas {

class Text;

using platform::image::Image;

// How a renderer takes a group (see Renderer::BeginGroup).
enum class GroupMode { Decline, Composite, Record };

class Renderer {
 public:
  virtual ~Renderer() = default;
  // Draws an image; m maps its pixel space — (0, 0) to (width, height), one
  // unit per pixel, upright, first row along the top edge — onto this space.
  virtual void RenderImage(const Image& img, const Matrix& m) = 0;
  // Draws a path with a style; m maps path coordinates onto this space.
  virtual void RenderPath(const Path& path, const Style& style, const Matrix& m) = 0;
  // Draws a laid-out text; m maps the text's own space onto this space.
  virtual void RenderText(const std::shared_ptr<const Text>& text, const Matrix& m) = 0;
  // The drawing area: width and height in millimetres.
  virtual std::pair<double, double> Size() const = 0;
  // Later drawings go to layer z; renderers without layers ignore it.
  virtual void SetZIndex(int z) { (void)z; }
  // Starts a group: drawings composited as one layer with opacity (0..1);
  // box holds everything the group draws, in this space. The answer says
  // what the caller sends next:
  //   Decline   — the group's fallback only, and no EndGroup (the default);
  //   Composite — the group's content, then EndGroup;
  //   Record    — the content, then GroupFallback, then the fallback, then
  //               EndGroup: for renderers that keep the group whole to hand
  //               it on later.
  virtual GroupMode BeginGroup(double opacity, const Rect& box) {
    (void)opacity, (void)box;
    return GroupMode::Decline;
  }
  // In a recorded group: the content is complete, the fallback follows.
  virtual void GroupFallback() {}
  // Ends the group begun last (and composites it).
  virtual void EndGroup() {}
};

}  // namespace folivant::canvas
