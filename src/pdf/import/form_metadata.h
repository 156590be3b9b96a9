// Form round-trip metadata: an exported PDF carries the template elements
// its form fields were made from, so that importing it later can restore
// each field as the element it was. The record is compact JSON
//   {"version":1,"pages":{"<page from 1>":{"<field id>":<element>,...},...}}
// (page keys and field ids in ascending byte order, elements in the template
// file's JSON form) stored as a lower-case hexadecimal string under
// "FolivantFormLayout" in the document information dictionary, in the same
// incremental update that sets the Producer entry.
//
//   std::optional<FormRoundTripPages> pages = readFormRoundTripMetadata(&doc);
//
// The export writes the record (pdf/service/form_metadata_writer.h); this
// is the reader the import uses. It never fails: an unusable record reads
// as none.
//
// Thread safety: no state; any number of calls may run at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "models/element.h"
#include "platform/pdf/document.h"

namespace folivant::pdf {

// The information dictionary key of the record.
inline constexpr std::string_view kFormLayoutKey = "FolivantFormLayout";
// The largest stored record the reader parses.
inline constexpr std::size_t kMaxFormLayoutBytes = std::size_t{64} << 20;

// Page number text -> field id -> element.
using FormRoundTripPages = std::map<std::string, std::map<std::string, models::Element>>;

struct FormRoundTripMetadata {
  int64_t Version = 1;
  FormRoundTripPages Pages;
};

// The record's compact JSON ("version", then "pages").
std::string formRoundTripJSON(const FormRoundTripMetadata& m);
// The pages of a stored record's JSON bytes; none for damaged JSON, a
// version other than 1, or an element its reader refuses.
std::optional<FormRoundTripPages> parseFormRoundTripJSON(std::string_view json);
// The pages stored in an opened document; none when there is no document,
// no readable information dictionary, or no usable non-empty string under
// kFormLayoutKey (literal or hexadecimal).
std::optional<FormRoundTripPages> readFormRoundTripMetadata(const platform::pdf::Document* doc);

}  // namespace folivant::pdf
