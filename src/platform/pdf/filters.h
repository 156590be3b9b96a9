// Stream filters decoded on demand: a chain of ASCIIHex, ASCII85, Flate and
// RunLength decoders in which each stage produces only what the stage after
// it asks for.
//
// An image never needs more bytes than its size says, so its data is read
// with `want` set to that size: decoding stops there, every earlier stage
// having done only the work those bytes took. A chained bomb (RunLength over
// RunLength over Flate ...) then costs what the image needs, not what each
// stage could expand to. Data beyond `want` is never decoded and never read;
// an error the data would have raised beyond that point is not seen either,
// as PDF readers treat it.
//
//   FV_ASSIGN_OR_RETURN(std::string px, DecodeFilters(raw, {"FlateDecode"}, need, kLimit));
//   if (px.size() < need) ...  // short data: the caller's error
//
// Each stage holds a fixed buffer (kFilterChunkBytes); nothing grows with the
// data but the result.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folivant::platform::pdf {

// Bytes one stage pulls from the stage before it at a time.
inline constexpr std::size_t kFilterChunkBytes = std::size_t{16} << 10;

// Whether DecodeFilters knows the filter (its full name: "ASCIIHexDecode",
// "ASCII85Decode", "FlateDecode", "RunLengthDecode").
bool IsStreamingFilter(std::string_view name);

// The first `want` bytes of `data` decoded through `filters` in order (all
// of them when the data end first). With `want` above `limit`, decoding past
// `limit` bytes fails with "decoded data exceed %d bytes". An unknown filter
// fails with "unsupported filter %q" before anything is decoded.
//
// Stage errors, each prefixed by the stage: ASCII85 "ascii85: illegal
// character %d at %d", "ascii85: group out of range at %d", "ascii85: lone
// final character" (a "~>" counts as the end only when nothing but white
// space follows it); Flate "flate: <zlib's message>" when nothing could be
// decoded (after some output, damage or a cut ends the data quietly).
// ASCIIHex and RunLength never fail. The stages of one chain hand each
// other at most 4 x (input + min(want, limit)) + 64 KiB bytes per stage in
// all; a chain that needs more (a long chain behind a stage that expands)
// fails with "filter chain moves more than its %d bytes between its stages".
[[nodiscard]] base::Result<std::string> DecodeFilters(std::string_view data, const std::vector<std::string>& filters,
                                                      std::size_t want, std::size_t limit);

}  // namespace folivant::platform::pdf
