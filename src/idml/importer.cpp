// The IDML import driver: package size, designmap and layers, stage order,
// progress, error contract and fault guard.
#include "idml/importer.h"
#include "base/fmt.h"
#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <span>

#include "applog/applog.h"
#include "base/fault.h"
#include "base/files.h"
#include "idml/archive.h"
#include "idml/links.h"
#include "idml/page_items.h"
#include "idml/spreads.h"
#include "idml/resources.h"

namespace folivant::idml {
namespace {

// One part named by the designmap; Src is the path handed to the archive's readFile.
struct idmlMapItem {
  std::string Src;
};
struct idmlLayerDef {
  std::string Self, Name;
  bool Visible = false, Locked = false, Printable = false;
};
// A section: the page it starts at and the marker its pages show.
struct idmlSection {
  std::string PageStart, Marker;
};
// Each list keeps the designmap's order, which is also the order in which the parts are later read
// and converted.
struct designMap {
  std::vector<idmlMapItem> Spreads, MasterSpreads, Stories, Styles, Graphics, Preferences;
  std::vector<idmlLayerDef> Layers;
  std::vector<idmlSection> Sections;
};

// Keeps the root and its direct children, which is as deep as decodeXMLRecord looks. The pointer
// is not used; its type picks the overload.
xmlKeep xmlKeepFor(designMap*) {
  return [](std::span<const std::string> path) { return path.size() <= 2; };
}

// Sorts the root's children into the lists of the designMap. Part references must be in the
// packaging namespace, while layers and sections are matched by local name alone. A single
// attribute that fails to read fails the whole record.
base::Status decodeXMLRecord(const xmlElement& root, designMap* out) {
  FV_TRY(expectRoot(root, "Document", ""));
  for (const xmlElement& c : root.children) {
    std::vector<idmlMapItem>* list = nullptr;
    if (c.space == kPackagingNS) {
      if (c.local == "Spread") list = &out->Spreads;
      if (c.local == "MasterSpread") list = &out->MasterSpreads;
      if (c.local == "Story") list = &out->Stories;
      if (c.local == "Styles") list = &out->Styles;
      if (c.local == "Graphic") list = &out->Graphics;
      if (c.local == "Preferences") list = &out->Preferences;
    }
    if (list != nullptr) {
      // The entry is appended first and its path read straight into it.
      FV_TRY(attrReader(c).text("src", &list->emplace_back().Src).status());
    } else if (c.local == "Layer") {
      idmlLayerDef& l = out->Layers.emplace_back();
      FV_TRY(attrReader(c)
                 .text("Self", &l.Self)
                 .text("Name", &l.Name)
                 .boolean("Visible", &l.Visible)
                 .boolean("Locked", &l.Locked)
                 .boolean("Printable", &l.Printable)
                 .status());
    } else if (c.local == "Section") {
      idmlSection& sec = out->Sections.emplace_back();
      FV_TRY(attrReader(c).text("PageStart", &sec.PageStart).text("Marker", &sec.Marker).status());
    }
  }
  return base::Ok();
}

// The page size and facing pages of a Preferences part's DocumentPreference.
struct documentPrefs {
  // An empty field means the part did not state it, which lets importZip merge several parts field
  // by field.
  std::optional<std::array<double, 2>> pageSize;
  std::optional<bool> facingPages;
  std::optional<bool> rightToLeft;  // PageBinding RightToLeft
};

// Keeps DocumentPreference elements directly under the root and skips the rest of the part.
xmlKeep xmlKeepFor(documentPrefs*) {
  return [](std::span<const std::string> path) { return path.size() == 2 && path[1] == "DocumentPreference"; };
}

base::Status decodeXMLRecord(const xmlElement& root, documentPrefs* out) {
  FV_TRY(expectRoot(root, "Preferences", ""));
  for (const xmlElement* e : root.childrenNamed("DocumentPreference")) {
    // The two tests lean opposite ways: any value but "false" means facing pages, while only the
    // exact "RightToLeft" sets the other flag.
    if (const xmlAttr* f = e->attr("FacingPages")) out->facingPages = f->value != "false";
    if (const xmlAttr* b = e->attr("PageBinding")) out->rightToLeft = b->value == "RightToLeft";
    const xmlAttr* w = e->attr("PageWidth");
    const xmlAttr* h = e->attr("PageHeight");
    if (w == nullptr || h == nullptr) continue;
    auto wv = parseXMLNumber(w->value);
    auto hv = parseXMLNumber(h->value);
    // The size is taken as a pair, and only when both numbers are above zero. With several
    // elements, the last valid pair stays.
    if (wv && hv && *wv > 0 && *hv > 0) out->pageSize = std::array<double, 2>{*wv, *hv};
  }
  return base::Ok();
}

// The document preferences of a Preferences part. The part is long and the
// element comes early: its start tag alone is read when it can be found as
// written, else the whole part.
documentPrefs documentPreferences(std::string_view part) {
  // The space at the end keeps a longer element name with the same beginning from matching.
  constexpr std::string_view kTag = "<DocumentPreference ";
  std::size_t start = part.find(kTag);
  std::size_t end = start == std::string_view::npos ? start : part.find('>', start);
  if (end != std::string_view::npos) {
    std::string_view tag = part.substr(start, end - start);
    // Drops the slash of a self-closing tag, so that both forms end in exactly one "/>" once it is
    // added below.
    if (tag.ends_with('/')) tag.remove_suffix(1);
    documentPrefs prefs;
    std::string one = "<Preferences>" + std::string(tag) + "/></Preferences>";
    // The short way counts only if it yields a page size or a facing-pages value; otherwise the
    // whole part is decoded.
    if (auto st = decodeXML(one, &prefs); st && (prefs.pageSize || prefs.facingPages)) return prefs;
  }
  // A fresh record, so nothing from the short attempt carries over.
  documentPrefs prefs;
  if (auto st = decodeXML(part, &prefs); st) return prefs;
  return {};
}

// The driver's error contract: everything leaving it names the sentinel.
base::Error invalid(const base::Error& err) {
  // An error that already names the sentinel passes through unchanged, so it is not wrapped twice.
  if (base::Is(err, ErrInvalidIDMLFile)) return err;
  return base::Errorf("%w: %w", ErrInvalidIDMLFile, err);
}

using opener = std::function<base::Result<platform::zip::Archive>()>;

// Runs the import in a lambda called on the spot, so that a plain error, a refused size and a
// caught exception all arrive as one result. That result then passes through invalid(), and done()
// runs in each case. The archive comes as a callable so that it is opened after the size check and
// inside the try block.
base::Result<ImportResult> guardedImport(uint64_t size, const opener& open, ImportOptions& options) {
  applog::DebugDone done = applog::StartDebug("idml.import", {{"compressed_bytes", size}});
  base::Result<ImportResult> result = [&]() -> base::Result<ImportResult> {
    try {
      // The limit itself is allowed: 104857600 bytes pass, one more is refused.
      if (size > kMaxPackageBytes) {
        return base::Unexpected(base::Errorf("idml: file is too large (%d bytes; maximum %d)", size, kMaxPackageBytes));
      }
      auto zip = open();
      if (!zip) return base::Unexpected(base::Wrap(zip.error(), "idml: open zip"));
      return importZip(std::move(*zip), options);
    } catch (const std::exception& e) {
      std::string what = e.what();
      // The sentinel goes into both the message and the error list, while the Panicked record
      // marks this as an exception and not an ordinary bad file.
      return base::Unexpected(base::MakeTyped(base::Panicked{"import", what},
                                              base::Sprintf("%s: import panicked: %s", ErrInvalidIDMLFile, what),
                                              std::vector<base::Error>{ErrInvalidIDMLFile}));
    } catch (...) {
      return base::Unexpected(base::MakeTyped(base::Panicked{"import", "unknown exception"},
                                              base::Sprintf("%s: import panicked: unknown exception", ErrInvalidIDMLFile),
                                              std::vector<base::Error>{ErrInvalidIDMLFile}));
    }
  }();
  if (!result) result = base::Unexpected(invalid(result.error()));
  done();
  return result;
}

// Reads every entry of one kind, warning once for each that cannot be read
// (a designmap may name a part more than once).
std::vector<std::string> readParts(const idmlArchive& archive, const std::vector<idmlMapItem>& items,
                                   std::string_view what, ImportReport& report) {
  std::vector<std::string> out;
  // Remembers failed paths only. A readable part named twice is returned twice, and the result is
  // shorter than `items` when parts fail.
  std::map<std::string, bool> unread;
  for (const idmlMapItem& item : items) {
    if (unread.contains(item.Src)) continue;
    auto bytes = archive.readFile(item.Src);
    if (!bytes) {
      report.warn("could not read %s %s: %v", what, item.Src, bytes.error());
      unread[item.Src] = true;
      continue;
    }
    out.push_back(std::move(*bytes));
  }
  return out;
}

// Whether each story starts on a left-hand page: the page of its first
// frame (one without a previous frame), the first such frame in page order.
std::map<std::string, bool> storySides(const document::Document& doc, const std::map<std::string, bool>& leftPages) {
  std::map<std::string, bool> out;
  if (!doc.pages) return out;
  for (const document::Page& page : *doc.pages) {
    if (!page.nodes) continue;
    // The presence of the page's id decides, not the value stored with it.
    const bool left = leftPages.contains(page.id);
    // An explicit stack replaces recursion, since groups can nest deeply.
    std::vector<const document::Node*> work;
    for (const document::Node& n : *page.nodes) work.push_back(&n);
    while (!work.empty()) {
      const document::Node* n = work.back();
      work.pop_back();
      // A frame with a predecessor continues a story, so it says nothing about where the story
      // starts. emplace keeps an existing entry, so an earlier page wins over a later one.
      if (n->text_frame && n->text_frame->PrevFrameRef().empty()) out.emplace(n->text_frame->story_ref, left);
      if (n->group && n->group->children) {
        for (const document::Node& c : *n->group->children) work.push_back(&c);
      }
    }
  }
  return out;
}

// The import-model ids of the package's layers, the first layer that takes
// items on no known layer, and the locked layer the master copies go on.
struct importLayers {
  layerMap byIDML;
  std::string defaultID, masterID;
};

// Creates the layers in designmap order and puts the locked master layer at the end of the list.
// Only layers from the designmap count towards StylesImported; the fallback layer and the master
// layer do not.
importLayers makeLayers(document::Document& doc, const designMap& map, ImportReport& report, spreadSupport& support) {
  doc.layers.emplace();
  importLayers out;
  for (const idmlLayerDef& l : map.Layers) {
    document::Layer layer = document::NewLayer(l.Name);
    layer.visible = l.Visible;
    layer.locked = l.Locked;
    layer.printable = l.Printable;
    // The id is copied out before the layer is moved into the document below.
    out.byIDML[l.Self] = layer.id;
    // A layer that is hidden or does not print is recorded by its new id for the spread stage.
    if (!l.Visible || !l.Printable) support.quietLayers[layer.id] = true;
    doc.layers->push_back(std::move(layer));
    ++report.StylesImported;
  }
  // Ensures there is a first layer, because front() on an empty list is undefined.
  if (doc.layers->empty()) doc.layers->push_back(document::NewLayer("Layer 1"));
  out.defaultID = doc.layers->front().id;
  document::Layer masterLayer = document::NewLayer("Master Items");
  masterLayer.locked = true;
  out.masterID = masterLayer.id;
  doc.layers->push_back(std::move(masterLayer));
  return out;
}

// The master spreads first (the pages apply them), then the spreads; the
// first page that cannot be laid out fails the import.
[[nodiscard]] base::Status convertSpreads(document::Document& doc, const std::vector<std::string>& masterParts,
                                          const std::vector<std::string>& spreadParts, const importLayers& layers,
                                          const storyMap& stories, const ImportOptions& options, ImportReport& report,
                                          colorTable& colors, spreadSupport& support, progressReporter& progress) {
  // Filled by the master spreads and read by the ordinary ones, which is why the two loops cannot
  // change places.
  masterMap masters;
  const int64_t m = static_cast<int64_t>(masterParts.size());
  // Both loops share one progress count: with 2 masters and 3 spreads the masters report 0 and 1
  // of 5, the spreads 2, 3 and 4.
  const int64_t total = m + static_cast<int64_t>(spreadParts.size());
  applog::DebugDone done = applog::StartDebug("idml.stage", {{"stage", "spreads"}, {"spreads", total}});
  for (int64_t i = 0; i < m; ++i) {
    progress.report(kStageSpreads, i, total);
    importMasterSpread(doc, masterParts[static_cast<std::size_t>(i)], layers.byIDML, layers.defaultID, stories,
                       masters, options, report, &colors, &support);
    // The import functions signal a fatal page through this shared string, so it is tested after
    // each part before the next one starts.
    if (!support.failure.empty()) return base::Unexpected(base::Errorf("idml: %s", support.failure));
  }
  for (std::size_t j = 0; j < spreadParts.size(); ++j) {
    progress.report(kStageSpreads, m + static_cast<int64_t>(j), total);
    importSpread(doc, spreadParts[j], layers.byIDML, layers.defaultID, layers.masterID, stories, masters, options,
                 report, &colors, &support);
    if (!support.failure.empty()) return base::Unexpected(base::Errorf("idml: %s", support.failure));
  }
  done();
  return base::Ok();
}

// Each page's number as the package shows it, with the marker of the
// section it lies in, written into the stories' page-number marks.
void numberPages(document::Document& doc, const designMap& map, const spreadSupport& support,
                 const pageNumberMarks& pageNumbers) {
  // Two lists of equal length, one entry per page. The marker carries over until another section
  // starts: with "A" from page 1 and "B" from page 3, pages 1 to 4 get A, A, B, B.
  std::vector<std::string> numbers, sections;
  std::string marker;
  for (const auto& [self, name] : support.pageNames) {
    for (const idmlSection& sec : map.Sections) {
      // Without the test for an empty id, a page lacking one would match a section lacking a
      // PageStart. If two sections start at the same page, the later one wins.
      if (!self.empty() && sec.PageStart == self) marker = sec.Marker;
    }
    numbers.push_back(name);
    sections.push_back(marker);
  }
  fillPageNumbers(doc, pageNumbers, numbers, sections);
}

// Alignment toward or away from the spine, by the side of the page each
// story starts on. The spine is on a page's right on the left-hand pages of
// facing pages, and on every page of single pages bound right to left.
void mirrorSpines(document::Document& doc, textFormatting& formats, const documentPrefs& prefs,
                  const spreadSupport& support) {
  // True means the spine is on the right of the page where the story starts. The map stays empty
  // when neither case below applies.
  std::map<std::string, bool> sides;
  // Facing pages are assumed when the package does not say, so single pages have to be stated for
  // this branch.
  if (!prefs.facingPages.value_or(true) && prefs.rightToLeft.value_or(false)) {
    for (const auto& [id, story] : doc.stories) sides[id.str()] = true;
  } else if (!support.leftPages.empty()) {
    sides = storySides(doc, support.leftPages);
  }
  formats.mirrorSpineAlignment(doc, sides);
}

}  // namespace

// Runs the stages in the order their data depends on: designmap and layers, styles, swatches,
// stories, spreads, then the passes over the finished document. The locals here are the shared
// state; later stages hold pointers to the colour table, loss tally and anchored items, so these
// must live until the end of the call. A bad designmap or a failed spread ends the import, while
// other parts that cannot be read only add a warning or are skipped.
base::Result<ImportResult> importZip(platform::zip::Archive zip, ImportOptions& options) {
  progressReporter progress(options.Progress);
  progress.report(kStageReading, 0, 0);
  applog::DebugDone readingDone =
      applog::StartDebug("idml.stage", {{"stage", "reading"}, {"entries", static_cast<uint64_t>(zip.Count())}});
  FV_ASSIGN_OR_RETURN(idmlArchive archive, newArchive(std::move(zip)));
  ImportResult result;
  ImportReport& report = result.report;
  designMap map;
  // Without the designmap no other part can be found, so this error is not reduced to a warning.
  if (auto st = archive.readXML("designmap.xml", &map); !st) {
    return base::Unexpected(base::Wrap(st.error(), "idml: parse designmap"));
  }

  result.document = document::NewDocument("Imported IDML");
  document::Document& doc = result.document;
  spreadSupport support;
  const importLayers layers = makeLayers(doc, map, report, support);
  readingDone();

  // Shared loop for styles, swatches and stories. Progress is reported before each part, so k
  // counts the finished ones, and an unreadable part is warned about and passed over. The view
  // given to `convert` is valid during that call only.
  auto stage = [&](std::string_view name, const std::vector<idmlMapItem>& items, std::string_view what,
                   const std::function<void(std::string_view)>& convert) {
    applog::DebugDone done =
        applog::StartDebug("idml.stage", {{"stage", name}, {"files", static_cast<uint64_t>(items.size())}});
    for (std::size_t k = 0; k < items.size(); ++k) {
      progress.report(name, static_cast<int64_t>(k), static_cast<int64_t>(items.size()));
      auto bytes = archive.readFile(items[k].Src);
      if (!bytes) {
        report.warn("could not read %s %s: %v", what, items[k].Src, bytes.error());
        continue;
      }
      convert(*bytes);
    }
    done();
  };
  objectStyleMap objectStyles;
  paragraphStyleMap paragraphStyles;
  textFormatting formats;
  stage(kStageStyles, map.Styles, "styles", [&](std::string_view part) {
    importStyles(doc, part, report, &objectStyles, &paragraphStyles, &formats);
  });
  // Page items and texts name their colours by Self; the table knows them
  // all before any story or spread is read.
  colorTable colors;
  // Collects counts across the stages; reportLosses writes them to the report once, near the end.
  lossTally losses;
  stage(kStageSwatches, map.Graphics, "graphic",
        [&](std::string_view part) { importGraphicSwatches(doc, part, report, &colors, &losses); });
  // The styles' colours, now that the package's colours are known.
  formats.applyStyles(doc, &colors, report);
  storyMap stories;
  anchoredMap anchored;
  pageNumberMarks pageNumbers;
  // Holds addresses of the locals above, through which the stories record their page-number marks
  // and losses.
  storySupport storyHelp{&paragraphStyles, &pageNumbers, &losses, &formats};
  stage(kStageStories, map.Stories, "story",
        [&](std::string_view part) { importStory(doc, part, stories, report, &colors, &anchored, &storyHelp); });

  // The spread stage reaches the results of the earlier stages through these pointers.
  support.anchored = &anchored;
  support.losses = &losses;
  support.objectStyles = &objectStyles;
  // Read only for a package whose pages carry no GeometricBounds, or that
  // has pages left of a spine.
  std::optional<documentPrefs> prefs;
  // Reads the parts on the first call and returns the stored result afterwards. For each field the
  // first part that states it wins, and a part that cannot be read is passed over without a
  // warning.
  auto preferences = [&]() -> const documentPrefs& {
    if (!prefs) {
      prefs.emplace();
      for (const idmlMapItem& item : map.Preferences) {
        auto bytes = archive.readFile(item.Src);
        if (!bytes) continue;
        documentPrefs p = documentPreferences(*bytes);
        if (!prefs->pageSize) prefs->pageSize = p.pageSize;
        if (!prefs->facingPages) prefs->facingPages = p.facingPages;
        if (!prefs->rightToLeft) prefs->rightToLeft = p.rightToLeft;
        if (prefs->pageSize && prefs->facingPages) break;
      }
    }
    return *prefs;
  };
  // Handed over as a callable so that the preferences are read when a page asks for them.
  support.pageSize = [&] { return preferences().pageSize; };
  support.facingPages = [&] { return preferences().facingPages.value_or(true); };

  // All spread parts are loaded up front because the link prefetch below looks through them
  // together.
  std::vector<std::string> masterParts = readParts(archive, map.MasterSpreads, "master spread", report);
  std::vector<std::string> spreadParts = readParts(archive, map.Spreads, "spread", report);

  options.links = newLinkResolver(&archive);
  {
    applog::DebugDone done = applog::StartDebug("idml.stage", {{"stage", "assets"}, {"enabled", options.ResolveLinks}});
    if (options.ResolveLinks) {
      // A copy, since convertSpreads still needs the two lists apart.
      std::vector<std::string> all = masterParts;
      all.insert(all.end(), spreadParts.begin(), spreadParts.end());
      options.links->prewarm(all, &doc, report, &progress, options);
    }
    done();
  }

  FV_TRY(convertSpreads(doc, masterParts, spreadParts, layers, stories, options, report, colors,
         support, progress));
  for (const auto& [story, items] : anchored) {
    // What remains are anchored items whose story was not recorded as placed; they are counted one
    // by one as losses.
    if (support.anchoredPlaced.contains(story)) continue;
    losses.add(kNoteAnchorNoFrame, static_cast<int64_t>(items->Order.size()));
  }
  numberPages(doc, map, support, pageNumbers);
  // Has to follow convertSpreads, because storySides looks for each story's first frame in the
  // finished pages. Without spine alignment the preferences are not asked for here.
  if (formats.hasSpineAlignment()) mirrorSpines(doc, formats, preferences(), support);
  // The tally goes into the report before the two folding passes run over it.
  reportLosses(losses, report);
  foldLinkWarnings(report);
  foldRepeatedWarnings(report);
  assignZIndex(doc);
  const int64_t total = static_cast<int64_t>(masterParts.size() + spreadParts.size());
  // Reports current equal to total; with 2 masters and 3 spreads this is 5 of 5.
  progress.report(kStageCompleted, total, total);
  // The resolver points into this call's archive; it must not outlive it.
  options.links.reset();
  return result;
}

// The descriptor stays the caller's to close. The options are taken by value, so the link resolver
// set during the import stays out of the caller's copy.
base::Result<ImportResult> importReaderAt(int fd, uint64_t size, ImportOptions options) {
  return guardedImport(size, [&] { return platform::zip::Archive::OpenFile(fd, 0, size); }, options);
}

// The same guarded import for a package in memory, with the view's length as its size.
base::Result<ImportResult> importBytes(std::string_view bytes, ImportOptions options) {
  return guardedImport(bytes.size(), [&] { return platform::zip::Archive::OpenMemory(bytes); }, options);
}

// Opens the file, finds its size and, if none was given, its base folder, then hands the
// descriptor to importReaderAt. The descriptor is closed here on both ways out after opening.
base::Result<ImportResult> ImportFile(const std::string& path, ImportOptions options) {
  auto opened = base::OpenRegularFile(path);
  if (!opened) return base::Unexpected(base::Wrap(opened.error(), "idml: open file"));
  const int fd = *opened;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // errno is saved first because close may overwrite it.
    int err = errno;
    ::close(fd);
    return base::Unexpected(base::Wrap(base::PathError("stat", path, err), "idml: stat file"));
  }
  if (options.BasePath.empty()) {
    // "a/b.idml" gives "a"; a bare "b.idml" has an empty parent path and gives ".".
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    options.BasePath = parent.empty() ? "." : parent.string();
  }
  // Exceptions during the import come back as an error result, so the close below is reached after
  // a failed import as well.
  auto result = importReaderAt(fd, static_cast<uint64_t>(st.st_size), std::move(options));
  ::close(fd);
  return result;
}

}  // namespace folivant::idml
