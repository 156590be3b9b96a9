// The check FilteredRowsFit makes, written plainly on zlib's inflate: the
// reference its test and its fuzz entry compare it with.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace folivant::platform::image::internal {

// Walks the stream in bounded pieces, so the rows are never held whole; `seen` carries the offset
// of the buffer's first byte from one piece to the next.
inline bool FilteredRowsFitByInflate(std::string_view zlib, size_t height, size_t rowBytes) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  const size_t stride = rowBytes + 1;
  const size_t total = height * stride;
  // The extra byte keeps the buffer from being empty when `total` is 0, and leaves room for a byte
  // too many to show.
  std::vector<uint8_t> buf(std::min<size_t>(total, size_t{1} << 16) + 1);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zlib.data()));
  size_t inLeft = zlib.size();
  size_t seen = 0;
  bool ok = true;
  int rc = Z_OK;
  while (ok && rc != Z_STREAM_END) {
    if (zs.avail_in == 0) {
      if (inLeft == 0) {
        ok = false;
        break;
      }
      zs.avail_in = static_cast<uInt>(std::min<size_t>(inLeft, 1u << 30));
      inLeft -= zs.avail_in;
    }
    zs.next_out = buf.data();
    zs.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      ok = false;
      break;
    }
    const size_t got = buf.size() - zs.avail_out;
    // Rounds `seen` up to the next row start: with a stride of 5 and 7 bytes seen, 11 / 5 * 5 =
    // 10, so `buf[3]` holds the filter type.
    for (size_t at = (seen + stride - 1) / stride * stride; at < seen + got; at += stride) {
      if (at >= total || buf[at - seen] > 4) {
        ok = false;
        break;
      }
    }
    seen += got;
    if (seen > total) ok = false;
  }
  ok = ok && rc == Z_STREAM_END && seen == total && zs.avail_in == 0 && inLeft == 0;
  inflateEnd(&zs);
  return ok;
}

}  // namespace folivant::platform::image::internal
