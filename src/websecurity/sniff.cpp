/*
 * Guesses a content type from the leading bytes of a body. DetectContentType cuts the input to the
 * sniffing window, finds where leading white space ends, and walks one ordered signature table
 * until an entry matches. The kind of each entry picks the match function and whether it sees the
 * trimmed or the untrimmed bytes. The plain text test is the last entry, and data that fails it
 * too gets the general binary type.
 */
#include "websecurity/sniff.h"

#include <array>
#include <cstdint>

namespace folivant::websecurity {

namespace {

// Vertical tab (0x0B) is not in this set, and isBinaryByte counts it as binary, so "\v<html>" is
// neither trimmed nor taken for text.
bool isWS(unsigned char b) { return b == '\t' || b == '\n' || b == '\x0c' || b == '\r' || b == ' '; }

// A byte that ends a tag name: the HTML signatures need one after the name.
bool isTagTerminator(unsigned char b) { return b == ' ' || b == '>'; }

// How an entry is compared. Html ignores letter case and needs a terminator after the pattern;
// Masked compares only the bits its mask keeps; Exact is a plain prefix test; Mp4 and Text look at
// the data alone and leave the pattern empty.
enum class Kind { Html, Masked, Exact, Mp4, Text };

struct Signature {
  Kind kind;
  // Written with the sv suffix so that zero bytes count: "\x00\x00\x01\x00"sv has length 4, where
  // a plain literal would end at its first zero. Some literals are split, as in "\x00" "AIFF",
  // because a hex escape would swallow the A as another digit.
  std::string_view pattern;
  // Must be at least as long as the pattern, as matchMasked indexes it without a check. Where a
  // mask byte is 0 the pattern byte must be 0 too, or the entry can never match.
  std::string_view mask;  // Masked only
  // Html entries get the trimmed data whatever is set here.
  bool skip_ws;           // Masked only
  std::string_view type;
};

using namespace std::string_view_literals;

constexpr std::string_view kHtml = "text/html; charset=utf-8";

// The table of the WHATWG algorithm, in its order: the first match wins.
constexpr std::array kSignatures = {
    Signature{Kind::Html, "<!DOCTYPE HTML"sv, {}, true, kHtml},
    Signature{Kind::Html, "<HTML"sv, {}, true, kHtml},
    Signature{Kind::Html, "<HEAD"sv, {}, true, kHtml},
    Signature{Kind::Html, "<SCRIPT"sv, {}, true, kHtml},
    Signature{Kind::Html, "<IFRAME"sv, {}, true, kHtml},
    Signature{Kind::Html, "<H1"sv, {}, true, kHtml},
    Signature{Kind::Html, "<DIV"sv, {}, true, kHtml},
    Signature{Kind::Html, "<FONT"sv, {}, true, kHtml},
    Signature{Kind::Html, "<TABLE"sv, {}, true, kHtml},
    Signature{Kind::Html, "<A"sv, {}, true, kHtml},
    Signature{Kind::Html, "<STYLE"sv, {}, true, kHtml},
    Signature{Kind::Html, "<TITLE"sv, {}, true, kHtml},
    Signature{Kind::Html, "<B"sv, {}, true, kHtml},
    Signature{Kind::Html, "<BODY"sv, {}, true, kHtml},
    Signature{Kind::Html, "<BR"sv, {}, true, kHtml},
    Signature{Kind::Html, "<P"sv, {}, true, kHtml},
    Signature{Kind::Html, "<!--"sv, {}, true, kHtml},
    Signature{Kind::Masked, "<?xml"sv, "\xFF\xFF\xFF\xFF\xFF"sv, true, "text/xml; charset=utf-8"},
    Signature{Kind::Exact, "%PDF-"sv, {}, false, "application/pdf"},
    Signature{Kind::Exact, "%!PS-Adobe-"sv, {}, false, "application/postscript"},
    // Byte-order marks.
    Signature{Kind::Masked, "\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, "text/plain; charset=utf-16be"},
    Signature{Kind::Masked, "\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, "text/plain; charset=utf-16le"},
    Signature{Kind::Masked, "\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, false, "text/plain; charset=utf-8"},
    // Images.
    Signature{Kind::Exact, "\x00\x00\x01\x00"sv, {}, false, "image/x-icon"},
    Signature{Kind::Exact, "\x00\x00\x02\x00"sv, {}, false, "image/x-icon"},
    Signature{Kind::Exact, "BM"sv, {}, false, "image/bmp"},
    Signature{Kind::Exact, "GIF87a"sv, {}, false, "image/gif"},
    Signature{Kind::Exact, "GIF89a"sv, {}, false, "image/gif"},
    Signature{Kind::Masked, "RIFF\x00\x00\x00\x00WEBPVP"sv,
              "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "image/webp"},
    Signature{Kind::Exact, "\x89PNG\x0D\x0A\x1A\x0A"sv, {}, false, "image/png"},
    Signature{Kind::Exact, "\xFF\xD8\xFF"sv, {}, false, "image/jpeg"},
    // Audio and video.
    Signature{Kind::Masked, "FORM\x00\x00\x00\x00" "AIFF"sv,
              "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, "audio/aiff"},
    Signature{Kind::Masked, "ID3"sv, "\xFF\xFF\xFF"sv, false, "audio/mpeg"},
    Signature{Kind::Masked, "OggS\x00"sv, "\xFF\xFF\xFF\xFF\xFF"sv, false, "application/ogg"},
    Signature{Kind::Masked, "MThd\x00\x00\x00\x06"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, false,
              "audio/midi"},
    Signature{Kind::Masked, "RIFF\x00\x00\x00\x00" "AVI "sv,
              "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, "video/avi"},
    Signature{Kind::Masked, "RIFF\x00\x00\x00\x00WAVE"sv,
              "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, "audio/wave"},
    Signature{Kind::Mp4, {}, {}, false, "video/mp4"},
    Signature{Kind::Exact, "\x1A\x45\xDF\xA3"sv, {}, false, "video/webm"},
    // Fonts.
    Signature{Kind::Masked,
              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
              false, "application/vnd.ms-fontobject"},
    Signature{Kind::Exact, "\x00\x01\x00\x00"sv, {}, false, "font/ttf"},
    Signature{Kind::Exact, "OTTO"sv, {}, false, "font/otf"},
    Signature{Kind::Exact, "ttcf"sv, {}, false, "font/collection"},
    Signature{Kind::Exact, "wOFF"sv, {}, false, "font/woff"},
    Signature{Kind::Exact, "wOF2"sv, {}, false, "font/woff2"},
    // Archives.
    Signature{Kind::Exact, "\x1F\x8B\x08"sv, {}, false, "application/x-gzip"},
    Signature{Kind::Exact, "PK\x03\x04"sv, {}, false, "application/zip"},
    Signature{Kind::Exact, "Rar!\x1A\x07\x00"sv, {}, false, "application/x-rar-compressed"},
    Signature{Kind::Exact, "Rar!\x1A\x07\x01\x00"sv, {}, false, "application/x-rar-compressed"},
    Signature{Kind::Exact, "\x00\x61\x73\x6D"sv, {}, false, "application/wasm"},
    Signature{Kind::Text, {}, {}, false, "text/plain; charset=utf-8"},
};

bool matchHtml(std::string_view data, std::string_view pattern) {
  // The extra byte is the terminator, so the read after the loop stays in range. It also lets "<B"
  // and "<BODY" share the table: "<body>" fails "<B" because "o" ends no tag name.
  if (data.size() < pattern.size() + 1) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(pattern[i]);
    unsigned char d = static_cast<unsigned char>(data[i]);
    // Clearing bit 0x20 turns "h" (0x68) into "H" (0x48). It is done only where the pattern has a
    // letter, so "<", "!" and the space in "<!DOCTYPE HTML" must match exactly.
    if (b >= 'A' && b <= 'Z') d &= 0xDF;  // letters compare without case
    if (b != d) return false;
  }
  return isTagTerminator(static_cast<unsigned char>(data[pattern.size()]));
}

bool matchMasked(std::string_view data, std::string_view pattern, std::string_view mask) {
  if (data.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // For "RIFF", four size bytes and "WAVE", the mask turns the size into zeros, so a file of any
    // length matches the zeros in the pattern.
    auto d = static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(mask[i]);
    if (d != static_cast<unsigned char>(pattern[i])) return false;
  }
  return true;
}

// An ISO base media file whose "ftyp" box names a brand starting "mp4".
bool matchMp4(std::string_view data) {
  // Room for the box size, the "ftyp" mark and the first brand, four bytes each.
  if (data.size() < 12) return false;
  // The size is big-endian: 00 00 00 18 gives 24. Going through unsigned char keeps bytes from
  // 0x80 up from being sign-extended, and widening before the shift keeps the top byte out of the
  // sign bit of an int.
  uint32_t box = (uint32_t{static_cast<unsigned char>(data[0])} << 24) |
                 (uint32_t{static_cast<unsigned char>(data[1])} << 16) |
                 (uint32_t{static_cast<unsigned char>(data[2])} << 8) |
                 uint32_t{static_cast<unsigned char>(data[3])};
  // The whole box must lie within the bytes given, which the caller has already cut to the window.
  // With a multiple of 4, each step below has four bytes to read.
  if (data.size() < box || box % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  // A box of 24 has brands at 8, 16 and 20. A box size of 8 or less skips the loop and gives no
  // match.
  for (uint32_t st = 8; st < box; st += 4) {
    if (st == 12) continue;  // the minor version, not a brand
    if (data.substr(st, 3) == "mp4") return true;
  }
  return false;
}

// Tab, line feed, form feed, carriage return and escape (0x1B) are left out, as are all bytes from
// 0x20 up, so UTF-8 text passes without being checked for validity.
bool isBinaryByte(unsigned char b) {
  return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
}

}  // namespace

std::string DetectContentType(std::string_view data) {
  // Cut before anything else, so no match function can see a later byte; a signature that crosses
  // the limit does not match.
  if (data.size() > kSniffLen) data = data.substr(0, kSniffLen);
  std::size_t first = 0;
  while (first < data.size() && isWS(static_cast<unsigned char>(data[first]))) ++first;
  // Exact entries still use the untrimmed data, so " %PDF-1.7" is plain text and not a PDF.
  std::string_view trimmed = data.substr(first);

  for (const Signature& sig : kSignatures) {
    bool hit = false;
    switch (sig.kind) {
      case Kind::Html:
        hit = matchHtml(trimmed, sig.pattern);
        break;
      case Kind::Masked:
        hit = matchMasked(sig.skip_ws ? trimmed : data, sig.pattern, sig.mask);
        break;
      case Kind::Exact:
        hit = data.starts_with(sig.pattern);
        break;
      case Kind::Mp4:
        hit = matchMp4(data);
        break;
      case Kind::Text:
        // Starts as a hit, so input that is empty or all white space counts as text.
        hit = true;
        for (unsigned char b : trimmed) {
          if (isBinaryByte(b)) {
            hit = false;
            // Leaves only the byte loop; the break after it ends the case.
            break;
          }
        }
        break;
    }
    if (hit) return std::string(sig.type);
  }
  // Reached only when the text entry failed, so the window holds at least one binary byte.
  return "application/octet-stream";
}

}  // namespace folivant::websecurity
