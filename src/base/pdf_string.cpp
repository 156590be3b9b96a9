#include "base/pdf_string.h"

namespace folivant::base {

namespace {

// The escape of c inside a literal string; none when c stands for itself.
const char* escapeOf(char c, bool all) {
  switch (c) {
    case '\\': return "\\\\";
    case '(': return "\\(";
    case ')': return "\\)";
    case '\r': return "\\r";
    case '\n': return "\\n";
    case '\b': return all ? "\\b" : nullptr;
    case '\t': return all ? "\\t" : nullptr;
    case '\f': return all ? "\\f" : nullptr;
    default: return nullptr;
  }
}

}  // namespace

void AppendPDFStringBytes(std::string& out, std::string_view bytes, PDFControlEscapes controls) {
  const bool all = controls == PDFControlEscapes::All;
  // Bytes that stand for themselves go in whole stretches.
  size_t from = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char* esc = escapeOf(bytes[i], all);
    if (esc == nullptr) continue;
    out.append(bytes.data() + from, i - from);
    out.append(esc, 2);
    from = i + 1;
  }
  out.append(bytes.data() + from, bytes.size() - from);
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
