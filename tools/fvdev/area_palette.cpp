// fvdev palette: Adobe swatch palettes (ASE, ACO) to named sRGB swatches.
#include <fstream>
#include <iostream>
#include <string>

#include "adobepalette/adobepalette.h"
#include "base/regular_file.h"
#include "base/files.h"
#include "fvdev.h"

namespace folivant {

FVDEV_OPERATION(palette, parse, "FILE [--name NAME]: the palette's swatches as JSON (NAME gives the extension)") {
  if (args.size() != 1 && !(args.size() == 3 && args[1] == "--name")) return fvdev::UsageError();
  std::string name = args.size() == 3 ? args[2] : args[0];
  // As the application does: one byte more than the limit, so that a larger
  // file is told apart from one exactly at the limit.
  FV_ASSIGN_OR_RETURN(std::string content, fvdev::ReadFileHead(args[0], adobepalette::kMaxFileBytes + 1));
  FV_ASSIGN_OR_RETURN(adobepalette::Result result, adobepalette::Parse(name, content));
  out << adobepalette::ToJSON(result) << "\n";
  return base::Ok();
}

}  // namespace folivant
