// The page's image XObjects as the page step needs them: names to object
// numbers (forms' images qualified by the form's name), the stencil test,
// the image's picture with its own masks applied to the decoded samples
// (see picture.h for the per-placement steps and the one encoding), and the
// same as data URLs for the developer tool.
//
// Every picture built here is straight RGBA, encoded as PNG once. One pixel cap
// holds for every decoded image, mask and composite: kMaxImportPixels pixels
// (and so at most 400 MB as RGBA), checked before any buffer is made; image
// and mask data decode through the document's bounded decode with
// kMaxImageDecodeBytes.
//
// Thread safety: plain functions over a document that is only read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pdf/import/picture.h"
#include "pdf/import/records.h"
#include "platform/image/image.h"
#include "platform/pdf/document.h"

namespace folivant::pdf {

inline constexpr int64_t kMaxImportPixels = 100'000'000;
inline constexpr std::size_t kMaxImageDecodeBytes = std::size_t{512} << 20;
// Image data is decoded only as far as the picture needs: raw samples up to
// the bytes the image's size takes, coded data (JPEG, JPEG 2000, CCITT fax,
// whose size the samples do not tell) up to kCodedImageBytesPerPixel bytes a
// pixel plus kCodedImageSlackBytes (for headers and profiles), never past
// kMaxImageDecodeBytes. Real coded data stays far below that; a chain of
// filters expanding without end stops there.
inline constexpr std::size_t kCodedImageBytesPerPixel = 32;
inline constexpr std::size_t kCodedImageSlackBytes = std::size_t{1} << 20;

// The bound for coded data of an image of width × height pixels (the outer
// bound when the size is not positive).
std::size_t codedImageLimit(int64_t width, int64_t height);

// The page resources' XObject names with the object numbers they refer to;
// a form's XObjects are listed under "<form>.<name>" up to eight forms deep.
std::map<std::string, int> extractXObjectMap(const platform::pdf::Document& doc,
                                             const platform::pdf::PageAttributes* attrs);
// Walks one resource dictionary into `out` (names prefixed by `prefix`).
void addXObjectsFromResources(const platform::pdf::Document& doc, const platform::pdf::Value& resources,
                              std::map<std::string, int>& out, const std::string& prefix, int depth);

// The image's /ImageMask entry (false when absent or not a boolean).
bool imageIsStencilMask(const platform::pdf::Document& doc, int objectNumber);
// Whether the image has an SMask or Mask stream or a colour-key array.
bool imageHasAlphaMask(const platform::pdf::Document& doc, int objectNumber);
std::string mimeForFileType(std::string_view fileType);

// The image record's picture: decoded once, its /SMask, stencil /Mask or
// colour-key /Mask applied to the decoded samples; a JPEG without masks
// stays the file it is. `forSteps`: the caller changes the pixels (a soft
// mask, a clip, a crop), so samples that would be written as a PNG
// straight away come as pixels instead: the PNG would only be decoded
// again before the steps and the result encoded once more.
base::Result<Picture> imageToPicture(const platform::pdf::Document& doc, const platform::pdf::ImageRecord& rec,
                                     bool forSteps = false);
// The same picture encoded, as "data:<mime>;base64,<data>".
base::Result<std::string> imageToDataURI(const platform::pdf::Document& doc, const platform::pdf::ImageRecord& rec);
// The samples of the soft-mask image `softMaskObj` a graphics state names.
base::Result<MaskSamples> softMaskSamples(const platform::pdf::Document& doc, int64_t softMaskObj);

// Width × height 8-bit samples of raw mask data of `bits` bits each (or of
// an image file the decoders read, sampled to the size).
base::Result<std::vector<uint8_t>> decodeAlphaMaskSamples(std::string_view data, int64_t width, int64_t height,
                                                          int bits);
uint8_t maskAlphaSample(std::string_view data, int64_t bytesPerRow, int64_t x, int64_t y, int bits);

// Re-encodes any image file the decoders read as PNG.
base::Result<std::string> reEncodeToPNG(std::string_view data, int64_t declaredWidth, int64_t declaredHeight);

base::Result<std::string> reEncodeTIFFToPNG(std::string_view data);
base::Result<std::string> reEncodePSDToPNG(std::string_view data);
// The data URL of image file bytes by the record's file type: JPEG (not
// CMYK), PNG, GIF and WebP kept, the rest re-encoded as PNG.
base::Result<std::string> encodedImageToDataURI(std::string_view fileType, int components, std::string_view data,
                                                int64_t width, int64_t height);

// Picture steps, each taking and giving a data URL (the import itself
// keeps pictures as pixels between its steps; see picture.h).
base::Result<std::string> colorizeStencilMask(std::string_view uri, double r, double g, double b);
base::Result<std::string> applySoftMaskToDataURI(const platform::pdf::Document& doc, std::string_view uri,
                                                 int64_t softMaskObj);
base::Result<std::string> maskDataURIToClip(std::string_view uri, const std::vector<ClipPolygon>& clip, bool evenOdd,
                                            const std::optional<ClipPolygon>& viewport);
base::Result<std::string> mirrorDataURI(std::string_view uri);
base::Result<std::string> cropDataURI(std::string_view uri, double left, double top, double right, double bottom);


// An image of a size inside the cap (an error otherwise).
base::Result<platform::image::Image> newCappedImage(int64_t width, int64_t height);

}  // namespace folivant::pdf
