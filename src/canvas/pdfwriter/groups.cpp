// Groups as transparency group forms (see page_writer.h).
#include <algorithm>
#include <cmath>

#include "canvas/pdfwriter/file_writer.h"
#include "canvas/pdfwriter/page_writer.h"

namespace folivant::canvas::pdfwriter {

void pdfPageWriter::BeginGroup(double opacity, const Rect& box) {
  if (textState.inTextObject) EndTextObject();
  // The group is painted, and its content starts, without a mask.
  clearMask();
  openGroup g;
  g.buf = std::move(buf);
  g.opacity = opacity;
  g.alpha = alpha;
  g.blend = blend;
  g.fill = fill;
  g.stroke = stroke;
  g.lineWidth = lineWidth;
  g.miterLimit = miterLimit;
  g.lineCap = lineCap;
  g.lineJoin = lineJoin;
  g.dashes = dashes;
  g.text = textState;
  g.box = box;
  openGroups_.push_back(std::move(g));
  buf.clear();
  // A transparency group's content starts with alpha 1 and blend mode
  // Normal; everything else is as where it is painted.
  alpha = 1;
  blend = BlendMode::Normal;
}

void pdfPageWriter::EndGroup() {
  if (openGroups_.empty()) return;
  if (textState.inTextObject) EndTextObject();
  openGroup g = std::move(openGroups_.back());
  openGroups_.pop_back();
  std::string content = std::move(buf);
  if (!content.empty() && content[0] == ' ') content.erase(0, 1);
  // The box within the page; the whole page when it is no number.
  Rect b{0, 0, width, height};
  if (std::isfinite(g.box.X0) && std::isfinite(g.box.Y0) && std::isfinite(g.box.X1) && std::isfinite(g.box.Y1)) {
    b = Rect{std::clamp(g.box.X0, 0.0, width), std::clamp(g.box.Y0, 0.0, height), std::clamp(g.box.X1, 0.0, width),
             std::clamp(g.box.Y1, 0.0, height)};
    if (b.X1 < b.X0) b.X1 = b.X0;
    if (b.Y1 < b.Y0) b.Y1 = b.Y0;
  }
  const std::string name = "G" + std::to_string(forms.size());
  forms.push_back(groupForm{std::move(content), b});

  buf = std::move(g.buf);
  fill = std::move(g.fill);
  stroke = std::move(g.stroke);
  lineWidth = g.lineWidth;
  miterLimit = g.miterLimit;
  lineCap = g.lineCap;
  lineJoin = g.lineJoin;
  dashes = std::move(g.dashes);
  textState = std::move(g.text);
  alpha = g.alpha;
  blend = g.blend;
  // The group itself is painted with Normal, whatever the last path before it.
  SetBlend(BlendMode::Normal);
  // A mask set inside the form ends with it.
  mask.clear();
  put(" q /");
  put(getOpacityGS(g.opacity));
  put(" gs /");
  put(name);
  put(" Do Q");
}

void pdfPageWriter::writeForms() {
  while (!openGroups_.empty()) EndGroup();
  // Before the groups: their forms share the page's final resources.
  writeMasks();
  if (forms.empty()) return;
  std::vector<int64_t> nums;
  nums.reserve(forms.size());
  if (resources.Find("XObject") == nullptr) resources.Set("XObject", Dict{});
  for (size_t i = 0; i < forms.size(); ++i) {
    nums.push_back(pdf->reserveObject());
    resources.Find("XObject")->As<Dict>()->Set("G" + std::to_string(i), Ref{nums.back()});
  }
  Dict group;
  group.Set("Type", Name{"Group"});
  group.Set("S", Name{"Transparency"});
  group.Set("I", true);
  group.Set("CS", Name{"DeviceRGB"});
  for (size_t i = 0; i < forms.size(); ++i) {
    const Rect& b = forms[i].box;
    Stream s;
    s.dict.Set("Type", Name{"XObject"});
    s.dict.Set("Subtype", Name{"Form"});
    s.dict.Set("BBox", Reals({b.X0, b.Y0, b.X1, b.Y1}));
    s.dict.Set("Group", Dict(group));
    s.dict.Set("Resources", Dict(resources));
    if (pdf->compress) s.dict.Set("Filter", Filter{"FlateDecode"});
    if (draft) {
      // Copied: a drafted page's memory stays with it (see writePage).
      s.data = forms[i].content;
      s.encoded = true;
    } else if (pdf->compress) {
      s.data = flateEncodeContent(forms[i].content);
      s.encoded = true;
    } else {
      s.data = std::move(forms[i].content);
    }
    pdf->writeReserved(nums[i], std::move(s));
  }
}

}  // namespace folivant::canvas::pdfwriter
