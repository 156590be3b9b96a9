// Barcode encoders and the scaler of their symbols.
//
//   FV_ASSIGN_OR_RETURN(image::Image m, EncodeQR("HELLO", QRLevel::M, 0));   // 21 × 21 modules
//   FV_ASSIGN_OR_RETURN(Symbol s, Encode(Symbology::Code128, "Folivant 128", QRLevel::M));
//   FV_ASSIGN_OR_RETURN(image::Image px, Scale(s, 472, 236));
//
// A symbol is an image of its modules, one pixel per module, opaque black on
// opaque white. QR module matrices from EncodeQR carry no quiet zone (the QR
// styling adds its own). The symbols of Encode carry the quiet zone their
// symbology asks for, as light modules around the dark ones (Code 39 and
// Code 128 ten modules each side, EAN-13 eleven left and seven right, EAN-8
// seven, Data Matrix one, PDF417 two, QR four, Aztec none), so a symbol keeps
// its margin whatever it is drawn next to. A linear symbol (bars) is one
// pixel high: its bars are stretched to any height.
//
// What is added here rather than by the libraries: QR forced versions are
// checked (libqrencode silently grows a version the text does not fit);
// Code 39 texts are turned into full-ASCII pairs and given their modulo-43
// check character; every quiet zone is our own padding.
//
// Errors: texts longer than kMaxTextBytes, and every refusal of the encoder
// (characters, length, check digit, capacity), as an Error naming the cause.
//
// Thread safety: pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/image/image.h"

namespace folivant::platform::barcode {

// The longest text any encoder is handed (bytes). No symbology holds more
// than about 3 KB; the cap keeps work on outside text bounded.
inline constexpr size_t kMaxTextBytes = 4096;

// The four error-correction levels of QR codes.
enum class QRLevel { L, M, Q, H };

enum class Symbology { QR, Aztec, PDF417, DataMatrix, Code39, Code128, EAN };

struct Symbol {
  image::Image Modules;  // one pixel per module, black on white, opaque
  bool Linear = false;   // bars: one pixel high, drawn at any height
};

// The QR module matrix of the text at the level: version 1..40 forced (an
// error when the text does not fit it), any other version chosen as the
// smallest that holds the text. No quiet zone. Errors: "QR text does not fit
// version %d", the library's refusal, "QR encoder returned an empty matrix".
[[nodiscard]] base::Result<image::Image> EncodeQR(std::string_view text, QRLevel level, int version);

// The symbol of the text. The level is used by QR only (automatic mode); Aztec
// has 33 % error correction with the layers chosen by the encoder, PDF417
// security level 4. EAN takes 7 or 12 digits (check digit added) or 8 or 13
// (check digit verified) as EAN-8 or EAN-13. Code 39 is full ASCII with its
// check character.
[[nodiscard]] base::Result<Symbol> Encode(Symbology kind, std::string_view text, QRLevel level);

// Code 39 full ASCII: every character 0..127 as itself (digits, capitals,
// space, "-", ".") or as its two-character shift pair. Error for bytes above
// 127: "code39: character %q is not ASCII".
[[nodiscard]] base::Result<std::string> Code39FullASCII(std::string_view text);
// The modulo-43 check character of text in the basic Code 39 alphabet.
char Code39CheckCharacter(std::string_view basic);

// The symbol on a white width × height field: every module the largest whole
// number of pixels that fits, centred; a linear symbol's bars run the full
// height, two-dimensional modules stay square. Refused when the field is
// smaller than the symbol: "barcode of %dx%d modules does not fit %dx%d
// pixels".
[[nodiscard]] base::Result<image::Image> Scale(const Symbol& symbol, int width, int height);

}  // namespace folivant::platform::barcode
