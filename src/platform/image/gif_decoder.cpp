// GIF decoding through giflib: the first frame, placed at its offset on the
// logical screen (the image's size), with the frame's transparent colour
// (from its graphic control extension) and the rest of the screen clear.
// Later frames are not read.
#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "platform/image/decode.h"
#include "platform/image/decode_p.h"

namespace folivant::platform::image::internal {

namespace {

struct Source {
  std::string_view data;
  size_t pos = 0;
};

// Serves giflib's reads from memory. At the end of the data it returns fewer bytes than asked,
// down to 0, which giflib treats as a failed read.
int onRead(GifFileType* gif, GifByteType* out, int n) {
  auto* src = static_cast<Source*>(gif->UserData);
  if (n < 0) return 0;
  const size_t k = std::min(static_cast<size_t>(n), src->data.size() - src->pos);
  std::memcpy(out, src->data.data() + src->pos, k);
  src->pos += k;
  return static_cast<int>(k);
}

base::Error gifError(int code) {
  const char* text = GifErrorString(code);
  return base::Errorf("gif: %s", text ? text : "unknown error");
}

// Owns the giflib handle.
struct Handle {
  GifFileType* gif = nullptr;
  ~Handle() {
    if (gif) DGifCloseFile(gif, nullptr);
  }
};

}  // namespace

base::Result<ImageConfig> DecodeGIFConfig(std::string_view data) {
  // "GIF8?a", then the logical screen's width and height, little-endian.
  if (data.size() < 10) return base::Unexpected(base::Error("gif: invalid header"));
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  // Bytes 0x40 0x01 give 64 + 256 = 320; the shift binds tighter than the or.
  return ImageConfig{Format::GIF, p[6] | p[7] << 8, p[8] | p[9] << 8};
}

base::Result<Image> DecodeGIF(std::string_view data) {
  Source src{data};
  Handle h;
  int code = 0;
  h.gif = DGifOpen(&src, onRead, &code);
  if (h.gif == nullptr) return base::Unexpected(gifError(code));
  GifFileType* gif = h.gif;
  // Checks the screen's size before any pixels are allocated for it.
  FV_TRY(CheckDecodeSize("gif", gif->SWidth, gif->SHeight));

  // No pixel index is negative, so -1 matches nothing.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return base::Unexpected(gifError(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) return base::Unexpected(base::Error("gif: no image in file"));
    if (type == EXTENSION_RECORD_TYPE) {
      int ext = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &ext, &block) == GIF_ERROR) return base::Unexpected(gifError(gif->Error));
      // `block[0]` is the block's length and the data starts at `block[1]`: flags, two bytes of
      // delay, then the transparent index. Bit 0 of the flags says whether that index applies. A
      // later control block replaces an earlier one.
      if (ext == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        transparent = (block[1] & 1) ? block[4] : -1;
      }
      // The remaining sub-blocks must be read through, or the next record type would be taken from
      // the middle of the extension.
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return base::Unexpected(gifError(gif->Error));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return base::Unexpected(gifError(gif->Error));
    const GifImageDesc& d = gif->Image;
    FV_TRY(CheckDecodeSize("gif", d.Width, d.Height));
    // The frame's own colour table takes precedence over the screen's.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (map == nullptr || map->Colors == nullptr) return base::Unexpected(base::Error("gif: no color table"));

    // The new image starts all zero, so whatever the frame leaves unpainted stays clear.
    FV_ASSIGN_OR_RETURN(Image img, Image::New(gif->SWidth, gif->SHeight));
    std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
    // Interlaced frames arrive in four passes: rows 0, 8, 16..., then 4, 12...,
    // then 2, 6..., then 1, 3...
    std::vector<int> order;
    order.reserve(static_cast<size_t>(d.Height));
    if (d.Interlace) {
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        // For ten rows the order is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
        for (int y = start[pass]; y < d.Height; y += step[pass]) order.push_back(y);
      }
    } else {
      for (int y = 0; y < d.Height; ++y) order.push_back(y);
    }
    for (int y : order) {
      // Read even when the row falls outside the screen, because the lines come from one
      // sequential compressed stream.
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return base::Unexpected(gifError(gif->Error));
      const int sy = d.Top + y;
      if (sy < 0 || sy >= gif->SHeight) continue;
      uint8_t* row = img.MutableRow(sy);
      for (int x = 0; x < d.Width; ++x) {
        const int sx = d.Left + x;
        // `sx` only grows, so the rest of the line is outside too.
        if (sx >= gif->SWidth) break;
        const int index = line[static_cast<size_t>(x)];
        // Tested before the range check, so a transparent index beyond the colour table is
        // accepted.
        if (index == transparent) continue;
        if (index >= map->ColorCount) return base::Unexpected(base::Error("gif: color index out of range"));
        const GifColorType c = map->Colors[index];
        uint8_t* p = row + 4 * static_cast<size_t>(sx);
        p[0] = c.Red;
        p[1] = c.Green;
        p[2] = c.Blue;
        p[3] = 255;
      }
    }
    return img;
  }
}

}  // namespace folivant::platform::image::internal
