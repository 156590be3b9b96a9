// Helpers for the writer's tests: write a document to memory and pick
// objects and content streams out of the bytes.
#pragma once

#include <functional>
#include <string>

#include "canvas/pdfwriter/pdf.h"

namespace folivant::canvas::pdfwriter::testing {

// The bytes between "N 0 obj\n" and "\nendobj\n" of object n; "" when missing.
inline std::string Object(const std::string& file, int n) {
  const std::string head = "\n" + std::to_string(n) + " 0 obj\n";
  const size_t at = file.find(head);
  if (at == std::string::npos) return "";
  const size_t start = at + head.size();
  const size_t end = file.find("\nendobj\n", start);
  return end == std::string::npos ? "" : file.substr(start, end - start);
}

// The raw stream data of a stream object's text.
inline std::string StreamData(const std::string& object) {
  const size_t s = object.find("stream\n");
  const size_t e = object.rfind("\nendstream");
  if (s == std::string::npos || e == std::string::npos) return "";
  return object.substr(s + 7, e - s - 7);
}

// A one-page A4 document without compression, drawn by draw; the bytes.
inline std::string Document(const std::function<void(PDF&)>& draw, double w = 210,
                            double h = 297) {
  StringOutput out;
  Options o;
  o.Compress = false;
  PDF pdf(out, &o, w, h);
  draw(pdf);
  (void)pdf.Close();
  return out.Take();
}

// The content stream of the first page (object 4) of an uncompressed file.
inline std::string Content(const std::string& file) { return StreamData(Object(file, 4)); }

// The content stream of the first page: the object its /Contents names
// (fonts and images may be written before it).
inline std::string FirstPageContent(const std::string& doc) {
  const size_t at = doc.find("/Contents ");
  if (at == std::string::npos) return "";
  return StreamData(Object(doc, std::stoi(doc.substr(at + 10))));
}

// The file with its creation date blanked, for comparing two files written a
// clock tick apart.
inline std::string MaskCreationDate(std::string doc) {
  const std::string key = "/CreationDate(D:";
  for (size_t at = doc.find(key); at != std::string::npos; at = doc.find(key, at + 1)) {
    for (size_t i = at + key.size(); i < doc.size() && doc[i] != ')'; ++i) doc[i] = '0';
  }
  return doc;
}

// A literal with embedded NUL bytes.
template <size_t N>
std::string B(const char (&s)[N]) {
  return std::string(s, N - 1);
}

// The closed rectangle from (x0, y0) to (x1, y1), counter-clockwise.
inline Path Rect(double x0, double y0, double x1, double y1) {
  Path p;
  p.MoveTo(x0, y0);
  p.LineTo(x1, y0);
  p.LineTo(x1, y1);
  p.LineTo(x0, y1);
  p.Close();
  return p;
}

}  // namespace folivant::canvas::pdfwriter::testing
