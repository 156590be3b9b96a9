// Colour spaces, PDF functions (sampled, exponential, stitching and the
// calculator) and shadings reduced to gradients, read from a document's
// resources. Nothing here reports an error: what cannot be read is absent
// and the callers fall back.
//
// Bounds that keep hostile files finite: a stitching function's
// subfunctions load one level deeper than it, and a function deeper than
// kMaxFunctionDepth does not load; calculator procedures nest at most
// kMaxCalcNesting deep and the operand stack holds at most kMaxCalcStack
// values (a push beyond fails the evaluation); every stream decodes
// through the document's bounded decode with kMaxContentStreamBytes.
//
// Thread safety: the loaded callables hold only plain data; pure.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pdf/content/paint_resources.h"
#include "pdf/content/xobjects.h"
#include "platform/pdf/document.h"

namespace folivant::pdf {

inline constexpr int kMaxFunctionDepth = 8;
inline constexpr int kMaxCalcNesting = 64;
inline constexpr std::size_t kMaxCalcStack = 100;

// Inputs to outputs; none when the evaluation fails (a calculator whose
// stack overflows).
using pdfFunction = std::function<std::optional<std::vector<double>>(const std::vector<double>&)>;

double clampRange(double value, double low, double high);
std::vector<double> floatArray(const platform::pdf::Document& doc, const platform::pdf::Value& v);

std::optional<pdfFunction> loadPDFFunction(const platform::pdf::Document& doc, const platform::pdf::Value& v,
                                           int depth = 0);
std::optional<pdfFunction> loadPDFFunctions(const platform::pdf::Document& doc, const platform::pdf::Value& v);
// A calculator program with `outputs` outputs, neither clamped; none when
// it has no node or nests too deep.
std::optional<pdfFunction> calculatorProgram(std::string_view program, int outputs);

std::optional<colorSpaceInfo> resolveColorSpace(const platform::pdf::Document& doc, const platform::pdf::Value& v,
                                                int depth = 0);
std::optional<ColorSpaceMap> extractColorSpaces(const platform::pdf::Document& doc,
                                                const platform::pdf::Value& resources);

struct colorSample {
  double x = 0, y = 0, r = 0, g = 0, b = 0;
};

std::optional<shadingInfo> resolveShading(const platform::pdf::Document& doc, const platform::pdf::Value& v);
std::optional<ShadingMap> extractShadings(const platform::pdf::Document& doc, const platform::pdf::Value& resources);
// One linear gradient through the samples along their strongest colour
// change: (coords x0 y0 x1 y1, stops); none for fewer than two samples.
std::optional<std::pair<std::vector<double>, std::vector<document::GradientStop>>> fitLinearGradient(
    const std::vector<colorSample>& samples);

// Half the absolute shoelace sum over the end points of "M", "L" and "C"
// commands taken as one closed polygon.
double pathArea(const document::PathCommands& commands);

}  // namespace folivant::pdf
