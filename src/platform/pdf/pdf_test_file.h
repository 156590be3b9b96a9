// Hand-made classic PDF files for tests: the object bodies as given, an exact
// cross-reference table and a trailer naming object 1 as the catalog.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace folivant::platform::pdf::test_util {

// Objects by number; a number below the highest that has no body gets a free
// entry.
inline std::string NumberedPDF(const std::map<int, std::string>& objects) {
  std::string out = "%PDF-1.7\n";
  std::map<int, std::size_t> offsets;
  for (const auto& [num, body] : objects) {
    offsets[num] = out.size();
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  }
  const int size = objects.empty() ? 1 : objects.rbegin()->first + 1;
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
  for (int n = 1; n < size; ++n) {
    const auto at = offsets.find(n);
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 %c \n", at != offsets.end() ? at->second : 0,
                  at != offsets.end() ? 'n' : 'f');
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

// Objects numbered from 1 in the order given.
inline std::string ClassicPDF(const std::vector<std::string>& objects) {
  std::map<int, std::string> numbered;
  for (std::size_t i = 0; i < objects.size(); ++i) numbered[static_cast<int>(i) + 1] = objects[i];
  return NumberedPDF(numbered);
}

}  // namespace folivant::platform::pdf::test_util
