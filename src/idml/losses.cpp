// The tally of what an import met and could not keep, and its warnings.
#include "base/fmt.h"
#include "idml/resources.h"

namespace folivant::idml {

// Sums losses by kind and remembers the order in which kinds first appeared, so reportLosses warns
// once per kind in that order. foldRepeatedWarnings then works on the report's finished texts,
// merging equal ones.
void lossTally::add(std::string_view kind, int64_t n) {
  auto it = counts.find(kind);
  if (it == counts.end()) {
    counts.emplace(std::string(kind), n);
    order.emplace_back(kind);
  } else {
    it->second += n;
  }
}

void addLoss(lossTally* tally, std::string_view kind, int64_t n) {
  if (tally != nullptr && n > 0) tally->add(kind, n);
}

void reportLosses(const lossTally& tally, ImportReport& report) {
  for (const std::string& kind : tally.order) report.warn(kind, tally.counts.at(kind));
}

void foldRepeatedWarnings(ImportReport& report) {
  // The keys are views into report.Warnings, so that vector must stay untouched until the last
  // lookup; the folded list is built apart and moved in at the end.
  std::map<std::string_view, std::size_t> count;
  for (const std::string& w : report.Warnings) ++count[w];
  if (count.size() == report.Warnings.size()) return;
  std::vector<std::string> out;
  std::map<std::string_view, bool> done;
  for (const std::string& w : report.Warnings) {
    if (!done.emplace(w, true).second) continue;
    const std::size_t n = count[w];
    out.push_back(n > 1 ? base::Sprintf("%s (%d times)", w, n) : w);
  }
  report.Warnings = std::move(out);
}

}  // namespace folivant::idml
