/*
 * Reads zip archives through libzip, either from a section of an open file or from bytes in
 * memory. Both ways build a libzip source and pass it to openSource; the resulting handle belongs
 * to the Archive, which describes entries and opens them by index. An Entry reads through its
 * Archive's handle, so it has to be read while the Archive lives. libzip's failures come back as
 * base::Error with a lower-case first letter.
 */
#include "platform/zip/zip_reader.h"

#include <unistd.h>
#include <zip.h>

#include <cstdio>

namespace folivant::platform::zip {
namespace {

// The text belongs to the error object, so it is copied, and callers must do this before
// zip_error_fini.
std::string errorText(zip_error_t* err) {
  const char* s = zip_error_strerror(err);
  return s ? std::string(s) : std::string("zip error");
}

// libzip's texts start with a capital ("Not a zip archive"); ours continue a
// sentence after "...: ".
std::string lowerFirst(std::string s) {
  // A second capital marks an abbreviation, which stays as it is: "CRC error" is kept, while "Not
  // a zip archive" becomes "not a zip archive".
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z')) {
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  }
  return s;
}

}  // namespace

struct Entry::Rep {
  zip_file_t* file = nullptr;
  ~Rep() {
    if (file) zip_fclose(file);
  }
};

Entry::Entry(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}
// Defaulted here, where Rep is complete, because destroying a unique_ptr needs the full type.
Entry::Entry(Entry&&) noexcept = default;
Entry& Entry::operator=(Entry&&) noexcept = default;
Entry::~Entry() = default;

// May return fewer bytes than asked for, and 0 at the end of the entry. libzip compares the
// checksum when it reaches the end, so a damaged entry can fail after earlier reads have already
// delivered data.
base::Result<std::size_t> Entry::Read(char* buf, std::size_t n) {
  zip_int64_t got = zip_fread(rep_->file, buf, n);
  if (got < 0) return base::Error(lowerFirst(errorText(zip_file_get_error(rep_->file))));
  return static_cast<std::size_t>(got);
}

struct Archive::Rep {
  zip_t* za = nullptr;
  ~Rep() {
    // Discarding closes the archive without writing anything back, unlike zip_close.
    if (za) zip_discard(za);
  }
};

Archive::Archive(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

namespace {

// Takes over `src` in both outcomes: on success the archive owns it, on failure it is freed here,
// since libzip leaves it to the caller. Callers must not free it again.
base::Result<zip_t*> openSource(zip_source_t* src) {
  zip_error_t err;
  zip_error_init(&err);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (za == nullptr) {
    std::string msg = lowerFirst(errorText(&err));
    zip_error_fini(&err);
    zip_source_free(src);
    return base::Error(msg);
  }
  zip_error_fini(&err);
  return za;
}

}  // namespace

base::Result<Archive> Archive::OpenFile(int fd, uint64_t offset, uint64_t length) {
  // The length is cast to a signed type below, where a larger value would turn negative.
  if (length > static_cast<uint64_t>(INT64_MAX)) return base::Error("zip: section too large");
  // libzip reads a length of 0 as "to the end of the file", and opens an
  // empty source as a new, empty archive; no bytes is no archive.
  if (length == 0) return base::Error("not a zip archive");
  // The stream closes its descriptor when the source is freed, so it gets a duplicate and the
  // caller keeps `fd`. The two share one file position, so reading the archive moves it for `fd`
  // as well.
  int copy = dup(fd);
  if (copy < 0) return base::Error("zip: cannot duplicate file descriptor");
  FILE* f = fdopen(copy, "rb");
  if (f == nullptr) {
    close(copy);
    return base::Error("zip: cannot open file stream");
  }
  zip_error_t err;
  zip_error_init(&err);
  // The source owns f from here on.
  zip_source_t* src =
      zip_source_filep_create(f, offset, static_cast<zip_int64_t>(length), &err);
  if (src == nullptr) {
    std::string msg = lowerFirst(errorText(&err));
    zip_error_fini(&err);
    // Without a source nothing else owns the stream; closing it closes the duplicate too.
    fclose(f);
    return base::Error(msg);
  }
  zip_error_fini(&err);
  FV_ASSIGN_OR_RETURN(zip_t * za, openSource(src));
  auto rep = std::make_unique<Rep>();
  rep->za = za;
  return Archive(std::move(rep));
}

// The 0 passed to libzip means the bytes are neither copied nor freed, so `data` must outlive the
// Archive and its entries.
base::Result<Archive> Archive::OpenMemory(std::string_view data) {
  if (data.empty()) return base::Error("not a zip archive");
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, &err);
  if (src == nullptr) {
    std::string msg = lowerFirst(errorText(&err));
    zip_error_fini(&err);
    return base::Error(msg);
  }
  zip_error_fini(&err);
  FV_ASSIGN_OR_RETURN(zip_t * za, openSource(src));
  auto rep = std::make_unique<Rep>();
  rep->za = za;
  return Archive(std::move(rep));
}

std::size_t Archive::Count() const {
  zip_int64_t n = zip_get_num_entries(rep_->za, 0);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

base::Result<EntryInfo> Archive::Stat(std::size_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  // The raw flag returns the name's bytes as stored, without conversion to UTF-8.
  if (zip_stat_index(rep_->za, index, ZIP_FL_ENC_RAW, &st) != 0) {
    return base::Error(lowerFirst(errorText(zip_get_error(rep_->za))));
  }
  EntryInfo info;
  // libzip marks which fields it could fill; the others keep the defaults of EntryInfo.
  if (st.valid & ZIP_STAT_NAME) info.name = st.name;
  if (st.valid & ZIP_STAT_SIZE) info.size = st.size;
  if (st.valid & ZIP_STAT_COMP_SIZE) info.compressed = st.comp_size;
  if (st.valid & ZIP_STAT_COMP_METHOD) info.method = st.comp_method;
  if (st.valid & ZIP_STAT_CRC) info.crc = st.crc;
  // Zip marks a directory by a trailing slash, as in "docs/". The empty test comes first because
  // back() needs at least one character.
  info.directory = !info.name.empty() && info.name.back() == '/';
  return info;
}

base::Result<Entry> Archive::Open(std::size_t index) {
  zip_file_t* f = zip_fopen_index(rep_->za, index, 0);
  if (f == nullptr) return base::Error(lowerFirst(errorText(zip_get_error(rep_->za))));
  auto rep = std::make_unique<Entry::Rep>();
  rep->file = f;
  return Entry(std::move(rep));
}

}  // namespace folivant::platform::zip
