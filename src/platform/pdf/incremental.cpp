/*
 * Builds the bytes that are appended to an existing PDF to replace or add objects. UpdateText
 * drives it: it writes the separator and the objects, notes the file offset at which each one
 * starts, and passes these entries to SectionText, which chooses a classic table with trailer or a
 * cross-reference stream. Both forms sort the entries by object number and write them in runs of
 * consecutive numbers. Offsets count from the start of the whole file, so they are right only if
 * the result is appended directly after the `baseLength` existing bytes.
 */
#include "platform/pdf/incremental.h"

#include <algorithm>
#include <cstdint>

#include "base/bytes.h"
#include "base/error.h"
#include "base/fmt.h"

namespace folivant::platform::pdf {

namespace {

// Whether b is numbered right after a (in 64 bits: a may be the largest int).
bool follows(const XRefEntry& a, const XRefEntry& b) {
  return static_cast<int64_t>(b.ref.Num) == static_cast<int64_t>(a.ref.Num) + 1;
}

}  // namespace

std::string UpdateSeparator(std::optional<char> lastByte) {
  if (!lastByte || *lastByte == '\n' || *lastByte == '\r') return {};
  return "\n";
}

std::string ObjectText(const UpdateObject& object) {
  std::string out = base::Sprintf("%d %d obj\n", object.ref.Num, object.ref.Gen);
  out += ValueText(object.value);
  if (object.stream) {
    out += "\nstream\n";
    out += *object.stream;
    // This newline is not part of the data, so /Length must count the stream bytes without it.
    out += "\nendstream";
  }
  out += "\nendobj\n";
  return out;
}

std::string XRefText(std::vector<XRefEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const XRefEntry& a, const XRefEntry& b) { return a.ref.Num < b.ref.Num; });
  std::string out = "xref\n";
  size_t i = 0;
  // Each round writes one run [i, j). Objects 4, 5 and 9 give "4 2" with two entries, then "9 1"
  // with one.
  while (i < entries.size()) {
    size_t j = i + 1;
    while (j < entries.size() && follows(entries[j - 1], entries[j])) ++j;
    out += base::Sprintf("%d %d\n", entries[i].ref.Num, static_cast<int>(j - i));
    for (size_t k = i; k < j; ++k) {
      // Readers find entries by multiplication, so each must be exactly 20 bytes: 10 + 1 + 5 + 1 +
      // 1 and a two-byte line end, which is the final space and "\n".
      out += base::Sprintf("%010d %05d n \n", entries[k].offset, entries[k].ref.Gen);
    }
    i = j;
  }
  return out;
}

std::string TrailerText(const Value& trailer, uint64_t xrefOffset) {
  // The doubled percent signs are format escapes and come out as "%%EOF".
  return "trailer\n" + ValueText(trailer) + base::Sprintf("\nstartxref\n%d\n%%%%EOF\n", xrefOffset);
}

namespace {

bool isWhite(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes needed to hold `v` big-endian (at least one).
int widthFor(uint64_t v) {
  int n = 1;
  while (v > 0xFF) {
    v >>= 8;
    ++n;
  }
  return n;
}

void putBigEndian(std::string& out, uint64_t v, int width) {
  // The highest byte goes first: 300 in two bytes is 01 2C. Bytes above `width` would be dropped,
  // so the width has to come from the largest value in the column.
  for (int i = width - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

XRefKind XRefKindAt(std::string_view section) {
  size_t i = 0;
  while (i < section.size() && isWhite(section[i])) ++i;
  section.remove_prefix(i);
  if (section.starts_with("xref")) return XRefKind::Table;
  // "N G obj": digits, white space, digits, white space, "obj".
  size_t at = 0;
  // Two rounds, one for the object number and one for the generation. For "12 0 obj", `at` moves
  // to 3 and then to 5, where "obj" must follow. A missing number or gap ends the search with
  // Table.
  for (int field = 0; field < 2; ++field) {
    const size_t from = at;
    while (at < section.size() && isDigit(section[at])) ++at;
    if (at == from) return XRefKind::Table;
    const size_t gap = at;
    while (at < section.size() && isWhite(section[at])) ++at;
    if (at == gap) return XRefKind::Table;
  }
  return section.substr(at).starts_with("obj") ? XRefKind::Stream : XRefKind::Table;
}

std::string XRefStreamText(std::vector<XRefEntry> entries, const Value& trailer, uint64_t offset) {
  // The stream takes the next free number; a Size the new objects outgrow
  // would leave them unreachable, so it is raised past them.
  int64_t self = 0;
  if (const Value* size = trailer.Find("Size"); size != nullptr && size->kind() == Value::Kind::Integer) {
    self = std::max<int64_t>(size->AsInteger(), 0);
  }
  // With Size 12 and new objects 5 and 14, self becomes 15, and the Size written below is 16. The
  // sum is done in 64 bits, so the largest int cannot overflow.
  for (const XRefEntry& e : entries) self = std::max<int64_t>(self, static_cast<int64_t>(e.ref.Num) + 1);
  // Callers refuse updates whose numbers pass the PDF limit, far below INT_MAX.
  const Ref selfRef{base::CheckedCast<int>(self), 0};
  // The stream lists itself too. It has to be added before the sort and the width calculation, as
  // its offset is usually the largest.
  entries.push_back({selfRef, offset});
  std::sort(entries.begin(), entries.end(), [](const XRefEntry& a, const XRefEntry& b) { return a.ref.Num < b.ref.Num; });

  uint64_t maxOffset = 0;
  uint64_t maxGen = 0;
  for (const XRefEntry& e : entries) {
    maxOffset = std::max(maxOffset, e.offset);
    maxGen = std::max(maxGen, static_cast<uint64_t>(std::max(e.ref.Gen, 0)));
  }
  // One width per column for all rows, taken from the largest value. A largest offset of 70000
  // needs 3 bytes, and generation 0 needs 1.
  const int ow = widthFor(maxOffset);
  const int gw = widthFor(maxGen);

  std::vector<Value> index;
  std::string rows;
  size_t i = 0;
  while (i < entries.size()) {
    size_t j = i + 1;
    while (j < entries.size() && follows(entries[j - 1], entries[j])) ++j;
    // /Index holds pairs of first number and count. Objects 5, 14 and 15 give [5 1 14 2], and the
    // rows must follow in that same order.
    index.push_back(Value::Integer(entries[i].ref.Num));
    index.push_back(Value::Integer(static_cast<int64_t>(j - i)));
    for (size_t k = i; k < j; ++k) {
      // Type 1 marks an object stored directly in the file at the given offset.
      rows += '\x01';
      putBigEndian(rows, entries[k].offset, ow);
      putBigEndian(rows, static_cast<uint64_t>(std::max(entries[k].ref.Gen, 0)), gw);
    }
    i = j;
  }

  Value dict = Value::Dictionary();
  for (const auto& [key, value] : trailer.Entries()) {
    // Keys describing the stream itself are ours; XRefStm belongs to
    // classic sections only.
    if (key == "Size" || key == "Type" || key == "Index" || key == "W" || key == "Length" || key == "Filter" ||
        key == "DecodeParms" || key == "XRefStm") {
      continue;
    }
    dict.Set(key, value);
  }
  dict.Set("Type", Value::Name("XRef"));
  dict.Set("Size", Value::Integer(self + 1));
  dict.Set("Index", Value::Array(std::move(index)));
  dict.Set("W", Value::Array({Value::Integer(1), Value::Integer(ow), Value::Integer(gw)}));
  // Must be taken before `rows` is moved into the object below. Three rows of 1 + 3 + 1 bytes make
  // 15.
  dict.Set("Length", Value::Integer(static_cast<int64_t>(rows.size())));
  std::string out = ObjectText({selfRef, std::move(dict), std::move(rows)});
  out += base::Sprintf("startxref\n%d\n%%%%EOF\n", offset);
  return out;
}

std::string SectionText(XRefKind kind, std::vector<XRefEntry> entries, const Value& trailer, uint64_t offset) {
  if (kind == XRefKind::Stream) return XRefStreamText(std::move(entries), trailer, offset);
  return XRefText(std::move(entries)) + TrailerText(trailer, offset);
}

std::string UpdateText(uint64_t baseLength, std::optional<char> lastByte, const std::vector<UpdateObject>& objects,
                       const Value& trailer, XRefKind previous) {
  std::string out = UpdateSeparator(lastByte);
  std::vector<XRefEntry> entries;
  for (const UpdateObject& o : objects) {
    // The offset is taken before the object is appended, and `out` already holds the separator.
    // With 1000 existing bytes that end in "F", the first object starts at 1001.
    entries.push_back({o.ref, baseLength + out.size()});
    out += ObjectText(o);
  }
  const uint64_t xref = baseLength + out.size();
  out += SectionText(previous, std::move(entries), trailer, xref);
  return out;
}

}  // namespace folivant::platform::pdf
