// fvdev pdfw: the PDF document writer from the command line. A thin shell
// over canvas/pdfwriter: scenes (canvas/scene.h) replayed onto PDF pages.
#include <unistd.h>

#include <cmath>
#include <iostream>
#include <string>

#include "base/fault.h"
#include "base/files.h"
#include "base/float_parse.h"
#include "base/fmt.h"
#include "base/json_value.h"
#include "canvas/geom/format.h"
#include "canvas/pdfwriter/pdf.h"
#include "canvas/scene.h"
#include "fvdev.h"

namespace folivant {
namespace {

using base::Json;
namespace pw = canvas::pdfwriter;

// Documents are read whole; the scene reader applies the same bound.
constexpr uint64_t kMaxDocBytes = canvas::kMaxSceneBytes;

// Turns a JSON document into a PDF, and prints single numbers and names in their PDF form. The
// write command loads the text and the options and hands them to writeDoc, which reads all pages,
// the info fields and the language into memory and only then creates the PDF writer and replays
// the pages in order. The reading helpers return errors that name the place in the document, such
// as pages[0].links[2]. An absent optional field reads as empty, while one of the wrong type is an
// error.
base::Result<std::string> textField(const Json& j, const char* key, const char* where) {
  if (!j.contains(key)) return std::string();
  if (!j[key].is_string()) return base::Unexpected(base::Errorf("%s: %q must be a string", where, key));
  return j[key].get<std::string>();
}

// Corner order is not checked: [10,10,0,0] comes back as given, so a caller cannot assume that X0
// is at most X1.
base::Result<canvas::Rect> rectOf(const Json& j, const std::string& where) {
  if (!j.is_array() || j.size() != 4) {
    return base::Unexpected(base::Errorf("%s: want [X0,Y0,X1,Y1]", where));
  }
  double v[4];
  for (int i = 0; i < 4; ++i) {
    if (!j[i].is_number()) return base::Unexpected(base::Errorf("%s: want numbers", where));
    v[i] = j[i].get<double>();
  }
  return canvas::Rect{v[0], v[1], v[2], v[3]};
}

// [[TEXT, [X0,Y0,X1,Y1]], ...] for anchors and links.
base::Status namedRects(const Json& page, const char* key, size_t index,
                        const std::function<void(const std::string&, const canvas::Rect&)>& add) {
  // An absent key counts as an empty list. A key that is present with another type, null included,
  // is an error.
  if (!page.contains(key)) return base::Ok();
  const std::string where = base::Sprintf("pages[%d].%s", index, key);
  const Json& list = page[key];
  if (!list.is_array()) return base::Unexpected(base::Errorf("%s: want an array", where));
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& e = list[i];
    const std::string at = base::Sprintf("%s[%d]", where, i);
    if (!e.is_array() || e.size() != 2 || !e[0].is_string()) {
      return base::Unexpected(base::Errorf("%s: want [TEXT, [X0,Y0,X1,Y1]]", at));
    }
    FV_ASSIGN_OR_RETURN(canvas::Rect r, rectOf(e[1], at));
    // Entries ahead of a bad one have already gone to add when the error is returned, so the
    // caller must drop what it collected, as readPage does by returning no page.
    add(e[0].get<std::string>(), r);
  }
  return base::Ok();
}

struct Outline {
  std::string title;
  int level;
  double y;
};

base::Result<std::vector<Outline>> outlinesOf(const Json& page, size_t index) {
  std::vector<Outline> out;
  if (!page.contains("outlines")) return out;
  const std::string where = base::Sprintf("pages[%d].outlines", index);
  const Json& list = page["outlines"];
  if (!list.is_array()) return base::Unexpected(base::Errorf("%s: want an array", where));
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& e = list[i];
    if (!e.is_array() || e.size() != 3 || !e[0].is_string() || !e[1].is_number() ||
        !e[2].is_number()) {
      return base::Unexpected(base::Errorf("%s[%d]: want [TITLE, LEVEL, Y]", where, i));
    }
    const double level = e[1].get<double>();
    // The level arrives as a double. For 2.5, trunc gives 2 and the entry is refused; the limit of
    // a million either way keeps the later cast within int. Negative levels pass.
    if (level != std::trunc(level) || level < -1e6 || level > 1e6) {
      return base::Unexpected(base::Errorf("%s[%d]: LEVEL must be a whole number", where, i));
    }
    out.push_back({e[0].get<std::string>(), static_cast<int>(level), e[2].get<double>()});
  }
  return out;
}

// One page read ahead of writing, so a bad document writes nothing.
struct PageInput {
  canvas::Canvas canvas;
  std::vector<std::pair<std::string, canvas::Rect>> anchors, links;
  std::vector<Outline> outlines;
};

base::Result<PageInput> readPage(const Json& page, size_t index) {
  // ReadScene takes text, so the page is written back to compact JSON first. It is given the whole
  // object, with the anchors, links and outlines still in it.
  auto c = canvas::ReadScene(base::JsonCompact(page));
  if (!c) return base::Unexpected(base::Wrap(c.error(), base::Sprintf("pages[%d]", index)));
  PageInput p{std::move(*c), {}, {}, {}};
  FV_TRY(namedRects(page, "anchors", index,
                    [&](const std::string& n, const canvas::Rect& r) { p.anchors.emplace_back(n, r); }));
  FV_TRY(namedRects(page, "links", index,
                    [&](const std::string& n, const canvas::Rect& r) { p.links.emplace_back(n, r); }));
  FV_ASSIGN_OR_RETURN(p.outlines, outlinesOf(page, index));
  return p;
}

base::Status writeDoc(const std::string& text, pw::Output& out, pw::Options& opts) {
  auto parsed = base::ParseJson(text, kMaxDocBytes);
  if (!parsed) return base::Unexpected(base::Wrap(parsed.error(), "document"));
  const Json& doc = *parsed;
  if (!doc.is_object()) return base::Unexpected(base::Error("document: want a JSON object"));

  std::vector<PageInput> pages;
  if (doc.contains("pages")) {
    const Json& list = doc["pages"];
    // At least one page is required because pages[0] gives the writer its first page size.
    if (!list.is_array() || list.empty()) {
      return base::Unexpected(base::Error("document: \"pages\" must be a non-empty array"));
    }
    for (size_t i = 0; i < list.size(); ++i) {
      FV_ASSIGN_OR_RETURN(PageInput p, readPage(list[i], i));
      pages.push_back(std::move(p));
    }
  } else {
    // Without "pages" the document itself is the one scene, so its anchors, links and outlines sit
    // beside "info" and "lang", and its errors still say pages[0].
    FV_ASSIGN_OR_RETURN(PageInput p, readPage(doc, 0));
    pages.push_back(std::move(p));
  }
  std::string info[5];
  if (doc.contains("info")) {
    const Json& in = doc["info"];
    if (!in.is_object()) return base::Unexpected(base::Error("document: \"info\" must be an object"));
    // This is the order in which SetInfo receives the texts below, so the two must change
    // together. Other keys in "info" are ignored.
    const char* keys[5] = {"title", "subject", "keywords", "author", "creator"};
    for (int i = 0; i < 5; ++i) {
      FV_ASSIGN_OR_RETURN(info[i], textField(in, keys[i], "info"));
    }
  }
  FV_ASSIGN_OR_RETURN(std::string lang, textField(doc, "lang", "document"));

  pw::PDF pdf(out, &opts, pages[0].canvas.W, pages[0].canvas.H);
  pdf.SetInfo(info[0], info[1], info[2], info[3], info[4]);
  pdf.SetLang(lang);
  for (size_t i = 0; i < pages.size(); ++i) {
    const PageInput& p = pages[i];
    // The constructor has already been given the size of pages[0], so only later pages need a
    // NewPage.
    if (i > 0) pdf.NewPage(p.canvas.W, p.canvas.H);
    p.canvas.RenderTo(pdf);
    // These calls carry no page number, so they have to run before the next round calls NewPage.
    for (const auto& [name, r] : p.anchors) pdf.AddAnchor(name, r);
    for (const auto& [target, r] : p.links) pdf.AddLink(target, r);
    for (const Outline& o : p.outlines) pdf.AddOutline(o.title, o.level, o.y);
  }
  // This is the only status taken from the writer, so it must reach the caller.
  return pdf.Close();
}

}  // namespace

FVDEV_OPERATION(pdfw, write,
                "DOC OUT.pdf|- [--no-compress] [--no-subset] [--jpeg]: a scene, or "
                "{\"pages\":[SCENE...],\"info\":{...},\"lang\":...}, as a PDF file (DOC \"-\": "
                "standard input)") {
  if (args.size() < 2) return fvdev::UsageError();
  pw::Options opts;
  // Options are recognised only after DOC and OUT, which are always the first two arguments.
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--no-compress") {
      opts.Compress = false;
    } else if (args[i] == "--no-subset") {
      opts.SubsetFonts = false;
    } else if (args[i] == "--jpeg") {
      opts.ImageEncoding = pw::Lossy;
    } else {
      return fvdev::UsageError();
    }
  }
  std::string text;
  if (args[0] == "-") {
    text = fvdev::ReadAll(in);
    if (text.size() > kMaxDocBytes) return base::Unexpected(base::Error("document: too large"));
  } else {
    FV_ASSIGN_OR_RETURN(text, base::ReadFileLimit(args[0], kMaxDocBytes));
  }
  if (args[1] == "-") {
    // The PDF goes straight to the descriptor, past the stream's buffer. Text still waiting in the
    // stream would otherwise come out after it.
    out.flush();
    pw::FdOutput fd(STDOUT_FILENO);
    return base::Guard("PDF writing", [&] { return writeDoc(text, fd, opts); });
  }
  pw::StringOutput mem;
  // The PDF is built in memory, so an error returns here before the output path is touched.
  FV_TRY(base::Guard("PDF writing", [&] { return writeDoc(text, mem, opts); }));
  return base::WriteFileAtomic(args[1], mem.Bytes());
}

// V is parsed to a double first, so the output is the form of that double and not an echo of the
// text.
FVDEV_OPERATION(pdfw, dec, "V: the PDF number form of V") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double v, base::ParseFloat(args[0]));
  out << canvas::dec{v}.String() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfw, name, "TEXT: TEXT as a PDF name") {
  if (args.size() != 1) return fvdev::UsageError();
  out << pw::NameText(args[0]) << "\n";
  return base::Ok();
}

}  // namespace folivant
