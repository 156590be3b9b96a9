// PDF literal strings: the one writer of the escaped form "( ... )" that the
// PDF writer, the qpdf layer and the PDF post-processing steps all emit.
//
// Backslash and both parentheses are always escaped, so the parentheses in a
// string need not balance. CR and LF are always written as \r and \n: a
// reader turns a raw CR, or CR LF, inside a literal string into a single LF,
// so written raw they would not read back. Every other byte (including bytes
// 0x80-0xFF) is written as it is, except that `PDFControlEscapes::All` also
// spells BS, HT and FF as \b, \t and \f. Both forms read back as the same
// bytes; each writer keeps the form its files have always had.
//
// Thread safety: pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace folivant::base {

// Which control bytes besides CR and LF get a named escape.
enum class PDFControlEscapes {
  LineEnds,  // only CR and LF: \r \n
  All,       // also BS, HT and FF: \b \t \f
};

// Appends `bytes` escaped, without the surrounding parentheses (for writers
// that build one string from several pieces).
void AppendPDFStringBytes(std::string& out, std::string_view bytes, PDFControlEscapes controls);

// `bytes` as a whole literal string: "(" + the escaped bytes + ")".
std::string PDFLiteralString(std::string_view bytes, PDFControlEscapes controls);

}  // namespace folivant::base
