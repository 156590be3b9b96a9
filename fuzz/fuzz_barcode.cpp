// Barcode encoders on outside text: the first byte picks the symbology, the
// level and a QR version; the rest is the text. A symbol that is made must be
// black on white and scale into a raster of its own size.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/barcode/barcode.h"

using namespace folivant;
namespace bc = platform::barcode;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t sel = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto level = static_cast<bc::QRLevel>((sel >> 3) & 3);
  if ((sel & 7) == 7) {
    auto m = bc::EncodeQR(text, level, sel >> 5 == 0 ? 0 : (sel >> 5) * 5);
    if (m && (m->Width() != m->Height() || m->Width() < 21)) fuzz::Fail("QR matrix is not a square of 21 or more");
    return 0;
  }
  static constexpr bc::Symbology kKinds[] = {bc::Symbology::QR,      bc::Symbology::Aztec,   bc::Symbology::PDF417,
                                             bc::Symbology::DataMatrix, bc::Symbology::Code39, bc::Symbology::Code128,
                                             bc::Symbology::EAN};
  auto s = bc::Encode(kKinds[sel & 7], text, level);
  if (!s) return 0;
  for (int y = 0; y < s->Modules.Height(); ++y) {
    for (int x = 0; x < s->Modules.Width(); ++x) {
      const platform::image::Pixel p = s->Modules.At(x, y);
      if (p.A != 255 || (p.R != 0 && p.R != 255)) fuzz::Fail("symbol pixel is not black or white");
    }
  }
  auto scaled = bc::Scale(*s, s->Modules.Width(), s->Linear ? 3 : s->Modules.Height());
  if (!scaled) fuzz::Fail("symbol does not scale to its own size", scaled.error().Message());
  return 0;
}
