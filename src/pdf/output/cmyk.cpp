/*
 * Rewrites the grey and RGB colours of a PDF as CMYK and can attach an output intent naming the
 * print condition. The byte and file entry points share one path: read and validate, convert, then
 * serialise in memory before anything is handed out or written. The document drives the conversion
 * through hooks, one of which sends page operators back to the token rewriter here. Reading,
 * validation and writing failures are returned as errors, while failures of the conversion step or
 * the intent become warnings in the report. The caller's report is filled in only after success.
 */
#include "pdf/output/cmyk.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <set>
#include <vector>

#include "base/files.h"
#include "base/fmt.h"
#include "base/json_value.h"
#include "base/pdf_string.h"
#include "base/utf8.h"
#include "colorprofile/colorprofile.h"
#include "document/color.h"
#include "exportjob/render_options.h"
#include "pdf/content/tokenizer.h"
#include "pdf/content/tokens.h"
#include "pdf/output/redact_walker.h"
#include "pdf/output/config.h"
#include "pdf/output/producer.h"
#include "platform/image/decode.h"
#include "platform/pdf/document.h"
#include "safepath/safepath.h"

namespace folivant::pdf {

namespace {

using platform::pdf::ColorSpaceTable;
using platform::pdf::Document;
using platform::pdf::InlineImageCheck;
using platform::pdf::Value;

// Used both for colour operators and as the document's hook, so the two get the same CMYK for the
// same RGB.
std::array<double, 4> toCMYK(double r, double g, double b) { return document::ColorRGB(r, g, b).ToCMYK(); }

// Compares the whole text, so a message raised for a hundred inline images appears once, at the
// place of its first occurrence.
void warnOnce(ColorConversionReport& report, std::string text) {
  for (const std::string& w : report.Warnings)
    if (w == text) return;
  report.Warnings.push_back(std::move(text));
}

// A decimal floating-point number and nothing else.
std::optional<double> parseNumber(std::string_view t) {
  // strtod accepts more than PDF numbers: "1e3", "inf" and hex all parse to their end. The
  // character check below turns them down, so such a token is never taken for an operand.
  if (t.empty()) return std::nullopt;
  std::string s(t);
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return std::nullopt;
  for (char c : s)
    if (!(c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'))) return std::nullopt;
  return v;
}

// Takes the last n tokens off out as operands, in their written order. It is all or nothing: out
// is cut only after each of them has parsed, so on failure the caller can still emit the original
// operator behind untouched operands.
std::optional<std::vector<double>> popNumbers(std::vector<std::string>& out, int n) {
  if (n < 1 || out.size() < static_cast<size_t>(n)) return std::nullopt;
  std::vector<double> v;
  for (size_t i = out.size() - static_cast<size_t>(n); i < out.size(); ++i) {
    auto d = parseNumber(out[i]);
    if (!d) return std::nullopt;
    v.push_back(*d);
  }
  out.resize(out.size() - static_cast<size_t>(n));
  return v;
}

// v must hold one number (grey, used for all three channels) or at least three (red, green, blue).
// The operands go out before the operator, as PDF's postfix order demands.
void cmykTokens(std::vector<std::string>& out, const std::vector<double>& v, bool fill) {
  std::array<double, 4> c = v.size() == 1 ? toCMYK(v[0], v[0], v[0]) : toCMYK(v[0], v[1], v[2]);
  for (double d : c) out.push_back(formatPDFNumber(d));
  out.emplace_back(fill ? "k" : "K");
}

// Code points of UTF-8 text; a byte that starts no valid sequence gives
// U+FFFD.
std::vector<char32_t> codePoints(std::string_view s) {
  std::vector<char32_t> cps;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 110 starts two bytes, 1110 three, 11110 four. A
    // stray continuation byte gets 0 and fails below. For example E2 82 AC has length 3 and builds
    // 0x2, 0x82, then 0x20AC.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = len > 0 && i + static_cast<size_t>(len) <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      cps.push_back(0xFFFD);
      // Moves on by one byte, not by the claimed length, so a valid character right after a broken
      // sequence is still read.
      ++i;
      continue;
    }
    cps.push_back(cp);
    i += static_cast<size_t>(len);
  }
  return cps;
}

// FE FF, then UTF-16BE code units (surrogate pairs past the basic plane).
std::string utf16BE(std::string_view utf8) {
  std::string bytes = "\xFE\xFF";
  auto unit = [&](uint32_t u) {
    bytes.push_back(static_cast<char>(u >> 8));
    bytes.push_back(static_cast<char>(u & 0xFF));
  };
  for (char32_t cp : codePoints(utf8)) {
    if (cp >= 0x10000) {
      // The 20 bits left after the subtraction split into two halves of ten. U+1F600 gives x =
      // 0xF600, so the units are 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
      uint32_t x = static_cast<uint32_t>(cp) - 0x10000;
      unit(0xD800 + (x >> 10));
      unit(0xDC00 + (x & 0x3FF));
    } else {
      unit(static_cast<uint32_t>(cp));
    }
  }
  return bytes;
}

std::string trimmed(const std::string& s) { return std::string(base::TrimSpace(s)); }

// The intent dictionary; the profile is read first, so a bad one attaches
// nothing.
base::Status attachOutputIntent(Document& doc, const exportjob::OutputIntent& intent,
                                ColorConversionReport& report) {
  Value::Dict d;
  d["Type"] = Value::Name("OutputIntent");
  std::string s = trimmed(intent.Subtype);
  d["S"] = Value::Name(s.empty() ? "GTS_PDFX" : s);
  std::string id = trimmed(intent.ConditionIdentifier);
  // The subtype and this identifier fall back to a default when blank after trimming; the three
  // optional texts below are left out instead.
  std::vector<std::pair<std::string, std::string>> texts = {{"OutputConditionIdentifier", id.empty() ? "Custom" : id}};
  for (auto [key, field] : {std::pair{"OutputCondition", &intent.Condition}, std::pair{"Info", &intent.Info},
                            std::pair{"RegistryName", &intent.RegistryName}}) {
    std::string v = trimmed(*field);
    if (!v.empty()) texts.emplace_back(key, v);
  }
  for (auto& [k, v] : texts) {
    d[k] = Value::String(utf16BE(v));
  }
  std::optional<std::string> profile;
  std::string path = trimmed(intent.ProfilePath);
  if (!path.empty()) {
    FV_ASSIGN_OR_RETURN(std::string bytes, safepath::ReadFileLimit(path, kMaxICCProfileBytes));
    // An ICC header names the profile's colour space in bytes 16 to 19. The length is tested first
    // because compare throws when its start lies past the end of the string.
    if (bytes.size() < 20 || bytes.compare(16, 4, "CMYK") != 0)
      return base::Unexpected(base::Errorf("%s is not a CMYK ICC profile", path));
    profile = std::move(bytes);
  }
  FV_TRY(doc.SetOutputIntent(Value::Dictionary(std::move(d)), profile));
  // Set after SetOutputIntent has succeeded, so the report never claims a profile that was not
  // attached. A blank path still attaches the intent, without a profile.
  if (profile) report.ProfileEmbedded = true;
  return base::Ok();
}

// Returns nothing: a failed step leaves a warning and the work goes on. The hooks hold report by
// reference, which is sound because they are used only during this call.
void convertDocument(Document& doc, const exportjob::OutputIntent* intent, ColorConversionReport& report) {
  platform::pdf::CMYKHooks hooks;
  hooks.ToCMYK = toCMYK;
  hooks.Warn = [&report](std::string w) { warnOnce(report, std::move(w)); };
  hooks.Content = [&report](std::string_view content, const ColorSpaceTable& table, const InlineImageCheck& check) {
    return convertContentToCMYK(content, table, check, report);
  };
  hooks.DecodeImage = [](std::string_view encoded) -> base::Result<platform::pdf::DecodedImage> {
    FV_ASSIGN_OR_RETURN(platform::image::Image img, platform::image::Decode(encoded));
    platform::pdf::DecodedImage out{.Width = img.Width(), .Height = img.Height(), .RGB = {}};
    out.RGB.reserve(static_cast<size_t>(out.Width) * static_cast<size_t>(out.Height) * 3);
    const auto b = img.Bounds();
    for (int y = 0; y < out.Height; ++y)
      for (int x = 0; x < out.Width; ++x) {
        // The image's bounds need not start at 0, so its minimum is added to each coordinate. The
        // output is packed row by row, three bytes a pixel, and carries no other channel.
        platform::image::Pixel p = img.At(b.Min.X + x, b.Min.Y + y);
        out.RGB.push_back(static_cast<char>(p.R));
        out.RGB.push_back(static_cast<char>(p.G));
        out.RGB.push_back(static_cast<char>(p.B));
      }
    return out;
  };
  // Blend modes composite in sRGB, the space the screen shows them in.
  hooks.BlendingProfile = colorprofile::SRGBProfile();
  platform::pdf::CMYKCounts counts;
  // A failure here does not stop the function: the counts are still copied and the intent is still
  // attached afterwards.
  if (auto st = doc.ConvertColorsToCMYK(hooks, counts); !st) warnOnce(report, st.error().Message());
  report.PagesConverted = counts.Pages;
  report.ImagesConverted = counts.Images;
  report.ShadingsConverted = counts.Shadings;
  if (intent != nullptr)
    if (auto st = attachOutputIntent(doc, *intent, report); !st)
      warnOnce(report, base::Sprintf("output intent: %v", st.error()));
}

// Takes the unopened result so that the byte and file paths report a failed read and a failed
// validation with the same prefix.
base::Result<Document> readValidated(base::Result<Document> doc) {
  if (!doc) return base::Unexpected(base::Errorf("read pdf: %w", doc.error()));
  if (auto st = doc->Validate(); !st) return base::Unexpected(base::Errorf("read pdf: %w", st.error()));
  return std::move(*doc);
}

}  // namespace

std::string pdfTextString(std::string_view utf8) {
  return base::PDFLiteralString(utf16BE(utf8), base::PDFControlEscapes::All);
}

base::Result<std::string> convertContentToCMYK(std::string_view content, const ColorSpaceTable& table,
                                               const InlineImageCheck& check, ColorConversionReport& report) {
  std::vector<Token> tokens = tokenizeWithRanges(content);
  // Content without tokens goes back as it came, since joining an empty list would lose its bytes.
  if (tokens.empty()) return std::string(content);
  std::vector<std::string> out;
  // Names of the current fill and stroke colour spaces, without the slash, as the table's keys are
  // looked up. They stay set after a k or K is written, so a second sc in the same space is
  // converted too, although k itself switches the space to DeviceCMYK.
  std::string fill, stroke;
  std::vector<std::pair<std::string, std::string>> stack;
  size_t skipBefore = 0;  // tokens starting before this lie inside an inline image
  for (const Token& tok : tokens) {
    // The tokenizer has also cut up the image's binary data; those pieces are dropped because the
    // whole image was copied in one go.
    if (tok.Start < skipBefore) continue;
    const std::string& t = tok.Text;
    if (isInlineImageToken(t)) {
      // Copied byte for byte to the end its data confirms.
      std::optional<size_t> end = confirmInlineImageEnd(content, tok.Start, check);
      if (!end) return base::Unexpected(base::Error("an inline image has no end that matches its data"));
      out.emplace_back(content.substr(tok.Start, *end - tok.Start));
      skipBefore = *end;
      warnOnce(report, "inline image left in its original colour space");
      continue;
    }
    if (t == "q") {
      // Colour spaces belong to the graphics state, so q saves both names and Q brings them back.
      // A Q without its q leaves them as they are.
      stack.emplace_back(fill, stroke);
    } else if (t == "Q") {
      if (!stack.empty()) {
        std::tie(fill, stroke) = stack.back();
        stack.pop_back();
      }
    } else if (t == "cs" || t == "CS") {
      // The operand was pushed just before, so it is the last output token: "/CS0 cs" stores CS0.
      // The operator itself is still written out.
      if (!out.empty() && out.back().starts_with("/")) (t == "cs" ? fill : stroke) = out.back().substr(1);
    } else if (t == "g" || t == "G" || t == "rg" || t == "RG") {
      bool f = t == "g" || t == "rg";
      // For "1 0 0 rg" the three numbers are popped and four numbers and k take their place;
      // continue keeps the old operator out. If the operands do not parse, control falls through
      // and rg is kept as written.
      if (auto v = popNumbers(out, t.size() == 1 ? 1 : 3)) {
        cmykTokens(out, *v, f);
        ++(f ? report.FillsConverted : report.StrokesConverted);
        continue;
      }
    } else if (t == "sc" || t == "scn" || t == "SC" || t == "SCN") {
      bool f = t == "sc" || t == "scn";
      auto it = table.find(f ? fill : stroke);
      if (it != table.end())
        if (auto v = popNumbers(out, it->second)) {
          cmykTokens(out, *v, f);
          ++(f ? report.FillsConverted : report.StrokesConverted);
          continue;
        }
    }
    out.push_back(t);
  }
  std::string joined;
  // Single spaces replace the original white space between tokens. An inline image is one element
  // of out, so its bytes are not altered.
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    joined += out[i];
  }
  return joined;
}

std::string colorConversionReportJSON(const ColorConversionReport& r) {
  base::Json j = {{"pagesConverted", r.PagesConverted},       {"fillsConverted", r.FillsConverted},
                  {"strokesConverted", r.StrokesConverted},   {"imagesConverted", r.ImagesConverted},
                  {"shadingsConverted", r.ShadingsConverted}, {"profileEmbedded", r.ProfileEmbedded},
                  {"warnings", r.Warnings}};
  return base::JsonCompact(j);
}

exportjob::OutputIntent DefaultOutputIntent() {
  return exportjob::OutputIntent{.Subtype = "GTS_PDFX",
                                   .ConditionIdentifier = "CGATS TR 001",
                                   .Condition = "U.S. Web Coated (SWOP) v2",
                                   .Info = "U.S. Web Coated (SWOP) v2",
                                   .RegistryName = "http://www.color.org",
                                   .ProfilePath = ""};
}

// A null intent skips the output intent, and a null report is allowed. This variant has no
// recoverPanic around it; ConvertToCMYK adds that.
base::Result<std::string> convertToCMYKBytes(std::string_view pdf, const exportjob::OutputIntent* intent,
                                             ColorConversionReport* report) {
  if (pdf.empty()) return base::Unexpected(base::Error("no PDF data supplied"));
  FV_ASSIGN_OR_RETURN(Document doc, readValidated(Document::FromBytes(pdf)));
  ColorConversionReport r;
  convertDocument(doc, intent, r);
  auto out = doc.Write();
  if (!out) return base::Unexpected(base::Errorf("write converted pdf: %w", out.error()));
  if (report != nullptr) *report = std::move(r);
  return std::move(*out);
}

base::Result<std::string> ConvertToCMYK(std::string_view pdf, const exportjob::OutputIntent& intent,
                                        ColorConversionReport* report) {
  return recoverPanic(kLabelCMYKConversion,
                      [&]() -> base::Result<std::string> { return convertToCMYKBytes(pdf, &intent, report); });
}

base::Status ConvertToCMYKFile(const std::filesystem::path& input, const std::filesystem::path& output,
                               const exportjob::OutputIntent& intent, ColorConversionReport* report) {
  return convertToCMYKFile(input, output, &intent, report);
}

base::Status ConvertToCMYKInto(const std::filesystem::path& input, const std::filesystem::path& staged,
                               const exportjob::OutputIntent& intent, ColorConversionReport* report) {
  return convertToCMYKFile(input, staged, &intent, report, true);
}

base::Status convertToCMYKFile(const std::filesystem::path& input, const std::filesystem::path& output,
                               const exportjob::OutputIntent* intent, ColorConversionReport* report, bool inPlace) {
  return recoverPanic(kLabelCMYKConversion, [&]() -> base::Status {
    int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return base::Unexpected(
          base::Errorf("open PDF for CMYK conversion: %w", base::PathError("open", input, errno)));
    // The result is unwrapped only after the close, so the descriptor is released when reading
    // fails as well.
    auto docR = Document::FromFile(fd, input.string());
    ::close(fd);
    FV_ASSIGN_OR_RETURN(Document doc, readValidated(std::move(docR)));
    ColorConversionReport r;
    convertDocument(doc, intent, r);
    auto out = doc.Write();
    if (!out) return base::Unexpected(base::Errorf("write converted pdf: %w", out.error()));
    base::WriteOptions w;
    w.mode = 0644;
    // The converted bytes are complete by now, so an earlier failure has not touched output. With
    // inPlace they go into the staged file the caller named; otherwise the output is replaced
    // atomically.
    if (auto st = inPlace ? writeIntoStagedFile(output, *out, 0644) : base::WriteFileAtomic(output, *out, w); !st)
      return base::Unexpected(base::Errorf("write converted pdf: %w", st.error()));
    if (report != nullptr) *report = std::move(r);
    return base::Ok();
  });
}

}  // namespace folivant::pdf
