// The page's image XObjects as the page step needs them: names to object
// numbers, the stencil test and a picture as a data URI.
//
// This is the plain form the page step starts with: only the page's own
// XObject names are listed, DCT-encoded images are passed through as
// "image/jpeg", every other image fails to convert, and no stencil is
// recognised. The full image conversion replaces this file.
//
// Thread safety: plain functions over a document that is only read.
#pragma once

#include <map>
#include <string>

#include "base/error.h"
#include "platform/pdf/document.h"

namespace folivant::pdf {

// The page resources' XObject names with the object numbers they refer to
// (direct streams are left out).
std::map<std::string, int> extractXObjectMap(const platform::pdf::Document& doc,
                                             const platform::pdf::PageAttributes* attrs);
// Whether the image object is a stencil mask painted in the fill colour.
bool imageIsStencilMask(const platform::pdf::Document& doc, int objectNumber);
// The picture of the image record as "data:<mime>;base64,<data>".
base::Result<std::string> imageToDataURI(const platform::pdf::Document& doc, const platform::pdf::ImageRecord& rec);

}  // namespace folivant::pdf
