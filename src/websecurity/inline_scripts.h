// The inline scripts of an HTML page, as CSP hash sources.
//
// The page is tokenised the way a browser's HTML tokenizer reads it (not
// through a tree builder): comments, bogus comments, start and end tags with
// attributes, and the raw text of script, style, textarea, title, xmp,
// iframe, noembed, noframes, noscript and plaintext elements, script text
// following the script-data escape rules ("<!--" ... "<script>" inside a
// script does not end it at the first "</script>").
//
// A script start tag without a "src" attribute (any case) starts a capture;
// the raw bytes of its text, exactly as they stand, are hashed when its end
// tag arrives. An empty script contributes the hash of the empty text; a
// script whose end tag never comes contributes nothing; self-closing script
// tags, comments and other tags change nothing.
//
// Thread safety: pure function.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folivant::websecurity {

// Standard base64 (44 characters) of the SHA-256 of each distinct inline
// script of `html`, sorted in ascending byte order.
std::vector<std::string> inlineScriptHashes(std::string_view html);

}  // namespace folivant::websecurity
