// Page boxes and page edits of a document.
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "platform/pdf/document.h"
#include "platform/pdf/document_p.h"

namespace folivant::platform::pdf {
base::Result<int> Document::PageCount() const {
  return Catch([&]() -> base::Result<int> { return static_cast<int>(rep_->qpdf->getAllPages().size()); });
}

// Counts pages by reading the tree's nodes through ObjectAsWritten, without making the library
// build its page list. The tree must be plain: references throughout, no node met twice. Anything
// else gives up the walk and leaves the count to PageCount. The count comes from the leaves found,
// not from any /Count entry.
base::Result<int> Document::PageCountWalked() const {
  auto walked = [&]() -> std::optional<int> {
    const std::optional<Ref> root = RootRef();
    if (!root) return std::nullopt;
    std::optional<Value> catalog = ObjectAsWritten(*root);
    if (!catalog) return std::nullopt;
    const Value* top = catalog->Find("Pages");
    if (top == nullptr || top->kind() != Value::Kind::Reference) return std::nullopt;
    // Every object met, packed: a node met twice is a loop or a shared
    // branch, a page met twice one the library copies; both are its to count
    // (and a loop must end the walk at once).
    auto key = [](Ref r) {
      // Object 5 generation 0 packs to 5 << 32. Going through uint32_t keeps a negative generation
      // from spreading its sign over the object number's half.
      return (static_cast<uint64_t>(static_cast<uint32_t>(r.Num)) << 32) | static_cast<uint32_t>(r.Gen);
    };
    std::unordered_set<uint64_t> met;
    std::vector<Value> open;  // the /Kids arrays still to walk
    int leaves = 0;
    // Reads the object `ref`: a node's kids join the walk, a page counts.
    auto visit = [&](Ref ref, bool isRoot) -> bool {
      if (!met.insert(key(ref)).second) return false;
      std::optional<Value> obj = ObjectAsWritten(ref);
      if (!obj || obj->kind() != Value::Kind::Dictionary) return false;
      auto kids = obj->Entries().find("Kids");
      // Nodes are told from pages by /Kids alone. A root without it is not accepted as a page, so
      // such a file falls back to PageCount.
      if (kids == obj->Entries().end()) {
        ++leaves;
        return !isRoot;
      }
      if (kids->second.kind() != Value::Kind::Array) return false;
      if (isRoot && obj->Find("Parent") != nullptr) return false;
      open.push_back(std::move(kids->second));
      return true;
    };
    if (!visit(top->AsRef(), true)) return std::nullopt;
    while (!open.empty()) {
      // Moved out before the pop, since visit pushes onto `open` and a reference into it could be
      // left dangling. Taking the last array first changes the order of the walk but not the
      // count.
      const Value kids = std::move(open.back());
      open.pop_back();
      for (const Value& kid : kids.Items()) {
        if (kid.kind() != Value::Kind::Reference || !visit(kid.AsRef(), false)) return std::nullopt;
      }
    }
    return leaves;
  };
  // An exception during the walk becomes an error here and is then treated like a walk that gave
  // up.
  auto n = Catch([&]() -> base::Result<std::optional<int>> { return walked(); });
  if (n && *n) return **n;
  return PageCount();
}

base::Result<std::vector<Ref>> Document::PageRefs() const {
  return Catch([&]() -> base::Result<std::vector<Ref>> {
    std::vector<Ref> out;
    for (const QPDFObjectHandle& page : rep_->qpdf->getAllPages()) {
      // A page without an object number still gets an entry, an empty Ref, so that index i stays
      // page i + 1.
      out.push_back(page.isIndirect() ? Ref{page.getObjectID(), page.getGeneration()} : Ref{});
    }
    return out;
  });
}

base::Result<std::vector<PageBoxes>> Document::Pages() const {
  return Catch([&]() -> base::Result<std::vector<PageBoxes>> {
    std::vector<PageBoxes> out;
    for (QPDFObjectHandle page : rep_->qpdf->getAllPages()) {
      QPDFPageObjectHelper ph(page);
      PageBoxes b;
      // getAttribute also finds values inherited from the page tree; false asks for no private
      // copy, as nothing is changed here. A page without a crop box gets none, not its media box.
      b.MediaBox = PageBoxOf(ph.getAttribute("/MediaBox", false));
      b.CropBox = PageBoxOf(ph.getAttribute("/CropBox", false));
      b.Rotation = PageRotationOf(ph.getAttribute("/Rotate", false));
      out.push_back(b);
    }
    return out;
  });
}

namespace {

// Turns page numbers, counted from 1, into handles, keeping order and repeats. One bad number
// fails the whole call, so callers resolve every page before they touch the first. The handles
// also keep naming the same pages after removals shift the numbers.
base::Result<std::vector<QPDFObjectHandle>> handlesOf(QPDF& q, const std::vector<int>& pages) {
  const std::vector<QPDFObjectHandle>& all = q.getAllPages();
  std::vector<QPDFObjectHandle> out;
  for (int n : pages) {
    if (n < 1 || static_cast<size_t>(n) > all.size()) {
      return base::Unexpected(base::Errorf("page %d is out of range 1..%d", n, static_cast<int>(all.size())));
    }
    out.push_back(all[static_cast<size_t>(n - 1)]);
  }
  return out;
}

}  // namespace

base::Status Document::RotatePages(const std::vector<int>& pages, int angle) {
  return Catch([&]() -> base::Status {
    if (angle % 90 != 0) return base::Unexpected(base::Errorf("rotation must be a multiple of 90, got %d", angle));
    FV_ASSIGN_OR_RETURN(std::vector<QPDFObjectHandle> handles, handlesOf(*rep_->qpdf, pages));
    for (QPDFObjectHandle& h : handles) {
      QPDFPageObjectHelper ph(h);
      const int current = PageRotationOf(ph.getAttribute("/Rotate", false));
      // The remainder takes the sign of the sum: 90 turned by -180 gives -90, which becomes 270.
      // The rotation is read afresh each time, so a page listed twice turns twice.
      int next = (current + angle) % 360;
      if (next < 0) next += 360;
      h.replaceKey("/Rotate", QPDFObjectHandle::newInteger(next));
    }
    return base::Ok();
  });
}

base::Status Document::RemovePages(const std::vector<int>& pages) {
  return Catch([&]() -> base::Status {
    FV_ASSIGN_OR_RETURN(std::vector<QPDFObjectHandle> handles, handlesOf(*rep_->qpdf, pages));
    std::set<QPDFObjGen> seen;
    for (QPDFObjectHandle& h : handles) {
      // removePage throws for a page no longer in the tree, so a repeated number must be skipped.
      if (!seen.insert(h.getObjGen()).second) continue;
      rep_->qpdf->removePage(h);
    }
    return base::Ok();
  });
}

// Rebuilds the document as the given sequence: {3, 1, 1} leaves page 3, page 1 and a copy of page
// 1. Pages not named are dropped from the tree.
base::Status Document::CollectPages(const std::vector<int>& sequence) {
  return Catch([&]() -> base::Status {
    QPDF& q = *rep_->qpdf;
    // Pages leave their place in the tree: inherited boxes, resources and
    // rotation move onto each page first.
    q.pushInheritedAttributesToPage();
    FV_ASSIGN_OR_RETURN(std::vector<QPDFObjectHandle> handles, handlesOf(q, sequence));
    // A copy, not a reference: removePage changes the library's own list while this loop runs.
    const std::vector<QPDFObjectHandle> before = q.getAllPages();
    for (const QPDFObjectHandle& h : before) q.removePage(h);
    std::set<QPDFObjGen> placed;
    for (QPDFObjectHandle h : handles) {
      if (!placed.insert(h.getObjGen()).second) {
        // A page object may sit in the tree once: a repeat is a copy.
        h = q.makeIndirectObject(h.shallowCopy());
      }
      // False adds the page at the end, so the pages land in the order of the sequence.
      q.addPage(h, false);
    }
    return base::Ok();
  });
}

base::Status Document::SetCropBox(const std::vector<int>& pages, const Box& box) {
  return Catch([&]() -> base::Status {
    FV_ASSIGN_OR_RETURN(std::vector<QPDFObjectHandle> handles, handlesOf(*rep_->qpdf, pages));
    for (QPDFObjectHandle& h : handles) {
      // Each page gets its own array, so a later edit to one page's box cannot reach another's.
      // Coordinates are written with two decimals: 595.276 becomes 595.28.
      QPDFObjectHandle arr = QPDFObjectHandle::newArray();
      for (double v : {box.X0, box.Y0, box.X1, box.Y1}) arr.appendItem(QPDFObjectHandle::newReal(v, 2));
      h.replaceKey("/CropBox", arr);
    }
    return base::Ok();
  });
}

}  // namespace folivant::platform::pdf
