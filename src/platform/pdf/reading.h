// What reading a document for import hands out (see the reading block of
// Document in document.h): a page's inherited attributes, form-field
// records and raw image records, all as our own values; and `Box`, the
// page rectangle every page call uses.
//
// Thread safety: plain data; copies may be used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/pdf/object.h"

namespace folivant::platform::pdf {

// A rectangle in default user space, lower-left and upper-right corners
// (normalised so that X0 <= X1 and Y0 <= Y1).
struct Box {
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};

// The listing of form fields fails with this (by identity) when the
// document has no interactive form at all, so callers can tell "nothing
// to list" from a damaged form.
inline const base::Error ErrNoForm = base::NewSentinel("document has no form");

// Marks (as a cause) a failure while a stream's data was being decoded, as
// opposed to a failure to find the stream: the import words the two apart.
inline const base::Error ErrStreamDecode = base::NewSentinel("stream decode failed");

// The typed detail of a decode that passed its byte limit; the message is
// "decoded stream exceeds the %d byte limit". Decoding stops at limit + 1
// bytes, so the data is never held beyond that.
struct StreamLimitExceeded {
  std::size_t Limit = 0;
  std::string Error() const;
};

// The deepest chain of page-tree nodes (a page and its ancestors) that
// inherited attributes and merged resources are gathered from.
inline constexpr int kMaxPageTreeDepth = 64;

// A page as drawn: its own dictionary, with the attributes it inherits from
// the page tree resolved.
struct PageAttributes {
  Ref PageRef;  // the page object (number 0 for a direct page dictionary)
  Value Dict;   // the page dictionary as stored (indirect objects stay references)
  // Resources merged along the page tree: for each category (Font, XObject,
  // ...) the entries of every node from the page up to the root, a nearer
  // node's name winning; a category whose value is no dictionary (ProcSet)
  // is taken whole from the nearest node. Null when no node has resources.
  Value Resources;
  std::optional<Box> MediaBox;
  std::optional<Box> CropBox;
  int Rotation = 0;  // as stored (own or inherited), sign kept
};

// The kind of a form field, from its /FT and /Ff flags; Date is a text
// field whose format action formats dates (as our own exports write them).
enum class FormFieldType { Unknown = 0, Text = 1, CheckBox = 2, RadioButton = 3, PushButton = 4,
                           ComboBox = 5, ListBox = 6, Signature = 7, Date = 8 };

// The kind as the import numbers field types: 0 text (also signatures and
// unknown kinds), 1 date, 2 check box (also push buttons), 3 combo box,
// 4 list box, 5 radio button group.
int FormFieldTypeNumber(FormFieldType t);

// The largest format script of a text field read to tell a date field.
inline constexpr std::size_t kMaxFormatScriptBytes = std::size_t{64} << 10;

// One terminal form field of the document's interactive form.
struct FormFieldRecord {
  std::string Name;          // fully qualified ("a.b.c"), UTF-8
  std::string Tooltip;       // /TU, UTF-8
  std::string Value;         // /V as text (a name without its slash)
  std::string DefaultValue;  // /DV as text (a name without its slash)
  std::vector<std::string> Options;  // the /Opt choices (display texts), in order
  FormFieldType Type = FormFieldType::Unknown;
  bool Locked = false;  // the read-only flag (bit 1 of /Ff)
};

// One image XObject (or thumbnail) met on a page. The data is not read:
// decode it on demand through DecodeStream(ObjectRef, ...).
struct ImageRecord {
  std::string Name;    // the resource name ("Im1"; "Thumb" for a thumbnail)
  int Page = 0;        // 1-based
  Ref ObjectRef;       // the image stream
  // The stored encoding: "jpg" (DCT), "jp2" (JPX), "ccitt", "jbig2",
  // "flate", "lzw", "rle", "raw" (no filter) or "other".
  std::string Format;
  int Components = 0;  // colour components (1 for an image mask or Indexed)
  int BitsPerComponent = 0;
  int64_t Width = 0, Height = 0;
  int64_t Size = 0;  // the stored (encoded) data length
  bool ImageMask = false;
  bool HasMask = false;  // /SMask or /Mask present
  bool Thumbnail = false;
};

}  // namespace folivant::platform::pdf
