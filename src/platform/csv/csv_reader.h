// A streaming CSV reader: one record at a time from a byte source, through a
// fixed buffer.
//
// The dialect is the forgiving one data files need:
//   - any number of fields per record;
//   - lenient quotes: a quote inside an unquoted field is an ordinary
//     character, an undoubled quote inside a quoted field that is not followed
//     by the separator or the line end is taken literally, and a quoted field
//     left open runs to the end of the input;
//   - no comment character; leading spaces belong to the field;
//   - empty lines are skipped; LF and CR LF end lines (the CR is dropped); a
//     quoted field may span lines.
// With these rules only the separator itself and the source can fail.
//
// Thread safety: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folivant::platform::csv {

// A separator the reader refuses: a quote, CR, LF, NUL or an invalid rune.
inline const base::Error ErrInvalidDelim =
    base::NewSentinel("csv: invalid field or comment delimiter");

// Default size of the read buffer (and of the largest Peek).
inline constexpr std::size_t kDefaultBufferSize = 64 * 1024;

class Reader {
 public:
  // Reads up to n bytes into buf; 0 means the end of the input.
  using ReadFn = std::function<base::Result<std::size_t>(char* buf, std::size_t n)>;

  explicit Reader(ReadFn read, std::size_t buffer_size = kDefaultBufferSize);

  // The next bytes without consuming them: up to n (at most the buffer size),
  // fewer only at the end of the input.
  base::Result<std::string_view> Peek(std::size_t n);
  // Consumes n bytes that Peek showed.
  void Discard(std::size_t n);

  // The field separator, a single rune (default ',').
  void SetDelimiter(char32_t delimiter) { delim_ = delimiter; }

  // Reads the next record into `fields`; false at the end of the input.
  // Fails with ErrInvalidDelim for a refused separator, or with the source's
  // error.
  base::Result<bool> Read(std::vector<std::string>& fields);

  // 1-based number of the last line read.
  int64_t Line() const { return line_; }

  // A quoted field that was never closed and so ran to the end of the input:
  // the line its record began on and the non-blank lines it took in after
  // that one (each most likely a record of its own).
  struct OpenQuote {
    int64_t line = 0;
    int64_t linesTaken = 0;
  };
  // Set by the Read that met the end of the input inside a quoted field.
  const std::optional<OpenQuote>& UnclosedQuote() const { return unclosed_; }

 private:
  base::Status fill();
  // The next line including its '\n' (normalised from CR LF; a last line
  // without one gets one); empty at the end of the input.
  base::Result<bool> readLine(std::string& line);

  ReadFn read_;
  std::string buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  char32_t delim_ = ',';
  int64_t line_ = 0;
  std::string lineBuf_;
  std::optional<OpenQuote> unclosed_;
};

}  // namespace folivant::platform::csv
