// The bytes of a text file as UTF-8, for the readers that stream one (CSV).
// Without a declared encoding the file must be UTF-8 (a UTF-16 file is
// recognised by its byte order mark); its bytes pass through unchanged and
// the first byte that is not UTF-8 fails the reading with its line and byte
// offset, so a file saved in another encoding is never printed with
// replacement characters. With an encoding ("windows-1252", "iso-8859-15",
// "utf-16", any name iconv knows) the bytes are converted.
//
//   auto dec = textDecoder::Make("windows-1252", raw);   // raw: read(buf, n)
//   dec->Read(buf, n);                                     // UTF-8 bytes
//
// One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folivant::datasource::internal {

class textDecoder {
 public:
  // Reads up to n bytes into buf; 0 at the end of the input.
  using ReadFn = std::function<base::Result<std::size_t>(char* buf, std::size_t n)>;

  // An unknown encoding name fails with "unknown encoding %q".
  static base::Result<std::unique_ptr<textDecoder>> Make(std::string_view encoding, ReadFn raw);
  ~textDecoder();
  textDecoder(const textDecoder&) = delete;
  textDecoder& operator=(const textDecoder&) = delete;

  // Up to n bytes of UTF-8; 0 at the end. Errors: "line %d, byte %d: ..."
  // for a byte that is not UTF-8 (or not of the declared encoding), and the
  // raw reader's errors unchanged.
  base::Result<std::size_t> Read(char* buf, std::size_t n);

  // What the reading met that may have damaged the text without failing
  // it: an ISO-8859-1 file holding bytes 0x80-0x9F (control characters
  // there, the euro sign and typographic quotes in Windows-1252), with the
  // first one's line and offset.
  std::vector<std::string> Warnings() const;

 private:
  textDecoder(ReadFn raw, std::string encoding);
  base::Result<std::size_t> passUTF8(char* buf, std::size_t n);
  base::Result<std::size_t> convert(char* buf, std::size_t n);
  base::Result<bool> fill();
  base::Status refill();
  void noteC1(std::string_view raw);
  base::Error badByte(uint64_t offset, unsigned char b, std::string_view what) const;
  void countLines(std::string_view s);

  ReadFn raw_;
  std::string encoding_;  // empty: UTF-8
  void* iconv_ = nullptr;  // iconv_t when converting
  std::string in_;         // raw bytes read and not yet consumed
  std::size_t inPos_ = 0;
  uint64_t inOffset_ = 0;  // file offset of in_[0]
  bool eof_ = false;
  bool started_ = false;
  // UTF-8 checking across reads: continuation bytes still due, and the
  // range the next one must fall in.
  int need_ = 0;
  unsigned char lo_ = 0x80, hi_ = 0xBF;
  uint64_t seqStart_ = 0;  // offset of the sequence being checked
  unsigned char lead_ = 0;  // and its first byte
  int64_t lines_ = 1;      // the line of the next byte
  // Converted bytes not yet handed out.
  std::string out_;
  std::size_t outPos_ = 0;
  // Declared ISO-8859-1: bytes 0x80-0x9F met, and the first one.
  bool latin1_ = false;
  int64_t c1Count_ = 0;
  int64_t c1Line_ = 0;
  uint64_t c1Offset_ = 0;
  unsigned char c1Byte_ = 0;
};

}  // namespace folivant::datasource::internal
