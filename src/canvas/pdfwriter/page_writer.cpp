// The page writer: content buffer, colours and the finished page object.
#include "canvas/pdfwriter/page_writer.h"

#include "canvas/geom/format.h"
#include "canvas/pdfwriter/file_writer.h"

namespace folivant::canvas::pdfwriter {

pdfPageWriter::pdfPageWriter(pdfWriter* w, double wd, double ht) : pdf(w), width(wd), height(ht) {}

uint16_t draftCodes::Get(uint16_t glyph) {
  if (base != nullptr) {
    if (const int id = base->Find(glyph); id >= 0) return static_cast<uint16_t>(id);
  } else if (glyph == 0) {
    return 0;
  }
  if (auto it = added.find(glyph); it != added.end()) return it->second;
  // As the document's own list would number it, when nothing else is added
  // there first (checked when the page is placed).
  const auto id = static_cast<uint16_t>(baseSize + addedList.size());
  addedList.push_back(glyph);
  added.emplace(glyph, id);
  return id;
}

void pdfPageWriter::num(double v) {
  buf += ' ';
  AppendDec(buf, v);
}

void pdfPageWriter::openContent() {
  num(kPointsPerMM);
  num(0);
  num(0);
  num(kPointsPerMM);
  num(0);
  num(0);
  put(" cm");
}

namespace {

// Every operator group starts with a space; the stream itself does not.
std::string_view contentOf(const std::string& buf) {
  std::string_view v = buf;
  if (!v.empty() && v[0] == ' ') v.remove_prefix(1);
  return v;
}

}  // namespace

void pdfPageWriter::finishDraft() {
  while (InGroup()) EndGroup();
  if (draft->compress) {
    for (groupForm& f : forms) f.content = flateEncodeContent(f.content);
  }
  draft->content = draft->compress ? flateEncodeContent(contentOf(buf)) : std::string(contentOf(buf));
  buf.clear();
  buf.shrink_to_fit();
}

int64_t pdfPageWriter::writePage(int64_t parent) {
  writeForms();
  Stream s;
  if (pdf->compress) s.dict.Set("Filter", Filter{"FlateDecode"});
  if (draft) {
    // Copied, not taken: the drafted page and what it holds are freed by
    // the thread that drafted it (PDF::TakeWrittenPages).
    s.data = draft->content;
    s.encoded = true;
  } else if (pdf->compress) {
    s.data = flateEncodeContent(contentOf(buf));
    s.encoded = true;
  } else {
    s.data = contentOf(buf);
  }
  const int64_t contents = pdf->writeObject(std::move(s));

  const double k = kPointsPerMM;
  Dict group;
  group.Set("Type", Name{"Group"});
  group.Set("S", Name{"Transparency"});
  group.Set("I", true);
  group.Set("CS", Name{"DeviceRGB"});
  Dict d;
  d.Set("Type", Name{"Page"});
  d.Set("Parent", Ref{parent});
  d.Set("MediaBox", Reals({0, 0, width * k, height * k}));
  if (draft) {
    d.Set("Resources", Dict(resources));
  } else {
    d.Set("Resources", std::move(resources));
  }
  d.Set("Group", std::move(group));
  d.Set("Contents", Ref{contents});
  if (!annots.items.empty()) d.Set("Annots", std::move(annots));
  return pdf->writeObject(std::move(d));
}

std::array<double, 3> unpremultiply(RGBA c) {
  // A transparent colour has no colour of its own; black keeps the
  // operands finite.
  if (c.A == 0) return {0, 0, 0};
  const double a = c.A / 255.0;
  return {(c.R / 255.0) / a, (c.G / 255.0) / a, (c.B / 255.0) / a};
}

void pdfPageWriter::SetFill(const Paint& p, const Matrix& view) { setPaint(p, view, false); }
void pdfPageWriter::SetStroke(const Paint& p, const Matrix& view) { setPaint(p, view, true); }

namespace {

// The opacity every stop of a gradient has, else 1.
double sharedStopAlpha(const Gradient& g) {
  const auto* stops = dynamic_cast<const Grad*>(&g);
  if (stops == nullptr || stops->Len() == 0) return 1.0;
  const uint8_t a = stops->Stops()[0].Color.A;
  for (const Stop& s : stops->Stops())
    if (s.Color.A != a) return 1.0;
  return a / 255.0;
}

}  // namespace

bool stopsDifferInAlpha(const Gradient& g) {
  const auto* stops = dynamic_cast<const Grad*>(&g);
  if (stops == nullptr || stops->Len() == 0) return false;
  const uint8_t a = stops->Stops()[0].Color.A;
  for (const Stop& s : stops->Stops())
    if (s.Color.A != a) return true;
  return false;
}

void pdfPageWriter::setPaint(const Paint& p0, const Matrix& view, bool isStroke) {
  Paint& remembered = isStroke ? stroke : fill;
  const Paint p = normalizePaint(p0);
  if (p.Pattern) {
    // Hatches are drawn as geometry by RenderPath; nothing to select.
    remembered = p;
    return;
  }
  if (p.Gradient) {
    // A shading carries no opacity of its own: one its stops all share
    // (a translucent element's gradient) is the state's; stops of
    // different opacities paint through a soft mask of their opacities.
    if (stopsDifferInAlpha(*p.Gradient)) {
      const std::string m = getMask(*p.Gradient, view);
      setAlphaOnly(1.0);
      if (mask != m) {
        put(" /");
        put(m);
        put(" gs");
        mask = m;
      }
    } else {
      SetAlpha(sharedStopAlpha(*p.Gradient));
    }
    const std::string name = getPattern(*p.Gradient, view);
    put(isStroke ? " /Pattern CS /" : " /Pattern cs /");
    put(name);
    put(isStroke ? " SCN" : " scn");
    remembered = p;
    return;
  }
  if (p.Equal(remembered)) {
    // The colour stands, but the opacity is one state for fill and stroke
    // alike: the other paint, or a gradient, may have changed it since.
    // Setting it also ends a gradient's mask.
    SetAlpha(p.Color.A / 255.0);
    return;
  }
  const auto [r, g, b] = unpremultiply(p.Color);
  if (p.Color.R == p.Color.G && p.Color.G == p.Color.B) {
    num(r);
    put(isStroke ? " G" : " g");
  } else {
    num(r);
    num(g);
    num(b);
    put(isStroke ? " RG" : " rg");
  }
  SetAlpha(p.Color.A / 255.0);
  remembered = p;
}

}  // namespace folivant::canvas::pdfwriter
