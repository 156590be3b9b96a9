#include "base/pdf_string.h"

namespace folivant::base {

void AppendPDFStringBytes(std::string& out, std::string_view bytes, PDFControlEscapes controls) {
  const bool all = controls == PDFControlEscapes::All;
  for (char c : bytes) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\b': out += all ? "\\b" : "\b"; break;
      case '\t': out += all ? "\\t" : "\t"; break;
      case '\f': out += all ? "\\f" : "\f"; break;
      default: out += c;
    }
  }
}

std::string PDFLiteralString(std::string_view bytes, PDFControlEscapes controls) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '(';
  AppendPDFStringBytes(out, bytes, controls);
  out += ')';
  return out;
}

}  // namespace folivant::base
