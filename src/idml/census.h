// What the IDML import does with every kind of element and attribute a
// package writes: reads it, warns about it (one warning per kind with its
// count when the document cannot hold it), or passes over it on purpose,
// each passed-over kind with the reason. A kind is an element name or an
// element's attribute name, within the kind of part it is written in.
//
// The census test walks real packages and fails on a kind this table does
// not know, so a construct nobody has looked at yet is a failing test, not
// a silent loss. Adding a kind here is a claim about the import: "read" and
// "warned" must be true of the readers, and a reason must say why passing
// over loses nothing the document could show.
//
//   censusPart part = censusPartOf("Stories/Story_u1.xml");
//   if (auto v = censusAttribute(part, "CharacterStyleRange", "Skew")) ...
//
// Thread safety: the table is built once and only read.
#pragma once

#include <optional>
#include <string_view>

namespace folivant::idml {

enum class censusPart { kDesignmap, kGraphic, kFonts, kStyles, kPreferences, kStory, kSpread, kStructure, kMetadata,
                        kNone };
enum class censusFate { kRead, kWarned, kPassedOver };

struct censusVerdict {
  censusFate fate = censusFate::kRead;
  // For kinds passed over: why; for the others, may be empty.
  std::string_view why;
};

// The kind of part a package entry is; kNone for entries that are not XML
// parts of the package (the mimetype, linked files).
censusPart censusPartOf(std::string_view entryName);

// The verdict on an element kind; nullopt when the table does not know it.
std::optional<censusVerdict> censusElement(censusPart part, std::string_view element);
// The verdict on an attribute of an element kind; nullopt when unknown.
std::optional<censusVerdict> censusAttribute(censusPart part, std::string_view element, std::string_view attribute);
// Whether the element is passed over with everything inside it (its
// children and all their attributes need no verdict of their own).
bool censusPassesOverSubtree(censusPart part, std::string_view element);

}  // namespace folivant::idml
