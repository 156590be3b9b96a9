// Text frames of a page's merged text blocks, with their stories and
// character styles.
#include "pdf/import/page_nodes_p.h"

#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/fmt.h"
#include "base/utf8.h"
#include "pdf/import/embedded_fonts.h"
#include "pdf/import/text_blocks.h"
#include "pdf/content/debug_log.h"

namespace folivant::pdf::page_nodes_internal {

using document::Node;

namespace {

std::string cut60(const std::string& s) { return s.size() > 60 ? s.substr(0, 60) + "..." : s; }

}  // namespace

namespace {

// The layer of a block's frame: the page's, the layer of invisible text, or
// the one named for the layer, off, that the block was shown on.
document::CompactText frameLayer(document::Document& doc, const TextBlock& b, const document::CompactText& layer,
                                 const document::CompactText& hiddenLayer) {
  if (!b.OffLayer.empty()) return document::CompactText(offLayer(doc, b.OffLayer));
  return b.Invisible ? hiddenLayer : layer;
}

}  // namespace

// Each block's text is moved into its story, or freed, once its node is
// made: a page of large content does not hold its text twice.
void appendTextNodes(const PageNodeInputs& in, std::vector<TextBlock>& blocks, document::Document& doc,
                     PDFImportReport& report, const document::CompactText& layer, const document::CompactText& hiddenLayer,
                     std::vector<Node>& nodes) {
  // A font's family, BaseFont and style word, worked out once per page. The
  // family is shared by every style made with it.
  struct fontLook {
    document::SharedText family;
    std::string base, style;
  };
  std::unordered_map<std::string, fontLook> looks;
  const auto lookOf = [&](const std::string& fontName) -> const fontLook& {
    auto it = looks.find(fontName);
    if (it != looks.end()) return it->second;
    fontLook l;
    l.family = ResolveFontFamily(fontName, in.baseFonts);
    std::string embeddedStyle;
    if (in.embeddedFonts != nullptr) {
      if (const importedEmbeddedFont* f = in.embeddedFonts->Find(fontName)) {
        l.family = f->family;
        embeddedStyle = f->style;
      }
    }
    if (in.baseFonts != nullptr) {
      if (auto b = in.baseFonts->find(fontName); b != in.baseFonts->end()) l.base = b->second;
    }
    l.style = embeddedStyle.empty() ? FontStyleFromName(l.base) : embeddedStyle;
    return looks.emplace(fontName, std::move(l)).first->second;
  };
  // A style name ("PDF Import <family> <size>pt") per family and size, shared
  // by the styles that bear it.
  std::map<std::string, document::SharedText, std::less<>> names;
  const auto nameOf = [&](const document::SharedText& family, double size) -> const document::SharedText& {
    std::string name = base::Sprintf("PDF Import %s %.0fpt", family.view(), size);
    auto it = names.find(name);
    if (it != names.end()) return it->second;
    document::SharedText shared(name);
    return names.emplace(std::move(name), std::move(shared)).first->second;
  };
  SharedStyleBodies ownBodies;
  SharedStyleBodies& bodies = in.styleBodies != nullptr ? *in.styleBodies : ownBodies;
  std::string bodyKey;
  for (size_t t = 0; t < blocks.size(); ++t) {
    TextBlock& b = blocks[t];
    if (base::TrimSpace(b.Text).empty()) continue;
    // One character style per run: the block's, then one per span.
    std::string family, baseName, style;
    const double size = EffectiveFontSize(b);
    auto styleFor = [&](const std::string& fontName, double fontSize, double shift, bool hasColor, double r,
                        double g, double bl) {
      const fontLook& look = lookOf(fontName);
      const document::SharedText& fam = look.family;
      const std::string& base = look.base;
      const std::string& st = look.style;
      const double sz = fontSize > 0 && std::isfinite(fontSize) ? fontSize : 12;
      document::CharacterStyle cs;
      cs.id = document::GenerateID("charstyle");
      const std::optional<double> tracking = TrackingEm1000(&b);
      // What decides the body (the name comes from the family and size),
      // as bytes: equal keys make equal bodies.
      bodyKey.assign(fam.view());
      bodyKey += '\0';
      bodyKey += st;
      bodyKey += '\0';
      const auto put = [&](double v) { bodyKey.append(reinterpret_cast<const char*>(&v), sizeof v); };
      put(sz);
      put(shift);
      bodyKey += tracking ? 'T' : '-';
      if (tracking) put(*tracking);
      bodyKey += hasColor ? 'C' : '-';
      if (hasColor) put(r), put(g), put(bl);
      auto made = bodies.find(bodyKey);
      if (made == bodies.end()) {
        document::CharacterStyleBody body;
        body.name = nameOf(fam, sz);
        document::CharAttrs& a = body.attrs;
        a.font_family = fam;
        a.font_size = sz;
        if (st != "normal") a.font_style = st;
        if (tracking) a.tracking = *tracking;
        if (hasColor) a.fill_color = document::ColorRGB(r, g, bl);
        if (shift != 0) a.baseline_shift = shift;
        made = bodies.emplace(bodyKey, document::CowBoxed<document::CharacterStyleBody>(std::move(body))).first;
      }
      cs.body = std::as_const(made->second);
      if (family.empty()) family = fam, baseName = base, style = st;
      // The style's key and the run's style_ref share the id's buffer.
      document::SharedText id = cs.id;
      doc.character_styles.insert_or_assign(id, std::move(cs));
      return id;
    };

    document::Story story;
    story.id = document::GenerateID("story");
    document::Paragraph para;
    // Made in place: the story's one paragraph and its run need no blocks.
    document::SmallList<document::Run>& runs = para.runs.emplace();
    const size_t firstEnd = b.Spans.empty() ? b.Text.size() : std::min(b.Spans[0].Start, b.Text.size());
    const document::SharedText firstStyle = styleFor(b.FontName, size, 0, b.HasColor, b.FillR, b.FillG, b.FillB);
    // The usual block in one style takes the block's text itself, below.
    const bool wholeText = firstEnd == b.Text.size();
    if (firstEnd > 0) {
      runs.push_back(document::Run{wholeText ? std::string() : b.Text.substr(0, firstEnd), firstStyle, std::nullopt});
    }
    for (size_t k = 0; k < b.Spans.size(); ++k) {
      const TextStyleSpan& sp = b.Spans[k];
      const size_t from = std::min(sp.Start, b.Text.size());
      const size_t to = k + 1 < b.Spans.size() ? std::min(b.Spans[k + 1].Start, b.Text.size()) : b.Text.size();
      if (to <= from) continue;
      runs.push_back(document::Run{b.Text.substr(from, to - from),
                                   styleFor(sp.FontName, sp.FontSize, sp.Shift, sp.HasColor, sp.FillR, sp.FillG,
                                            sp.FillB),
                                   std::nullopt});
    }
    story.paragraphs.emplace().push_back(std::move(para));
    // The story's key and the frame's story_ref share the id's buffer.
    const document::SharedText storyID = story.id;

    Node n = document::NewNode(document::kNodeTextFrame, frameLayer(doc, b, layer, hiddenLayer));
    n.name = truncateName(b.Text, 30);
    n.z_index = b.Order;
    // Carried unchanged, 0 included: text drawn fully transparent ("ca 0")
    // must not become visible text on the page.
    n.opacity = b.Opacity;
    if (!b.BlendMode.empty()) n.blend_mode = b.BlendMode;
    const TextBounds tb = TextBlockBounds(b, in.width);
    n.bounds = {tb.X, tb.Y, tb.W, tb.H};
    setRotation(n, b.Rotation);
    document::TextFrameData tf;
    tf.geometry = n.bounds;
    tf.story_ref = storyID;
    tf.shear_x = b.ShearX;
    tf.columns = 1;
    // One buffer for the word, shared by every frame.
    static const document::SharedText kTop(document::kVerticalAlignTop);
    tf.vertical_align = kTop;
    n.text_frame = std::move(tf);
    DebugLog("[PDF Import]   TextBlock[%d]: font=%q (base=%q) resolved=%q size=%.1fpt style=%q",
             static_cast<int64_t>(t), b.FontName, baseName, family, size, style);
    DebugLog("[PDF Import]     pos=(%.1f, %.1f) bounds=(%.1f, %.1f, %.1f, %.1f) rot=%.2f text=%q", b.X, b.Y, tb.X,
             tb.Y, tb.W, tb.H, b.Rotation, cut60(b.Text));
    if (b.HasColor) DebugLog("[PDF Import]     color=rgb(%.2f, %.2f, %.2f)", b.FillR, b.FillG, b.FillB);
    if (wholeText && firstEnd > 0) story.paragraphs->front().runs->front().text = std::move(b.Text);
    doc.stories.insert_or_assign(storyID, std::move(story));
    std::string().swap(b.Text);
    std::vector<TextStyleSpan>().swap(b.Spans);
    std::vector<TextGap>().swap(b.Gaps);
    nodes.push_back(std::move(n));
    ++report.TextsExtracted;
  }
}

namespace {

// The id of the document's hidden, unprinted layer `name`, added when the
// first text for it comes.
std::string hiddenLayerNamed(document::Document& doc, std::string_view name) {
  if (!doc.layers) doc.layers.emplace();
  for (const document::Layer& l : *doc.layers) {
    if (l.name == name && !l.visible) return l.id;
  }
  document::Layer l = document::NewLayer(std::string(name));
  l.visible = false;
  l.printable = false;
  doc.layers->push_back(l);
  return l.id;
}

}  // namespace

std::string invisibleTextLayer(document::Document& doc) { return hiddenLayerNamed(doc, kInvisibleTextLayer); }

std::string offLayer(document::Document& doc, std::string_view name) { return hiddenLayerNamed(doc, name); }

}  // namespace folivant::pdf::page_nodes_internal
