// The AcroForm stage: the form description, content balancing, and the
// in-memory and file stages (see acroform.h).
#include "pdf/service/acroform.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>

#include "base/files.h"
#include "base/staging_files.h"
#include "base/unique_fd.h"
#include "base/json_value.h"
#include "base/record_notes.h"
#include "base/utf8.h"
#include "canvas/system_font.h"
#include "canvas/pdfwriter/pdf_text.h"
#include "pdf/content/color.h"
#include "pdf/output/producer.h"
#include "pdf/render/record_values.h"
#include "pdf/service/form_font.h"
#include "pdf/render/renderer.h"
#include "pdf/render/text_element.h"
#include "template/template.h"

namespace folivant::pdf {

using base::Json;
using platform::pdf::Document;

namespace {

// A copy of v whose objects list their keys in ascending byte order.
Json sortedKeys(const Json& v) {
  // Arrays keep their order, since it carries meaning (x before y in a position, the sequence of
  // options). The recursion still sorts objects nested inside them.
  if (v.is_array()) {
    Json out = Json::array();
    for (const Json& item : v) out.push_back(sortedKeys(item));
    return out;
  }
  if (!v.is_object()) return v;
  // The map orders keys by byte value, and filling out from it inserts them in that order. It
  // holds pointers into v rather than copies, which is sound because v is not changed during the
  // call.
  std::map<std::string, const Json*> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.emplace(it.key(), &it.value());
  Json out = Json::object();
  for (const auto& [k, item] : keys) out[k] = sortedKeys(*item);
  return out;
}

// Shared by the radio group entry and formLabelFont, so both describe the same label font for an
// element.
Json labelFontJson(const models::Element& e) {
  // Rounds to a whole size with halves going up: 9.5 becomes 10 and 9.4 becomes 9.
  double size = std::trunc(e.Style.FontSize + 0.5);
  // The test is negated so that NaN falls back to 10 as well. A size of 3.5 has already been
  // rounded to 4 and stays, while 3.4 became 3 and is replaced by 10.
  if (!(size >= 4)) size = 10;
  Json f = Json::object();
  f["name"] = "Helvetica";
  f["size"] = size;
  const std::string col(base::TrimSpace(e.Style.Color));
  // A blank colour leaves the key out instead of writing an empty string.
  if (!col.empty()) f["col"] = col;
  return f;
}

// The value text of a found record value: the text a text element on the
// same page prints (a number as its data wrote it, "1.50", "1.234,50", all
// digits of 12345678901234567), never the double it computes with.
std::string foundText(const base::Value& v) { return valueText(v); }

// One field entry, or null for an element that makes none.
Json fieldEntry(const models::Element& e, const std::string& id, const base::Record* record, double pageHeight,
                std::string& kind) {
  // Resolved before the type is known. The checkbox branch ignores this text and works out a
  // boolean of its own.
  const std::string value = resolveFormElementValue(record, e);
  const double x = e.Position.X * kMMToPtAcro;
  // Element positions run down from the top of the page, while the form description declares a
  // lower-left origin. Subtracting the height as well gives the field's bottom edge: on a 297 mm
  // page, Y 20 with height 10 lands 267 mm up, before the conversion to points.
  const double y = (pageHeight - e.Position.Y - e.Size.Height) * kMMToPtAcro;
  const double w = e.Size.Width * kMMToPtAcro;
  const double h = e.Size.Height * kMMToPtAcro;
  Json entry = Json::object();
  entry["id"] = id;
  entry["tip"] = e.Name;
  entry["pos"] = Json::array({x, y});
  if (e.Type == "date_field") {
    kind = "datefield";
    entry["width"] = w;
    // Text that does not have the shape of the declared format is dropped, and the field starts
    // empty.
    entry["value"] = looksLikeDate(value) ? value : "";
    entry["format"] = "yyyy-mm-dd";
    entry["locked"] = e.ReadOnly;
  } else if (e.Type == "text_field" || e.Type == "textarea_field" || e.Type == "signature_field") {
    kind = "textfield";
    entry["width"] = w;
    // A flat element still gets a field 12 points high.
    entry["height"] = std::max(h, 12.0);
    entry["value"] = value;
    // A textarea is multiline whatever its own flag says; the other two types follow the flag.
    entry["multiline"] = e.Type == "textarea_field" ? true : e.Multiline;
    entry["locked"] = e.ReadOnly;
  } else if (e.Type == "checkbox_field") {
    kind = "checkbox";
    bool checked = e.Checked;
    if (e.Binding && !e.Binding->Field.empty()) {
      // A bound value overrides the element's own state only when it is a real boolean. A missing
      // value, a number or a string such as "true" leaves e.Checked in force.
      if (auto v = getFieldValueRawAcro(record, e.Binding->Field); v && v->kind() == base::Value::Kind::Bool) {
        checked = v->AsBool();
      }
    }
    // The box is square, so the shorter side decides, with a floor of 8 points: a 30 by 14 element
    // gives 14, a 30 by 5 one gives 8.
    entry["width"] = std::max(std::min(w, h), 8.0);
    entry["value"] = checked;
    entry["locked"] = e.ReadOnly;
  } else if (e.Type == "dropdown_field") {
    kind = "combobox";
    std::vector<std::string> options = cleanOptions(e.Options);
    if (options.empty()) options = {"Option"};
    entry["width"] = w;
    entry["options"] = options;
    entry["value"] = value.empty() ? options.front() : value;
    entry["edit"] = false;
    entry["locked"] = e.ReadOnly;
  } else if (e.Type == "radio_group") {
    kind = "radiobuttongroup";
    std::vector<std::string> options = cleanOptions(e.Options);
    // A group needs two choices. A shorter list is replaced as a whole, so a single given option
    // is not kept beside the defaults.
    if (options.size() < 2) options = {"Option A", "Option B"};
    const double n = static_cast<double>(options.size());
    // Buttons stack when the width leaves less than 64 points per option: three options need at
    // least 192 points to stay side by side.
    const bool vertical = w < 64 * n;
    // The 12, 4 and 8 taken off are the button width, the gap between buttons and the label gap
    // written into the entry below. With three options, a width of 300 gives 300 / 3 - 24 = 76 per
    // label. At the switching width of 64 per option the result is 40, exactly the lower bound, so
    // the lower clamp matters for stacked groups.
    const double label = vertical ? std::clamp(w - 12 - 4 - 8, 40.0, 180.0)
                                  : std::clamp(w / n - 12 - 4 - 8, 40.0, 120.0);
    Json labelJson = Json::object();
    labelJson["value"] = "dummy";
    // The fraction is cut off, not rounded, so a label is not made wider than the room worked out
    // above.
    labelJson["width"] = static_cast<int64_t>(std::trunc(label));
    labelJson["gap"] = 8;
    labelJson["pos"] = "right";
    labelJson["font"] = labelFontJson(e);
    Json buttons = Json::object();
    buttons["values"] = options;
    buttons["gap"] = 4;
    buttons["label"] = labelJson;
    entry["width"] = 12;
    entry["orientation"] = vertical ? "vert" : "hor";
    entry["buttons"] = buttons;
    entry["value"] = value.empty() ? options.front() : value;
    entry["locked"] = e.ReadOnly;
  } else {
    // Null tells both callers to skip the element; kind is left untouched in this case.
    return nullptr;
  }
  return entry;
}

// The RGB of a colour text as parseColor reads it; alpha plays no part.
std::array<double, 3> colorRGB(std::string_view text) {
  // Scales the components from 0..255 to the 0..1 range, so 255 becomes 1.0.
  const NRGBA c = parseColor(text);
  return {c.R / 255.0, c.G / 255.0, c.B / 255.0};
}

// Turns each decoded character into exactly one byte. One the code page has no place for becomes
// '?', so the result has as many bytes as the input has characters.
std::string windows1252(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const base::DecodedRune r = base::DecodeRune(utf8, i);
    i += r.size;
    const int b = canvas::pdfwriter::windows1252Byte(r.rune);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

// Validates, balances and writes an opened document into bytes or a descriptor.
base::Status balanceOpened(Document& doc, std::string* bytesOut, int fdOut) {
  // Validation comes first, so a document that fails it is neither changed nor written.
  if (auto v = doc.Validate(); !v) return base::Unexpected(base::Errorf("validate pdf for acroform: %w", v.error()));
  FV_TRY(balancePageContentContext(doc));
  auto written = doc.Write();
  if (!written) return base::Unexpected(base::Errorf("write pdf for acroform: %w", written.error()));
  // A call names one destination: a string with fdOut -1, or a null string with a descriptor. The
  // move takes the bytes out of written, so the descriptor branch below must not be asked for as
  // well.
  if (bytesOut != nullptr) *bytesOut = std::move(*written);
  if (fdOut >= 0) {
    if (auto w = base::WriteAll(fdOut, *written); !w) {
      return base::Unexpected(base::Errorf("write pdf for acroform: %w", w.error()));
    }
  }
  return base::Ok();
}

// Staging files removed when the stage returns, whatever the outcome.
}  // namespace

// Prefers the field name, then the element's ID; when both are blank the empty result makes
// callers skip the element. The page number keeps equal names on different pages apart: "First
// name" on page index 0 becomes "p1_First_name".
std::string fieldIDForElement(int pageIndex, const models::Element& e) {
  std::string name(base::TrimSpace(e.FieldName));
  if (name.empty()) name = std::string(base::TrimSpace(e.ID));
  if (name.empty()) return {};
  std::replace(name.begin(), name.end(), ' ', '_');
  return "p" + std::to_string(pageIndex + 1) + "_" + name;
}

// A missing record or an empty path counts as "not found", so callers can ask without checking
// either first.
std::optional<base::Value> getFieldValueRawAcro(const base::Record* record, std::string_view path) {
  if (record == nullptr || path.empty()) return std::nullopt;
  return getFieldValueRaw(record, path);
}

// Takes the first that applies: bound value, binding fallback, default value, placeholder. A value
// found in the record wins even if its text is empty, as for null, so the fallback covers only a
// lookup that finds nothing.
std::string resolveFormElementValue(const base::Record* record, const models::Element& e) {
  if (e.Binding && !base::TrimSpace(e.Binding->Field).empty()) {
    if (auto v = getFieldValueRawAcro(record, e.Binding->Field)) return foundText(*v);
    if (!e.Binding->Fallback.empty()) return e.Binding->Fallback;
  }
  if (!e.DefaultValue.empty()) return e.DefaultValue;
  return e.Placeholder;
}

// Trims the options and drops blank ones. Order and duplicates are kept, so the result may be
// shorter than the input, or empty.
std::vector<std::string> cleanOptions(const std::vector<std::string>& options) {
  std::vector<std::string> out;
  for (const std::string& o : options) {
    std::string t(base::TrimSpace(o));
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// Checks the shape alone: ten bytes, dashes at indexes 4 and 7, digits elsewhere. Month and day
// ranges are not tested, so "9999-99-99" passes.
bool looksLikeDate(std::string_view s) {
  if (s.size() != 10) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i == 4 || i == 7) {
      if (s[i] != '-') return false;
    } else if (s[i] < '0' || s[i] > '9') {
      return false;
    }
  }
  return true;
}

// Sorting the keys makes the text depend on the font's content and not on the order in which
// labelFontJson sets it.
std::string formLabelFont(const models::Element& e) { return base::JsonCompact(sortedKeys(labelFontJson(e))); }

platform::pdf::FormHooks formHooks(const Renderer* r, const tmpl::Template* t,
                                   std::shared_ptr<const canvas::Font>* chosen) {
  platform::pdf::FormHooks hooks{.Color = colorRGB, .Encode = windows1252, .InCodePage = inWindows1252,
                                 .UnicodeFont = nullptr};
  // With either pointer null the UnicodeFont hook stays empty. The lambda keeps r, t and chosen as
  // plain pointers, so what they point to must outlive the hooks.
  if (r != nullptr && t != nullptr) {
    // The template's renderer is made only for a document whose fields hold
    // texts beyond the code page; the hooks live no longer than the call
    // that adds the fields, while the service and the template are held.
    hooks.UnicodeFont = [r, t, chosen](const std::vector<std::string>& texts) {
      return formFontFor(r->forTemplate(*t), *t, texts, chosen);
    };
  }
  return hooks;
}

namespace {

// The texts a field entry's look draws: its value, or a radio group's labels
// (the builder's own choice of what it shows).
std::vector<std::string> drawnTexts(const std::string& kind, const Json& entry) {
  std::vector<std::string> out;
  // A radio group draws the labels of all its options, not just the selected one, so its value
  // entry is not consulted here.
  if (kind == "radiobuttongroup") {
    for (const Json& v : entry.at("buttons").at("values")) {
      if (v.is_string()) out.push_back(v.get<std::string>());
    }
    return out;
  }
  // A checkbox's value is a boolean and fails the string test, so checkboxes yield no texts.
  if (auto v = entry.find("value"); v != entry.end() && v->is_string()) out.push_back(v->get<std::string>());
  return out;
}

// Whether a character of a text drawn in the code page (no embedded font
// for it) is not drawn as itself.
bool codePageLacks(char32_t c) {
  // Line breaks and invisible characters are left out because their absence from the code page
  // loses nothing visible.
  return c != '\n' && c != '\r' && !canvas::InvisibleCharacter(c) && canvas::pdfwriter::windows1252Byte(c) < 0;
}

}  // namespace

// Walks pages and elements with the same filters as acroFormPayload and rebuilds the entries, so
// the notes concern the very fields that were described. It runs after the fields are added,
// because embedded is not known before then.
void noteFormMissingCharacters(const tmpl::Template& t, const base::Record* record, const canvas::Font* embedded) {
  // Leaves early when nobody is collecting notes, which saves building the entries a second time.
  if (!base::NotingRecord() || t.Pages.empty()) return;
  const double pageHeight = t.Settings.GetDimensions().second;
  for (size_t i = 0; i < t.Pages.size(); ++i) {
    for (const models::Element* e : orderedElements(t.Pages[i])) {
      if (!e->Visible) continue;
      const std::string id = fieldIDForElement(static_cast<int>(i), *e);
      if (id.empty()) continue;
      std::string kind;
      const Json entry = fieldEntry(*e, id, record, pageHeight, kind);
      if (entry.is_null()) continue;
      std::vector<char32_t> missing;
      for (const std::string& text : drawnTexts(kind, entry)) {
        if (inWindows1252(text)) continue;  // drawn whole in the standard font
        for (size_t k = 0; k < text.size();) {
          const base::DecodedRune d = base::DecodeRune(text, k);
          k += d.size;
          // With an embedded font, the characters are judged against that font; without one,
          // against the code page.
          if (embedded != nullptr ? formFontLacks(*embedded, d.rune) : codePageLacks(d.rune)) {
            missing.push_back(d.rune);
          }
        }
      }
      // Repeats are not merged, so the count is of occurrences: a missing character used twice in
      // a value counts as two.
      noteMissingCharacters(*e, "", missing.size(), missing);
    }
  }
}

// Builds the description as compact JSON. An empty optional is not an error: it means that no
// element makes a field, and the stages then pass the document through.
base::Result<std::optional<std::string>> acroFormPayload(const tmpl::Template* t, const base::Record* record) {
  if (t == nullptr || t->Pages.empty()) return std::optional<std::string>();
  Json fonts = Json::object();
  fonts["input"] = Json{{"name", "Helvetica"}, {"size", 12}, {"col", "#000000"}};
  fonts["label"] = Json{{"name", "Helvetica"}, {"size", 10}, {"col", "#333333"}};
  Json root = Json::object();
  // Must agree with fieldEntry, which measures y from the bottom of the page.
  root["origin"] = "LowerLeft";
  root["fonts"] = fonts;
  root["pages"] = Json::object();
  const double pageHeight = t->Settings.GetDimensions().second;
  bool any = false;
  for (size_t i = 0; i < t->Pages.size(); ++i) {
    Json content = Json::object();
    for (const models::Element* e : orderedElements(t->Pages[i])) {
      if (!e->Visible) continue;
      const std::string id = fieldIDForElement(static_cast<int>(i), *e);
      if (id.empty()) continue;
      std::string kind;
      Json entry = fieldEntry(*e, id, record, pageHeight, kind);
      if (entry.is_null()) continue;
      // Entries are grouped by kind, and within a kind they keep the order of orderedElements.
      if (!content.contains(kind)) content[kind] = Json::array();
      content[kind].push_back(std::move(entry));
    }
    // Pages without fields are left out. The others are keyed by their one-based number as text,
    // so page index 0 is "1"; leaving a page out does not renumber those after it.
    if (content.empty()) continue;
    root["pages"][std::to_string(i + 1)] = Json{{"content", std::move(content)}};
    any = true;
  }
  if (!any) return std::optional<std::string>();
  // Turns an exception from sorting or serialising into an error result, so callers have one way
  // of failure to handle here.
  try {
    return std::optional<std::string>(base::JsonCompact(sortedKeys(root)));
  } catch (const std::exception& ex) {
    return base::Unexpected(base::Errorf("failed to marshal acroform payload: %w", base::Error(ex.what())));
  }
}

base::Status balancePageContentContext(Document& doc) { return doc.BalancePageContent(); }

base::Result<std::string> balancePageContent(std::string_view pdf, const PDFConfig& /*config*/) {
  auto doc = Document::FromBytes(pdf);
  if (!doc) return base::Unexpected(base::Errorf("read pdf for acroform: %w", doc.error()));
  std::string out;
  // The -1 switches off the descriptor output; the bytes come back through out.
  FV_TRY(balanceOpened(*doc, &out, -1));
  return out;
}

base::Status balancePageContentFile(const std::filesystem::path& input, const std::filesystem::path& output,
                                    const PDFConfig& /*config*/) {
  // Declared before doc and open until the function returns, so the descriptor stays valid for as
  // long as the document exists.
  base::UniqueFd in(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return base::Unexpected(base::Errorf("read pdf for acroform: %w", base::PathError("open", input, errno)));
  auto doc = Document::FromFile(in.fd, input.filename().string());
  if (!doc) return base::Unexpected(base::Errorf("read pdf for acroform: %w", doc.error()));
  std::string written;
  FV_TRY(balanceOpened(*doc, &written, -1));
  // Written whole under a new name first: a failed write never leaves the
  // output half-written, and an output that is the input is not truncated
  // before the input has been read.
  base::WriteOptions w;
  // The output is readable and writable by its owner only.
  w.mode = 0600;
  if (auto st = base::WriteFileAtomic(output, written, w); !st) {
    return base::Unexpected(base::Errorf("write pdf for acroform: %w", st.error()));
  }
  return base::Ok();
}

// ---- the stages --------------------------------------------------------------------

base::Result<std::string> applyAcroFormFields(const Renderer& renderer, const PDFConfig& config, std::string_view pdf,
                                              const tmpl::Template& t, const base::Record* record) {
  FV_ASSIGN_OR_RETURN(std::optional<std::string> description, acroFormPayload(&t, record));
  // Without fields the input bytes are returned as they came, neither validated nor balanced.
  if (!description) return std::string(pdf);
  FV_ASSIGN_OR_RETURN(std::string balanced, balancePageContent(pdf, config));
  // The lambda gathers the failures of opening, adding and writing so that the check after it
  // gives them one common prefix.
  auto created = [&]() -> base::Result<std::string> {
    FV_ASSIGN_OR_RETURN(Document doc, Document::FromBytes(balanced));
    std::shared_ptr<const canvas::Font> embedded;
    // The UnicodeFont hook receives the address of embedded, so the font is read only after this
    // call. If it is still null then, the notes are judged against the code page.
    FV_TRY(doc.AddFormFields(*description, formHooks(&renderer, &t, &embedded)));
    noteFormMissingCharacters(t, record, embedded.get());
    return doc.Write();
  }();
  if (!created) return base::Unexpected(base::Errorf("failed to create acroform fields: %w", created.error()));
  return created;
}

base::Status applyAcroFormFieldsFile(const Renderer& renderer, base::StagingFiles& staging,
                                     const std::filesystem::path& input, const std::filesystem::path& output,
                                     const tmpl::Template& t, const base::Record* record) {
  // Built before a staging file is created, so a failure here or a template without fields leaves
  // nothing to remove.
  FV_ASSIGN_OR_RETURN(std::optional<std::string> description, acroFormPayload(&t, record));
  // An output the export staged already is written in place, never through
  // a temporary name of the stage's own: a process giving up meanwhile
  // removes all there is of it, and nothing is renamed into place after.
  const bool staged = std::ranges::find(staging.staged(), output) != staging.staged().end();
  if (!description) {
    if (!staged) return copyPDFFile(input, output);
    // The input is read in full before the output is written.
    FV_ASSIGN_OR_RETURN(std::string bytes, base::ReadFile(input));
    return writeIntoStagedFile(output, bytes);
  }
  // The two files of the stage's own are gone when it ends.
  std::vector<std::filesystem::path> mine;
  // The destructor runs on every return below, successful or not. It is declared after mine, so it
  // is destroyed first and the list is still intact when it walks it.
  struct Unstage {
    base::StagingFiles& staging;
    std::vector<std::filesystem::path>& paths;
    ~Unstage() {
      for (const auto& p : paths) staging.remove(p);
    }
  } unstage{staging, mine};

  // The balanced document.
  auto content = staging.create(kFormContentStagingPattern);
  if (!content) return base::Unexpected(base::Errorf("create balanced form PDF: %w", content.error()));
  // Registered at once, ahead of the next step that can fail, so an early return still removes the
  // file.
  mine.push_back(content->path);
  // The descriptor from create is not used; the file is opened again by its path once the input
  // has been read.
  if (::close(content->fd) != 0) {
    return base::Unexpected(base::Errorf("close balanced form PDF: %w", base::PathError("close", content->path, errno)));
  }
  {
    base::UniqueFd in(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) {
      return base::Unexpected(base::Errorf("read pdf for acroform: %w", base::PathError("open", input, errno)));
    }
    auto doc = Document::FromFile(in.fd, input.filename().string());
    if (!doc) return base::Unexpected(base::Errorf("read pdf for acroform: %w", doc.error()));
    // There is no O_CREAT, so this succeeds only while the staged file still exists.
    base::UniqueFd out(::open(content->path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (out.fd < 0) {
      return base::Unexpected(base::Errorf("write pdf for acroform: %w", base::PathError("open", content->path, errno)));
    }
    FV_TRY(balanceOpened(*doc, nullptr, out.fd));
    // Closed by hand because an error reported at close can mean lost data, and a destructor has
    // no way to return it.
    if (out.Close() != 0) {
      return base::Unexpected(base::Errorf("write pdf for acroform: %w", base::PathError("close", content->path, errno)));
    }
  }

  // The description beside it.
  auto payload = staging.create(kFormPayloadStagingPattern);
  if (!payload) return base::Unexpected(base::Errorf("create form payload: %w", payload.error()));
  mine.push_back(payload->path);
  {
    // Takes over the descriptor from create, so it is closed on the error return as well.
    base::UniqueFd f(payload->fd);
    if (auto w = base::WriteAll(f.fd, *description); !w) {
      return base::Unexpected(base::Errorf("write form payload: %w", w.error()));
    }
    if (f.Close() != 0) {
      return base::Unexpected(base::Errorf("close form payload: %w", base::PathError("close", payload->path, errno)));
    }
  }

  // The fields, from the two staging files into the output.
  base::Status created = [&]() -> base::Status {
    FV_ASSIGN_OR_RETURN(std::string desc, base::ReadFile(payload->path));
    // Declared before doc, so it is destroyed after it and the descriptor outlasts the document.
    base::UniqueFd in(::open(content->path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return base::Unexpected(base::PathError("open", content->path, errno));
    FV_ASSIGN_OR_RETURN(Document doc, Document::FromFile(in.fd, content->path.filename().string()));
    std::shared_ptr<const canvas::Font> embedded;
    FV_TRY(doc.AddFormFields(desc, formHooks(&renderer, &t, &embedded)));
    noteFormMissingCharacters(t, record, embedded.get());
    FV_ASSIGN_OR_RETURN(std::string bytes, doc.Write());
    // A staged output is written in place. Otherwise the bytes replace the output atomically, so a
    // failure leaves no partial file under its name.
    if (staged) return writeIntoStagedFile(output, bytes);
    base::WriteOptions w;
    w.mode = 0600;
    return base::WriteFileAtomic(output, bytes, w);
  }();
  if (!created) return base::Unexpected(base::Errorf("failed to create acroform fields: %w", created.error()));
  return base::Ok();
}

}  // namespace folivant::pdf
