// Font-stack resolution: from a style-sheet-like font stack ("Calibri,
// 'Segoe UI', sans-serif") to the families really available on this machine.
//
// `Resolve` parses the stack into named families and at most one generic
// family, then tries, in order: every named family, the fallbacks of the
// generic family, and finally the replacement families of a fixed
// substitution table for each of those names. A family is available when
// `FindFile` finds its regular file; its bold, italic and bold-italic cuts
// are looked for under the family name followed directly by a fixed list of
// suffixes ("Bold", "bd", "b"; "Italic", "Oblique", "i"; "BoldItalic",
// "BoldOblique", "bi", "z"), so both published face names ("Arial Bold") and
// file names ("arialbd") are reached. Families are compared by their
// `NormalizeName` key, so one family written two ways is one candidate.
//
// Example:
//   StackResolution r = Resolve("Calibri, sans-serif");
//   r.Primary == "Calibri";  // whether or not it is installed
//   for (const Candidate& c : r.Candidates) ... c.Files.at("regular") ...
//
// Thread safety: the tables are immutable; Resolve keeps no state between
// calls and may run on any number of threads at once (the index locks itself).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fontpkg/manifest.h"

namespace folivant::fontpkg {

class FontIndex;

// One available family.
struct Candidate {
  std::string Family;  // as written in the stack, a fallback list or the substitution table
  bool Exact = false;  // true only for the first name of the resolved name list
  std::map<StyleKey, std::string> Files;  // style key -> font file path; always has "regular"

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// The result of Resolve.
struct StackResolution {
  std::string Requested;              // the stack, trimmed
  std::string Primary;                // first name of the resolved list, available or not; may be ""
  std::vector<Candidate> Candidates;  // in resolution order; empty when nothing is available
};

// The named families of a stack (in stack order, quotes stripped) and its
// generic family (lower-cased; the last generic wins; "" when none).
std::pair<std::vector<std::string>, std::string> parseFontStack(std::string_view stack);

// The fallback list of a generic family name ("sans-serif", ...), compared in
// lower case; empty for an unknown or empty name.
std::vector<std::string> genericFamilies(std::string_view generic);

// Resolves a stack against the process-wide system font index. Never fails:
// what cannot be found is not a candidate.
StackResolution Resolve(std::string_view stack);
// The same against a given index (tests and the developer tool's --font-dir).
StackResolution Resolve(FontIndex& index, std::string_view stack);

}  // namespace folivant::fontpkg
