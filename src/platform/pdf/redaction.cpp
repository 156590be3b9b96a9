/*
 * Edits a PDF held by qpdf: it reads decoded content, adds rewritten copies of forms and images,
 * swaps page content, cuts annotations and structure text, and writes the result. The shared state
 * is Rep, with the document, its pages and a growing list of resource dictionaries that callers
 * address by index, called scopes. PageScope and BeginFormCopy hand out scopes, and the copy,
 * lookup and NoteUnused calls take them. DropUnusedXObjects judges by the page content as it
 * stands, so new content has to be in place before it runs; Write comes last.
 */
#include "platform/pdf/redaction.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

#include "base/bytes.h"
#include "platform/pdf/document_p.h"
#include "platform/pdf/inline_image_names.h"

namespace folivant::platform::pdf {

namespace {

using QOH = QPDFObjectHandle;

// Collects bytes up to a limit.
class BoundedSink final : public Pipeline {
 public:
  // The null next pipeline makes this the end of the chain.
  explicit BoundedSink(std::size_t limit) : Pipeline("redaction", nullptr), limit_(limit) {}
  void write(unsigned char const* data, size_t len) override {
    // Accepted writes keep out_ within limit_, so the subtraction cannot wrap, whereas adding len
    // to the size could. With a limit of 10 and 8 bytes held, 2 more fit and 3 throw before
    // anything is appended.
    if (len > limit_ - out_.size()) throw std::length_error("decoded stream exceeds its limit");
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  // Moves the bytes out, so the sink is meant to be read once, at the end.
  std::string take() { return std::move(out_); }

 private:
  std::size_t limit_;
  std::string out_;
};

// Asks qpdf to undo lossy filters such as DCT as well. A false return becomes an exception, so
// bytes that were not decoded are not passed on as content.
std::string decodeAll(QOH stream, std::size_t limit) {
  BoundedSink sink(limit);
  if (!stream.pipeStreamData(&sink, 0, qpdf_dl_all, false, false))
    throw std::runtime_error("stream data does not decode");
  return sink.take();
}

// A missing entry and one of the wrong type both come back as the null object, so callers need a
// single isNull test.
QOH xobjectDict(QOH resources) {
  if (!resources.isDictionary()) return QOH::newNull();
  QOH x = resources.getKey("/XObject");
  return x.isDictionary() ? x : QOH::newNull();
}

// Direct objects have no number of their own and would compare equal to one another, so both sides
// must be indirect.
bool sameObject(QOH a, QOH b) { return a.isIndirect() && b.isIndirect() && a.getObjGen() == b.getObjGen(); }

std::set<std::string> namesIn(std::string_view content) {
  // Every "/Name" in the content; a name that only looks like one (inside a
  // string) keeps an entry, which errs on the side of keeping.
  std::set<std::string> names;
  const size_t n = content.size();
  for (size_t i = 0; i < n; ++i) {
    if (content[i] != '/') continue;
    size_t j = i + 1;
    while (j < n) {
      // Unsigned, so that bytes from 0x80 up belong to the name; as negative chars they would pass
      // the c <= ' ' test and end it.
      unsigned char c = static_cast<unsigned char>(content[j]);
      if (c <= ' ' || c == '/' || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' ||
          c == '{' || c == '}' || c == '%')
        break;
      ++j;
    }
    if (j > i + 1) names.insert(std::string(content.substr(i + 1, j - i - 1)));
    // The loop's ++i then lands on the byte that ended the name, so in "/A/B" the second slash is
    // seen and both A and B are found.
    i = j - 1;
  }
  return names;
}

// Inline-image names come with their slash ("/BPC"); the table has none.
std::string fullKey(const std::string& k) {
  if (k.empty() || k[0] != '/') return k;
  // Long key names let later code look up /Filter or /Width without knowing the short forms.
  return "/" + std::string(InlineImageKeyName(std::string_view(k).substr(1)));
}

QOH fullFilterName(QOH f) {
  if (f.isName()) {
    const std::string name = f.getName();
    if (name.empty() || name[0] != '/') return f;
    std::string_view full = InlineImageFilterName(std::string_view(name).substr(1));
    return full == std::string_view(name).substr(1) ? f : QOH::newName("/" + std::string(full));
  }
  if (f.isArray()) {
    std::vector<QOH> items;
    // A filter chain applies in order, so the items keep theirs.
    for (QOH i : f.aitems()) items.push_back(fullFilterName(i));
    return QOH::newArray(items);
  }
  return f;
}

QOH parseInlineDict(std::string_view dictText) {
  // The text comes without the surrounding brackets, which are added so that it parses as an
  // ordinary dictionary.
  QOH d = QOH::parse("<<" + std::string(dictText) + ">>", "inline image");
  if (!d.isDictionary()) throw std::runtime_error("inline image dictionary is not readable");
  QOH full = QOH::newDictionary();
  for (auto& [k, v] : d.ditems()) {
    std::string key = fullKey(k);
    // Only filter values are expanded; a short colour space name stays as written.
    full.replaceKey(key, key == "/Filter" ? fullFilterName(v) : v);
  }
  return full;
}

// Removes `node` from the array under `key` of `holder`; true when found.
bool removeFromArray(QOH holder, const char* key, QOH node) {
  QOH arr = holder.getKey(key);
  if (!arr.isArray()) return false;
  bool found = false;
  std::vector<QOH> keep;
  for (QOH item : arr.aitems()) {
    if (sameObject(item, node)) found = true;
    else keep.push_back(item);
  }
  // A new array is stored in the holder instead of changing the old one. Handles to the old array
  // do not see the change, so callers fetch the key again.
  if (found) holder.replaceKey(key, QOH::newArray(keep));
  return found;
}

// Unlinks a deleted widget from the field tree: from its field's Kids (or
// from Fields when it is the field itself); a field left without kids goes
// too, with its value, up the tree.
void unlinkWidget(QPDF& q, QOH annot) {
  QOH acro = q.getRoot().getKey("/AcroForm");
  if (!acro.isDictionary()) return;
  removeFromArray(acro, "/CO", annot);
  QOH node = annot;
  // The bound ends the climb when /Parent links form a circle.
  for (int guard = 0; guard < 64; ++guard) {
    QOH parent = node.getKey("/Parent");
    if (parent.isDictionary()) {
      removeFromArray(parent, "/Kids", node);
      // Read after the removal, which may have replaced the array. If kids remain, the field is
      // still in use and the climb stops. If the last one went, the field itself becomes the node
      // to remove from its own parent.
      QOH kids = parent.getKey("/Kids");
      if (kids.isArray() && kids.getArrayNItems() > 0) return;
      removeFromArray(acro, "/CO", parent);
      node = parent;
      continue;
    }
    // A node without a parent is a root of the field tree, listed in /Fields. A field with one
    // widget ends here: the widget leaves /Kids, the list is empty, and the field goes.
    removeFromArray(acro, "/Fields", node);
    return;
  }
}

// The logical structure names annotations through object references: those
// of deleted annotations are cut, so nothing reaches them any more.
void unlinkFromStructure(QPDF& q, const std::vector<QOH>& removed) {
  QOH root = q.getRoot().getKey("/StructTreeRoot");
  if (!root.isDictionary() || removed.empty()) return;
  std::set<QPDFObjGen> gone;
  // Direct annotations have no object number to compare by and are left out.
  for (QOH a : removed)
    if (a.isIndirect()) gone.insert(a.getObjGen());
  std::set<QPDFObjGen> seen;
  // An explicit stack instead of recursion, so a deep tree does not use up the call stack.
  std::vector<QOH> todo = {root};
  // Bounded: a damaged tree may be huge or cyclic.
  for (int visits = 0; !todo.empty() && visits < 1000000; ++visits) {
    QOH node = todo.back();
    todo.pop_back();
    // Each indirect node is handled once, which also ends cycles.
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
    if (node.isArray()) {
      for (QOH item : node.aitems()) todo.push_back(item);
      continue;
    }
    if (!node.isDictionary()) continue;
    QOH obj = node.getKey("/Obj");
    // Only the link to the annotation is cut; the node that held it stays in the tree.
    if (obj.isIndirect() && gone.count(obj.getObjGen())) node.removeKey("/Obj");
    // /K leads through the elements, while /ParentTree with /Nums and /Kids leads through the
    // number tree that points back at them. Numbers met in these arrays are pushed too and dropped
    // by the dictionary test above.
    for (const char* k : {"/K", "/ParentTree", "/Nums", "/Kids"}) {
      QOH v = node.getKey(k);
      if (v.isArray() || v.isDictionary()) todo.push_back(v);
    }
  }
}

}  // namespace

struct RedactionEditor::Rep {
  // Members are initialised in the order they are declared, so doc must stay above q. The
  // reference is taken through doc because d has been moved from by then.
  explicit Rep(std::shared_ptr<Document::Rep> d) : doc(std::move(d)), q(*doc->qpdf) {}
  std::shared_ptr<Document::Rep> doc;  // holds the bytes and the library document
  QPDF& q;
  // Filled once when the editor is made and not resized later, which keeps the pointers from
  // page() valid.
  std::vector<QPDFPageObjectHelper> pages;
  // The index is the handle given to callers. Entries are not removed, so a scope number stays
  // valid as long as the editor does. The handles refer to the live dictionaries, so changes made
  // through one reach the document.
  std::vector<QOH> scopes;
  std::map<int, int> counters;  // copies per indirect XObject dictionary
  // Written by NoteUnused and read by DropUnusedXObjects; FinishFormCopy erases the records of the
  // copy it settles.
  struct Unused {
    QOH resources;
    std::string category;
    std::set<std::string> names;
  };
  std::vector<Unused> unused;

  base::Result<QPDFPageObjectHelper*> page(int n) {
    // Pages count from 1. The test for n < 1 comes first so that the cast does not see a negative
    // number.
    if (n < 1 || static_cast<size_t>(n) > pages.size()) return base::Unexpected(base::Errorf("page %d out of range", n));
    return &pages[static_cast<size_t>(n - 1)];
  }
  base::Result<QOH> scope(int s) {
    if (s < 0 || static_cast<size_t>(s) >= scopes.size()) return base::Unexpected(base::Error("unknown resource scope"));
    return scopes[static_cast<size_t>(s)];
  }
  int addScope(QOH r) {
    scopes.push_back(r);
    return static_cast<int>(scopes.size() - 1);
  }
  // A fresh "<name>Rdct<n>" in the XObject dictionary.
  std::string freshName(QOH xobjects, std::string_view name) {
    int scratch = 0;
    // The reference lets the count live on between calls for an indirect dictionary, so earlier
    // names are not tried again. A direct dictionary has no number to count under and starts from
    // 1 each time. If Im1Rdct1 is taken, Im1 gives Im1Rdct2.
    int& counter = xobjects.isIndirect() ? counters[xobjects.getObjectID()] : scratch;
    for (;;) {
      std::string n = std::string(name) + "Rdct" + std::to_string(++counter);
      if (!xobjects.hasKey("/" + n)) return n;
    }
  }
};

RedactionEditor::RedactionEditor(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}
// Moves and destructor are defined here, where Rep is a complete type, as unique_ptr needs to
// delete it.
RedactionEditor::RedactionEditor(RedactionEditor&&) noexcept = default;
RedactionEditor& RedactionEditor::operator=(RedactionEditor&&) noexcept = default;
RedactionEditor::~RedactionEditor() = default;

base::Result<RedactionEditor> RedactionEditor::FromBytes(std::string_view data) {
  return Catch([&]() -> base::Result<RedactionEditor> {
    auto doc = std::make_shared<Document::Rep>();
    // qpdf reads from the buffer it is given without copying it, so the bytes are stored beside
    // the qpdf object and live as long as it does.
    doc->data.assign(data);
    doc->qpdf = NewQuietQPDF();
    doc->qpdf->processMemoryFile("redaction input", doc->data.data(), doc->data.size());
    auto rep = std::make_unique<Rep>(std::move(doc));
    rep->pages = QPDFPageDocumentHelper(rep->q).getAllPages();
    return RedactionEditor(std::move(rep));
  });
}

// Shares the document's state instead of copying it: the edits made here change the document
// passed in, despite the const.
base::Result<RedactionEditor> RedactionEditor::Edit(const Document& doc) {
  return Catch([&]() -> base::Result<RedactionEditor> {
    auto rep = std::make_unique<Rep>(doc.rep_);
    rep->pages = QPDFPageDocumentHelper(rep->q).getAllPages();
    return RedactionEditor(std::move(rep));
  });
}

base::Result<int> RedactionEditor::PageCount() const { return static_cast<int>(rep_->pages.size()); }

base::Result<std::string> RedactionEditor::PageContent(int n, std::size_t limit) {
  return Catch([&]() -> base::Result<std::string> {
    FV_ASSIGN_OR_RETURN(QPDFPageObjectHelper * page, rep_->page(n));
    // A page without /Contents is a valid empty page, not an error.
    if (page->getObjectHandle().getKey("/Contents").isNull()) return std::string();
    BoundedSink sink(limit);
    page->pipeContents(&sink);
    return sink.take();
  });
}

// Makes sure the page has a resource dictionary of its own before handing it out, since entries
// added to an inherited one would reach the other pages below that node.
base::Result<int> RedactionEditor::PageScope(int n) {
  return Catch([&]() -> base::Result<int> {
    FV_ASSIGN_OR_RETURN(QPDFPageObjectHelper * page, rep_->page(n));
    QOH dict = page->getObjectHandle();
    QOH own = dict.getKey("/Resources");
    if (!own.isDictionary()) {
      QOH inherited = page->getAttribute("/Resources", false);
      // The copy is shallow: an indirect dictionary inside it, such as /XObject, is still shared
      // with other pages. DropUnusedXObjects therefore compares the inner dictionaries too.
      dict.replaceKey("/Resources", inherited.isDictionary() ? inherited.shallowCopy() : QOH::newDictionary());
      own = dict.getKey("/Resources");
    }
    return rep_->addScope(own);
  });
}

base::Result<std::string> RedactionEditor::DecodeAll(Ref ref, std::size_t limit) {
  return Catch([&]() -> base::Result<std::string> {
    QOH s = rep_->q.getObject(ref.Num, ref.Gen);
    if (!s.isStream()) return base::Unexpected(base::Error("not a stream"));
    return decodeAll(s, limit);
  });
}

// The name is given without its slash. An unknown scope, a missing name and an entry that is no
// stream all give nullopt.
std::optional<Ref> RedactionEditor::XObjectRef(int scope, std::string_view name) {
  auto s = rep_->scope(scope);
  if (!s) return std::nullopt;
  QOH x = xobjectDict(*s);
  if (x.isNull()) return std::nullopt;
  QOH v = x.getKey("/" + std::string(name));
  if (!v.isStream() || !v.isIndirect()) return std::nullopt;
  return Ref{v.getObjectID(), v.getGeneration()};
}

// First half of copying a form: prepares a private resource dictionary as a new scope, in which
// nested forms and images can be replaced. Nothing in the document points to it until
// FinishFormCopy attaches it.
base::Result<int> RedactionEditor::BeginFormCopy(int scope, std::string_view name) {
  return Catch([&]() -> base::Result<int> {
    FV_ASSIGN_OR_RETURN(QOH resources, rep_->scope(scope));
    QOH x = xobjectDict(resources);
    QOH form = x.isNull() ? QOH::newNull() : x.getKey("/" + std::string(name));
    if (!form.isStream()) return base::Unexpected(base::Error("form is no stream"));
    QOH own = form.getDict().getKey("/Resources");
    // A form without resources draws with those of the content that calls it, so the copy starts
    // from these.
    QOH source = own.isDictionary() ? own : resources;
    QOH copy = source.isDictionary() ? source.shallowCopy() : QOH::newDictionary();
    QOH sx = source.isDictionary() ? source.getKey("/XObject") : QOH::newNull();
    // The outer copy still shares an indirect /XObject dictionary with its source. Copying it
    // separately keeps new names, and the removals in FinishFormCopy, out of the original form.
    if (sx.isDictionary()) copy.replaceKey("/XObject", sx.shallowCopy());
    return rep_->addScope(copy);
  });
}

// Second half: builds the new form from the rewritten content and the scope BeginFormCopy gave.
// The original stays under its old name, because other content may still draw it; the caller has
// to use the returned name in the content that should show the copy.
base::Result<std::string> RedactionEditor::FinishFormCopy(int scope, std::string_view name, int copyScope,
                                                          std::string_view content) {
  return Catch([&]() -> base::Result<std::string> {
    FV_ASSIGN_OR_RETURN(QOH resources, rep_->scope(scope));
    FV_ASSIGN_OR_RETURN(QOH copyRes, rep_->scope(copyScope));
    QOH xobjects = xobjectDict(resources);
    QOH form = xobjects.isNull() ? QOH::newNull() : xobjects.getKey("/" + std::string(name));
    if (!form.isStream()) return base::Unexpected(base::Error("form is no stream"));
    QOH cx = copyRes.getKey("/XObject");
    if (cx.isDictionary()) {
      std::set<std::string> used = namesIn(content);
      // Entries the new content does not name are dropped, so the originals it no longer draws
      // cannot be reached through the copy. getKeys returns its own set, so removing while looping
      // is fine. substr(1) takes off the slash.
      for (const std::string& k : cx.getKeys())
        if (!used.count(k.substr(1))) cx.removeKey(k);
    }
    // The copy's own resources are settled here.
    std::erase_if(rep_->unused, [&](const Rep::Unused& u) { return u.resources.isSameObjectAs(copyRes); });
    QOH copy = QOH::newStream(&rep_->q, std::string(content));
    QOH cd = copy.getDict();
    for (auto& [key, v] : form.getDict().ditems()) {
      // The first three describe the old encoded data and would not fit the plain content;
      // /Resources is set below. Entries such as /BBox and /Matrix carry over.
      if (key == "/Filter" || key == "/DecodeParms" || key == "/Length" || key == "/Resources") continue;
      cd.replaceKey(key, v);
    }
    cd.replaceKey("/Resources", copyRes);
    QOH ref = rep_->q.makeIndirectObject(copy);
    std::string fresh = rep_->freshName(xobjects, name);
    xobjects.replaceKey("/" + fresh, ref);
    return fresh;
  });
}

// Since the copy keeps entries such as /Width and /ColorSpace but loses its filter, the data has
// to be decoded samples matching them. The returned name follows the same rule as for forms.
base::Result<std::string> RedactionEditor::AddImageCopy(int scope, std::string_view name, std::string data,
                                                        std::optional<std::string> maskData) {
  return Catch([&]() -> base::Result<std::string> {
    FV_ASSIGN_OR_RETURN(QOH resources, rep_->scope(scope));
    QOH xobjects = xobjectDict(resources);
    QOH img = xobjects.isNull() ? QOH::newNull() : xobjects.getKey("/" + std::string(name));
    if (!img.isStream()) return base::Unexpected(base::Error("image is no stream"));
    auto copyOf = [&](QOH src, std::string bytes) {
      QOH c = QOH::newStream(&rep_->q, std::move(bytes));
      QOH cd = c.getDict();
      for (auto& [key, v] : src.getDict().ditems()) {
        if (key == "/Filter" || key == "/DecodeParms" || key == "/Length" || key == "/Metadata") continue;
        cd.replaceKey(key, v);
      }
      return c;
    };
    QOH copy = copyOf(img, std::move(data));
    QOH cd = copy.getDict();
    for (const char* key : {"/SMask", "/Mask"}) {
      // /Mask may also be an array of colour ranges, which holds no picture data and is kept as
      // copied.
      QOH m = cd.getKey(key);
      if (!m.isStream()) continue;
      // Keeping the old mask would leave its unchanged picture reachable from the copy. The error
      // comes before the copy is entered under a name, so the resources are unchanged.
      if (!maskData) return base::Unexpected(base::Error("the image's mask was not rewritten"));
      cd.replaceKey(key, rep_->q.makeIndirectObject(copyOf(m, *maskData)));
    }
    QOH ref = rep_->q.makeIndirectObject(copy);
    std::string fresh = rep_->freshName(xobjects, name);
    xobjects.replaceKey("/" + fresh, ref);
    return fresh;
  });
}

base::Result<Value> RedactionEditor::InlineImageDict(std::string_view dictText) {
  return Catch([&]() -> base::Result<Value> { return ToValue(parseInlineDict(dictText), 0); });
}

base::Result<std::string> RedactionEditor::DecodeInline(std::string_view dictText, std::string_view data,
                                                        std::size_t limit) {
  return Catch([&]() -> base::Result<std::string> {
    QOH dict = parseInlineDict(dictText);
    // A temporary stream that no other object refers to; it exists so that qpdf's filters can run
    // over inline data.
    QOH s = QOH::newStream(&rep_->q, std::string(data));
    for (const char* k : {"/Filter", "/DecodeParms", "/Width", "/Height"}) {
      QOH v = dict.getKey(k);
      if (!v.isNull()) s.getDict().replaceKey(k, v);
    }
    return decodeAll(s, limit);
  });
}

QPDFObjectHandle ParseInlineImageDict(std::string_view dictText) { return parseInlineDict(dictText); }

// Points the page at one new stream, whether it had a single stream or an array. The old streams
// are not altered, so another page that shares them keeps its content.
void ReplacePageContentOf(QPDF& q, QPDFObjectHandle page, std::string_view content) {
  QOH stream = QOH::newStream(&q, std::string(content));
  page.replaceKey("/Contents", q.makeIndirectObject(stream));
}

base::Status RedactionEditor::ReplacePageContent(int n, std::string_view content) {
  return Catch([&]() -> base::Status {
    FV_ASSIGN_OR_RETURN(QPDFPageObjectHelper * page, rep_->page(n));
    ReplacePageContentOf(rep_->q, page->getObjectHandle(), content);
    return base::Ok();
  });
}

base::Status RedactionEditor::StripThumbnail(int n) {
  return Catch([&]() -> base::Status {
    FV_ASSIGN_OR_RETURN(QPDFPageObjectHelper * page, rep_->page(n));
    // The stored preview would go on showing the page as it was before the edits.
    page->getObjectHandle().removeKey("/Thumb");
    return base::Ok();
  });
}

// Asks hit about each annotation's rectangle and removes those it accepts, then cleans up what
// else refers to them. An annotation without a usable /Rect is kept. The count returned includes
// pop-ups removed with their parents.
base::Result<int> RedactionEditor::RemoveAnnotations(int n, const std::function<bool(const Box&)>& hit) {
  return Catch([&]() -> base::Result<int> {
    FV_ASSIGN_OR_RETURN(QPDFPageObjectHelper * page, rep_->page(n));
    QOH dict = page->getObjectHandle();
    QOH annots = dict.getKey("/Annots");
    if (!annots.isArray() || annots.getArrayNItems() == 0) return 0;
    std::vector<QOH> removed, keep;
    for (QOH a : annots.aitems()) {
      bool gone = false;
      QOH rect = a.isDictionary() ? a.getKey("/Rect") : QOH::newNull();
      if (rect.isArray() && rect.getArrayNItems() >= 4) {
        double v[4];
        for (int i = 0; i < 4; ++i) {
          QOH item = rect.getArrayItem(i);
          v[i] = item.isNumber() ? item.getNumericValue() : 0;
        }
        // The stored corners may come in either order: [100 200 50 20] is passed on as 50, 20,
        // 100, 200.
        gone = hit(Box{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])});
      }
      (gone ? removed : keep).push_back(a);
    }
    if (removed.empty()) return 0;
    // A pop-up whose parent went goes with it.
    std::vector<QOH> rest;
    for (QOH a : keep) {
      bool orphan = false;
      if (a.isDictionary()) {
        QOH sub = a.getKey("/Subtype");
        if (sub.isName() && sub.getName() == "/Popup")
          for (QOH r : removed)
            if (sameObject(a.getKey("/Parent"), r)) orphan = true;
      }
      (orphan ? removed : rest).push_back(a);
    }
    for (QOH a : removed) {
      QOH sub = a.getKey("/Subtype");
      // Form fields are also reachable from /AcroForm, so taking them off the page alone would
      // leave the field and its value in the file.
      if ((sub.isName() && sub.getName() == "/Widget") || a.hasKey("/FT") || a.hasKey("/Parent")) {
        unlinkWidget(rep_->q, a);
        // XFA data repeats every field's value outside the field tree.
        QOH acro = rep_->q.getRoot().getKey("/AcroForm");
        if (acro.isDictionary()) acro.removeKey("/XFA");
      }
    }
    unlinkFromStructure(rep_->q, removed);
    if (rest.empty()) dict.removeKey("/Annots");
    else dict.replaceKey("/Annots", QOH::newArray(rest));
    return static_cast<int>(removed.size());
  });
}

// Removes replacement and alternate text that describes marked content taken from the page. It
// follows the structure tree down from the root, carrying the page that applies and the chain of
// elements above.
base::Status RedactionEditor::DropStructureText(int n, const std::set<int>& mcids) {
  return Catch([&]() -> base::Status {
    FV_ASSIGN_OR_RETURN(QPDFPageObjectHelper * page, rep_->page(n));
    QOH root = rep_->q.getRoot().getKey("/StructTreeRoot");
    if (mcids.empty() || !root.isDictionary()) return base::Ok();
    const QPDFObjGen pageGen = page->getObjectHandle().getObjGen();
    std::set<QPDFObjGen> seen;
    int visits = 0;
    std::vector<QOH> chain;  // the element and its ancestors
    // Depth-first, bounded in depth and visits: a damaged tree may be huge
    // or cyclic.
    std::function<void(QOH, QOH)> visit = [&](QOH node, QOH pg) {
      if (++visits > 1000000 || chain.size() > 256) return;
      // Stops at an indirect node already met, so shared or circular links are followed once.
      if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return;
      if (node.isArray()) {
        for (QOH item : node.aitems()) visit(item, pg);
        return;
      }
      auto hit = [&](QOH mcid, QOH where) {
        // An MCID no int holds is none of the removed ones (2^32 + 5 is not 5).
        if (!mcid.isInteger() || !base::FitsIn<int>(mcid.getIntValue()) ||
            !mcids.count(static_cast<int>(mcid.getIntValue()))) {
          return;
        }
        // Marked-content numbers are unique only within a page, so the same number on another page
        // must not match.
        if (!where.isIndirect() || where.getObjGen() != pageGen) return;
        // The text of an outer element can cover the removed content too, so the whole chain loses
        // it. With 3 removed and the path Sect, Figure, 3, both Sect and Figure are cleared.
        for (QOH e : chain) {
          e.removeKey("/Alt");
          e.removeKey("/ActualText");
        }
      };
      // A bare number is marked content on the page inherited from the elements above.
      if (node.isInteger()) {
        hit(node, pg);
        return;
      }
      if (!node.isDictionary()) return;
      QOH type = node.getKey("/Type");
      if (type.isName() && type.getName() == "/MCR") {
        QOH where = node.getKey("/Pg");
        // A marked-content reference into a form's stream is not the page's.
        if (node.hasKey("/Stm")) return;
        // The reference's own /Pg wins over the inherited page.
        hit(node.getKey("/MCID"), where.isNull() ? pg : where);
        return;
      }
      if (type.isName() && type.getName() == "/OBJR") return;
      QOH own = node.getKey("/Pg");
      // Pushed before the kids and popped after them, so the chain holds just the path to the
      // current node.
      chain.push_back(node);
      visit(node.getKey("/K"), own.isNull() ? pg : own);
      chain.pop_back();
    };
    visit(root.getKey("/K"), QOH::newNull());
    return base::Ok();
  });
}

// Only takes a note; nothing is removed until DropUnusedXObjects has looked at the pages. An
// unknown scope is ignored without an error.
void RedactionEditor::NoteUnused(int scope, std::string_view category, const std::set<std::string>& names) {
  auto s = rep_->scope(scope);
  if (!s || names.empty() || !s->isDictionary()) return;
  rep_->unused.push_back({*s, std::string(category), names});
}

// Removes noted names from their dictionaries unless a page that shares the dictionary still
// mentions them. If Im1 and Im2 are noted and another page with the same resources draws Im2, only
// Im1 goes. Names that were not noted are left alone.
base::Status RedactionEditor::DropUnusedXObjects(std::size_t limit) {
  return Catch([&]() -> base::Status {
    // Caches the names per page, since several records may lead to the same page and decoding is
    // costly. An empty optional marks a page whose content could not be read.
    std::map<size_t, std::optional<std::set<std::string>>> pageNames;
    auto namesOfPage = [&](size_t i) -> const std::optional<std::set<std::string>>& {
      auto it = pageNames.find(i);
      if (it != pageNames.end()) return it->second;
      auto content = PageContent(static_cast<int>(i + 1), limit);
      // Unreadable content may name anything: none means "keep all".
      return pageNames[i] = content ? std::optional(namesIn(*content)) : std::nullopt;
    };
    for (auto& [resources, category, names] : rep_->unused) {
      QOH x = resources.getKey("/" + category);
      if (!x.isDictionary()) continue;
      bool keepAll = false;
      QOH forms = xobjectDict(resources);
      std::map<std::string, QOH> formEntries;
      if (forms.isDictionary()) formEntries = forms.getDictAsMap();
      for (auto& [k, v] : formEntries) {
        // Such a form's content is not scanned here, so its presence keeps the whole record.
        if (!v.isStream()) continue;
        QOH sub = v.getDict().getKey("/Subtype");
        // A form without resources of its own draws with these.
        if (sub.isName() && sub.getName() == "/Form" && !v.getDict().getKey("/Resources").isDictionary())
          keepAll = true;
      }
      if (keepAll) continue;
      std::set<std::string> used;
      for (size_t i = 0; i < rep_->pages.size() && !keepAll; ++i) {
        QOH pr = rep_->pages[i].getObjectHandle().getKey("/Resources");
        if (!pr.isDictionary()) pr = rep_->pages[i].getAttribute("/Resources", false);
        if (!pr.isDictionary()) continue;
        // Two tests, as a direct dictionary can be recognised only by handle and an indirect one
        // also by object number.
        bool same = pr.isSameObjectAs(resources) || sameObject(pr, resources);
        QOH px = pr.getKey("/" + category);
        // Pages with separate resource dictionaries may still share the inner one, and removing a
        // name there affects them all.
        if (!same && px.isDictionary() && (px.isSameObjectAs(x) || sameObject(px, x))) same = true;
        if (!same) continue;
        const auto& n = namesOfPage(i);
        if (!n) keepAll = true;
        else used.insert(n->begin(), n->end());
      }
      if (keepAll) continue;
      for (const std::string& n : names)
        if (!used.count(n)) x.removeKey("/" + n);
    }
    return base::Ok();
  });
}

base::Result<std::string> RedactionEditor::Write() {
  return Catch([&]() -> base::Result<std::string> {
    PrepareTrailerForWrite(rep_->q);
    QPDFWriter w(rep_->q);
    w.setOutputMemory();
    w.setCompressStreams(true);
    // Streams added by the edits hold plain bytes; this has them compressed on the way out.
    w.setStreamDataMode(qpdf_s_compress);
    w.write();
    // getBuffer hands over ownership, so the result goes straight into a unique_ptr.
    std::unique_ptr<Buffer> buf(w.getBuffer());
    return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
  });
}

}  // namespace folivant::platform::pdf
