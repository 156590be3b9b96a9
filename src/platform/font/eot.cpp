// EOT (Embedded OpenType) unpacking.
//
// The header is little-endian: EOTSize, FontDataSize, Version, Flags, PANOSE,
// charset, italic, weight, fsType, the magic 0x504C at offset 34, Unicode and
// code page ranges, checksum adjustment, reserved words; then, after a
// padding word, four length-prefixed UTF-16LE names (family, style, version,
// full), each preceded by a padding word; version 0x00020001 adds a root
// string, version 0x00020002 also a root checksum, EUDC code page, signature
// and EUDC font. The font data follows. Flag 0x4 marks MicroType Express
// compression, which is not supported; flag 0x10000000 marks data XORed with
// 0x50.
#include "platform/font/font_file.h"

namespace folivant::platform::font {

namespace {

constexpr uint32_t kEOTVersion1 = 0x00010000;
constexpr uint32_t kEOTVersion21 = 0x00020001;
constexpr uint32_t kEOTVersion22 = 0x00020002;
constexpr uint32_t kEOTCompressed = 0x4;
constexpr uint32_t kEOTXorEncrypted = 0x10000000;
constexpr std::size_t kEOTFixedHeader = 82;  // through Padding1

// A little-endian cursor that reports running past its end.
struct leReader {
  std::string_view d;
  uint64_t at = 0;
  bool ok = true;
  uint64_t u16() {
    if (at + 2 > d.size()) return fail();
    const uint64_t v = static_cast<uint8_t>(d[at]) | (static_cast<uint8_t>(d[at + 1]) << 8);
    at += 2;
    return v;
  }
  uint64_t u32() {
    const uint64_t lo = u16();
    return lo | (u16() << 16);
  }
  void skip(uint64_t n) {
    if (at + n > d.size()) {
      fail();
      return;
    }
    at += n;
  }
  uint64_t fail() {
    ok = false;
    at = d.size();
    return 0;
  }
};

}  // namespace

base::Result<std::string> DecodeEOT(std::string_view data) {
  if (data.size() < kEOTFixedHeader || !IsEOT(data)) return base::Error("EOT: truncated header");
  leReader r{data};
  const uint64_t eot_size = r.u32();
  const uint64_t font_size = r.u32();
  const uint64_t version = r.u32();
  const uint64_t flags = r.u32();
  if (eot_size > data.size()) return base::Error("EOT: truncated data");
  if (version != kEOTVersion1 && version != kEOTVersion21 && version != kEOTVersion22) {
    return base::Errorf("EOT: unsupported version 0x%08x", version);
  }
  if ((flags & kEOTCompressed) != 0) return base::Error("EOT: compressed font data is not supported");
  if (font_size > kMaxUnpackedFontSize) {
    return base::Errorf("EOT: font of %d bytes exceeds the limit of %d bytes", font_size, kMaxUnpackedFontSize);
  }
  r.d = data.substr(0, eot_size);
  r.at = kEOTFixedHeader;
  for (int name = 0; name < 4; ++name) {  // family, style, version, full name
    if (name > 0) r.u16();                // padding
    r.skip(r.u16());
  }
  if (version != kEOTVersion1) {
    r.u16();  // padding
    r.skip(r.u16());  // root string
  }
  if (version == kEOTVersion22) {
    r.u32();  // root string checksum
    r.u32();  // EUDC code page
    r.u16();  // padding
    r.skip(r.u16());  // signature
    r.u32();  // EUDC flags
    r.skip(r.u32());  // EUDC font data
  }
  if (!r.ok) return base::Error("EOT: truncated header");
  if (r.at + font_size > eot_size) return base::Error("EOT: truncated font data");
  std::string font(data.substr(r.at, font_size));
  if ((flags & kEOTXorEncrypted) != 0) {
    for (char& c : font) c = static_cast<char>(c ^ 0x50);
  }
  return font;
}

}  // namespace folivant::platform::font
