// JPEG decoding through libjpeg-turbo: greyscale and YCbCr/RGB files become
// RGB; CMYK and YCCK files are converted naively (Adobe files store the inks
// inverted). DecodeJPEGSamples gives the stored samples instead, with no
// conversion to RGB and no inversion. A file that ends before its last scan
// is an error rather than an image padded with grey.
//
// libjpeg calls an exit handler that must not return; ours jumps back into
// Decoder::run, whose state lives in the Decoder object.
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t first.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/image/decode.h"
#include "platform/image/decode_p.h"

namespace folivant::platform::image::internal {

namespace {

struct ErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
  std::string message;
};

void onExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  char buf[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, buf);
  err->message = buf;
  longjmp(err->jump, 1);
}

void onMessage(j_common_ptr cinfo, int level) {
  // A premature end of data is a broken file, not a warning to shrug off.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) onExit(cinfo);
}

void onOutput(j_common_ptr) {}

struct Decoder {
  std::string_view data;
  jpeg_decompress_struct cinfo{};
  ErrorMgr err;
  bool created = false;
  bool headerOnly = false;
  int width = 0, height = 0;
  std::vector<uint8_t> row;
  Image img;
  // Keep a CMYK file's inks (0: none) in `inks` instead of converting them.
  bool keepInks = false;
  std::string inks;
  bool notCMYK = false;
  base::Error sizeError;
  bool sizeFailed = false;
  // Samples as stored (DecodeJPEGSamples) rather than RGBA pixels.
  bool samplesOnly = false;
  int components = 0;
  std::string samples;

  explicit Decoder(std::string_view d) : data(d) {}
  ~Decoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }

  bool fail(const base::Error& e) {
    sizeError = e;
    sizeFailed = true;
    return false;
  }
  bool checkSize() {
    if (auto ok = CheckDecodeSize("jpeg", width, height); !ok) return fail(ok.error());
    return true;
  }
  bool allocate() {
    auto made = Image::New(width, height);
    if (!made) return fail(made.error());
    img = std::move(*made);
    row.resize(static_cast<size_t>(width) * 4);
    return true;
  }

  bool run() {
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onExit;
    err.pub.emit_message = onMessage;
    err.pub.output_message = onOutput;
    if (setjmp(err.jump)) return false;
    jpeg_create_decompress(&cinfo);
    created = true;
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    width = static_cast<int>(cinfo.image_width);
    height = static_cast<int>(cinfo.image_height);
    components = cinfo.num_components == 1 ? 1 : (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) ? 4 : 3;
    if (headerOnly) return true;
    if (!checkSize()) return false;
    if (samplesOnly) return readSamples();
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (keepInks && !cmyk) {
      notCMYK = true;
      return false;
    }
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    if (static_cast<int>(cinfo.output_width) != width || static_cast<int>(cinfo.output_height) != height ||
        cinfo.output_components != 4) {
      ERREXIT(&cinfo, JERR_BAD_DCTSIZE);
    }
    const bool inverted = cmyk && cinfo.saw_Adobe_marker;
    if (keepInks) return readInks(inverted);
    if (!allocate()) return false;
    while (cinfo.output_scanline < cinfo.output_height) {
      const int y = static_cast<int>(cinfo.output_scanline);
      JSAMPROW target = cmyk ? row.data() : img.MutableRow(y);
      jpeg_read_scanlines(&cinfo, &target, 1);
      if (!cmyk) continue;
      uint8_t* out = img.MutableRow(y);
      for (int x = 0; x < width; ++x) {
        uint32_t c = row[4 * x], m = row[4 * x + 1], yy = row[4 * x + 2], k = row[4 * x + 3];
        if (!inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
        // Inverted inks: 255 is no ink. R = (1 - C)(1 - K) in 0..255.
        out[4 * x] = static_cast<uint8_t>((c * k + 127) / 255);
        out[4 * x + 1] = static_cast<uint8_t>((m * k + 127) / 255);
        out[4 * x + 2] = static_cast<uint8_t>((yy * k + 127) / 255);
        out[4 * x + 3] = 255;
      }
    }
    jpeg_finish_decompress(&cinfo);
    return true;
  }

  // Called from run, inside its jump target.
  bool readSamples() {
    cinfo.out_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (static_cast<int>(cinfo.output_width) != width || static_cast<int>(cinfo.output_height) != height ||
        cinfo.output_components != components) {
      ERREXIT(&cinfo, JERR_BAD_DCTSIZE);
    }
    const auto rowBytes = static_cast<size_t>(width) * static_cast<size_t>(components);
    samples.resize(rowBytes * static_cast<size_t>(height));
    while (cinfo.output_scanline < cinfo.output_height) {
      auto* target = reinterpret_cast<JSAMPROW>(samples.data() + rowBytes * cinfo.output_scanline);
      jpeg_read_scanlines(&cinfo, &target, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
  }

  // The rows' inks as they come, turned so that 0 is no ink.
  bool readInks(bool inverted) {
    inks.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
      auto* target = reinterpret_cast<JSAMPLE*>(inks.data() + static_cast<size_t>(cinfo.output_scanline) * width * 4);
      jpeg_read_scanlines(&cinfo, &target, 1);
    }
    if (inverted) {
      for (char& c : inks) c = static_cast<char>(255 - static_cast<uint8_t>(c));
    }
    jpeg_finish_decompress(&cinfo);
    return true;
  }
};

}  // namespace

base::Result<ImageConfig> DecodeJPEGConfig(std::string_view data) {
  Decoder d(data);
  d.headerOnly = true;
  if (!d.run()) return base::Unexpected(base::Errorf("jpeg: %s", d.err.message));
  return ImageConfig{Format::JPEG, d.width, d.height};
}

base::Result<Image> DecodeJPEG(std::string_view data) {
  Decoder d(data);
  if (!d.run()) {
    if (d.sizeFailed) return base::Unexpected(d.sizeError);
    return base::Unexpected(base::Errorf("jpeg: %s", d.err.message));
  }
  return std::move(d.img);
}

}  // namespace folivant::platform::image::internal

namespace folivant::platform::image {

base::Result<JPEGSamples> DecodeJPEGSamplesConfig(std::string_view data) {
  internal::Decoder d(data);
  d.headerOnly = true;
  if (!d.run()) return base::Unexpected(base::Errorf("jpeg: %s", d.err.message));
  return JPEGSamples{d.width, d.height, d.components, static_cast<bool>(d.cinfo.saw_Adobe_marker), {}};
}

base::Result<JPEGSamples> DecodeJPEGSamples(std::string_view data) {
  internal::Decoder d(data);
  d.samplesOnly = true;
  if (!d.run()) {
    if (d.sizeFailed) return base::Unexpected(d.sizeError);
    return base::Unexpected(base::Errorf("jpeg: %s", d.err.message));
  }
  return JPEGSamples{d.width, d.height, d.components, static_cast<bool>(d.cinfo.saw_Adobe_marker), std::move(d.samples)};
}

base::Result<CMYKSamples> DecodeJPEGInks(std::string_view data) {
  internal::Decoder d(data);
  d.keepInks = true;
  if (!d.run()) {
    if (d.notCMYK) return base::Unexpected(base::Error("jpeg: not a CMYK file"));
    if (d.sizeFailed) return base::Unexpected(d.sizeError);
    return base::Unexpected(base::Errorf("jpeg: %s", d.err.message));
  }
  return CMYKSamples{.Width = d.width, .Height = d.height, .Inks = std::move(d.inks)};
}

}  // namespace folivant::platform::image
