// Merging: pages of other documents appended with their annotations and
// form fields, and optional outline items for each appended document.
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "platform/pdf/document.h"
#include "platform/pdf/document_p.h"

namespace folivant::platform::pdf {
namespace {

// Adds an outline item at the end of the document outline.
void appendOutlineItem(QPDF& q, const std::string& title, QPDFObjectHandle page) {
  QPDFObjectHandle root = q.getRoot();
  QPDFObjectHandle outlines = root.getKey("/Outlines");
  if (!outlines.isDictionary()) {
    outlines = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 0 >>"));
    root.replaceKey("/Outlines", outlines);
  }
  QPDFObjectHandle dest = QPDFObjectHandle::newArray();
  dest.appendItem(page);
  dest.appendItem(QPDFObjectHandle::newName("/Fit"));
  QPDFObjectHandle item = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
  item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
  item.replaceKey("/Parent", outlines);
  item.replaceKey("/Dest", dest);
  QPDFObjectHandle last = outlines.getKey("/Last");
  if (last.isDictionary()) {
    last.replaceKey("/Next", item);
    item.replaceKey("/Prev", last);
  } else {
    outlines.replaceKey("/First", item);
  }
  outlines.replaceKey("/Last", item);
  long long count = outlines.getKey("/Count").isInteger() ? outlines.getKey("/Count").getIntValue() : 0;
  outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(count + 1));
}

// The catalog's OutputIntents of `from` copied into `to`, unless `to` has
// some already: the first part that names a printing condition names it
// for the whole merged file.
void adoptOutputIntents(QPDF& to, QPDF& from) {
  QPDFObjectHandle root = to.getRoot();
  if (root.getKey("/OutputIntents").isArray()) return;
  QPDFObjectHandle intents = from.getRoot().getKey("/OutputIntents");
  if (!intents.isArray() || intents.getArrayNItems() == 0) return;
  // The library copies indirect objects only: a direct intent (as some
  // writers put them in the catalog) is made indirect in `from` first.
  QPDFObjectHandle copied = QPDFObjectHandle::newArray();
  for (QPDFObjectHandle intent : intents.aitems()) {
    if (!intent.isDictionary()) continue;
    if (!intent.isIndirect()) intent = from.makeIndirectObject(intent);
    copied.appendItem(to.copyForeignObject(intent));
  }
  if (copied.getArrayNItems() > 0) root.replaceKey("/OutputIntents", copied);
}

}  // namespace

base::Status Document::AppendPages(Document& other, std::optional<std::string> outlineTitle) {
  return Catch([&]() -> base::Status {
    QPDF& to = *rep_->qpdf;
    QPDF& from = *other.rep_->qpdf;
    QPDFAcroFormDocumentHelper fromForms(from);
    QPDFAcroFormDocumentHelper toForms(to);
    const bool forms = fromForms.hasAcroForm();
    const std::vector<QPDFObjectHandle> pages = from.getAllPages();
    QPDFObjectHandle first;
    for (const QPDFObjectHandle& page : pages) {
      to.addPage(page, false);
      QPDFObjectHandle added = to.getAllPages().back();
      if (forms) toForms.fixCopiedAnnotations(added, page, fromForms);
      if (!first.isInitialized()) first = added;
    }
    if (outlineTitle && first.isInitialized()) appendOutlineItem(to, *outlineTitle, first);
    adoptOutputIntents(to, from);
    rep_->sources.push_back(other.rep_);
    return base::Ok();
  });
}

}  // namespace folivant::platform::pdf
