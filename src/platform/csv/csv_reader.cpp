/*
 * Turns a byte source into records in three layers: fill tops up one buffer, readLine cuts a
 * normalised line out of it, and Read splits that line into fields, asking for more lines while a
 * quoted field is open. Peek and Discard work on the same buffer and cursor, so bytes discarded
 * before a Read are not part of its record. The unread bytes are those from pos_ up to end_, and
 * once eof_ is set the source is not called again.
 */
#include "platform/csv/csv_reader.h"

#include <cstring>

#include "base/utf8.h"

namespace folivant::platform::csv {
namespace {

bool validDelim(char32_t r) {
  return r != 0 && r != '"' && r != '\r' && r != '\n' && r <= 0x10FFFF &&
         !(r >= 0xD800 && r <= 0xDFFF) && r != base::kReplacementChar;
}

}  // namespace

Reader::Reader(ReadFn read, std::size_t buffer_size) : read_(std::move(read)) {
  buf_.resize(buffer_size == 0 ? kDefaultBufferSize : buffer_size);
}

base::Status Reader::fill() {
  if (eof_) return base::Ok();
  // Unread bytes move to the front first, so a view that Peek returned earlier may no longer show
  // the same bytes after a refill.
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (end_ < buf_.size()) {
    FV_ASSIGN_OR_RETURN(std::size_t n, read_(buf_.data() + end_, buf_.size() - end_));
    if (n == 0) {
      eof_ = true;
      break;
    }
    end_ += n;
  }
  return base::Ok();
}

base::Result<std::string_view> Reader::Peek(std::size_t n) {
  if (n > buf_.size()) n = buf_.size();
  if (end_ - pos_ < n) FV_TRY(fill());
  return std::string_view(buf_.data() + pos_, std::min(n, end_ - pos_));
}

void Reader::Discard(std::size_t n) { pos_ += std::min(n, end_ - pos_); }

base::Result<bool> Reader::readLine(std::string& line) {
  line.clear();
  for (;;) {
    const char* start = buf_.data() + pos_;
    const void* nl = std::memchr(start, '\n', end_ - pos_);
    if (nl != nullptr) {
      std::size_t len = static_cast<const char*>(nl) - start + 1;
      line.append(start, len);
      pos_ += len;
      break;
    }
    // A line longer than the buffer is gathered here piece by piece: what is buffered goes to the
    // caller's string, and the emptied buffer is then refilled.
    line.append(start, end_ - pos_);
    pos_ = end_;
    if (eof_) break;
    FV_TRY(fill());
    if (pos_ == end_ && eof_) break;
  }
  if (line.empty()) return false;
  ++line_;
  // After this step the line ends in exactly one '\n', which Read relies on to spot blank lines
  // and the end of the last field.
  if (line.back() != '\n') {
    if (line.back() == '\r') line.pop_back();
    line.push_back('\n');
  } else if (line.size() >= 2 && line[line.size() - 2] == '\r') {
    line.erase(line.size() - 2, 1);
  }
  return true;
}

base::Result<bool> Reader::Read(std::vector<std::string>& fields) {
  fields.clear();
  if (!validDelim(delim_)) return base::Unexpected(ErrInvalidDelim);
  std::string delim;
  base::AppendRune(delim, delim_);

  std::string& line = lineBuf_;
  // Skip empty lines.
  for (;;) {
    FV_ASSIGN_OR_RETURN(bool got, readLine(line));
    if (!got) return false;
    if (line != "\n") break;
  }
  const int64_t recordLine = line_;
  int64_t taken = 0;

  std::string_view rest(line);
  std::string field;
  for (;;) {
    if (rest.empty() || rest.front() != '"') {
      // Unquoted field: up to the separator or the line end.
      std::size_t i = rest.find(delim);
      if (i != std::string_view::npos) {
        fields.emplace_back(rest.substr(0, i));
        rest.remove_prefix(i + delim.size());
        continue;
      }
      std::size_t n = rest.size();
      if (n > 0 && rest.back() == '\n') --n;
      fields.emplace_back(rest.substr(0, n));
      return true;
    }
    // Quoted field.
    field.clear();
    rest.remove_prefix(1);
    bool done = false;
    while (!done) {
      std::size_t q = rest.find('"');
      if (q != std::string_view::npos) {
        field.append(rest.substr(0, q));
        rest.remove_prefix(q + 1);
        if (!rest.empty() && rest.front() == '"') {
          field.push_back('"');  // a doubled quote
          rest.remove_prefix(1);
        } else if (rest.substr(0, delim.size()) == delim) {
          rest.remove_prefix(delim.size());
          fields.push_back(field);
          break;  // next field
        } else if (rest.empty() || rest == "\n") {
          fields.push_back(field);
          return true;
        } else {
          field.push_back('"');  // a bare quote, taken literally
        }
      } else if (!rest.empty()) {
        // The field goes on on the next line.
        field.append(rest);
        std::string next;
        FV_ASSIGN_OR_RETURN(bool got, readLine(next));
        if (!got) {
          fields.push_back(field);
          unclosed_ = OpenQuote{recordLine, taken};
          return true;
        }
        if (next != "\n") ++taken;
        // `rest` views the line buffer, so it must be set again after the move; `field` holds
        // copies and keeps the text of the earlier lines.
        line = std::move(next);
        rest = line;
      } else {
        // The input ended inside the quotes, right after a line end.
        fields.push_back(field);
        unclosed_ = OpenQuote{recordLine, taken};
        return true;
      }
    }
  }
}

}  // namespace folivant::platform::csv
