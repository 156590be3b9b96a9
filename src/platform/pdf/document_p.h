// Private to the qpdf layer: the document's library objects and the
// conversions between qpdf handles and our values. Included only by this
// module's .cpp files.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/pdf/document.h"

namespace folivant::platform::pdf {

class UncachedObjects;  // document_uncached.cpp

struct Document::Rep {
  // Bytes read from memory must outlive the library object.
  std::string data;
  std::unique_ptr<QPDF> qpdf;
  // Documents whose objects this one copied (their stream data is read
  // lazily while writing).
  std::vector<std::shared_ptr<Rep>> sources;
  // What recovery repaired while opening (document_recover.cpp).
  std::vector<std::string> repairs;
  // Objects read without the library keeping them (ObjectUncached), made
  // at the first such read; null where the bytes cannot be read that way.
  std::shared_ptr<UncachedObjects> uncached;
  bool uncachedTried = false;
};

// Opening with recovery (document_recover.cpp): `opened` is the plain
// open's document, null when that failed with `first`; `bytes` gives the
// file's bytes when a second reading is needed (from memory). Answers the
// document to use, repaired where needed, or `first`.
base::Result<std::shared_ptr<Document::Rep>> RecoverOpen(const std::function<base::Result<std::string>()>& bytes,
                                                         std::string_view name, std::shared_ptr<Document::Rep> opened,
                                                         const std::optional<base::Error>& first);
// For reading: the document read again with the objects of its large
// object streams (a thousand objects or more in one) written out as plain
// objects, so that the library parses each only when it is read instead of
// a whole stream at once (document_objstm.cpp). Null when the file has no
// such stream, is encrypted, or cannot be read that way.
std::shared_ptr<Document::Rep> WithLazyObjectStreams(Document::Rep& rep,
                                                     const std::function<base::Result<std::string>()>& bytes,
                                                     std::string_view name);
// The library's exception as our error; a password failure carries
// ErrPasswordRequired as its cause.
base::Error LibraryError(const std::exception& e);

// Every library document object of ours is made after this has run once
// (see document.cpp); NewQuietQPDF makes one that keeps its warnings to
// itself.
void OrderQPDFFirstUse();
std::unique_ptr<QPDF> NewQuietQPDF();

// Runs f, turning any exception of the library (or of the standard
// library) into an error with its message.
template <class F>
auto Catch(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    return base::Unexpected(base::Error(e.what()));
  } catch (...) {
    return base::Unexpected(base::Error("unknown PDF library failure"));
  }
}

base::Result<Value> ToValue(QPDFObjectHandle h, int depth);

// The library's input over the open descriptor `fd` (taken over: closed
// with the input), read in windows by position (document_source.cpp).
std::shared_ptr<InputSource> NewFileSource(int fd, std::string name);

// A page box from its array of four finite numbers, corners put in order;
// none for any other value (document_read.cpp).
std::optional<Box> PageBoxOf(QPDFObjectHandle h);
// A page's /Rotate in degrees modulo 360, a real rounded first; 0 for
// anything but a finite number.
int PageRotationOf(QPDFObjectHandle h);

// Whole-file writes copy the trailer's keys from the file that was read and
// fill in the real /Size only where that trailer has one, so a damaged file
// without it would come out without it too (and unreadable but by repair).
// Called before every whole-file write.
void PrepareTrailerForWrite(QPDF& q);

// Shared by redaction and colour conversion (redaction.cpp).
// An inline image's dictionary text with full key and filter names.
QPDFObjectHandle ParseInlineImageDict(std::string_view dictText);
// Points the page's Contents at one new stream of `content`; the old
// streams are left to the writer, which drops them when nothing else
// reaches them (another page may share them).
void ReplacePageContentOf(QPDF& q, QPDFObjectHandle page, std::string_view content);

// Whether the file's header, in the form "%PDF-" digit "." digit, is at its
// first byte. Only then are the cross-reference offsets counted from the
// start of the bytes as we hold them: the library looks further on for a
// header it can take (after a damaged one, or after leading junk) and then
// counts every offset from there.
inline bool HeaderAtStart(std::string_view data) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return data.size() >= 8 && data.starts_with("%PDF-") && digit(data[5]) && data[6] == '.' && digit(data[7]);
}

}  // namespace folivant::platform::pdf
