// The SVG reader's document tree, the root viewport, the walk over the
// rendered elements and the positioned errors.
#include "canvas/svg/svg_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>

#include "applog/applog.h"
#include "base/ascii.h"
#include "base/fault.h"
#include "base/fmt.h"
#include "canvas/geom/clip_tile.h"
#include "canvas/geom/path_queries.h"
#include "canvas/geom/shapes.h"
#include "canvas/geom/stroke.h"
#include "canvas/svg/svg_parser_p.h"

namespace folivant::canvas {

SVGResult ParseSVG(std::string_view data) {
  const base::Result<std::string> text = SVGToUTF8(data);
  if (!text) {
    SVGResult r;
    r.err = text.error();
    return r;
  }
  svgParser p(*text);
  return p.Run();
}

SVGResult ParseSVG(std::istream& in) {
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) {
    SVGResult r;
    r.err = base::Error("read SVG: input stream failed");
    return r;
  }
  return ParseSVG(buf.view());
}

// ---- errors -------------------------------------------------------------------------

void svgParser::record(const base::Error& msg, bool replace) {
  if (err_ && !replace) return;
  const SourcePosition pos = Locate(data_, pos_);
  err_ = base::Errorf("%w on line %d and column %d\n%s", msg, pos.line, pos.column, pos.context);
}

void svgParser::fatal(const base::Error& msg) {
  record(msg, true);
  stop_ = true;
}

void svgParser::note(const base::Error& msg) {
  // CSS and SVG drop a declaration or attribute whose value they cannot
  // read and draw the rest; a document is never refused for one value.
  if (notes_ >= kMaxNotes) return;
  ++notes_;
  const SourcePosition pos = Locate(data_, pos_);
  applog::Default().Debug("svg value dropped",
                          {{"reason", msg.Message()}, {"line", pos.line}, {"column", pos.column}});
}

// ---- the document tree ----------------------------------------------------------------

namespace {

// Elements and text runs one document may hold.
constexpr size_t kMaxSVGNodes = size_t{1} << 20;
// Elements visited while drawing (uses and markers visit theirs again).
constexpr size_t kMaxSVGVisits = size_t{1} << 21;

std::string_view unquote(std::string_view raw) {
  std::string_view v = raw;
  if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
    if (raw.size() >= 2 && raw.back() == raw.front()) v = raw.substr(1, raw.size() - 2);
    else v = raw.substr(1);  // cut short by the end of input
  }
  return v;
}

}  // namespace

std::string svgParser::decodeText(std::string_view v) {
  if (v.find('&') == std::string_view::npos) return std::string(v);
  // The document's own entities first; then character references (&amp;,
  // &#38;, &quot; ...) read as the characters they stand for.
  std::string expanded;
  if (!entities_.empty()) {
    auto r = ExpandEntities(v, entities_, entityBudget_);
    if (!r) {
      fatal(r.error());
      return {};
    }
    expanded = std::move(*r);
    v = expanded;
  }
  return DecodeHTMLEntities(v);
}

bool svgParser::textContent(int idx) const {
  // text and tspan, and an `a` inside text.
  const std::string& n = tags_[idx].name;
  if (n == "text" || n == "tspan") return true;
  if (n != "a") return false;
  for (int p = tags_[idx].parent; p >= 0; p = tags_[p].parent) {
    if (tags_[p].name == "text") return true;
    if (tags_[p].name != "a" && tags_[p].name != "tspan") return false;
  }
  return false;
}

bool svgParser::readAttributes(std::vector<std::string>& names,
                               std::map<std::string, std::string, std::less<>>& attrs) {
  bool reading = true;
  while (true) {
    switch (z_.Next()) {
      case XMLToken::Attribute:
        // An attribute without a value ends what is read of this tag.
        if (z_.AttrVal().empty()) reading = false;
        if (reading) {
          std::string name(z_.Text());
          if (attrs.find(name) == attrs.end()) names.push_back(name);
          attrs[name] = decodeText(unquote(z_.AttrVal()));
        }
        break;
      case XMLToken::StartTagCloseVoid:
        return true;
      default:  // the tag's ">", or the end of input
        return false;
    }
  }
}

void svgParser::readStyle(bool css) {
  // The sheet is the text and CDATA sections up to the style element's end
  // tag; they may be split by comments.
  std::string sheet;
  while (true) {
    const XMLToken t = z_.Next();
    if (t == XMLToken::Text || t == XMLToken::CDATA) sheet.append(z_.Text());
    else if (t == XMLToken::EndTag || t == XMLToken::Error) break;
  }
  if (css) ParseStyleSheet(sheet, cssRules_);
}

void svgParser::resolvePrefix(svgTag& tag, int parent) const {
  static constexpr std::string_view kSVGNamespace = "http://www.w3.org/2000/svg";
  for (const auto& [name, value] : tag.attrs) {
    if (name.starts_with("xmlns:") && value == kSVGNamespace) tag.svgPrefixes.push_back(name.substr(6));
  }
  // An element written with a prefix bound to the SVG namespace is the SVG
  // element of its local name; other prefixed elements keep their name and
  // are not drawn, and so do unprefixed ones below an xmlns naming another
  // vocabulary (the root aside: a document is read as SVG).
  tag.foreignDefault = parent >= 0 && tags_[parent].foreignDefault;
  if (const auto it = tag.attrs.find("xmlns"); it != tag.attrs.end()) tag.foreignDefault = it->second != kSVGNamespace;
  const size_t colon = tag.name.find(':');
  if (colon == std::string::npos) {
    if (tag.foreignDefault && parent >= 0) tag.name.insert(0, "?:");
    return;
  }
  const std::string_view prefix = std::string_view(tag.name).substr(0, colon);
  auto binds = [&](const svgTag& t) {
    return std::find(t.svgPrefixes.begin(), t.svgPrefixes.end(), prefix) != t.svgPrefixes.end();
  };
  bool bound = binds(tag);
  for (int p = parent; p >= 0 && !bound; p = tags_[p].parent) bound = binds(tags_[p]);
  if (bound) tag.name.erase(0, colon + 1);
}

bool svgParser::buildTree() {
  int cur = -1;
  while (!stop_) {
    const XMLToken tt = z_.Next();
    pos_ = z_.Offset();
    if (tt == XMLToken::Error) {
      if (!z_.AtEOF()) {
        fatal(base::Error(z_.Err()));
      } else if (cur >= 0) {
        // Elements still open: the file was cut short, and what was read
        // is drawn but must not pass for the whole document.
        record(base::Error("unexpected end-of-file"), true);
      }
      break;
    }
    switch (tt) {
      case XMLToken::StartTag: {
        svgTag tag;
        tag.name = std::string(z_.Text());
        const bool selfClosing = readAttributes(tag.attrNames, tag.attrs);
        pos_ = z_.Offset();
        tag.offset = pos_;
        resolvePrefix(tag, cur);
        if (tags_.empty()) {
          if (tag.name != "svg") return false;
        } else if (cur < 0) {
          break;  // after the root: nothing more is drawn
        }
        if (tag.name == "style") {
          // Only CSS sheets are read; a sheet of another type is skipped.
          const std::string_view type = base::TrimASCIISpace(tag.Attr("type"));
          if (!selfClosing) readStyle(type.empty() || base::EqualFoldASCII(type, "text/css"));
          break;
        }
        if (tags_.size() >= kMaxSVGNodes) {
          fatal(base::Error(kSVGTooManyLayers));
          break;
        }
        size_t depth = 0;
        for (int p = cur; p >= 0; p = tags_[p].parent) ++depth;
        if (depth >= kMaxSVGDepth) {
          fatal(base::Error(kSVGTooDeep));
          break;
        }
        tag.parent = cur;
        const int index = static_cast<int>(tags_.size());
        if (const auto it = tag.attrs.find("id"); it != tag.attrs.end() && !it->second.empty()) {
          ids_.emplace(it->second, index);  // the first element of an id wins
        }
        tags_.push_back(std::move(tag));
        if (cur >= 0) tags_[cur].content.push_back(index);
        if (!selfClosing) cur = index;
        break;
      }
      case XMLToken::EndTag:
        if (cur < 0) {
          record(base::Error("invalid SVG"), true);
          break;
        }
        cur = tags_[cur].parent;
        break;
      case XMLToken::Text:
      case XMLToken::CDATA:
        if (cur >= 0 && textContent(cur)) {
          if (tags_.size() >= kMaxSVGNodes) {
            fatal(base::Error(kSVGTooManyLayers));
            break;
          }
          svgTag run;
          run.parent = cur;
          run.text = tt == XMLToken::Text ? decodeText(z_.Text()) : std::string(z_.Text());
          run.offset = pos_;
          const int index = static_cast<int>(tags_.size());
          tags_.push_back(std::move(run));
          tags_[cur].content.push_back(index);
        }
        break;
      case XMLToken::DOCTYPE:
        // Only the prolog declares entities.
        if (tags_.empty()) ReadEntityDecls(z_.Text(), entities_);
        break;
      default:
        break;
    }
  }
  return true;
}

// ---- the root viewport ----------------------------------------------------------------

SVGResult svgParser::Run() {
  SVGResult result;
  if (!buildTree() || tags_.empty()) {
    result.err = base::Error("expected SVG tag");
    return result;
  }
  // A fault that cut the document short still leaves what came before it
  // drawn, with the fault as the error.
  const bool cut = stop_;
  stop_ = false;
  const svgTag& root = tags_[0];
  cascade();
  // The root's own font size: what its width and height count in em and
  // ex, and what rem counts in.
  if (const auto fs = root.Decl("font-size"); fs && base::TrimASCIISpace(*fs) != "inherit") {
    state_.fontSize = readFontSize(base::TrimASCIISpace(*fs));
  }
  rootFontSize_ = state_.fontSize;
  pos_ = root.offset;
  const ViewBox vb = parseViewBox(root.Attr("width"), root.Attr("height"), root.Attr("viewBox"));
  {
    svgCanvas t;
    t.c = std::make_unique<Canvas>(vb.w, vb.h);
    t.rec = std::make_unique<svgRecorder>(*t.c);
    t.ctx = std::make_unique<Context>(*t.rec);
    t.ctx->SetCoordSystem(OriginTopLeft);
    // One user unit is one CSS pixel: 25.4 / 96 millimetres.
    const double px = 25.4 / 96;
    const double wPx = vb.w / px, hPx = vb.h / px;
    Matrix view = Identity.Scale(px, px);
    if (vb.has) {
      view = view.Mul(viewBoxTransform(vb.vb, 0, 0, wPx, hPx, root.Attr("preserveAspectRatio")));
      t.width = vb.vb[2];
      t.height = vb.vb[3];
    } else {
      t.width = wPx;
      t.height = hPx;
    }
    t.ctx->SetView(view);
    t.diagonal = std::sqrt((t.width * t.width + t.height * t.height) / 2);
    root_ = t.c.get();
    target_ = std::move(t);
    state_ = svgState{};
    viewportW_ = wPx;
    viewportH_ = hPx;
  }
  if (!stop_) renderElement(0);
  flushSink(std::move(target_.rec->sinks.front()));
  target_.rec->sinks.front().clear();
  stop_ = stop_ || cut;
  result.warnings = warnings_;
  result.canvas = std::move(*target_.c);
  result.missingCount = missingCount_;
  result.missing = missingOrder_;
  if (stop_ || err_) {
    result.err = err_;
    return result;
  }
  Canvas& c = *result.canvas;
  if (c.W == 0 || c.H == 0) c.Fit(0);
  return result;
}

void svgParser::initTarget(double W, double H, const double* viewBox) {
  svgCanvas t;
  t.c = std::make_unique<Canvas>(W, H);
  t.rec = std::make_unique<svgRecorder>(*t.c);
  t.ctx = std::make_unique<Context>(*t.rec);
  t.width = W * 96 / 25.4;
  t.height = H * 96 / 25.4;
  t.ctx->SetCoordSystem(OriginTopLeft);
  Matrix view = Identity.Scale(25.4 / 96, 25.4 / 96);
  if (viewBox && viewBox[2] > 0 && viewBox[3] > 0) {
    view = view.Mul(viewBoxTransform(viewBox, 0, 0, t.width, t.height, ""));
    t.width = viewBox[2];
    t.height = viewBox[3];
  }
  t.ctx->SetView(view);
  t.diagonal = std::sqrt((t.width * t.width + t.height * t.height) / 2);
  target_ = std::move(t);
  state_ = svgState{};
}

// ---- the walk -------------------------------------------------------------------------

bool svgParser::addLayers(size_t n) {
  if (target_.layers + n > kMaxSVGLayers) {
    fatal(base::Error(kSVGTooManyLayers));
    return false;
  }
  target_.layers += n;
  return true;
}

void svgParser::flushSink(std::vector<Layer>&& layers) {
  Canvas& c = *target_.c;
  for (Layer& l : layers) {
    if (l.path) c.RenderPath(*l.path, l.style, l.m);
    else if (l.text) c.RenderText(l.text, l.m);
    else if (l.img) c.RenderImage(*l.img, l.m);
    else if (l.group) c.Add(std::move(l));
  }
}

namespace {

// The primary subtag of the process's language (LC_ALL, LC_MESSAGES, LANG),
// lower-cased; "en" for the C and POSIX locales and when none is set.
std::string processLanguage() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v == nullptr || *v == 0) continue;
    std::string lang(v);
    const size_t end = lang.find_first_of("_-.@");
    lang = lang.substr(0, end);
    for (char& c : lang)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lang == "c" || lang == "posix" || lang.empty()) return "en";
    return lang;
  }
  return "en";
}

// Whether a systemLanguage list names the user's language: a tag whose
// primary subtag is that language.
bool languageMatches(std::string_view list, std::string_view user) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view tag = base::TrimASCIISpace(list.substr(start, comma - start));
    tag = tag.substr(0, tag.find_first_of("-_"));
    if (!tag.empty() && base::EqualFoldASCII(tag, user)) return true;
    start = comma + 1;
  }
  return false;
}

}  // namespace

bool svgParser::conditionsHold(const svgTag& t) const {
  // requiredExtensions names extensions this reader has none of (an empty
  // list fails too); requiredFeatures is no longer tested by SVG and holds.
  if (t.Has("requiredExtensions")) return false;
  if (t.Has("systemLanguage")) {
    static const std::string user = processLanguage();
    if (!languageMatches(t.Attr("systemLanguage"), user)) return false;
  }
  return true;
}

bool svgParser::rendered(const svgTag& t) const {
  if (const auto d = t.Decl("display"); d && *d == "none") return false;
  return conditionsHold(t);
}

namespace {

bool isShape(std::string_view n) {
  return n == "rect" || n == "circle" || n == "ellipse" || n == "line" || n == "polyline" ||
         n == "polygon" || n == "path";
}

bool isContainer(std::string_view n) { return n == "svg" || n == "g" || n == "a" || n == "switch"; }

// The sixteen blend modes of mix-blend-mode; none for any other value.
std::optional<BlendMode> blendMode(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  static constexpr std::pair<std::string_view, BlendMode> kModes[] = {
      {"normal", BlendMode::Normal},          {"multiply", BlendMode::Multiply},
      {"screen", BlendMode::Screen},          {"overlay", BlendMode::Overlay},
      {"darken", BlendMode::Darken},          {"lighten", BlendMode::Lighten},
      {"color-dodge", BlendMode::ColorDodge}, {"color-burn", BlendMode::ColorBurn},
      {"hard-light", BlendMode::HardLight},   {"soft-light", BlendMode::SoftLight},
      {"difference", BlendMode::Difference},  {"exclusion", BlendMode::Exclusion},
      {"hue", BlendMode::Hue},                {"saturation", BlendMode::Saturation},
      {"color", BlendMode::Color},            {"luminosity", BlendMode::Luminosity},
  };
  for (const auto& [name, mode] : kModes) {
    if (v == name) return mode;
  }
  return std::nullopt;
}

}  // namespace

double strokeReach(const Style& st) {
  double f = std::numbers::sqrt2;
  if (const auto* j = dynamic_cast<const MiterJoiner*>(st.StrokeJoiner.get())) f = std::max(f, j->Limit);
  else if (const auto* a = dynamic_cast<const ArcsJoiner*>(st.StrokeJoiner.get())) f = std::max(f, a->Limit);
  if (std::isnan(f)) return std::numeric_limits<double>::infinity();
  return std::fabs(st.StrokeWidth) / 2 * f;
}

namespace {

// The layers' paths cut to box (canvas coordinates) where they reach far
// beyond it, so that stroking and intersecting them with a clip inside box
// costs what the box shows, not what the paths span (a circle of radius
// 1e13 in a nested viewport). Inside box every path draws as before: a
// stroked one is cut to box widened by its stroke's reach. A path within a
// few box sizes is left as it is, so a dash pattern keeps its phase there.
void cutLayersTo(std::vector<Layer>& layers, const Rect& box, const Matrix& m) {
  for (Layer& l : layers) {
    const Matrix lm = m.Mul(l.m);
    if (std::fabs(lm.Det()) <= Epsilon) continue;
    if (l.group) {
      LayerGroup g = *l.group;
      cutLayersTo(g.content, box, lm);
      cutLayersTo(g.fallback, box, lm);
      l.group = std::make_shared<const LayerGroup>(std::move(g));
      continue;
    }
    if (!l.path) continue;
    Rect b = box.Transform(lm.Inv());
    if (l.style.HasStroke()) b = b.Expand(strokeReach(l.style));
    if (!std::isfinite(b.X0) || !std::isfinite(b.Y0) || !std::isfinite(b.X1) || !std::isfinite(b.Y1)) continue;
    l.path = cutFarTo(std::move(*l.path), b);
  }
}

}  // namespace

void svgParser::renderChildren(int idx) {
  const svgTag& t = tags_[idx];
  const bool isSwitch = t.name == "switch";
  for (int child : t.content) {
    if (stop_) return;
    const svgTag& c = tags_[child];
    if (c.name.empty()) continue;
    if (isSwitch) {
      // The first child that this reader can show and whose conditions
      // hold is chosen; display:none does not pass the choice on, it only
      // makes the chosen child draw nothing.
      if (!conditionsHold(c)) continue;
      if (!isShape(c.name) && !isContainer(c.name) && c.name != "text" && c.name != "use") continue;
      renderElement(child);
      return;
    }
    renderElement(child);
  }
}

void svgParser::renderElement(int idx) {
  if (stop_) return;
  const svgTag& t = tags_[idx];
  const std::string& name = t.name;
  const bool shape = isShape(name);
  if (!shape && !isContainer(name) && name != "text" && name != "use") return;
  if (!rendered(t)) return;
  if (++depth_ > kMaxSVGDepth) {
    --depth_;
    pos_ = t.offset;
    fatal(base::Error(kSVGTooDeep));
    return;
  }
  if (++visits_ > kMaxSVGVisits) {
    --depth_;
    pos_ = t.offset;
    fatal(base::Error(kSVGTooManyLayers));
    return;
  }

  Context& ctx = *target_.ctx;
  ctx.Push();
  const svgState saved = state_;
  const double savedW = target_.width, savedH = target_.height, savedD = target_.diagonal;
  pos_ = t.offset;
  const double opacity = applyStyle(t);
  state_.alpha *= opacity;
  if (idx == 0) rootFontSize_ = state_.fontSize;

  // A nested viewport cuts what it holds to its box unless its overflow is
  // visible.
  std::optional<Path> viewport;
  if (idx != 0 && name == "svg") {
    // A nested viewport: its position and size, and its viewBox fitted in.
    const double x = parseDimension(t.Attr("x"), target_.width);
    const double y = parseDimension(t.Attr("y"), target_.height);
    // A use that draws this svg sets its size.
    std::string_view wText = t.Attr("width"), hText = t.Attr("height");
    if (useSize_ && useSize_->target == idx) {
      if (!useSize_->w.empty()) wText = useSize_->w;
      if (!useSize_->h.empty()) hText = useSize_->h;
    }
    useSize_.reset();
    const double w = length(wText, target_.width).value_or(target_.width);
    const double h = length(hText, target_.height).value_or(target_.height);
    if (!(w > 0) || !(h > 0)) {
      state_ = saved;
      target_.width = savedW, target_.height = savedH, target_.diagonal = savedD;
      ctx.Pop();
      --depth_;
      return;
    }
    if (clipsOverflow(t)) viewport = viewportRegion(x, y, w, h);
    ctx.ComposeView(Identity.Translate(x, y));
    if (const auto vb = numberList(t.Attr("viewBox")); vb && vb->size() == 4 && (*vb)[2] > 0 && (*vb)[3] > 0) {
      ctx.ComposeView(viewBoxTransform(vb->data(), 0, 0, w, h, t.Attr("preserveAspectRatio")));
      target_.width = (*vb)[2];
      target_.height = (*vb)[3];
    } else {
      target_.width = w;
      target_.height = h;
    }
    target_.diagonal = std::sqrt((target_.width * target_.width + target_.height * target_.height) / 2);
  }

  // mix-blend-mode: group layers do not blend, so a blended group
  // blends each of its paths with what lies beneath it (exact while they
  // do not overlap one another). Inside an isolated group the backdrop is
  // the group's own content: with none drawn yet, blending is normal; with
  // some, the element blends where that content lies beneath it and draws
  // as normal elsewhere.
  const BlendMode savedBlend = target_.rec->blend;
  const std::optional<svgIsolation> savedIsolated = isolated_;
  BlendMode splitMode = BlendMode::Normal;
  if (const auto mb = t.Decl("mix-blend-mode")) {
    const std::optional<BlendMode> known = blendMode(*mb);
    if (!known && base::TrimASCIISpace(*mb) != "inherit" && base::TrimASCIISpace(*mb) != "initial") {
      warn(base::Sprintf("mix-blend-mode %q is not supported; drawn as normal", base::TrimASCIISpace(*mb)));
    }
    BlendMode b = known.value_or(BlendMode::Normal);
    if (b != BlendMode::Normal && isolated_) {
      if (isolated_->layers == target_.layers) {
        b = BlendMode::Normal;
      } else if (isolated_->depth == target_.rec->sinks.size()) {
        splitMode = b;
        b = BlendMode::Normal;
      }
    }
    target_.rec->blend = b;
  }
  if (splitMode != BlendMode::Normal) target_.rec->sinks.emplace_back();

  const std::optional<std::string_view> clipRef = t.Decl("clip-path");
  const bool clipped = clipRef && !parseUrlID(*clipRef).empty();
  if (clipped) target_.rec->sinks.emplace_back();
  // A translucent element's layers gather apart, to be composited as one.
  const bool group = opacity < 1 && opacity > 0;
  if (group) {
    target_.rec->sinks.emplace_back();
    state_.groupAlpha *= opacity;
  }
  if (const auto iso = t.Decl("isolation"); (iso && *iso == "isolate") || opacity < 1) {
    isolated_ = svgIsolation{target_.layers, target_.rec->sinks.size(), target_.rec->sink().size()};
  }

  if (viewport) target_.rec->sinks.emplace_back();
  if (shape) drawShape(idx);
  else if (name == "text") drawText(idx);
  else if (name == "use") renderUse(idx);
  else renderChildren(idx);
  if (viewport) {
    std::vector<Layer> layers = std::move(target_.rec->sinks.back());
    target_.rec->sinks.pop_back();
    if (!stop_) clipToRegion(layers, *viewport);
    for (Layer& l : layers) target_.rec->sink().push_back(std::move(l));
  }
  if (group) {
    std::vector<Layer> layers = std::move(target_.rec->sinks.back());
    target_.rec->sinks.pop_back();
    if (!stop_) groupLayer(layers, opacity);
    for (Layer& l : layers) target_.rec->sink().push_back(std::move(l));
  }

  if (clipped) {
    pos_ = t.offset;
    endClip(*clipRef, idx);
  }
  if (splitMode != BlendMode::Normal) endBlend(splitMode, savedIsolated->start);

  state_ = saved;
  target_.rec->blend = savedBlend;
  isolated_ = savedIsolated;
  target_.width = savedW, target_.height = savedH, target_.diagonal = savedD;
  ctx.Pop();
  --depth_;
}

void svgParser::endClip(std::string_view clipRef, int idx) {
  std::vector<Layer> layers = std::move(target_.rec->sinks.back());
  target_.rec->sinks.pop_back();
  // Nothing drawn, nothing to clip: the region (a long text's glyphs,
  // each united with the rest) is not built for it.
  if (!stop_ && !layers.empty()) {
    if (std::optional<Path> region = clipRegion(clipRef, target_.ctx->DrawMatrix(0, 0), layers, idx)) {
      cutLayersTo(layers, FastBounds(*region), Identity);
      clipLayers(layers, *region);
    }
  }
  for (Layer& l : layers) target_.rec->sink().push_back(std::move(l));
}

void svgParser::endBlend(BlendMode mode, size_t backdropStart) {
  std::vector<Layer> layers = std::move(target_.rec->sinks.back());
  target_.rec->sinks.pop_back();
  std::vector<Layer>& sink = target_.rec->sink();
  if (!stop_ && backdropStart <= sink.size()) {
    std::vector<Layer> backdrop(sink.begin() + static_cast<std::ptrdiff_t>(backdropStart), sink.end());
    // On the document's own canvas nothing shows beyond its box: paths
    // reaching far out are cut to it before their areas are computed.
    if (target_.c.get() == root_) {
      const Rect box{0, 0, target_.c->W, target_.c->H};
      cutLayersTo(backdrop, box, Identity);
      cutLayersTo(layers, box, Identity);
    }
    splitBlend(layers, mode, backdrop);
  }
  for (Layer& l : layers) sink.push_back(std::move(l));
}

bool svgParser::clipsOverflow(const svgTag& t) const {
  std::optional<std::string_view> o = t.Decl("overflow");
  if (o && base::TrimASCIISpace(*o) == "inherit") o = inherited(t.parent, "overflow");
  if (!o) return true;
  const std::string_view v = base::TrimASCIISpace(*o);
  return v != "visible" && v != "auto";
}

Path svgParser::viewportRegion(double x, double y, double w, double h) {
  Path r = Rectangle(w, h);
  r.Translate(x, y);
  r.Transform(target_.ctx->DrawMatrix(0, 0));
  return r;
}

void svgParser::clipToRegion(std::vector<Layer>& layers, const Path& region) {
  // Most content lies inside its viewport: cut only when some layer may
  // reach out of it (strokes counted with room for their joins).
  const Rect box = FastBounds(region);
  bool inside = true;
  auto within = [&](const Layer& l) {
    Rect b = l.Bounds();
    if (l.path && l.style.HasStroke()) b = b.Expand(l.style.StrokeWidth * 4);
    return box.Expand(-Epsilon).Contains(b.Transform(l.m));
  };
  for (const Layer& l : layers) {
    if (l.group) {
      // A group's fallback layers, each as a layer of its own.
      std::vector<Layer> parts;
      appendFallback(parts, l, Identity);
      for (const Layer& p : parts) inside = inside && within(p);
    } else {
      inside = within(l);
    }
    if (!inside) break;
  }
  if (inside) return;
  cutLayersTo(layers, box, Identity);
  clipLayers(layers, region);
}

void svgParser::renderUse(int idx) {
  const svgTag& t = tags_[idx];
  std::string_view href = t.Attr("href");
  if (href.empty()) href = t.Attr("xlink:href");
  if (href.size() < 2 || href[0] != '#') return;
  const int target = lookup(href.substr(1));
  if (target < 0 || active_.count(target)) return;
  // A use may not draw one of its own ancestors.
  for (int p = idx; p >= 0; p = tags_[p].parent)
    if (p == target) return;
  Context& ctx = *target_.ctx;
  const double x = parseDimension(t.Attr("x"), target_.width);
  const double y = parseDimension(t.Attr("y"), target_.height);
  ctx.ComposeView(Identity.Translate(x, y));
  active_.insert(target);
  const svgTag& ref = tags_[target];
  if (ref.name == "symbol") {
    if (rendered(ref)) {
      ctx.Push();
      const svgState saved = state_;
      const double savedW = target_.width, savedH = target_.height, savedD = target_.diagonal;
      state_.alpha *= applyStyle(ref);
      const double w = length(t.Attr("width"), target_.width).value_or(target_.width);
      const double h = length(t.Attr("height"), target_.height).value_or(target_.height);
      std::optional<Path> viewport;
      if (clipsOverflow(ref) && w > 0 && h > 0) viewport = viewportRegion(0, 0, w, h);
      if (const auto vb = numberList(ref.Attr("viewBox")); vb && vb->size() == 4 && (*vb)[2] > 0 && (*vb)[3] > 0) {
        ctx.ComposeView(viewBoxTransform(vb->data(), 0, 0, w, h, ref.Attr("preserveAspectRatio")));
        target_.width = (*vb)[2];
        target_.height = (*vb)[3];
        target_.diagonal = std::sqrt((target_.width * target_.width + target_.height * target_.height) / 2);
      }
      if (viewport) target_.rec->sinks.emplace_back();
      if (w > 0 && h > 0) renderChildren(target);
      if (viewport) {
        std::vector<Layer> layers = std::move(target_.rec->sinks.back());
        target_.rec->sinks.pop_back();
        if (!stop_) clipToRegion(layers, *viewport);
        for (Layer& l : layers) target_.rec->sink().push_back(std::move(l));
      }
      state_ = saved;
      target_.width = savedW, target_.height = savedH, target_.diagonal = savedD;
      ctx.Pop();
    }
  } else {
    if (ref.name == "svg") useSize_ = svgUseSize{target, t.Attr("width"), t.Attr("height")};
    renderElement(target);
    useSize_.reset();
  }
  active_.erase(target);
}

}  // namespace folivant::canvas
