// Quoted text as stored formats and messages print it (Sprintf's %q),
// implemented once. Its bytes are fixed: saved template text is hashed, and
// stored files, logs and the interface carry these texts as they have always
// read.
//
// Thread safety: pure functions; call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace folivant::base {

// Double quotes; \a \b \f \n \r \t \v \\ \" escapes;
// printable runes kept; other runes as \xNN (below U+0080), \uNNNN or
// \UNNNNNNNN; each byte of invalid UTF-8 as \xNN.
std::string Quote(std::string_view s);
// The rune in single quotes with the same escapes (\' instead of \")
// (an invalid rune prints as U+FFFD).
std::string QuoteRune(char32_t r);
// Printable: letters, marks, numbers, punctuation, symbols (Unicode
// categories L, M, N, P, S) and the ASCII space.
bool IsPrint(char32_t r);

}  // namespace folivant::base
