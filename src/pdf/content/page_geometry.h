// Page geometry for import and redaction: how big a page shows, how PDF
// user space maps onto the visible page, and the page's user unit.
//
// Matrices are six doubles [a b c d e f] in PDF order: a point (x, y) maps
// to (a·x + c·y + e, b·x + d·y + f).
//
//   PageGeometry g = visiblePageGeometry(&attrs);
//   double u = pageUserUnit(&doc, &attrs.Dict);
//
// Nothing here fails: unusable input gives the defaults named below.
// Thread safety: pure functions (the document is only read; one thread at a
// time per document, as the document requires).
#pragma once

#include <map>
#include <utility>

#include "pdf/content/matrix.h"
#include "platform/pdf/document.h"

namespace folivant::pdf {

inline constexpr PDFMatrix kIdentityMatrix = {1, 0, 0, 1, 0, 0};

// The size a page is given when it has no usable boxes (US Letter).
inline constexpr double kDefaultPageWidth = 612;
inline constexpr double kDefaultPageHeight = 792;
// The largest usable user unit, and how many page-tree dictionaries (the
// page and its ancestors) are searched for one.
inline constexpr double kMaxUserUnit = 75000;
inline constexpr int kMaxUserUnitSearch = 64;

struct PageGeometry {
  double Width = kDefaultPageWidth;
  double Height = kDefaultPageHeight;
  // From PDF user space onto the visible page (origin at its lower-left
  // corner, y up), turned clockwise by the page's rotation.
  PDFMatrix Base = kIdentityMatrix;
};

// The crop box when it has a positive width and height, else the media box;
// without attributes or a usable media box, 612 × 792 and the identity.
// Rotations are normalised to 0..359; only 90, 180 and 270 turn the page.
PageGeometry visiblePageGeometry(const platform::pdf::PageAttributes* attrs);

// The page's user unit: the first of the page and its ancestors (at most
// kMaxUserUnitSearch dictionaries) holding /UserUnit decides; a number in
// (0, kMaxUserUnit] is the unit, anything else 1. No document or page: 1.
// `cache` (may be null) keeps what each ancestor reached by reference gave,
// so that the pages of one tree read their common ancestors (and their
// lists of kids) once.
using UserUnitCache = std::map<std::pair<int, int>, double>;
double pageUserUnit(const platform::pdf::Document* doc, const platform::pdf::Value* pageDict,
                    UserUnitCache* cache = nullptr);

// An integer or real object's value; anything else (a reference too, which
// is not followed) 0.
double numFromPDFObject(const platform::pdf::Value& v);

}  // namespace folivant::pdf
