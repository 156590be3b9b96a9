// A picture on its way from an image in the PDF to a raster asset: decoded
// once, changed by the placement's steps (stencil paint, masks, clip,
// mirror, crop) as pixels, and encoded once at the end.
//
//   FV_ASSIGN_OR_RETURN(Picture pic, pictureOfImage(decoded));
//   if (auto m = mirrorPicture(pic)) pic = std::move(*m);
//   FV_ASSIGN_OR_RETURN(EncodedPicture out, encodePicture(pic));
//
// Pixels are straight (not premultiplied) RGBA, so a pixel a mask makes
// transparent keeps its colour. A step reads the pixels as a decoder of the
// picture's PNG would give them (premultiplied and back, see settledPixel):
// the picture does not depend on whether a step follows an encoding or not.
//
// An image file that needs no change (a JPEG) stays the file it was; it is
// decoded only when a step needs its pixels.
//
// Thread safety: pictures are values; a PictureCache is used by one import
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "pdf/import/records.h"
#include "platform/image/image.h"

namespace folivant::pdf {

struct Picture {
  int64_t Width = 0, Height = 0;  // of the pixels; 0 for a file not yet decoded
  std::string Pixels;             // straight RGBA rows, 4 bytes a pixel
  std::string File;               // an image file kept whole when Pixels is empty
  std::string Mime;               // the file's media type
  bool isFile() const { return Pixels.empty() && !File.empty(); }
  std::size_t memoryBytes() const { return Pixels.size() + File.size(); }
};

struct EncodedPicture {
  std::string Bytes;
  std::string Mime;
};

// The pixel a decoder gives back for a straight pixel once encoded as PNG:
// premultiplied by alpha and divided again (rounding included). Applying it
// twice gives what applying it once gives.
platform::image::Pixel settledPixel(platform::image::Pixel p);

// The straight pixels of a decoded (premultiplied) image.
base::Result<Picture> pictureOfImage(const platform::image::Image& img);
// An image file kept as it is, decoded when a step needs pixels.
Picture pictureOfFile(std::string bytes, std::string mime);
// The picture with pixels: a file decoded (within the import's pixel cap),
// pixels as they are.
base::Result<Picture> decodedPicture(const Picture& pic);
// The picture of a "data:<mime>;base64,..." URL, decoded.
base::Result<Picture> pictureOfDataURI(std::string_view uri);

// The one encoding: a file as it was, pixels as a PNG.
base::Result<EncodedPicture> encodePicture(const Picture& pic);
// The same, with a file's bytes moved rather than copied.
base::Result<EncodedPicture> encodePicture(Picture&& pic);
// "data:<mime>;base64,<bytes>".
std::string dataURIOf(const EncodedPicture& enc);

// The steps. Each reads a decoded picture (see decodedPicture) and gives a
// new one; none is given where the step changes nothing.
//
// A stencil painted in the fill colour (0-1 each) where it is dark, clear
// elsewhere.
base::Result<Picture> paintStencil(const Picture& pic, double r, double g, double b);
// Pixels outside the clip polygons (in the unit square, y down) made clear,
// except outside `viewport` when one is given.
base::Result<std::optional<Picture>> clipPicture(const Picture& pic, const std::vector<ClipPolygon>& clip,
                                                 bool evenOdd, const std::optional<ClipPolygon>& viewport);
base::Result<Picture> mirrorPicture(const Picture& pic);
// Fractions of the width and height cut from each side; an error when
// nothing is left.
base::Result<std::optional<Picture>> cropPicture(const Picture& pic, double left, double top, double right,
                                                 double bottom);

// The same steps on a picture the caller gives up: its pixels are changed
// where they are, so that a chain of steps holds one copy of the picture
// rather than a fresh one per step. A step that fails leaves the picture
// as it was.
base::Result<std::optional<Picture>> clipPicture(Picture&& pic, const std::vector<ClipPolygon>& clip, bool evenOdd,
                                                 const std::optional<ClipPolygon>& viewport);
base::Result<Picture> mirrorPicture(Picture&& pic);
base::Result<std::optional<Picture>> cropPicture(Picture&& pic, double left, double top, double right,
                                                 double bottom);

// Mask samples (0-255, width × height) with the /Decode range that maps
// them to alpha, and whether alpha is the inverse (an image's stencil
// /Mask paints where the sample is 0).
struct MaskSamples {
  int64_t Width = 0, Height = 0;
  std::vector<uint8_t> Samples;
  double DecodeMin = 0, DecodeMax = 1;
  bool Invert = false;
};
// The picture with the mask's alpha, both resampled to the larger of the
// two sizes each way (nearest sample).
base::Result<Picture> applyMaskSamples(const Picture& pic, const MaskSamples& mask);
// The same in place when the mask is no larger than the picture each way.
base::Result<Picture> applyMaskSamples(Picture&& pic, const MaskSamples& mask);

// Decoded pictures and masks of one import, by object number, so that an
// image used on many pages or several times on one is decoded once. Pixels
// are kept up to kPictureCacheBytes, the least recently used dropped first
// (what is dropped is decoded again if it is needed again); the asset id of
// an image's unchanged picture and a failure to read it are kept for the
// whole import.
inline constexpr std::size_t kPictureCacheBytes = std::size_t{128} << 20;

class PictureCache {
 public:
  explicit PictureCache(std::size_t budget = kPictureCacheBytes) : budget_(budget) {}

  struct Entry {
    std::shared_ptr<Picture> made;           // as the image was read (a file stays a file)
    std::shared_ptr<const Picture> decoded;  // with pixels, once a step needed them
    std::optional<base::Error> failure;      // why the image could not be read
    std::string asset;                       // the unchanged picture's asset, once stored
    bool fileInAsset = false;                // `made` was a file and moved to `asset` whole
    // Assets of changed pictures by the steps that made them (see
    // stepsKey), so a placement repeated page after page is made once.
    std::map<std::string, std::string> changed;
  };
  // The entry of image object `obj`, made empty the first time.
  Entry& image(int obj);
  // The soft mask read from object `obj`; null when not (or no longer) held.
  std::shared_ptr<const MaskSamples> mask(int obj);
  void putMask(int obj, std::shared_ptr<const MaskSamples> m);

  // Counts the pixels image `obj`'s entry holds now and drops the least
  // recently used pixels over the budget (never those of `obj`).
  void account(int obj);

  // How many pictures and masks were decoded: image objects read, file
  // pictures decoded for a step, soft masks read.
  int64_t decodes() const { return decodes_; }
  void countDecode() { ++decodes_; }

 private:
  void use(int64_t key, std::size_t bytes);
  void touch(int64_t key);
  std::size_t budget_;
  std::size_t held_ = 0;
  int64_t decodes_ = 0;
  std::map<int, Entry> images_;
  std::map<int, std::shared_ptr<const MaskSamples>> masks_;
  // Held keys (an image's object number times 2, a mask's plus 1) with
  // their bytes, least recently used first.
  std::list<std::pair<int64_t, std::size_t>> order_;
  std::map<int64_t, std::list<std::pair<int64_t, std::size_t>>::iterator> where_;
};

}  // namespace folivant::pdf
