// The barcode element's helpers (barcode_element.cpp): the kinds table, the
// two encoder entries, the raster sizes and the placeholder, and the QR
// styling (qr_style.cpp).
//
// Kinds are the element's `barcode_type` trimmed and lower-cased, "" being
// "qr": "qr"/"qrcode" (styled QR), "aztec", "pdf417", "datamatrix",
// "code39", "code128", "ean"/"ean8"/"ean13"/"upc", and any other text an
// unstyled QR of the general encoder. Symbols are rasterised at 300 DPI.
//
// Thread safety: pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "canvas/context.h"
#include "models/element.h"
#include "platform/barcode/barcode.h"
#include "platform/image/image.h"

namespace folivant::pdf {

// 300 / 25.4 dots per millimetre, and the raster side's bounds.
inline constexpr double kBarcodeDotsPerMM = 11.811023622047244;
inline constexpr int kMinBarcodePixels = 64;
inline constexpr int kMaxBarcodePixels = 2400;

// The kind of a barcode_type text: trimmed, lower-cased, "" as "qr".
std::string barcodeKind(std::string_view type);
// "qr", "qrcode", "aztec", "pdf417" and "datamatrix": square raster, fit "contain".
bool is2DBarcode(std::string_view kind);
// What makes a European payment code ("BCD" on its first line) unreadable
// to banking apps: an empty beneficiary name or IBAN, an IBAN with spaces,
// fields or a payload beyond the layout's lengths. Empty for a valid code or
// any other text.
std::vector<std::string> epcProblems(std::string_view text);
// Why banks refuse the amount of a European payment code (its eighth line:
// "EUR" and 0.01 to 999999999.99 with at most two decimals; empty is
// allowed), naming the amount as the invoice writes it: a euro amount in
// the regional format `formatTag` ("de-DE": "the amount \"-120,60 €\" is
// negative"), any other line as it stands ("the amount \"£0.00\" is zero",
// a total the template wrote there because no bank takes it). Empty for an
// allowed amount or any other text.
std::string epcAmountRefusal(std::string_view text, std::string_view formatTag);
// v kept within lo..hi.
int clampInt(int v, int lo, int hi);
// floor(mm × 300 / 25.4) kept within 64..2400 (also for sizes that are not
// numbers or do not fit an int).
int barcodePixels(double mm);

// The QR level of an error-correction text: trimmed and upper-cased, exactly
// "L", "Q" or "H"; anything else (two letters, "", "M") is M. The same for
// both QR encoders.
platform::barcode::QRLevel qrLevel(std::string_view correction);
platform::barcode::QRLevel qrRecoveryLevel(std::string_view correction);

// The QR module matrix (one grey pixel per module: dark 0, light 255, no quiet
// zone) at the level of `correction`; version 1..40 forced, else automatic.
[[nodiscard]] base::Result<platform::image::Image> generateQRCode(std::string_view text, std::string_view correction,
                                                                  int64_t version);
// The symbol of a kind other than "qr"/"qrcode", black on white, with its
// quiet zone; an unknown kind is a QR of the general encoder.
[[nodiscard]] base::Result<platform::barcode::Symbol> generateBarcodeWithErrorCorrection(std::string_view kind,
                                                                                         std::string_view text,
                                                                                         std::string_view correction);

// Fills width × height at the origin with opaque light grey (211, 211, 211).
void drawBarcodePlaceholder(canvas::Context& ctx, double width, double height);

}  // namespace folivant::pdf
