// The import around the pages: file checks, the three reads of the file,
// the collections the pages share, stage reports, the page loop and the
// report. What a page's content becomes is the business of the page steps.
#include "pdf/import/pipeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/fault.h"
#include "base/files.h"
#include "base/fmt.h"
#include "pdf/content/optional_content.h"
#include "pdf/content/page_geometry.h"
#include "pdf/content/xobjects.h"
#include "pdf/import/embedded_fonts.h"
#include "pdf/import/acroform_nodes.h"
#include "pdf/import/interpreter.h"
#include "pdf/import/page_images.h"
#include "pdf/import/page_nodes.h"
#include "pdf/import/page_setup.h"
#include "pdf/import/text_blocks.h"
#include "pdf/import/paint_masks.h"
#include "pdf/import/form_metadata.h"
#include "pdf/content/debug_log.h"

namespace folivant::pdf {

using platform::pdf::Document;
using platform::pdf::FormFieldRecord;
using platform::pdf::ImageRecord;

namespace {

// U+2550 takes three bytes in UTF-8, so the fill constructor of std::string, which repeats one
// char, cannot build this line; the loop appends the whole sequence 43 times, giving 129 bytes.
const std::string kBanner = [] {
  std::string s;
  for (int i = 0; i < 43; ++i) s += "\u2550";
  return s;
}();

// Closes the file on every way out of the import.
struct FileCloser {
  // -1 stands for "nothing opened", so the destructor is harmless when open() fails or was never
  // reached.
  int fd = -1;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// The base name of `path` without its extension: the part from the last
// "." that stands after the last "/" or "\".
std::string titleOf(std::string_view path) {
  // Both separators count on every platform. "/tmp/report.v2.pdf" gives the base "report.v2.pdf",
  // the extension ".pdf" and so the title "report.v2"; "/tmp/.pdf" gives an empty title.
  const size_t slash = path.find_last_of("/\\");
  std::string base(slash == std::string_view::npos ? path : path.substr(slash + 1));
  const size_t dot = path.find_last_of('.');
  // A dot in a directory name is no extension: in "/tmp/a.b/report" the last dot is at 6 and the
  // last slash at 8, so "report" is returned whole.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return base;
  const std::string_view ext = path.substr(dot);
  if (base.size() >= ext.size() && base.compare(base.size() - ext.size(), ext.size(), ext) == 0) {
    base.resize(base.size() - ext.size());
  }
  return base;
}

// The object an image placement's qualified name ("Im1", "Fm0.Im1") refers
// to through the XObject tables of the page and of the forms it names (a
// form without resources through those of its drawer); 0 when none.
// Resolving only the names drawn keeps pages whose forms share their
// resources linear (listing every path through them is not). One finder
// serves one page: forms drawn from forms repeat the same suffixes against
// the same tables, so answers are kept by table and suffix, and each table
// is resolved once.
class xobjectFinder {
 public:
  explicit xobjectFinder(const Document& doc) : doc_(doc) {}

  // Starts at the page's own resources, hence owner 0 and depth 0. The answer is an object number,
  // and 0 can mean "none" because search() accepts only numbers above 0.
  int Find(const platform::pdf::Value& pageResources, std::string_view name) {
    return find(pageResources, 0, name, 0);
  }

 private:
  using Value = platform::pdf::Value;
  using K = Value::Kind;

  // `owner` names whose resources these are: the object they are stored in
  // when they are a reference, otherwise the negated number of the form that
  // holds them inline, or 0 for the page's own.
  int find(const Value& resources, int64_t owner, std::string_view name, int depth) {
    // Depths 0 to 8 are searched, so a name leading through more than eight nested forms ends as
    // "none".
    if (depth > 8) return 0;
    // The three kinds of key cannot collide: resources stored in object 12 get 12, those held
    // inline by form 7 get -7, and the page's inline ones get 0. Two forms that refer to the same
    // resources object therefore share one table and its answers.
    const int64_t key = resources.kind() == K::Reference ? resources.AsRef().Num : owner;
    // The depth belongs in the key because the depth limit can turn an answer into 0; without it,
    // a miss found deep down would be reused where the search still had levels left. The name goes
    // last, so whatever characters it holds cannot be mistaken for the numbers.
    std::string memoKey = base::Sprintf("%d %d ", key, depth);
    memoKey.append(name);
    if (auto known = answers_.find(memoKey); known != answers_.end()) return known->second;
    const int n = search(resources, key, name, depth);
    // Misses are kept as well as hits; otherwise a suffix that leads nowhere would be searched
    // again from each path that reaches it.
    answers_.emplace(std::move(memoKey), n);
    return n;
  }

  // A PDF name may itself contain dots, so the dots in a qualified name are ambiguous. For "a.b.c"
  // the whole name is looked up first, then form "a" with "b.c", then form "a.b" with "c"; the
  // first that yields an object wins.
  int search(const Value& resources, int64_t key, std::string_view name, int depth) {
    const Value* table = xobjects(resources, key);
    if (table == nullptr) return 0;
    if (const Value* v = table->Find(std::string(name))) {
      // A direct value or a reference to object 0 gives no usable number, so the search goes on
      // with the splits below.
      if (v->kind() == K::Reference && v->AsRef().Num > 0) return v->AsRef().Num;
    }
    for (size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
      const Value* v = table->Find(std::string(name.substr(0, dot)));
      // Not the end of the search: the form's name may reach past this dot, so the next split is
      // tried.
      if (v == nullptr) continue;
      const auto form = doc_.StreamOf(*v);
      if (!form) continue;
      const Value* subtype = form->second.Find("Subtype");
      // The subtype may be stored as a reference, so it is resolved before the comparison. Only
      // forms can draw further XObjects; an image under this name ends this split.
      if (subtype == nullptr || doc_.Resolve(*subtype).kind() != K::Name || doc_.Resolve(*subtype).AsText() != "Form") {
        continue;
      }
      // A form without resources of its own names what the content drawing it names.
      const Value* r = form->second.Find("Resources");
      // The negated form number matters only for inline resources, since find() replaces it when
      // the resources are a reference. In the other branch the same resources and key are passed
      // down, so the table already resolved is used again, with only the suffix shorter and the
      // depth one higher.
      const int n = r != nullptr ? find(*r, -static_cast<int64_t>(form->first.Num), name.substr(dot + 1), depth + 1)
                                 : find(resources, key, name.substr(dot + 1), depth + 1);
      if (n != 0) return n;
    }
    return 0;
  }

  // The XObject table of `resources`, resolved once per key; null when none.
  const Value* xobjects(const Value& resources, int64_t key) {
    // The entry is inserted before anything is resolved. If there turns out to be no usable table,
    // the empty optional stays and later calls return null without resolving again.
    auto [it, fresh] = tables_.try_emplace(key);
    if (fresh) {
      const Value res = doc_.Resolve(resources);
      if (res.kind() == K::Dictionary) {
        if (const Value* xo = res.Find("XObject")) {
          Value table = doc_.Resolve(*xo);
          if (table.kind() == K::Dictionary) it->second = std::move(table);
        }
      }
    }
    return it->second ? &*it->second : nullptr;
  }

  // Held by reference: the document must outlive the finder.
  const Document& doc_;
  // search() keeps a pointer into this map while its recursive calls add entries. std::map leaves
  // existing elements where they are; a container that moves its elements on growth would leave
  // that pointer dangling.
  std::map<int64_t, std::optional<Value>> tables_;
  std::unordered_map<std::string, int> answers_;
};

// What one import keeps for all its pages.
struct importSession {
  // Filled once before the page loop and read by the annotation step of each page.
  std::map<std::string, FormFieldRecord> formFieldsByName;
  // Keyed by the page number as decimal text, "3" for page 3; unset when the file yields no such
  // metadata.
  std::optional<FormRoundTripPages> formRoundTrip;
  LinkPageIndex linkPages;
  // Each page's list is in ascending object number once importFile() has sorted it; a page without
  // images has no entry.
  std::map<int, std::vector<ImageRecord>> imagesByPage;
  // One record per object number, the first one met, even when the image is listed for several
  // pages.
  std::map<int, ImageRecord> firstImageByObject;
  PictureCache pictures;
  SharedStyleBodies styleBodies;
  // May be null, so test it before use.
  std::shared_ptr<const HiddenGroups> hidden;
  std::shared_ptr<FormCache> forms = std::make_shared<FormCache>(importPaintTableReaders());
  std::shared_ptr<EmbeddedFontCache> embeddedFonts = std::make_shared<EmbeddedFontCache>();
  // Read once for all pages: the page tree's user units, the fonts' names.
  UserUnitCache userUnits;
  BaseFontCache baseFonts;
};

// Keeps a reference to the callback and a plain pointer to the context, so it must not outlive the
// call that supplied them. A returned error means "stop now"; callers pass it on as the import's
// error.
class stageReporter {
 public:
  stageReporter(const base::Context* ctx, const ImportProgressFunc& progress) : ctx_(ctx), progress_(progress) {}
  std::optional<base::Error> report(const char* stage, int64_t current, int64_t total) const {
    if (ctx_ != nullptr) {
      if (auto err = ctx_->Err()) return err;
    }
    // Calling an empty std::function throws, so a missing callback is tested for here.
    if (progress_) progress_(ImportProgress{stage, current, total});
    // Asked a second time because the callback itself may cancel; that way the stage it was told
    // about does not start.
    if (ctx_ != nullptr) {
      if (auto err = ctx_->Err()) return err;
    }
    return std::nullopt;
  }

 private:
  const base::Context* ctx_;
  const ImportProgressFunc& progress_;
};

base::Error invalid(std::string_view detail) { return base::Errorf("%w: %s", ErrInvalidPDFFile, detail); }

// The page's form fields, links, comments and highlights after its content.
void appendAnnotationNodes(const Document& doc, const platform::pdf::Value* pageDict, int n,
                           const PageGeometry& geometry, importSession& session, document::Document& out,
                           PDFImportReport& report) {
  // This is page n only because importPages() calls here before it adds the next page.
  document::Page& page = out.pages->back();
  // The size() and push_back() below need the list to exist, which is not certain on a page
  // without content.
  if (!page.nodes) page.nodes.emplace();
  AcroFormPageInputs in;
  in.doc = &doc;
  in.pageDict = pageDict;
  in.fields = &session.formFieldsByName;
  if (session.formRoundTrip) {
    // No entry for this page leaves in.roundTrip as it was constructed; that is not an error.
    if (auto p = session.formRoundTrip->find(std::to_string(n)); p != session.formRoundTrip->end()) {
      in.roundTrip = &p->second;
    }
  }
  in.pageNumber = n;
  // Relies on the document having at least one layer.
  in.layerID = out.layers->front().id;
  // Numbering continues after the nodes already on the page: with 12 content nodes, 12 is passed.
  // This is why the page's content must be turned into nodes before this function runs.
  in.firstZ = static_cast<int64_t>(page.nodes->size());
  in.height = geometry.Height;
  in.base = geometry.Base;
  in.linkPages = &session.linkPages;
  AcroFormPageResult r = extractAcroFormNodes(in);
  for (const std::string& w : r.Warnings) report.Warnings.push_back(base::Sprintf("page %d: %s", n, w));
  for (const PDFImportDiscard& d : r.Discarded) report.addDiscarded(d.Kind, d.Count);
  for (document::Node& node : r.Nodes) {
    // Refers into the node, so the node is moved to the page only after the last log line has read
    // it.
    const document::Rect& b = node.bounds;
    if (node.form_field) {
      ++report.FormFieldsImported;
      DebugLog("[PDF Import]   FormField: type=%s name=%q bounds=(%.1f, %.1f, %.1f, %.1f)", node.form_field->type,
               node.form_field->field_name, b.X, b.Y, b.W, b.H);
    }
    if (!node.Extras().link_target.empty()) {
      DebugLog("[PDF Import]   Link: target=%q bounds=(%.1f, %.1f, %.1f, %.1f)", node.Extras().link_target, b.X, b.Y, b.W,
               b.H);
    }
    page.nodes->push_back(std::move(node));
  }
}

// Stops at the first error from a stage report and leaves the pages built so far in `out`;
// importFile() then drops the document. Problems with a single page become warnings, and the loop
// goes on.
void importPages(Document& doc, int pageCount, importSession& session, document::Document& out,
                 PDFImportReport& report, const stageReporter& stages, std::optional<base::Error>& err) {
  for (int n = 1; n <= pageCount; ++n) {
    // Counts finished pages: three pages report 0, 1 and 2 of 3, and 3 of 3 comes only with
    // "completed".
    if ((err = stages.report("pages", n - 1, pageCount))) return;
    auto attrs = doc.PageAttributesOf(n);
    PageGeometry geometry;
    if (!attrs) {
      report.Warnings.push_back(base::Sprintf("page %d: cannot read page dict: %v", n, attrs.error()));
    } else {
      geometry = importPageGeometry(doc, *attrs, &session.userUnits);
    }
    // Added even when the page's attributes could not be read, then with the default geometry.
    // Skipping it would shift the numbers of all later pages and make pages->back() the wrong page
    // for the steps below.
    out.AddPage(geometry.Width, geometry.Height);
    DebugLog("[PDF Import] \u2500\u2500\u2500 Page %d \u2500\u2500\u2500", n);
    // 72 points are one inch of 25.4 mm, so 612 × 792 pt is logged as 215.9 × 279.4 mm.
    DebugLog("[PDF Import]   Dimensions: %.1f \u00d7 %.1f pt (%.1f \u00d7 %.1f mm)", geometry.Width, geometry.Height,
             geometry.Width * 25.4 / 72, geometry.Height * 25.4 / 72);

    std::string content;
    bool readFailure = false;
    // Three outcomes: an error, success without content, and success with a string. The first two
    // leave `content` empty, so the parsing is skipped while the node and annotation steps still
    // run.
    auto read = readBoundedPageContent(doc, n, kMaxPageContentBytes, &readFailure);
    if (!read) {
      if (readFailure) {
        report.Warnings.push_back(base::Sprintf("page %d: content read: %v", n, read.error()));
        DebugLog("[PDF Import]   Content read error: %v", read.error());
        DebugLog("[PDF Import]   Content stream size: %d bytes", 0);
      } else {
        report.Warnings.push_back(base::Sprintf("page %d: content extraction: %v", n, read.error()));
        DebugLog("[PDF Import]   Content extraction error: %v", read.error());
      }
    } else if (*read) {
      content = std::move(**read);
      DebugLog("[PDF Import]   Content stream size: %d bytes", static_cast<int64_t>(content.size()));
    }

    // Declared outside the branch so that a page without content passes empty records and font
    // tables to the node step.
    ContentRecords records;
    std::map<std::string, std::string> baseFonts;
    EmbeddedFontTable embeddedFonts;
    if (!content.empty()) {
      // The resources record the interpreter runs the page with (only the
      // boxes without page attributes).
      contentResources resources =
          importPageResources(doc, attrs ? &*attrs : nullptr, geometry, session.hidden, session.forms);
      // Without page attributes there are no fonts to look up, and both tables stay empty.
      if (attrs) {
        baseFonts = extractBaseFonts(doc, &*attrs, &session.baseFonts);
        embeddedFonts = extractEmbeddedFonts(doc, &*attrs, out, report, n, session.embeddedFonts);
      }
      DebugLog("[PDF Import]   BaseFonts map (%d entries):", static_cast<int64_t>(baseFonts.size()));
      for (const auto& [name, base] : baseFonts) DebugLog("[PDF Import]     %s \u2192 %s", name, base);
      DebugLog("[PDF Import]   Font encodings (ToUnicode): %d",
               static_cast<int64_t>(resources.fonts ? resources.fonts->size() : 0));
      if (resources.oc && !resources.oc->empty()) {
        DebugLog("[PDF Import]   Hidden optional content: %d properties, %d xobjects",
                 static_cast<int64_t>(resources.oc->properties.size()),
                 static_cast<int64_t>(resources.oc->xobjects.size()));
      }
      int64_t order = 0;
      // From here on the page is worked from `records` alone. The swap that follows frees the
      // buffer, which clear() need not do, so up to 64 MiB is not held while the nodes are built.
      records = parseContentStreamCTM(content, nullptr, order, 0, resources, geometry.Base);
      // The records own what they keep: the content goes before the nodes come.
      std::string().swap(content);
      DebugLog("[PDF Import]   Raw content stream: %d texts, %d images, %d rects, %d paths",
               static_cast<int64_t>(records.Texts.size()), static_cast<int64_t>(records.Images.size()),
               static_cast<int64_t>(records.Rects.size()), static_cast<int64_t>(records.Paths.size()));
      // Needs no test for zero, since addDiscarded() ignores counts that are not positive.
      report.addDiscarded("soft_mask", records.DroppedSoftMasks);
      for (const std::string& font : records.UndecodedFonts) {
        report.Warnings.push_back(base::Sprintf(
            "page %d: font %s: no ToUnicode map, character collection or glyph names decode its text; the text is "
            "left out",
            n, font));
      }
      for (const auto& [font, glyphs] : records.LostGlyphs) {
        report.Warnings.push_back(base::Sprintf(
            "page %d: font %s: no ToUnicode map, character collection or glyph names decode %d %s; left out", n, font,
            glyphs, glyphs == 1 ? "glyph" : "glyphs"));
      }
      // The returned names are looked up in baseFonts to get the font's real name, with the
      // resource name as fallback. The fonts are added to VerticalFonts, so this loop must stay
      // ahead of the one that prints the warnings.
      for (const std::string& name : JoinPlacedColumns(records.Texts)) {
        auto base = baseFonts.find(name);
        std::string font = base != baseFonts.end() && !base->second.empty() ? base->second : name;
        // Two resource names can stand for the same base font, and the parser may have listed it
        // already; the check keeps it to one warning per page.
        if (std::find(records.VerticalFonts.begin(), records.VerticalFonts.end(), font) == records.VerticalFonts.end()) {
          records.VerticalFonts.push_back(std::move(font));
        }
      }
      for (const std::string& font : records.VerticalFonts) {
        report.Warnings.push_back(base::Sprintf(
            "page %d: font %s writes vertically; each column was imported as a line turned by 90\u00B0", n, font));
      }
      for (const auto& [why, count] : records.LostInlineImages) {
        report.Warnings.push_back(base::Sprintf("page %d: %d inline %s left out: %s", n, count,
                                                count == 1 ? "image" : "images", why));
      }
      // Only the first form is named. With one such form the message ends after the depth; with
      // three it adds "; 3 such forms drawn".
      if (records.DeepForms > 0) {
        report.Warnings.push_back(base::Sprintf(
            "page %d: form XObject %s nested %d deep left out with what it draws (forms are read %d deep)%s", n,
            records.FirstDeepForm, kMaxFormDepth + 1, kMaxFormDepth,
            records.DeepForms == 1 ? std::string() : base::Sprintf("; %d such forms drawn", records.DeepForms)));
      }
      if (records.InvisibleCharacters > 0) {
        report.Warnings.push_back(base::Sprintf(
            "page %d: %d characters of invisible text (text render mode 3) imported into the hidden layer \"%s\"", n,
            records.InvisibleCharacters, kInvisibleTextLayer));
      }
      if (records.GradientTextCharacters > 0) {
        report.Warnings.push_back(base::Sprintf(
            "page %d: %d characters of text filled with a gradient imported in one colour, the gradient's middle", n,
            records.GradientTextCharacters));
      }
      if (records.PicturesThroughText > 0) {
        report.Warnings.push_back(base::Sprintf(
            "page %d: pictures painted through text used as a clip left out (%d); the text shows in its fill colour",
            n, records.PicturesThroughText));
      }
      for (const auto& [layer, count] : records.OffLayerCharacters) {
        report.Warnings.push_back(base::Sprintf(
            "page %d: %d characters of text on the layer %q, which is off, imported into a hidden layer of that name",
            n, count, layer));
      }
      // What was recorded before the limit was hit is still imported below.
      if (resources.budget->exhausted) {
        report.Warnings.push_back(
            base::Sprintf("page %d: import work limit reached; the rest of the page was skipped", n));
      }
    }

    // The page's records become its nodes; text of a font whose program was
    // taken over uses the imported family.
    static const std::vector<ImageRecord> kNoImages;
    // Carries pointers to this iteration's locals and to the session, so it must not be kept
    // beyond the loop body.
    PageNodeInputs in;
    in.doc = &doc;
    in.pageNumber = n;
    in.width = geometry.Width;
    in.height = geometry.Height;
    in.baseFonts = &baseFonts;
    in.embeddedFonts = &embeddedFonts;
    // find() rather than operator[], which would add an empty entry for each page without images.
    auto pageImages = session.imagesByPage.find(n);
    in.pageImages = pageImages == session.imagesByPage.end() ? &kNoImages : &pageImages->second;
    in.firstImageByObject = &session.firstImageByObject;
    in.pictures = &session.pictures;
    in.styleBodies = &session.styleBodies;
    if (attrs) {
      // A new finder for each page, because key 0 means this page's inline resources; one shared
      // between pages would answer from another page's table.
      xobjectFinder finder(doc);
      for (const ImagePlacement& p : records.Images) {
        // An image drawn many times is resolved once. This loop must come before
        // importPageNodes(), which is handed the records by move.
        if (p.Name.empty() || in.xobjects.contains(p.Name)) continue;
        if (const int num = finder.Find(attrs->Resources, p.Name)) in.xobjects.emplace(p.Name, num);
      }
    }
    importPageNodes(in, std::move(records), out, report, out.pages->back());
    appendAnnotationNodes(doc, attrs ? &attrs->Dict : nullptr, n, geometry, session, out, report);
  }
}

// `result` belongs to the caller, so what was built survives an exception. Failures of the file
// itself return a fresh result with an empty report, while cancellation returns `result` with the
// warnings so far. The std::move in the returns is needed because `result` is a reference, and
// returning it plainly would copy the document.
PDFImportResult importFile(const base::Context* ctx, std::string_view path, const ImportProgressFunc& progress,
                           PDFImportResult& result) {
  PDFImportReport& report = result.Report;
  const stageReporter stages(ctx, progress);
  DebugLog("[PDF Import] %s", kBanner);
  DebugLog("[PDF Import] Starting import: %s", path);
  if (auto err = stages.report("reading", 0, 0)) {
    result.Err = err;
    return std::move(result);
  }

  // Declared before `opened`, so it is destroyed after it: the descriptor stays open for as long
  // as the document exists.
  FileCloser file;
  const std::string p(path);
  // Non-blocking, so that opening a FIFO without a writer cannot hang the
  // import; only regular files are read past the checks below.
  file.fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file.fd < 0) return {std::nullopt, {}, base::Errorf("cannot access file: %w", base::PathError("open", p, errno))};
  struct stat st {};
  // Asks the open descriptor, not the path, so the checks apply to the very file that is read even
  // if the path is replaced meanwhile.
  if (::fstat(file.fd, &st) != 0) {
    return {std::nullopt, {}, base::Errorf("cannot stat file: %w", base::PathError("stat", p, errno))};
  }
  // open() succeeds on a directory when reading only, so directories have to be caught here.
  if (S_ISDIR(st.st_mode)) return {std::nullopt, {}, invalid("path is a directory")};
  // A device or pipe never ends (the reader would wait or read forever).
  if (!S_ISREG(st.st_mode)) return {std::nullopt, {}, invalid("path is not a regular file")};
  DebugLog("[PDF Import] File size: %d bytes", static_cast<int64_t>(st.st_size));

  auto opened = Document::FromFile(file.fd, p, {.Recover = true});
  // Joins a failure to open and a failure to validate into one status, so the password check below
  // covers both.
  base::Status valid = opened ? opened->Validate() : base::Status(opened.error());
  if (!valid) {
    if (base::Is(valid.error(), platform::pdf::ErrPasswordRequired)) {
      return {std::nullopt, {}, base::Errorf("%w: %w", ErrInvalidPDFFile, ErrPasswordProtected)};
    }
    return {std::nullopt, {}, base::Errorf("%w: failed to read/validate PDF: %w", ErrInvalidPDFFile, valid.error())};
  }
  // Refers into `opened`, which therefore must stay alive and unmoved until the function returns.
  Document& doc = *opened;
  for (const std::string& repair : doc.Repairs()) {
    report.Warnings.push_back(repair);
  }
  auto count = doc.PageCount();
  if (!count) {
    return {std::nullopt, {}, base::Errorf("%w: failed to read/validate PDF: %w", ErrInvalidPDFFile, count.error())};
  }
  const int pageCount = *count;
  // Also keeps the page range for the images from becoming "1-0".
  if (pageCount == 0) return {std::nullopt, {}, invalid("PDF has no pages")};
  DebugLog("[PDF Import] PDF validated: %d page(s)", pageCount);

  report.recordUnsupportedCatalogFeatures(doc);

  importSession session;
  // Has to happen before the page loop, where both caches are put to use.
  session.embeddedFonts->toUnicode = session.forms->toUnicodeMaps();
  if ((result.Err = stages.report("forms", 0, 0))) return std::move(result);
  auto fields = doc.FormFields();
  if (!fields) {
    // A file without a form is normal and gives no warning; other errors do, and the import goes
    // on without fields.
    if (!base::Is(fields.error(), platform::pdf::ErrNoForm)) {
      report.Warnings.push_back(base::Sprintf("form field extraction: %v", fields.error()));
    }
  } else {
    for (FormFieldRecord& f : *fields) {
      // A nameless field could not be found again in a map keyed by name. Of several fields with
      // the same name, the last one stays.
      if (f.Name.empty()) continue;
      session.formFieldsByName.insert_or_assign(f.Name, std::move(f));
    }
  }
  session.formRoundTrip = readFormRoundTripMetadata(&doc);

  if ((result.Err = stages.report("images", 0, 0))) return std::move(result);
  // For a file of three pages the range is "1-3".
  auto images = doc.RawImages(base::Sprintf("1-%d", pageCount));
  if (!images) {
    report.Warnings.push_back(base::Sprintf("image extraction: %v", images.error()));
  } else {
    for (const auto& table : *images) {
      for (const auto& [num, rec] : table) {
        // An image listed for pages 2 and 5 is entered under both pages, but try_emplace keeps
        // only the record met first in the map by object.
        session.imagesByPage[rec.Page].push_back(rec);
        session.firstImageByObject.try_emplace(num, rec);
      }
    }
    for (auto& [page, list] : session.imagesByPage) {
      // The stable sort leaves records with equal object numbers in the order they were met.
      std::stable_sort(list.begin(), list.end(), [](const ImageRecord& a, const ImageRecord& b) {
        return a.ObjectRef.Num < b.ObjectRef.Num;
      });
    }
  }

  // Created only after the checks of the file and the first three stage reports, so an import that
  // stops before this point carries no document.
  result.Document = document::NewDocument(titleOf(path));
  // Must be set before the page loop, which passes it into each page's resources.
  session.hidden = hiddenOCGs(doc);
  if (session.hidden) {
    DebugLog("[PDF Import] Optional content: %d hidden group(s)", static_cast<int64_t>(session.hidden->size()));
  }

  importPages(doc, pageCount, session, *result.Document, report, stages, result.Err);
  // A half-built document is not handed out; the report keeps the warnings gathered up to here.
  if (result.Err) {
    result.Document.reset();
    return std::move(result);
  }

  // Set only after the page loop has run through, so an import cancelled between pages reports 0.
  report.PagesImported = pageCount;
  report.sortDiscarded();
  DebugLog("[PDF Import] \u2500\u2500\u2500 Import complete \u2500\u2500\u2500");
  DebugLog("[PDF Import] Pages: %d, Images: %d, Texts: %d, FormFields: %d, Discarded: %d, Warnings: %d",
           report.PagesImported, report.ImagesExtracted, report.TextsExtracted, report.FormFieldsImported,
           static_cast<int64_t>(report.Discarded.size()), static_cast<int64_t>(report.Warnings.size()));
  for (const std::string& w : report.Warnings) DebugLog("[PDF Import] WARNING: %s", w);
  DebugLog("[PDF Import] CharacterStyles: %d, Stories: %d",
           static_cast<int64_t>(result.Document->character_styles.size()),
           static_cast<int64_t>(result.Document->stories.size()));
  DebugLog("[PDF Import] %s", kBanner);

  // Cancellation still counts here: the finished document is dropped, though the report already
  // holds the full page count.
  if ((result.Err = stages.report("completed", pageCount, pageCount))) {
    result.Document.reset();
    return std::move(result);
  }
  return std::move(result);
}

}  // namespace

// Wraps the bounded read of the document layer: content, or its absence, passes through unchanged,
// and errors are sorted into decoding failures and others.
base::Result<std::optional<std::string>> readBoundedPageContent(const Document& doc, int page, std::size_t limit,
                                                                bool* readFailure) {
  auto content = doc.PageContent(page, limit);
  if (content) return content;
  const bool decode = base::Is(content.error(), platform::pdf::ErrStreamDecode);
  // Written only on failure, so the caller has to start with false. Null is accepted when the
  // distinction is not wanted.
  if (readFailure != nullptr) *readFailure = decode;
  // Replaces the library's wording with the import's own; with the limit of the page loop it names
  // 67108864 bytes. Other errors are passed on as they are.
  if (base::As<platform::pdf::StreamLimitExceeded>(content.error()) != nullptr) {
    return base::Unexpected(
        base::Errorf("decoded page content exceeds the %d byte import limit", static_cast<int64_t>(limit)));
  }
  return base::Unexpected(content.error());
}

PDFImportResult ParsePDFWithContext(const base::Context* ctx, std::string_view path,
                                    const ImportProgressFunc& progress) {
  // Lives outside the try block so that the handlers can still return what importFile() had put
  // into it.
  PDFImportResult result;
  try {
    return importFile(ctx, path, progress, result);
  } catch (const std::exception& e) {
    // A fault anywhere in the import ends it, never the process; callers use
    // neither the document nor the report that come with it.
    const base::Error panic = base::PanicError("import", e.what());
    // The text is put together by hand and both errors are attached as causes, so a caller can
    // still recognise ErrInvalidPDFFile.
    result.Err = base::Error(base::Sprintf("%s: %s", ErrInvalidPDFFile.Message(), panic.Message()),
                             {ErrInvalidPDFFile, panic});
    return result;
  } catch (...) {
    // Reached for thrown values not derived from std::exception, which offer no message to pass
    // on.
    const base::Error panic = base::PanicError("import", "unknown exception");
    result.Err = base::Error(base::Sprintf("%s: %s", ErrInvalidPDFFile.Message(), panic.Message()),
                             {ErrInvalidPDFFile, panic});
    return result;
  }
}

}  // namespace folivant::pdf
