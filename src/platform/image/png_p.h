// The error and warning callbacks the PNG reader and writer give libpng.
#pragma once

#include <png.h>

#include <string>

namespace folivant::platform::image::internal {

// libpng's error callback: its error pointer is the std::string that takes
// the message; the jump lands at the setjmp of the call under way.
inline void PNGOnError(png_structp png, png_const_charp msg) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  *error = msg ? msg : "unknown error";
  png_longjmp(png, 1);
}

// Warnings are dropped: the result, or an error, says all there is.
inline void PNGOnWarning(png_structp, png_const_charp) {}

}  // namespace folivant::platform::image::internal
