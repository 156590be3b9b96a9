// Our incremental-update writer: new versions of a few objects appended to
// an existing PDF, with a cross-reference section for exactly those objects
// pointing back (Prev) at the previous section. The bytes before the update
// are never touched, so signatures and earlier revisions stay intact.
//
// The new section is of the previous section's kind: a classic section after
// a classic one, a cross-reference stream after a stream. (A classic section
// whose Prev is a stream is legal but some readers, ghostscript among them,
// refuse the file.) XRefKindAt tells the kind from the bytes at the
// document's last startxref offset.
//
// Appended, in order:
//   "\n"                          only when the existing bytes end in neither LF nor CR
//   "N G obj\n<value>\nendobj\n"  per object (a stream: "\nstream\n<data>\nendstream" after the value)
// then after a classic section:
//   "xref\n" subsections "first count\n" of 20-byte entries "%010d %05d n \n"
//   "trailer\n<dict>\nstartxref\n<xref offset>\n%%EOF\n"
// or after a cross-reference stream:
//   "S 0 obj\n<</Type/XRef/Size S+1/Index[..]/W[1 w g]/Length L ...>>\nstream\n<rows>\nendstream\nendobj\n"
//   "startxref\n<offset of S 0 obj>\n%%EOF\n"
// where S is the trailer's Size (the next free number; at least one past
// the highest new object), the rows are uncompressed type-1 entries
// (1, offset big-endian in w bytes, generation in g bytes) for the new
// objects and S itself in /Index order, and the other trailer keys (Root,
// Info, Prev, ID, Encrypt ...) are copied into the stream dictionary.
// Values are written in the one-line form of object.h.
//
//   std::vector<UpdateObject> objs{{{5, 0}, info}};
//   std::string tail = UpdateText(data.size(), data.back(), objs, trailer);
//
// The caller builds the trailer (Size, Root, Info, Prev, ID, Encrypt as the
// document needs); the writer adds nothing to it. Nothing here is encrypted:
// callers leave encrypted documents alone.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/object.h"

namespace folivant::platform::pdf {

struct UpdateObject {
  Ref ref;
  Value value;
  // Stream data written after the value (whose dictionary must carry the
  // matching /Length); none for an ordinary object.
  std::optional<std::string> stream;
};

// The separator needed after existing bytes ending in `lastByte` (none for
// empty data): "\n" unless it is LF or CR.
std::string UpdateSeparator(std::optional<char> lastByte);

// "N G obj\n<value>\nendobj\n" (with the stream part when present).
std::string ObjectText(const UpdateObject& object);

// The kind of cross-reference section.
enum class XRefKind { Table, Stream };

// The kind of the section whose bytes start `section` (the file from a
// startxref offset on): Table at "xref", Stream at "N G obj", leading
// white space skipped. Anything else is taken as Table, the form every
// reader accepts after a repair.
XRefKind XRefKindAt(std::string_view section);

// The cross-reference section for objects at the given offsets, sorted by
// object number and grouped into runs of consecutive numbers.
struct XRefEntry {
  Ref ref;
  uint64_t offset = 0;
};
std::string XRefText(std::vector<XRefEntry> entries);

// "trailer\n<dict>\nstartxref\n<offset>\n%%EOF\n".
std::string TrailerText(const Value& trailer, uint64_t xrefOffset);

// The cross-reference stream object for the entries, written at
// `offset`, then "startxref\n<offset>\n%%EOF\n" (layout above).
std::string XRefStreamText(std::vector<XRefEntry> entries, const Value& trailer, uint64_t offset);

// Everything after the objects for a section of `kind` starting at
// `offset`: XRefText + TrailerText, or XRefStreamText.
std::string SectionText(XRefKind kind, std::vector<XRefEntry> entries, const Value& trailer, uint64_t offset);

// The whole update for existing bytes of length `baseLength` whose last
// byte is `lastByte` and whose last section is of kind `previous`.
std::string UpdateText(uint64_t baseLength, std::optional<char> lastByte, const std::vector<UpdateObject>& objects,
                       const Value& trailer, XRefKind previous = XRefKind::Table);

}  // namespace folivant::platform::pdf
