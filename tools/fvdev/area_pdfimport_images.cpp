// fvdev pdfimport: images as the import reads them — image XObjects to data
// URLs, the per-placement picture steps, the XObject name map, inline images
// with their filters and sample layouts.
#include <string>

#include "base/bytes.h"
#include "base/files.h"
#include "base/json_value.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "pdf/import/inline_image.h"
#include "pdf/import/page_images.h"
#include "pdf/content/data_url.h"
#include "platform/pdf/document.h"

namespace folivant {
namespace {

using base::Json;
using platform::pdf::Document;

// Runs the image steps of the PDF import one at a time, with files as input and output. Images
// travel between the steps as data URLs: image and reencode create one, picture changes one, and
// the bytes inside it are what ends up in the output file. inline, filter and samples cover images
// written directly into page content, from the token through its filters to a PNG. The helpers at
// the top turn arguments into numbers, documents and polygons. Numbers are read as doubles and cut
// to int, so 3.9 is taken as 3.
base::Result<int> integer(const std::string& s) {
  FV_ASSIGN_OR_RETURN(double v, fvdev::NumberArg(s));
  return static_cast<int>(v);
}

base::Status writeBytes(const std::string& path, std::string_view data) {
  return base::WriteFileAtomic(path, data);
}

// Writes the bytes of a data URL and prints its media type.
base::Status writeURI(const std::string& path, const std::string& uri, std::ostream& out) {
  // The URL is split and decoded before the file is touched, so one that cannot be read leaves an
  // existing output alone. The media type is printed only after the bytes are written.
  FV_ASSIGN_OR_RETURN(auto parsed, pdf::parseDataURL(uri));
  FV_TRY(writeBytes(path, parsed.bytes));
  Json j = Json::object();
  j["mime_type"] = parsed.mediaType;
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

// Reads the whole file first, so a file that cannot be read and one that is not a PDF give
// separate errors.
base::Result<Document> openPDF(const std::string& path) {
  FV_ASSIGN_OR_RETURN(std::string bytes, base::ReadFile(path));
  return Document::FromBytes(bytes);
}

// Reads a list of polygons, each a list of [u,v] pairs, and flattens the points:
// [[[0,0],[1,0],[1,1]]] gives one polygon with Points 0,0,1,0,1,1. Points therefore always has an
// even length. Empty lists are accepted, and the number of points in a polygon is not checked.
base::Result<std::vector<pdf::ClipPolygon>> polygonsArg(const std::string& text) {
  FV_ASSIGN_OR_RETURN(Json j, base::ParseJson(text, 16 << 20));
  if (!j.is_array()) return base::Errorf("polygons: want a list of [u,v] point lists");
  std::vector<pdf::ClipPolygon> out;
  for (const Json& poly : j) {
    if (!poly.is_array()) return base::Errorf("polygons: want a list of [u,v] point lists");
    pdf::ClipPolygon cp;
    for (const Json& pt : poly) {
      if (!pt.is_array() || pt.size() != 2 || !pt[0].is_number() || !pt[1].is_number()) {
        return base::Errorf("polygons: a point is not [u,v]");
      }
      cp.Points.push_back(pt[0].get<double>());
      cp.Points.push_back(pt[1].get<double>());
    }
    out.push_back(std::move(cp));
  }
  return out;
}

}  // namespace

// Looks the object up by number with generation 0, without going through a page, so an image can
// be converted even if no page uses it.
FVDEV_OPERATION(pdfimport, image, "PDF OBJ OUT: the image object as a data URL's bytes; prints {\"mime_type\"}") {
  if (args.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Document doc, openPDF(args[0]));
  FV_ASSIGN_OR_RETURN(int obj, integer(args[1]));
  FV_ASSIGN_OR_RETURN(auto rec, doc.ImageOf(platform::pdf::Ref{obj, 0}, "", 1));
  FV_ASSIGN_OR_RETURN(std::string uri, pdf::imageToDataURI(doc, rec));
  return writeURI(args[2], uri, out);
}

FVDEV_OPERATION(pdfimport, reencode, "TYPE COMPONENTS FILE OUT: a file's bytes through the image record table") {
  if (args.size() != 4) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string bytes, base::ReadFile(args[2]));
  FV_ASSIGN_OR_RETURN(int comps, integer(args[1]));
  // TYPE is passed on as text and COMPONENTS as a number, so the same bytes can be tried under
  // different descriptions without a PDF around them.
  FV_ASSIGN_OR_RETURN(std::string uri, pdf::encodedImageToDataURI(args[0], comps, bytes, 0, 0));
  return writeURI(args[3], uri, out);
}

// STEP and the number of arguments are tested together, so a known step with the wrong number of
// arguments ends in the same usage error as an unknown one. The input file holds a data URL as
// text, while the output file receives the decoded bytes.
FVDEV_OPERATION(pdfimport, picture,
                "STEP IN OUT ARGS: stencil R G B | softmask PDF OBJ | clip POLYGONS [--evenodd] [--viewport POLYGON] "
                "| mirror | crop L T R B; prints {\"same\"}") {
  if (args.size() < 3) return fvdev::UsageError();
  const std::string& step = args[0];
  // Line breaks at the end of the file are removed next. They are not part of the URL, and the
  // comparison with the result at the end would fail because of them.
  FV_ASSIGN_OR_RETURN(std::string in_uri, base::ReadFile(args[1]));
  while (!in_uri.empty() && (in_uri.back() == '\n' || in_uri.back() == '\r')) in_uri.pop_back();
  // A Result has to start with something, so it starts as an error. Every branch below either
  // replaces it or returns.
  base::Result<std::string> r = base::Errorf("unknown step %q", step);
  if (step == "stencil" && args.size() == 6) {
    FV_ASSIGN_OR_RETURN(double cr, fvdev::NumberArg(args[3]));
    FV_ASSIGN_OR_RETURN(double cg, fvdev::NumberArg(args[4]));
    FV_ASSIGN_OR_RETURN(double cb, fvdev::NumberArg(args[5]));
    r = pdf::colorizeStencilMask(in_uri, cr, cg, cb);
  } else if (step == "softmask" && args.size() == 5) {
    FV_ASSIGN_OR_RETURN(Document doc, openPDF(args[3]));
    FV_ASSIGN_OR_RETURN(int obj, integer(args[4]));
    r = pdf::applySoftMaskToDataURI(doc, in_uri, obj);
  } else if (step == "clip" && args.size() >= 4) {
    FV_ASSIGN_OR_RETURN(auto polys, polygonsArg(args[3]));
    bool evenOdd = false;
    // Stays empty without --viewport, so the step can tell "no viewport" from an empty polygon.
    std::optional<pdf::ClipPolygon> viewport;
    for (size_t i = 4; i < args.size(); ++i) {
      if (args[i] == "--evenodd") {
        evenOdd = true;
      } else if (args[i] == "--viewport" && i + 1 < args.size()) {
        // --viewport takes a single polygon, while polygonsArg reads a list of them. The added
        // brackets turn [[0,0],[1,0],[1,1]] into a list with one entry, which is then taken out.
        // The ++i skips the value so that it is not read as an option.
        FV_ASSIGN_OR_RETURN(auto vp, polygonsArg("[" + args[++i] + "]"));
        viewport = vp.at(0);
      } else {
        return fvdev::UsageError();
      }
    }
    r = pdf::maskDataURIToClip(in_uri, polys, evenOdd, viewport);
  } else if (step == "mirror" && args.size() == 3) {
    r = pdf::mirrorDataURI(in_uri);
  } else if (step == "crop" && args.size() == 7) {
    FV_ASSIGN_OR_RETURN(double l, fvdev::NumberArg(args[3]));
    FV_ASSIGN_OR_RETURN(double t, fvdev::NumberArg(args[4]));
    FV_ASSIGN_OR_RETURN(double rr, fvdev::NumberArg(args[5]));
    FV_ASSIGN_OR_RETURN(double b, fvdev::NumberArg(args[6]));
    r = pdf::cropDataURI(in_uri, l, t, rr, b);
  } else {
    return fvdev::UsageError();
  }
  if (!r) return r.error();
  FV_ASSIGN_OR_RETURN(auto parsed, pdf::parseDataURL(*r));
  FV_TRY(writeBytes(args[2], parsed.bytes));
  Json j = Json::object();
  // True when the step returned the URL unchanged. The output file is written in that case too, so
  // it exists after every successful step.
  j["same"] = *r == in_uri;
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfimport, xobjects, "PDF PAGE: the page's XObject names (forms' under \"Form.\") to object numbers") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Document doc, openPDF(args[0]));
  FV_ASSIGN_OR_RETURN(int page, integer(args[1]));
  FV_ASSIGN_OR_RETURN(auto attrs, doc.PageAttributesOf(page));
  Json j = Json::object();
  // Images inside a form appear under the form's name and a dot, which keeps them apart from page
  // images of the same name.
  for (const auto& [name, n] : pdf::extractXObjectMap(doc, &attrs)) j[name] = n;
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

// Undoes the escapes of the token, reads the options, then parses the token under the given
// matrix. A token that cannot be parsed is a normal result, printed as {"read":false}.
FVDEV_OPERATION(pdfimport, inline, "TOKEN [--ctm a,b,c,d,e,f] [--out FILE]: an inline image token (\\xHH escapes)") {
  if (args.empty()) return fvdev::UsageError();
  // The token may hold any byte: \xHH stands for one byte, \\ for a backslash.
  std::string token;
  const std::string& t = args[0];
  for (size_t i = 0; i < t.size(); ++i) {
    // Both hex digits must be present, so index i + 3 has to lie inside the text: \x41 gives the
    // byte 41, but \x4 at the very end is copied as it stands.
    if (t[i] == '\\' && i + 3 < t.size() + 0 && t[i + 1] == 'x') {
      token.push_back(static_cast<char>(std::stoi(t.substr(i + 2, 2), nullptr, 16)));
      // The loop adds one more step, so all four characters of the escape are passed over.
      i += 3;
    } else if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '\\') {
      token.push_back('\\');
      ++i;
    } else {
      // A backslash that starts neither escape is kept as an ordinary character.
      token.push_back(t[i]);
    }
  }
  // The identity matrix, used unless --ctm is given. It maps the unit square, in which PDF draws
  // an image, onto itself.
  pdf::PDFMatrix ctm{1, 0, 0, 1, 0, 0};
  std::string outPath;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--ctm" && i + 1 < args.size()) {
      std::string s = args[++i];
      double v[6];
      size_t pos = 0;
      // Cuts the list at its commas. For "2,0,0,3,10,20" the rounds take 2, 0, 0, 3, 10 and 20.
      for (int k = 0; k < 6; ++k) {
        const size_t comma = s.find(',', pos);
        // The last number has no comma after it, and a length of npos makes substr run to the end
        // of the text.
        const size_t len = comma == std::string::npos ? std::string::npos : comma - pos;
        FV_ASSIGN_OR_RETURN(v[k], fvdev::NumberArg(s.substr(pos, len)));
        // Running out of commas before the sixth number means that too few were given.
        if (k < 5 && comma == std::string::npos) return base::Errorf("--ctm: want six numbers");
        // After the last number comma is npos and this sum wraps to 0, which does no harm because
        // the loop ends there.
        pos = comma + 1;
      }
      ctm = pdf::PDFMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (args[i] == "--out" && i + 1 < args.size()) {
      outPath = args[++i];
    } else {
      return fvdev::UsageError();
    }
  }
  auto p = pdf::parseInlineImage(token, ctm);
  Json j = Json::object();
  j["read"] = p.has_value();
  if (p) {
    j["mime_type"] = p->InlineMime;
    // The size in samples, as opposed to width and height below, which belong to the placement
    // worked out with the matrix.
    j["px"] = Json::array({p->InlinePxW, p->InlinePxH});
    j["x"] = p->X;
    j["y"] = p->Y;
    j["width"] = p->Width;
    j["height"] = p->Height;
    j["rotation"] = p->Rotation;
    j["mirrored"] = p->Mirrored;
    // Nothing is written for a token that was not read, so an older file at that path stays as it
    // was.
    if (!outPath.empty()) FV_TRY(writeBytes(outPath, p->InlineData));
  }
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

// Runs one filter on the bytes of IN and writes the decoded bytes to OUT, printing nothing. Both
// the short names of inline images and the full PDF filter names are accepted.
FVDEV_OPERATION(pdfimport, filter,
                "NAME IN OUT [--parms T] [--width W] [--height H]: an inline-image filter (AHx A85 Fl RL CCF)") {
  if (args.size() < 3) return fvdev::UsageError();
  std::string parms;
  int64_t width = 0, height = 0;
  for (size_t i = 3; i < args.size(); ++i) {
    // Each option takes a value, so one test at the top covers all three and makes the ++i below
    // stay within the list.
    if (i + 1 >= args.size()) return fvdev::UsageError();
    if (args[i] == "--parms") {
      parms = args[++i];
    } else if (args[i] == "--width") {
      FV_ASSIGN_OR_RETURN(width, integer(args[++i]));
    } else if (args[i] == "--height") {
      FV_ASSIGN_OR_RETURN(height, integer(args[++i]));
    } else {
      return fvdev::UsageError();
    }
  }
  FV_ASSIGN_OR_RETURN(std::string data, base::ReadFile(args[1]));
  const std::string& f = args[0];
  // This error remains in place when no name below matches, and is then returned like a failure of
  // a filter.
  base::Result<std::string> r = base::Errorf("unsupported filter %q", f);
  // Only the CCITT filter uses the parameters, width and height. For the others these options are
  // accepted and have no effect.
  if (f == "AHx" || f == "ASCIIHexDecode") r = pdf::decodeASCIIHexFilter(data);
  else if (f == "A85" || f == "ASCII85Decode") r = pdf::decodeASCII85Filter(data);
  else if (f == "Fl" || f == "FlateDecode") r = pdf::decodeFlateFilter(data);
  else if (f == "RL" || f == "RunLengthDecode") r = pdf::decodeRunLengthFilter(data);
  else if (f == "CCF" || f == "CCITTFaxDecode") r = pdf::decodeCCITTFilter(data, parms, width, height);
  if (!r) return r.error();
  return writeBytes(args[2], *r);
}

// Takes samples that have already been through their filters, so the output of the filter
// operation can serve as IN. Width, height and bits per component must be given because raw
// samples do not carry them.
FVDEV_OPERATION(pdfimport, samples, "IN W H BPC CS OUT: raw inline samples to PNG") {
  if (args.size() != 6) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, base::ReadFile(args[0]));
  FV_ASSIGN_OR_RETURN(int w, integer(args[1]));
  FV_ASSIGN_OR_RETURN(int h, integer(args[2]));
  FV_ASSIGN_OR_RETURN(int bpc, integer(args[3]));
  // The colour space is handed on as text, exactly as it was typed.
  FV_ASSIGN_OR_RETURN(std::string png, pdf::inlineSamplesToPNG(data, w, h, bpc, args[4]));
  return writeBytes(args[5], png);
}

}  // namespace folivant
