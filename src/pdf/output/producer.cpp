/*
 * Adds one new version of a PDF's information dictionary to the end of the document, leaving the
 * earlier bytes as they are. planInfoUpdate chooses the object number and copies the dictionary,
 * the caller sets its keys on that copy, lastStartXRefOffset supplies the trailer's Prev, and the
 * kind of the section found there decides the form of the new one. The byte form assembles the
 * result in memory. The file form copies the input to a new file and takes its offsets from the
 * output position, so its writes must stay in order: copy, separator, object, cross-reference
 * section. Both turn away from encrypted documents before planning anything.
 */
#include "pdf/output/producer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

#include "base/files.h"
#include "base/unique_fd.h"
#include "base/version.h"
#include "platform/pdf/incremental.h"

namespace folivant::pdf {

using platform::pdf::Document;
using platform::pdf::Ref;
using platform::pdf::Value;

// The version is read anew on each call, so a document stamped under one version no longer
// compares equal in withProducerMetadata once the version changes, and then gets a further update.
std::string producerMetadata() {
  std::string v = base::Version();
  if (v.empty()) v = "0.0.0";
  return std::string(kProducerPrefix) + v;
}

namespace {

// Readers start from the newest trailer, so the entries they need to open the document are
// repeated here rather than left to the older one. Info is written as a reference even if the old
// trailer held the dictionary directly. Root, ID and Encrypt are left out when the document has
// none.
Value trailerFor(const Document& doc, const Ref& info, int64_t size, int64_t prevXRef) {
  Value t = Value::Dictionary();
  t.Set("Size", Value::Integer(size));
  if (auto root = doc.RootRef()) t.Set("Root", Value::Reference(*root));
  t.Set("Info", Value::Reference(info));
  t.Set("Prev", Value::Integer(prevXRef));
  if (auto id = doc.ID()) t.Set("ID", *id);
  if (auto enc = doc.EncryptRef()) t.Set("Encrypt", Value::Reference(*enc));
  return t;
}

}  // namespace

// The document's information dictionary (copied) and the object it will be
// written as: its own number when it has one, else the next free number.
base::Result<InfoPlan> planInfoUpdate(const Document& doc, std::string_view errPrefix) {
  // dict starts as an empty dictionary, so the paths below that find nothing to copy still leave
  // something the caller can set keys on.
  InfoPlan plan;
  std::optional<Value> entry = doc.InfoEntry();
  bool numbered = false;
  if (entry && entry->kind() == Value::Kind::Reference) {
    // The number and generation are kept, so the appended object replaces the old one for
    // everything that refers to it.
    plan.ref = entry->AsRef();
    numbered = true;
    auto obj = doc.Object(plan.ref);
    if (!obj) return base::Unexpected(base::Errorf("%s: %w", errPrefix, obj.error()));
    if (obj->kind() == Value::Kind::Dictionary) {
      plan.dict = std::move(*obj);
    } else if (!obj->IsNull()) {
      // A dangling reference reads as null: the update then supplies the
      // object. Anything else is not an information dictionary.
      return base::Unexpected(base::Errorf("%s: the information entry is not a dictionary", errPrefix));
    }
  } else if (entry && entry->kind() == Value::Kind::Dictionary) {
    // A dictionary held directly in the trailer has no number. Its contents are kept, and numbered
    // stays false so that it becomes an object of its own below.
    plan.dict = std::move(*entry);
  }
  if (!numbered) {
    // Widened before the addition: a highest number of 2147483647 gives 2147483648 here instead of
    // overflowing a 32-bit int. The check that follows also keeps the later cast back to int from
    // losing anything.
    const int64_t next = static_cast<int64_t>(doc.HighestObjectNumber()) + 1;
    if (next > platform::pdf::kMaxObjectNumber) {
      return base::Unexpected(base::Errorf("%s: object number %d is above the largest a PDF may use (%d)", errPrefix,
                                           next, platform::pdf::kMaxObjectNumber));
    }
    plan.ref = Ref{static_cast<int>(next), 0};
  }
  // The trailer's /Size comes from the file and is written again; a
  // cross-reference stream takes it as its own number.
  if (const int64_t size = infoUpdateSize(doc, plan.ref); size > platform::pdf::kMaxObjectNumber) {
    return base::Unexpected(base::Errorf("%s: object number %d is above the largest a PDF may use (%d)", errPrefix,
                                         size, platform::pdf::kMaxObjectNumber));
  }
  // Read from the copy before a caller sets its own Producer, so plan.producer holds the
  // document's text and stays empty when the key is missing.
  if (const Value* p = plan.dict.Find("Producer")) plan.producer = doc.TextOf(*p);
  return plan;
}

int64_t infoUpdateSize(const Document& doc, const Ref& ref) {
  // Size must be above each object number in use. With the dictionary as object 5 and a present
  // Size of 7 the result is max(6, 7) = 7; as a new object 12 over a Size of 12 it is 13. A zero
  // or negative Size from the file loses to Num + 1.
  return std::max<int64_t>(static_cast<int64_t>(ref.Num) + 1, doc.TrailerSize());
}

std::string appendProducerInfoUpdate(std::string_view data, const Document& doc, int num, int gen,
                                     const Value& info, int64_t size, int64_t prevXRef) {
  const Ref ref{num, gen};
  // Stays empty for empty data, where back() would be undefined. The last byte matters because a
  // line feed is needed before the object when the data doesn't end its last line.
  std::optional<char> last;
  if (!data.empty()) last = data.back();
  // The length of the data goes in because cross-reference offsets count from the start of the
  // whole document, not from the start of the update.
  const std::string tail = platform::pdf::UpdateText(data.size(), last, {{ref, info, std::nullopt}},
                                                     trailerFor(doc, ref, size, prevXRef),
                                                     previousXRefKind(data, prevXRef));
  std::string out;
  out.reserve(data.size() + 512 + tail.size());
  out.append(data);
  out.append(tail);
  return out;
}

base::Result<int64_t> lastStartXRefOffset(std::string_view data) {
  static constexpr std::string_view kKeyword = "startxref";
  // Each incremental update ends with its own startxref, so the last one leads to the newest
  // section.
  const size_t at = data.rfind(kKeyword);
  if (at == std::string_view::npos) return base::Unexpected(base::Error("read pdf metadata: missing startxref"));
  size_t i = at + kKeyword.size();
  // These six characters are the white space of PDF syntax, NUL and form feed included.
  while (i < data.size() && (data[i] == '\0' || data[i] == '\t' || data[i] == '\n' || data[i] == '\f' ||
                             data[i] == '\r' || data[i] == ' ')) {
    ++i;
  }
  // Only digits are taken. "-5" therefore yields no digits and counts as invalid, while "123abc"
  // gives 123.
  size_t j = i;
  while (j < data.size() && data[j] >= '0' && data[j] <= '9') ++j;
  if (j == i) return base::Unexpected(base::Error("read pdf metadata: invalid startxref"));
  const std::string_view digits = data.substr(i, j - i);
  int64_t v = 0;
  // The text is known to be one or more digits, so a failure here means the value doesn't fit in
  // an int64.
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) {
    const base::Error cause =
        base::Errorf("strconv.ParseInt: parsing %q: value out of range", std::string(digits));
    return base::Unexpected(base::Errorf("read pdf metadata: parse startxref: %w", cause));
  }
  return v;
}

base::Result<int64_t> lastStartXRefOffsetFile(int fd, int64_t size) {
  // A file of 200000 bytes is read from 68928 on, a shorter one than the limit in full. With size
  // 0 the loop doesn't run and the search reports a missing startxref.
  const int64_t n = std::min(size, kStartXRefTailBytes);
  const int64_t start = size - n;
  std::string tail(static_cast<size_t>(n), '\0');
  size_t done = 0;
  while (done < tail.size()) {
    // pread may return fewer bytes than asked, hence the loop, and it leaves the descriptor's own
    // offset alone.
    ssize_t r = ::pread(fd, tail.data() + done, tail.size() - done, static_cast<off_t>(start + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return base::Unexpected(base::Errorf("read PDF trailer: %w", base::Error(std::strerror(errno))));
    // The range lies within the given size, so an early end means that the file is now shorter
    // than that size.
    if (r == 0) return base::Unexpected(base::Errorf("read PDF trailer: %w", base::Error("unexpected EOF")));
    done += static_cast<size_t>(r);
  }
  // The number read is an offset in the whole file, so start is not added to it.
  FV_ASSIGN_OR_RETURN(int64_t off, lastStartXRefOffset(tail));
  return off;
}

platform::pdf::XRefKind previousXRefKind(std::string_view data, int64_t offset) {
  // The negative test comes first because the cast would turn -1 into a huge unsigned value.
  if (offset < 0 || static_cast<uint64_t>(offset) >= data.size()) return platform::pdf::XRefKind::Table;
  // substr stops at the end of the data, so an offset near the end gives fewer bytes.
  return platform::pdf::XRefKindAt(data.substr(static_cast<size_t>(offset), kXRefKindBytes));
}

base::Result<platform::pdf::XRefKind> previousXRefKindFile(int fd, int64_t offset, int64_t size) {
  if (offset < 0 || offset >= size) return platform::pdf::XRefKind::Table;
  std::string head(static_cast<size_t>(std::min<int64_t>(size - offset, kXRefKindBytes)), '\0');
  size_t done = 0;
  while (done < head.size()) {
    ssize_t r = ::pread(fd, head.data() + done, head.size() - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return base::Unexpected(base::Errorf("read PDF cross-reference: %w", base::Error(std::strerror(errno))));
    // Unlike the trailer read, an early end is accepted here, and the kind is judged from the
    // bytes that did arrive.
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  // Cuts off the NUL filling that was never overwritten, so it isn't taken for file content.
  head.resize(done);
  return platform::pdf::XRefKindAt(head);
}

base::Result<std::string> withProducerMetadata(std::string_view data, const PDFConfig& /*config*/,
                                               ProducerOutcome* outcome) {
  // Set before the first return, so it also covers empty data, an equal Producer and every error.
  if (outcome != nullptr) *outcome = ProducerOutcome::Unchanged;
  if (data.empty()) return std::string();
  auto doc = Document::FromBytes(data);
  if (!doc) return base::Unexpected(base::Errorf("read pdf metadata: %w", doc.error()));
  if (!doc->RootRef()) return base::Unexpected(base::Error("read pdf metadata: missing root object"));
  if (doc->Encrypted()) {
    if (outcome != nullptr) *outcome = ProducerOutcome::Encrypted;
    return std::string(data);
  }
  FV_ASSIGN_OR_RETURN(InfoPlan plan, planInfoUpdate(*doc, "read pdf info dictionary"));
  const std::string producer = producerMetadata();
  // The test is on the decoded text. Returning here keeps repeated runs under one version from
  // growing the document.
  if (plan.producer && *plan.producer == producer) return std::string(data);
  // Changes only the plan's copy. Title, Author and other keys were copied with it and must be
  // written again, since the new object replaces the old one whole.
  plan.dict.Set("Producer", Value::String(producer));
  FV_ASSIGN_OR_RETURN(int64_t prev, lastStartXRefOffset(data));
  // Set only after the last step that can return an error.
  if (outcome != nullptr) *outcome = ProducerOutcome::Appended;
  return appendProducerInfoUpdate(data, *doc, plan.ref.Num, plan.ref.Gen, plan.dict, infoUpdateSize(*doc, plan.ref), prev);
}

namespace {

// Compares device and inode, not path text, so a symbolic link or second hard link to the input is
// recognised. An output that doesn't exist yet makes stat fail, which counts as a different file.
bool sameFile(int fd, const std::filesystem::path& other) {
  struct stat a {}, b {};
  if (::fstat(fd, &a) != 0 || ::stat(other.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Truncates at once, so callers must rule out sameFile first. The descriptor returned is bare and
// the caller must take ownership of it.
base::Result<int> createOutput(const std::filesystem::path& output) {
  int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return base::Unexpected(base::PathError("open", output, errno));
  // The mode given to open applies only to a file it creates. This also narrows an existing file,
  // before any content is written to it.
  if (::fchmod(fd, 0600) != 0) {
    // Saved first because close may overwrite errno.
    int e = errno;
    ::close(fd);
    return base::Unexpected(base::PathError("chmod", output, e));
  }
  return fd;
}

// Copies from the input's current offset to its end, so a caller that has read from the descriptor
// must rewind it.
base::Status copyAll(int in, int out, const std::filesystem::path& input) {
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Unexpected(base::PathError("read", input, errno));
    if (n == 0) return base::Ok();
    FV_TRY(base::WriteAll(out, std::string_view(buf, static_cast<size_t>(n))));
  }
}

// The output begins empty and is written from its start without gaps, so the current offset equals
// the number of bytes written.
base::Result<int64_t> position(int fd) {
  off_t p = ::lseek(fd, 0, SEEK_CUR);
  if (p < 0) return base::Unexpected(base::Error(std::strerror(errno)));
  return static_cast<int64_t>(p);
}

const base::Error kSameFile = base::Error("the input and the output are the same file");

}  // namespace

base::Status copyPDFFile(const std::filesystem::path& input, const std::filesystem::path& output) {
  base::UniqueFd in(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return base::Unexpected(base::PathError("open", input, errno));
  // Truncating the output would otherwise empty the input first.
  if (sameFile(in.fd, output)) return base::Unexpected(kSameFile);
  FV_ASSIGN_OR_RETURN(int ofd, createOutput(output));
  base::UniqueFd out(ofd);
  return copyAll(in.fd, out.fd, input);
}

base::Status writeIntoStagedFile(const std::filesystem::path& staged, std::string_view data, mode_t mode) {
  base::UniqueFd fd(::open(staged.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
  if (fd.fd < 0) return base::Unexpected(base::PathError("open", staged, errno));
  FV_TRY(base::WriteAll(fd.fd, data));
  // fchmod isn't subject to the umask, so the file gets exactly this mode, and only after all the
  // data is written.
  if (::fchmod(fd.fd, mode) != 0) return base::Unexpected(base::PathError("chmod", staged, errno));
  // close can report a deferred write error (NFS, quotas): it counts.
  if (fd.Close() != 0) return base::Unexpected(base::PathError("close", staged, errno));
  return base::Ok();
}

base::Status appendPDFInfoUpdateFile(const std::filesystem::path& input, const std::filesystem::path& output,
                                     const PDFConfig& /*config*/, std::string_view formLayout,
                                     ProducerOutcome* outcome) {
  // Set up front and not reset on failure, so the outcome has meaning only when the returned
  // status is a success.
  if (outcome != nullptr) *outcome = ProducerOutcome::Appended;
  base::UniqueFd in(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return base::Unexpected(base::Errorf("open PDF metadata input: %w", base::PathError("open", input, errno)));
  // The descriptor is declared before the document and so outlives it.
  auto doc = Document::FromFile(in.fd, input.filename().string());
  // Read failures name what the update was for, as the in-memory writers do.
  const std::string_view readWhat = formLayout.empty() ? "read PDF metadata" : "read PDF for form round-trip metadata";
  if (!doc) return base::Unexpected(base::Errorf("%s: %w", readWhat, doc.error()));
  if (!doc->RootRef()) return base::Unexpected(base::Errorf("%s: missing root object", readWhat));
  if (doc->Encrypted()) {
    if (outcome != nullptr) *outcome = ProducerOutcome::Encrypted;
    return copyPDFFile(input, output);
  }
  FV_ASSIGN_OR_RETURN(InfoPlan plan, planInfoUpdate(*doc, "read PDF info dictionary"));
  // The present Producer isn't compared, so a second run over the output appends a second update.
  plan.dict.Set("Producer", Value::String(producerMetadata()));
  if (!formLayout.empty()) plan.dict.Set("FolivantFormLayout", Value::String(std::string(formLayout), true));
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) {
    return base::Unexpected(base::Errorf("stat PDF metadata input: %w", base::PathError("stat", input, errno)));
  }
  const int64_t size = st.st_size;
  // All that the update needs from the input's structure is gathered before the output is created,
  // so a malformed input leaves no output behind.
  FV_ASSIGN_OR_RETURN(int64_t prev, lastStartXRefOffsetFile(in.fd, size));
  FV_ASSIGN_OR_RETURN(platform::pdf::XRefKind previous, previousXRefKindFile(in.fd, prev, size));

  if (sameFile(in.fd, output)) return base::Unexpected(base::Errorf("create PDF metadata output: %w", kSameFile));
  auto created = createOutput(output);
  if (!created) return base::Unexpected(base::Errorf("create PDF metadata output: %w", created.error()));
  base::UniqueFd out(*created);
  // copyAll starts at the current offset, which parsing may have moved.
  if (::lseek(in.fd, 0, SEEK_SET) < 0) {
    return base::Unexpected(base::Errorf("rewind PDF metadata input: %w", base::Error(std::strerror(errno))));
  }
  if (auto st2 = copyAll(in.fd, out.fd, input); !st2) {
    return base::Unexpected(base::Errorf("copy PDF metadata input: %w", st2.error()));
  }
  // An empty file has no last byte, and size - 1 would be a negative offset.
  if (size > 0) {
    char last = 0;
    if (::pread(in.fd, &last, 1, static_cast<off_t>(size - 1)) != 1) {
      return base::Unexpected(base::Errorf("read PDF metadata input ending: %w", base::Error(std::strerror(errno))));
    }
    const std::string sep = platform::pdf::UpdateSeparator(last);
    if (auto w = base::WriteAll(out.fd, sep); !w) {
      return base::Unexpected(base::Errorf("separate PDF metadata update: %w", w.error()));
    }
  }
  // Taken after the separator, because the cross-reference entry must point at the object's number
  // and not at a line feed before it.
  auto objOff = position(out.fd);
  if (!objOff) return base::Unexpected(base::Errorf("locate PDF metadata update: %w", objOff.error()));
  const platform::pdf::UpdateObject object{plan.ref, plan.dict, std::nullopt};
  if (auto w = base::WriteAll(out.fd, platform::pdf::ObjectText(object)); !w) {
    return base::Unexpected(base::Errorf("write PDF metadata object: %w", w.error()));
  }
  // Serves as the new startxref value, so it is taken after the object and before the section.
  auto xrefOff = position(out.fd);
  if (!xrefOff) return base::Unexpected(base::Errorf("locate PDF metadata xref: %w", xrefOff.error()));
  const Value trailer = trailerFor(*doc, plan.ref, infoUpdateSize(*doc, plan.ref), prev);
  const std::string section = platform::pdf::SectionText(previous, {{plan.ref, static_cast<uint64_t>(*objOff)}},
                                                         trailer, static_cast<uint64_t>(*xrefOff));
  if (auto w = base::WriteAll(out.fd, section); !w) {
    return base::Unexpected(base::Errorf("write PDF metadata xref: %w", w.error()));
  }
  // Closed by hand because a failure in the destructor could not reach the caller.
  if (out.Close() != 0) return base::Unexpected(base::PathError("close", output, errno));
  return base::Ok();
}

base::Status withProducerMetadataFile(const std::filesystem::path& input, const std::filesystem::path& output,
                                      const PDFConfig& config, ProducerOutcome* outcome) {
  // The empty layout leaves out the FolivantFormLayout key and selects the "read PDF metadata"
  // wording of the errors.
  return appendPDFInfoUpdateFile(input, output, config, {}, outcome);
}

}  // namespace folivant::pdf
