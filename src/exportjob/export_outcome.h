// What one finished export is: the file written and what its user must be
// told about it. The PDF service returns it and the batch engine (export/)
// and the application's front ends read it, so it sits below all of them.
//
// Thread safety: plain values.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/record_notes.h"

namespace folivant::exportjob {

// Every front end shows both lists; a stage's details stay in the debug log
// beside them.
struct ExportOutcome {
  // The finished document (staged or in place, as the call says).
  std::filesystem::path File;
  // What the drawing noticed about the record's data (text cut at its box,
  // a payment code without a beneficiary), one per element.
  std::vector<base::RecordNote> Notes;
  // What the export did short of what was asked: a page composited as one
  // picture, an image the CMYK conversion left in RGB, an optimisation that
  // failed.
  std::vector<std::string> Warnings;

  // The notes' texts, then the warnings: what a user is shown.
  std::vector<std::string> AllWarnings() const;
};

}  // namespace folivant::exportjob
