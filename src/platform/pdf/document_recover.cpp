// Opening with recovery (ReadOptions::Recover): what a viewer shows of a
// damaged or partly locked file. Every step runs only when the plain open
// (or the part of the document it concerns) failed, so a sound file is read
// exactly as without recovery.
#include <qpdf/QPDFExc.hh>

#include <map>
#include <set>

#include "platform/pdf/document.h"
#include "platform/pdf/document_p.h"

namespace folivant::platform::pdf {

namespace {

// A byte that ends a name token.
bool endsName(unsigned char c) {
  switch (c) {
    case ' ': case '\t': case '\r': case '\n': case '\f': case '\0':
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
      return true;
    default: return false;
  }
}

// `data` with every /Encrypt key renamed (same length, so the offsets of
// the cross-reference table stay right): the library then reads the file
// as unencrypted. Only used when strings and streams are not encrypted.
std::string withoutEncryptKey(std::string data) {
  static constexpr std::string_view kKey = "/Encrypt";
  for (size_t at = data.find(kKey); at != std::string::npos; at = data.find(kKey, at + kKey.size())) {
    const size_t end = at + kKey.size();
    if (end < data.size() && !endsName(static_cast<unsigned char>(data[end]))) continue;
    data[end - 1] = 'X';
  }
  return data;
}

// The crypt filter name `key` of an encryption dictionary is the identity
// (absent means the identity).
bool identityFilter(QPDFObjectHandle enc, const char* key) {
  QPDFObjectHandle f = enc.getKey(key);
  return f.isNull() || f.isNameAndEquals("/Identity");
}

std::shared_ptr<Document::Rep> openMemory(std::string data, std::string_view name) {
  auto rep = std::make_shared<Document::Rep>();
  rep->data = std::move(data);
  rep->qpdf = NewQuietQPDF();
  const std::string description(name);
  rep->qpdf->processMemoryFile(description.c_str(), rep->data.data(), rep->data.size(), nullptr);
  return rep;
}

// The document read without its encryption when that covers only embedded
// files (crypt filters of version 4 or later, strings and streams under the
// identity filter); null otherwise.
std::shared_ptr<Document::Rep> openAttachmentLocked(std::string data, std::string_view name) {
  try {
    auto rep = openMemory(withoutEncryptKey(std::move(data)), name);
    QPDFObjectHandle enc = rep->qpdf->getTrailer().getKey("/EncrypX");
    if (!enc.isDictionary()) return nullptr;
    QPDFObjectHandle v = enc.getKey("/V");
    if (!v.isInteger() || v.getIntValue() < 4) return nullptr;
    if (!identityFilter(enc, "/StmF") || !identityFilter(enc, "/StrF")) return nullptr;
    rep->repairs.push_back("the embedded files are encrypted and were not read");
    return rep;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// A trailer without a usable /Root gets the catalog found among the objects.
void findCatalog(Document::Rep& rep) {
  QPDF& q = *rep.qpdf;
  QPDFObjectHandle trailer = q.getTrailer();
  QPDFObjectHandle root = trailer.getKey("/Root");
  if (root.isDictionary() && root.getKey("/Pages").isDictionary()) return;
  for (QPDFObjectHandle obj : q.getAllObjects()) {
    if (obj.isDictionary() && obj.getKey("/Type").isNameAndEquals("/Catalog") &&
        obj.getKey("/Pages").isDictionary()) {
      trailer.replaceKey("/Root", obj);
      rep.repairs.push_back("the catalog was found among the file's objects");
      return;
    }
  }
}

// The attributes a page inherits from the nodes above it.
constexpr const char* kInherited[] = {"/Resources", "/MediaBox", "/CropBox", "/Rotate"};

// Collects the pages below `node` in order, each node visited once, the
// attributes inherited along the way pushed down to the pages.
void collectPages(QPDFObjectHandle node, std::map<std::string, QPDFObjectHandle> inherited, int depth,
                  std::set<QPDFObjGen>& visited, std::vector<QPDFObjectHandle>& pages) {
  if (depth > kMaxPageTreeDepth || !node.isDictionary()) return;
  if (node.isIndirect() && !visited.insert(node.getObjGen()).second) return;
  QPDFObjectHandle kids = node.getKey("/Kids");
  if (!kids.isArray()) {
    for (const auto& [key, value] : inherited) {
      if (!node.hasKey(key)) node.replaceKey(key, value);
    }
    pages.push_back(node);
    return;
  }
  for (const char* key : kInherited) {
    if (node.hasKey(key) && !node.getKey(key).isNull()) inherited.insert_or_assign(key, node.getKey(key));
  }
  for (QPDFObjectHandle kid : kids.aitems()) collectPages(kid, inherited, depth + 1, visited, pages);
}

// A page tree the library cannot walk (a node leading back to an ancestor)
// is rebuilt flat: the root node's kids are the pages met, each once.
void flattenPageTree(Document::Rep& rep) {
  QPDF& q = *rep.qpdf;
  try {
    (void)q.getAllPages();
    return;
  } catch (const std::exception&) {
  }
  QPDFObjectHandle root = q.getTrailer().getKey("/Root");
  if (!root.isDictionary()) return;
  QPDFObjectHandle tree = root.getKey("/Pages");
  if (!tree.isDictionary() || !tree.getKey("/Kids").isArray()) return;
  std::set<QPDFObjGen> visited;
  std::vector<QPDFObjectHandle> pages;
  if (tree.isIndirect()) visited.insert(tree.getObjGen());
  std::map<std::string, QPDFObjectHandle> inherited;
  for (const char* key : kInherited) {
    if (tree.hasKey(key) && !tree.getKey(key).isNull()) inherited.emplace(key, tree.getKey(key));
  }
  for (QPDFObjectHandle kid : tree.getKey("/Kids").aitems()) collectPages(kid, inherited, 1, visited, pages);
  for (QPDFObjectHandle& page : pages) page.replaceKey("/Parent", tree);
  tree.replaceKey("/Kids", QPDFObjectHandle::newArray(pages));
  tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
  q.updateAllPagesCache();
  rep.repairs.push_back("the page tree has loops; each page is read once");
}

}  // namespace

base::Error LibraryError(const std::exception& e) {
  if (const auto* q = dynamic_cast<const QPDFExc*>(&e); q != nullptr && q->getErrorCode() == qpdf_e_password) {
    return base::Error(e.what(), {ErrPasswordRequired});
  }
  return base::Error(e.what());
}

base::Result<std::shared_ptr<Document::Rep>> RecoverOpen(const std::function<base::Result<std::string>()>& bytes,
                                                         std::string_view name, std::shared_ptr<Document::Rep> opened,
                                                         const std::optional<base::Error>& first) {
  bool rebuilt = false;
  if (!opened) {
    FV_ASSIGN_OR_RETURN(std::string data, bytes());
    if (first && base::Is(*first, ErrPasswordRequired)) {
      opened = openAttachmentLocked(std::move(data), name);
      if (!opened) return base::Unexpected(*first);
    } else {
      // The library rebuilds the cross-reference table by scanning the
      // objects when the pointer to it leads nowhere; the empty trailer
      // appended lets that rebuild succeed where the file's own trailer is
      // lost (the catalog is then found among the objects, below).
      data += "\ntrailer\n<< >>\nstartxref\n0\n%%EOF\n";
      try {
        opened = openMemory(std::move(data), name);
      } catch (const std::exception&) {
        if (first) return base::Unexpected(*first);
        throw;
      }
      opened->repairs.push_back("the cross-reference table was rebuilt from the file's objects");
      rebuilt = true;
    }
  }
  // Before anything reads the catalog, which would parse the whole object
  // stream holding it.
  if (auto lazy = WithLazyObjectStreams(*opened, bytes, name)) opened = std::move(lazy);
  try {
    findCatalog(*opened);
    flattenPageTree(*opened);
  } catch (const std::exception&) {
    // What cannot be repaired is left to the reads that meet it.
  }
  if (rebuilt && first) {
    // A rebuild that found no catalog with pages read nothing worth more
    // than the plain open's own failure.
    bool usable = false;
    try {
      QPDFObjectHandle root = opened->qpdf->getTrailer().getKey("/Root");
      usable = root.isDictionary() && root.getKey("/Pages").isDictionary();
    } catch (const std::exception&) {
    }
    if (!usable) return base::Unexpected(*first);
  }
  return opened;
}

const std::vector<std::string>& Document::Repairs() const { return rep_->repairs; }

}  // namespace folivant::platform::pdf
