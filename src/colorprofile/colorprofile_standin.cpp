// The stand-in linked until the profile converter lands: no file carries a
// profile, so nothing is ever converted.
#include "colorprofile/colorprofile.h"

namespace folivant::colorprofile {

base::Result<std::string> ExtractPSDProfile(std::string_view) { return std::string(); }

base::Result<platform::image::Image> ConvertToSRGB(const platform::image::Image&, std::string_view) {
  return base::Unexpected(base::Error("ICC profile conversion is not available"));
}

}  // namespace folivant::colorprofile
