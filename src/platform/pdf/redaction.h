// The edits true redaction makes to a document, on the PDF processing
// library: page content replaced, form and image copies registered under
// fresh names, annotations deleted (widgets unlinked from the form's field
// tree, references cut from the logical structure), thumbnails stripped,
// XObject entries that nothing names any more dropped, and the whole file
// written. Nothing is deleted outright: references are replaced, and the
// writer leaves out what nothing reaches, so an object still used elsewhere
// stays whole there.
//
//   FV_ASSIGN_OR_RETURN(RedactionEditor ed, RedactionEditor::FromBytes(data));
//   FV_ASSIGN_OR_RETURN(int scope, ed.PageScope(1));
//   FV_ASSIGN_OR_RETURN(std::string content, ed.PageContent(1, limit));
//   FV_TRY(ed.ReplacePageContent(1, rewritten));
//   FV_ASSIGN_OR_RETURN(std::string out, ed.Write());
//
// Resource dictionaries are named by scope numbers the editor hands out; a
// scope stays valid for the editor's life.
//
// Thread safety: one thread at a time per editor.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/pdf/document.h"
#include "platform/pdf/object.h"
#include "platform/pdf/reading.h"

namespace folivant::platform::pdf {

class RedactionEditor {
 public:
  RedactionEditor(RedactionEditor&&) noexcept;
  RedactionEditor& operator=(RedactionEditor&&) noexcept;
  ~RedactionEditor();

  // Reads the document (copied) with the library's default settings.
  [[nodiscard]] static base::Result<RedactionEditor> FromBytes(std::string_view data);
  // Edits `doc` itself, which stays readable: reads through it see the
  // edits (new names in XObject dictionaries, replaced page entries, the
  // annotations and structure entries taken out), and the objects the edits
  // add have numbers of their own. The editor keeps the document's objects
  // alive.
  [[nodiscard]] static base::Result<RedactionEditor> Edit(const Document& doc);

  [[nodiscard]] base::Result<int> PageCount() const;
  // Page n's content streams decoded and joined; empty without content.
  // Fails past `limit` bytes or when a stream does not decode.
  [[nodiscard]] base::Result<std::string> PageContent(int n, std::size_t limit);
  // The scope of page n's resources; inherited resources are first copied
  // into the page, so that additions stay the page's own.
  [[nodiscard]] base::Result<int> PageScope(int n);

  // The data of stream `ref` decoded through every filter the library
  // knows (JPEG too), within `limit` bytes.
  [[nodiscard]] base::Result<std::string> DecodeAll(Ref ref, std::size_t limit);
  // The stream `name` of the scope's XObject dictionary; none when absent.
  [[nodiscard]] std::optional<Ref> XObjectRef(int scope, std::string_view name);

  // Begins a copy of form `name` drawn with `scope`: the scope of a copy of
  // the form's resources (of `scope`'s when it has none of its own), with
  // its own XObject dictionary.
  [[nodiscard]] base::Result<int> BeginFormCopy(int scope, std::string_view name);
  // The copy with `content` (stored unencoded) and the resources of
  // `copyScope`, minus the XObject entries `content` does not name, under a
  // fresh name "<name>Rdct<n>" in the scope's XObject dictionary.
  [[nodiscard]] base::Result<std::string> FinishFormCopy(int scope, std::string_view name, int copyScope,
                                                         std::string_view content);
  // A copy of image `name` with `data` (stored unencoded), its soft mask or
  // stencil mask replaced by a copy with `maskData` when given, under a
  // fresh name in the scope's XObject dictionary.
  [[nodiscard]] base::Result<std::string> AddImageCopy(int scope, std::string_view name, std::string data,
                                                       std::optional<std::string> maskData);

  // An inline image's dictionary text (between BI and ID) as a dictionary
  // with the full key and filter names.
  [[nodiscard]] base::Result<Value> InlineImageDict(std::string_view dictText);
  // Inline image data decoded through the filters its dictionary text
  // names, within `limit` bytes.
  [[nodiscard]] base::Result<std::string> DecodeInline(std::string_view dictText, std::string_view data,
                                                       std::size_t limit);

  // Replaces page n's Contents by a new stream of `content`.
  [[nodiscard]] base::Status ReplacePageContent(int n, std::string_view content);
  // Removes the page's thumbnail.
  [[nodiscard]] base::Status StripThumbnail(int n);
  // Deletes from page n's Annots every annotation whose Rect (normalised, in
  // user space) `hit` accepts, and the pop-ups of those; widgets leave the
  // form's field tree (a field left without widgets goes too) and the XFA
  // data goes; structure references to them are cut. The number deleted.
  [[nodiscard]] base::Result<int> RemoveAnnotations(int n, const std::function<bool(const Box&)>& hit);

  // Drops /Alt and /ActualText from the structure elements (and their
  // ancestors) that hold one of the marked-content identifiers of page n.
  [[nodiscard]] base::Status DropStructureText(int n, const std::set<int>& mcids);

  // Names of the scope's `category` ("XObject", "Properties") that lost a
  // use.
  void NoteUnused(int scope, std::string_view category, const std::set<std::string>& names);
  // Drops each noted name no page drawing with the same dictionary names
  // any more (kept all when a form of the scope has no resources of its
  // own, as it draws with these).
  [[nodiscard]] base::Status DropUnusedXObjects(std::size_t limit);

  // The whole file, streams compressed.
  [[nodiscard]] base::Result<std::string> Write();

  struct Rep;

 private:
  explicit RedactionEditor(std::unique_ptr<Rep> rep);
  std::unique_ptr<Rep> rep_;
};

}  // namespace folivant::platform::pdf
