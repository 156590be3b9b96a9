// The ICC profile inside a Photoshop file: image resource 1039.
//
// Layout (big-endian): "8BPS" and the 26-byte header, the colour-mode data
// (length L at 26), the image-resource section (length R at 30 + L), then
// resources "8BIM", id (2), Pascal name padded to even, size (4), data padded
// to even. Every length is compared with what is left before it is used, so
// no read leaves the file; only the first resource 1039 is examined.
#include "colorprofile/colorprofile.h"
#include "colorprofile/colorprofile_p.h"

namespace folivant::colorprofile {
namespace {


std::unexpected<base::Error> fail(const char* text) { return base::Unexpected(base::Error(text)); }

}  // namespace

base::Result<std::string> ExtractPSDProfile(std::string_view psd) {
  const uint64_t size = psd.size();
  if (size < 30 || psd.substr(0, 4) != "8BPS") return fail("invalid PSD header");
  const uint64_t L = be32(psd, 26);
  if (L > size - 30 || size < L + 34) return fail("invalid PSD color mode data length");
  const uint64_t R = be32(psd, 30 + L);
  if (R > size - L - 34) return fail("invalid PSD image resources length");
  const uint64_t e = 34 + L + R;
  uint64_t p = 34 + L;
  while (p < e) {
    if (e - p < 7 || psd.substr(p, 4) != "8BIM") return fail("invalid PSD image resource");
    const int id = static_cast<uint8_t>(psd[p + 4]) << 8 | static_cast<uint8_t>(psd[p + 5]);
    const uint64_t n = static_cast<uint8_t>(psd[p + 6]);
    if (n > e - p - 7) return fail("invalid PSD image resource name");
    uint64_t q = p + 7 + n;
    if (n % 2 == 0) {  // the length byte plus the name make an even count
      if (q >= e) return fail("invalid PSD image resource name padding");
      ++q;
    }
    if (e - q < 4) return fail("invalid PSD image resource size");
    const uint64_t s = be32(psd, q);
    if (s > e - q - 4) return fail("invalid PSD image resource payload");
    uint64_t next = q + 4 + s;
    if (s % 2 == 1) {
      if (next >= e) return fail("invalid PSD image resource payload padding");
      ++next;
    }
    if (id == kPSDICCResourceID) {
      std::string_view data = psd.substr(q + 4, s);
      if (s >= 128 && data.substr(36, 4) == "acsp" && be32(data, 0) == s) return std::string(data);
      return fail("invalid PSD ICC profile");
    }
    p = next;
  }
  return std::string();
}

}  // namespace folivant::colorprofile
