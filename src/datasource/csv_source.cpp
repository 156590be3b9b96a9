// The CSV reader: streamed through a 64 KiB buffer under a read limit of the
// size limit plus one byte, so a file that grows while it is read still
// cannot exceed the limit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "datasource/cell_values.h"
#include "datasource/readers_p.h"
#include "platform/csv/csv_reader.h"
#include "safepath/safepath.h"

namespace folivant::datasource::internal {
namespace {

constexpr std::size_t kCSVBuffer = 64 * 1024;
constexpr std::string_view kBOM = "\xEF\xBB\xBF";

class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  ~File() { ::close(fd_); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

base::Result<DataSourcePtr> openCSV(const SourceConfig& config) {
  const std::string& path = config.path;
  if (path.empty()) return base::Errorf("%w: csv source requires a file path", ErrInvalidSourceConfig);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return base::Wrap(base::PathError("open", path, errno), "read csv");
  File file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return base::Wrap(base::PathError("stat", path, errno), "read csv");
  if (S_ISDIR(st.st_mode)) return base::Errorf("read csv: %q is a directory", path);
  base::Error tooLarge = base::Wrap(safepath::TooLarge(path, kMaxFileSize), "read csv");
  if (st.st_size > kMaxFileSize) return tooLarge;

  // The limited source: at most kMaxFileSize + 1 bytes.
  uint64_t consumed = 0;
  const uint64_t readLimit = static_cast<uint64_t>(kMaxFileSize) + 1;
  platform::csv::Reader reader(
      [&](char* buf, std::size_t n) -> base::Result<std::size_t> {
        if (consumed >= readLimit) return std::size_t{0};
        n = static_cast<std::size_t>(std::min<uint64_t>(n, readLimit - consumed));
        for (;;) {
          ssize_t got = ::read(fd, buf, n);
          if (got < 0 && errno == EINTR) continue;
          if (got < 0) return base::PathError("read", path, errno);
          consumed += static_cast<uint64_t>(got);
          return static_cast<std::size_t>(got);
        }
      },
      kCSVBuffer);
  auto limitHit = [&] { return consumed > static_cast<uint64_t>(kMaxFileSize); };
  auto readError = [&](const base::Error& err) -> base::Error {
    if (limitHit()) return tooLarge;
    return base::Errorf("%w: parse csv: %v", ErrInvalidSourceConfig, err);
  };

  auto head = reader.Peek(kBOM.size());
  if (!head) return readError(head.error());
  if (*head == kBOM) reader.Discard(kBOM.size());
  auto sample = reader.Peek(kCSVBuffer);
  if (!sample) return readError(sample.error());
  reader.SetDelimiter(detectDelimiter(config.delimiter, *sample));

  std::vector<std::string> fields;
  auto first = reader.Read(fields);
  if (!first) return readError(first.error());
  if (!*first) {
    if (limitHit()) return tooLarge;
    return DataSourcePtr(std::make_shared<MemorySource>());
  }

  std::vector<std::string> columns;
  std::vector<base::Value> cells;
  std::size_t rows = 0;
  if (!config.hasHeader || *config.hasHeader) {
    columns = sanitizeHeaders(fields);
  } else {
    for (std::size_t i = 1; i <= fields.size(); ++i) columns.push_back("column" + std::to_string(i));
    appendTextRow(fields, columns.size(), cells, rows);
  }
  for (;;) {
    auto more = reader.Read(fields);
    if (!more) return readError(more.error());
    if (!*more) break;
    appendTextRow(fields, columns.size(), cells, rows);
  }
  if (limitHit()) return tooLarge;
  return DataSourcePtr(std::make_shared<MemorySource>(std::move(columns), std::move(cells)));
}

}  // namespace folivant::datasource::internal
