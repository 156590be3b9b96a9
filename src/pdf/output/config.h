// What every operation on finished PDFs shares: the PDF processing
// library's configuration and the fault guard with its labels.
//
//   FV_ASSIGN_OR_RETURN(std::string out, OptimizePDF(data, PDFConfig{}));
//
// Thread safety: plain values and a guard that keeps no state.
#pragma once

#include <string_view>
#include <utility>

#include "base/fault.h"

namespace folivant::pdf {

// The PDF processing library's default configuration: made once by the
// service and passed, unchanged, to every library call.
struct PDFConfig {
  bool ValidateOnRead = true;
};

// The fault guard's labels of the operations on finished PDFs.
inline constexpr std::string_view kLabelPDFOptimization = "PDF optimization";
inline constexpr std::string_view kLabelPDFMerge = "PDF merge";
inline constexpr std::string_view kLabelCMYKConversion = "CMYK conversion";
inline constexpr std::string_view kLabelPDFPageInfo = "PDF page info";
inline constexpr std::string_view kLabelPDFPageOperations = "PDF page operations";
inline constexpr std::string_view kLabelPDFRedaction = "PDF redaction";

// Runs f (returning a Result, a Status or a value) under the fault guard:
// a fault or exception escaping it becomes "<label> panicked: <what>".
template <class F>
auto recoverPanic(std::string_view label, F&& f) {
  return base::Guard(label, std::forward<F>(f));
}

}  // namespace folivant::pdf
