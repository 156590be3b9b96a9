#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "base/record_notes.h"
#include "pdf/render/barcode_symbols.h"
#include "pdf/render/color.h"
#include "pdf/render/render_test_util.h"
#include "pdf/render/renderer.h"

namespace folivant::pdf {
namespace {

namespace bc = platform::barcode;

models::Element barcode(const std::string& type, const std::string& content, double w, double h) {
  models::Element e = models::NewElement("barcode", "b1");
  e.BarcodeType = type;
  e.Content = content;
  e.Size = {w, h};
  return e;
}

struct Drawn {
  base::Status status = base::Ok();
  std::vector<canvas::Layer> images, fills;
};

Drawn draw(const models::Element& e, const base::Record* record = nullptr) {
  Drawn d;
  canvas::Canvas c(400, 400);
  canvas::Context ctx(c);
  d.status = Renderer{}.RenderElement(ctx, e, 400, record);
  if (c.Empty()) return d;
  for (const canvas::Layer& l : c.Layers().at(0)) {
    if (l.img) d.images.push_back(l);
    if (l.path && l.style.HasFill()) d.fills.push_back(l);
  }
  return d;
}

canvas::Rect placed(const canvas::Layer& l) { return l.Bounds().Transform(l.m); }

bool isPlaceholder(const Drawn& d, double w, double h) {
  if (d.fills.size() != 1 || !d.images.empty()) return false;
  const canvas::Rect b = testing::pageBounds(d.fills[0]);
  return d.fills[0].style.Fill.Color == canvasColor({211, 211, 211, 255}) && std::abs(b.X1 - b.X0 - w) < 1e-9 &&
         std::abs(b.Y1 - b.Y0 - h) < 1e-9;
}

TEST(BarcodeElementTest, KindsLevelsAndSizes) {
  EXPECT_EQ(barcodeKind(""), "qr");
  EXPECT_EQ(barcodeKind("  QRCode \t"), "qrcode");
  EXPECT_EQ(barcodeKind("CODE128"), "code128");
  for (const char* k : {"qr", "qrcode", "aztec", "pdf417", "datamatrix"}) EXPECT_TRUE(is2DBarcode(k)) << k;
  for (const char* k : {"code39", "code128", "ean", "upc", "foo"}) EXPECT_FALSE(is2DBarcode(k)) << k;

  const std::pair<const char*, bc::QRLevel> levels[] = {
      {"L", bc::QRLevel::L}, {" h ", bc::QRLevel::H}, {"q", bc::QRLevel::Q}, {"M", bc::QRLevel::M},
      {"HQ", bc::QRLevel::M}, {"", bc::QRLevel::M}, {"x", bc::QRLevel::M},
  };
  for (const auto& [text, level] : levels) {
    EXPECT_EQ(qrLevel(text), level) << text;
    EXPECT_EQ(qrRecoveryLevel(text), level) << text;
  }

  const std::pair<double, int> sizes[] = {
      {20, 236}, {3, 64}, {300, 2400}, {40, 472}, {-5, 64},
      {std::numeric_limits<double>::quiet_NaN(), 64}, {1e300, 2400},
  };
  for (const auto& [mm, px] : sizes) EXPECT_EQ(barcodePixels(mm), px) << mm;

  auto m = generateQRCode("HELLO WORLD", " h ", 41);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Width(), 25);
}

TEST(BarcodeElementTest, QRSquareAndContainedLinearFilling) {
  base::Record rec{{"order", base::ValueMap{{"ref", "INV-2024-0042"}}}};
  models::Element qr = barcode("", "", 40, 20);
  qr.Binding = models::Binding{"order.ref", "", ""};
  const Drawn q = draw(qr, &rec);
  ASSERT_TRUE(q.status) << q.status.error().Message();
  // A plain code is drawn as shapes: its light square, then its modules on it.
  EXPECT_TRUE(q.images.empty());
  ASSERT_EQ(q.fills.size(), 2u);
  // Contained: a 20 mm square centred in the 40 mm box.
  const canvas::Rect b = placed(q.fills[0]);
  EXPECT_NEAR(b.X0, 10, 1e-6);
  EXPECT_NEAR(b.X1, 30, 1e-6);
  EXPECT_NEAR(b.Y1 - b.Y0, 20, 1e-6);
  EXPECT_TRUE(b.Contains(placed(q.fills[1])));

  const Drawn c = draw(barcode("CODE128", "Folivant 128", 40, 20));
  ASSERT_TRUE(c.status);
  ASSERT_EQ(c.images.size(), 1u);
  EXPECT_EQ(c.images[0].img->Width(), 472);
  EXPECT_EQ(c.images[0].img->Height(), 236);
  const canvas::Rect cb = placed(c.images[0]);
  EXPECT_NEAR(cb.X0, 0, 1e-6);
  EXPECT_NEAR(cb.X1, 40, 1e-6);
  EXPECT_NEAR(cb.Y1 - cb.Y0, 20, 1e-6);

  // An unknown kind: a QR on a white field that fills the whole box.
  const Drawn u = draw(barcode("video", "HELLO", 40, 20));
  ASSERT_TRUE(u.status);
  ASSERT_EQ(u.images.size(), 1u);
  EXPECT_EQ(u.images[0].img->Width(), 472);
  EXPECT_EQ(u.images[0].img->Height(), 236);

  for (const auto& [mm, px] : {std::pair{20.0, 236}, {3.0, 64}, {300.0, 2400}}) {
    const Drawn dm = draw(barcode("datamatrix", "A", mm, mm));
    ASSERT_TRUE(dm.status);
    ASSERT_EQ(dm.images.size(), 1u);
    EXPECT_EQ(dm.images[0].img->Width(), px);
    EXPECT_EQ(dm.images[0].img->Height(), px);
  }

  // A symbol larger than its raster is drawn unscaled, without error.
  const Drawn big = draw(barcode("code128", std::string(60, 'a'), 3, 3));
  ASSERT_TRUE(big.status);
  ASSERT_EQ(big.images.size(), 1u);
  EXPECT_GT(big.images[0].img->Width(), 64);
  EXPECT_EQ(big.images[0].img->Height(), 1);
}

TEST(BarcodeElementTest, PlaceholderAndErrors) {
  // Nothing to encode: the grey box, no error.
  base::Record rec{{"ref", ""}};
  models::Element empty = barcode("qr", "", 30, 30);
  empty.Binding = models::Binding{"ref", "", ""};
  const Drawn e = draw(empty, &rec);
  EXPECT_TRUE(e.status);
  EXPECT_TRUE(isPlaceholder(e, 30, 30));
  EXPECT_TRUE(isPlaceholder(draw(barcode("code39", "  \t", 30, 10)), 30, 10));

  struct Case {
    models::Element e;
    std::string err;
  };
  models::Element forced = barcode(" QR ", std::string(100, 'x'), 30, 30);
  forced.QRVersion = 1;
  const Case cases[] = {
      {forced, "failed to generate \"qr\" barcode: QR text does not fit version 1"},
      {barcode("ean", "5901234123458", 30, 10), "failed to generate \"ean\" barcode: Checksum error"},
      {barcode("EAN13", "59012341234A", 30, 10), "failed to generate \"ean13\" barcode: Contents must contain only digits: 0-9"},
      {barcode("code39", "caf\xc3\xa9", 30, 10), "failed to generate \"code39\" barcode: code39: character \"\\xc3\" is not ASCII"},
  };
  for (const Case& c : cases) {
    const Drawn d = draw(c.e);
    ASSERT_FALSE(d.status) << c.err;
    EXPECT_EQ(d.status.error().Message(), c.err);
    EXPECT_TRUE(isPlaceholder(d, c.e.Size.Width, c.e.Size.Height)) << c.err;
  }
  // "upc" takes a UPC-A number as EAN-13 with a leading zero.
  EXPECT_TRUE(draw(barcode("upc", "036000291452", 30, 10)).status);
}

// A payment code whose amount banks refuse is not drawn at all, and the
// record is told why, naming the amount as the invoice writes it: a euro
// amount in the template's regional format, a total written as the invoice
// prints it (what the built-in invoices put there for a total no bank
// takes, in any currency) as it stands. An allowed or absent amount draws
// the code.
TEST(BarcodeElementTest, PaymentCodeAmounts) {
  const auto payload = [](const std::string& amount) {
    return "BCD\n002\n1\nSCT\nBICXDEFF\nAcme\nDE89370400440532013000\n" + amount + "\n\n\nINV-1";
  };
  const std::string_view de = "de-DE", gb = "en-GB";
  const struct {
    const char* amount;
    const char* de;  // the refusal in a German invoice; "" when the code is drawn
    const char* gb;  // in a British one
  } cases[] = {
      {"EUR120.60", "", ""},
      {"EUR0.01", "", ""},
      {"EUR999999999.99", "", ""},
      {"EUR5", "", ""},
      {"EUR12.5", "", ""},
      {"", "", ""},
      {"EUR-120.60", "the amount \"-120,60\u00A0€\" is negative", "the amount \"-€120.60\" is negative"},
      {"EUR0.00", "the amount \"0,00\u00A0€\" is zero", "the amount \"€0.00\" is zero"},
      {"EUR0", "the amount \"0,00\u00A0€\" is zero", "the amount \"€0.00\" is zero"},
      {"EUR-0.00", "the amount \"0,00\u00A0€\" is zero", "the amount \"€0.00\" is zero"},
      {"EUR1000000000.00", "the amount \"1.000.000.000,00\u00A0€\" is above 999,999,999.99, the most a payment code carries",
       "the amount \"€1,000,000,000.00\" is above 999,999,999.99, the most a payment code carries"},
      // Arithmetic on a negative number of cents wrote such lines once.
      {"EUR-120.-60", "the amount \"EUR-120.-60\" is not a number with at most two decimals",
       "the amount \"EUR-120.-60\" is not a number with at most two decimals"},
      {"EUR12.345", "the amount \"EUR12.345\" is not a number with at most two decimals",
       "the amount \"EUR12.345\" is not a number with at most two decimals"},
      {"EUR12.", "the amount \"EUR12.\" is not a number with at most two decimals",
       "the amount \"EUR12.\" is not a number with at most two decimals"},
      {"EUR1,20", "the amount \"EUR1,20\" is not a number with at most two decimals",
       "the amount \"EUR1,20\" is not a number with at most two decimals"},
      {"USD12.00", "the amount \"USD12.00\" does not start with EUR", "the amount \"USD12.00\" does not start with EUR"},
      // The total as an invoice prints it, in any currency, stands as it is.
      {"-£144.40", "the amount \"-£144.40\" is negative", "the amount \"-£144.40\" is negative"},
      {"-144,40\u00A0€", "the amount \"-144,40\u00A0€\" is negative", "the amount \"-144,40\u00A0€\" is negative"},
      {"-1\u202F568 Ft", "the amount \"-1\u202F568 Ft\" is negative", "the amount \"-1\u202F568 Ft\" is negative"},
      {"-¥1,444", "the amount \"-¥1,444\" is negative", "the amount \"-¥1,444\" is negative"},
      {"-R$ 144,40", "the amount \"-R$ 144,40\" is negative", "the amount \"-R$ 144,40\" is negative"},
      {"0 Ft", "the amount \"0 Ft\" is zero", "the amount \"0 Ft\" is zero"},
      {"$0.00", "the amount \"$0.00\" is zero", "the amount \"$0.00\" is zero"},
      {"£1,071,000,000.00", "the amount \"£1,071,000,000.00\" is above 999,999,999.99, the most a payment code carries",
       "the amount \"£1,071,000,000.00\" is above 999,999,999.99, the most a payment code carries"},
      {"£144.40", "the amount \"£144.40\" does not start with EUR", "the amount \"£144.40\" does not start with EUR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    const std::string text = payload(c.amount);
    EXPECT_EQ(epcAmountRefusal(text, de), c.de);
    EXPECT_EQ(epcAmountRefusal(text, gb), c.gb);
    const std::string refusal = epcAmountRefusal(text, "");  // the renderer's own format
    EXPECT_EQ(refusal.empty(), std::string(c.de).empty());
    std::vector<base::RecordNote> notes;
    Drawn d;
    {
      base::RecordNotes scope(&notes);
      d = draw(barcode("qr", text, 30, 30));
    }
    EXPECT_TRUE(d.status);
    if (refusal.empty()) {
      EXPECT_EQ(d.fills.size(), 2u);  // the code's light square and its modules
      EXPECT_TRUE(notes.empty());
    } else {
      EXPECT_TRUE(d.images.empty() && d.fills.empty());
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0].kind(), "payment-code");
      EXPECT_EQ(notes[0].text, "payment code \"barcode\": " + refusal + ", so no payment code is drawn");
    }
  }
  // Any other text is not a payment code, whatever its eighth line.
  EXPECT_EQ(epcAmountRefusal("hello\n1\n2\n3\n4\n5\n6\nEUR-1", de), "");
  EXPECT_EQ(epcAmountRefusal("BCD\r\n002\r\n1\r\nSCT\r\n\r\nA\r\nDE89\r\nEUR0.00\r\n", de),
            "the amount \"0,00\u00A0€\" is zero");
}

}  // namespace
}  // namespace folivant::pdf
