// JSON values for .cpp files (nlohmann ordered_json) and the writer/reader
// functions that keep the saved byte form. See json.h. Thread safety: pure functions.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace folivant::base {

using Json = nlohmann::ordered_json;

// Compact text: no white space between tokens.
std::string JsonCompact(const Json& v);
// The length of JsonCompact(v), counted without writing the text.
std::size_t JsonCompactSize(const Json& v);
// The error ParseJson gives for text longer than `limit`, here for the
// compact text of a value already read; Ok when it fits.
[[nodiscard]] Status JsonWithinLimit(const Json& v, std::size_t limit);
// The value as an integer-keeping reader (nlohmann's own) gives it back from
// JsonCompact's text: whole numbers written without fraction or exponent
// become integers, the rest stays as it is.
Json JsonExactIntegers(Json v);
// Two-space indented text, one member or item per line, no trailing newline.
std::string JsonIndent(const Json& v);
// The saved text of one number ("1500000", "1e+21", "1e-7", "0.5"). Integers
// stored in a Json as int64/uint64 print as integers; NaN and infinities,
// which JSON cannot hold, print as "null" so output stays valid JSON.
std::string JsonNumber(double v);

// Parses text of at most `limit` bytes (checked before parsing; larger input
// gives ErrJSONTooLarge). Syntax errors carry a JsonSyntaxError with the byte
// offset. Every number becomes a double, whatever its text (the
// merge records need doubles); numbers beyond the double range are errors.
// Invalid UTF-8 inside strings becomes U+FFFD; nesting deeper than
// kJsonMaxDepth is an error.
Result<Json> ParseJson(std::string_view text, std::size_t limit);
// ParseJson with integers kept as integers, so JsonCompact of the result
// gives back the text JsonCompact wrote. Time linear in the text, also for objects of many members.
Result<Json> ParseJsonExact(std::string_view text, std::size_t limit);
// ParseJsonExact with every fraction kept to its last digit: a number with
// more significant digits than a double keeps ("12345678901234.565") is held
// as its plain digits, a binary of subtype kJsonDigitsSubtype, which
// ValueFromJson reads as that number. For data read into merge records only.
Result<Json> ParseJsonDigits(std::string_view text, std::size_t limit);
inline constexpr std::uint64_t kJsonDigitsSubtype = 0x4e554d;

// Omit-empty helpers for building records in documented key order.
void SetIfNotEmpty(Json& obj, const char* key, const std::string& value);
void SetIfNonZero(Json& obj, const char* key, double value);
void SetIfTrue(Json& obj, const char* key, bool value);

}  // namespace folivant::base
