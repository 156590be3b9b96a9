// The ICC profile a picture file carries: a PNG's iCCP chunk (deflated), a
// JPEG's APP2 "ICC_PROFILE" segments (numbered parts joined in order) and a
// WebP's "ICCP" chunk. Every length is compared with what is left before it
// is used, and a deflated profile is inflated to at most kMaxImageProfileBytes.
#include <zlib.h>

#include <map>

#include "colorprofile/colorprofile.h"
#include "colorprofile/colorprofile_p.h"

namespace folivant::colorprofile {
namespace {



std::unexpected<base::Error> fail(const char* text) { return base::Unexpected(base::Error(text)); }

// A profile is at least its header, which begins with its own size.
base::Result<std::string> checked(std::string profile, const char* what) {
  if (profile.size() < 128 || profile.substr(36, 4) != "acsp" || be32(profile, 0) > profile.size()) {
    return base::Unexpected(base::Errorf("%s: invalid ICC profile", what));
  }
  return profile;
}

base::Result<std::string> inflated(std::string_view data) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return fail("png: iCCP: cannot start inflating");
  std::string out;
  char buf[1 << 14];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_BUF_ERROR) {  // no progress: the input ended inside the stream
      inflateEnd(&z);
      return fail("png: iCCP: the profile ends early");
    }
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      return fail("png: iCCP: the profile does not inflate");
    }
    const size_t got = sizeof buf - z.avail_out;
    if (got == 0 && rc == Z_OK) {
      inflateEnd(&z);
      return fail("png: iCCP: the profile ends early");
    }
    if (out.size() + got > static_cast<uint64_t>(kMaxImageProfileBytes)) {
      inflateEnd(&z);
      return fail("png: iCCP: the profile is larger than 16 MiB");
    }
    out.append(buf, got);
  }
  inflateEnd(&z);
  return out;
}

// Chunks after the signature: length (4), type (4), data, CRC (4); the
// profile chunk comes before the image data.
base::Result<std::string> pngProfile(std::string_view b) {
  uint64_t p = 8;
  while (b.size() - p >= 12) {
    const uint64_t n = be32(b, p);
    const std::string_view type = b.substr(p + 4, 4);
    if (n > b.size() - p - 12) return fail("png: truncated chunk");
    if (type == "IDAT" || type == "IEND") break;
    if (type == "iCCP") {
      const std::string_view data = b.substr(p + 8, n);
      const size_t nul = data.find('\0');
      // A name of 1 to 79 bytes, its end, the method (0: deflate), the data.
      if (nul == std::string_view::npos || nul == 0 || nul > 79 || nul + 2 > data.size() || data[nul + 1] != 0) {
        return fail("png: invalid iCCP chunk");
      }
      FV_ASSIGN_OR_RETURN(std::string profile, inflated(data.substr(nul + 2)));
      return checked(std::move(profile), "png: iCCP");
    }
    p += 12 + n;
  }
  return std::string();
}

// Markers from SOI up to the first scan: FF, code, then a big-endian length
// counting itself for every marker but the stand-alone ones.
base::Result<std::string> jpegProfile(std::string_view b) {
  static constexpr std::string_view kTag("ICC_PROFILE\0", 12);
  std::map<int, std::string_view> parts;
  int count = 0;
  uint64_t p = 2;
  while (p + 4 <= b.size()) {
    if (static_cast<uint8_t>(b[p]) != 0xFF) return fail("jpeg: invalid marker");
    const uint8_t code = static_cast<uint8_t>(b[p + 1]);
    if (code == 0xFF) {  // fill byte
      ++p;
      continue;
    }
    if (code == 0xD8 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
      p += 2;
      continue;
    }
    if (code == 0xDA || code == 0xD9) break;
    const uint64_t n = static_cast<uint8_t>(b[p + 2]) << 8 | static_cast<uint8_t>(b[p + 3]);
    if (n < 2 || n > b.size() - p - 2) return fail("jpeg: truncated segment");
    const std::string_view seg = b.substr(p + 4, n - 2);
    if (code == 0xE2 && seg.size() >= 14 && seg.substr(0, 12) == kTag) {
      const int seq = static_cast<uint8_t>(seg[12]), total = static_cast<uint8_t>(seg[13]);
      if (seq < 1 || seq > total || (count != 0 && total != count) || parts.count(seq) > 0) {
        return fail("jpeg: invalid ICC_PROFILE segments");
      }
      count = total;
      parts[seq] = seg.substr(14);
    }
    p += 2 + n;
  }
  if (parts.empty()) return std::string();
  if (static_cast<int>(parts.size()) != count) return fail("jpeg: ICC_PROFILE segments missing");
  std::string profile;
  for (const auto& [seq, part] : parts) profile.append(part);
  return checked(std::move(profile), "jpeg: ICC_PROFILE");
}

// RIFF chunks after "RIFF" size "WEBP": fourcc, little-endian size, data
// padded to even.
base::Result<std::string> webpProfile(std::string_view b) {
  uint64_t p = 12;
  while (b.size() - p >= 8) {
    const std::string_view type = b.substr(p, 4);
    const uint64_t n = le32(b, p + 4);
    if (n > b.size() - p - 8) return fail("webp: truncated chunk");
    if (type == "ICCP") return checked(std::string(b.substr(p + 8, n)), "webp: ICCP");
    // An odd chunk's padding byte may be all that is missing at the end.
    if ((n & 1) != 0 && p + 8 + n == b.size()) break;
    p += 8 + n + (n & 1);
  }
  return std::string();
}

}  // namespace

base::Result<std::string> ExtractImageProfile(std::string_view bytes) {
  if (bytes.size() >= 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n") return pngProfile(bytes);
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF") return jpegProfile(bytes);
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") return webpProfile(bytes);
  return std::string();
}

}  // namespace folivant::colorprofile
