// Barcode elements: the bound text encoded as QR or one of six other
// symbologies, rasterised at 300 DPI on whole pixels per module and drawn
// through the raster image path; a plain QR code (square modules and
// finders, no logo) is drawn as the same picture in vector shapes instead.
// Nothing to encode, or a text the encoder refuses, leaves the light grey
// placeholder.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/fmt.h"
#include "base/number_text.h"
#include "base/quote.h"
#include "base/record_notes.h"
#include "base/utf8.h"
#include "expr/decimal.h"
#include "i18n/format.h"
#include "i18n/locale.h"
#include "pdf/render/barcode_symbols.h"
#include "pdf/render/color.h"
#include "pdf/render/image_paths.h"
#include "pdf/render/qr_style.h"
#include "pdf/render/qr_vector.h"
#include "pdf/render/renderer.h"
#include "platform/image/png_encoder.h"

namespace folivant::pdf {

namespace bc = platform::barcode;

std::string barcodeKind(std::string_view type) {
  std::string kind = base::ToLower(base::TrimSpace(type));
  if (kind.empty()) return "qr";
  return kind;
}

bool is2DBarcode(std::string_view kind) {
  return kind == "qr" || kind == "qrcode" || kind == "aztec" || kind == "pdf417" || kind == "datamatrix";
}

int clampInt(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

int barcodePixels(double mm) {
  const double px = std::floor(mm * kBarcodeDotsPerMM);
  // Checked in double first: a size that is not a number or beyond an int
  // must not reach the integer conversion.
  if (!(px >= kMinBarcodePixels)) return kMinBarcodePixels;
  if (px > kMaxBarcodePixels) return kMaxBarcodePixels;
  return clampInt(static_cast<int>(px), kMinBarcodePixels, kMaxBarcodePixels);
}

bc::QRLevel qrLevel(std::string_view correction) {
  const std::string c = base::ToUpper(base::TrimSpace(correction));
  if (c == "L") return bc::QRLevel::L;
  if (c == "Q") return bc::QRLevel::Q;
  if (c == "H") return bc::QRLevel::H;
  return bc::QRLevel::M;
}

bc::QRLevel qrRecoveryLevel(std::string_view correction) { return qrLevel(correction); }

base::Result<platform::image::Image> generateQRCode(std::string_view text, std::string_view correction,
                                                    int64_t version) {
  const int v = version >= 1 && version <= 40 ? static_cast<int>(version) : 0;
  return bc::EncodeQR(text, qrLevel(correction), v);
}

base::Result<bc::Symbol> generateBarcodeWithErrorCorrection(std::string_view kind, std::string_view text,
                                                            std::string_view correction) {
  bc::Symbology s = bc::Symbology::QR;
  if (kind == "aztec") {
    s = bc::Symbology::Aztec;
  } else if (kind == "pdf417") {
    s = bc::Symbology::PDF417;
  } else if (kind == "datamatrix") {
    s = bc::Symbology::DataMatrix;
  } else if (kind == "code39") {
    s = bc::Symbology::Code39;
  } else if (kind == "code128") {
    s = bc::Symbology::Code128;
  } else if (kind == "ean" || kind == "ean8" || kind == "ean13" || kind == "upc") {
    s = bc::Symbology::EAN;
    // A UPC-A number is the EAN-13 number with a leading zero.
    if (kind == "upc" && (text.size() == 11 || text.size() == 12)) {
      return bc::Encode(s, "0" + std::string(text), qrRecoveryLevel(correction));
    }
  }
  return bc::Encode(s, text, qrRecoveryLevel(correction));
}

namespace {

std::size_t runeCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += base::DecodeRune(s, i).size;
  return n;
}

// The amount in double quotes as %q writes it, but with the no-break spaces
// of a regional format kept as they are ("0,00 €", not "0,00\u00a0€"): the
// warning shows the amount as the invoice prints it.
std::string quoteAmount(std::string_view amount) {
  std::string out = "\"";
  std::size_t from = 0;
  for (std::size_t i = 0; i < amount.size();) {
    const std::size_t size = base::DecodeRune(amount, i).size;
    const std::string_view rune = amount.substr(i, size);
    if (rune == "\u00A0" || rune == "\u202F") {
      const std::string piece = base::Quote(amount.substr(from, i - from));
      out.append(piece, 1, piece.size() - 2).append(rune);
      from = i + size;
    }
    i += size;
  }
  const std::string piece = base::Quote(amount.substr(from));
  return out.append(piece, 1, piece.size() - 2) + "\"";
}

// The amount a payment code may carry, in euros.
constexpr std::string_view kEpcMaxAmount = "999999999.99";

// Why a bank refuses an amount of `value` (a plain numeral) written `shown`,
// or "" when it takes it.
std::string epcRangeProblem(std::string_view value, std::string_view shown) {
  const std::optional<expr::Decimal> d = expr::Decimal::FromText(value);
  if (!d) return "";
  if (d->IsZero()) return base::Sprintf("the amount %s is zero", quoteAmount(shown));
  if (d->SignBit()) return base::Sprintf("the amount %s is negative", quoteAmount(shown));
  if (expr::Decimal::FromText(kEpcMaxAmount)->Less(*d)) {
    return base::Sprintf("the amount %s is above 999,999,999.99, the most a payment code carries", quoteAmount(shown));
  }
  return "";
}

// Why banks refuse an amount line, or "" when they take it: "EUR" and a
// positive amount of at most 999999999.99 with up to two decimals. A line
// of any other form is refused too; one that reads as an amount (the total
// as an invoice prints it, "-£144.40", which is how the built-in invoices
// write a total no bank takes) is named as it stands, with why its amount
// is refused. Amounts in euros are written in the invoice's regional format.
std::string epcAmountProblem(std::string_view line, const i18n::Locale& locale) {
  if (line.substr(0, 3) != "EUR") {
    std::optional<std::string> value = base::ReadNumberText(line);
    // Both readings of an ambiguous text ("-¥1,234") have the same sign and
    // lie far below the largest amount, so either one tells why.
    if (!value) {
      if (auto two = base::AmbiguousNumberText(line)) value = two->first;
    }
    if (value) {
      if (std::string why = epcRangeProblem(*value, line); !why.empty()) return why;
    }
    return base::Sprintf("the amount %s does not start with EUR", quoteAmount(line));
  }
  const std::string_view num = line.substr(3);
  const std::string_view unsigned_ = !num.empty() && num[0] == '-' ? num.substr(1) : num;
  const std::size_t dot = unsigned_.find('.');
  const std::string_view whole = unsigned_.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? std::string_view() : unsigned_.substr(dot + 1);
  const auto digits = [](std::string_view d) {
    return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (whole.empty() || !digits(whole) || !digits(frac) || frac.size() > 2 ||
      (dot != std::string_view::npos && frac.empty())) {
    return base::Sprintf("the amount %q is not a number with at most two decimals", line);
  }
  const std::optional<expr::Decimal> d = expr::Decimal::FromText(num);
  if (!d) return base::Sprintf("the amount %q is not a number with at most two decimals", line);
  return epcRangeProblem(num, i18n::FormatCurrencyText(d->Fixed(2), "€", locale));
}

}  // namespace

std::string epcAmountRefusal(std::string_view text, std::string_view formatTag) {
  if (text.substr(0, 4) != "BCD\n" && text.substr(0, 5) != "BCD\r\n") return "";
  std::size_t start = 0;
  for (int i = 0; i < 7; ++i) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) return "";
    start = nl + 1;
  }
  std::string_view line = text.substr(start, text.find('\n', start) - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // No amount at all is allowed: the banking app then asks for it.
  if (line.empty()) return "";
  return epcAmountProblem(line, i18n::Get(formatTag));
}

std::vector<std::string> epcProblems(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (lines.empty() || lines[0] != "BCD") return {};
  lines.resize(std::max<std::size_t>(lines.size(), 12));
  std::vector<std::string> out;
  const std::string& name = lines[5];
  const std::string& iban = lines[6];
  if (base::TrimSpace(name).empty()) {
    out.push_back("no beneficiary name (bank.account_holder, else company.name)");
  } else if (runeCount(name) > 70) {
    out.push_back(base::Sprintf("the beneficiary name has %d characters, more than 70", runeCount(name)));
  }
  if (base::TrimSpace(iban).empty()) {
    out.push_back("no IBAN (bank.iban)");
  } else if (iban.find(' ') != std::string::npos) {
    out.push_back("the IBAN holds spaces (write bank.iban without them)");
  } else if (iban.size() > 34) {
    out.push_back("the IBAN is longer than 34 characters");
  }
  if (runeCount(lines[10]) > 140) out.push_back("the remittance text is longer than 140 characters");
  if (text.size() > 331) out.push_back(base::Sprintf("the payload has %d bytes, more than 331", text.size()));
  return out;
}

void drawBarcodePlaceholder(canvas::Context& ctx, double width, double height) {
  drawImagePlaceholder(ctx, width, height);
}

base::Status Renderer::renderBarcode(canvas::Context& ctx, const models::Element& element,
                                     const base::Record* record) const {
  const double W = element.Size.Width, H = element.Size.Height;
  const std::string text(base::TrimSpace(
      resolveBindings(element.Content, element.Binding ? &*element.Binding : nullptr, record)));
  if (text.empty()) {
    drawBarcodePlaceholder(ctx, W, H);
    return base::Ok();
  }
  const std::string kind = barcodeKind(element.BarcodeType);
  const bool square = is2DBarcode(kind);
  int wpx = barcodePixels(W), hpx = barcodePixels(H);
  if (square) wpx = hpx = std::min(wpx, hpx);

  platform::image::Image img;
  if (kind == "qr" || kind == "qrcode") {
    // An amount banks refuse (a credit note's negative total, zero, beyond
    // the layout's nine digits, or a total no bank takes written as the
    // invoice prints it) would be paid wrongly or not at all: no code is
    // drawn, and the record says why.
    if (const std::string refused = epcAmountRefusal(text, formatLocale); !refused.empty()) {
      if (base::NotingRecord()) {
        base::NoteRecord("payment-code/" + element.ID,
                         base::Sprintf("payment code %q: %s, so no payment code is drawn",
                                       element.Name.empty() ? element.ID : element.Name, refused));
      }
      return base::Ok();
    }
  }
  if ((kind == "qr" || kind == "qrcode") && base::NotingRecord()) {
    // A European payment code that breaks the layout's rules is refused by
    // banking apps: the record is told why.
    const std::vector<std::string> problems = epcProblems(text);
    if (!problems.empty()) {
      std::string joined;
      for (const std::string& p : problems) joined += (joined.empty() ? "" : "; ") + p;
      base::NoteRecord("payment-code/" + element.ID,
                       base::Sprintf("payment code %q: %s, so banking apps refuse it",
                                     element.Name.empty() ? element.ID : element.Name, joined));
    }
  }
  if (kind == "qr" || kind == "qrcode") {
    auto modules = generateQRCode(text, element.QRErrorCorrection, element.QRVersion);
    if (!modules) {
      drawBarcodePlaceholder(ctx, W, H);
      return base::Unexpected(base::Errorf("failed to generate %q barcode: %w", kind, modules.error()));
    }
    if (plainQRStyle(element) && W > 0 && H > 0 && std::isfinite(W) && std::isfinite(H)) {
      drawQRVector(ctx, *modules, wpx, element, W, H, elementOpacity(element.Style));
      return base::Ok();
    }
    img = styleQRCode(*modules, wpx, element);
  } else {
    auto symbol = generateBarcodeWithErrorCorrection(kind, text, element.QRErrorCorrection);
    if (!symbol) {
      drawBarcodePlaceholder(ctx, W, H);
      return base::Unexpected(base::Errorf("failed to generate %q barcode: %w", kind, symbol.error()));
    }
    // A symbol larger than its raster is drawn as it is: the box still shows
    // it, only without whole-pixel modules.
    auto scaled = bc::Scale(*symbol, wpx, hpx);
    img = scaled ? *scaled : symbol->Modules;
  }
  const std::string_view fit = square ? "contain" : "fill";
  if (img.Width() > 0 && img.Height() > 0) {
    // The raster goes to the image drawer as it is: every pixel is opaque, so
    // a trip through PNG would give back the same pixels.
    return drawRasterImage(ctx, std::move(img), fit, W, H, elementOpacity(element.Style));
  }
  // No picture (the styled code would exceed the image limit): the encoder
  // refuses it with the message the element has always given.
  auto png = platform::image::EncodePNG(img, platform::image::PNGEffort::Fast);
  if (!png) {
    drawBarcodePlaceholder(ctx, W, H);
    return base::Unexpected(base::Errorf("failed to encode barcode image: %w", png.error()));
  }
  return renderRasterImage(ctx, *png, fit, W, H, elementOpacity(element.Style));
}

}  // namespace folivant::pdf
