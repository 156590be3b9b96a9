// IDML spreads: the import of a Spread or MasterSpread part, which makes the
// pages and places on them the nodes the builders (page_items.h) make.
//
// The builders' Bounds are in spread space; the spread import picks the page
// of largest overlap and moves Bounds and frame geometry, a group's
// children's too, into that page's coordinates. A page lies in its spread
// where its own ItemTransform puts its GeometricBounds, so facing pages are
// told apart. Transform and the paths of shapes and lines (relative to the
// bounds' top-left) are never moved.
//
// Master items are placed the same way on the pages of their master spread;
// a page that applies a master receives the items of the master page on its
// own side of the spine (the left master page for a left page), at the same
// place relative to the page, less those its OverrideList names (its own
// copies, or items it removed) and those of a spread that shows no master
// items.
//
// Items are built in document order, back to front, in spreads, master
// spreads and groups alike, and a page lists its nodes in the order they are
// drawn: the master copies, then the spread's items, the items anchored in
// a story right after the first frame of that story (on its page: where a
// custom anchoring relative to the page or the frame puts them, else at the
// frame's top-left corner with a warning). Every node's z_index is
// its position in its page's list or its group's children (assignZIndex).
//
//   masterMap masters;
//   importMasterSpread(doc, masterPart, layers, defaultLayer, stories, masters, options, report);
//   importSpread(doc, spreadPart, layers, defaultLayer, masterLayer, stories, masters, options, report);
//
// Thread safety: runs on the importing thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/document.h"
#include "idml/import.h"
#include "idml/page_items.h"
#include "idml/resources.h"

namespace folivant::idml {

// What the spread import needs beyond the parts themselves.
struct spreadSupport {
  // The items anchored in each story (importStory fills it); may be null.
  const anchoredMap* anchored = nullptr;
  // The document's page size (PageWidth, PageHeight of its preferences),
  // asked for only when a page has no GeometricBounds; nullopt when unknown.
  std::function<std::optional<std::array<double, 2>>()> pageSize;
  // Set when a page could not be laid out; the import then fails with it.
  std::string failure;
  // Stories whose anchored items have been placed.
  std::map<std::string, bool> anchoredPlaced;
  // The object styles, for the anchoring of anchored items and the
  // appearance items do not write; may be null.
  const objectStyleMap* objectStyles = nullptr;
  // What the builders cannot keep is counted here; may be null.
  lossTally* losses = nullptr;
  // Each document page's Self and number as the package shows it (its
  // Name, else its position from 1), by page index; filled by importSpread.
  std::vector<std::pair<std::string, std::string>> pageNames;
  // The layers whose items are not shown or not printed: a master item on
  // one of them keeps its layer on the pages it is copied to.
  std::map<std::string, bool> quietLayers;
  // Whether the document has facing pages (FacingPages of its preferences;
  // true when not written), asked for only when a page lies left of its
  // spine. Null: facing.
  std::function<bool()> facingPages;
  // The document pages that lie left of their spine on facing pages (left-hand
  // pages), by page id; filled by importSpread.
  std::map<std::string, bool> leftPages;
};

// A page's margins in the document: MarginPreference Left and Right are the
// inside and outside margins on facing pages, so a left-hand page (one left
// of its spine) has them the other way round.
document::Margins pageMargins(const idmlMargins& m, bool leftHand);

// Where a custom anchored item goes when its place does not depend on the
// text: its top-left corner in spread coordinates, for an item of size
// `w` x `h` anchored in `frame` (spread coordinates, `columns` columns) on
// the page `page` (spread coordinates) with `margins`. Both reference
// points must be the page's edge or margins, or the text frame (its column
// edge when it has one column); nullopt otherwise (inline items, references
// to the line or the anchor's place).
std::optional<std::array<double, 2>> customAnchorPosition(const std::map<std::string, std::string>& anchoring,
                                                          double w, double h, const document::Rect& frame,
                                                          int64_t columns, const idmlBounds& page,
                                                          const document::Margins& margins);

// The page's GeometricBounds and ItemTransform as a later package writes
// them, for a page that has no GeometricBounds: the document's page size,
// the pages of the spread side by side with the spine (x 0) after the first
// `binding` of them, and y 0 at the middle of the page. A page that has
// GeometricBounds is returned as written.
idmlPage laidOutPage(const idmlPage& page, std::size_t position, int64_t binding, const std::array<double, 2>& size);
// Sets every node's z_index to its position in its page's list or its
// group's children.
void assignZIndex(document::Document& doc);

// Writes the page numbers and section markers of the stories (`marks`)
// into their text once every frame is on its page: `numbers[i]` and
// `sections[i]` are page i's number and its section's marker. A story
// shows the page where it starts (its first frame on a page, a frame that
// begins the thread preferred). A story shown by frames copied from a
// master gets, on each further page showing it, a copy of its own ("<story
// id>_<page id>") with that page's number, and those frames refer to it.
// A story on no page keeps no number.
void fillPageNumbers(document::Document& doc, const pageNumberMarks& marks, const std::vector<std::string>& numbers,
                     const std::vector<std::string>& sections);

// One page of a master spread: its region in the master spread, the nodes
// of the items that lie on it, in that page's coordinates, and the master
// it applies itself (drawn behind its own items).
struct masterPage {
  idmlBounds region{};
  std::vector<document::Node> nodes;
  std::string appliedMaster;
  // The Self of the master item each node was made from (one per node), and
  // the items of the master this page applies that it overrides or removes.
  std::vector<std::string> sources;
  std::vector<std::string> overrides;
};
// A master spread's Self as written -> its pages.
using masterMap = std::map<std::string, std::vector<masterPage>>;
// An IDML layer's Self -> the import-model layer id.
using layerMap = std::map<std::string, std::string>;

struct pageRegion {
  std::size_t pageIdx = 0;
  idmlBounds bounds{};
};

document::Page pageFromIDML(std::string_view self, std::string_view geometricBounds, std::string_view appliedMaster,
                            const std::optional<idmlMargins>& margins, int64_t order);
// The page index of the region overlapping the box most; -1 when none. A box
// with area overlaps a region by a positive area (touching an edge is no
// overlap); a box with exactly one zero side overlaps when the closed
// intervals meet on that axis and the open ones on the other, measured by the
// overlap length; a box with both sides zero overlaps nothing. The first
// region wins a tie.
int64_t findPageForObject(const std::vector<pageRegion>& regions, const idmlBounds& bounds);
bool placeNode(document::Document& doc, const std::vector<pageRegion>& regions, document::Node node,
               const idmlBounds& bounds);
void translateNode(document::Node& node, double dx, double dy);
// Copies the nodes of the applied master's page on the same side of the
// spine as `pageRegion` (left of x 0 or not; a one-page master serves every
// page) onto the page, after those of the master that master page applies
// in turn (to any depth, each master once). A copy goes onto the master
// layer unless its own layer is in `quietLayers`. A master item named in
// `overrides` (the page's OverrideList) or in the OverrideList of a master
// page in between is not copied: the page holds its own copy of it, or
// removed it.
void applyMasterNodes(document::Document& doc, std::size_t pageIndex, const std::string& masterLayerID,
                      const std::string& appliedMaster, const masterMap& masters, const idmlBounds& pageRegion,
                      const std::map<std::string, bool>* quietLayers = nullptr,
                      const std::vector<std::string>& overrides = {});

void importMasterSpread(document::Document& doc, std::string_view part, const layerMap& layers,
                        const std::string& defaultLayerID, const storyMap& stories, masterMap& masters,
                        const ImportOptions& options, ImportReport& report, colorTable* colors = nullptr,
                        spreadSupport* support = nullptr);
void importSpread(document::Document& doc, std::string_view part, const layerMap& layers,
                  const std::string& defaultLayerID, const std::string& masterLayerID, const storyMap& stories,
                  const masterMap& masters, const ImportOptions& options, ImportReport& report,
                  colorTable* colors = nullptr, spreadSupport* support = nullptr);

}  // namespace folivant::idml
