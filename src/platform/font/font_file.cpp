#include "platform/font/font_file.h"

#include "platform/font/sfnt_reader.h"
#include "platform/font/sfnt_writer.h"

namespace folivant::platform::font {

namespace {

bool startsWith(std::string_view data, std::string_view magic) { return data.substr(0, magic.size()) == magic; }

bool isSfnt(std::string_view data) {
  if (data.size() < 4) return false;
  const uint32_t v = ReadU32(data, 0);
  return v == kSfntVersionTrueType || v == kSfntVersionOTTO || v == kSfntVersionTrue || v == kSfntVersionTyp1 ||
         v == kCollectionTag;
}

// Face `index` of an SFNT or collection as a single-font file. A single font
// is returned as given (its tables are already where the shaper wants them).
base::Result<std::string> extractFace(std::string_view sfnt, int index) {
  FV_ASSIGN_OR_RETURN(SfntCollection coll, SfntCollection::Parse(sfnt));
  FV_ASSIGN_OR_RETURN(SfntFace face, coll.OpenFace(index));
  if (!coll.IsCollection()) return std::string(sfnt);
  return WriteFace(face);
}

}  // namespace

bool IsEOT(std::string_view data) {
  return data.size() >= 36 && static_cast<uint8_t>(data[34]) == 0x4C && static_cast<uint8_t>(data[35]) == 0x50;
}

base::Result<std::string> UnpackFont(std::string_view data, int index) {
  if (data.empty()) return base::Error("font file is empty");
  if (startsWith(data, "wOFF")) {
    FV_ASSIGN_OR_RETURN(std::string sfnt, DecodeWOFF(data));
    return extractFace(sfnt, index);
  }
  if (startsWith(data, "wOF2")) {
    FV_ASSIGN_OR_RETURN(std::string sfnt, DecodeWOFF2(data));
    return extractFace(sfnt, index);
  }
  if (isSfnt(data)) return extractFace(data, index);
  if (IsEOT(data)) {
    FV_ASSIGN_OR_RETURN(std::string sfnt, DecodeEOT(data));
    return extractFace(sfnt, index);
  }
  return base::Error("unrecognized font file format");
}

base::Result<std::shared_ptr<const SfntFont>> ParseFont(std::string_view data, int index) {
  FV_ASSIGN_OR_RETURN(std::string sfnt, UnpackFont(data, index));
  return SfntFont::FromSfnt(std::move(sfnt));
}

}  // namespace folivant::platform::font
