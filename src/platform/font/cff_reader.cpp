/*
 * Walks a CFF program from its header through a chain of tables, where a table is found either at
 * the end of the one before it or at an offset named in the Top DICT. readFontStart does the part
 * that both parseCFF and CFFGlyphNames need; they then read the charset, strings and encoding from
 * the positions it hands back. Errors travel upwards and often gain a prefix that names the table.
 * An encoding that yields no mapping, or an unreadable String INDEX in a CID-keyed font, is not an
 * error and leaves its output empty.
 */
#include "platform/font/cff_reader.h"

#include <charconv>
#include <cmath>

namespace folivant::platform::font {

namespace {

// Top DICT operators the reader consults.
constexpr int kOpFontBBox = 5, kOpCharset = 15, kOpEncoding = 16, kOpCharStrings = 17, kOpROS = 1230;

constexpr std::size_t kMaxDictOperands = 48;
constexpr std::size_t kMaxRealText = 30;
constexpr int kStandardStrings = 391;

constexpr const char* kStandardStringTable[kStandardStrings] = {
#include "platform/font/cff_standard_strings.inc"
};

// Reads a big-endian 16-bit value without a bounds check, so the caller must know that at + 1 is
// inside b. Going through uint8_t keeps a byte such as 0x87 from being sign-extended.
uint32_t readU16(std::string_view b, std::size_t at) {
  return (uint32_t{static_cast<uint8_t>(b[at])} << 8) | static_cast<uint8_t>(b[at + 1]);
}

// An offset operand: the last operand of its list, truncated to an integer.
// Values no program can hold become -1 or a value past any end.
int64_t offsetOperand(const cffDict& dict, int key) {
  auto it = dict.find(key);
  // A missing operator and an empty operand list both read as 0, and the callers give 0 a meaning
  // of its own: no charstrings, the identity charset, or no encoding.
  if (it == dict.end() || it->second.empty()) return 0;
  const double v = it->second.back();
  // The range tests come before the cast because converting a NaN or a double outside the range of
  // int64_t is undefined. 17.9 becomes 17 and -0.5 becomes 0.
  if (std::isnan(v)) return 0;
  if (v <= -1) return -1;
  if (v >= 9e15) return int64_t{9'000'000'000'000'000};
  return static_cast<int64_t>(v);
}

// The structures every reading of a program starts with: header, Name
// INDEX, Top DICT INDEX, the first Top DICT and the CharStrings INDEX.
struct FontStart {
  cffDict top;
  std::size_t topIndexEnd = 0;
  int numGlyphs = 0;
};

base::Result<FontStart> readFontStart(std::string_view program) {
  if (program.size() < 4) return base::Errorf("cff program is %d bytes", program.size());
  const int header_size = static_cast<uint8_t>(program[2]);
  if (header_size < 4 || static_cast<std::size_t>(header_size) > program.size()) {
    return base::Errorf("cff header size is %d", header_size);
  }
  auto names = readCFFIndex(program, header_size);
  if (!names) return base::Errorf("cff name index: %w", names.error());
  auto tops = readCFFIndex(program, static_cast<int64_t>(names->end));
  if (!tops) return base::Errorf("cff top dict index: %w", tops.error());
  if (tops->items.empty()) return base::Errorf("cff publishes no top dict");
  auto top = parseCFFDict(tops->items[0]);
  if (!top) return base::Errorf("cff top dict: %w", top.error());

  auto cs = top->find(kOpCharStrings);
  const int64_t cs_at = offsetOperand(*top, kOpCharStrings);
  if (cs == top->end() || cs->second.empty() || cs_at <= 0 || cs_at >= static_cast<int64_t>(program.size())) {
    return base::Errorf("cff top dict names no charstrings");
  }
  auto charstrings = readCFFIndex(program, cs_at);
  if (!charstrings) return base::Errorf("cff charstrings: %w", charstrings.error());
  const std::size_t n = charstrings->items.size();
  if (n == 0 || n >= 65536) return base::Errorf("cff declares %d glyphs", n);

  FontStart s;
  s.top = std::move(*top);
  s.topIndexEnd = tops->end;
  s.numGlyphs = static_cast<int>(n);
  return s;
}

}  // namespace

std::string_view CFFStandardString(int sid) {
  if (sid < 0 || sid >= kStandardStrings) return {};
  return kStandardStringTable[sid];
}

// The layout is a 2-byte count, a 1-byte offset size, count + 1 offsets and then the entry data.
// An entry's length is the difference between two neighbouring offsets, which is why there is one
// more offset than there are entries.
base::Result<cffIndexData> readCFFIndex(std::string_view program, int64_t offset) {
  const auto len = static_cast<int64_t>(program.size());
  if (offset < 0 || offset + 2 > len) return base::Errorf("index starts past the end of the program");
  const auto p = static_cast<std::size_t>(offset);
  cffIndexData idx;
  const uint32_t count = readU16(program, p);
  if (count == 0) {
    idx.end = p + 2;
    return idx;
  }
  if (offset + 3 > len) return base::Errorf("index declares %d entries", count);
  const uint32_t off_size = static_cast<uint8_t>(program[p + 2]);
  if (off_size < 1 || off_size > 4) return base::Errorf("index offset size is %d", off_size);
  // c + 2 + offset[i] is where entry i starts (offsets count from 1).
  const std::size_t c = p + off_size * (std::size_t{count} + 1);
  if (c + 3 > program.size()) return base::Errorf("index offsets are truncated");
  auto offset_at = [&](std::size_t i) {
    std::size_t v = 0;
    const std::size_t at = p + 3 + i * off_size;
    for (std::size_t k = 0; k < off_size; ++k) v = (v << 8) | static_cast<uint8_t>(program[at + k]);
    return v;
  };
  idx.items.reserve(count);
  std::size_t start = offset_at(0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t next = offset_at(i + 1);
    // Neighbouring offsets may be equal, which gives an empty entry, but may not go back. As next
    // is held against the end of the program before it becomes start, the substr below stays in
    // range.
    if (start < 1 || next < start || c + 2 + next > program.size()) {
      return base::Errorf("index entry %d is out of range", i);
    }
    idx.items.push_back(program.substr(c + 2 + start, next - start));
    start = next;
  }
  // The last offset points just past the data. Entries "ab" and "c" at p = 0 have the offsets 1, 3
  // and 4, so the end is 3 + 2 + 4 = 9.
  idx.end = c + 2 + start;
  return idx;
}

// Spells the number out as text, a nibble at a time with the high one first, and lets from_chars
// convert it when the end nibble F comes. The bytes E2 A2 5F give "-2.25".
base::Result<cffReal> parseCFFReal(std::string_view bytes, std::size_t offset) {
  std::string text;
  for (std::size_t i = offset; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    for (int nibble : {b >> 4, b & 0xF}) {
      switch (nibble) {
        case 0xA: text += '.'; break;
        case 0xB: text += 'E'; break;
        case 0xC: text += "E-"; break;
        case 0xD: break;  // reserved
        case 0xE: text += '-'; break;
        case 0xF: {
          double v = 0;
          const char* first = text.data();
          const char* last = text.data() + text.size();
          auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
          // from_chars reports overflow and underflow with the same code and leaves v alone, so
          // the sign of the exponent has to tell them apart: 1E-999 reads as 0, while 1E999 is an
          // error.
          if (ec == std::errc::result_out_of_range && ptr == last && text.find("E-") != std::string::npos) {
            v = 0;  // too small to represent: reads as zero
          } else if (ec != std::errc() || ptr != last) {
            return base::Errorf("dict holds an unreadable real number");
          }
          // The whole byte counts as used even when F is its high nibble, so reading resumes at a
          // byte boundary.
          return cffReal{i + 1, v};
        }
        default: text += static_cast<char>('0' + nibble); break;
      }
      if (text.size() > kMaxRealText) return base::Errorf("dict holds an over-long real number");
    }
  }
  return base::Errorf("dict ends inside a real number");
}

// Numbers collect in `operands` until an operator byte takes the whole list. Bytes 0 to 21 are
// operators, with 12 announcing a second byte; the others begin a number or are refused. Numbers
// left after the last operator are dropped.
base::Result<cffDict> parseCFFDict(std::string_view dict) {
  cffDict out;
  std::vector<double> operands;
  const std::size_t n = dict.size();
  std::size_t i = 0;
  while (i < n) {
    const auto b = static_cast<uint8_t>(dict[i]);
    if (b <= 21 && b != 12) {
      out[b] = std::move(operands);
      // A moved-from vector is valid but its content is unspecified, so it is cleared before the
      // next operator's numbers are added.
      operands.clear();
      ++i;
      continue;
    }
    if (b == 12) {
      if (i + 1 >= n) return base::Errorf("dict ends inside an operator");
      out[1200 + static_cast<uint8_t>(dict[i + 1])] = std::move(operands);
      operands.clear();
      i += 2;
      continue;
    }
    auto need = [&](std::size_t bytes) { return i + bytes <= n; };
    auto byte = [&](std::size_t k) { return static_cast<uint8_t>(dict[i + k]); };
    double v = 0;
    if (b == 28) {
      if (!need(3)) return base::Errorf("dict ends inside a number");
      v = static_cast<int16_t>(static_cast<uint16_t>((byte(1) << 8) | byte(2)));
      i += 3;
    } else if (b == 29) {
      if (!need(5)) return base::Errorf("dict ends inside a number");
      const uint32_t u = (uint32_t{byte(1)} << 24) | (uint32_t{byte(2)} << 16) | (uint32_t{byte(3)} << 8) | byte(4);
      v = static_cast<int32_t>(u);
      i += 5;
    } else if (b == 30) {
      auto r = parseCFFReal(dict, i + 1);
      if (!r) return base::Unexpected(r.error());
      v = r->value;
      i = r->next;
    } else if (b >= 32 && b <= 246) {
      v = b - 139;
      i += 1;
    } else if (b >= 247 && b <= 250) {
      if (!need(2)) return base::Errorf("dict ends inside a number");
      // One-byte numbers reach 107, so this two-byte form starts at 108: F7 00 is 108, and FA FF
      // is 3 * 256 + 255 + 108 = 1131. The next branch mirrors it for -108 to -1131.
      v = (b - 247) * 256 + byte(1) + 108;
      i += 2;
    } else if (b >= 251 && b <= 254) {
      if (!need(2)) return base::Errorf("dict ends inside a number");
      v = -(b - 251) * 256 - byte(1) - 108;
      i += 2;
    } else {
      return base::Errorf("dict uses reserved byte %d", b);
    }
    operands.push_back(v);
    if (operands.size() > kMaxDictOperands) return base::Errorf("dict operator takes more than 48 operands");
  }
  return out;
}

base::Result<std::vector<uint16_t>> parseCFFCharset(std::string_view program, int64_t offset, int glyphCount) {
  const std::size_t n = glyphCount > 0 ? static_cast<std::size_t>(glyphCount) : 0;
  std::vector<uint16_t> charset;
  if (offset <= 2 || offset >= static_cast<int64_t>(program.size())) {
    charset.resize(n);
    for (std::size_t i = 0; i < n; ++i) charset[i] = static_cast<uint16_t>(i);
    return charset;
  }
  if (n == 0) return charset;
  charset.reserve(n);
  // Glyph 0 is not stored in the data, so its entry is put in here and the tables below begin with
  // glyph 1.
  charset.push_back(0);
  const auto at = static_cast<std::size_t>(offset);
  const int format = static_cast<uint8_t>(program[at]);
  std::size_t p = at + 1;
  if (format == 0) {
    while (charset.size() < n) {
      if (p + 2 > program.size()) return base::Errorf("cff charset is truncated");
      charset.push_back(static_cast<uint16_t>(readU16(program, p)));
      p += 2;
    }
    return charset;
  }
  if (format == 1 || format == 2) {
    const std::size_t count_size = format == 1 ? 1 : 2;
    while (charset.size() < n) {
      if (p + 2 + count_size > program.size()) return base::Errorf("cff charset is truncated");
      const uint32_t first = readU16(program, p);
      const uint32_t more = format == 1 ? static_cast<uint8_t>(program[p + 2]) : readU16(program, p + 2);
      p += 2 + count_size;
      // `more` counts the glyphs after `first`, so a range yields at least one entry and the outer
      // loop always moves on. The second test cuts a range off once the charset is full: for 3
      // glyphs, a range from 10 with 9 more gives 0, 10, 11.
      for (uint32_t k = 0; k <= more && charset.size() < n; ++k) charset.push_back(static_cast<uint16_t>(first + k));
    }
    return charset;
  }
  return base::Errorf("cff charset format %d is not defined", format);
}

std::optional<std::map<uint32_t, uint16_t>> parseCFFEncoding(std::string_view program, int64_t offset,
                                                             const std::vector<uint16_t>& charset) {
  if (offset < 0 || offset >= static_cast<int64_t>(program.size())) return std::nullopt;
  const auto at = static_cast<std::size_t>(offset);
  const int format = static_cast<uint8_t>(program[at]) & 0x7F;
  const bool supplements = (static_cast<uint8_t>(program[at]) & 0x80) != 0;
  if (at + 1 >= program.size()) return std::nullopt;
  const std::size_t count = static_cast<uint8_t>(program[at + 1]);
  std::map<uint32_t, uint16_t> enc;
  std::size_t p = at + 2;
  if (format == 0) {
    for (std::size_t i = 0; i < count && p < program.size(); ++i, ++p) {
      enc[static_cast<uint8_t>(program[p])] = static_cast<uint16_t>(i + 1);
    }
  } else if (format == 1) {
    uint32_t gid = 1;
    for (std::size_t r = 0; r < count && p + 2 <= program.size(); ++r, p += 2) {
      const uint32_t first = static_cast<uint8_t>(program[p]);
      const uint32_t more = static_cast<uint8_t>(program[p + 1]);
      // Glyph numbers run on across ranges: 65 with 1 more and 250 with 6 more give glyphs 1 and
      // 2, then 3 to 9. The key is not cut to a byte, so the second range ends at code 256.
      for (uint32_t k = 0; k <= more; ++k) enc[first + k] = static_cast<uint16_t>(gid++);
    }
  } else {
    return std::nullopt;
  }
  if (supplements && p < program.size()) {
    // More codes for glyphs named by string id (a glyph drawn at two codes,
    // or every code, as some writers give them all here).
    const std::size_t n = static_cast<uint8_t>(program[p++]);
    for (std::size_t i = 0; i < n && p + 3 <= program.size(); ++i, p += 3) {
      const uint32_t code = static_cast<uint8_t>(program[p]);
      const auto sid =
          static_cast<uint16_t>(static_cast<uint8_t>(program[p + 1]) << 8 | static_cast<uint8_t>(program[p + 2]));
      // The search begins at 1, so a supplement cannot point a code at glyph 0. With an empty
      // charset no supplement takes effect. A match replaces whatever the code was mapped to
      // above.
      for (std::size_t gid = 1; gid < charset.size(); ++gid) {
        if (charset[gid] == sid) {
          enc[code] = static_cast<uint16_t>(gid);
          break;
        }
      }
    }
  }
  if (enc.empty()) return std::nullopt;
  return enc;
}

base::Result<std::vector<std::string>> CFFGlyphNames(std::string_view program) {
  FV_ASSIGN_OR_RETURN(FontStart start, readFontStart(program));
  auto strings = readCFFIndex(program, static_cast<int64_t>(start.topIndexEnd));
  if (!strings) return base::Errorf("cff string index: %w", strings.error());
  FV_ASSIGN_OR_RETURN(std::vector<uint16_t> charset,
                      parseCFFCharset(program, offsetOperand(start.top, kOpCharset), start.numGlyphs));
  std::vector<std::string> names;
  names.reserve(charset.size());
  for (uint16_t sid : charset) {
    if (sid < kStandardStrings) {
      // SIDs below 391 are standard strings and the rest count on from there, so SID 392 is the
      // second entry of the String INDEX.
      names.emplace_back(CFFStandardString(sid));
    } else if (std::size_t k = sid - kStandardStrings; k < strings->items.size()) {
      names.emplace_back(strings->items[k]);
    } else {
      names.emplace_back();
    }
  }
  return names;
}

base::Result<cffProgram> parseCFF(std::string_view program) {
  FV_ASSIGN_OR_RETURN(FontStart start, readFontStart(program));
  cffProgram out;
  out.numGlyphs = start.numGlyphs;
  out.isCID = start.top.contains(kOpROS);
  if (auto box = start.top.find(kOpFontBBox); box != start.top.end() && box->second.size() == 4) {
    for (std::size_t i = 0; i < 4; ++i) out.fontBBox[i] = box->second[i];
  }
  // Read before the names, so that a charset fault is reported in its own words and not with the
  // prefix put on errors from CFFGlyphNames.
  FV_ASSIGN_OR_RETURN(out.charset, parseCFFCharset(program, offsetOperand(start.top, kOpCharset), out.numGlyphs));
  if (out.isCID) {
    const std::vector<double>& ros = start.top.at(kOpROS);
    if (auto strings = readCFFIndex(program, static_cast<int64_t>(start.topIndexEnd)); strings && ros.size() >= 2) {
      const auto stringOf = [&](double sidValue) -> std::string {
        // Written as a negated range so that NaN is turned away too; the cast below is defined
        // only for values that the target type can hold.
        if (!(sidValue >= 0 && sidValue < 65536)) return {};
        const auto sid = static_cast<std::size_t>(sidValue);
        const auto standard = static_cast<std::size_t>(kStandardStrings);
        if (sid < standard) return std::string(CFFStandardString(static_cast<int>(sid)));
        if (sid - standard < strings->items.size()) return std::string(strings->items[sid - standard]);
        return {};
      };
      out.registry = stringOf(ros[0]);
      out.ordering = stringOf(ros[1]);
    }
    // A CID-keyed font stops here: its charset holds CIDs, not SIDs, so looking names up through
    // it would give unrelated strings.
    return out;
  }

  auto names = CFFGlyphNames(program);
  if (!names) return base::Errorf("cff glyph names: %w", names.error());
  out.names = std::move(*names);
  const int64_t enc_at = offsetOperand(start.top, kOpEncoding);
  // Encoding offsets 0 and 1 stand for predefined encodings in CFF, not for positions in the
  // program.
  if (enc_at > 1) out.encoding = parseCFFEncoding(program, enc_at, out.charset);
  return out;
}

}  // namespace folivant::platform::font
