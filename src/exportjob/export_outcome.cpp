/*
 * Copies an export's two message lists into one, leaving both unchanged.
 */
#include "exportjob/export_outcome.h"

namespace folivant::exportjob {

std::vector<std::string> ExportOutcome::AllWarnings() const {
  std::vector<std::string> out;
  out.reserve(Notes.size() + Warnings.size());
  for (const base::RecordNote& n : Notes) out.push_back(n.text);
  // Repeats are kept: 2 notes and 3 warnings give 5 entries.
  out.insert(out.end(), Warnings.begin(), Warnings.end());
  return out;
}

}  // namespace folivant::exportjob
