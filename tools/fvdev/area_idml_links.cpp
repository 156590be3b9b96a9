// fvdev idml: image previews and the link resolver.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "base/bytes.h"
#include "base/float_parse.h"
#include "base/regular_file.h"
#include "base/files.h"
#include "base/json_value.h"
#include "fvdev.h"
#include "idml/archive.h"
#include "idml/links.h"
#include "idml/previews.h"
#include "idml/report_json.h"
#include "platform/image/decode.h"

namespace folivant {
namespace {

namespace pi = platform::image;

// 512 shifted left by 20 bits is 512 * 1048576 = 536870912 bytes. It bounds the image files that
// toPNG reads whole; packages are opened through openArchive and do not pass this limit.
constexpr uint64_t kMaxInputBytes = uint64_t{512} << 20;

// The descriptor is needed only while OpenFile runs and is closed on every path after it was
// opened, before the zip result is tested. The size from fstat tells the archive how far the file
// reaches.
base::Result<idml::idmlArchive> openArchive(const std::string& path) {
  FV_ASSIGN_OR_RETURN(int fd, base::OpenRegularFile(path));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved before close, which may change errno.
    int err = errno;
    ::close(fd);
    return base::Unexpected(base::PathError("stat", path, err));
  }
  auto zip = platform::zip::Archive::OpenFile(fd, 0, static_cast<uint64_t>(st.st_size));
  ::close(fd);
  if (!zip) return base::Unexpected(base::Wrap(zip.error(), "idml: open zip"));
  return idml::newArchive(std::move(*zip));
}

using converter = base::Result<std::string> (*)(std::string_view);

// Converters return only PNG bytes, so the size to print is read back from the header of the
// result. That happens before the write: a result whose header cannot be read never reaches the
// output path.
base::Status toPNG(const fvdev::Args& args, std::ostream& out, converter convert) {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, base::ReadFileLimit(args[0], kMaxInputBytes));
  FV_ASSIGN_OR_RETURN(std::string png, convert(data));
  FV_ASSIGN_OR_RETURN(pi::ImageConfig cfg, pi::DecodeConfig(png));
  FV_TRY(base::WriteFileAtomic(args[1], png));
  out << "{\"width\":" << cfg.Width << ",\"height\":" << cfg.Height << "}\n";
  return base::Ok();
}

// id, name and type appear even when empty, while the other fields are left out when empty or
// zero. The embedded file and the preview are shown as a hash and a byte count, which keeps the
// output short and still lets two runs be compared.
base::Json assetJSON(const document::Asset& a) {
  base::Json o = base::Json::object();
  o["id"] = a.id;
  o["name"] = a.name;
  o["type"] = a.type;
  if (!a.mime_type.empty()) o["mime_type"] = a.mime_type;
  if (!a.link_path.empty()) o["link_path"] = a.link_path;
  if (!a.embedded.empty()) {
    o["embedded_sha256"] = base::Sha256Hex(a.embedded);
    o["embedded_size"] = a.embedded.size();
  }
  if (!a.preview_mime_type.empty()) o["preview_mime_type"] = a.preview_mime_type;
  if (!a.preview.empty()) {
    o["preview_sha256"] = base::Sha256Hex(a.preview);
    o["preview_size"] = a.preview.size();
  }
  if (a.width_px != 0) o["width_px"] = a.width_px;
  if (a.height_px != 0) o["height_px"] = a.height_px;
  if (!a.profile_ref.empty()) o["profile_ref"] = a.profile_ref;
  return o;
}

// PKG [--base DIR] [--allow-external] [--progress] ITEM...
struct linkArgs {
  std::string package;
  idml::ImportOptions options;
  bool progress = false;
  std::vector<std::string> items;
};

// The first argument that is not taken as an option becomes the package and later ones become
// items: "--base d p.idml a b" gives package p.idml, base d and items a and b. Both a package and
// at least one item are required.
base::Result<linkArgs> parseLinkArgs(const fvdev::Args& args, bool allowProgress) {
  linkArgs a;
  a.options.ResolveLinks = true;
  // Kept apart from BasePath so that an explicitly empty --base counts as given and is not
  // replaced by the default below.
  bool haveBase = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--base" && i + 1 < args.size()) {
      a.options.BasePath = args[++i];
      haveBase = true;
    } else if (args[i] == "--allow-external") {
      a.options.AllowExternalLinks = true;
    } else if (args[i] == "--progress" && allowProgress) {
      a.progress = true;
    } else if (a.package.empty()) {
      a.package = args[i];
    } else {
      a.items.push_back(args[i]);
    }
  }
  if (a.package.empty() || a.items.empty()) return base::Unexpected(fvdev::UsageError());
  // Without --base, links are looked up next to the package: "dir/book.idml" gives "dir", and a
  // bare "book.idml" gives an empty path.
  if (!haveBase) a.options.BasePath = std::filesystem::path(a.package).parent_path().string();
  return a;
}

base::Status printLinks(std::ostream& out, const std::vector<std::pair<std::string, std::string>>& links,
                        const document::Document& doc, const idml::ImportReport& report) {
  base::Json l = base::Json::object();
  // Keyed by URI, so a URI that occurs several times in the list appears once, with the id of its
  // last occurrence.
  for (const auto& [uri, id] : links) l[uri] = id;
  base::Json assets = base::Json::object();
  for (const auto& [id, asset] : doc.assets) assets[id] = assetJSON(asset);
  base::Json o = base::Json::object();
  o["links"] = std::move(l);
  o["assets"] = std::move(assets);
  o["report"] = idml::ReportJsonValue(report);
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

}  // namespace

FVDEV_OPERATION(idml, psd_png, "FILE OUT.png: the PSD's merged composite as PNG; {\"width\",\"height\"}") {
  return toPNG(args, out, idml::convertPSDToPNG);
}

FVDEV_OPERATION(idml, tiff_png, "FILE OUT.png: the TIFF (or other raster) image as PNG; {\"width\",\"height\"}") {
  return toPNG(args, out, idml::convertTIFFToPNG);
}

FVDEV_OPERATION(idml, preview, "FILE OUT.png: the EPS or Illustrator file's preview as PNG; {\"width\",\"height\"}") {
  return toPNG(args, out, idml::convertArtworkPreviewToPNG);
}

FVDEV_OPERATION(idml, rle, "HEX LEN: the Illustrator thumbnail run-length stream expanded, as lower-case hex") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string stream, base::HexDecode(args[0]));
  FV_ASSIGN_OR_RETURN(int64_t want, base::ParseInt(args[1]));
  // Tested while the number is still signed: a negative length cast to size_t would become a huge
  // one. The upper bound limits how much output a caller can ask the decoder for.
  if (want < 0 || want > idml::kMaxPreviewPixels * 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string bytes, idml::decodeIllustratorThumbnailRLE(stream, static_cast<size_t>(want)));
  out << base::HexEncode(bytes) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(idml, resolve,
                "PKG [--base DIR] [--allow-external] URI...: {\"links\",\"assets\",\"report\"} after resolving each URI") {
  // With false, --progress is not recognised as an option of this operation.
  FV_ASSIGN_OR_RETURN(linkArgs a, parseLinkArgs(args, false));
  FV_ASSIGN_OR_RETURN(idml::idmlArchive archive, openArchive(a.package));
  document::Document doc = document::NewDocument("Imported IDML");
  idml::ImportReport report;
  // The resolver works through this pointer in later calls, so the archive must outlive it;
  // declaring the archive first ensures that, since locals are destroyed in reverse order.
  auto resolver = idml::newLinkResolver(&archive);
  std::vector<std::pair<std::string, std::string>> links;
  // One resolver, document and report serve all the URIs, so the printed assets and report cover
  // the whole run.
  for (const std::string& uri : a.items) links.emplace_back(uri, resolver->resolve(uri, &doc, report, a.options));
  return printLinks(out, links, doc, report);
}

FVDEV_OPERATION(idml, prewarm,
                "PKG [--base DIR] [--allow-external] [--progress] PART...: the links of the named spread parts "
                "fetched in parallel; {\"links\",\"assets\",\"report\"}, progress as JSON lines on stderr") {
  FV_ASSIGN_OR_RETURN(linkArgs a, parseLinkArgs(args, true));
  FV_ASSIGN_OR_RETURN(idml::idmlArchive archive, openArchive(a.package));
  std::vector<std::string> parts;
  for (const std::string& name : a.items) {
    // Every part is read before any link is fetched, so one unreadable name ends the operation
    // early.
    FV_ASSIGN_OR_RETURN(std::string part, archive.readFile(name));
    parts.push_back(std::move(part));
  }
  if (a.progress) {
    // The callback must be set before the progressReporter below is built, because the reporter
    // receives it in its constructor. Each report is one flushed line on standard error, apart
    // from the result on standard output.
    a.options.Progress = [](const idml::ImportProgress& p) { std::cerr << idml::ProgressToJSON(p) << std::endl; };
  }
  idml::progressReporter progress(a.options.Progress);
  document::Document doc = document::NewDocument("Imported IDML");
  idml::ImportReport report;
  auto resolver = idml::newLinkResolver(&archive);
  // Fills the document and report for all parts at once but returns no ids, which is why the loop
  // below asks for each URI again.
  resolver->prewarm(parts, &doc, report, &progress, a.options);
  // Every link is stored now; asking again reads nothing.
  std::vector<std::pair<std::string, std::string>> links;
  for (const std::string& part : parts) {
    // Scanning the same texts again gives the URIs to look up, in part order. A URI shared by two
    // parts is asked for twice and merged by printLinks.
    for (const std::string& uri : idml::scanLinkURIs(part)) {
      links.emplace_back(uri, resolver->resolve(uri, &doc, report, a.options));
    }
  }
  return printLinks(out, links, doc, report);
}

}  // namespace folivant
