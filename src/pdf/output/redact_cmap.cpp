// The CMap of a Type0 font read as far as redaction measures with it: its
// code space, CID ranges and single CIDs.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "pdf/content/strings.h"
#include "pdf/content/tokenizer.h"
#include "pdf/output/redact_walker.h"
#include "pdf/output/redact_walker_p.h"

namespace folivant::pdf {

using redact_internal::num;

std::optional<redactCMap> parseRedactCMap(std::string_view program) {
  std::vector<std::string> t = tokenize(program);
  redactCMap cm;
  auto hexBytes = [](const std::string& tok) -> std::optional<std::string> {
    if (tok.size() < 2 || tok[0] != '<' || tok[1] == '<') return std::nullopt;
    std::string b = rawStringBytes(tok);
    if (b.empty() || b.size() > 4) return std::nullopt;
    return b;
  };
  auto value = [](const std::string& b) {
    uint32_t v = 0;
    for (unsigned char c : b) v = (v << 8) | c;
    return v;
  };
  // A CID no 32-bit value holds: the CMap is not one whose widths can be
  // trusted.
  auto cidOf = [](std::string_view tok) { return base::FloatToInt<uint32_t>(std::max(0.0, num(tok))); };
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == "usecmap") return std::nullopt;
    // Vertical writing moves glyphs down, not along the line.
    if (t[i] == "/WMode" && i + 1 < t.size() && t[i + 1] == "1") return std::nullopt;
    if (t[i] == "begincodespacerange") {
      for (++i; i + 1 < t.size() && t[i] != "endcodespacerange"; i += 2) {
        auto lo = hexBytes(t[i]), hi = hexBytes(t[i + 1]);
        if (!lo || !hi || lo->size() != hi->size()) return std::nullopt;
        cm.spaces.emplace_back(*lo, *hi);
      }
    } else if (t[i] == "begincidrange") {
      for (++i; i + 2 < t.size() && t[i] != "endcidrange"; i += 3) {
        auto lo = hexBytes(t[i]), hi = hexBytes(t[i + 1]);
        const std::optional<uint32_t> cid = cidOf(t[i + 2]);
        if (!lo || !hi || lo->size() != hi->size() || !cid) return std::nullopt;
        cm.ranges.push_back({static_cast<int>(lo->size()), value(*lo), value(*hi), *cid});
      }
    } else if (t[i] == "begincidchar") {
      for (++i; i + 1 < t.size() && t[i] != "endcidchar"; i += 2) {
        auto code = hexBytes(t[i]);
        const std::optional<uint32_t> cid = cidOf(t[i + 1]);
        if (!code || !cid) return std::nullopt;
        cm.chars[(static_cast<uint64_t>(code->size()) << 32) | value(*code)] = *cid;
      }
    }
  }
  if (cm.spaces.empty()) return std::nullopt;
  return cm;
}

}  // namespace folivant::pdf
