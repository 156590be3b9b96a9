// Links, named destinations and outlines.
//
// Links are annotations of the page they are added to. Anchors and outline
// entries are recorded with the index of the current page and written at
// Close, when every page has its object number: anchors as one destination
// object each, listed in the catalog's name tree sorted by name; outline
// entries as a tree built from their levels.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "canvas/pdfwriter/file_writer.h"

namespace folivant::canvas::pdfwriter {

void pdfPageWriter::AddLink(std::string_view target, double x0, double y0, double x1, double y1) {
  const double k = kPointsPerMM;
  Dict d;
  d.Set("Type", Name{"Annot"});
  d.Set("Subtype", Name{"Link"});
  d.Set("Border", Array{{Value(0), Value(0), Value(0)}});
  d.Set("Rect", Reals({x0 * k, y0 * k, x1 * k, y1 * k}));
  if (!target.empty() && target[0] == '#') {
    d.Set("Dest", String{std::string(target.substr(1))});
  } else {
    d.Set("Contents", String{std::string(target)});
    Dict action;
    action.Set("S", Name{"URI"});
    action.Set("URI", String{std::string(target)});
    d.Set("A", std::move(action));
  }
  annots.Add(std::move(d));
}

void pdfPageWriter::AddAnchor(std::string_view name, double x0, double y0, double x1, double y1) {
  pdf->anchors.push_back({static_cast<int64_t>(pdf->pages.size()), std::string(name),
                          Rect{x0, y0, x1, y1}});
}

void pdfPageWriter::AddOutline(std::string_view title, int level, double y) {
  // Entries are linked by 32-bit indexes; a document cannot hold more.
  if (pdf->outlines.size() >= static_cast<std::size_t>(INT32_MAX)) return;
  pdfOutline o;
  o.page = static_cast<int64_t>(pdf->pages.size());
  o.level = level;
  o.y = y;
  const std::string_view kept = title.substr(0, UINT32_MAX);
  o.titleSize = static_cast<uint32_t>(kept.size());
  pdf->outlineTitles.append(kept);
  pdf->outlines.push_back(o);
}

Array destinationFor(int64_t p, const Rect& r) {
  const double k = kPointsPerMM;
  Array a;
  a.Add(Ref{p});
  if (r.X0 == 0 && r.Y0 == 0 && r.X1 == 0 && r.Y1 == 0) {
    a.Add(Name{"Fit"});
  } else if (r.X0 == 0 && r.X1 == 0 && r.Y0 == r.Y1) {
    a.Add(Name{"FitH"}).Add(r.Y0 * k);
  } else if (r.Y0 == 0 && r.Y1 == 0 && r.X0 == r.X1) {
    a.Add(Name{"FitV"}).Add(r.X0 * k);
  } else if (r.X0 == r.X1 || r.Y0 == r.Y1) {
    a.Add(Name{"XYZ"}).Add(r.X0 * k).Add(r.Y0 * k).Add(0);
  } else {
    a.Add(Name{"FitR"}).Add(r.X0 * k).Add(r.Y0 * k).Add(r.X1 * k).Add(r.Y1 * k);
  }
  return a;
}

void pdfWriter::writeDestinations(Dict& catalog) {
  if (anchors.empty()) return;
  std::stable_sort(anchors.begin(), anchors.end(),
                   [](const pdfAnchor& a, const pdfAnchor& b) { return a.name < b.name; });
  Array names;
  for (const pdfAnchor& a : anchors) {
    Dict d;
    d.Set("D", destinationFor(pages[static_cast<size_t>(a.page)], a.rect));
    const int64_t num = writeObject(std::move(d));
    names.items.emplace_back(String{a.name});
    names.items.emplace_back(Ref{num});
  }
  Dict dests;
  dests.Set("Names", std::move(names));
  Dict nameDict;
  nameDict.Set("Dests", std::move(dests));
  catalog.Set("Names", std::move(nameDict));
}

OutlineTree buildOutlineTree(const std::deque<pdfOutline>& e) {
  OutlineTree tree;
  tree.links.resize(e.size());
  std::vector<int32_t> stack;
  auto at = [&](int32_t i) -> OutlineLinks& { return tree.links[static_cast<size_t>(i)]; };
  auto levelOf = [&](int32_t i) { return e[static_cast<size_t>(i)].level; };
  // Hands each entry's count down to the entry below it, top first.
  auto closeStack = [&] {
    for (size_t j = stack.size(); j-- > 1;) at(stack[j - 1]).count += at(stack[j]).count;
    stack.clear();
  };
  for (int32_t i = 0; i < static_cast<int32_t>(e.size()); ++i) {
    const int level = levelOf(i);
    if (level == 0) {
      closeStack();
      at(i).prev = static_cast<int32_t>(tree.last);
      if (tree.last != -1) at(static_cast<int32_t>(tree.last)).next = i;
      if (tree.first == -1) tree.first = i;
      stack.push_back(i);
      tree.last = i;
      ++tree.count;
      continue;
    }
    // Negative levels and levels that skip a step stay outside the tree.
    if (level < 0 || stack.empty() || level > levelOf(stack.back()) + 1) continue;
    while (levelOf(stack.back()) >= level) {
      const int32_t top = stack.back();
      stack.pop_back();
      at(stack.back()).count += at(top).count;
    }
    const int32_t t = stack.back();
    OutlineLinks& parent = at(t);
    at(i).parent = t;
    if (parent.first == -1) {
      parent.first = i;
    } else if (parent.last != -1) {
      at(i).prev = parent.last;
      at(parent.last).next = i;
    }
    parent.last = i;
    ++parent.count;
    stack.push_back(i);
    ++tree.count;
  }
  closeStack();
  return tree;
}

void pdfWriter::writeOutlines(Dict& catalog) {
  if (outlines.empty()) return;
  const OutlineTree tree = buildOutlineTree(outlines);
  // Entry j becomes object base + j + 1.
  const int64_t base = static_cast<int64_t>(objOffsets.size());
  auto ref = [&](int64_t i) { return Ref{base + i + 1}; };
  std::size_t titleAt = 0;
  for (std::size_t j = 0; j < outlines.size(); ++j) {
    const pdfOutline& o = outlines[j];
    const OutlineLinks& l = tree.links[j];
    const std::string_view title = std::string_view(outlineTitles).substr(titleAt, o.titleSize);
    titleAt += o.titleSize;
    Dict d;
    // A title is a text string shown to the reader: non-ASCII titles go in
    // UTF-16 like the information texts, or readers would show their UTF-8
    // bytes as single characters.
    d.Set("Title", String{pdfText(title)});
    Array dest;
    dest.Add(Ref{pages[static_cast<size_t>(o.page)]});
    if (o.y != 0 || std::isnan(o.y)) {
      dest.Add(Name{"FitH"}).Add(o.y * kPointsPerMM);
    } else {
      dest.Add(Name{"Fit"});
    }
    d.Set("Dest", std::move(dest));
    if (l.parent != -1) d.Set("Parent", ref(l.parent));
    if (l.prev != -1) d.Set("Prev", ref(l.prev));
    if (l.next != -1) d.Set("Next", ref(l.next));
    if (l.first != -1) d.Set("First", ref(l.first));
    if (l.last != -1) d.Set("Last", ref(l.last));
    if (l.count != 0) d.Set("Count", static_cast<int64_t>(l.count));
    writeObject(std::move(d));
  }
  if (tree.first == -1) return;
  Dict root;
  root.Set("Type", Name{"Outlines"});
  root.Set("First", ref(tree.first));
  root.Set("Last", ref(tree.last));
  root.Set("Count", tree.count);
  catalog.Set("Outlines", Ref{writeObject(std::move(root))});
}

}  // namespace folivant::canvas::pdfwriter
