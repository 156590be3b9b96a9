// The CSV reader: streamed through a 64 KiB buffer under a read limit of the
// size limit plus one byte, so a file that grows while it is read still
// cannot exceed the limit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/fmt.h"
#include "base/quote.h"
#include "base/regular_file.h"
#include "datasource/cell_values.h"
#include "datasource/memory_source_p.h"
#include "datasource/readers_p.h"
#include "datasource/text_decoding.h"
#include "platform/csv/csv_reader.h"
#include "safepath/safepath.h"

namespace folivant::datasource::internal {
namespace {

constexpr std::size_t kCSVBuffer = 64 * 1024;
constexpr std::string_view kBOM = "\xEF\xBB\xBF";
// Rows of the wrong length named one by one, at most; the rest are counted.
constexpr std::size_t kRowWarnings = 20;

// An open CSV file read record by record.
class csvFile {
 public:
  // Opens and checks the file, detects the separator and reads the header
  // (or the first record, without one).
  static base::Result<std::unique_ptr<csvFile>> Open(const SourceConfig& config) {
    const std::string& path = config.path;
    if (path.empty()) return base::Errorf("%w: csv source requires a file path", ErrInvalidSourceConfig);
    // Opened without blocking and refused unless a regular file: a FIFO
    // would wait for a writer, /dev/zero would be read to the size limit.
    auto opened = base::OpenRegularFile(path);
    if (!opened) {
      if (const auto* d = base::As<base::PathErrorDetail>(opened.error()); d != nullptr && d->err == EISDIR) {
        return base::Errorf("read csv: %q is a directory", path);
      }
      return base::Wrap(opened.error(), "read csv");
    }
    const int fd = *opened;
    std::unique_ptr<csvFile> f(new csvFile(path, fd));
    struct stat st;
    if (::fstat(fd, &st) != 0) return base::Wrap(base::PathError("stat", path, errno), "read csv");
    if (st.st_size > kMaxFileSize) return f->tooLarge_;

    auto decoder = textDecoder::Make(config.encoding, [raw = f.get()](char* buf, std::size_t n) {
      return raw->readSome(buf, n);
    });
    if (!decoder) return base::Errorf("%w: read csv: %v", ErrInvalidSourceConfig, decoder.error());
    f->decoder_ = std::move(*decoder);
    auto head = f->reader_.Peek(kBOM.size());
    if (!head) return f->readError(head.error());
    if (*head == kBOM) f->reader_.Discard(kBOM.size());
    auto sample = f->reader_.Peek(kCSVBuffer);
    if (!sample) return f->readError(sample.error());
    f->reader_.SetDelimiter(detectDelimiter(config.delimiter, *sample));

    auto first = f->reader_.Read(f->fields_);
    if (!first) return f->readError(first.error());
    if (!*first) {
      if (f->limitHit()) return f->tooLarge_;
      f->done_ = true;
      return f;
    }
    if (!config.hasHeader || *config.hasHeader) {
      f->columns_ = sanitizeHeaders(f->fields_);
    } else {
      for (std::size_t i = 1; i <= f->fields_.size(); ++i) f->columns_.push_back("column" + std::to_string(i));
      f->pending_ = true;  // the first record is data
    }
    return f;
  }

  ~csvFile() { ::close(fd_); }
  csvFile(const csvFile&) = delete;
  csvFile& operator=(const csvFile&) = delete;

  const std::vector<std::string>& Columns() const { return columns_; }

  // The cells of the next data row that is not blank; false at the end.
  base::Result<bool> NextRow(const std::vector<std::string>*& cells) {
    for (;;) {
      if (pending_) {
        pending_ = false;
      } else {
        if (done_) return false;
        auto more = reader_.Read(fields_);
        if (!more) return readError(more.error());
        if (!*more) {
          done_ = true;
          if (limitHit()) return tooLarge_;
          return false;
        }
      }
      if (limitHit()) return tooLarge_;
      if (isBlankRow(fields_)) continue;
      ++records_;
      if (!columns_.empty() && fields_.size() != columns_.size()) noteRowLength();
      cells = &fields_;
      return true;
    }
  }

  // A declared encoding the bytes belie, the quoted field left open to the
  // end of the file, once the reading met it, and the rows whose cells do
  // not match the header.
  std::vector<std::string> Warnings() const {
    // The open quote first: it explains the rows it took apart.
    std::vector<std::string> out;
    if (decoder_) out = decoder_->Warnings();
    if (const auto& open = reader_.UnclosedQuote()) {
      out.push_back(base::Sprintf("line %d: a quoted field is never closed, so it runs to the end of the file and "
                                  "takes in the %d lines after it (records lost)",
                                  open->line, open->linesTaken));
    }
    out.insert(out.end(), rowWarnings_.begin(), rowWarnings_.end());
    if (rowsMisfit_ > static_cast<int64_t>(rowWarnings_.size())) {
      out.push_back(base::Sprintf("and %d more rows whose cells do not match the header",
                                  rowsMisfit_ - static_cast<int64_t>(rowWarnings_.size())));
    }
    return out;
  }

 private:
  csvFile(const std::string& path, int fd)
      : path_(path),
        fd_(fd),
        tooLarge_(base::Wrap(safepath::TooLarge(path, kMaxFileSize), "read csv")),
        reader_([this](char* buf, std::size_t n) { return decoder_->Read(buf, n); }, kCSVBuffer) {}

  // The limited source: at most kMaxFileSize + 1 bytes.
  base::Result<std::size_t> readSome(char* buf, std::size_t n) {
    const uint64_t readLimit = static_cast<uint64_t>(kMaxFileSize) + 1;
    if (consumed_ >= readLimit) return std::size_t{0};
    n = static_cast<std::size_t>(std::min<uint64_t>(n, readLimit - consumed_));
    for (;;) {
      ssize_t got = ::read(fd_, buf, n);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return base::PathError("read", path_, errno);
      consumed_ += static_cast<uint64_t>(got);
      return static_cast<std::size_t>(got);
    }
  }

  // A row with fewer cells than the header reads the missing ones as empty
  // text; cells beyond the header's are dropped. Either is named, as a
  // value printed blank or a value lost.
  void noteRowLength() {
    ++rowsMisfit_;
    if (rowWarnings_.size() >= kRowWarnings) return;
    const int64_t found = static_cast<int64_t>(fields_.size()), want = static_cast<int64_t>(columns_.size());
    if (found < want) {
      constexpr int64_t kNamed = 3;
      std::string missing;
      for (int64_t i = found; i < want && i < found + kNamed; ++i) {
        missing += (missing.empty() ? "" : ", ") + base::Quote(columns_[static_cast<std::size_t>(i)]);
      }
      if (want - found > kNamed) missing += base::Sprintf(" and %d more", want - found - kNamed);
      rowWarnings_.push_back(base::Sprintf("record %d (line %d): %d cells where the header has %d, so %s %s empty",
                                           records_, reader_.Line(), found, want, missing,
                                           want - found == 1 ? "is" : "are"));
    } else {
      rowWarnings_.push_back(base::Sprintf(
          "record %d (line %d): %d cells where the header has %d, so the %d cells after the last column are dropped",
          records_, reader_.Line(), found, want, found - want));
    }
  }

  bool limitHit() const { return consumed_ > static_cast<uint64_t>(kMaxFileSize); }

  base::Error readError(const base::Error& err) const {
    if (limitHit()) return tooLarge_;
    return base::Errorf("%w: parse csv: %v", ErrInvalidSourceConfig, err);
  }

  std::string path_;
  int fd_;
  uint64_t consumed_ = 0;
  base::Error tooLarge_;
  std::unique_ptr<textDecoder> decoder_;
  platform::csv::Reader reader_;
  int64_t records_ = 0;  // data rows handed out
  int64_t rowsMisfit_ = 0;
  std::vector<std::string> rowWarnings_;
  std::vector<std::string> columns_;
  std::vector<std::string> fields_;
  bool pending_ = false;
  bool done_ = false;
};

// A CSV file's records as the batch reads them.
class csvStream final : public RecordStream {
 public:
  explicit csvStream(std::unique_ptr<csvFile> f) : file_(std::move(f)) {}
  base::Result<bool> Next(base::Record& out) override {
    const std::vector<std::string>* cells = nullptr;
    FV_ASSIGN_OR_RETURN(bool more, file_->NextRow(cells));
    if (!more) return false;
    out = tableRecord(file_->Columns(), *cells);
    return true;
  }
  std::vector<std::string> Warnings() const override { return file_->Warnings(); }

 private:
  std::unique_ptr<csvFile> file_;
};

}  // namespace

base::Result<DataSourcePtr> openCSV(const SourceConfig& config) {
  FV_ASSIGN_OR_RETURN(std::unique_ptr<csvFile> f, csvFile::Open(config));
  std::vector<base::Value> cells;
  std::size_t rows = 0;
  for (;;) {
    const std::vector<std::string>* row = nullptr;
    FV_ASSIGN_OR_RETURN(bool more, f->NextRow(row));
    if (!more) break;
    appendTextRow(*row, f->Columns().size(), cells, rows);
  }
  if (f->Columns().empty()) return DataSourcePtr(std::make_shared<MemorySource>());
  std::vector<std::string> columns = f->Columns();
  return DataSourcePtr(std::make_shared<MemorySource>(std::move(columns), std::move(cells)));
}

base::Result<std::unique_ptr<RecordStream>> streamCSV(const SourceConfig& config) {
  FV_ASSIGN_OR_RETURN(std::unique_ptr<csvFile> f, csvFile::Open(config));
  return std::unique_ptr<RecordStream>(std::make_unique<csvStream>(std::move(f)));
}

}  // namespace folivant::datasource::internal
