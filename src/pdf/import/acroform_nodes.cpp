// Widgets to form-field nodes, and the walk over a page's annotations (see
// acroform_nodes.h).
#include "pdf/import/acroform_nodes.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "base/fmt.h"
#include "base/utf8.h"
#include "pdf/content/page_geometry.h"
#include "pdf/content/tokenizer.h"
#include "pdf/import/text_blocks.h"
#include "pdf/import/annotations.h"

namespace folivant::pdf {

using platform::pdf::Document;
using platform::pdf::FormFieldRecord;
using platform::pdf::Value;

namespace {

// References followed in a row before giving up (as the document layer does).
constexpr int kMaxReferenceChain = 32;

// Used only in the error text of resolvedAs. The return after the switch serves a value outside
// the listed kinds.
const char* kindName(Value::Kind k) {
  switch (k) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return "boolean";
    case Value::Kind::Integer: return "integer";
    case Value::Kind::Real: return "real";
    case Value::Kind::Name: return "name";
    case Value::Kind::String: return "string";
    case Value::Kind::Reference: return "reference";
    case Value::Kind::Array: return "array";
    case Value::Kind::Dictionary: return "dictionary";
  }
  return "object";
}

// `v` with references followed; the library's error when an object cannot
// be read. The objects are read without the library keeping them: a page
// may hold tens of thousands of annotations, each read once.
base::Result<Value> resolved(const Document& doc, const Value& v) {
  if (v.kind() != Value::Kind::Reference) return v;
  Value cur = v;
  for (int i = 0; cur.kind() == Value::Kind::Reference; ++i) {
    // Up to 32 objects are read. If the 32nd is still a reference the chain is given up, which
    // also ends references that form a loop.
    if (i >= kMaxReferenceChain) return base::Unexpected(base::Error("reference chain too long"));
    auto next = doc.ObjectUncached(cur.AsRef());
    if (!next) return base::Unexpected(next.error());
    cur = std::move(*next);
  }
  return cur;
}

// A leaf value with references followed; null when it cannot be read.
Value leaf(const Document& doc, const Value& v) {
  // The error is dropped, so callers that test the kind of the result treat an unreadable object
  // like an absent one.
  auto r = resolved(doc, v);
  return r ? std::move(*r) : Value();
}

// Callers ask only for an array or a dictionary, and the message has words for just these two.
// Another wanted kind needs its own wording.
base::Result<Value> resolvedAs(const Document& doc, const Value& v, Value::Kind want) {
  auto r = resolved(doc, v);
  if (!r) return r;
  if (r->kind() != want) {
    return base::Unexpected(base::Errorf("expected %s, found %s", want == Value::Kind::Array ? "an array" : "a dictionary",
                                         kindName(r->kind())));
  }
  return r;
}

bool blank(std::string_view s) { return base::TrimSpace(s).empty(); }

// PDFDocEncoding: where it differs from Latin-1 (0x18-0x1F, 0x80-0xA0;
// 0x7F and 0xAD are undefined).
char32_t pdfDocRune(unsigned char b) {
  static constexpr char32_t k18[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
  static constexpr char32_t k80[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039,
                                       0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A,
                                       0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D, 0x0131,
                                       0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};
  // The subtraction turns the byte into a table index: 0x18 gives 0 and 0x1F gives 7, the last of
  // eight. In the next table 0xA0 gives 32, the last of 33.
  if (b >= 0x18 && b <= 0x1F) return k18[b - 0x18];
  if (b >= 0x80 && b <= 0xA0) return k80[b - 0x80];
  if (b == 0x7F || b == 0xAD) return base::kReplacementChar;
  // Every other byte equals its Latin-1 code point, so 0xE9 becomes U+00E9.
  return b;
}

// A widget and its ancestors, nearest first, at most
// kMaxInheritedDictionaries; parents are read once per page walk.
class Ancestry {
 public:
  // The cache belongs to the caller and must outlive this object. It may be null, and then each
  // parent reference is read again whenever it is met.
  Ancestry(const Document& doc, std::unordered_map<int, Value>* cache) : doc_(doc), cache_(cache) {}

  // The first entry is the address of `dict` itself, so the chain is valid only while the caller
  // keeps that dictionary.
  std::vector<const Value*> chain(const Value& dict) {
    std::vector<const Value*> out{&dict};
    const Value* cur = &dict;
    // The bound counts the widget too, and it is what ends a Parent loop.
    while (static_cast<int>(out.size()) < kMaxInheritedDictionaries) {
      const Value* parent = cur->Find("Parent");
      if (parent == nullptr) break;
      cur = parentOf(*parent);
      // An unreadable parent, or one that is no dictionary, ends the chain; the nearer
      // dictionaries already found are still used.
      if (cur == nullptr) break;
      out.push_back(cur);
    }
    return out;
  }

 private:
  // Every dictionary handed out lives as long as this object, so its
  // address names it for the whole walk.
  const Value* parentOf(const Value& p) {
    if (p.kind() == Value::Kind::Dictionary) {
      // A parent written in place is copied, so that its address does not depend on the dictionary
      // it was found in.
      owned_.push_back(p);
      return &owned_.back();
    }
    if (p.kind() != Value::Kind::Reference || cache_ == nullptr) {
      auto d = resolvedAs(doc_, p, Value::Kind::Dictionary);
      if (!d) return nullptr;
      owned_.push_back(std::move(*d));
      return &owned_.back();
    }
    // Parents are kept by object number. Pointers to the values of an unordered_map survive its
    // growth, so earlier chains stay valid when more parents are added.
    auto [it, fresh] = cache_->try_emplace(p.AsRef().Num);
    if (fresh) {
      auto d = resolvedAs(doc_, p, Value::Kind::Dictionary);
      // A failed read leaves the null value in the map, so a broken parent is tried once and not
      // again for each of its widgets.
      if (d) it->second = std::move(*d);
    }
    return it->second.kind() == Value::Kind::Dictionary ? &it->second : nullptr;
  }

  const Document& doc_;
  std::unordered_map<int, Value>* cache_;
  // A deque, because adding at its end does not move the elements already there; a vector could
  // move them and leave the chains pointing at nothing.
  std::deque<Value> owned_;
};

using Chain = std::vector<const Value*>;

// The nearest non-empty text wins: an empty string on the widget, or a value that is no string,
// does not hide the one on its parent.
std::string chainString(const Document& doc, const Chain& chain, std::string_view key) {
  for (const Value* d : chain) {
    if (const Value* v = d->Find(key)) {
      std::string s = directTextValue(doc, *v);
      if (!s.empty()) return s;
    }
  }
  return {};
}

// Works like chainString but also takes names, numbers and booleans, so a button whose V is the
// name Yes gives "Yes".
std::string chainValueString(const Document& doc, const Chain& chain, std::string_view key) {
  for (const Value* d : chain) {
    if (const Value* v = d->Find(key)) {
      std::string s = valueString(doc, *v);
      if (!s.empty()) return s;
    }
  }
  return {};
}

std::string chainName(const Document& doc, const Chain& chain, std::string_view key) {
  for (const Value* d : chain) {
    if (const Value* v = d->Find(key)) {
      const Value n = leaf(doc, *v);
      if (n.kind() == Value::Kind::Name && !n.AsText().empty()) return n.AsText();
    }
  }
  return {};
}

// Only a true integer counts; a value of another kind is passed over and the search goes on with
// the parent.
std::optional<int64_t> chainInt(const Document& doc, const Chain& chain, std::string_view key) {
  for (const Value* d : chain) {
    if (const Value* v = d->Find(key)) {
      const Value n = leaf(doc, *v);
      if (n.kind() == Value::Kind::Integer) return n.AsInteger();
    }
  }
  return std::nullopt;
}

// The dictionary of the chain whose Opt decides; null when none has one.
const Value* optionsHolder(const Chain& chain) {
  // The mere presence of Opt decides, even if it is empty or unreadable, so the lists of several
  // ancestors are never joined within one chain.
  for (const Value* d : chain) {
    if (d->Find("Opt") != nullptr) return d;
  }
  return nullptr;
}

std::vector<std::string> chainOptions(const Document& doc, const Chain& chain) {
  const Value* holder = optionsHolder(chain);
  return holder != nullptr ? optionsFromObject(doc, *holder->Find("Opt")) : std::vector<std::string>();
}

// What is known of one field, gathered from all widgets of the page that have the same name. The
// page walk fills it widget by widget and fieldNode turns it into one node.
struct acroFormAggregate {
  std::string name, altName, value, defaultValue;
  std::vector<std::string> options;
  // Numbered as in templateElementTypeForFormField: 1 is a date, 2 a checkbox, 3 and 4 a dropdown,
  // 5 a radio group, and 0 is text.
  int typ = 0;
  // Set once the type is settled, from the listing or else from the first widget, so a later
  // widget's FT does not change it.
  bool fieldTypeSet = false;
  // Flags are only ever added: one widget or listing entry that sets a bit sets it for the whole
  // field.
  int64_t flags = 0;
  document::Rect bounds;
  bool hasBounds = false;
  // The round-trip metadata found under the field's name. When present it overrides most of what
  // the PDF says, but not the values.
  std::optional<models::Element> source;
  // Merging the same options twice changes nothing, so the widgets of one
  // field that share an ancestor's Opt (a radio group's buttons) and the
  // listing merge once: many widgets under a long Opt stay linear.
  bool listingMerged = false;
  // The ancestor whose Opt was merged last, compared by address only and never read through.
  const Value* optionsFrom = nullptr;
};

// Keeps `current` unless it is blank.
void fillBlank(std::string& current, const std::string& weaker) {
  // The order of calls gives the priority: whatever filled the field first stays, and weaker
  // sources come later.
  if (blank(current)) current = weaker;
}

// A radio group with an Opt array names its buttons' states by their
// index in it ("1" for the second): the value is the option there, the
// export value the form hands on. Any other value is kept.
std::string exportValue(const acroFormAggregate& a, const std::string& value) {
  // Type 5 is the radio group. The limit of nine characters keeps the index at 999999999 or less,
  // so the sum below cannot overflow.
  if (a.typ != 5 || a.options.empty() || value.empty() || value.size() > 9) return value;
  size_t index = 0;
  for (char c : value) {
    // A single character that is no digit, as in "Off", means the value is a state name and not an
    // index.
    if (c < '0' || c > '9') return value;
    index = index * 10 + static_cast<size_t>(c - '0');
  }
  // With the options Red and Blue, "1" gives "Blue", while "2" is past the end and stays "2".
  return index < a.options.size() ? a.options[index] : value;
}

document::Node fieldNode(const acroFormAggregate& a, const AcroFormPageInputs& in, int64_t z) {
  document::Node node = document::NewNode(std::string(document::kNodeFormField), in.layerID);
  document::FormFieldData f;
  // The page prefix is removed only from the name that is handed on; type detection below still
  // sees the raw name.
  const std::string cleaned = cleanImportedFieldName(a.name, in.pageNumber);
  if (!a.source) {
    f.type = templateElementTypeForFormField(a.typ, a.flags, a.name, a.altName);
    f.field_name = cleaned;
    f.alt_name = a.altName;
    f.options = a.options;
    f.read_only = (a.flags & kFieldFlagReadOnly) != 0;
    f.required = (a.flags & kFieldFlagRequired) != 0;
    // The state is judged by the raw value, before exportValue may replace it with an option's
    // text.
    f.checked = isCheckedValue(a.value);
    f.multiline = (a.flags & kFieldFlagMultiline) != 0 || f.type == models::kElementTextareaField;
    node.bounds = a.bounds;
  } else {
    const models::Element& e = *a.source;
    // Metadata without a type (damaged or hand-made) keeps the PDF's own.
    f.type = blank(e.Type) ? templateElementTypeForFormField(a.typ, a.flags, a.name, a.altName) : e.Type;
    // Names missing from the metadata fall back to the PDF's, while options and the flags below
    // are taken as they are, even when empty or false.
    f.field_name = blank(e.FieldName) ? cleaned : e.FieldName;
    f.alt_name = blank(e.Name) ? a.altName : e.Name;
    f.options = e.Options;
    f.required = e.Required;
    f.read_only = e.ReadOnly;
    f.checked = e.Checked;
    f.multiline = e.Multiline || e.Type == models::kElementTextareaField;
    f.rotation = e.Rotation;
    f.style = e.Style;
    // The metadata gives the position in millimetres, converted here to points. The widgets' own
    // rectangles are not used for these bounds, though the page walk still sorts by them.
    node.bounds = document::Rect{e.Position.X * kRoundTripMMToPt, e.Position.Y * kRoundTripMMToPt,
                                 e.Size.Width * kRoundTripMMToPt, e.Size.Height * kRoundTripMMToPt};
  }
  // Both branches take the values from the PDF. The index is looked up in the PDF's option list,
  // not in the metadata's.
  f.value = exportValue(a, a.value);
  f.default_value = exportValue(a, a.defaultValue);
  // The first name that is not blank is used: the alternative name, then the cleaned one, then the
  // raw one. The pointers lead into `f`, so it may be moved away only after this loop.
  for (const std::string* n : std::initializer_list<const std::string*>{&f.alt_name, &f.field_name, &a.name}) {
    if (!blank(*n)) {
      node.name = *n;
      break;
    }
  }
  node.z_index = z;
  node.form_field = std::move(f);
  return node;
}

}  // namespace

// ---- values ----

base::Result<Value> annotationArray(const Document& doc, const Value& v) {
  return resolvedAs(doc, v, Value::Kind::Array);
}

base::Result<Value> annotationDict(const Document& doc, const Value& v) {
  return resolvedAs(doc, v, Value::Kind::Dictionary);
}

std::string decodeUTF16(std::string_view bytes, bool bigEndian) {
  std::string out;
  // Clearing the lowest bit drops an odd last byte: of 5 bytes, 4 are read. unit() then always has
  // both its bytes.
  const size_t n = bytes.size() & ~size_t{1};
  // Reads one 16-bit unit at byte offset i: the bytes 20 AC give 0x20AC in big-endian order, and
  // AC 20 give the same in little-endian order.
  auto unit = [&](size_t i) -> char32_t {
    const auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
    const auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  for (size_t i = 0; i < n; i += 2) {
    const char32_t u = unit(i);
    // A high surrogate needs a second unit. As n is even, i + 2 < n means that both bytes of that
    // unit exist.
    if (u >= 0xD800 && u <= 0xDBFF && i + 2 < n) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // For D83D DE00 the parts are 0x3D << 10 = 0xF400 and 0x200, and with 0x10000 added they
        // give U+1F600.
        base::AppendRune(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        // Skips the low surrogate; the loop itself steps over the high one.
        i += 2;
        continue;
      }
    }
    // A surrogate without its partner becomes one replacement character, and the unit after it is
    // still read on its own.
    base::AppendRune(out, u >= 0xD800 && u <= 0xDFFF ? base::kReplacementChar : u);
  }
  return out;
}

std::string normalizePDFText(std::string_view bytes) {
  if (bytes.starts_with("\xFE\xFF")) return decodeUTF16(bytes.substr(2), true);
  if (bytes.starts_with("\xFF\xFE")) return decodeUTF16(bytes.substr(2), false);
  // This mark is valid UTF-8 itself, so it must be tested before the general check below, which
  // would leave it in the text.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (base::ValidUTF8(bytes)) return std::string(bytes);
  // Not UTF-8: the standard single-byte text encoding of PDF strings.
  std::string out;
  // Every byte gives one character: "caf" followed by the byte E9 is not valid UTF-8 and becomes
  // "café".
  for (const char c : bytes) base::AppendRune(out, pdfDocRune(static_cast<unsigned char>(c)));
  return out;
}

std::string directTextValue(const Document& doc, const Value& v) {
  const Value s = leaf(doc, v);
  // Names and numbers give an empty string here; valueString is the one that turns them into text.
  return s.kind() == Value::Kind::String ? normalizePDFText(s.AsText()) : std::string();
}

std::string valueString(const Document& doc, const Value& v) {
  const Value s = leaf(doc, v);
  switch (s.kind()) {
    case Value::Kind::String: return normalizePDFText(s.AsText());
    case Value::Kind::Integer: return std::to_string(s.AsInteger());
    case Value::Kind::Name: return s.AsText();
    case Value::Kind::Bool: return s.AsBool() ? "true" : "false";
    // Real numbers always get two decimals, so 1.5 becomes "1.50", while an integer keeps its
    // plain form.
    case Value::Kind::Real: return base::Sprintf("%.2f", s.AsReal());
    // Null, arrays and dictionaries have no text, and callers take the empty result as "no value".
    default: return {};
  }
}

// ---- inherited lookups ----

std::string inheritedString(const Document& doc, const Value& dict, std::string_view key) {
  // With no cache, every call of these inherited lookups reads the parents again. The chain points
  // into `a`, so `a` has to stay alive until the search is done.
  Ancestry a(doc, nullptr);
  return chainString(doc, a.chain(dict), key);
}

std::string inheritedValueString(const Document& doc, const Value& dict, std::string_view key) {
  Ancestry a(doc, nullptr);
  return chainValueString(doc, a.chain(dict), key);
}

std::string inheritedName(const Document& doc, const Value& dict, std::string_view key) {
  Ancestry a(doc, nullptr);
  return chainName(doc, a.chain(dict), key);
}

std::optional<int64_t> inheritedInt(const Document& doc, const Value& dict, std::string_view key) {
  Ancestry a(doc, nullptr);
  return chainInt(doc, a.chain(dict), key);
}

std::vector<std::string> inheritedOptions(const Document& doc, const Value& dict) {
  Ancestry a(doc, nullptr);
  return chainOptions(doc, a.chain(dict));
}

std::vector<std::string> optionsFromObject(const Document& doc, const Value& v) {
  std::vector<std::string> out;
  auto array = annotationArray(doc, v);
  // A single value in place of an array gives one option. An empty array also comes this way, has
  // no text, and gives none.
  if (!array || array->Items().empty()) {
    std::string s = valueString(doc, v);
    if (!s.empty()) out.push_back(std::move(s));
    return out;
  }
  for (const Value& item : array->Items()) {
    const Value* text = &item;
    auto pair = annotationArray(doc, item);
    // An option may be a pair of export value and shown text, and the last element is taken: from
    // (us) and (United States) comes "United States". A plain string is no array and is used
    // itself.
    if (pair && !pair->Items().empty()) text = &pair->Items().back();
    std::string s = valueString(doc, *text);
    if (!s.empty()) out.push_back(std::move(s));
  }
  return out;
}

// ---- field helpers ----

std::vector<std::string> mergeOptions(const std::vector<std::string>& list, const std::vector<std::string>& more) {
  // With nothing to add, the list comes back exactly as it is; duplicates and empty entries are
  // removed only in a real merge.
  if (more.empty()) return list;
  std::vector<std::string> out;
  // Reserved up front, so the views of `seen` into `out` stay valid.
  out.reserve(list.size() + more.size());
  std::unordered_set<std::string_view> seen;
  for (const std::string& s : list) {
    // The view kept in `seen` is of the string stored in `out`, which emplace_back returns, and
    // not of the input.
    if (!s.empty() && !seen.contains(s)) seen.insert(out.emplace_back(s));
  }
  for (const std::string& s : more) {
    // Only the added options are trimmed: A, B merged with " B ", C gives A, B, C, as the trimmed
    // B is already there.
    const std::string_view t = base::TrimSpace(s);
    if (!t.empty() && !seen.contains(t)) seen.insert(out.emplace_back(t));
  }
  return out;
}

std::string templateElementTypeForFormField(int typ, int64_t flags, std::string_view name, std::string_view altName) {
  switch (typ) {
    case 0: {
      // The multiline flag is tested first, so a multiline field named "signature" is still a text
      // area.
      if ((flags & kFieldFlagMultiline) != 0) return std::string(models::kElementTextareaField);
      // The space keeps the two names apart, so that "signature" is not found across the end of
      // one and the start of the other.
      const std::string both = base::ToLower(std::string(name) + " " + std::string(altName));
      if (both.find("signature") != std::string::npos) return std::string(models::kElementSignatureField);
      return std::string(models::kElementTextField);
    }
    case 1: return std::string(models::kElementDateField);
    case 2: return std::string(models::kElementCheckboxField);
    case 3:
    case 4: return std::string(models::kElementDropdownField);
    case 5: return std::string(models::kElementRadioGroup);
    default: return std::string(models::kElementTextField);
  }
}

std::string cleanImportedFieldName(std::string_view name, int pageNumber) {
  // On page 2 the name "p2_email" becomes "email", while "p3_email" stays whole. The prefix is
  // removed once at most.
  const std::string prefix = base::Sprintf("p%d_", pageNumber);
  if (name.starts_with(prefix)) name.remove_prefix(prefix.size());
  return std::string(name);
}

bool isCheckedValue(std::string_view value) {
  const std::string v = base::ToLower(base::TrimSpace(value));
  // Anything not in this list counts as checked, so "Yes" and "1" do, and " Off " does not, since
  // case and outer blanks are ignored.
  return !(v.empty() || v == "0" || v == "no" || v == "off" || v == "false");
}

// ---- geometry ----

std::optional<document::Rect> annotationRect(const Document& doc, const Value& annot, double height,
                                             const PDFMatrix& m) {
  const Value* rect = annot.Find("Rect");
  if (rect == nullptr) return std::nullopt;
  auto array = annotationArray(doc, *rect);
  // Fewer than four numbers make no rectangle; elements after the fourth are ignored.
  if (!array || array->Items().size() < 4) return std::nullopt;
  const auto& it = array->Items();
  const double x1 = numFromPDFObject(it[0]), y1 = numFromPDFObject(it[1]);
  const double x2 = numFromPDFObject(it[2]), y2 = numFromPDFObject(it[3]);
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  // All four corners go through the matrix, because a rotation can make any of them the outermost.
  // Taking minima and maxima also allows a Rect whose corners are written in reverse order.
  for (const auto& [x, y] : {std::pair{x1, y1}, std::pair{x2, y1}, std::pair{x1, y2}, std::pair{x2, y2}}) {
    const double px = m[0] * x + m[2] * y + m[4];
    const double py = m[1] * x + m[3] * y + m[5];
    minX = std::min(minX, px);
    maxX = std::max(maxX, px);
    minY = std::min(minY, py);
    maxY = std::max(maxY, py);
  }
  // PDF's y axis points up and the document's down, so the top edge is height - maxY. With the
  // identity matrix and height 792, [100 700 200 720] gives X 100, Y 72, W 100, H 20.
  const document::Rect r{minX, height - maxY, maxX - minX, maxY - minY};
  // Huge numbers overflow to infinity; such a rectangle is no more usable
  // than an empty one.
  if (!(r.W > 0 && r.H > 0) || !std::isfinite(r.X) || !std::isfinite(r.Y) || !std::isfinite(r.W) ||
      !std::isfinite(r.H)) {
    return std::nullopt;
  }
  return r;
}

document::Rect unionRect(const document::Rect& a, const document::Rect& b) {
  // The sizes are turned into far edges and back: {0, 0, 10, 10} and {20, 5, 10, 10} give {0, 0,
  // 30, 15}.
  const double x0 = std::min(a.X, b.X), y0 = std::min(a.Y, b.Y);
  const double x1 = std::max(a.X + a.W, b.X + b.W), y1 = std::max(a.Y + a.H, b.Y + b.H);
  return {x0, y0, x1 - x0, y1 - y0};
}

// ---- text left out ----

// Whether the appearance stream `v` (or a form it draws, a few levels deep)
// shows text.
bool appearanceShowsText(const Document& doc, const Value& v, int depth) {
  auto stream = doc.StreamOf(v);
  // Depths 0 to 4 are searched, which also ends forms that draw each other in a loop.
  if (!stream || depth > 4) return false;
  // At most 4 MiB is decoded. A stream that fails to decode counts as showing no text.
  auto data = doc.DecodeStream(stream->first, size_t{4} << 20);
  if (!data) return false;
  bool drawsForm = false;
  TokenCursor tokens(*data);
  for (std::string_view t; tokens.next(t);) {
    // These are the four text-showing operators of PDF; the first one found settles the answer.
    if (t == "Tj" || t == "TJ" || t == "'" || t == "\"") return true;
    if (t == "Do") drawsForm = true;
  }
  // The resources matter only if the stream draws an XObject at all.
  if (!drawsForm) return false;
  const Value* res = stream->second.Find("Resources");
  const Value resources = res != nullptr ? doc.Resolve(*res) : Value::Null();
  const Value* xobjects = resources.kind() == Value::Kind::Dictionary ? resources.Find("XObject") : nullptr;
  const Value map = xobjects != nullptr ? doc.Resolve(*xobjects) : Value::Null();
  if (map.kind() != Value::Kind::Dictionary) return false;
  // Every XObject listed in the resources is tried, whichever name was drawn, so a listed form
  // with text counts even if Do names another.
  for (const auto& [name, x] : map.Entries()) {
    if (appearanceShowsText(doc, x, depth + 1)) return true;
  }
  return false;
}

// The normal appearance of a widget shows text.
bool widgetShowsText(const Document& doc, const Value& annot) {
  const Value* ap = annot.Find("AP");
  if (ap == nullptr) return false;
  const Value appearances = doc.Resolve(*ap);
  const Value* normal = appearances.kind() == Value::Kind::Dictionary ? appearances.Find("N") : nullptr;
  return normal != nullptr && appearanceShowsText(doc, *normal, 0);
}

// ---- the page walk ----

AcroFormPageResult extractAcroFormNodes(const AcroFormPageInputs& in) {
  // One pass over Annots sorts the entries by Subtype: links and markup become nodes at once,
  // widgets are gathered by field name, and the rest is counted as discarded. Only after the pass
  // are the fields ordered and turned into nodes, since a later widget may still enlarge a field
  // or fill its gaps.
  AcroFormPageResult out;
  if (in.doc == nullptr || in.pageDict == nullptr) return out;
  const Document& doc = *in.doc;
  const Value* annotsEntry = in.pageDict->Find("Annots");
  // A page without annotations is normal and gives an empty result without a warning; an Annots
  // entry that cannot be read gives one.
  if (annotsEntry == nullptr || annotsEntry->IsNull()) return out;
  auto annots = annotationArray(doc, *annotsEntry);
  if (!annots) {
    out.Warnings.push_back(base::Sprintf("cannot read annotations: %v", annots.error()));
    return out;
  }

  std::vector<acroFormAggregate> aggregates;
  // Holds indexes into `aggregates` and not pointers, since the vector moves its elements as it
  // grows.
  std::map<std::string, size_t, std::less<>> byName;
  std::vector<document::Node> links, markup;
  std::map<std::string, int64_t> discarded;
  // Shared by all widgets of the page, so buttons with a common parent get the same address for
  // it; the options merge below relies on that.
  std::unordered_map<int, Value> parents;
  Ancestry ancestry(doc, &parents);
  // Used when the caller gives no index, so that the links of this page at least share one.
  LinkPageIndex ownLinkPages;
  LinkPageIndex* linkPages = in.linkPages != nullptr ? in.linkPages : &ownLinkPages;

  int j = 0;
  for (const Value& entry : annots->Items()) {
    // Counted from 1 and raised before anything can skip the entry, so the numbers in warnings
    // match the positions in Annots.
    ++j;
    auto annot = annotationDict(doc, entry);
    if (!annot) {
      out.Warnings.push_back(base::Sprintf("annotation %d: cannot read widget dictionary: %v", j, annot.error()));
      continue;
    }
    const Value* st = annot->Find("Subtype");
    const std::string subtype = st != nullptr && st->kind() == Value::Kind::Name ? st->AsText() : std::string();

    if (subtype == "Link") {
      const int64_t z = in.firstZ + static_cast<int64_t>(links.size());
      AnnotationNode r = extractLinkNode(doc, *annot, in.layerID, z, in.height, in.base, linkPages);
      if (r.Node) {
        links.push_back(std::move(*r.Node));
      } else {
        // A rejected link leaves two traces: a warning with the reason and a count under its kind.
        out.Warnings.push_back(std::move(r.Warning));
        ++discarded["annotation_link"];
      }
      continue;
    }
    if (subtype == "Text" || subtype == "Highlight") {
      const int64_t z = in.firstZ + static_cast<int64_t>(links.size() + markup.size());
      AnnotationNode r = extractMarkupNode(doc, *annot, subtype, in.layerID, z, in.height, in.base);
      if (r.Node) {
        markup.push_back(std::move(*r.Node));
      } else {
        out.Warnings.push_back(std::move(r.Warning));
        ++discarded["annotation_" + base::ToLower(subtype)];
      }
      continue;
    }
    // This branch has no `continue`: after the warning the annotation goes on to the next test,
    // which counts it as annotation_freetext.
    if (subtype == "FreeText") {
      // Its text is no comment of ours: counted here, so that it is not lost without a word.
      const Value* contents = annot->Find("Contents");
      const std::optional<std::string> text = contents != nullptr ? doc.TextOf(*contents) : std::nullopt;
      // Counts code points rather than bytes, so that "é" is one character in the warning.
      const size_t chars = text ? base::DecodeUTF8(*text).size() : 0;
      if (chars > 0) {
        out.Warnings.push_back(base::Sprintf("free text annotation %d: its text (%d characters) left out: %q", j,
                                             static_cast<int64_t>(chars), truncateName(*text, 40)));
      }
    }
    if (subtype != "Widget") {
      ++discarded["annotation_" + (subtype.empty() ? std::string("unknown") : base::ToLower(subtype))];
      continue;
    }

    // The first entry points at this turn's `annot`, so the chain must not be kept beyond the
    // turn.
    const Chain chain = ancestry.chain(*annot);
    std::string name = chainString(doc, chain, "T");
    // Page and position make the made-up name differ between nameless widgets, so they are not
    // merged; the seventh entry on page 2 becomes field_2_7.
    if (name.empty()) name = base::Sprintf("field_%d_%d", in.pageNumber, j);
    const auto rect = annotationRect(doc, *annot, in.height, in.base);
    if (!rect) {
      out.Warnings.push_back(base::Sprintf("field %q has no usable rectangle", name));
      // Skipped before the field is looked up, so a widget without a usable place adds no value,
      // flag or option to it.
      continue;
    }
    // This only warns; the signature field goes on and still becomes a node.
    if (chainName(doc, chain, "FT") == "Sig" && widgetShowsText(doc, *annot)) {
      out.Warnings.push_back(base::Sprintf("signature field %q: the text its appearance shows is left out", name));
    }
    // The size is the index that the new aggregate gets when it is pushed below, so nothing else
    // may be added in between.
    auto [slot, fresh] = byName.try_emplace(name, aggregates.size());
    if (fresh) {
      acroFormAggregate a;
      a.name = name;
      if (in.roundTrip != nullptr) {
        // The metadata is looked up under the full name, page prefix included.
        if (auto e = in.roundTrip->find(name); e != in.roundTrip->end()) a.source = e->second;
      }
      aggregates.push_back(std::move(a));
    }
    // The reference holds for the rest of this turn, as `aggregates` does not grow again until the
    // next one.
    acroFormAggregate& a = aggregates[slot->second];
    a.bounds = a.hasBounds ? unionRect(a.bounds, *rect) : *rect;
    a.hasBounds = true;

    if (in.fields != nullptr) {
      if (auto f = in.fields->find(name); f != in.fields->end()) {
        const FormFieldRecord& r = f->second;
        a.typ = platform::pdf::FormFieldTypeNumber(r.Type);
        a.fieldTypeSet = true;
        // The listing is read before the widget's own dictionaries, so its texts win over TU, V
        // and DV below, unless an earlier widget has already filled them.
        fillBlank(a.altName, r.Tooltip);
        fillBlank(a.value, r.Value);
        fillBlank(a.defaultValue, r.DefaultValue);
        // The listing hands options over as a list, so they are not split.
        if (!a.listingMerged) a.options = mergeOptions(a.options, r.Options);
        a.listingMerged = true;
        // An unlocked field does not clear the bit, which a widget's Ff may still set.
        if (r.Locked) a.flags |= kFieldFlagReadOnly;
      }
    }
    if (blank(a.altName)) a.altName = chainString(doc, chain, "TU");
    if (blank(a.value)) a.value = chainValueString(doc, chain, "V");
    if (blank(a.defaultValue)) a.defaultValue = chainValueString(doc, chain, "DV");
    // A widget's own Opt is a dictionary of its own each time; a parent's
    // is read once per page walk and keeps its address.
    if (const Value* holder = optionsHolder(chain); holder != nullptr && holder != a.optionsFrom) {
      // Merged after the listing, so the listing's options keep their order and those found only
      // in Opt follow.
      a.options = mergeOptions(a.options, optionsFromObject(doc, *holder->Find("Opt")));
      // Only an ancestor's address is remembered. The widget's own dictionary is a local of this
      // loop, and the next widget's could lie at the same address and be skipped by mistake.
      if (holder != chain.front()) a.optionsFrom = holder;
    }
    // This must come before the type is chosen, because the radio flag read there may come from
    // Ff.
    if (auto ff = chainInt(doc, chain, "Ff")) a.flags |= *ff;
    if (!a.fieldTypeSet) {
      const std::string ft = chainName(doc, chain, "FT");
      // Without a listing entry, FT decides: Ch gives 3, Btn gives 5 with the radio flag and 2
      // without it, and anything else, a missing FT included, gives 0.
      a.typ = ft == "Ch" ? 3 : ft == "Btn" ? ((a.flags & kFieldFlagRadio) != 0 ? 5 : 2) : 0;
      a.fieldTypeSet = true;
    }
  }

  // Indexes are sorted instead of the aggregates, which hold strings and option lists.
  std::vector<size_t> order(aggregates.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    const document::Rect& a = aggregates[x].bounds;
    const document::Rect& b = aggregates[y].bounds;
    // Y grows downwards here, so fields run from top to bottom and, at the same height, from left
    // to right. The stable sort keeps the order of Annots for equal corners. annotationRect lets
    // only finite numbers through, so the comparison is consistent.
    if (a.Y != b.Y) return a.Y < b.Y;
    return a.X < b.X;
  });
  for (size_t i = 0; i < order.size(); ++i) {
    // The sorted position sets the z index: the topmost field gets firstZ, the next firstZ + 1.
    out.Nodes.push_back(fieldNode(aggregates[order[i]], in, in.firstZ + static_cast<int64_t>(i)));
  }
  for (auto& n : links) out.Nodes.push_back(std::move(n));
  for (auto& n : markup) out.Nodes.push_back(std::move(n));
  // The map is ordered, so the discarded kinds come out by name, whatever their order on the page.
  for (const auto& [kind, count] : discarded) out.Discarded.push_back(PDFImportDiscard{kind, count});
  return out;
}

}  // namespace folivant::pdf
