/*
 * Reads the sheets of an xlsx workbook, a zip of XML parts, as rows of cells in display form.
 * Opening parses the relationships, the workbook, the shared strings and the styles first, because
 * the cells of a sheet refer to strings and formats by index. A part is inflated in chunks and fed
 * to an expat parser whose callbacks drive a Handler. A sheet row with content pauses that parse,
 * so rows are pulled one at a time without holding the sheet. Readers and row streams refer to
 * Workbook::Impl, which holds the tables and byte counts, so a stream must not outlive its
 * workbook.
 */
#include "platform/xlsx/workbook.h"

#include <expat.h>
#include <zip.h>

#include <cmath>
#include <map>
#include <optional>

#include "base/float_parse.h"
#include "base/fmt.h"
#include "base/number_text.h"
#include "base/utf8.h"
#include "platform/xlsx/number_format.h"

namespace folivant::platform::xlsx {
namespace {

// The namespace-aware parser puts this between URI and local name. XML 1.0 allows no such
// character in a document, so the split is unambiguous.
constexpr char kNSSep = '\x01';
// Size of one read of inflated data, and so the most by which a part can pass its limit before
// Step notices.
constexpr std::size_t kChunk = 64 * 1024;
// cellRef compares against these while it is still reading digits, which also keeps a long
// reference from overflowing its sums.
constexpr uint64_t kMaxRows = 1048576;    // the format's own limits
constexpr uint64_t kMaxColumns = 16384;
// What a kept cell and a kept row cost beside their text, for the memory budget.
constexpr uint64_t kCellCost = sizeof(std::string);
constexpr uint64_t kRowCost = sizeof(std::vector<std::string>);

// Dropping the namespace lets elements match whatever prefix or URI a file uses. A name without a
// separator has no namespace and comes back whole.
std::string_view localName(const char* name) {
  std::string_view n(name);
  std::size_t sep = n.rfind(kNSSep);
  return sep == std::string_view::npos ? n : n.substr(sep + 1);
}

// expat passes name, value, name, value and a closing null, hence the step of two. The returned
// pointer belongs to expat and is good only during the callback, so callers copy what they keep.
const char* attr(const char** attrs, std::string_view local) {
  for (int i = 0; attrs[i] != nullptr; i += 2) {
    if (localName(attrs[i]) == local) return attrs[i + 1];
  }
  return nullptr;
}

// The SAX side of one part: start, end and text callbacks; a handler stops
// the parse by setting `error`.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual void Start(std::string_view name, const char** attrs) = 0;
  virtual void End(std::string_view name) = 0;
  // expat may split one run of text over several calls, so an override has to append and not
  // assign.
  virtual void Text(std::string_view) {}
  // To be set in Start or End: the callbacks look at it right after those two.
  std::optional<base::Error> error;
  // Set by End to pause the parse after the element it ended (the reader
  // resumes it when more is asked for).
  bool pause = false;
};

// expat hands its callbacks a single pointer; this pairs the handler with the parser needed to
// stop it.
struct ParseState {
  XML_Parser parser;
  Handler* handler;
};

void XMLCALL onStart(void* ud, const XML_Char* name, const XML_Char** attrs) {
  auto* s = static_cast<ParseState*>(ud);
  s->handler->Start(localName(name), attrs);
  // XML_FALSE makes the stop final. expat may still deliver the end of an empty element such as
  // <row/>, so End can run once more with the error set.
  if (s->handler->error) XML_StopParser(s->parser, XML_FALSE);
}
void XMLCALL onEnd(void* ud, const XML_Char* name) {
  auto* s = static_cast<ParseState*>(ud);
  s->handler->End(localName(name));
  if (s->handler->error) {
    XML_StopParser(s->parser, XML_FALSE);
  } else if (s->handler->pause) {
    // Cleared before suspending, or the resumed parse would pause again at the next end tag.
    s->handler->pause = false;
    XML_StopParser(s->parser, XML_TRUE);
  }
}
void XMLCALL onText(void* ud, const XML_Char* text, int len) {
  static_cast<ParseState*>(ud)->handler->Text(std::string_view(text, static_cast<std::size_t>(len)));
}
// Documents inside a workbook have no business declaring a DTD or entities:
// refusing them rules out entity expansion attacks outright.
void XMLCALL onDoctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* s = static_cast<ParseState*>(ud);
  s->handler->error = base::Error("xlsx: a document type declaration is not allowed");
  XML_StopParser(s->parser, XML_FALSE);
}
// Entities are declared inside a document type declaration, so onDoctype normally stops the parse
// before this runs.
void XMLCALL onEntity(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                      const XML_Char*, const XML_Char*, const XML_Char*) {
  auto* s = static_cast<ParseState*>(ud);
  s->handler->error = base::Error("xlsx: an entity declaration is not allowed");
  XML_StopParser(s->parser, XML_FALSE);
}

// A missing attribute and one that is no integer give the same empty result, and the caller picks
// the default.
std::optional<int64_t> toInt(const char* s) {
  if (s == nullptr) return std::nullopt;
  auto v = base::ParseInt(s);
  if (!v) return std::nullopt;
  return *v;
}

// "AB12" -> column 27 (0-based), row 11; nullopt on malformed references.
std::optional<std::pair<uint64_t, uint64_t>> cellRef(std::string_view r) {
  uint64_t col = 0, row = 0;
  std::size_t i = 0;
  while (i < r.size() && ((r[i] >= 'A' && r[i] <= 'Z') || (r[i] >= 'a' && r[i] <= 'z'))) {
    // Letters count from 1 to 26, so that AA follows Z. For AB, A gives 1, then 1 * 26 + 2 = 28,
    // which is column 27 after the subtraction at the end. Or-ing in 0x20 folds upper case to
    // lower.
    col = col * 26 + static_cast<uint64_t>((r[i] | 0x20) - 'a' + 1);
    if (col > kMaxColumns) return std::nullopt;
    ++i;
  }
  // Both halves are required: "12" has no letters and "AB" no digits.
  if (i == 0 || i == r.size()) return std::nullopt;
  for (; i < r.size(); ++i) {
    if (r[i] < '0' || r[i] > '9') return std::nullopt;
    row = row * 10 + static_cast<uint64_t>(r[i] - '0');
    if (row > kMaxRows) return std::nullopt;
  }
  // References count rows from 1, and row - 1 would wrap around for 0.
  if (row == 0) return std::nullopt;
  return std::make_pair(col - 1, row - 1);
}

// The slash stays on, so a file name can be appended directly: xl/workbook.xml gives xl/, and a
// part at the root gives an empty string.
std::string dirOf(const std::string& part) {
  std::size_t slash = part.rfind('/');
  return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

// A relationship target resolved against the folder of its source part.
std::string resolveTarget(const std::string& baseDir, const std::string& target) {
  // A leading slash means the package root, and zip entry names are written without it. Otherwise,
  // with base xl/, worksheets/sheet1.xml becomes xl/worksheets/sheet1.xml and ../docs/a.xml
  // becomes docs/a.xml.
  std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : baseDir + target;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string piece = path.substr(start, slash - start);
    if (piece == "..") {
      // Going above the root is ignored, so the result never contains "..".
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    start = slash + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// Serves two parts: the package's relationships, read for officeDocument, and the workbook's, read
// for targets by id. Targets stay as written, since resolving them needs the folder of the source
// part, which is not known here.
class RelsHandler final : public Handler {
 public:
  void Start(std::string_view name, const char** attrs) override {
    if (name != "Relationship") return;
    const char* id = attr(attrs, "Id");
    const char* target = attr(attrs, "Target");
    const char* type = attr(attrs, "Type");
    if (id != nullptr && target != nullptr) targets[id] = target;
    // Only the ending is compared because the transitional and strict forms of the standard put
    // different URIs before it.
    if (type != nullptr && target != nullptr && std::string_view(type).ends_with("/officeDocument")) {
      officeDocument = target;
    }
  }
  void End(std::string_view) override {}
  std::map<std::string, std::string> targets;
  std::string officeDocument;
};

class WorkbookHandler final : public Handler {
 public:
  void Start(std::string_view name, const char** attrs) override {
    if (name == "workbookPr") {
      const char* d = attr(attrs, "date1904");
      // An XML boolean may be written as 1 or true. Without the attribute the 1900 system applies.
      date1904 = d != nullptr && (std::string_view(d) == "1" || std::string_view(d) == "true");
    } else if (name == "sheet") {
      const char* n = attr(attrs, "name");
      const char* id = attr(attrs, "id");  // r:id
      sheets.emplace_back(n != nullptr ? n : "", id != nullptr ? id : "");
    }
  }
  void End(std::string_view) override {}
  bool date1904 = false;
  std::vector<std::pair<std::string, std::string>> sheets;
};

// Cells refer to a string by its position, so an empty si must add an entry too, or later indexes
// would shift. Rich text splits a string over several t runs, which are joined; phonetic guides
// (rPh) are left out.
class SharedStringsHandler final : public Handler {
 public:
  explicit SharedStringsHandler(uint64_t max) : max_(max) {}
  void Start(std::string_view name, const char**) override {
    if (name == "si") {
      inSi_ = true;
      cur_.clear();
    } else if (name == "rPh") {
      ++phonetic_;
    } else if (name == "t" && inSi_ && phonetic_ == 0) {
      inT_ = true;
    }
  }
  void End(std::string_view name) override {
    if (name == "t") {
      inT_ = false;
    } else if (name == "rPh") {
      --phonetic_;
    } else if (name == "si") {
      inSi_ = false;
      // Tested before adding, so exactly max_ strings pass and the next one stops the parse.
      if (strings.size() >= max_) {
        error = base::Errorf("%w: more than %d shared strings", ErrInflateLimit, max_);
        return;
      }
      strings.push_back(std::move(cur_));
      cur_.clear();
    }
  }
  void Text(std::string_view t) override {
    if (inT_) cur_ += t;
  }
  std::vector<std::string> strings;

 private:
  uint64_t max_;
  bool inSi_ = false, inT_ = false;
  int phonetic_ = 0;
  std::string cur_;
};

// A cell's style is an index into xfNumFmt, which gives a format id, which `custom` or the
// built-in table turns into a code.
class StylesHandler final : public Handler {
 public:
  void Start(std::string_view name, const char** attrs) override {
    if (name == "numFmt") {
      auto id = toInt(attr(attrs, "numFmtId"));
      const char* code = attr(attrs, "formatCode");
      if (id && code != nullptr) custom[static_cast<int>(*id)] = code;
    } else if (name == "cellXfs") {
      // Style sheets also have xf elements under cellStyleXfs. Taking those in would shift the
      // indexes that cells use.
      inCellXfs_ = true;
    } else if (name == "xf" && inCellXfs_) {
      // An xf without a usable id still takes its place in the list, as id 0.
      xfNumFmt.push_back(static_cast<int>(toInt(attr(attrs, "numFmtId")).value_or(0)));
    }
  }
  void End(std::string_view name) override {
    if (name == "cellXfs") inCellXfs_ = false;
  }
  std::map<int, std::string> custom;
  std::vector<int> xfNumFmt;

 private:
  bool inCellXfs_ = false;
};

}  // namespace

struct Workbook::Impl {
  zip_t* zip = nullptr;
  Limits limits;
  // Inflated bytes of all parts read so far. It is never reset, so reading a sheet twice counts it
  // twice.
  uint64_t total = 0;
  uint64_t extraTotal = 0;  // the total's allowance raised by large parts
  bool date1904 = false;
  std::vector<std::string> sheetNames;
  // Parallel to sheetNames, with an empty entry where the sheet's relationship was not found.
  std::vector<std::string> sheetParts;
  std::vector<std::string> shared;
  std::map<int, std::string> customFormats;
  std::vector<int> xfNumFmt;

  ~Impl() {
    // Also runs when Open returns early. zip is null only if zip_open failed, and discarding
    // writes nothing back.
    if (zip != nullptr) zip_discard(zip);
  }

  bool has(const std::string& part) const { return zip_name_locate(zip, part.c_str(), 0) >= 0; }

  // Inflates and parses one part in a stream, counting inflated bytes.
  base::Status parse(const std::string& part, Handler& h);

  std::string formatFor(int64_t styleIndex) const {
    // A style index outside the table is no error: the empty code displays as General.
    if (styleIndex < 0 || static_cast<std::size_t>(styleIndex) >= xfNumFmt.size()) return "";
    int id = xfNumFmt[static_cast<std::size_t>(styleIndex)];
    // A code given in the file wins over the built-in one with the same id.
    if (auto it = customFormats.find(id); it != customFormats.end()) return it->second;
    return std::string(BuiltinFormat(id));
  }
};

namespace {

// One part inflated and parsed a chunk at a time, its inflated bytes counted
// against the part's and the workbook's limits. A handler may pause the
// parse (Handler::pause); the next Step resumes it.
class PartReader {
 public:
  // Touches neither zip nor parser. Open must succeed before the first Step, as file_ and parser_
  // are null until then.
  PartReader(Workbook::Impl& wb, std::string part, Handler& h)
      : wb_(wb), part_(std::move(part)), h_(h), file_(nullptr, zip_fclose), parser_(nullptr, XML_ParserFree) {}

  base::Status Open() {
    zip_int64_t index = zip_name_locate(wb_.zip, part_.c_str(), 0);
    if (index < 0) return base::Unexpected(base::Errorf("xlsx: part %q is missing", part_));
    zip_file_t* f = zip_fopen_index(wb_.zip, static_cast<zip_uint64_t>(index), 0);
    if (f == nullptr) {
      return base::Unexpected(base::Errorf("xlsx: open part %q: %s", part_, std::string(zip_strerror(wb_.zip))));
    }
    file_.reset(f);
    // A large sheet inflates past the fixed limit by the ordinary ratio of
    // XML to its deflated form; a bomb does by a thousand and more. The
    // limit grows with the part's compressed size, and the workbook's by the
    // same amount.
    zip_stat_t st;
    zip_stat_init(&st);
    // If the archive gives no compressed size, the fixed limit stays in force.
    if (zip_stat_index(wb_.zip, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_SIZE)) {
      const uint64_t ratio = wb_.limits.maxInflateRatio;
      // Comparing by division keeps the product from overflowing and caps it at
      // kMaxScaledPartBytes. At a ratio of 100, a part of 2,000,000 compressed bytes may inflate
      // to 200,000,000, if the cap is not lower. A ratio of 0 turns scaling off.
      const uint64_t scaled = ratio == 0 ? 0
                              : st.comp_size > kMaxScaledPartBytes / ratio
                                  ? kMaxScaledPartBytes
                                  : static_cast<uint64_t>(st.comp_size) * ratio;
      if (scaled > partLimit_) {
        // Only the difference is added: a part limit raised from 50 to 80 MB gives the workbook 30
        // MB more. Opening the part again adds it again, just as its bytes are counted again.
        wb_.extraTotal += scaled - partLimit_;
        partLimit_ = scaled;
      }
    }
    parser_.reset(XML_ParserCreateNS(nullptr, kNSSep));
    if (!parser_) return base::Unexpected(base::Error("xlsx: out of memory"));
    // The parser keeps the address of state_, so a reader must stay where it is once opened.
    state_ = ParseState{parser_.get(), &h_};
    XML_SetUserData(parser_.get(), &state_);
    XML_SetElementHandler(parser_.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser_.get(), onText);
    XML_SetStartDoctypeDeclHandler(parser_.get(), onDoctype);
    XML_SetEntityDeclHandler(parser_.get(), onEntity);
    XML_SetParamEntityParsing(parser_.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    buf_.assign(kChunk, '\0');
    return base::Ok();
  }

  // Parses on until the handler pauses or the next chunk is used up: true
  // once the whole part is parsed.
  base::Result<bool> Step() {
    if (finished_) return true;
    XML_Status st;
    // Input from the last chunk is still unparsed, and expat refuses new data while suspended, so
    // the parse is resumed before anything more is read.
    if (paused_) {
      paused_ = false;
      st = XML_ResumeParser(parser_.get());
    } else {
      zip_int64_t n = zip_fread(file_.get(), buf_.data(), buf_.size());
      if (n < 0) {
        return base::Errorf("xlsx: read part %q: %s", part_, std::string(zip_file_strerror(file_.get())));
      }
      // Counted before parsing, so a chunk that passes a limit never reaches the parser.
      partBytes_ += static_cast<uint64_t>(n);
      wb_.total += static_cast<uint64_t>(n);
      if (partBytes_ > partLimit_) {
        return base::Errorf("%w: part %q inflates beyond %d bytes", ErrInflateLimit, part_, partLimit_);
      }
      if (wb_.total > wb_.limits.maxTotalBytes + wb_.extraTotal) {
        return base::Errorf("%w: the workbook inflates beyond %d bytes", ErrInflateLimit,
                            wb_.limits.maxTotalBytes + wb_.extraTotal);
      }
      // The end of the part shows as a read of 0 bytes. The parser is then called once more
      // without data to learn that the document is complete, which is where it reports a truncated
      // one.
      last_ = n == 0;
      st = XML_Parse(parser_.get(), buf_.data(), static_cast<int>(n), last_ ? XML_TRUE : XML_FALSE);
    }
    if (st == XML_STATUS_ERROR) {
      // A handler's stop surfaces here as a parse error too, and its own message says more than
      // expat's.
      if (h_.error) return *h_.error;
      return base::Errorf("xlsx: part %q: %s at line %d", part_,
                          std::string(XML_ErrorString(XML_GetErrorCode(parser_.get()))),
                          static_cast<int64_t>(XML_GetCurrentLineNumber(parser_.get())));
    }
    if (st == XML_STATUS_SUSPENDED) {
      paused_ = true;
      return false;
    }
    // Also taken when a resumed parse has used up its chunk; the next Step then reads more. last_
    // keeps its value over a pause.
    if (!last_) return false;
    finished_ = true;
    // An error set in Text does not stop the parser, so it is looked for once more at the end.
    if (h_.error) return *h_.error;
    return true;
  }

 private:
  Workbook::Impl& wb_;
  std::string part_;
  Handler& h_;
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file_;
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser_;
  ParseState state_{};
  std::string buf_;
  uint64_t partBytes_ = 0;
  // Reads wb_, which works because wb_ is declared, and so initialised, before it.
  uint64_t partLimit_ = wb_.limits.maxPartBytes;
  bool paused_ = false, last_ = false, finished_ = false;
};

}  // namespace

// Runs a part to its end in one go, for handlers that collect whole tables. A pause would do no
// harm here, since the loop just takes the next Step.
base::Status Workbook::Impl::parse(const std::string& part, Handler& h) {
  PartReader reader(*this, part, h);
  FV_TRY(reader.Open());
  for (;;) {
    FV_ASSIGN_OR_RETURN(bool done, reader.Step());
    if (done) return base::Ok();
  }
}

namespace {

// The rows of a sheet as the parse meets them: each row with content is
// handed over with the number of empty rows before it (rows missing in the
// file and rows without cells), and the parse pauses there; empty rows after
// the last row with content are never handed over. Rows must come in
// ascending order, as spreadsheet programs write them.
class SheetHandler final : public Handler {
 public:
  explicit SheetHandler(const Workbook::Impl& wb) : wb_(wb) {}

  // The row handed over last: its cells and the empty rows before it.
  bool ready = false;
  // sheetRows counts this down to zero, giving out one empty row each time, before it takes
  // `cells`.
  uint64_t emptyBefore = 0;
  std::vector<Cell> cells;

  void Start(std::string_view name, const char** attrs) override {
    if (name == "row") {
      // A row without a number, or with one that is no integer, is taken to follow the last one.
      auto r = toInt(attr(attrs, "r"));
      if (r) {
        if (*r < 1 || static_cast<uint64_t>(*r) > kMaxRows) {
          error = base::Errorf("xlsx: invalid row number %d", *r);
          return;
        }
        row_ = static_cast<uint64_t>(*r - 1);
        // nextRow_ is the first row not yet ended, counted from 0, and so also the last row's
        // number counted from 1. After row 5 it is 5; another r="5" gives row_ 4 and is refused as
        // a repeat.
        if (row_ < nextRow_) {
          error = base::Errorf("xlsx: row %d comes after row %d", *r, static_cast<int64_t>(nextRow_));
          return;
        }
      } else {
        row_ = nextRow_;
      }
      cells_.clear();
      kept_ = 0;
      col_ = 0;
    } else if (name == "c") {
      const char* ref = attr(attrs, "r");
      // A cell without a reference takes the column after the previous cell, which End left in
      // col_.
      if (ref != nullptr) {
        auto rc = cellRef(ref);
        if (!rc) {
          error = base::Errorf("xlsx: invalid cell reference %q", std::string(ref));
          return;
        }
        col_ = rc->first;
      }
      const char* t = attr(attrs, "t");
      // The standard makes a cell without a type a number.
      type_ = t != nullptr ? t : "n";
      style_ = toInt(attr(attrs, "s")).value_or(0);
      // A cell may lack v or is, and would otherwise show what the previous cell left here.
      value_.clear();
      inline_.clear();
      formula_ = false;
    } else if (name == "f") {
      formula_ = true;
    } else if (name == "v") {
      inV_ = true;
    } else if (name == "is") {
      inIs_ = true;
    } else if (name == "rPh") {
      ++phonetic_;
    } else if (name == "t" && inIs_ && phonetic_ == 0) {
      inT_ = true;
    }
  }

  void End(std::string_view name) override {
    if (name == "v") {
      inV_ = false;
    } else if (name == "t") {
      inT_ = false;
    } else if (name == "rPh") {
      --phonetic_;
    } else if (name == "is") {
      inIs_ = false;
    } else if (name == "c") {
      // cellRef already bounds written references; this catches cells without one that are counted
      // past the last column.
      if (col_ >= kMaxColumns) {
        error = base::Error("xlsx: too many columns");
        return;
      }
      Cell cell = stored();
      if (!cell.text.empty() || cell.kind == Cell::Kind::kFormula) {
        if (cells_.size() <= col_) {
          // The gap before a cell is filled with empty cells and paid for: a first value in column
          // D (col_ 3) costs four. Cells without content never get here, so a blank cell with only
          // a style costs nothing.
          kept_ += (col_ + 1 - cells_.size()) * kCellCost;
          cells_.resize(col_ + 1);
        }
        kept_ += cell.text.size() + cell.value.size();
        // This bounds a single row, as kept_ starts again at each one. Workbook::Rows applies the
        // same limit to the rows together.
        if (kept_ > wb_.limits.maxSheetCellBytes) {
          error = base::Errorf("%w: the sheet's cells exceed %d bytes", ErrInflateLimit,
                               wb_.limits.maxSheetCellBytes);
          return;
        }
        cells_[col_] = std::move(cell);
      }
      ++col_;
    } else if (name == "row") {
      while (!cells_.empty() && cells_.back().text.empty() && cells_.back().kind != Cell::Kind::kFormula) {
        cells_.pop_back();
      }
      // After row 2, nextRow_ is 2; a row with r="6" has row_ 5 and adds 3, for rows 3 to 5.
      empty_ += row_ - nextRow_;  // rows missing in the file
      nextRow_ = row_ + 1;
      if (cells_.empty()) {
        ++empty_;
        return;
      }
      ready = true;
      emptyBefore = empty_;
      empty_ = 0;
      cells = std::move(cells_);
      cells_.clear();
      // There is one slot for a finished row, so the parse must stop before the next row
      // overwrites it.
      pause = true;
    }
  }

  // Both flags are off outside v and t, so indentation and formula text are dropped.
  void Text(std::string_view t) override {
    if (inV_) value_ += t;
    if (inT_) inline_ += t;
  }

 private:
  // Empty text keeps the kind of a new Cell, and End then treats the cell as having no content.
  static Cell text(Cell::Kind kind, std::string t) {
    Cell c;
    if (!t.empty()) c.kind = kind;
    c.text = std::move(t);
    return c;
  }

  Cell stored() const {
    using K = Cell::Kind;
    // A formula stored without a result. Its kind keeps End from dropping the cell, so a caller
    // can tell it from a blank.
    if (formula_ && value_.empty() && type_ != "inlineStr") {
      Cell c;
      c.kind = K::kFormula;
      return c;
    }
    if (type_ == "s") {
      auto idx = base::ParseInt(value_);
      // An index outside the string table leaves the cell blank and does not fail the sheet.
      if (!idx || *idx < 0 || static_cast<std::size_t>(*idx) >= wb_.shared.size()) return {};
      return text(K::kText, wb_.shared[static_cast<std::size_t>(*idx)]);
    }
    if (type_ == "inlineStr") return text(K::kText, inline_);
    if (type_ == "str" || type_ == "e") return text(K::kText, value_);
    // Type d stores the date as ISO 8601 text, so no serial or format is involved.
    if (type_ == "d") return text(K::kDate, value_);
    if (type_ == "b") return text(K::kBool, value_.empty() ? "" : (value_ == "1" || value_ == "true" ? "TRUE" : "FALSE"));
    if (value_.empty()) return {};
    const std::string code = wb_.formatFor(style_);
    std::optional<std::string> plain = base::PlainNumeral(base::TrimSpace(value_));
    // Rounded before parsing, so that v and the kept value both hold the 15-digit reading:
    // 0.30000000000000004 is kept as 0.3.
    if (plain) plain = RoundSignificant(*plain, kShownDigits);
    std::optional<double> v;
    if (plain) {
      if (auto parsed = base::ParseFloat(*plain)) v = *parsed;
    }
    // A value that is no number displays as it is stored, as text.
    if (!plain || !v || !std::isfinite(*v)) return text(K::kText, FormatNumber(value_, code, wb_.date1904));
    // The format decides only whether the number is a date; a date is read
    // by its serial, whatever order its format writes day and month in.
    if (IsDateFormat(code) && *v >= 0) {
      // A serial counts days and its fraction is the time of day: 45292.75 becomes 2024-01-01
      // 18:00:00, while 45292 becomes 2024-01-01. A negative number under a date format goes on
      // below as a number.
      const bool timeOfDay = *v != std::floor(*v);
      return text(K::kDate, FormatNumber(*plain, timeOfDay ? "yyyy-mm-dd hh:mm:ss" : "yyyy-mm-dd", wb_.date1904));
    }
    Cell c = text(K::kNumber, FormatNumber(value_, code, wb_.date1904));
    // text() leaves the kind unset when the format shows nothing, so it is set here in either
    // case.
    c.kind = K::kNumber;
    if (c.text.empty()) c.text = *plain;  // a format that shows nothing still holds the number
    // The value stays unscaled: 0.2567 under 0.00% has the text 25.67%, the value 0.2567 and
    // percent set. It is moved only now because the fallback above still reads it.
    c.value = std::move(*plain);
    c.percent = IsPercentFormat(code);
    return c;
  }

  const Workbook::Impl& wb_;
  uint64_t row_ = 0, nextRow_ = 0, col_ = 0;
  uint64_t empty_ = 0;  // empty rows since the last row handed over
  std::vector<Cell> cells_;
  std::string type_, value_, inline_;
  int64_t style_ = 0;
  uint64_t kept_ = 0;  // estimated memory of the row's cells
  bool inV_ = false, inIs_ = false, inT_ = false;
  bool formula_ = false;  // the cell has a formula
  int phonetic_ = 0;
};

}  // namespace

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr can destroy Impl only where its type is complete.
Workbook::~Workbook() = default;

const std::vector<std::string>& Workbook::SheetNames() const { return impl_->sheetNames; }

// The order of steps matters: the root relationships name the workbook part, and that part's
// folder and relationships locate the rest. A failure at any step returns the error, and Impl
// closes the archive.
base::Result<std::unique_ptr<Workbook>> Workbook::Open(const std::string& path, Limits limits) {
  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  int code = 0;
  impl->zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (impl->zip == nullptr) {
    if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS) return base::Error("zip: not a valid zip file");
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    // The message belongs to ze, so it is copied into err before ze is released.
    base::Error err(std::string("zip: ") + zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return err;
  }

  // The usual place, kept when the package has no root relationships or they name no main
  // document.
  std::string workbookPart = "xl/workbook.xml";
  if (impl->has("_rels/.rels")) {
    RelsHandler root;
    FV_TRY(impl->parse("_rels/.rels", root));
    if (!root.officeDocument.empty()) workbookPart = resolveTarget("", root.officeDocument);
  }
  WorkbookHandler wb;
  FV_TRY(impl->parse(workbookPart, wb));
  impl->date1904 = wb.date1904;

  // A part's relationships lie in a _rels folder beside it: xl/workbook.xml has
  // xl/_rels/workbook.xml.rels.
  std::string relsPart = dirOf(workbookPart) + "_rels/" + workbookPart.substr(dirOf(workbookPart).size()) + ".rels";
  RelsHandler rels;
  if (impl->has(relsPart)) FV_TRY(impl->parse(relsPart, rels));
  // Each sheet adds to both lists, which keeps them parallel. A sheet without a relationship is
  // still listed, and OpenRows reports it when asked for.
  for (const auto& [name, id] : wb.sheets) {
    auto it = rels.targets.find(id);
    impl->sheetNames.push_back(name);
    impl->sheetParts.push_back(it == rels.targets.end() ? "" : resolveTarget(dirOf(workbookPart), it->second));
  }

  std::string dir = dirOf(workbookPart);
  // This part and the styles are optional. Without strings, cells of type s come out blank;
  // without styles, numbers display as General.
  if (impl->has(dir + "sharedStrings.xml")) {
    SharedStringsHandler ss(limits.maxSharedStrings);
    FV_TRY(impl->parse(dir + "sharedStrings.xml", ss));
    impl->shared = std::move(ss.strings);
  }
  if (impl->has(dir + "styles.xml")) {
    StylesHandler st;
    FV_TRY(impl->parse(dir + "styles.xml", st));
    impl->customFormats = std::move(st.custom);
    impl->xfNumFmt = std::move(st.xfNumFmt);
  }
  return std::unique_ptr<Workbook>(new Workbook(std::move(impl)));
}

namespace {

class sheetRows final : public SheetRows {
 public:
  sheetRows(Workbook::Impl& wb, const std::string& part) : handler_(wb), reader_(wb, part, handler_) {}

  base::Status Open() { return reader_.Open(); }

  // Keeps the display text only, so a formula without a stored result reads as an empty string
  // here. NextCells tells the two apart.
  base::Result<bool> Next(std::vector<std::string>& out) override {
    std::vector<Cell> cells;
    FV_ASSIGN_OR_RETURN(bool more, NextCells(cells));
    out.clear();
    out.reserve(cells.size());
    for (Cell& c : cells) out.push_back(std::move(c.text));
    return more;
  }

  base::Result<bool> NextCells(std::vector<Cell>& out) override {
    for (;;) {
      if (handler_.ready) {
        // A row with two empty rows before it takes three calls: emptyBefore goes from 2 to 1 to 0
        // with an empty row each time, then the row itself follows.
        if (handler_.emptyBefore > 0) {
          --handler_.emptyBefore;
          out.clear();
          return true;
        }
        handler_.ready = false;
        out = std::move(handler_.cells);
        handler_.cells.clear();
        return true;
      }
      // Reached only when no row is waiting, so ending here loses none.
      if (done_) return false;
      auto step = reader_.Step();
      if (!step) {
        // An error is returned once and ends the stream; later calls report the end and do not
        // touch the stopped parser.
        done_ = true;
        return base::Unexpected(step.error());
      }
      done_ = *step;
    }
  }

 private:
  // Declared before reader_, which refers to it, so it is built first and destroyed last.
  SheetHandler handler_;
  PartReader reader_;
  bool done_ = false;
};

}  // namespace

// Names are compared exactly, case included, and the first match wins. Each call starts a fresh
// parse with its own handler and reader.
base::Result<std::unique_ptr<SheetRows>> Workbook::OpenRows(const std::string& sheet) {
  for (std::size_t i = 0; i < impl_->sheetNames.size(); ++i) {
    if (impl_->sheetNames[i] != sheet) continue;
    if (impl_->sheetParts[i].empty()) return base::Errorf("xlsx: sheet %q has no part", sheet);
    auto rows = std::make_unique<sheetRows>(*impl_, impl_->sheetParts[i]);
    FV_TRY(rows->Open());
    return std::unique_ptr<SheetRows>(std::move(rows));
  }
  return base::Error(base::Sprintf("sheet %s does not exist", sheet), {ErrSheetNotFound});
}

base::Result<std::vector<std::vector<std::string>>> Workbook::Rows(const std::string& sheet) {
  FV_ASSIGN_OR_RETURN(std::unique_ptr<SheetRows> stream, OpenRows(sheet));
  std::vector<std::vector<std::string>> rows;
  uint64_t kept = 0;  // estimated memory of the rows kept
  std::vector<std::string> row;
  for (;;) {
    FV_ASSIGN_OR_RETURN(bool more, stream->Next(row));
    if (!more) return rows;
    // Empty rows cost kRowCost too: a lone value in row 1,000,000 brings 999,999 empty rows along,
    // and they count against the budget.
    kept += kRowCost + row.size() * kCellCost;
    for (const std::string& cell : row) kept += cell.size();
    if (kept > impl_->limits.maxSheetCellBytes) {
      return base::Errorf("%w: the sheet's cells exceed %d bytes", ErrInflateLimit, impl_->limits.maxSheetCellBytes);
    }
    rows.push_back(std::move(row));
    row.clear();
  }
}

}  // namespace folivant::platform::xlsx
