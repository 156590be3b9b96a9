// The document walk of the CMYK conversion on the PDF processing library:
// page, form, tiling-pattern and annotation-appearance content handed to a
// content hook, shadings and their functions, group colour spaces and grey
// or RGB images re-encoded as 8-bit DeviceCMYK in place (same object
// numbers, so every reference sees the converted object), and the colours
// viewers draw form fields with (/DA, /MK /BC and /BG of the form, its
// fields and every annotation) rewritten as CMYK.
//
//   CMYKHooks h{.Content = ..., .Warn = ...};
//   CMYKCounts c;
//   FV_TRY(doc.ConvertColorsToCMYK(h, c));
//
// Shared objects are entered once (`visited`); forms and patterns nest to
// depth 12 and stitching functions to depth 12. A page's content is
// replaced by reference only: old streams another page may share stay
// until the whole-file writer finds nothing reaching them.
//
// Thread safety: one thread at a time per document.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/pdf/document.h"

namespace folivant::platform::pdf {

// Colour-space resource names (and the built-in names) of grey (1) or RGB
// (3) spaces.
using ColorSpaceTable = std::map<std::string, int, std::less<>>;
// Whether an inline image's data (between "ID" and a candidate "EI")
// decodes to exactly the size its dictionary gives.
using InlineImageCheck = std::function<bool(std::string_view dictText, std::string_view data)>;

// A JPEG or JPEG 2000 image decoded: red, green and blue bytes per pixel,
// rows top to bottom.
struct DecodedImage {
  int Width = 0;
  int Height = 0;
  std::string RGB;
};

struct CMYKHooks {
  // The converted content; an error leaves that stream unconverted (pages:
  // "page %d: %v"; forms and patterns their own warnings).
  std::function<base::Result<std::string>(std::string_view content, const ColorSpaceTable& table,
                                          const InlineImageCheck& check)>
      Content;
  // The colour arithmetic: RGB components (0..1) to C, M, Y, K.
  std::function<std::array<double, 4>(double r, double g, double b)> ToCMYK;
  // Decodes the stored bytes of a DCT or JPX image.
  std::function<base::Result<DecodedImage>(std::string_view encoded)> DecodeImage;
  // A warning text (the caller drops repeats).
  std::function<void(std::string)> Warn;
  // The ICC profile (RGB) of the space that groups whose content blends
  // composite in, written once as [/ICCBased ...]; empty: they composite
  // in DeviceCMYK like every other group.
  std::string BlendingProfile;
};

struct CMYKCounts {
  int Pages = 0;
  int Images = 0;
  int Shadings = 0;
};

}  // namespace folivant::platform::pdf
