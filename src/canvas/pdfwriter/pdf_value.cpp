#include "canvas/pdfwriter/pdf_value.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <stdexcept>

#include <zlib.h>

#include "base/fault.h"
#include "base/pdf_string.h"
#include "canvas/geom/format.h"

namespace folivant::canvas::pdfwriter {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool nameNeedsEscape(unsigned char c) {
  if (c < 0x21 || c > 0x7E) return true;
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']':
    case '{': case '}': case '/': case '%': case '#':
      return true;
    default:
      return false;
  }
}

// Values whose byte form begins with a delimiter need no space after a key.
bool startsWithDelimiter(const Value& v) {
  return v.As<Name>() || v.As<Filter>() || v.As<String>() || v.As<Array>() || v.As<Dict>() ||
         v.As<Stream>();
}

void appendInt(std::string& out, int64_t i) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, i);
  (void)ec;
  out.append(buf, end);
}

void appendDict(std::string& out, Dict& d);

// The filters to apply, first applied first.
std::vector<std::string> filtersOf(const Dict& d) {
  std::vector<std::string> out;
  const Value* f = d.Find("Filter");
  if (f == nullptr) return out;
  if (const Filter* one = f->As<Filter>()) {
    out.push_back(one->v);
  } else if (const Array* many = f->As<Array>()) {
    for (auto it = many->items.rbegin(); it != many->items.rend(); ++it) {
      if (const Filter* e = it->As<Filter>()) out.push_back(e->v);
    }
  }
  return out;
}

void appendStream(std::string& out, Stream& s) {
  // Encoded data (a deflated page or image) is written without a copy.
  std::string filtered;
  const std::string* bytes = &s.data;
  if (!s.encoded) {
    for (const std::string& f : filtersOf(s.dict)) {
      if (f == "FlateDecode") {
        filtered = flateEncode(*bytes);
      } else if (f == "ASCII85Decode") {
        filtered = ascii85Encode(*bytes);
      } else {
        // Other filters (DCTDecode) arrive already encoded.
        continue;
      }
      bytes = &filtered;
    }
  }
  const std::string& data = *bytes;
  s.dict.Set("Length", static_cast<int64_t>(data.size()));
  appendDict(out, s.dict);
  out += "stream\n";
  out += data;
  out += "\nendstream\n";
}

void appendEntry(std::string& out, const std::string& key, Value& v) {
  appendName(out, key);
  if (!startsWithDelimiter(v)) out += ' ';
  appendVal(out, v);
}

void appendDict(std::string& out, Dict& d) {
  out += "<<";
  auto type = d.entries.find("Type");
  if (type != d.entries.end()) appendEntry(out, type->first, type->second);
  auto sub = d.entries.find("Subtype");
  if (sub != d.entries.end()) appendEntry(out, sub->first, sub->second);
  for (auto& [key, v] : d.entries) {
    if (key == "Type" || key == "Subtype") continue;
    appendEntry(out, key, v);
  }
  out += ">>";
}

}  // namespace

Dict& Dict::Set(std::string_view key, Value v) {
  auto at = entries.lower_bound(key);
  if (at != entries.end() && at->first == key) {
    at->second = std::move(v);
  } else {
    entries.emplace_hint(at, std::string(key), std::move(v));
  }
  return *this;
}

Value* Dict::Find(std::string_view key) {
  auto it = entries.find(key);
  return it == entries.end() ? nullptr : &it->second;
}

const Value* Dict::Find(std::string_view key) const {
  auto it = entries.find(key);
  return it == entries.end() ? nullptr : &it->second;
}

Array Reals(std::initializer_list<double> values) {
  Array a;
  a.items.reserve(values.size());
  for (double v : values) a.items.emplace_back(Real{v});
  return a;
}

void appendName(std::string& out, std::string_view name) {
  out += '/';
  // The stretches between escaped bytes appended whole: a dictionary's keys
  // and a page's resource names escape nothing.
  size_t from = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (!nameNeedsEscape(c)) continue;
    out.append(name.data() + from, i - from);
    const char escaped[3] = {'#', kHex[c >> 4], kHex[c & 15]};
    out.append(escaped, 3);
    from = i + 1;
  }
  out.append(name.data() + from, name.size() - from);
}

void appendString(std::string& out, std::string_view bytes) {
  out += '(';
  base::AppendPDFStringBytes(out, bytes, base::PDFControlEscapes::LineEnds);
  out += ')';
}

void appendVal(std::string& out, Value& v) {
  struct Visitor {
    std::string& out;
    void operator()(const Name& n) { appendName(out, n.v); }
    void operator()(const Filter& f) { appendName(out, f.v); }
    void operator()(const Ref& r) {
      appendInt(out, r.num);
      out += " 0 R";
    }
    void operator()(Array& a) {
      out += '[';
      for (size_t i = 0; i < a.items.size(); ++i) {
        if (i > 0) out += ' ';
        appendVal(out, a.items[i]);
      }
      out += ']';
    }
    void operator()(Dict& d) { appendDict(out, d); }
    void operator()(Stream& s) { appendStream(out, s); }
    void operator()(const String& s) { appendString(out, s.bytes); }
    void operator()(int64_t i) { appendInt(out, i); }
    void operator()(const Real& r) { AppendDec(out, r.v); }
    void operator()(bool b) { out += b ? "true" : "false"; }
  };
  std::visit(Visitor{out}, v.v);
}

namespace {

// A zlib stream of one level, made once per thread and reset for each use:
// making one allocates and clears about 270 KB, more work than deflating a
// page's content stream, and fresh memory on every call. A reset stream
// gives the bytes a new one gives.
struct deflater {
  z_stream z{};
  bool ready = false;
  deflater() = default;
  deflater(const deflater&) = delete;
  deflater& operator=(const deflater&) = delete;
  ~deflater() {
    if (ready) deflateEnd(&z);
  }
};

// Output room kept by a thread between streams, bytes: a page's content
// and images need far less.
constexpr size_t kKeptRoom = size_t{1} << 20;

std::string deflateAt(std::string_view data, int level) {
  thread_local std::array<deflater, 10> streams;  // by level
  deflater& d = streams.at(static_cast<size_t>(level));
  const int init = d.ready ? deflateReset(&d.z) : deflateInit(&d.z, level);
  if (init != Z_OK) base::Panic("PDF: zlib compression failed");
  d.ready = true;
  // The room compressBound asks for, in a buffer of the thread's that is
  // kept between calls: its bytes are written by deflate before they are
  // read, so it is neither allocated nor cleared for every stream.
  thread_local std::unique_ptr<char[]> room;
  thread_local size_t roomSize = 0;
  const size_t bound = compressBound(static_cast<uLong>(data.size()));
  if (roomSize < bound) {
    room = std::make_unique_for_overwrite<char[]>(bound);
    roomSize = bound;
  }
  const std::string_view out(room.get(), bound);
  d.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  d.z.next_out = reinterpret_cast<Bytef*>(room.get());
  d.z.avail_in = 0;
  d.z.avail_out = 0;
  // In pieces zlib's counts can hold, as compress2 does.
  constexpr size_t kMax = static_cast<uInt>(-1);
  size_t inLeft = data.size(), outLeft = out.size();
  int rc = Z_OK;
  do {
    if (d.z.avail_out == 0) {
      d.z.avail_out = static_cast<uInt>(std::min(outLeft, kMax));
      outLeft -= d.z.avail_out;
    }
    if (d.z.avail_in == 0) {
      d.z.avail_in = static_cast<uInt>(std::min(inLeft, kMax));
      inLeft -= d.z.avail_in;
    }
    rc = deflate(&d.z, inLeft > 0 ? Z_NO_FLUSH : Z_FINISH);
  } while (rc == Z_OK);
  // compressBound makes room for any input; anything else is memory.
  if (rc != Z_STREAM_END) base::Panic("PDF: zlib compression failed");
  // Returned at its own size: the room compressBound asked for is about the
  // input's size, and a page's streams wait, deflated, for the pages before
  // theirs to be written.
  std::string encoded(out.data(), static_cast<size_t>(d.z.next_out - reinterpret_cast<Bytef*>(room.get())));
  // A rare large stream does not keep its room for the thread's life.
  if (roomSize > kKeptRoom) {
    room.reset();
    roomSize = 0;
  }
  return encoded;
}

}  // namespace

std::string flateEncode(std::string_view data) { return deflateAt(data, 6); }

std::string flateEncodeContent(std::string_view data) { return deflateAt(data, kContentFlateLevel); }

std::string flateEncodeRows(std::string_view data) { return deflateAt(data, 3); }

std::string ascii85Encode(std::string_view data) {
  std::string out;
  out.reserve(data.size() / 4 * 5 + 7);
  size_t i = 0;
  for (; i + 4 <= data.size(); i += 4) {
    const uint32_t v = (uint32_t{static_cast<unsigned char>(data[i])} << 24) |
                       (uint32_t{static_cast<unsigned char>(data[i + 1])} << 16) |
                       (uint32_t{static_cast<unsigned char>(data[i + 2])} << 8) |
                       uint32_t{static_cast<unsigned char>(data[i + 3])};
    if (v == 0) {
      out += 'z';
      continue;
    }
    char group[5];
    uint32_t x = v;
    for (int k = 4; k >= 0; --k) {
      group[k] = static_cast<char>('!' + x % 85);
      x /= 85;
    }
    out.append(group, 5);
  }
  if (const size_t rest = data.size() - i; rest > 0) {
    // A final partial group: padded with zeros, written with rest + 1 digits.
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      v <<= 8;
      if (k < rest) v |= static_cast<unsigned char>(data[i + k]);
    }
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    out.append(group, rest + 1);
  }
  out += "~>";
  return out;
}

}  // namespace folivant::canvas::pdfwriter
