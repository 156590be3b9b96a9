/*
 * Compresses 8-bit RGB to a JPEG in memory through libjpeg. The Image overload turns its pixels
 * into tightly packed RGB without alpha and passes them to the string_view overload, which checks
 * the size and owns all the state encodeRaw works on. When libjpeg fails, onError stores the
 * message and jumps back into encodeRaw, which answers false, and the message becomes the returned
 * error.
 */
#include "platform/image/jpeg_encoder.h"

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "platform/image/png_encoder.h"

namespace folivant::platform::image {

namespace {

// The error manager with the jump target; libjpeg finds it through
// cinfo.err, which points at its first member.
struct ErrorJump {
  // Must stay the first member, or the cast in onError finds the wrong address.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<ErrorJump*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

void onMessage(j_common_ptr, int) {}

// Everything that lives across the jump is plain data owned by the caller,
// so a jump skips no destructor. Answers true on success; out/size then
// hold a malloc'd buffer the caller frees.
bool encodeRaw(const unsigned char* rgb, int width, int height, int quality, jpeg_compress_struct* cinfo,
               ErrorJump* err, unsigned char** out, unsigned long* size) {
  cinfo->err = jpeg_std_error(&err->mgr);
  err->mgr.error_exit = onError;
  err->mgr.emit_message = onMessage;
  // Set before jpeg_create_compress, which can already raise an error.
  if (setjmp(err->jump) != 0) {
    jpeg_destroy_compress(cinfo);
    return false;
  }
  jpeg_create_compress(cinfo);
  jpeg_mem_dest(cinfo, out, size);
  cinfo->image_width = static_cast<JDIMENSION>(width);
  cinfo->image_height = static_cast<JDIMENSION>(height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  // Has to follow jpeg_set_defaults, which would reset the tables. TRUE keeps the quantisation
  // values within baseline's 8 bits.
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  const std::size_t stride = std::size_t{3} * static_cast<std::size_t>(width);
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = const_cast<unsigned char*>(rgb + stride * cinfo->next_scanline);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  // Flushes the remaining data and sets the final out and size.
  jpeg_finish_compress(cinfo);
  jpeg_destroy_compress(cinfo);
  return true;
}

}  // namespace

base::Result<std::string> EncodeJPEG(std::string_view rgb, int width, int height, int quality) {
  if (width <= 0 || height <= 0) return base::Unexpected(base::Error("jpeg: image has no pixels"));
  // encodeRaw steps through rgb by width and height alone, so the length must match exactly: 2x2
  // needs 12 bytes. The 64-bit product cannot overflow for two ints.
  if (rgb.size() != uint64_t{3} * static_cast<uint64_t>(width) * static_cast<uint64_t>(height)) {
    return base::Unexpected(base::Error("jpeg: pixel data has the wrong size"));
  }
  jpeg_compress_struct cinfo;
  ErrorJump err;
  // Zeroed so that jpeg_destroy_compress can run on the error path even if creation stopped early.
  std::memset(&cinfo, 0, sizeof cinfo);
  std::memset(&err, 0, sizeof err);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  const bool ok = encodeRaw(reinterpret_cast<const unsigned char*>(rgb.data()), width, height,
                            std::clamp(quality, 1, 100), &cinfo, &err, &buf, &size);
  std::string out;
  if (ok && buf != nullptr) out.assign(reinterpret_cast<const char*>(buf), size);
  std::free(buf);
  if (!ok) return base::Unexpected(base::Errorf("jpeg: %s", err.message));
  return out;
}

base::Result<std::string> EncodeJPEG(const Image& img, int quality) {
  const int w = img.Width(), h = img.Height();
  if (w <= 0 || h <= 0) return base::Unexpected(base::Error("jpeg: image has no pixels"));
  std::string rgb;
  rgb.reserve(std::size_t{3} * static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  const ImageRect b = img.Bounds();
  // At takes plane coordinates, so a sub-image is walked from its own Min, not from 0.
  for (int y = b.Min.Y; y < b.Max.Y; ++y) {
    for (int x = b.Min.X; x < b.Max.X; ++x) {
      const Pixel p = Unpremultiply(img.At(x, y));
      rgb.push_back(static_cast<char>(p.R));
      rgb.push_back(static_cast<char>(p.G));
      rgb.push_back(static_cast<char>(p.B));
    }
  }
  return EncodeJPEG(rgb, w, h, quality);
}

}  // namespace folivant::platform::image
