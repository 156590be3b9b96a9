// The PDF processing library layer (on qpdf): one document read from bytes
// or an open file, its trailer and objects as `Value`s, page boxes and
// page edits, merging, and whole-file writes (optionally optimised or
// encrypted with AES-256).
//
//   FV_ASSIGN_OR_RETURN(Document doc, Document::FromBytes(data));
//   FV_TRY(doc.Validate());
//   FV_TRY(doc.RotatePages({1, 3}, 90));
//   FV_ASSIGN_OR_RETURN(std::string out, doc.Write({}));
//
// Every call keeps its own library objects and settings; nothing is shared
// between documents except, after a merge, the read-only sources the merged
// document copies its content from (kept alive by it). Library failures
// come back as errors carrying the library's message; no library exception
// leaves this layer. Library warnings are not printed.
//
// Thread safety: one thread at a time per document (and per set of merged
// documents); different documents may be used on different threads.
#pragma once

#include <cstdint>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/pdf/object.h"
#include "platform/pdf/reading.h"

namespace folivant::platform::pdf {

struct CMYKHooks;
struct CMYKCounts;

struct FormHooks;

// The deepest nesting of arrays and dictionaries converted into a Value.
inline constexpr int kMaxValueDepth = 64;
// The largest object number a PDF may use. Files with higher numbers are
// read, but an update appended to them is refused: its new objects would need
// numbers past the limit (and past what an int holds).
inline constexpr int64_t kMaxObjectNumber = 8388607;

// Opening an encrypted document that the password given (or none) does not
// open fails with this as a cause; the message stays the library's.
inline const base::Error ErrPasswordRequired = base::NewSentinel("the PDF is protected by a password");

struct ReadOptions {
  // The password to open an encrypted document with (user or owner); empty
  // opens documents whose user password is empty.
  std::string Password;
  // Open what a viewer shows of a damaged or partly locked file, for
  // reading: a file whose trailer cannot be found gets its cross-reference
  // table rebuilt by the library's recovery; a missing or wrong /Root is
  // replaced by the catalog found among the objects; a page tree with loops
  // is read as far as it goes, each page once (the tree is rebuilt flat in
  // memory, inherited attributes pushed down to the pages); encryption that
  // covers only embedded files (strings and streams under the identity
  // filter) is set aside when no password opens it, and those files stay
  // unread. Repairs() names each repair made. Without it such files fail.
  // Objects of an object stream holding a thousand or more are then also
  // read one at a time as needed, not all at the first (the file is read
  // into memory for that).
  bool Recover = false;
};

// A page's boxes as it is displayed: its own or inherited media and crop
// boxes and its effective (own or inherited) rotation, as stored.
struct PageBoxes {
  std::optional<Box> MediaBox;
  std::optional<Box> CropBox;
  int Rotation = 0;
};

// AES-256 (revision 6) encryption of a written document. Passwords are
// used as given (UTF-8 bytes).
struct Encryption {
  std::string UserPassword;
  std::string OwnerPassword;
  bool AllowPrint = false;  // print, at full quality
  bool AllowCopy = false;   // copy and extract
  bool AllowEdit = false;   // modify, add annotations and fill forms
};

struct WriteOptions {
  // Lossless optimisation: unreferenced page resources dropped, objects
  // packed into compressed object streams, streams compressed.
  bool Optimize = false;
  // Encrypt the output. Without it an encrypted input keeps its encryption
  // and an unencrypted one is written plain.
  std::optional<Encryption> Encrypt;
};

class Document {
 public:
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // Reads a document from bytes (copied) or from an open regular file (read
  // by position through a duplicate of the descriptor, whose position is
  // left alone). `name` is only used in the library's messages.
  [[nodiscard]] static base::Result<Document> FromBytes(std::string_view data, const ReadOptions& options = {});
  [[nodiscard]] static base::Result<Document> FromFile(int fd, std::string_view name,
                                                       const ReadOptions& options = {});
  // An empty document without pages, for building merges.
  [[nodiscard]] static base::Result<Document> Empty();

  // ---- trailer and objects ----
  // The trailer's /Root reference; none when it is missing or direct.
  std::optional<Ref> RootRef() const;
  // The trailer's /Info entry as stored: a reference, a direct dictionary,
  // or none.
  std::optional<Value> InfoEntry() const;
  // The trailer's /ID array as read; none when absent.
  std::optional<Value> ID() const;
  // The trailer's /Encrypt reference (none when absent or direct).
  std::optional<Ref> EncryptRef() const;
  bool Encrypted() const;
  // What opening with ReadOptions::Recover repaired, one phrase each
  // ("the page tree has loops; each page is read once"), in order.
  const std::vector<std::string>& Repairs() const;
  // The trailer's /Size, 0 when absent.
  int64_t TrailerSize() const;
  // The highest object number in use.
  int HighestObjectNumber() const;
  // The object `ref` as a Value (indirect objects inside stay references;
  // a stream answers its dictionary). A missing object is null. Fails past
  // kMaxValueDepth.
  [[nodiscard]] base::Result<Value> Object(Ref ref) const;
  // As Object, but the library does not keep the object: where the file's
  // bytes are in memory (read from bytes, or with large object streams
  // written out), a well-formed object is parsed from them on its own each
  // time it is asked for. For walks that read many objects once (a page's
  // thousands of link annotations and their actions); anything else is
  // read as Object reads it.
  [[nodiscard]] base::Result<Value> ObjectUncached(Ref ref) const;
  // The object as its bytes write it, read as ObjectUncached reads it but
  // with the references in its dictionaries kept, not followed to leave
  // out those that lead to null (so an entry may name a missing object);
  // none where it is the library's to read (or the bytes cannot be read
  // on their own).
  std::optional<Value> ObjectAsWritten(Ref ref) const;
  // The string at `v` (a string, or a reference to one) as UTF-8 text
  // (PDFDocEncoding or UTF-16 decoded); none when it is no string.
  std::optional<std::string> TextOf(const Value& v) const;

  // The catalog is a dictionary with a page tree that can be walked.
  [[nodiscard]] base::Status Validate() const;

  // ---- pages (numbered from 1) ----
  [[nodiscard]] base::Result<int> PageCount() const;
  // PageCount's answer, read by walking the page tree through
  // ObjectAsWritten instead of the library's page list (which reads every
  // page object through the library's parser and keeps it). The leaves are
  // counted as met; /Count is not read. A tree the walk does not take as
  // plain (a node met twice, a kid that is no reference to a dictionary, a
  // /Kids that is no array, a root with a /Parent) is left to PageCount.
  [[nodiscard]] base::Result<int> PageCountWalked() const;
  [[nodiscard]] base::Result<std::vector<PageBoxes>> Pages() const;
  // Each listed page's rotation becomes (effective rotation + angle) mod 360.
  [[nodiscard]] base::Status RotatePages(const std::vector<int>& pages, int angle);
  [[nodiscard]] base::Status RemovePages(const std::vector<int>& pages);
  // The page tree becomes the listed pages in the listed order: a page
  // listed twice is there twice (the second a copy), one not listed goes.
  [[nodiscard]] base::Status CollectPages(const std::vector<int>& sequence);
  // Sets the listed pages' own crop box to exactly `box`.
  [[nodiscard]] base::Status SetCropBox(const std::vector<int>& pages, const Box& box);

  // ---- merging ----
  // Appends every page of `other`, in order, with its annotations and form
  // fields (renamed where their names clash). With a title, an outline item
  // with that title pointing at the first appended page is added at the end
  // of the outline. The printing condition goes with the pages: while this
  // document has no OutputIntents, it takes those of `other` (a merged CMYK
  // file states its condition as each of its parts did). `other` is kept
  // alive by this document.
  [[nodiscard]] base::Status AppendPages(Document& other, std::optional<std::string> outlineTitle = std::nullopt);

  // ---- reading for import (document_read.cpp, document_listing.cpp) ----
  // The catalog as a Value; fails when it is no dictionary.
  [[nodiscard]] base::Result<Value> Catalog() const;
  // `v` with references followed (a chain of at most 32); null for a
  // missing object or a failure. A stream answers its dictionary.
  Value Resolve(const Value& v) const;
  // The stream `v` names (a reference to a stream): its dictionary and its
  // reference; none for anything else.
  std::optional<std::pair<Ref, Value>> StreamOf(const Value& v) const;
  // The data of stream `ref` decoded through its filters (lossless and
  // run-length ones; undecodable filters fail). A chain that ends in
  // DCTDecode or JPXDecode is decoded up to that filter and its coded data
  // handed over (the filters before it ASCIIHex, ASCII85, Flate or
  // RunLength). Decoding stops at limit + 1 bytes: past `limit` it fails
  // with a StreamLimitExceeded detail. Decode failures carry ErrStreamDecode.
  [[nodiscard]] base::Result<std::string> DecodeStream(Ref ref, std::size_t limit) const;
  // As above, but decoding stops as soon as `want` bytes are decoded: they
  // are the result, and the data after them are never decoded (nor their
  // damage seen). Fewer bytes come back when the data end first. `want`
  // does not bound coded DCT or JPX data, which `limit` does.
  [[nodiscard]] base::Result<std::string> DecodeStream(Ref ref, std::size_t limit, std::size_t want) const;
  // The data of stream `ref` as stored, before any filter; fails past
  // `limit` bytes as DecodeStream does. With `room`, the string has room
  // for room(its /Length) bytes more, so that a caller can add them in
  // place (the /Length is a hint: a wrong one costs only the room).
  [[nodiscard]] base::Result<std::string> StoredStream(
      Ref ref, std::size_t limit, std::size_t (*room)(std::size_t) = nullptr) const;
  // The page objects in page order (number 0 for a direct page dictionary),
  // so that a destination naming a page object can be turned into a number.
  [[nodiscard]] base::Result<std::vector<Ref>> PageRefs() const;
  // Page n with its inherited attributes and merged resources.
  [[nodiscard]] base::Result<PageAttributes> PageAttributesOf(int n) const;
  // The decoded content of page n, its streams joined by a newline, bounded
  // as DecodeStream; none when the page has no /Contents. A missing or
  // wrong /Contents fails plainly, a stream that cannot be decoded (or
  // passes the limit) with ErrStreamDecode as a cause.
  [[nodiscard]] base::Result<std::optional<std::string>> PageContent(int n, std::size_t limit) const;
  // The terminal fields of the interactive form, in the form's order, each
  // fully qualified name once; ErrNoForm when the catalog has no /AcroForm.
  [[nodiscard]] base::Result<std::vector<FormFieldRecord>> FormFields() const;
  // The images of the pages in `range` ("1-3", "2", "1,4-5"): one table
  // per listed page (in the listed order), object number to record. A
  // page's images are those of its resources and, recursively, of the
  // form XObjects it uses, plus its thumbnail.
  [[nodiscard]] base::Result<std::vector<std::map<int, ImageRecord>>> RawImages(std::string_view range) const;
  // The record of the image stream `ref` under a resource name on a page;
  // fails when `ref` is no image stream.
  [[nodiscard]] base::Result<ImageRecord> ImageOf(Ref ref, std::string_view name, int page) const;

  // ---- interactive forms (forms.h, forms.cpp) ----
  // Wraps every page's content in a save/restore pair: Contents becomes
  // [opening stream "q\n", the old stream or the old array's items...,
  // closing stream "\nQ\n"], the two streams new objects shared by all
  // pages. Pages that cannot be read or have no Contents are passed over.
  // Errors: "build content stream: %w", "encode content stream: %w",
  // "register content stream: %w".
  [[nodiscard]] base::Status BalancePageContent();
  // Creates the fields of a form description (forms.h) with their widgets
  // and appearances on the pages it names, and the document's AcroForm
  // (extended when there is one). A description that cannot be read, or a
  // page it names that the document lacks, fails without a partial form
  // being kept by the caller (the document is then not to be written).
  [[nodiscard]] base::Status AddFormFields(std::string_view description, const FormHooks& hooks);

  // ---- colour conversion (cmyk.h, cmyk.cpp) ----
  // Rewrites grey and RGB colours as DeviceCMYK (see cmyk.h).
  [[nodiscard]] base::Status ConvertColorsToCMYK(const CMYKHooks& hooks, CMYKCounts& counts);
  // Replaces the catalog's OutputIntents by one intent dictionary `intent`,
  // with `profile` (CMYK ICC bytes) embedded as its DestOutputProfile when
  // given. On error the catalog stays as it was.
  [[nodiscard]] base::Status SetOutputIntent(const Value& intent, const std::optional<std::string>& profile);

  // ---- writing (whole file, only objects reachable from the trailer) ----
  [[nodiscard]] base::Result<std::string> Write(const WriteOptions& options = {});
  // Writes to an open descriptor (not closed).
  [[nodiscard]] base::Status WriteTo(int fd, const WriteOptions& options = {});

  struct Rep;

 private:
  friend class RedactionEditor;  // edits the document's own objects
  explicit Document(std::shared_ptr<Rep> rep);
  // Whether objects can be read from the bytes without the library (made
  // at the first ask; given up once the library has met damage).
  bool uncachedReader() const;
  std::shared_ptr<Rep> rep_;
};

}  // namespace folivant::platform::pdf
