#include "platform/pdf/incremental.h"

#include <algorithm>

#include "base/error.h"

namespace folivant::platform::pdf {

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
    out += "\nendstream";
  }
  out += "\nendobj\n";
  return out;
}

std::string XRefText(std::vector<XRefEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const XRefEntry& a, const XRefEntry& b) { return a.ref.Num < b.ref.Num; });
  std::string out = "xref\n";
  size_t i = 0;
  while (i < entries.size()) {
    size_t j = i + 1;
    while (j < entries.size() && entries[j].ref.Num == entries[j - 1].ref.Num + 1) ++j;
    out += base::Sprintf("%d %d\n", entries[i].ref.Num, static_cast<int>(j - i));
    for (size_t k = i; k < j; ++k) {
      out += base::Sprintf("%010d %05d n \n", entries[k].offset, entries[k].ref.Gen);
    }
    i = j;
  }
  return out;
}

std::string TrailerText(const Value& trailer, uint64_t xrefOffset) {
  return "trailer\n" + ValueText(trailer) + base::Sprintf("\nstartxref\n%d\n%%%%EOF\n", xrefOffset);
}

std::string UpdateText(uint64_t baseLength, std::optional<char> lastByte, const std::vector<UpdateObject>& objects,
                       const Value& trailer) {
  std::string out = UpdateSeparator(lastByte);
  std::vector<XRefEntry> entries;
  for (const UpdateObject& o : objects) {
    entries.push_back({o.ref, baseLength + out.size()});
    out += ObjectText(o);
  }
  const uint64_t xref = baseLength + out.size();
  out += XRefText(std::move(entries));
  out += TrailerText(trailer, xref);
  return out;
}

}  // namespace folivant::platform::pdf
