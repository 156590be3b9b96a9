// Hyphenation: soft hyphens (U+00AD) inserted where a word may be divided, by
// Liang's pattern algorithm with the published TeX patterns of five
// languages: American English ("en"), Dutch ("nl"), German in the reformed
// orthography ("de"), French ("fr") and Spanish ("es").
//
// `Text` splits a text into tokens (runs of characters that are neither
// white space nor Unicode separators, or a whole "{{ ... }}" placeholder even
// across line ends) and leaves alone every token that looks like a
// placeholder, number, address, path or web address (it contains "{{", "@",
// "/", "_", "\", a digit, a soft hyphen or a word joiner, or "www." in any
// case). In the other tokens each run of letters and combining marks of 6 to
// 128 code points is hyphenated: whole-word exceptions first, else the
// patterns, keeping at least the language's leftMin code points before a
// break and rightMin after it. Words holding a combining mark or U+0130 stay
// whole; letters keep their case. Because a token with a soft hyphen is never
// treated again, Text(Text(s)) == Text(s).
//
// Each language's dictionary is built once per process, on its first use,
// from the pattern files built into the program ("hyphenation/patterns/
// <code>.json", licence texts beside them). A pattern file that cannot be
// read is a fault of the build: base::Fault, raised again for every later
// request of that language (the caller's fault guard turns it into an error).
//
// Example:
//   std::string out = hyphenation::Text("Silbentrennung", "de-AT");
//   // "Sil\u00ADben\u00ADtren\u00ADnung"
//
// Text remembers the words it divided, each thread its own (a bounded
// number, dropped in bulk): a batch divides the same words on every page.
//
// Thread safety: beyond those per-thread words, Text and Language keep no
// mutable state but the run-once dictionaries, which are read-only once
// built; call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace folivant::hyphenation {

// Words with fewer code points than this are never divided.
inline constexpr std::size_t kMinWordLength = 6;
// Words with more code points than this are never divided.
inline constexpr std::size_t kMaxWordLength = 128;

// The supported language code of a tag ("en", "nl", "de", "fr" or "es"), or
// "": trimmed, lower-cased, "_" read as "-", and the part before the first
// "-" taken. "en-US", "EN_gb" -> "en"; "de_CH" -> "de"; "pt-BR", "ja", "" -> "".
std::string Language(std::string_view tag);

// The text with soft hyphens inserted for the language of `tag`; unchanged
// for an unsupported language or an empty text. Never fails (see the top of
// this file for the one fault).
std::string Text(std::string_view text, std::string_view tag);

}  // namespace folivant::hyphenation
