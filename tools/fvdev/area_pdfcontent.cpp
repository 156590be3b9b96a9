// fvdev pdfcontent: the content-stream helpers shared by PDF import and the
// PDF service: tokens, literal-string bodies, shown strings and their
// advances, ToUnicode CMaps, a page's font encodings, glyph names and PDF
// matrices. Results are compact JSON (glyph: one JSON value per line).
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "base/utf8.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "pdf/content/encodings.h"
#include "pdf/content/matrix.h"
#include "pdf/content/metrics.h"
#include "pdf/content/object_reader.h"
#include "pdf/content/strings.h"
#include "pdf/content/tokenizer.h"

namespace folivant {
namespace {

using base::Json;

// 256 shifted left by 20 bits is 268435456 bytes, or 256 MiB. The same limit serves standard input
// and named files.
constexpr uint64_t kMaxInputBytes = uint64_t{256} << 20;

// Bytes as the characters U+0000..U+00FF, so any byte string is JSON text.
std::string latin1(std::string_view bytes) {
  std::string out;
  // The cast keeps the byte in 0 to 255; a signed char would make 0xE9 negative instead of U+00E9.
  // One character stands for one byte, so a reader can turn the text back into the bytes.
  for (char c : bytes) base::AppendRune(out, static_cast<unsigned char>(c));
  return out;
}

// Names the offending argument in the error, which matters because several numbers may be given in
// one call.
base::Result<double> number(const std::string& text) {
  auto v = base::ParseFloat(text);
  if (!v) return base::Unexpected(base::Errorf("invalid number %q", text));
  return *v;
}

base::Result<pdf::TextSpacing> spacing(const fvdev::SplitArgs& p, const std::string& size) {
  pdf::TextSpacing ts;
  // The size is a positional argument and so always present; the options below only override the
  // defaults of TextSpacing.
  FV_ASSIGN_OR_RETURN(ts.Size, number(size));
  // Ties each option name to the field it fills. The pointers refer to the local `ts`, so they are
  // used up before it is returned. A new option needs an entry here and in kSpacingOptions.
  const std::pair<const char*, double*> opts[] = {
      {"--scale", &ts.Scale}, {"--tc", &ts.Tc}, {"--tw", &ts.Tw}, {"--th", &ts.Th}};
  for (auto [name, field] : opts) {
    if (auto it = p.values.find(name); it != p.values.end()) {
      FV_ASSIGN_OR_RETURN(*field, number(it->second));
    }
  }
  return ts;
}

// The names must match the table in spacing: a name missing here is not split off with its value,
// and one missing there is accepted but has no effect.
const std::set<std::string> kSpacingOptions = {"--scale", "--tc", "--tw", "--th"};

Json encodingJson(const pdf::fontEncoding& enc) {
  // The ordered copy makes the codes run upwards by number. Keys are decimal, so code 0x41 appears
  // as "65".
  std::map<uint32_t, std::string> sorted(enc.m.begin(), enc.m.end());
  Json m = Json::object();
  for (const auto& [code, text] : sorted) m[std::to_string(code)] = text;
  return Json{{"codeLen", enc.codeLen}, {"m", m}};
}

// Splits the text at blanks, tabs, commas and brackets, so "1 0 0 1 5 0" and "[1,0,0,1,5,0]" give
// the same matrix. The JSON printed by the matrix operations can therefore be passed back in.
base::Result<pdf::PDFMatrix> matrixArg(const std::string& text) {
  std::vector<double> v;
  std::string cur;
  auto flush = [&]() -> base::Status {
    // Separators often come in runs, such as a comma and a blank; an empty buffer between them is
    // not a number and is skipped.
    if (cur.empty()) return base::Ok();
    // Inside the lambda the macro returns from the lambda only, so each call to flush is wrapped
    // in FV_TRY to pass the error on.
    FV_ASSIGN_OR_RETURN(double d, number(cur));
    v.push_back(d);
    cur.clear();
    return base::Ok();
  };
  for (char c : text) {
    if (c == ' ' || c == ',' || c == '[' || c == ']' || c == '\t') {
      FV_TRY(flush());
    } else {
      cur += c;
    }
  }
  // The last number usually has no separator after it, so without this call "1 0 0 1 5 0" would
  // end with five values.
  FV_TRY(flush());
  if (v.size() != 6) return base::Unexpected(base::Errorf("a matrix has six numbers: %q", text));
  return pdf::PDFMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

Json matrixJson(const pdf::PDFMatrix& m) { return Json(std::vector<double>(m.begin(), m.end())); }

}  // namespace

FVDEV_OPERATION(pdfcontent, tokens, "[--spans] FILE|-: the content's tokens as JSON (bytes as U+0000-U+00FF); --spans: their [start,end) ranges") {
  FV_ASSIGN_OR_RETURN(fvdev::SplitArgs p, fvdev::SplitOptions(args, {}, {"--spans"}));
  if (p.plain.size() != 1) return fvdev::UsageError();
  // The `in` stream is what "-" stands for; otherwise the named file is read. Both are held to the
  // same size limit.
  FV_ASSIGN_OR_RETURN(std::string data, fvdev::ReadInput(p.plain[0], in, kMaxInputBytes));
  Json list = Json::array();
  for (const pdf::Token& t : pdf::tokenizeWithRanges(data)) {
    if (p.flags.count("--spans")) {
      // Offsets count bytes of the input and the end is exclusive, so a token's length is End
      // minus Start.
      list.push_back(Json::array({t.Start, t.End}));
    } else {
      // Token text may hold arbitrary bytes, which JSON strings can't carry directly, hence the
      // mapping through latin1.
      list.push_back(latin1(t.Text));
    }
  }
  out << base::JsonCompact(list) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfcontent, unescape, "FILE|-: a literal string's body unescaped, as lower-case hex") {
  if (args.size() != 1) return fvdev::UsageError();
  // The input is the body alone, without the enclosing parentheses, and is read whole; a line
  // break at the end of the file belongs to it.
  FV_ASSIGN_OR_RETURN(std::string data, fvdev::ReadInput(args[0], in, kMaxInputBytes));
  static const char* digits = "0123456789abcdef";
  std::string hex;
  // Read as unsigned char so that the shift below gives an index from 0 to 15, even for bytes of
  // 0x80 and above.
  for (unsigned char c : pdf::unescapePDFString(data)) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  out << hex << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfcontent, show,
                "[--pdf FILE --page N] FONT SIZE TOKEN [--scale S] [--tc V] [--tw V] [--th V]: a shown string's "
                "{text,measured,advance,extra} or an array's {text,advance,extra}") {
  // A copy, since the shared set is const and the estimate operation must not accept --pdf or
  // --page.
  std::set<std::string> valued = kSpacingOptions;
  valued.insert("--pdf");
  valued.insert("--page");
  FV_ASSIGN_OR_RETURN(fvdev::SplitArgs p, fvdev::SplitOptions(args, valued));
  // Each count is 0 or 1, so comparing them demands that --pdf and --page are given together or
  // not at all.
  if (p.plain.size() != 3 || p.values.count("--pdf") != p.values.count("--page")) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(pdf::TextSpacing ts, spacing(p, p.plain[1]));
  const std::string& font = p.plain[0];
  const std::string& token = p.plain[2];
  // Declared outside the block below so that they outlive the document they are extracted from.
  std::optional<pdf::FontEncodings> encodings;
  std::optional<pdf::FontMetricsMap> metrics;
  if (auto it = p.values.find("--pdf"); it != p.values.end()) {
    FV_ASSIGN_OR_RETURN(double page, number(p.values["--page"]));
    FV_ASSIGN_OR_RETURN(std::string bytes, base::ReadFileLimit(it->second, kMaxInputBytes));
    FV_ASSIGN_OR_RETURN(pdf::PDFObjectReader doc, pdf::PDFObjectReader::FromBytes(bytes));
    FV_ASSIGN_OR_RETURN(pdf::Value resources, doc.PageResources(static_cast<int>(page)));
    encodings = pdf::extractFontEncodingsFromResources(doc, resources);
    metrics = pdf::extractFontMetricsFromResources(doc, resources);
  }
  // Null stands both for a call without --pdf and for a page that yields no encodings. The pointer
  // refers into the optional above, which lives to the end of the operation.
  const pdf::FontEncodings* enc = encodings ? &*encodings : nullptr;
  const pdf::FontMetricsMap* met = metrics ? &*metrics : nullptr;
  Json r;
  // A leading bracket marks an array as used by the TJ operator, where strings and adjustments are
  // mixed; anything else, an empty token included, is treated as a single string.
  if (!token.empty() && token[0] == '[') {
    pdf::ShownArray a = pdf::decodeTJArrayWithSpacing(token, font, enc, met, ts);
    r = Json{{"text", a.Text}, {"advance", a.Advance}, {"extra", a.Extra}};
  } else {
    std::string text = pdf::decodeString(token, font, enc);
    // Text and measurement come from two separate calls here, while the array decoder returns both
    // at once. Only this branch reports "measured".
    pdf::Measure m = pdf::measureStringToken(token, font, enc, met, ts);
    r = Json{{"text", text}, {"measured", m.Measured}, {"advance", m.Advance}, {"extra", m.Extra}};
  }
  out << base::JsonCompact(r) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfcontent, estimate, "TEXT SIZE [--scale S] [--tc V] [--tw V] [--th V]: {advance,extra} of the estimate") {
  FV_ASSIGN_OR_RETURN(fvdev::SplitArgs p, fvdev::SplitOptions(args, kSpacingOptions));
  if (p.plain.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(pdf::TextSpacing ts, spacing(p, p.plain[1]));
  // Neither call is given a font, encodings or metrics, so both work from the text and the spacing
  // values alone.
  Json r{{"advance", pdf::estimateTextAdvanceSpaced(p.plain[0], ts)}, {"extra", pdf::spacingExtra(p.plain[0], ts)}};
  out << base::JsonCompact(r) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfcontent, cmap, "FILE|-: a ToUnicode CMap's {codeLen,m}, codes as decimal keys in ascending order") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, fvdev::ReadInput(args[0], in, kMaxInputBytes));
  // Prints through the same encodingJson as the encodings operation, so a CMap on its own can be
  // compared with the encoding found for a page.
  out << base::JsonCompact(encodingJson(pdf::parseToUnicodeCMap(data))) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfcontent, encodings, "FILE PAGE: the page's font encodings {NAME:{codeLen,m}} (null: none)") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double page, number(args[1]));
  FV_ASSIGN_OR_RETURN(std::string bytes, base::ReadFileLimit(args[0], kMaxInputBytes));
  FV_ASSIGN_OR_RETURN(pdf::PDFObjectReader doc, pdf::PDFObjectReader::FromBytes(bytes));
  FV_ASSIGN_OR_RETURN(pdf::Value resources, doc.PageResources(static_cast<int>(page)));
  auto encodings = pdf::extractFontEncodingsFromResources(doc, resources);
  // Starts as null and becomes an object only if the extraction returned a map, so null and {}
  // remain distinct answers.
  Json r = nullptr;
  if (encodings) {
    r = Json::object();
    // The key is the font's name in the page's resources, the same name that show expects as its
    // FONT argument.
    for (const auto& [name, enc] : *encodings) r[name] = encodingJson(enc);
  }
  out << base::JsonCompact(r) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfcontent, metrics, "FILE PAGE: the page's font metrics {NAME:{codeLen,defaultWidth,widths}} (null: none)") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double page, number(args[1]));
  FV_ASSIGN_OR_RETURN(std::string bytes, base::ReadFileLimit(args[0], kMaxInputBytes));
  FV_ASSIGN_OR_RETURN(pdf::PDFObjectReader doc, pdf::PDFObjectReader::FromBytes(bytes));
  FV_ASSIGN_OR_RETURN(pdf::Value resources, doc.PageResources(static_cast<int>(page)));
  auto metrics = pdf::extractFontMetricsFromResources(doc, resources);
  Json r = nullptr;
  // A page without metrics prints null here, whereas font_metrics under pdf prints {} in that
  // case.
  if (metrics) {
    r = Json::object();
    for (const auto& [name, fm] : *metrics) {
      // The ordered copy fixes the sequence in which codes are added, independent of how the
      // widths are stored.
      std::map<uint32_t, double> sorted(fm.widths.begin(), fm.widths.end());
      Json w = Json::object();
      for (const auto& [code, width] : sorted) w[std::to_string(code)] = width;
      r[name] = Json{{"codeLen", fm.codeLen}, {"defaultWidth", fm.defaultWidth}, {"widths", w}};
    }
  }
  out << base::JsonCompact(r) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfcontent, glyph, "NAME...: each glyph name's text as JSON, null for none, one per line") {
  if (args.empty()) return fvdev::UsageError();
  // Names are answered in the order given and an unknown one doesn't stop the loop, so the third
  // output line belongs to the third name.
  for (const std::string& name : args) {
    auto t = pdf::glyphNameToText(name);
    out << (t ? base::JsonCompact(Json(*t)) : "null") << "\n";
  }
  return base::Ok();
}

FVDEV_OPERATION(pdfcontent, matrix, "M1 M2: the product M1 × M2 (M1 acts first); a matrix is six numbers \"a b c d e f\"") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(pdf::PDFMatrix m1, matrixArg(args[0]));
  FV_ASSIGN_OR_RETURN(pdf::PDFMatrix m2, matrixArg(args[1]));
  // The order matters. Scaling by 2 and then moving by 10, "2 0 0 2 0 0" with "1 0 0 1 10 0",
  // gives 2 0 0 2 10 0; swapped, the shift is doubled too and the result is 2 0 0 2 20 0.
  out << base::JsonCompact(matrixJson(pdf::multiplyMatrix(m1, m2))) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfcontent, invert, "M: the inverse of a matrix as JSON, null when it is singular") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(pdf::PDFMatrix m, matrixArg(args[0]));
  pdf::InvertedMatrix inv = pdf::invertMatrix(m);
  // M is printed only when OK is set. "2 0 0 2 10 0" inverts to 0.5 0 0 0.5 -5 0, while "1 2 2 4 0
  // 0" has determinant 1 * 4 - 2 * 2 = 0 and so has no inverse.
  out << (inv.OK ? base::JsonCompact(matrixJson(inv.M)) : "null") << "\n";
  return base::Ok();
}

}  // namespace folivant
