/*
 * Checks the sniffed type for sample inputs of many kinds, then the exact edge of the sniffing
 * window. The table covers matches as well as near misses, such as a tag with no terminator, which
 * must fall through to plain text.
 */
#include "websecurity/sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace folivant::websecurity {
namespace {

TEST(SniffTest, Table) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    // A std::string, so that rows with the s suffix keep their zero bytes. Without it "\0asm"
    // would become an empty string and be sniffed as text.
    std::string data;
    std::string want;
  };
  const Case cases[] = {
      {"empty", "", "text/plain; charset=utf-8"},
      {"doctype", "<!DOCTYPE html><p>", "text/html; charset=utf-8"},
      {"leading white space and lower case", "\n\t <html>", "text/html; charset=utf-8"},
      {"tag needs a terminator", "<htmlx>", "text/plain; charset=utf-8"},
      {"tag at the very end", "<html", "text/plain; charset=utf-8"},
      {"comment", "<!-- x -->", "text/html; charset=utf-8"},
      {"script", "<script>", "text/html; charset=utf-8"},
      {"xml", "  <?xml version='1.0'?>", "text/xml; charset=utf-8"},
      {"pdf", "%PDF-1.7\n", "application/pdf"},
      {"postscript", "%!PS-Adobe-3.0", "application/postscript"},
      {"utf-16be bom", "\xFE\xFF\x00h"s, "text/plain; charset=utf-16be"},
      {"utf-16le bom", "\xFF\xFEh\x00"s, "text/plain; charset=utf-16le"},
      {"utf-8 bom", "\xEF\xBB\xBFhi", "text/plain; charset=utf-8"},
      {"png", "\x89PNG\r\n\x1a\n\0\0"s, "image/png"},
      {"jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"gif", "GIF89a...", "image/gif"},
      {"webp", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"wave", "RIFF\x10\0\0\0WAVEfmt "s, "audio/wave"},
      {"woff2", "wOF2....", "font/woff2"},
      {"ttf", "\x00\x01\x00\x00...."s, "font/ttf"},
      {"zip", "PK\x03\x04", "application/zip"},
      {"gzip", "\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"wasm", "\0asm\x01\0\0\0"s, "application/wasm"},
      {"mp4", "\0\0\0\x18" "ftypmp42\0\0\0\0mp42isom"s, "video/mp4"},
      {"plain text", "hello, world\n", "text/plain; charset=utf-8"},
      {"json", "{\"a\":1}", "text/plain; charset=utf-8"},
      {"binary", "\x01\x02\x03"s, "application/octet-stream"},
  };
  for (const Case& c : cases) {
    // Tells which row failed, as the loop runs on after a mismatch.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectContentType(c.data), c.want);
  }
}

TEST(SniffTest, OnlyFirst512BytesCount) {
  std::string text(kSniffLen, 'a');
  // The control byte has index 512, just past the window, so it is not seen.
  EXPECT_EQ(DetectContentType(text + "\x01"), "text/plain; charset=utf-8");
  // With one "a" fewer it has index 511, the last byte looked at, and makes the data binary.
  EXPECT_EQ(DetectContentType(text.substr(1) + "\x01"), "application/octet-stream");
  std::string spaces(kSniffLen - 5, ' ');
  // 507 spaces leave room for "<html" only; the ">" that would end the tag name falls outside.
  EXPECT_EQ(DetectContentType(spaces + "<html>"), "text/plain; charset=utf-8");  // tag cut short
  // 506 spaces and the six bytes of "<html>" fill the 512 exactly.
  EXPECT_EQ(DetectContentType(spaces.substr(1) + "<html>"), "text/html; charset=utf-8");
}

}  // namespace
}  // namespace folivant::websecurity
