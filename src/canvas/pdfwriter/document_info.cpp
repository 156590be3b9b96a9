// The information dictionary: Producer, CreationDate and the caller's texts.
//
// Texts with a byte above 127 are read as UTF-8 (an invalid byte as U+FFFD)
// and stored as UTF-16BE with the byte-order mark FE FF, which every reader
// takes as a Unicode text string; plain ASCII stays as it is.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/rfc3339.h"
#include "base/utf8.h"
#include "canvas/pdfwriter/file_writer.h"

namespace folivant::canvas::pdfwriter {

std::string pdfText(std::string_view s) {
  bool ascii = true;
  for (unsigned char c : s) {
    if (c > 127) {
      ascii = false;
      break;
    }
  }
  if (ascii) return std::string(s);
  std::string out = "\xFE\xFF";
  auto unit = [&out](uint32_t u) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  };
  for (char32_t r : base::DecodeUTF8(s)) {
    const uint32_t c = static_cast<uint32_t>(r);
    if (c > 0xFFFF) {
      const uint32_t v = c - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

std::string creationDate(int year, int month, int day, int hour, int minute, int second,
                         int offsetSeconds) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d", year, month, day, hour, minute,
                second);
  std::string s = buf;
  if (offsetSeconds == 0) return s + "Z";
  const char sign = offsetSeconds < 0 ? '-' : '+';
  const int minutes = std::abs(offsetSeconds) / 60;
  std::snprintf(buf, sizeof buf, "%c%02d'%02d'", sign, minutes / 60, minutes % 60);
  return s + buf;
}

std::string creationDateNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  return creationDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                      tm.tm_sec, base::LocalOffsetSeconds(now));
}

Dict pdfWriter::infoDict() const {
  Dict d;
  d.Set("Producer", String{producer.empty() ? std::string(kProducer) : producer});
  d.Set("CreationDate", String{creationDateNow()});
  const std::pair<const char*, const std::string*> texts[] = {
      {"Title", &title}, {"Subject", &subject}, {"Keywords", &keywords},
      {"Author", &author}, {"Creator", &creator}};
  for (const auto& [key, text] : texts) {
    if (!text->empty()) d.Set(key, String{pdfText(*text)});
  }
  for (const auto& [key, bytes] : infoStrings) d.Set(key, String{bytes});
  return d;
}

}  // namespace folivant::canvas::pdfwriter
