// fvdev pdfimport: the PDF import pipeline and the page helpers it uses
// (geometry, base fonts, optional content, form XObjects, bounded decoding).
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <iostream>
#include <string>

#include "base/context.h"
#include "base/files.h"
#include "base/json_value.h"
#include "document/json_value.h"
#include "fvdev.h"
#include "pdf/content/optional_content.h"
#include "pdf/content/page_geometry.h"
#include "pdf/content/xobjects.h"
#include "pdf/import/pipeline.h"
#include "platform/pdf/document.h"

namespace folivant {
namespace {

using platform::pdf::Document;

base::Result<int64_t> integerArg(const std::string& s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return base::Errorf("not an integer: %q", s);
  return v;
}

base::Result<Document> openDocument(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::PathError("open", path, errno);
  auto doc = Document::FromFile(fd, path);
  ::close(fd);
  if (!doc) return doc.error();
  FV_TRY(doc->Validate());
  return std::move(*doc);
}

base::Json matrixJson(const pdf::PDFMatrix& m) {
  base::Json a = base::Json::array();
  for (double v : m) a.push_back(v);
  return a;
}

}  // namespace

FVDEV_OPERATION(pdfimport, parse, "FILE: {\"document\",\"report\"} of importing FILE") {
  if (args.size() != 1) return fvdev::UsageError();
  pdf::PDFImportResult r = pdf::ParsePDFWithContext(nullptr, args[0], nullptr);
  if (r.Err) return *r.Err;
  base::Json j = base::Json::object();
  j["document"] = document::ToJsonValue(*r.Document);
  j["report"] = base::Json::parse(pdf::ReportJSON(r.Report));
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfimport, progress, "FILE [--cancel-after K]: one line per stage report; the K-th cancels") {
  if (args.size() != 1 && !(args.size() == 3 && args[1] == "--cancel-after")) return fvdev::UsageError();
  int64_t cancelAfter = 0;
  if (args.size() == 3) {
    FV_ASSIGN_OR_RETURN(cancelAfter, integerArg(args[2]));
  }
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  int64_t calls = 0;
  pdf::PDFImportResult r = pdf::ParsePDFWithContext(&ctx, args[0], [&](const pdf::ImportProgress& p) {
    out << pdf::ImportProgressJSON(p) << "\n";
    if (++calls == cancelAfter) cancel();
  });
  out.flush();
  if (r.Err) return *r.Err;
  return base::Ok();
}

FVDEV_OPERATION(pdfimport, geometry, "FILE PAGE: {\"width\",\"height\",\"base\",\"user_unit\"} as the import uses them") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Document doc, openDocument(args[0]));
  FV_ASSIGN_OR_RETURN(int64_t page, integerArg(args[1]));
  FV_ASSIGN_OR_RETURN(platform::pdf::PageAttributes attrs, doc.PageAttributesOf(static_cast<int>(page)));
  pdf::PageGeometry g = pdf::visiblePageGeometry(&attrs);
  const double u = pdf::pageUserUnit(&doc, &attrs.Dict);
  if (u != 1) {
    g.Base = pdf::multiplyMatrix(g.Base, {u, 0, 0, u, 0, 0});
    g.Width *= u;
    g.Height *= u;
  }
  base::Json j = base::Json::object();
  j["width"] = g.Width;
  j["height"] = g.Height;
  j["base"] = matrixJson(g.Base);
  j["user_unit"] = u;
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfimport, basefonts, "FILE PAGE: font resource name to BaseFont of the page") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Document doc, openDocument(args[0]));
  FV_ASSIGN_OR_RETURN(int64_t page, integerArg(args[1]));
  FV_ASSIGN_OR_RETURN(platform::pdf::PageAttributes attrs, doc.PageAttributesOf(static_cast<int>(page)));
  base::Json j = base::Json::object();
  for (const auto& [name, base] : pdf::extractBaseFonts(doc, &attrs)) j[name] = base;
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfimport, oc, "FILE PAGE: {\"hidden\",\"properties\",\"xobjects\"} of the page's optional content") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Document doc, openDocument(args[0]));
  FV_ASSIGN_OR_RETURN(int64_t page, integerArg(args[1]));
  FV_ASSIGN_OR_RETURN(platform::pdf::PageAttributes attrs, doc.PageAttributesOf(static_cast<int>(page)));
  auto hidden = pdf::hiddenOCGs(doc);
  auto oc = pdf::extractOptionalContent(doc, attrs.Resources, hidden.get());
  base::Json j = base::Json::object();
  j["hidden"] = base::Json::array();
  if (hidden) for (int n : *hidden) j["hidden"].push_back(n);
  j["properties"] = base::Json::array();
  j["xobjects"] = base::Json::array();
  if (oc) {
    for (const std::string& n : oc->properties) j["properties"].push_back(n);
    for (const std::string& n : oc->xobjects) j["xobjects"].push_back(n);
  }
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfimport, xobject,
                "FILE PAGE NAME...: the first NAME through the page's resolver, each next through the previous "
                "form's: {\"matrix\",\"bbox\",\"transparency_group\",\"resolver\",\"content\"} or null") {
  if (args.size() < 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Document doc, openDocument(args[0]));
  FV_ASSIGN_OR_RETURN(int64_t page, integerArg(args[1]));
  FV_ASSIGN_OR_RETURN(platform::pdf::PageAttributes attrs, doc.PageAttributesOf(static_cast<int>(page)));
  auto cache = std::make_shared<pdf::FormCache>();
  pdf::XObjectResolver resolver = pdf::makeXObjectResolver(doc, attrs.Resources, pdf::hiddenOCGs(doc), 0, cache);
  std::optional<pdf::XObjectInfo> info;
  for (size_t i = 2; i < args.size(); ++i) {
    info = resolver ? resolver(args[i]) : std::nullopt;
    if (!info) break;
    resolver = info->Resources.resolver;
  }
  if (!info) {
    out << "null\n";
    return base::Ok();
  }
  base::Json j = base::Json::object();
  j["matrix"] = matrixJson(info->Matrix);
  if (info->BBox) {
    j["bbox"] = base::Json::array({(*info->BBox)[0], (*info->BBox)[1], (*info->BBox)[2], (*info->BBox)[3]});
  } else {
    j["bbox"] = nullptr;
  }
  j["transparency_group"] = info->TransparencyGroup;
  j["resolver"] = static_cast<bool>(info->Resources.resolver);
  j["content"] = *info->Content;
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfimport, stream, "FILE OBJ LIMIT: the decoded bytes of object OBJ, at most LIMIT") {
  if (args.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Document doc, openDocument(args[0]));
  FV_ASSIGN_OR_RETURN(int64_t obj, integerArg(args[1]));
  FV_ASSIGN_OR_RETURN(int64_t limit, integerArg(args[2]));
  if (obj < 1 || obj > INT32_MAX || limit < 0) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data,
                      doc.DecodeStream(platform::pdf::Ref{static_cast<int>(obj), 0}, static_cast<size_t>(limit)));
  out << data;
  return base::Ok();
}

}  // namespace folivant
