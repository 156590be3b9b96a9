// The SVG reader's document walk: the root viewport, opening and closing
// elements with their saved state, styling from sheets and attributes, and
// the positioned errors.
#include "canvas/svg/svg_reader.h"

#include <cmath>
#include <istream>
#include <iterator>
#include <sstream>

#include "canvas/geom/stroke.h"
#include "canvas/svg/svg_parser_p.h"

namespace folivant::canvas {

SVGResult ParseSVG(std::string_view data) {
  svgParser p(data);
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
  const SourcePosition pos = Locate(data_, z_.Offset());
  err_ = base::Errorf("%w on line %d and column %d\n%s", msg, pos.line, pos.column, pos.context);
}

void svgParser::fatal(const base::Error& msg) {
  record(msg, true);
  stop_ = true;
}

// ---- the walk -----------------------------------------------------------------------

namespace {

std::string unquote(std::string_view raw) {
  if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
    if (raw.size() >= 2 && raw.back() == raw.front()) return std::string(raw.substr(1, raw.size() - 2));
    return std::string(raw.substr(1));  // cut short by the end of input
  }
  return std::string(raw);
}

}  // namespace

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
          attrs[name] = unquote(z_.AttrVal());
          names.push_back(std::move(name));
        }
        break;
      case XMLToken::StartTagCloseVoid:
        return true;
      default:  // the tag's ">", or the end of input
        return false;
    }
  }
}

bool svgParser::readStyle() {
  if (z_.Next() != XMLToken::Text) return false;
  ParseStyleSheet(z_.Text(), cssRules_);
  // Up to and including the style element's end tag, so text or a CDATA
  // section after the sheet cannot close an element of the document.
  while (true) {
    const XMLToken t = z_.Next();
    if (t == XMLToken::EndTag || t == XMLToken::Error) break;
  }
  return true;
}

SVGResult svgParser::Run() {
  SVGResult result;
  bool rooted = false;
  auto finish = [&](std::optional<base::Error> err) {
    if (rooted) result.canvas = std::move(*target_.c);
    result.err = std::move(err);
    return std::move(result);
  };
  while (!stop_) {
    const XMLToken tt = z_.Next();
    if (tt == XMLToken::Error) {
      if (z_.AtEOF()) break;
      fatal(base::Error(z_.Err()));
      break;
    }
    switch (tt) {
      case XMLToken::StartTag: {
        const std::string name(z_.Text());
        std::vector<std::string> names;
        std::map<std::string, std::string, std::less<>> attrs;
        const bool selfClosing = readAttributes(names, attrs);
        if (!rooted) {
          if (name != "svg") return finish(base::Error("expected SVG tag"));
          const auto get = [&](std::string_view k) {
            const auto it = attrs.find(k);
            return it == attrs.end() ? std::string_view{} : std::string_view(it->second);
          };
          const ViewBox vb = parseViewBox(get("width"), get("height"), get("viewBox"));
          initTarget(vb.w, vb.h, vb.vb);
          rooted = true;
        } else if (name == "style") {
          // An empty element (<style/>) holds no sheet either.
          if (selfClosing || !readStyle()) return finish(base::Error("bad style tag"));
          break;
        } else if (name == "defs") {
          if (!selfClosing) parseDefs();
          break;
        }
        push(name, attrs);
        if (stop_) break;
        setStyling(names, attrs);
        if (stop_) break;
        drawShape(name, attrs);
        applyDefs();
        if (selfClosing) pop();
        break;
      }
      case XMLToken::EndTag:
        pop();
        break;
      case XMLToken::Text:
        if (!elemStack_.empty() && elemStack_.back().tag == "text") drawText(z_.Text());
        break;
      default:
        break;
    }
  }
  if (stop_ || err_) return finish(err_);
  if (!rooted) return finish(base::Error("expected SVG tag"));
  Canvas& c = *target_.c;
  if (c.W == 0 || c.H == 0) c.Fit(0);
  return finish(std::nullopt);
}

// ---- the target and the element stack ----------------------------------------------

void svgParser::initTarget(double W, double H, const double* viewBox) {
  svgCanvas t;
  t.c = std::make_unique<Canvas>(W, H);
  t.rec = std::make_unique<svgRecorder>(*t.c);
  t.ctx = std::make_unique<Context>(*t.rec);
  t.width = W * 96 / 25.4;
  t.height = H * 96 / 25.4;
  t.diagonal = std::sqrt((t.width * t.width + t.height * t.height) / 2);
  t.ctx->SetCoordSystem(OriginTopLeft);
  t.ctx->SetStrokeJoiner(std::make_shared<MiterJoiner>(BevelJoin(), 4.0));
  if (viewBox && viewBox[2] > 0 && viewBox[3] > 0) {
    t.ctx->SetView(Identity.Scale(W / viewBox[2], H / viewBox[3]).Translate(-viewBox[0], -viewBox[1]));
  }
  target_ = std::move(t);
  state_ = svgState{};
}

void svgParser::push(std::string_view tag,
                     const std::map<std::string, std::string, std::less<>>& attrs) {
  if (elemStack_.size() >= kMaxSVGDepth) {
    fatal(base::Error(kSVGTooDeep));
    return;
  }
  target_.ctx->Push();
  stateStack_.push_back(state_);
  svgElem e;
  e.tag = std::string(tag);
  if (const auto it = attrs.find("id"); it != attrs.end()) e.id = it->second;
  e.attrs = attrs;
  elemStack_.push_back(std::move(e));
}

void svgParser::pop() {
  if (stateStack_.empty()) {
    record(base::Error("invalid SVG"), true);
    return;
  }
  elemStack_.pop_back();
  state_ = std::move(stateStack_.back());
  stateStack_.pop_back();
  target_.ctx->Pop();
}

// ---- styling ---------------------------------------------------------------------------

void svgParser::setStyling(const std::vector<std::string>& names,
                           const std::map<std::string, std::string, std::less<>>& attrs) {
  for (const cssRule& rule : cssRules_) {
    if (AppliesTo(rule, elemStack_, &selectorWork_)) {
      for (const cssProperty& p : rule.props) setAttribute(p.key, p.val);
    }
    if (selectorWork_ > kMaxSVGSelectorWork) {
      fatal(base::Error(kSVGTooMuchStyle));
      return;
    }
  }
  for (const std::string& name : names) {
    const std::string& val = attrs.at(name);
    if (name == "style") {
      for (const cssProperty& p : ParseStyleAttribute(val)) setAttribute(p.key, p.val);
    } else {
      setAttribute(name, val);
    }
  }
}

void svgParser::activate(const std::string& prop, std::string_view val) {
  const std::string id = parseUrlID(val);
  const auto it = defs_.find(id);
  if (it == defs_.end()) {
    activeDefs_.erase(prop);
  } else {
    activeDefs_[prop] = it->second;
  }
}

void svgParser::setAttribute(std::string_view key, std::string_view val) {
  Context& ctx = *target_.ctx;
  if (key == "fill" || key == "stroke") {
    const std::string prop(key);
    Paint paint;
    if (!parseUrlID(val).empty()) {
      activate(prop, val);
      paint = Paint::FromColor(RGBA{0, 0, 0, 255});
    } else {
      // A later colour replaces an earlier reference of the same element.
      activeDefs_.erase(prop);
      if (val != "none") paint = Paint::FromColor(parseColor(val));
    }
    if (key == "fill") ctx.SetFill(paint);
    else ctx.SetStroke(paint);
  } else if (key == "color") {
    state_.currentColor = parseColor(val);
  } else if (key == "font-size") {
    state_.fontSize = parseDimension(val, target_.height);
  } else if (key == "font-family") {
    state_.fontFamily = std::string(val);
  } else if (key == "text-anchor") {
    state_.textAnchor = std::string(val);
  } else if (key == "transform") {
    ctx.ComposeView(parseTransform(val));
  } else if (key == "stroke-width") {
    ctx.SetStrokeWidth(parseDimension(val, target_.diagonal));
  } else if (key == "stroke-linecap") {
    if (val == "butt") ctx.SetStrokeCapper(ButtCap());
    else if (val == "round") ctx.SetStrokeCapper(RoundCap());
    else if (val == "square") ctx.SetStrokeCapper(SquareCap());
  } else if (key == "stroke-linejoin") {
    if (val == "arcs") ctx.SetStrokeJoiner(ArcsJoin());
    else if (val == "bevel") ctx.SetStrokeJoiner(BevelJoin());
    else if (val == "miter") ctx.SetStrokeJoiner(std::make_shared<MiterJoiner>(BevelJoin(), state_.strokeMiterLimit));
    else if (val == "miter-clip") ctx.SetStrokeJoiner(std::make_shared<MiterJoiner>(nullptr, state_.strokeMiterLimit));
    else if (val == "round") ctx.SetStrokeJoiner(RoundJoin());
  } else if (key == "stroke-miterlimit") {
    state_.strokeMiterLimit = parseDimension(val, target_.diagonal);
    const Joiner* j = ctx.CurrentStyle().StrokeJoiner.get();
    if (const auto* mj = dynamic_cast<const MiterJoiner*>(j)) {
      ctx.SetStrokeJoiner(std::make_shared<MiterJoiner>(mj->GapJoiner, state_.strokeMiterLimit));
    }
  } else if (key == "stroke-dasharray") {
    state_.dashes = val == "none" ? std::vector<double>{} : parsePoints(val);
  } else if (key == "stroke-dashoffset") {
    state_.dashOffset = parseDimension(val, target_.diagonal);
  } else if (key == "marker-start" || key == "marker-mid" || key == "marker-end") {
    if (!parseUrlID(val).empty()) activate(std::string(key), val);
  }
}

// ---- definitions applied to the element's layer ----------------------------------------

bool svgParser::addLayers(size_t n) {
  if (target_.layers + n > kMaxSVGLayers) {
    fatal(base::Error(kSVGTooManyLayers));
    return false;
  }
  target_.layers += n;
  return true;
}

void svgParser::applyDefs() {
  std::vector<Layer> pending = std::move(target_.rec->pending);
  target_.rec->pending.clear();
  auto defs = std::move(activeDefs_);
  activeDefs_.clear();
  if (pending.empty()) return;
  if (!addLayers(pending.size())) return;
  Layer& l = pending.front();
  for (const char* prop : {"fill", "stroke"}) {
    if (const auto it = defs.find(prop); it != defs.end()) applyPaintDef(*it->second, prop, l);
  }
  for (Layer& p : pending) target_.c->RenderPath(*p.path, p.style, p.m);
  for (const char* prop : {"marker-start", "marker-mid", "marker-end"}) {
    if (const auto it = defs.find(prop); it != defs.end() && !stop_) placeMarker(*it->second, prop, l);
  }
}

}  // namespace folivant::canvas
