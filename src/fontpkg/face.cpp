/*
 * Reads an SFNT font or collection held in memory and describes each of its faces. Inspect gets
 * the face positions from faceOffsets, opens the same bytes with the platform reader for the
 * names, and requires both to count the same faces. It then reads each face's table directory,
 * which checks the table bounds, and takes weight, stretch, style and embedding from OS/2. The
 * first error ends the work, so a caller gets all faces or none.
 */
#include "fontpkg/face.h"

#include <map>
#include <optional>

#include "base/utf8.h"
#include "platform/font/sfnt_reader.h"

namespace folivant::fontpkg {

namespace {

namespace pf = platform::font;
using pf::ReadU16;
using pf::ReadU32;

// The table directory of one face: tag -> offset and length. A tag listed
// twice keeps its later record.
using tableDirectory = std::map<std::string, pf::TableRecord, std::less<>>;

struct faceOffsetsResult {
  std::vector<uint32_t> offsets;
  // Kept apart from the number of offsets, because a collection may hold a single face and is
  // still reported as ttc or otc.
  bool collection = false;
};

base::Result<faceOffsetsResult> faceOffsets(std::string_view data) {
  faceOffsetsResult r;
  if (data.substr(0, 4) != "ttcf") {
    r.offsets.push_back(0);
    return r;
  }
  if (data.size() < 12) return base::Error("font collection header is truncated");
  const uint32_t n = ReadU32(data, 8);
  // Limits the count to one face per 12 bytes of file before memory is reserved for it: a
  // 1200-byte file may declare at most 100.
  if (n == 0 || n > data.size() / 12) return base::Errorf("font collection declares %d faces", n);
  if (data.size() < 12 + 4 * static_cast<uint64_t>(n)) {
    return base::Error("font collection header is truncated");
  }
  r.collection = true;
  r.offsets.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t off = ReadU32(data, 12 + 4 * static_cast<std::size_t>(i));
    // Added in 64 bits, as an offset near the 32-bit maximum would otherwise wrap round and pass.
    // The 12 bytes are the fixed head of a table directory.
    if (data.size() < static_cast<uint64_t>(off) + 12) {
      return base::Errorf("font collection face %d points outside the file", i);
    }
    r.offsets.push_back(off);
  }
  return r;
}

// The directory is a 12-byte head with the table count at 4, then 16-byte records: tag at 0,
// offset at 8, length at 12. With 10 tables it needs 172 bytes from offset.
base::Result<tableDirectory> readTableDirectory(std::string_view data, uint32_t offset) {
  const uint64_t o = offset;
  if (data.size() < o + 12) return base::Error("font table directory points outside the file");
  const uint64_t t = ReadU16(data, o + 4);
  if (data.size() < o + 12 + 16 * t) return base::Error("font table directory is truncated");
  tableDirectory dir;
  for (uint64_t i = 0; i < t; ++i) {
    const std::size_t at = o + 12 + 16 * i;
    std::string tag(data.substr(at, 4));
    const pf::TableRecord rec{ReadU32(data, at + 8), ReadU32(data, at + 12)};
    // Checked for each table, wanted or not, so slice can cut from the data without a check of its
    // own. Table offsets count from the start of the file, in collections too.
    if (static_cast<uint64_t>(rec.offset) + rec.length > data.size()) {
      return base::Errorf("font table %q points outside the file", tag);
    }
    dir.insert_or_assign(std::move(tag), rec);
  }
  return dir;
}

// The result is a view into data and must not outlive it; dir must have been read from the same
// data.
base::Result<std::string_view> slice(const tableDirectory& dir, std::string_view data,
                                     std::string_view tag) {
  auto it = dir.find(tag);
  if (it == dir.end()) return base::Errorf("font face is missing the %s table", tag);
  return data.substr(it->second.offset, it->second.length);
}

base::Result<Format> containerFormat(std::string_view first_tag, bool collection) {
  if (collection) return Format(first_tag == "OTTO" ? "otc" : "ttc");
  if (first_tag == "OTTO") return Format("otf");
  // The length is given because the literal starts with a zero byte and would otherwise make an
  // empty view.
  if (first_tag == std::string_view("\x00\x01\x00\x00", 4) || first_tag == "true") return Format("ttf");
  return base::Error("unsupported font container");
}

// The first matching bit wins, so the order decides when several are set: 0x000C gives "editable",
// 0x0208 gives "bitmap-only", and none of the four gives "installable".
Embedding embeddingFor(uint16_t fs_type) {
  if (fs_type & 0x0002) return "restricted";
  if (fs_type & 0x0200) return "bitmap-only";
  if (fs_type & 0x0008) return "editable";
  if (fs_type & 0x0004) return "print-preview";
  return "installable";
}

struct os2Fields {
  int weight = 400;
  std::string stretch = "normal";
  std::string style = "normal";
  // Stays when OS/2 is too short to hold the embedding flags, so an unknown right counts as the
  // strictest one.
  Embedding embedding = "restricted";
};

os2Fields readOS2(std::string_view table, std::string_view subfamily) {
  static constexpr const char* kWidths[] = {"ultra-condensed", "extra-condensed", "condensed",
                                            "semi-condensed",  "normal",          "semi-expanded",
                                            "expanded",        "extra-expanded",  "ultra-expanded"};
  os2Fields f;
  if (table.size() >= 6) {
    const uint16_t w = ReadU16(table, 4);
    if (w != 0 && w <= 1000) f.weight = w;
  }
  if (table.size() >= 8) {
    const uint16_t wc = ReadU16(table, 6);
    // Classes 1 to 9 map to entries 0 to 8, so 3 gives "condensed"; other values keep "normal".
    if (wc >= 1 && wc <= 9) f.stretch = kWidths[wc - 1];
  }
  if (table.size() >= 10) f.embedding = embeddingFor(ReadU16(table, 8));
  if (table.size() >= 64) {
    const uint16_t sel = ReadU16(table, 62);
    // Tested before the italic bit, so a face with both set is "oblique".
    if (sel & 0x0200) {
      f.style = "oblique";
    } else if (sel & 0x0001) {
      f.style = "italic";
    }
  } else {
    // A table under 64 bytes has no selection flags at 62, so the style is taken from the
    // subfamily: "Bold Italic" gives "italic".
    const std::string lower = base::ToLower(subfamily);
    if (lower.find("oblique") != std::string::npos) {
      f.style = "oblique";
    } else if (lower.find("italic") != std::string::npos) {
      f.style = "italic";
    }
  }
  return f;
}

// A name by ID, trimmed; a name the reader cannot supply counts as empty.
std::string nameOf(const pf::SfntFace& face, uint16_t id) {
  auto n = face.Name(id);
  if (!n) return {};
  return std::string(base::TrimSpace(*n));
}

}  // namespace

base::Result<FileInfo> Inspect(std::string_view data) {
  if (data.size() > static_cast<uint64_t>(kMaxFontFileSize)) {
    return base::Errorf("font file is %d bytes, limit is %d", data.size(), kMaxFontFileSize);
  }
  if (data.size() < 12) return base::Error("font file is too short to be an SFNT container");
  FV_ASSIGN_OR_RETURN(faceOffsetsResult offsets, faceOffsets(data));

  auto reader = pf::SfntCollection::Parse(data);
  if (!reader) return base::Errorf("failed to parse font file: %w", reader.error());
  if (offsets.offsets.size() != static_cast<std::size_t>(reader->NumFaces())) {
    return base::Errorf("font file declares %d faces but publishes %d", offsets.offsets.size(),
                        reader->NumFaces());
  }

  FileInfo info;
  info.Faces.reserve(offsets.offsets.size());
  for (std::size_t i = 0; i < offsets.offsets.size(); ++i) {
    const uint32_t o = offsets.offsets[i];
    FV_ASSIGN_OR_RETURN(tableDirectory dir, readTableDirectory(data, o));
    // The first face alone decides the format of the whole file.
    if (i == 0) {
      FV_ASSIGN_OR_RETURN(info.Format, containerFormat(data.substr(o, 4), offsets.collection));
    }
    auto face = reader->OpenFace(static_cast<int>(i));
    if (!face) return base::Errorf("failed to read face %d: %w", i, face.error());

    FaceInfo fi;
    fi.Index = static_cast<int>(i);
    fi.PostScript = nameOf(*face, pf::kNamePostScript);
    fi.Family = nameOf(*face, pf::kNameTypographicFamily);
    // The typographic family is preferred; a face with neither name is an error, while an empty
    // subfamily is accepted.
    if (fi.Family.empty()) fi.Family = nameOf(*face, pf::kNameFamily);
    if (fi.Family.empty()) return base::Errorf("face %d publishes no family name", i);
    fi.Subfamily = nameOf(*face, pf::kNameTypographicSubfamily);
    if (fi.Subfamily.empty()) fi.Subfamily = nameOf(*face, pf::kNameSubfamily);

    FV_ASSIGN_OR_RETURN(std::string_view os2, slice(dir, data, "OS/2"));
    os2Fields f = readOS2(os2, fi.Subfamily);
    fi.Weight = f.weight;
    fi.Stretch = std::move(f.stretch);
    fi.Style = std::move(f.style);
    fi.Embedding = std::move(f.embedding);
    fi.Variable = dir.contains("fvar");
    info.Faces.push_back(std::move(fi));
  }
  return info;
}

}  // namespace folivant::fontpkg
