// fvdev idml: IDML package access, XML parts and the resource conversions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "base/files.h"
#include "base/regular_file.h"
#include "base/json_value.h"
#include "document/json.h"
#include "document/json_value.h"
#include "fvdev.h"
#include "idml/archive.h"
#include "idml/report_json.h"
#include "idml/resources.h"

namespace folivant {
namespace {

// Runs single steps of an IDML import and prints what each one yields. The package operations open
// the zip through openPackage, then count its entries or copy one out. The part operations take an
// XML file from disk and share convertPart, which imports it into a fresh document and prints that
// document and the report as JSON. The others convert one text value each, and both colour
// operations end in printColor.
base::Result<idml::idmlArchive> openPackage(const std::string& path) {
  FV_ASSIGN_OR_RETURN(int fd, base::OpenRegularFile(path));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so the value left by fstat is saved first for the error message.
    int err = errno;
    ::close(fd);
    return base::PathError("stat", path, err);
  }
  auto zip = platform::zip::Archive::OpenFile(fd, 0, static_cast<uint64_t>(st.st_size));
  ::close(fd);  // the archive keeps its own duplicate
  // The result is tested only after the close, so the descriptor is released when opening fails as
  // well as when it succeeds.
  if (!zip) return base::Wrap(zip.error(), "idml: open zip");
  return idml::newArchive(std::move(*zip));
}

using conversion = void (*)(document::Document&, std::string_view, idml::ImportReport&, idml::storyMap*);

// Each call starts from an empty document, report and story map, so the output shows the effect of
// this one part alone. The converter is a plain function pointer, which means the lambdas passed
// in must not capture anything.
base::Status convertPart(const fvdev::Args& args, std::ostream& out, conversion convert, bool withStoryMap) {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string part, base::ReadFileLimit(args[0], idml::kMaxEntryBytes));
  document::Document doc = document::NewDocument("Imported IDML");
  idml::ImportReport report;
  idml::storyMap stories;
  convert(doc, part, report, &stories);
  base::Json o = base::Json::object();
  o["document"] = document::ToJsonValue(doc);
  o["report"] = idml::ReportJsonValue(report);
  // The map is handed to the converter in every case; the flag only decides whether it is printed.
  if (withStoryMap) {
    base::Json m = base::Json::object();
    for (const auto& [self, id] : stories) m[self] = id;
    o["story_map"] = std::move(m);
  }
  // The check comes before the first write, so a result that fails it leaves no partial JSON on
  // the output.
  FV_TRY(document::CheckFinite(o));
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

base::Status printColor(std::ostream& out, const document::Color& c) {
  FV_ASSIGN_OR_RETURN(std::string text, document::ToJSON(c));
  out << text << "\n";
  return base::Ok();
}

}  // namespace

FVDEV_OPERATION(idml, archive, "PKG: open the package's archive within its limits; {\"entries\":N}") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(idml::idmlArchive archive, openPackage(args[0]));
  out << "{\"entries\":" << archive.size() << "}\n";
  return base::Ok();
}

FVDEV_OPERATION(idml, read, "PKG NAME: the bytes of one archive entry (exact name)") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(idml::idmlArchive archive, openPackage(args[0]));
  FV_ASSIGN_OR_RETURN(std::string bytes, archive.readFile(args[1]));
  // An entry can hold any bytes, including NUL, so it is written by length and no newline is
  // added.
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return base::Ok();
}

FVDEV_OPERATION(idml, styles, "PART.xml: {\"document\",\"report\"} after importing one Styles part") {
  // importStyles takes no story map, so the lambda drops that parameter to fit the shared
  // signature.
  return convertPart(args, out, [](document::Document& d, std::string_view p, idml::ImportReport& r,
                                   idml::storyMap*) { idml::importStyles(d, p, r); }, false);
}

FVDEV_OPERATION(idml, graphic, "PART.xml: {\"document\",\"report\"} after importing one Graphic part") {
  return convertPart(args, out, [](document::Document& d, std::string_view p, idml::ImportReport& r,
                                   idml::storyMap*) { idml::importGraphicSwatches(d, p, r); }, false);
}

FVDEV_OPERATION(idml, story, "PART.xml: {\"document\",\"report\",\"story_map\"} after importing one Story part") {
  // The map is dereferenced without a test, which relies on convertPart passing the address of its
  // own local map.
  return convertPart(args, out, [](document::Document& d, std::string_view p, idml::ImportReport& r,
                                   idml::storyMap* m) { idml::importStory(d, p, *m, r); }, true);
}

FVDEV_OPERATION(idml, color_ref, "REF: the colour of an IDML colour reference") {
  if (args.size() != 1) return fvdev::UsageError();
  return printColor(out, idml::parseIDMLColorRef(args[0]));
}

FVDEV_OPERATION(idml, cmyk, "TEXT: the colour of a \"C=.. M=.. Y=.. K=..\" text") {
  if (args.size() != 1) return fvdev::UsageError();
  return printColor(out, idml::parseCMYKString(args[0]));
}

FVDEV_OPERATION(idml, floats, "TEXT: the numbers of a white-space separated list (unreadable fields dropped)") {
  if (args.size() != 1) return fvdev::UsageError();
  base::Json a = base::Json::array();
  for (double v : idml::parseFloatList(args[0])) a.push_back(v);
  out << base::JsonCompact(a) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(idml, sanitize, "TEXT: the import-model id of an IDML identifier") {
  if (args.size() != 1) return fvdev::UsageError();
  out << idml::sanitizeID(args[0]) << "\n";
  return base::Ok();
}

}  // namespace folivant
