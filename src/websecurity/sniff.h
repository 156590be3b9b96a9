// Content-type sniffing for responses that name no type of their own.
//
// The WHATWG MIME sniffing rules for an unknown type (with scriptable types
// allowed), over at most the first 512 bytes: HTML by its leading tags
// ("text/html; charset=utf-8"), XML, PDF, PostScript, byte-order marks,
// images, audio and video, fonts and archives by their signatures, then
// "text/plain; charset=utf-8" for bytes that hold no binary control bytes and
// "application/octet-stream" for everything else (also for no bytes at all:
// empty input is "text/plain; charset=utf-8").
//
// Thread safety: pure function.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace folivant::websecurity {

// Bytes looked at by DetectContentType; later bytes never change its answer.
inline constexpr std::size_t kSniffLen = 512;

// The sniffed MIME type of `data`, never empty.
std::string DetectContentType(std::string_view data);

}  // namespace folivant::websecurity
