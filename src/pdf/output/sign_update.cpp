// The incremental update of a signature: which objects change and how.
#include <algorithm>
#include <set>
#include <utility>

#include "base/fmt.h"
#include "pdf/output/sign_p.h"

namespace folivant::pdf::signing_internal {

using platform::pdf::Document;
using platform::pdf::Ref;
using platform::pdf::UpdateObject;
using platform::pdf::Value;

namespace {

// Bounds on walking the document's own structures, which are outside input.
constexpr int kMaxPageTreeDepth = 64;
// Limits how many form fields are read for their names, since each one held by reference costs an
// object lookup. Fields beyond it still stay in the form's list.
constexpr size_t kMaxFieldsRead = 100000;

base::Error structureError(std::string_view what) { return base::Error(std::string(what)); }

// Accepts null, so the result of Find can be passed straight in when the key may be absent.
bool isName(const Value* v, std::string_view name) {
  return v != nullptr && v->kind() == Value::Kind::Name && v->AsText() == name;
}

// The items of an array given directly or through a reference.
base::Result<std::vector<Value>> arrayItems(const Document& doc, const Value* v) {
  // A missing or null entry, or one of another type, counts as an empty list; an error arises only
  // when the referenced object cannot be read. One reference is followed, so an object that is
  // itself a reference also gives an empty list.
  if (v == nullptr || v->IsNull()) return std::vector<Value>{};
  if (v->kind() == Value::Kind::Reference) {
    FV_ASSIGN_OR_RETURN(Value obj, doc.Object(v->AsRef()));
    if (obj.kind() == Value::Kind::Array) return obj.Items();
    return std::vector<Value>{};
  }
  if (v->kind() == Value::Kind::Array) return v->Items();
  return std::vector<Value>{};
}

// The page's dictionary together with its object number: the update changes the dictionary and
// writes it back under the same number.
struct Page {
  Ref ref;
  Value dict;
};

// The first page: down the page tree through the first kid that is a page
// or a node that holds pages.
base::Result<Page> firstPage(const Document& doc, const Value& catalog) {
  const Value* pages = catalog.Find("Pages");
  if (pages == nullptr || pages->kind() != Value::Kind::Reference) {
    return base::Unexpected(structureError("the document has no page tree"));
  }
  Ref ref = pages->AsRef();
  // The depth limit also ends the walk when a damaged tree has a kid that points back to one of
  // its parents.
  for (int depth = 0; depth < kMaxPageTreeDepth; ++depth) {
    FV_ASSIGN_OR_RETURN(Value node, doc.Object(ref));
    if (node.kind() != Value::Kind::Dictionary) break;
    const Value* kids = node.Find("Kids");
    // A node without Kids counts as a page even if its Type is missing or wrong.
    if (isName(node.Find("Type"), "Page") || kids == nullptr) {
      if (depth == 0) break;  // the root itself is no page
      return Page{ref, std::move(node)};
    }
    FV_ASSIGN_OR_RETURN(std::vector<Value> items, arrayItems(doc, kids));
    std::optional<Ref> next;
    for (const Value& kid : items) {
      // A kid held directly has no object number, so it could neither be replaced by an update nor
      // named as the widget's page.
      if (kid.kind() != Value::Kind::Reference) continue;
      FV_ASSIGN_OR_RETURN(Value k, doc.Object(kid.AsRef()));
      const Value* count = k.Find("Count");
      // Only a Pages node whose Count is an integer of 0 or less is passed over. One with no Count
      // is followed.
      if (isName(k.Find("Type"), "Pages") && count != nullptr && count->kind() == Value::Kind::Integer &&
          count->AsInteger() <= 0) {
        continue;  // an empty branch
      }
      // The choice is final: if this branch turns out to lead nowhere, the search fails and does
      // not come back to try the next kid.
      next = kid.AsRef();
      break;
    }
    if (!next) break;
    ref = *next;
  }
  return base::Unexpected(structureError("the document has no first page"));
}

// The top-level field names in use.
base::Result<std::set<std::string>> fieldNames(const Document& doc, const std::vector<Value>& fields) {
  std::set<std::string> names;
  for (size_t i = 0; i < fields.size() && i < kMaxFieldsRead; ++i) {
    Value f = fields[i];
    if (f.kind() == Value::Kind::Reference) {
      FV_ASSIGN_OR_RETURN(f, doc.Object(f.AsRef()));
    }
    // A field with no name, or one whose text cannot be decoded, adds nothing to the set. Names
    // below the top level are not needed: their full names contain a period, which the generated
    // names do not.
    if (const Value* t = f.Find("T")) {
      if (auto text = doc.TextOf(*t)) names.insert(*text);
    }
  }
  return names;
}

// Takes the lowest free number: with Signature1 in use the result is Signature2, and with only
// Signature2 in use it is Signature1. The set is finite, so the loop ends.
std::string freeName(const std::set<std::string>& used) {
  for (size_t n = 1;; ++n) {
    std::string name = "Signature" + std::to_string(n);
    if (!used.count(name)) return name;
  }
}

}  // namespace

// Builds the changed objects and the trailer in memory and leaves the document as it was. The
// signature value and byte ranges stay placeholders of fixed size, because they depend on the
// finished bytes. The signature is put first in the list, which findPlaceholders relies on, and
// the catalog is added only if its own dictionary changes.
base::Result<SignatureUpdate> planSignatureUpdate(const Document& doc, const SignatureOptions& options,
                                                  size_t reserve, int64_t prevXRef, const std::string& when) {
  std::optional<Ref> root = doc.RootRef();
  if (!root) return base::Unexpected(structureError("the document has no catalog"));
  FV_ASSIGN_OR_RETURN(Value catalog, doc.Object(*root));
  if (catalog.kind() != Value::Kind::Dictionary) {
    return base::Unexpected(structureError("the document's catalog is not a dictionary"));
  }
  FV_ASSIGN_OR_RETURN(Page page, firstPage(doc, catalog));

  // The signature and its field take the next two numbers. The trailer's
  // /Size is read from the file: kept within [0, limit + 1] first, so the
  // arithmetic cannot overflow and a /Size past the limit is refused below.
  const int64_t oldSize = std::clamp<int64_t>(doc.TrailerSize(), 0, platform::pdf::kMaxObjectNumber + 1);
  // With a highest object of 12 and a /Size of 100 this gives max(12, 99) + 1 = 100, so neither an
  // existing object nor a number the trailer already counts is reused.
  const int64_t next = std::max<int64_t>(doc.HighestObjectNumber(), oldSize - 1) + 1;
  // The field takes next + 1, so that is the larger of the two numbers to test. Past this point
  // both fit into an int.
  if (next + 1 > platform::pdf::kMaxObjectNumber) {
    return base::Unexpected(structureError(base::Sprintf(
        "object number %d is above the largest a PDF may use (%d)", next + 1, platform::pdf::kMaxObjectNumber)));
  }
  const int first = static_cast<int>(next);
  const Ref sigRef{first, 0};
  const Ref fieldRef{first + 1, 0};
  // The highest number given out so far. It grows by one if the form needs an object of its own.
  int last = fieldRef.Num;

  // The AcroForm as it stands: held by reference, directly, or not at all.
  const Value* acroEntry = catalog.Find("AcroForm");
  std::optional<Ref> acroRef;
  Value acro = Value::Dictionary();
  if (acroEntry != nullptr && acroEntry->kind() == Value::Kind::Reference) {
    acroRef = acroEntry->AsRef();
    FV_ASSIGN_OR_RETURN(Value obj, doc.Object(*acroRef));
    // If the reference leads to something other than a dictionary, acro stays empty and the new
    // form replaces that object under its old number.
    if (obj.kind() == Value::Kind::Dictionary) acro = std::move(obj);
  } else if (acroEntry != nullptr && acroEntry->kind() == Value::Kind::Dictionary) {
    acro = *acroEntry;
  }
  FV_ASSIGN_OR_RETURN(std::vector<Value> fields, arrayItems(doc, acro.Find("Fields")));
  FV_ASSIGN_OR_RETURN(std::set<std::string> used, fieldNames(doc, fields));

  SignatureUpdate up;
  up.fieldName = freeName(used);

  Value sig = Value::Dictionary();
  sig.Set("Type", Value::Name("Sig"));
  sig.Set("Filter", Value::Name("Adobe.PPKLite"));
  sig.Set("SubFilter", Value::Name("adbe.pkcs7.detached"));
  // Four numbers of a fixed width hold the place until the real offsets are known; byteRangeText
  // later fills exactly that width, so nothing after it moves.
  sig.Set("ByteRange", Value::Array({Value::Integer(kByteRangePlaceholder), Value::Integer(kByteRangePlaceholder),
                                     Value::Integer(kByteRangePlaceholder), Value::Integer(kByteRangePlaceholder)}));
  // Written in hex, so the reserve takes twice as many digits: 100 bytes become 200 characters
  // between the angle brackets.
  sig.Set("Contents", Value::String(std::string(reserve, '\0'), true));
  sig.Set("M", Value::String(when));
  const std::pair<const char*, const std::string*> meta[] = {{"Name", &options.Name},
                                                             {"Location", &options.Location},
                                                             {"Reason", &options.Reason},
                                                             {"ContactInfo", &options.ContactInfo}};
  for (const auto& [key, text] : meta) {
    if (!text->empty()) sig.Set(key, Value::String(pdfTextString(*text)));
  }
  up.objects.push_back({sigRef, std::move(sig), std::nullopt});

  // The field and its widget in one dictionary: invisible, printed, locked.
  Value field = Value::Dictionary();
  field.Set("FT", Value::Name("Sig"));
  field.Set("T", Value::String(up.fieldName));
  field.Set("V", Value::Reference(sigRef));
  field.Set("Type", Value::Name("Annot"));
  field.Set("Subtype", Value::Name("Widget"));
  field.Set("Rect", Value::Array({Value::Integer(0), Value::Integer(0), Value::Integer(0), Value::Integer(0)}));
  // 132 is 4 + 128, the annotation flags for print and locked.
  field.Set("F", Value::Integer(132));
  field.Set("P", Value::Reference(page.ref));
  up.objects.push_back({fieldRef, std::move(field), std::nullopt});

  // The page's annotations become a direct array of its own, so an array
  // shared with other pages does not give them the widget too.
  FV_ASSIGN_OR_RETURN(std::vector<Value> annots, arrayItems(doc, page.dict.Find("Annots")));
  // Existing annotations keep their order and the widget is added at the end.
  annots.push_back(Value::Reference(fieldRef));
  page.dict.Set("Annots", Value::Array(std::move(annots)));
  up.objects.push_back({page.ref, std::move(page.dict), std::nullopt});

  fields.push_back(Value::Reference(fieldRef));
  acro.Set("Fields", Value::Array(std::move(fields)));
  // 1 says that signatures exist and 2 that the file may only be appended to. The value replaces
  // whatever flags the form had.
  acro.Set("SigFlags", Value::Integer(3));
  bool catalogChanged = false;
  // A form with its own object is rewritten there, and the catalog that refers to it needs no
  // change. A direct form is part of the catalog, and a new one must be linked from it, so both of
  // those rewrite the catalog.
  if (acroRef) {
    // Otherwise the form would be written over the catalog under the same object number.
    if (*acroRef == *root) return base::Unexpected(structureError("the document's AcroForm is its catalog"));
    up.objects.push_back({*acroRef, std::move(acro), std::nullopt});
  } else if (acroEntry != nullptr && acroEntry->kind() == Value::Kind::Dictionary) {
    catalog.Set("AcroForm", std::move(acro));
    catalogChanged = true;
  } else {
    const Ref newAcro{++last, 0};
    up.objects.push_back({newAcro, std::move(acro), std::nullopt});
    catalog.Set("AcroForm", Value::Reference(newAcro));
    catalogChanged = true;
  }
  if (catalogChanged) {
    // The page is already in the list under this number, and one update cannot hold two versions
    // of an object.
    if (*root == page.ref) return base::Unexpected(structureError("the document's catalog is its first page"));
    up.objects.push_back({*root, std::move(catalog), std::nullopt});
  }

  // A new AcroForm takes one more number, and a cross-reference stream the
  // update's /Size: neither may pass the limit.
  const int64_t size = std::max<int64_t>(last + 1, oldSize);
  if (size > platform::pdf::kMaxObjectNumber) {
    return base::Unexpected(structureError(base::Sprintf("object number %d is above the largest a PDF may use (%d)",
                                                         size, platform::pdf::kMaxObjectNumber)));
  }
  Value t = Value::Dictionary();
  t.Set("Size", Value::Integer(size));
  t.Set("Root", Value::Reference(*root));
  if (auto info = doc.InfoEntry()) t.Set("Info", *info);
  // Prev links to the earlier cross-reference, through which readers find all objects this update
  // does not replace.
  t.Set("Prev", Value::Integer(prevXRef));
  if (auto id = doc.ID()) t.Set("ID", *id);
  up.trailer = std::move(t);
  return up;
}

// Returns offsets into the given text, not into the whole file. Both ends lie one past the closing
// bracket, so end minus start is the full width of the placeholder.
base::Result<Placeholders> findPlaceholders(std::string_view text) {
  // The signature dictionary is the update's first object and its keys are
  // written in byte order, so the first of each key is its own (metadata
  // strings follow them).
  Placeholders p;
  const size_t br = text.find(kByteRangeKey);
  const size_t ct = text.find(kContentsKey);
  if (br == std::string_view::npos || ct == std::string_view::npos) {
    return base::Unexpected(base::Error("signature placeholders are missing"));
  }
  // Stepping back by one puts the start on the key's last character, the opening bracket, which is
  // part of what gets replaced.
  p.byteRange = br + kByteRangeKey.size() - 1;
  const size_t brEnd = text.find(']', p.byteRange);
  p.contents = ct + kContentsKey.size() - 1;
  // Hex digits cannot contain this character, so the first one found closes the string.
  const size_t ctEnd = text.find('>', p.contents);
  if (brEnd == std::string_view::npos || ctEnd == std::string_view::npos) {
    return base::Unexpected(base::Error("signature placeholders are missing"));
  }
  p.byteRangeEnd = brEnd + 1;
  p.contentsEnd = ctEnd + 1;
  return p;
}

// Blanks go before the closing bracket: 1, 2 and 3 at width 20 give 8 characters, 11 blanks and
// the bracket. Numbers too long for the width are not cut but make the result longer, so the
// placeholder has to be wide enough.
std::string byteRangeText(int64_t a, int64_t b, int64_t c, size_t width) {
  std::string s = "[0 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
  if (s.size() + 1 < width) s.append(width - 1 - s.size(), ' ');
  s += ']';
  return s;
}

// Pure ASCII is returned unchanged; anything else becomes UTF-16BE behind a byte order mark.
// Invalid UTF-8 never fails the call but turns into U+FFFD.
std::string pdfTextString(std::string_view utf8) {
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(utf8);
  }
  std::string out = "\xFE\xFF";
  auto unit = [&](uint32_t u) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  };
  size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = 0xFFFD;
    // The lead byte's top bits give the length of the sequence. 0 marks a byte that cannot start
    // one, such as a lone continuation byte.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > utf8.size()) {
      n = 1;
    } else {
      uint32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
      bool ok = true;
      for (size_t k = 1; k < n; ++k) {
        const auto d = static_cast<unsigned char>(utf8[i + k]);
        if ((d & 0xC0) != 0x80) ok = false;
        // Each continuation byte adds six bits: for C3 BC the value goes from 3 to 3 * 64 + 0x3C =
        // 0xFC.
        v = (v << 6) | (d & 0x3F);
      }
      // The smallest value that needs this many bytes. C0 80 decodes to 0, below 0x80, and is
      // refused as an overlong form.
      const uint32_t min = n == 1 ? 0 : n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
      if (ok && v >= min && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
        cp = v;
      } else {
        // Only the lead byte is skipped, so valid text right after it survives: E2 28 gives U+FFFD
        // and then the parenthesis.
        n = 1;
      }
    }
    i += n;
    if (cp >= 0x10000) {
      // For U+1F600 the rest is 0xF600: its upper ten bits 0x3D give D83D and its lower ten bits
      // 0x200 give DE00.
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

// Checks the form of the URL without connecting or resolving anything. A blank text gives false,
// so a caller that treats it as no URL must test for that first.
bool httpsURLWithoutCredentials(std::string_view url) {
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    // Blanks, control characters and DEL are refused anywhere in the text. The unsigned cast keeps
    // bytes from 0x80 up from comparing as negative and being refused here.
    if (u <= 0x20 || u == 0x7F) return false;
  }
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (scheme != "https") return false;
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  // The authority ends at the first slash, question mark or hash, so an at sign later in the path
  // is allowed.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  // An IPv6 address contains colons of its own, so the port is looked for only after the closing
  // bracket.
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    // A closing bracket at position 1 means that there is nothing between the two.
    if (close == std::string_view::npos || close == 1) return false;
    std::string_view after = host.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return false;
    host = host.substr(0, close + 1);
    if (!after.empty()) {
      after.remove_prefix(1);
      if (!std::all_of(after.begin(), after.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    }
    return true;
  }
  if (const size_t p = host.rfind(':'); p != std::string_view::npos) {
    const std::string_view port = host.substr(p + 1);
    // An empty port passes, since all_of is true for an empty range.
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    host = host.substr(0, p);
  }
  // Catches a missing host, also when only a port was given: ":443" leaves nothing before the
  // colon.
  return !host.empty();
}

}  // namespace folivant::pdf::signing_internal
