#include "canvas/pdfwriter/file_writer.h"

#include <charconv>
#include <cstdio>

namespace folivant::canvas::pdfwriter {
namespace {

// Bytes collected before they go to the output.
constexpr size_t kFlushBytes = size_t{1} << 16;

// "%PDF-1.7", LF, "%" and eight bytes above 127 (marking the file as
// binary for transfer programs), LF.
constexpr char kHeader[] = "%PDF-1.7\n%\xC5\xA6\xC7\x9F\xC4\x8B\xC6\xA1\n";

}  // namespace

pdfWriter::pdfWriter(Output& out) : w(out) { write(std::string_view(kHeader, sizeof kHeader - 1)); }

void pdfWriter::write(std::string_view s) {
  if (err) return;
  buf_ += s;
  pos += static_cast<int64_t>(s.size());
  if (buf_.size() >= kFlushBytes) flush();
}

void pdfWriter::flush() {
  if (err || buf_.empty()) return;
  if (auto st = w.Write(buf_); !st) err = st.error();
  buf_.clear();
}

void pdfWriter::writeVal(Value& v) {
  std::string s;
  appendVal(s, v);
  write(s);
}

void pdfWriter::writeReserved(int64_t num, Value v) {
  objOffsets[static_cast<size_t>(num - 1)] = pos;
  if (err) return;
  // Put together in the output's own buffer: an object (a page's content
  // stream with it) is not built apart first and then copied there.
  const size_t before = buf_.size();
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, num);
  buf_.append(digits, end);
  buf_ += " 0 obj\n";
  appendVal(buf_, v);
  buf_ += "\nendobj\n";
  pos += static_cast<int64_t>(buf_.size() - before);
  if (buf_.size() >= kFlushBytes) flush();
}

int64_t pdfWriter::writeObject(Value v) {
  const int64_t num = reserveObject();
  writeReserved(num, std::move(v));
  return num;
}

int64_t pdfWriter::reserveObject() {
  objOffsets.push_back(0);
  return static_cast<int64_t>(objOffsets.size());
}

void pdfWriter::finishPage() {
  if (!page) return;
  pages.push_back(page->writePage(3));
  if (page->draft) {
    written.push_back(std::move(page));
  } else {
    page.reset();
  }
}

pdfPageWriter* pdfWriter::NewPage(double width, double height) {
  finishPage();
  page = std::make_unique<pdfPageWriter>(this, width, height);
  // All later content of the page is drawn in millimetres.
  page->openContent();
  return page.get();
}

void pdfWriter::writePageTree() {
  // As writeReserved would write the dictionary (Type first, then the
  // keys in order), with the kids written as they are read rather than
  // built into one array first.
  objOffsets[2] = pos;
  write("3 0 obj\n<</Type/Pages/Count " + std::to_string(pages.size()) + "/Kids[");
  std::string refs;
  bool first = true;
  for (int64_t p : pages) {
    if (!first) refs += ' ';
    first = false;
    refs += std::to_string(p);
    refs += " 0 R";
    if (refs.size() >= 4096) {
      write(refs);
      refs.clear();
    }
  }
  refs += "]>>\nendobj\n";
  write(refs);
}

int64_t ImageObjectCache::Find(const base::Sha256Digest& digest) {
  if (auto it = recent_.find(digest); it != recent_.end()) return it->second;
  auto it = older_.find(digest);
  if (it == older_.end()) return 0;
  const int64_t object = it->second;
  Add(digest, object);  // used again: kept with the recent ones
  return object;
}

void ImageObjectCache::Add(const base::Sha256Digest& digest, int64_t object) {
  if (recent_.size() >= kGeneration) {
    older_ = std::move(recent_);
    recent_.clear();
  }
  recent_.insert_or_assign(digest, object);
}

base::Status pdfWriter::Close() {
  finishPage();
  writeFonts(*this, fonts.fontsH, false);
  writeFonts(*this, fonts.fontsV, true);
  Dict catalog;
  catalog.Set("Type", Name{"Catalog"});
  catalog.Set("Pages", Ref{3});
  writeDestinations(catalog);
  writeOutlines(catalog);
  if (!lang.empty()) catalog.Set("Lang", String{pdfText(lang)});
  Dict info = infoDict();
  WrittenEnd e;
  e.root = 1;
  e.info = 2;
  for (const auto& [key, v] : info.entries) {
    if (const String* str = std::get_if<String>(&v.v)) e.infoStrings.emplace(key, str->bytes);
  }

  writeReserved(1, std::move(catalog));
  writeReserved(2, std::move(info));
  writePageTree();

  // The cross-reference table goes out line by line through the buffer,
  // never as one text of every object's line.
  const int64_t xref = pos;
  const size_t n = objOffsets.size();
  write("xref\n0 " + std::to_string(n + 1) + "\n0000000000 65535 f \n");
  char line[32];
  for (int64_t off : objOffsets) {
    std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(off));
    write(std::string_view(line, 20));
  }
  Dict trailer;
  trailer.Set("Root", Ref{1});
  trailer.Set("Size", static_cast<int64_t>(n + 1));
  trailer.Set("Info", Ref{2});
  std::string t = "trailer\n";
  Value tv(std::move(trailer));
  appendVal(t, tv);
  t += "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  write(t);
  flush();
  if (err) return base::Unexpected(*err);
  e.bytes = pos;
  e.xref = xref;
  e.size = static_cast<int64_t>(n + 1);
  end = std::move(e);
  return base::Ok();
}

}  // namespace folivant::canvas::pdfwriter
