// A reader of XLSX workbooks: the sheet list and the rows of a sheet, each
// cell by what it stores (Cell: shared and inline strings, booleans, errors,
// numbers, and dates, which are numbers whose number format shows a date, in
// the 1900 or 1904 date system) together with its text as the workbook
// displays it (numbers through their number formats; see number_format.h
// for the supported formats).
//
// Every XML part is inflated and parsed in a stream (expat, DTDs and
// entity declarations refused), and the inflated bytes are bounded per part
// and in total, as is the number of shared strings, so a small archive cannot
// make the reader use unbounded memory or time.
//
// Thread safety: a Workbook is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace folivant::platform::xlsx {

// Inflated bytes of one XML part, of all parts read from one workbook,
// shared strings accepted, and the memory the cells of one sheet may hold
// (estimated as text bytes plus a fixed cost per cell and per row; for rows
// read one at a time, the memory of one row).
inline constexpr uint64_t kMaxPartBytes = 64ull << 20;
inline constexpr uint64_t kMaxTotalBytes = 256ull << 20;
inline constexpr uint64_t kMaxSharedStrings = 4'000'000;
inline constexpr uint64_t kMaxSheetCellBytes = 128ull << 20;

// A part may also inflate to kMaxInflateRatio times its compressed size
// (the workbook's limit then grows by the difference), up to
// kMaxScaledPartBytes: ordinary sheet XML deflates by 5 to 30 times, a
// deflate bomb by a thousand.
inline constexpr uint64_t kMaxInflateRatio = 200;
inline constexpr uint64_t kMaxScaledPartBytes = 8ull << 30;

// A part or the workbook inflates past its limit (tested with Is).
inline const base::Error ErrInflateLimit = base::NewSentinel("xlsx: inflated size limit exceeded");
// The named sheet is not in the workbook.
inline const base::Error ErrSheetNotFound = base::NewSentinel("sheet does not exist");

struct Limits {
  uint64_t maxPartBytes = kMaxPartBytes;
  uint64_t maxTotalBytes = kMaxTotalBytes;
  uint64_t maxSharedStrings = kMaxSharedStrings;
  uint64_t maxSheetCellBytes = kMaxSheetCellBytes;
  uint64_t maxInflateRatio = kMaxInflateRatio;  // 0: the fixed limits alone
};

// One cell: what it stores and how the workbook displays it.
struct Cell {
  // kFormula: a formula whose result the file does not hold (written by a
  // program that leaves the computing to the spreadsheet); its text is empty.
  enum class Kind : uint8_t { kEmpty, kText, kNumber, kDate, kBool, kFormula };
  Kind kind = Kind::kEmpty;
  // kText: the string (an error cell's code, "#DIV/0!", too); kNumber: the
  // number through its number format ("1,234" under #,##0); kDate: the
  // date, "yyyy-MM-dd", with " HH:mm:ss" when it has a time of day; kBool:
  // "TRUE" or "FALSE".
  std::string text;
  // kNumber: the value in plain fixed-point digits ("1234.56", "0.0012"),
  // at the 15 significant digits a spreadsheet shows and computes with (a
  // stored 87.364999999999995 is 87.365), never rounded by its format.
  std::string value;
  // kNumber: the format shows the number as a percentage ("19%" for 0.19).
  bool percent = false;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The rows of one sheet read as they are asked for (Workbook::OpenRows):
// the sheet's XML is parsed only as far as the row asked for, so the rows
// are never all held. The workbook must outlive it; one thread at a time.
class SheetRows {
 public:
  virtual ~SheetRows() = default;
  // The next row into `out`, as Rows gives them: true, or false after the
  // last row. A row's cells are bounded by Limits::maxSheetCellBytes. After
  // an error the reading is over.
  [[nodiscard]] virtual base::Result<bool> Next(std::vector<std::string>& out) = 0;
  // The same row as cells (Cell); a row read either way is read.
  [[nodiscard]] virtual base::Result<bool> NextCells(std::vector<Cell>& out) = 0;
};

class Workbook {
 public:
  // Opens the archive and reads the workbook, its relationships, shared
  // strings and styles. Fails for a file that is not a workbook.
  [[nodiscard]] static base::Result<std::unique_ptr<Workbook>> Open(const std::string& path,
                                                                    Limits limits = {});
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  // Sheet names in workbook order.
  const std::vector<std::string>& SheetNames() const;

  // The rows of the named sheet, each cell's displayed text (Cell::text):
  // rows in order from the first row (rows
  // missing in the file are empty), each up to its last non-empty cell;
  // trailing empty rows are left out. Rows must come in ascending order in
  // the file, as spreadsheet programs write them (a row numbered at or below
  // an earlier one is an error). Errors: ErrSheetNotFound, the limits,
  // malformed XML.
  [[nodiscard]] base::Result<std::vector<std::vector<std::string>>> Rows(const std::string& sheet);
  // The same rows read one at a time (see SheetRows).
  [[nodiscard]] base::Result<std::unique_ptr<SheetRows>> OpenRows(const std::string& sheet);

  struct Impl;

 private:
  explicit Workbook(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace folivant::platform::xlsx
