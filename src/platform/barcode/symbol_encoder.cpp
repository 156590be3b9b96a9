// Aztec, PDF417, Data Matrix, Code 39, Code 128, EAN and the general QR
// encoder through zxing-cpp. The library is asked for bare modules (margin 0)
// and each symbology's quiet zone is added here, the same for every kind.
#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <exception>
#include <string>

#include "platform/barcode/barcode.h"

namespace folivant::platform::barcode {

namespace {

struct QuietZone {
  int left = 0, right = 0, top = 0, bottom = 0;
};

QuietZone quietZone(Symbology kind, ZXing::BarcodeFormat format) {
  switch (kind) {
    case Symbology::QR: return {4, 4, 4, 4};
    case Symbology::Aztec: return {};
    case Symbology::PDF417: return {2, 2, 2, 2};
    case Symbology::DataMatrix: return {1, 1, 1, 1};
    case Symbology::Code39:
    case Symbology::Code128: return {10, 10, 0, 0};
    case Symbology::EAN:
      if (format == ZXing::BarcodeFormat::EAN8) return {7, 7, 0, 0};
      return {11, 7, 0, 0};
  }
  return {};
}

// The generic QR writer of the library takes a level 0..8 and keeps
// (level - 1) / 2 of it: 1 is L, 3 is M, 5 is Q and 7 is H.
int zxingQRLevel(QRLevel level) {
  switch (level) {
    case QRLevel::L: return 1;
    case QRLevel::Q: return 5;
    case QRLevel::H: return 7;
    case QRLevel::M: break;
  }
  return 3;
}

bool allDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// EAN-8 for 7 or 8 characters, EAN-13 for 12 or 13; the library adds a
// missing check digit and refuses a wrong one or anything but digits.
base::Result<ZXing::BarcodeFormat> eanFormat(std::string_view text) {
  switch (text.size()) {
    case 7:
    case 8: return ZXing::BarcodeFormat::EAN8;
    case 12:
    case 13: return ZXing::BarcodeFormat::EAN13;
    default: break;
  }
  if (!allDigits(text)) return base::Unexpected(base::Error("ean: the text must hold digits only"));
  return base::Unexpected(
      base::Errorf("ean: want 7, 8, 12 or 13 digits, got %d", static_cast<int>(text.size())));
}

base::Result<Symbol> toSymbol(const ZXing::BitMatrix& m, QuietZone q, bool linear) {
  const int w = m.width(), h = linear ? 1 : m.height();
  if (w <= 0 || h <= 0) return base::Unexpected(base::Error("barcode encoder returned an empty symbol"));
  Symbol s;
  s.Linear = linear;
  FV_ASSIGN_OR_RETURN(s.Modules, image::Image::New(w + q.left + q.right, h + q.top + q.bottom));
  s.Modules.Fill({255, 255, 255, 255});
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (m.get(x, y)) s.Modules.Set(x + q.left, y + q.top, {0, 0, 0, 255});
    }
  }
  return s;
}

}  // namespace

base::Result<Symbol> Encode(Symbology kind, std::string_view text, QRLevel level) {
  if (text.size() > kMaxTextBytes) {
    return base::Unexpected(base::Errorf("barcode text longer than %d bytes", static_cast<int>(kMaxTextBytes)));
  }
  std::string contents(text);
  ZXing::BarcodeFormat format = ZXing::BarcodeFormat::QRCode;
  int ecc = -1;
  bool linear = false;
  switch (kind) {
    case Symbology::QR:
      ecc = zxingQRLevel(level);
      break;
    case Symbology::Aztec:
      // The library's default is the 33 % minimum and automatic layers.
      format = ZXing::BarcodeFormat::Aztec;
      break;
    case Symbology::PDF417:
      format = ZXing::BarcodeFormat::PDF417;
      ecc = 4;
      break;
    case Symbology::DataMatrix:
      format = ZXing::BarcodeFormat::DataMatrix;
      break;
    case Symbology::Code39: {
      // The library neither adds the check character nor shifts "$", "%",
      // "+" and "/" (which are basic characters of their own), so the text
      // is brought into full-ASCII form here and handed over ready.
      FV_ASSIGN_OR_RETURN(contents, Code39FullASCII(text));
      contents += Code39CheckCharacter(contents);
      format = ZXing::BarcodeFormat::Code39;
      linear = true;
      break;
    }
    case Symbology::Code128:
      format = ZXing::BarcodeFormat::Code128;
      linear = true;
      break;
    case Symbology::EAN: {
      FV_ASSIGN_OR_RETURN(format, eanFormat(text));
      linear = true;
      break;
    }
  }
  try {
    ZXing::MultiFormatWriter writer(format);
    writer.setMargin(0);
    if (ecc >= 0) writer.setEccLevel(ecc);
    const ZXing::BitMatrix m = writer.encode(contents, 0, 0);
    return toSymbol(m, quietZone(kind, format), linear);
  } catch (const std::exception& e) {
    return base::Unexpected(base::Error(e.what()));
  } catch (...) {
    return base::Unexpected(base::Error("barcode encoder failed"));
  }
}

}  // namespace folivant::platform::barcode
