// Objects of large object streams read one at a time. The library parses
// every object of an object stream the first time it needs any one of them
// and keeps them all: a file holding tens of thousands of objects in one
// stream costs hundreds of megabytes to read its catalog. For reading, such
// a file is given to the library again with those objects written out as
// plain objects after its end and a cross-reference table naming every
// object, so that each is parsed only when something reads it.
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <algorithm>
#include <charconv>
#include <map>
#include <stdexcept>

#include "base/fmt.h"
#include "platform/pdf/document_p.h"

namespace folivant::platform::pdf {

namespace {

// Below this many objects in every object stream the file is read as it is.
constexpr size_t kLazyObjectStreamMin = 1000;
// An object stream decoding to more than this is read as the library reads it.
constexpr size_t kMaxObjectStreamBytes = size_t{256} << 20;

struct TooLarge : std::runtime_error {
  TooLarge() : std::runtime_error("object stream too large") {}
};

class StringSink : public Pipeline {
 public:
  StringSink() : Pipeline("object stream", nullptr) {}
  void write(unsigned char const* data, size_t len) override {
    if (len > kMaxObjectStreamBytes - out.size()) throw TooLarge();
    out.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  std::string out;
};

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

// The next unsigned integer of `s` from `at`, after white space.
std::optional<int64_t> nextInteger(std::string_view s, size_t& at) {
  while (at < s.size() && isSpace(s[at])) ++at;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data() + at, s.data() + s.size(), v);
  if (ec != std::errc() || v < 0) return std::nullopt;
  at = static_cast<size_t>(end - s.data());
  return v;
}

// Appends the objects of one object stream that the cross-reference table
// places there, as "n 0 obj ... endobj", recording where each begins.
bool appendObjects(QPDF& q, int stream, const std::map<int, int>& wanted, size_t base, std::string& tail,
                   std::map<int, std::pair<size_t, int>>& offsets) {
  QPDFObjectHandle h = q.getObjectByID(stream, 0);
  if (!h.isStream()) return false;
  QPDFObjectHandle dict = h.getDict();
  QPDFObjectHandle n = dict.getKey("/N"), first = dict.getKey("/First");
  if (!n.isInteger() || !first.isInteger() || n.getIntValue() < 0 || first.getIntValue() < 0) return false;
  StringSink sink;
  bool ok = false;
  try {
    ok = h.pipeStreamData(&sink, nullptr, 0, qpdf_dl_specialized, /*suppress_warnings=*/true);
  } catch (const std::exception&) {
    return false;
  }
  if (!ok) return false;
  const std::string_view data = sink.out;
  const auto start = static_cast<size_t>(first.getIntValue());
  if (start > data.size()) return false;
  // (offset, object number) in stream order.
  std::vector<std::pair<size_t, int>> at;
  size_t pos = 0;
  for (int64_t i = 0; i < n.getIntValue(); ++i) {
    auto num = nextInteger(data.substr(0, start), pos);
    auto off = nextInteger(data.substr(0, start), pos);
    if (!num || !off || *num > kMaxObjectNumber || *off > static_cast<int64_t>(data.size() - start)) return false;
    at.emplace_back(start + static_cast<size_t>(*off), static_cast<int>(*num));
  }
  std::vector<std::pair<size_t, int>> sorted = at;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); ++i) {
    const auto [from, num] = sorted[i];
    auto w = wanted.find(num);
    if (w == wanted.end() || offsets.contains(num)) continue;
    const size_t to = i + 1 < sorted.size() ? sorted[i + 1].first : data.size();
    offsets.emplace(num, std::pair{base + tail.size(), 0});
    tail += std::to_string(num);
    tail += " 0 obj\n";
    tail.append(data.substr(from, to - from));
    tail += "\nendobj\n";
  }
  return true;
}

// Appends `v` in decimal, with zeros before it to at least `width` digits
// (as "%0*d" would: 20,000 lines of cross-reference table through the
// general formatter cost more than the objects they name).
void appendPadded(std::string& out, int64_t v, size_t width) {
  if (v < 0) {  // a damaged table's; never in the common case
    out += base::Sprintf(width == 10 ? "%010d" : width == 5 ? "%05d" : "%d", v);
    return;
  }
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  const auto n = static_cast<size_t>(end - digits);
  if (n < width) out.append(width - n, '0');
  out.append(digits, n);
}

}  // namespace

std::shared_ptr<Document::Rep> WithLazyObjectStreams(Document::Rep& rep,
                                                     const std::function<base::Result<std::string>()>& bytes,
                                                     std::string_view name) {
  try {
    QPDF& q = *rep.qpdf;
    if (q.isEncrypted()) return nullptr;  // compressed objects are not encrypted one by one
    const std::map<QPDFObjGen, QPDFXRefEntry> xref = q.getXRefTable();
    std::map<int, std::map<int, int>> byStream;  // stream -> object -> index
    for (const auto& [og, e] : xref) {
      if (e.getType() == 2) byStream[e.getObjStreamNumber()].emplace(og.getObj(), e.getObjStreamIndex());
    }
    if (std::none_of(byStream.begin(), byStream.end(),
                     [](const auto& s) { return s.second.size() >= kLazyObjectStreamMin; })) {
      return nullptr;
    }
    std::string data = rep.data;
    if (data.empty()) {
      auto read = bytes();
      if (!read) return nullptr;
      data = std::move(*read);
    }
    // The library reads offsets from the header on; one not at the start
    // would shift them.
    if (!HeaderAtStart(data)) return nullptr;
    std::string tail = "\n";
    std::map<int, std::pair<size_t, int>> offsets;  // object -> (offset, generation)
    for (const auto& [stream, wanted] : byStream) {
      if (!appendObjects(q, stream, wanted, data.size(), tail, offsets)) return nullptr;
    }
    for (const auto& [og, e] : xref) {
      if (e.getType() != 1) continue;
      auto [it, fresh] = offsets.try_emplace(og.getObj(), static_cast<size_t>(e.getOffset()), og.getGen());
      if (!fresh && it->second.second < og.getGen()) it->second = {static_cast<size_t>(e.getOffset()), og.getGen()};
    }
    offsets.erase(0);
    const size_t xrefAt = data.size() + tail.size();
    tail += "xref\n0 1\n0000000000 65535 f\r\n";
    for (auto it = offsets.begin(); it != offsets.end();) {
      auto end = it;
      int last = it->first;
      while (std::next(end) != offsets.end() && std::next(end)->first == last + 1) {
        ++end;
        ++last;
      }
      ++end;
      appendPadded(tail, it->first, 0);
      tail += ' ';
      appendPadded(tail, int64_t{last} - it->first + 1, 0);
      tail += '\n';
      for (; it != end; ++it) {
        appendPadded(tail, static_cast<int64_t>(it->second.first), 10);
        tail += ' ';
        appendPadded(tail, it->second.second, 5);
        tail += " n\r\n";
      }
    }
    const int size = offsets.empty() ? 1 : offsets.rbegin()->first + 1;
    QPDFObjectHandle trailer = q.getTrailer();
    tail += base::Sprintf("trailer\n<< /Size %d", size);
    for (const char* key : {"/Root", "/Info", "/ID"}) {
      // Asked whether it is null, a reference would be read (and with it
      // the whole stream holding it): a reference is copied as it stands.
      QPDFObjectHandle value = trailer.getKey(key);
      if (value.isIndirect()) {
        tail += base::Sprintf(" %s %d %d R", key, value.getObjectID(), value.getGeneration());
      } else if (!value.isNull()) {
        tail += std::string(" ") + key + " " + value.unparse();
      }
    }
    tail += base::Sprintf(" >>\nstartxref\n%d\n%%%%EOF\n", static_cast<int64_t>(xrefAt));
    data += tail;
    std::string().swap(tail);

    auto lazy = std::make_shared<Document::Rep>();
    lazy->data = std::move(data);
    lazy->qpdf = NewQuietQPDF();
    const std::string description(name);
    lazy->qpdf->processMemoryFile(description.c_str(), lazy->data.data(), lazy->data.size(), nullptr);
    lazy->repairs = rep.repairs;
    return lazy;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace folivant::platform::pdf
