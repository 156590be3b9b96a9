// Soft masks, tiles and patterns measured by running their content
// streams through the interpreter (see paint_masks.cpp for how cycles
// through forms and tiles end). Thread safety: one thread at a time per document, as platform::pdf::Document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pdf/content/paint_resources.h"
#include "pdf/content/xobjects.h"

namespace folivant::pdf {

// The "ExtGState" dictionary of `resources`: every entry that is a
// dictionary gives one record (its basics and its soft mask measured).
// None when there is no usable entry. `depth` is the soft-mask depth
// (masks deeper than 4 are not measured).
std::optional<ExtGStateMap> extractExtGStatesDepth(const platform::pdf::Document& doc,
                                                   const platform::pdf::Value& resources, int depth);
std::optional<ExtGStateMap> extractExtGStates(const platform::pdf::Document& doc,
                                              const platform::pdf::Value& resources);
// One graphics state dictionary (already resolved) as the tables above
// hold it: its basics and its "SMask" measured at soft-mask depth `depth`.
// A mask dictionary that cannot be measured leaves the mask fields unset
// and marks it lost (SoftMaskLost).
extGStateInfo readExtGState(const platform::pdf::Document& doc, const platform::pdf::Value& gs, int depth);

// The "Pattern" dictionary of `resources`, every pattern resolved; none
// when nothing resolved. Tiles and mask groups are run by the importer's
// interpreter (src/pdf/import/paint_masks.cpp).
std::optional<PatternMap> extractPatterns(const platform::pdf::Document& doc,
                                          const platform::pdf::Value& resources);

// The two readers above, for the FormCache of an import: the resource
// tables of pdf/content (readResourceTables and the forms an XObject
// resolver reads) fill their graphics-state and pattern tables with them.
PaintTableReaders importPaintTableReaders();

// The plain mean of the stops' sRGB colours; positions are ignored.
RGBColor averageStopColor(const std::vector<document::GradientStop>& stops);
// The object number of the image a mask group draws under `name` (form
// names joined by "."); none unless it is an indirect image of at most
// 4,194,304 pixels.
std::optional<int64_t> maskImageObjNr(const platform::pdf::Document& doc, const platform::pdf::Value& resources,
                                      const std::string& name);
// The soft-mask fields (SoftMaskAlpha, HasSoftMask, SoftMaskImageObj) of
// an "SMask" value; none without a result (depth above 4 included).
std::optional<extGStateInfo> resolveSoftMaskAlpha(const platform::pdf::Document& doc,
                                                  const platform::pdf::Value& smask, int depth);
std::optional<RGBColor> tilingPatternColor(const platform::pdf::Document& doc, const platform::pdf::Value& pattern,
                                           int depth);
std::optional<patternInfo> resolvePattern(const platform::pdf::Document& doc, const platform::pdf::Value& v,
                                          int depth);

}  // namespace folivant::pdf
