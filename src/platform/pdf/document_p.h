// Private to the qpdf layer: the document's library objects and the
// conversions between qpdf handles and our values. Included only by this
// module's .cpp files.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/pdf/document.h"

namespace folivant::platform::pdf {

struct Document::Rep {
  // Bytes read from memory must outlive the library object.
  std::string data;
  std::unique_ptr<QPDF> qpdf;
  // Documents whose objects this one copied (their stream data is read
  // lazily while writing).
  std::vector<std::shared_ptr<Rep>> sources;
};

// Runs f, turning any exception of the library (or of the standard
// library) into an error with its message.
template <class F>
auto Catch(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    return base::Unexpected(base::Error(e.what()));
  } catch (...) {
    return base::Unexpected(base::Error("unknown PDF library failure"));
  }
}

base::Result<Value> ToValue(QPDFObjectHandle h, int depth);

}  // namespace folivant::platform::pdf
