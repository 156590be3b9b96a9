// fvdev app builtin-check: every catalogue template of one language exported
// with that language's preview data in one process, with the facts a catalogue
// test needs about each: the preflight findings, texts that outgrow their
// boxes, element counts, the geometry signature and the static texts.
#include <cctype>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "app/builtin_catalog.h"
#include "base/context.h"
#include "base/float_parse.h"
#include "base/fmt.h"
#include "base/json_value.h"
#include "base/utf8.h"
#include "exportjob/render_options.h"
#include "font_dir_args.h"
#include "fvdev.h"
#include "pdf/service/service.h"
#include "pdf/service/generator.h"
#include "pdf/render/image_resolution.h"
#include "pdf/render/text_element.h"
#include "template/template.h"
#include "template/template_json.h"

namespace folivant {
namespace {

using base::Json;

// Millimetres in one typographic point, 25.4 / 72. Font sizes are in points and element boxes in
// millimetres, so text heights are converted before they are compared.
constexpr double kMMPerPoint = 0.352778;

// Whether a code point counts as a letter here: ASCII letters and everything
// from Latin-1's letters on, except the general and CJK punctuation blocks
// (separators such as "·", "–" or "、" carry no language).
bool letterRune(char32_t r) {
  // isalpha is asked only about ASCII, because its argument must fit an unsigned char and its
  // answer above that range would depend on the locale.
  if (r < 0x80) return std::isalpha(static_cast<int>(r)) != 0;
  if (r < 0xC0) return false;
  // The last range ends just before the fullwidth "A" at U+FF21, so fullwidth digits and
  // punctuation don't count as letters while fullwidth letters do.
  return !(r >= 0x2000 && r <= 0x2BFF) && !(r >= 0x3000 && r <= 0x303F) && !(r >= 0xFF00 && r <= 0xFF20);
}

// The text without its {{...}} placeholders, blanks collapsed; empty when
// what is left holds no letter (numbers and punctuation are not language).
std::string staticText(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "{{") == 0) {
      const size_t end = s.find("}}", i + 2);
      // An opening "{{" without its "}}" ends the text there; what came before it is kept.
      if (end == std::string_view::npos) break;
      i = end + 2;
      // A blank takes the placeholder's place so that the words around it don't run together:
      // "a{{x}}b" gives "a b".
      out += ' ';
      continue;
    }
    out += s[i++];
  }
  std::string collapsed;
  bool letter = false;
  for (size_t i = 0; i < out.size();) {
    const base::DecodedRune r = base::DecodeRune(out, i);
    const std::string_view piece = std::string_view(out).substr(i, r.size);
    i += r.size;
    // Only ASCII blanks are collapsed. A no-break space, for example, is copied through as part of
    // the text.
    if (r.rune < 0x80 && std::isspace(static_cast<int>(r.rune))) {
      // Skipping the blank while nothing has been collected yet trims the front; the loop below
      // trims the end.
      if (!collapsed.empty() && collapsed.back() != ' ') collapsed += ' ';
      continue;
    }
    if (letterRune(r.rune)) letter = true;
    collapsed += piece;
  }
  while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  return letter ? collapsed : std::string();
}

// The height the laid-out text needs at the element's width: its lines at
// the element's line height, laid out in a box too tall to cut any off.
base::Result<double> neededHeight(const pdf::Renderer& r, const models::Element& e, const base::Record* record) {
  // Works on a copy, so the template that was exported keeps its own height.
  models::Element tall = e;
  tall.Size.Height = 10000;
  FV_ASSIGN_OR_RETURN(pdf::TextElementLines lines, pdf::textElementLines(r, tall, record));
  const double size = pdf::textFontSize(e.Style);
  // For example, 3 lines at an effective line height of 1.2 and a size of 10 points need 3 * 1.2 *
  // 10 * 0.352778, about 12.7 mm.
  return static_cast<double>(lines.lines.size()) * pdf::effectiveLineHeight(e.Style.LineHeight) * size * kMMPerPoint;
}

// The right and bottom edges get 0.01 of slack, so that a rounding error in position plus size
// doesn't push out an element that ends on the same edge. The left and top edges are compared
// exactly.
bool inside(const models::Element& inner, const models::Element& outer) {
  return inner.Position.X >= outer.Position.X && inner.Position.Y >= outer.Position.Y &&
         inner.Position.X + inner.Size.Width <= outer.Position.X + outer.Size.Width + 0.01 &&
         inner.Position.Y + inner.Size.Height <= outer.Position.Y + outer.Size.Height + 0.01;
}

// Exports first and gathers the facts afterwards, so a template that can't be exported yields an
// error and no partial facts. The facts come from the parsed template and the service's renderer,
// not from reading the PDF back.
base::Result<Json> checkOne(pdf::Service& svc, const tmpl::Template& t, const base::Record& record,
                            const std::filesystem::path& pdfPath, double dpi) {
  Json o = Json::object();
  FV_TRY(svc.GeneratePDFFile(pdfPath, t, record, exportjob::RenderOptions{}));
  o["pdf"] = pdfPath.string();
  // A preflight text that doesn't parse becomes null instead of failing the whole template. The
  // same holds for the images below.
  o["fonts"] = base::ParseJson(pdf::FontSubstitutionsJSON(svc.CheckTemplateFonts(&t)), 1 << 20).value_or(Json());
  o["images"] = base::ParseJson(pdf::ImageResolutionWarningsJSON(pdf::CheckImageResolution(&t, dpi)), 1 << 20)
                    .value_or(Json());
  const pdf::Renderer r = svc.BaseRenderer().forTemplate(t);
  Json overflow = Json::array();
  Json texts = Json::array();
  std::map<std::string, int> types;
  std::string geometry;
  int gridBarcodes = 0;
  bool itemsTable = false;
  for (const models::Page& page : t.Pages) {
    for (const models::Element& e : page.Elements) {
      types[e.Type]++;
      // Rounded to one decimal, so two layouts that differ by less than the rounding shows have
      // the same signature. Elements follow in page order with no mark between pages, and
      // reordering them changes the signature.
      geometry += base::Sprintf("%s %.1f %.1f %.1f %.1f;", e.Type, e.Position.X, e.Position.Y, e.Size.Width,
                                e.Size.Height);
      if (e.Type == models::kElementText) {
        if (std::string s = staticText(e.Content); !s.empty()) texts.push_back(s);
        FV_ASSIGN_OR_RETURN(double need, neededHeight(r, e, &record));
        // What the export really draws: lines the box cut off, or a single
        // line taller than the box.
        FV_ASSIGN_OR_RETURN(pdf::TextElementLines drawn, pdf::textElementLines(r, e, &record));
        // The 0.05 tolerance ignores rounding: a need of 10.04 in a box of 10 isn't reported for
        // its height, a need of 10.06 is. A cut is reported whatever the measured need.
        if (need > e.Size.Height + 0.05 || drawn.cut) {
          overflow.push_back(Json{{"id", e.ID}, {"need", need}, {"height", e.Size.Height}, {"cut", drawn.cut}});
        }
      } else if (e.Type == models::kElementTable) {
        for (const models::TableColumn& c : e.Columns) {
          if (std::string s = staticText(c.Header); !s.empty()) texts.push_back(s);
        }
        if (e.Binding && e.Binding->Field == "items") itemsTable = true;
      }
      // Options are read from elements of every type, so their texts are collected wherever a
      // template has them.
      for (const std::string& opt : e.Options) {
        if (std::string s = staticText(opt); !s.empty()) texts.push_back(s);
      }
      if (e.Type == models::kElementGrid) {
        for (const models::Element& b : page.Elements) {
          // Counted once for each grid that holds the barcode, so a barcode inside two overlapping
          // grids adds two. Only barcodes on the grid's own page are compared.
          if (b.Type == models::kElementBarcode && inside(b, e)) ++gridBarcodes;
        }
      }
    }
  }
  Json typeCounts = Json::object();
  for (const auto& [k, n] : types) typeCounts[k] = n;
  o["types"] = typeCounts;
  o["items_table"] = itemsTable;
  o["grid_barcodes"] = gridBarcodes;
  o["geometry"] = geometry;
  o["overflow"] = overflow;
  o["texts"] = texts;
  return o;
}

}  // namespace

// Handles the templates one after another with a single service and prints each line as soon as
// its template is done. One that fails gets an "error" member in its line and the rest still run;
// the operation reports failure at the end.
FVDEV_OPERATION(app, builtin_check,
                "[--builtins DIR] LANG OUTDIR [--dpi N] [--font-dir DIR]...: exports every catalogue template of "
                "LANG (DIR stands in for the built-in tree: DIR/<lang>/<folder>/<name>.json) with the "
                "preview data of its locale to OUTDIR/<folder>/<name>.pdf and prints one JSON line per template "
                "{\"path\",\"pdf\",\"fonts\",\"images\",\"types\",\"items_table\",\"grid_barcodes\",\"geometry\","
                "\"overflow\",\"texts\"} (fonts and images: the export preflight at N dpi, default 300; overflow: "
                "text elements whose laid-out lines need more than their height, \"cut\" when the export "
                "drops lines or draws a line taller than the box)") {
  FV_ASSIGN_OR_RETURN(fvdev::FontDirArgs fonts, fvdev::ParseFontDirArgs(args));
  std::vector<std::string> pos;
  double dpi = 300;
  std::string builtins;
  for (size_t i = 0; i < fonts.rest.size(); ++i) {
    // An option given last without its value doesn't match here and falls through to the branch
    // for unknown options, which is a usage error.
    if (fonts.rest[i] == "--builtins" && i + 1 < fonts.rest.size()) {
      builtins = fonts.rest[++i];
    } else if (fonts.rest[i] == "--dpi" && i + 1 < fonts.rest.size()) {
      auto n = base::ParseFloat(fonts.rest[++i]);
      // Written as !(n > 0) so that NaN is refused as well. The index has already moved on, so the
      // message quotes the value and not "--dpi".
      if (!n || !(*n > 0)) return base::Unexpected(base::Errorf("--dpi: want a positive number, got %q", fonts.rest[i]));
      dpi = *n;
    } else if (fonts.rest[i].starts_with("--")) {
      return fvdev::UsageError();
    } else {
      pos.push_back(fonts.rest[i]);
    }
  }
  if (pos.size() != 2) return fvdev::UsageError();
  const std::string& lang = pos[0];
  const std::filesystem::path outDir = pos[1];
  app::BuiltinTree tree = builtins.empty() ? app::EmbeddedBuiltinTree() : app::DirBuiltinTree(builtins);
  FV_ASSIGN_OR_RETURN(std::vector<std::string> paths, app::selectBuiltinsForLocale(tree, lang));
  FV_ASSIGN_OR_RETURN(base::Record record, tmpl::BuiltinPreviewData(lang));
  auto svc = pdf::NewService({.FontIndex = fonts.index, .Generator = pdf::PipelineGeneratorFactory()});
  int failed = 0;
  for (const std::string& p : paths) {
    // templates/<lang>/<folder>/<name>.json
    const std::filesystem::path rel = std::filesystem::path(p).lexically_relative("templates/" + lang);
    std::filesystem::path pdfPath = outDir / rel;
    pdfPath.replace_extension(".pdf");
    std::error_code ec;
    // The error_code form doesn't throw, and the code isn't looked at: the export below is tried
    // either way.
    std::filesystem::create_directories(pdfPath.parent_path(), ec);
    Json line = Json::object();
    line["path"] = p;
    // The lambda gives the assign-or-return macros a function of their own to return from. Without
    // it, the first template that fails would end the whole operation.
    auto result = [&]() -> base::Result<Json> {
      FV_ASSIGN_OR_RETURN(std::string data, tree.ReadFile(p));
      FV_ASSIGN_OR_RETURN(tmpl::Template t, tmpl::ParseTemplateJSON(data));
      return checkOne(*svc, t, record, pdfPath, dpi);
    }();
    if (result) {
      // checkOne sets no "path" member, so the merge leaves the one written above as it is.
      for (auto& [k, v] : result->items()) line[k] = v;
    } else {
      line["error"] = result.error().Message();
      ++failed;
    }
    out << base::JsonCompact(line) << "\n";
  }
  if (failed > 0) return base::Unexpected(base::Errorf("%d of %d templates failed", failed, paths.size()));
  return base::Ok();
}

}  // namespace folivant
