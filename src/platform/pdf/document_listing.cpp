// Listings for import: the interactive form's fields and the raw image
// records of pages.
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <charconv>
#include <deque>
#include <set>

#include "base/bytes.h"
#include "platform/pdf/document.h"
#include "platform/pdf/document_p.h"

namespace folivant::platform::pdf {
namespace {

// The script text of a JavaScript action (a string or a stream, read up
// to kMaxFormatScriptBytes); empty for anything else.
std::string scriptOf(const Document& doc, QPDFObjectHandle action) {
  // A non-dictionary action and an action of another type both end here as empty text, so callers
  // can search the result without first checking that a script exists.
  if (!action.isDictionary() || !action.getKey("/S").isNameAndEquals("/JavaScript")) return {};
  QPDFObjectHandle js = action.getKey("/JS");
  if (js.isString()) return js.getStringValue();
  // A script stream must be indirect because DecodeStream finds it by object and generation
  // number. If decoding fails, the script reads as empty and the field is simply not taken for a
  // date.
  if (js.isStream() && js.isIndirect()) {
    auto data = doc.DecodeStream(Ref{js.getObjectID(), js.getGeneration()}, kMaxFormatScriptBytes);
    if (data) return std::move(*data);
  }
  return {};
}

// A text field whose format action (the /F entry of /AA, on the field or
// one of its widgets) calls one of the viewers' date formatting functions.
bool hasDateFormat(const Document& doc, QPDFObjectHandle field) {
  // Checks one dictionary, field or widget alike. With no /AA or no format script the search runs
  // over nothing and answers false.
  auto formatsDate = [&](QPDFObjectHandle dict) {
    QPDFObjectHandle aa = dict.getKey("/AA");
    return aa.isDictionary() && scriptOf(doc, aa.getKey("/F")).find("AFDate_Format") != std::string::npos;
  };
  if (formatsDate(field)) return true;
  QPDFObjectHandle kids = field.getKey("/Kids");
  if (!kids.isArray()) return false;
  // Widgets only: a field with kids that are fields is no terminal field.
  const int n = std::min(kids.getArrayNItems(), 64);
  // At most 64 kids are looked at, which bounds the scripts decoded for one field; the first
  // widget that matches settles the answer.
  for (int i = 0; i < n; ++i) {
    QPDFObjectHandle kid = kids.getArrayItem(i);
    if (kid.isDictionary() && formatsDate(kid)) return true;
  }
  return false;
}

// Maps the field type name, and for buttons and choices the flags, to our type. Only /Tx fields
// pay for reading scripts. A missing or unfamiliar type name gives Unknown.
FormFieldType typeOf(const Document& doc, QPDFFormFieldObjectHelper& f) {
  const std::string ft = f.getFieldType();
  if (ft == "/Tx") return hasDateFormat(doc, f.getObjectHandle()) ? FormFieldType::Date : FormFieldType::Text;
  if (ft == "/Sig") return FormFieldType::Signature;
  if (ft == "/Btn") {
    if (f.isPushbutton()) return FormFieldType::PushButton;
    if (f.isRadioButton()) return FormFieldType::RadioButton;
    // A check box has no flag of its own: it is the button that is neither a push button nor a
    // radio button, so this must come after both tests.
    return FormFieldType::CheckBox;
  }
  // Combo and list boxes share the type /Ch; the flag with value 131072 (1 << 17) marks the combo
  // box.
  if (ft == "/Ch") return (f.getFlags() & (1 << 17)) != 0 ? FormFieldType::ComboBox : FormFieldType::ListBox;
  return FormFieldType::Unknown;
}

// Reads a missing key and a value that is not a string alike, as empty text.
std::string utf8Key(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle v = dict.getKey(key);
  return v.isString() ? v.getUTF8Value() : std::string();
}

// A value as text: a string as UTF-8, a name without its slash; else empty.
std::string valueText(QPDFObjectHandle v) {
  if (v.isString()) return v.getUTF8Value();
  // qpdf keeps the leading slash in a name, so a check box value of /Yes comes out as "Yes".
  // Arrays, such as several selected choices, fall through to empty text.
  if (v.isName()) return v.getName().substr(1);
  return {};
}

// Colour components per pixel of a colour space given as a name or as an array headed by its
// family name; 0 means it could not be told. Names are settled directly. Arrays are settled by
// their family, with /ICCBased and /DeviceN needing a look at the second item.
int componentsOf(QPDFObjectHandle cs, int depth = 0) {
  if (depth > 4) return 0;
  if (cs.isName()) {
    const std::string n = cs.getName();
    // An indexed pixel is one index into a palette, so /Indexed counts 1 whatever the palette's
    // base space is.
    if (n == "/DeviceGray" || n == "/CalGray" || n == "/G" || n == "/Pattern" || n == "/Indexed" ||
        n == "/I" || n == "/Separation")
      return 1;
    if (n == "/DeviceRGB" || n == "/CalRGB" || n == "/RGB" || n == "/Lab") return 3;
    if (n == "/DeviceCMYK" || n == "/CMYK") return 4;
    return 0;
  }
  if (!cs.isArray() || cs.getArrayNItems() < 1) return 0;
  QPDFObjectHandle family = cs.getArrayItem(0);
  if (!family.isName()) return 0;
  const std::string f = family.getName();
  // An ICC space carries its count in the /N entry of the profile stream. Without a usable integer
  // there the answer is 0, not a guess from the alternate space.
  if (f == "/ICCBased" && cs.getArrayNItems() >= 2) {
    QPDFObjectHandle s = cs.getArrayItem(1);
    if (s.isStream()) {
      QPDFObjectHandle nn = s.getDict().getKey("/N");
      if (nn.isInteger() && base::FitsIn<int>(nn.getIntValue())) return static_cast<int>(nn.getIntValue());
    }
    return 0;
  }
  // The second item names the colorants, so [/DeviceN [/Cyan /Magenta /Spot] ...] gives 3.
  if (f == "/DeviceN" && cs.getArrayNItems() >= 2 && cs.getArrayItem(1).isArray()) {
    return cs.getArrayItem(1).getArrayNItems();
  }
  // The other families have a fixed count, so the family name alone is enough: [/CalRGB <<...>>]
  // asks again with /CalRGB and gets 3. As the family is known to be a name here, this goes one
  // level down and stops.
  return componentsOf(family, depth + 1);
}

// Names the encoding of the image data from its /Filter entry, taking both the full and the
// abbreviated filter names. An absent filter gives "raw", one not in the list "other".
std::string formatOf(QPDFObjectHandle dict) {
  QPDFObjectHandle filter = dict.getKey("/Filter");
  // Filters are listed in the order they are undone, so the last one is the image's own coding:
  // [/ASCII85Decode /DCTDecode] is "jpg". An empty array is left as it is and caught by the next
  // test.
  if (filter.isArray() && filter.getArrayNItems() > 0) filter = filter.getArrayItem(filter.getArrayNItems() - 1);
  if (filter.isNull() || (filter.isArray() && filter.getArrayNItems() == 0)) return "raw";
  if (!filter.isName()) return "other";
  const std::string f = filter.getName();
  if (f == "/DCTDecode" || f == "/DCT") return "jpg";
  if (f == "/JPXDecode") return "jp2";
  if (f == "/CCITTFaxDecode" || f == "/CCF") return "ccitt";
  if (f == "/JBIG2Decode") return "jbig2";
  if (f == "/FlateDecode" || f == "/Fl") return "flate";
  if (f == "/LZWDecode" || f == "/LZW") return "lzw";
  if (f == "/RunLengthDecode" || f == "/RL") return "rle";
  return "other";
}

// Reads a number as int64, with 0 standing for a missing key or a value of another type. Callers
// therefore cannot tell an absent entry from a written zero.
int64_t intKey(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle v = dict.getKey(key);
  if (v.isInteger()) return v.getIntValue();
  // A real no int64 holds reads as missing.
  if (v.isReal()) return base::FloatToInt<int64_t>(v.getNumericValue()).value_or(0);
  return 0;
}

// Builds the record from the stream's dictionary alone, without decoding any image data. The
// handle must be a stream; the callers check that beforehand. Name and page come from the caller,
// since the image object knows neither.
ImageRecord recordOf(QPDFObjectHandle image, std::string name, int page) {
  QPDFObjectHandle dict = image.getDict();
  ImageRecord r;
  r.Name = std::move(name);
  r.Page = page;
  r.ObjectRef = Ref{image.getObjectID(), image.getGeneration()};
  r.Format = formatOf(dict);
  r.Width = intKey(dict, "/Width");
  r.Height = intKey(dict, "/Height");
  // /Length is the size of the data as stored, still encoded, not the size of the pixels.
  r.Size = intKey(dict, "/Length");
  const int64_t bits = intKey(dict, "/BitsPerComponent");
  r.BitsPerComponent = base::FitsIn<int>(bits) ? static_cast<int>(bits) : 0;
  QPDFObjectHandle mask = dict.getKey("/ImageMask");
  r.ImageMask = mask.isBool() && mask.getBoolValue();
  // An image mask has no colour space, being one bit of paint or no paint per pixel, so its count
  // is set here rather than looked up.
  r.Components = r.ImageMask ? 1 : componentsOf(dict.getKey("/ColorSpace"));
  r.HasMask = !dict.getKey("/SMask").isNull() || !dict.getKey("/Mask").isNull();
  return r;
}

// Goes by /Subtype only, so ImageOf also accepts image masks, which readXObjectMap leaves out of
// its lists.
bool isImage(QPDFObjectHandle h) {
  return h.isStream() && h.getDict().getKey("/Subtype").isNameAndEquals("/Image");
}

// What one XObject map lists: its images (image masks aside) by name, and
// the forms it names, in the map's order.
struct xobjectMap {
  std::vector<std::pair<std::string, QPDFObjectHandle>> images;
  std::vector<QPDFObjGen> forms;
};

// What each XObject is, by object: an image, a form or neither.
enum class xobjectKind { image, form, other };
using xobjectKinds = std::map<QPDFObjGen, xobjectKind>;

// Sorts the entries of one resource dictionary into images and forms, without going into the
// forms; RawImages does the descent. Missing or malformed resources give an empty map. `kinds` is
// shared between calls, so an object named in many maps is classified once.
xobjectMap readXObjectMap(QPDFObjectHandle resources, xobjectKinds& kinds) {
  xobjectMap m;
  if (!resources.isDictionary()) return m;
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  if (!xobjects.isDictionary()) return m;
  for (auto& [key, obj] : xobjects.getDictAsMap()) {
    // Everything later is keyed by object number, so direct entries have no identity to list or to
    // remember and are skipped.
    if (!obj.isIndirect() || obj.isNull()) continue;
    // The placeholder is inserted first, so one lookup tells whether the object is new; only then
    // is its real kind worked out.
    auto [kind, added] = kinds.try_emplace(obj.getObjGen(), xobjectKind::other);
    if (added) {
      kind->second = obj.isImage() ? xobjectKind::image : obj.isFormXObject() ? xobjectKind::form : xobjectKind::other;
    }
    if (kind->second == xobjectKind::image) {
      m.images.emplace_back(key.empty() ? key : key.substr(1), obj);
    } else if (kind->second == xobjectKind::form) {
      m.forms.push_back(obj.getObjGen());
    }
  }
  return m;
}

// "1-3,5" into page numbers, each within 1..count.
base::Result<std::vector<int>> parseRange(std::string_view range, int count) {
  std::vector<int> out;
  // The whole text must be consumed, so "3x" and an empty part both fail. That also rejects an
  // empty range and a trailing comma.
  auto number = [](std::string_view s, int& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size();
  };
  for (bool more = true; more;) {
    const size_t comma = range.find(',');
    std::string_view part = range.substr(0, comma);
    more = comma != std::string_view::npos;
    if (more) range = range.substr(comma + 1);
    int a = 0, b = 0;
    const size_t dash = part.find('-');
    // A single number is a range of one page: "5" sets both ends to 5. With "1-3,5" the passes add
    // 1, 2, 3 and then 5. Order and repeats are kept.
    bool ok = dash == std::string_view::npos ? (number(part, a) && (b = a, true))
                                             : number(part.substr(0, dash), a) && number(part.substr(dash + 1), b);
    if (!ok || a < 1 || b < a || b > count) {
      return base::Unexpected(base::Errorf("invalid page range %q for %d page(s)", std::string(part), count));
    }
    for (int n = a; n <= b; ++n) out.push_back(n);
  }
  return out;
}

}  // namespace

// The numbering is not reversible: check boxes and push buttons share 2, and text, signature and
// unknown fields all give 0.
int FormFieldTypeNumber(FormFieldType t) {
  switch (t) {
    case FormFieldType::Date: return 1;
    case FormFieldType::CheckBox:
    case FormFieldType::PushButton: return 2;
    case FormFieldType::ComboBox: return 3;
    case FormFieldType::ListBox: return 4;
    case FormFieldType::RadioButton: return 5;
    default: return 0;
  }
}

// Lists fields in the library's order, one record per fully qualified name, the first one met
// supplying the values. A document without a form is the error ErrNoForm, while a form without
// fields is an empty list.
base::Result<std::vector<FormFieldRecord>> Document::FormFields() const {
  return Catch([&]() -> base::Result<std::vector<FormFieldRecord>> {
    QPDFAcroFormDocumentHelper afdh(*rep_->qpdf);
    if (!afdh.hasAcroForm()) return base::Unexpected(ErrNoForm);
    std::vector<FormFieldRecord> out;
    std::set<std::string> seen;
    for (QPDFFormFieldObjectHelper f : afdh.getFormFields()) {
      FormFieldRecord r;
      r.Name = f.getFullyQualifiedName();
      // The library lists each widget of a field whose widgets are its kids
      // (a radio group's buttons); the field is listed once.
      if (!seen.insert(r.Name).second) continue;
      r.Tooltip = utf8Key(f.getObjectHandle(), "/TU");
      r.Value = valueText(f.getValue());
      r.DefaultValue = valueText(f.getDefaultValue());
      r.Options = f.getChoices();
      r.Type = typeOf(*this, f);
      r.Locked = (f.getFlags() & 1) != 0;
      out.push_back(std::move(r));
    }
    return out;
  });
}

// Gives one table per requested page, in the order of the range, each keyed by object number. A
// page named twice gets two tables.
base::Result<std::vector<std::map<int, ImageRecord>>> Document::RawImages(std::string_view range) const {
  return Catch([&]() -> base::Result<std::vector<std::map<int, ImageRecord>>> {
    const std::vector<QPDFObjectHandle>& all = rep_->qpdf->getAllPages();
    FV_ASSIGN_OR_RETURN(std::vector<int> pages, parseRange(range, static_cast<int>(all.size())));
    // Each form's map is read once for all pages: forms that list one
    // another would otherwise cost every entry of every map on every page.
    std::map<QPDFObjGen, xobjectMap> formMaps;
    xobjectKinds kinds;
    std::vector<std::map<int, ImageRecord>> out;
    for (int n : pages) {
      QPDFPageObjectHelper ph(all[static_cast<size_t>(n - 1)]);
      std::map<int, ImageRecord> table;
      // Breadth first, each form once, the names of a map in order: an
      // image keeps the name it is first met under.
      std::set<QPDFObjGen> seen;
      if (ph.getObjectHandle().isIndirect()) seen.insert(ph.getObjectHandle().getObjGen());
      std::deque<const xobjectMap*> queue;
      const xobjectMap pageMap = readXObjectMap(ph.getAttribute("/Resources", false), kinds);
      queue.push_back(&pageMap);
      while (!queue.empty()) {
        const xobjectMap& m = *queue.front();
        queue.pop_front();
        for (const auto& [name, image] : m.images) {
          // try_emplace leaves an existing entry alone, which is what makes the first name win.
          table.try_emplace(image.getObjectID(), recordOf(image, name, n));
        }
        for (const QPDFObjGen& og : m.forms) {
          // Forms can name each other in a circle; going on only with those new to this page ends
          // the walk.
          if (!seen.insert(og).second) continue;
          auto it = formMaps.find(og);
          if (it == formMaps.end()) {
            QPDFObjectHandle form = rep_->qpdf->getObject(og);
            it = formMaps.emplace(og, readXObjectMap(form.getDict().getKey("/Resources"), kinds)).first;
          }
          // The queue holds pointers into formMaps. They stay valid while more forms are added
          // because std::map never moves its elements; a vector or a flat map would break this.
          queue.push_back(&it->second);
        }
      }
      QPDFObjectHandle thumb = ph.getObjectHandle().getKey("/Thumb");
      if (thumb.isStream() && thumb.isIndirect()) {
        ImageRecord r = recordOf(thumb, "Thumb", n);
        r.Thumbnail = true;
        // Added after the walk, so an object already listed as a page image keeps that record and
        // the thumbnail's is dropped.
        table.try_emplace(thumb.getObjectID(), std::move(r));
      }
      out.push_back(std::move(table));
    }
    return out;
  });
}

// Describes a single image by reference. A number that names no object reads as null in qpdf and
// so ends in the same error as an object of another type.
base::Result<ImageRecord> Document::ImageOf(Ref ref, std::string_view name, int page) const {
  return Catch([&]() -> base::Result<ImageRecord> {
    QPDFObjectHandle h = rep_->qpdf->getObjectByID(ref.Num, ref.Gen);
    if (!isImage(h)) return base::Unexpected(base::Errorf("object %d %d is not an image", ref.Num, ref.Gen));
    return recordOf(h, std::string(name), page);
  });
}

}  // namespace folivant::platform::pdf
