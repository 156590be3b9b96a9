// Our incremental-update writer: new versions of a few objects appended to
// an existing PDF, with a classic cross-reference section for exactly those
// objects and a trailer pointing back (Prev) at the previous section. The
// bytes before the update are never touched, so signatures and earlier
// revisions stay intact. A classic section may follow a cross-reference
// stream; readers follow Prev into either kind.
//
// Appended, in order:
//   "\n"                          only when the existing bytes end in neither LF nor CR
//   "N G obj\n<value>\nendobj\n"  per object (a stream: "\nstream\n<data>\nendstream" after the value)
//   "xref\n" subsections "first count\n" of 20-byte entries "%010d %05d n \n"
//   "trailer\n<dict>\nstartxref\n<xref offset>\n%%EOF\n"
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

// The cross-reference section for objects at the given offsets, sorted by
// object number and grouped into runs of consecutive numbers.
struct XRefEntry {
  Ref ref;
  uint64_t offset = 0;
};
std::string XRefText(std::vector<XRefEntry> entries);

// "trailer\n<dict>\nstartxref\n<offset>\n%%EOF\n".
std::string TrailerText(const Value& trailer, uint64_t xrefOffset);

// The whole update for existing bytes of length `baseLength` whose last
// byte is `lastByte`.
std::string UpdateText(uint64_t baseLength, std::optional<char> lastByte, const std::vector<UpdateObject>& objects,
                       const Value& trailer);

}  // namespace folivant::platform::pdf
