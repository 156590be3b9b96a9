// QR module matrices through libqrencode, the one encoder here that can hold a
// symbol to a given version.
#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/barcode/barcode.h"

namespace folivant::platform::barcode {

namespace {

QRecLevel libLevel(QRLevel level) {
  switch (level) {
    case QRLevel::L: return QR_ECLEVEL_L;
    case QRLevel::Q: return QR_ECLEVEL_Q;
    case QRLevel::H: return QR_ECLEVEL_H;
    case QRLevel::M: break;
  }
  return QR_ECLEVEL_M;
}

struct FreeCode {
  void operator()(QRcode* c) const { QRcode_free(c); }
};

}  // namespace

base::Result<image::Image> EncodeQR(std::string_view text, QRLevel level, int version) {
  if (text.size() > kMaxTextBytes) {
    return base::Unexpected(base::Errorf("barcode text longer than %d bytes", static_cast<int>(kMaxTextBytes)));
  }
  const bool forced = version >= 1 && version <= 40;
  const int asked = forced ? version : 0;
  const std::string s(text);
  errno = 0;
  // A text holding a NUL byte cannot go through the string entry (it stops
  // there), so it is encoded whole as 8-bit data instead.
  std::unique_ptr<QRcode, FreeCode> code(
      s.find('\0') == std::string::npos
          ? QRcode_encodeString(s.c_str(), asked, libLevel(level), QR_MODE_8, 1)
          : QRcode_encodeData(static_cast<int>(s.size()), reinterpret_cast<const unsigned char*>(s.data()), asked,
                              libLevel(level)));
  if (!code) {
    const int e = errno;
    if (e == ERANGE) return base::Unexpected(base::Error("QR text is too long for any version"));
    return base::Unexpected(base::Errorf("QR encoder: %s", e != 0 ? std::strerror(e) : "failed"));
  }
  // libqrencode takes a version as the smallest one allowed and grows it when
  // the text needs more room; a forced version must hold the text as it is.
  if (forced && code->version != version) {
    return base::Unexpected(base::Errorf("QR text does not fit version %d", version));
  }
  const int n = code->width;
  if (n <= 0 || code->data == nullptr) return base::Unexpected(base::Error("QR encoder returned an empty matrix"));
  FV_ASSIGN_OR_RETURN(image::Image img, image::Image::New(n, n));
  // Opaque grey levels, written row by row: a page's code has hundreds of
  // modules.
  for (int y = 0; y < n; ++y) {
    uint8_t* row = img.MutableRow(y);
    const unsigned char* modules = code->data + static_cast<size_t>(y) * n;
    for (int x = 0; x < n; ++x, row += 4) {
      const uint8_t v = (modules[x] & 1) != 0 ? 0 : 255;
      row[0] = row[1] = row[2] = v;
      row[3] = 255;
    }
  }
  return img;
}

}  // namespace folivant::platform::barcode
