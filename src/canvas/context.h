// Context: a stateful pen over any Renderer.
//
// A context holds the target renderer (not owned), a current path being
// built, the current state and a stack of saved states. The state is the
// drawing style, the view (a matrix composed by Translate, Scale, Rotate...),
// the coordinate view (which maps only the positions given to the Draw
// calls, not the geometry drawn there) and the coordinate system (where the
// origin lies on the target and which way the axes run).
//
// Every Draw call builds one matrix from its position (x, y):
//   M = CoordSystemView() × view × translation(coordView · (x, y))
// so the drawing is placed at the position, put through the view, then
// through the coordinate system's mirroring. Texts and images are mirrored
// back about their own origin so they read upright in every system.
//
// View operations compose on the right (view := view × T): the newest
// transform acts first on the points drawn. A context is itself a Renderer
// whose four operations go straight to the target, untouched by the view.
//
// Faults: none of its own; a singular matrix surfaces only where something
// inverts it. Thread safety: one thread at a time.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "canvas/geom/rect.h"
#include "canvas/renderer.h"
#include "canvas/geom/resolution.h"
#include "canvas/style.h"

namespace folivant::canvas {

// Where the origin of a Context lies on its renderer of size w × h.
enum CoordSystem : int {
  OriginBottomLeft = 0,   // identity
  OriginBottomRight = 1,  // mirrored about x = w/2
  OriginTopRight = 2,     // mirrored about x = w/2 and y = h/2
  OriginTopLeft = 3,      // mirrored about y = h/2
};

// How FitImage places an image in a rectangle; other values act as ImageFill.
enum ImageFit : int {
  ImageFill = 0,     // stretched to the rectangle
  ImageContain = 1,  // largest uniform scale that fits, centred
  ImageCover = 2,    // uniform scale that covers, the overflow cropped evenly
};

// The saved drawing state.
struct ContextState : Style {
  Matrix view = Identity;
  Matrix coordView = Identity;
  int coordSystem = OriginBottomLeft;
};

class Context final : public Renderer {
 public:
  // A context over r (which must outlive it): empty path, default style,
  // identity views, coordinate system 0, empty stack.
  explicit Context(Renderer& r);

  // ---- Renderer: straight to the target --------------------------------------
  void RenderImage(const Image& img, const Matrix& m) override { target_->RenderImage(img, m); }
  void RenderPath(const Path& path, const Style& style, const Matrix& m) override {
    target_->RenderPath(path, style, m);
  }
  void RenderText(const std::shared_ptr<const Text>& text, const Matrix& m) override {
    target_->RenderText(text, m);
  }
  std::pair<double, double> Size() const override { return target_->Size(); }
  // Forwards to the target (a no-op for renderers without layers).
  void SetZIndex(int z) override { target_->SetZIndex(z); }
  // Groups go to the target as they are.
  GroupMode BeginGroup(double opacity, const Rect& box) override { return target_->BeginGroup(opacity, box); }
  void GroupFallback() override { target_->GroupFallback(); }
  void EndGroup() override { target_->EndGroup(); }

  double Width() const { return Size().first; }
  double Height() const { return Size().second; }

  // ---- state ----------------------------------------------------------------------
  // Saves the whole state (style, views, coordinate system); the path is not saved.
  void Push() { stack_.push_back(state_); }
  // Restores the last saved state; nothing on an empty stack.
  void Pop();
  // The style becomes DefaultDrawingStyle(); views and coordinate system stay.
  void ResetStyle();
  const ContextState& State() const { return state_; }
  const Style& CurrentStyle() const { return state_; }
  size_t StackDepth() const { return stack_.size(); }

  // ---- view (view := view × T) ------------------------------------------------
  void Translate(double x, double y) { state_.view = state_.view.Translate(x, y); }
  void ReflectX() { state_.view = state_.view.ReflectX(); }
  void ReflectXAbout(double x) { state_.view = state_.view.ReflectXAbout(x); }
  void ReflectY() { state_.view = state_.view.ReflectY(); }
  void ReflectYAbout(double y) { state_.view = state_.view.ReflectYAbout(y); }
  void Rotate(double rot) { state_.view = state_.view.Rotate(rot); }
  void RotateAbout(double rot, double x, double y) { state_.view = state_.view.RotateAbout(rot, x, y); }
  void Scale(double sx, double sy) { state_.view = state_.view.Scale(sx, sy); }
  void ScaleAbout(double sx, double sy, double x, double y) {
    state_.view = state_.view.ScaleAbout(sx, sy, x, y);
  }
  void Shear(double sx, double sy) { state_.view = state_.view.Shear(sx, sy); }
  void ShearAbout(double sx, double sy, double x, double y) {
    state_.view = state_.view.ShearAbout(sx, sy, x, y);
  }
  void ComposeView(const Matrix& m) { state_.view = state_.view.Mul(m); }
  Matrix View() const { return state_.view; }
  void SetView(const Matrix& m) { state_.view = m; }
  void ResetView() { state_.view = Identity; }

  // ---- coordinates ------------------------------------------------------------------
  Matrix CoordView() const { return state_.coordView; }
  void SetCoordView(const Matrix& m) { state_.coordView = m; }
  // Positions in a space of width × height land inside rect:
  // translation(rect.X0, rect.Y0) × scaling(rect.W / width, rect.H / height).
  void SetCoordRect(const Rect& rect, double width, double height);
  void SetCoordSystem(int cs) { state_.coordSystem = cs; }
  int GetCoordSystem() const { return state_.coordSystem; }
  // The coordinate system's matrix for the target's current size.
  Matrix CoordSystemView() const;

  // ---- style ------------------------------------------------------------------------
  // A paint as given; a pattern, gradient or colour alone.
  void SetFill(const Paint& p) { state_.Fill = p; }
  void SetFill(std::shared_ptr<Pattern> p) { state_.Fill = Paint::FromPattern(std::move(p)); }
  void SetFill(std::shared_ptr<Gradient> g) { state_.Fill = Paint::FromGradient(std::move(g)); }
  void SetFill(RGBA c) { state_.Fill = Paint::FromColor(c); }
  void SetStroke(const Paint& p) { state_.Stroke = p; }
  void SetStroke(std::shared_ptr<Pattern> p) { state_.Stroke = Paint::FromPattern(std::move(p)); }
  void SetStroke(std::shared_ptr<Gradient> g) { state_.Stroke = Paint::FromGradient(std::move(g)); }
  void SetStroke(RGBA c) { state_.Stroke = Paint::FromColor(c); }
  // The colour alone, channels limited to the alpha.
  void SetFillColor(RGBA c) { SetFill(c); }
  void SetStrokeColor(RGBA c) { SetStroke(c); }
  void SetFillGradient(std::shared_ptr<Gradient> g) { SetFill(std::move(g)); }
  void SetStrokeGradient(std::shared_ptr<Gradient> g) { SetStroke(std::move(g)); }
  void SetFillPattern(std::shared_ptr<Pattern> p) { SetFill(std::move(p)); }
  void SetStrokePattern(std::shared_ptr<Pattern> p) { SetStroke(std::move(p)); }
  void SetStrokeWidth(double w) { state_.StrokeWidth = w; }
  void SetStrokeCapper(std::shared_ptr<const Capper> c) { state_.StrokeCapper = std::move(c); }
  void SetStrokeJoiner(std::shared_ptr<const Joiner> j) { state_.StrokeJoiner = std::move(j); }
  void SetFillRule(FillRule r) { state_.FillRule = r; }
  // Paths drawn next keep their own units in the PDF (see Style::OwnUnits).
  void SetOwnUnits(bool on) { state_.OwnUnits = on; }
  // Offset and pattern in stroke widths.
  void SetDashes(double offset, std::vector<double> dashes) {
    state_.DashOffset = offset;
    state_.Dashes = std::move(dashes);
  }

  // ---- current path -----------------------------------------------------------------
  Point Pos() const { return path_.Pos(); }
  void MoveTo(double x, double y) { path_.MoveTo(x, y); }
  void LineTo(double x, double y) { path_.LineTo(x, y); }
  void QuadTo(double cpx, double cpy, double x, double y) { path_.QuadTo(cpx, cpy, x, y); }
  void CubeTo(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y) {
    path_.CubeTo(cp1x, cp1y, cp2x, cp2y, x, y);
  }
  void ArcTo(double rx, double ry, double rot, bool large, bool sweep, double x, double y) {
    path_.ArcTo(rx, ry, rot, large, sweep, x, y);
  }
  void Arc(double rx, double ry, double rot, double theta0, double theta1) {
    path_.Arc(rx, ry, rot, theta0, theta1);
  }
  void Close() { path_.Close(); }
  // Draw the current path at (0, 0) filled only / stroked only / both, then
  // start a new path; nothing when the path holds no command.
  void Fill();
  void Stroke();
  void FillStroke();

  // ---- drawing ----------------------------------------------------------------------
  // Each path with the current style at (x, y). A dashed stroke is checked
  // against each path first: the canonical pattern replaces the style's for
  // that path, and a path whose dashes would show nothing is drawn unstroked.
  void DrawPath(double x, double y, const Path& path);
  void DrawPath(double x, double y, const std::vector<Path>& paths);
  // The text with its origin at (x, y); nothing for an empty text.
  void DrawText(double x, double y, const std::shared_ptr<const Text>& text);
  // The image with its corner nearest the origin at (x, y), at resolution
  // pixels per millimetre; nothing for an image of zero size.
  void DrawImage(double x, double y, const Image& img, Resolution resolution);
  // The image into rect as fit says; gives the rectangle covered (the zero
  // rectangle, nothing drawn, for a zero-size image or rectangle).
  Rect FitImage(const Image& img, const Rect& rect, int fit);

  // The matrix a Draw call at (x, y) uses (see the top of this file).
  Matrix DrawMatrix(double x, double y) const;

 private:
  void DrawPath(double x, double y, std::span<const Path> paths);
  // The mirroring that keeps texts and images upright: about x = cx when
  // the origin is on the right, about y = cy when it is at the top.
  Matrix unmirror(Matrix m, double cx, double cy) const;

  Renderer* target_;
  Path path_;
  ContextState state_;
  std::vector<ContextState> stack_;
};

// A context over r.
inline Context NewContext(Renderer& r) { return Context(r); }

}  // namespace folivant::canvas
