// fvdev area "hyph": Liang hyphenation.
#include <iostream>
#include <string>

#include "base/fault.h"
#include "fvdev.h"
#include "hyphenation/hyphenation.h"

namespace folivant {

// Prints text with soft hyphens inserted for a language, or the supported code behind a language
// tag.
FVDEV_OPERATION(hyph, text, "LANG [TEXT]: TEXT (else standard input) with soft hyphens inserted") {
  if (args.empty() || args.size() > 2) return fvdev::UsageError();
  // The argument count decides here, so an empty TEXT is used as given and does not fall back to
  // standard input.
  const std::string text = args.size() == 2 ? args[1] : fvdev::ReadAll(in);
  FV_ASSIGN_OR_RETURN(std::string result,
                      base::Guard("hyphenation", [&] { return hyphenation::Text(text, args[0]); }));
  out << result << "\n";
  return base::Ok();
}

FVDEV_OPERATION(hyph, lang, "TAG: the supported language code of a tag (empty when unsupported)") {
  if (args.size() != 1) return fvdev::UsageError();
  out << hyphenation::Language(args[0]) << "\n";
  return base::Ok();
}

}  // namespace folivant
