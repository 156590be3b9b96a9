// The document's encoding: a byte-order mark, else the XML declaration's
// encoding, else UTF-8; text in any other encoding is converted to UTF-8
// through iconv before it is read.
#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "base/ascii.h"
#include "canvas/svg/svg_reader.h"

namespace folivant::canvas {
namespace {

bool xmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the value of the XML declaration's encoding stands in text (an
// ASCII-compatible document): offset and length, or npos when there is no
// declaration or it names no encoding.
std::pair<size_t, size_t> declaredEncoding(std::string_view text) {
  constexpr std::pair<size_t, size_t> none{std::string_view::npos, 0};
  if (!text.starts_with("<?xml") || text.size() < 6 || !xmlSpace(text[5])) return none;
  const size_t end = text.find("?>");
  if (end == std::string_view::npos) return none;
  const std::string_view decl = text.substr(0, end);
  size_t at = 5;
  while ((at = decl.find("encoding", at)) != std::string_view::npos) {
    size_t i = at + 8;
    at = i;
    while (i < decl.size() && xmlSpace(decl[i])) ++i;
    if (i >= decl.size() || decl[i] != '=') continue;
    ++i;
    while (i < decl.size() && xmlSpace(decl[i])) ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) continue;
    const size_t close = decl.find(decl[i], i + 1);
    if (close == std::string_view::npos) return none;
    return {i + 1, close - i - 1};
  }
  return none;
}

// The bytes converted from the encoding `from` to UTF-8.
base::Result<std::string> convert(std::string_view data, const std::string& from, std::string_view declared) {
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return base::Unexpected(base::Errorf("unsupported encoding %q", declared));
  }
  std::string out;
  out.resize(data.size() * 2 + 16);
  char* in = const_cast<char*>(data.data());
  size_t inLeft = data.size();
  size_t done = 0;
  base::Result<std::string> result;
  while (true) {
    char* dst = out.data() + done;
    size_t outLeft = out.size() - done;
    const size_t r = iconv(cd, inLeft > 0 ? &in : nullptr, &inLeft, &dst, &outLeft);
    done = out.size() - outLeft;
    if (r != static_cast<size_t>(-1)) {
      if (inLeft == 0) break;
      continue;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ or EINVAL: a byte that is no text of this encoding, or a
    // sequence cut short by the end.
    result = base::Unexpected(base::Errorf("SVG is not valid %s text at byte %d", declared,
                                           static_cast<long long>(data.size() - inLeft)));
    break;
  }
  iconv_close(cd);
  if (!result) return result;
  out.resize(done);
  return out;
}

}  // namespace

base::Result<std::string> SVGToUTF8(std::string_view data) {
  std::string from, name;
  std::string_view body = data;
  const auto byte = [&](size_t i) { return i < data.size() ? static_cast<unsigned char>(data[i]) : 0x100u; };
  if (byte(0) == 0xFF && byte(1) == 0xFE) {
    from = name = "UTF-16LE";
    body.remove_prefix(2);
  } else if (byte(0) == 0xFE && byte(1) == 0xFF) {
    from = name = "UTF-16BE";
    body.remove_prefix(2);
  } else if (byte(0) == '<' && byte(1) == 0) {
    from = name = "UTF-16LE";
  } else if (byte(0) == 0 && byte(1) == '<') {
    from = name = "UTF-16BE";
  } else {
    std::string_view text = data;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const auto [at, len] = declaredEncoding(text);
    if (at == std::string_view::npos) return std::string(data);
    const std::string_view enc = base::TrimASCIISpace(text.substr(at, len));
    if (base::EqualFoldASCII(enc, "utf-8") || base::EqualFoldASCII(enc, "utf8")) return std::string(data);
    if (enc.empty()) return base::Unexpected(base::Errorf("unsupported encoding %q", enc));
    // Declared UTF-16 without a byte-order mark while the bytes read as
    // ASCII: the declaration is wrong and the text is read as written.
    if (base::EqualFoldASCII(enc, "utf-16")) return std::string(data);
    name = std::string(enc);
    from = name;
    // Encodings that do not keep ASCII as it is cannot have given an ASCII
    // declaration; iconv is asked for the rest.
    for (char& c : from)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (from.starts_with("UTF-16") || from.starts_with("UTF-32") || from.starts_with("UCS-") || from.starts_with("UTF-7")) {
      return base::Unexpected(base::Errorf("unsupported encoding %q", enc));
    }
  }
  base::Result<std::string> out = convert(body, from, name);
  if (!out) return out;
  // The text is UTF-8 now, and its declaration says so.
  if (const auto [at, len] = declaredEncoding(*out); at != std::string_view::npos) out->replace(at, len, "UTF-8");
  return out;
}

}  // namespace folivant::canvas
