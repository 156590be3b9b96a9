/*
 * Turns raw file bytes into UTF-8 on demand, either checking them and passing them through or
 * converting them with iconv. The first Read settles which, since a byte order mark can still
 * switch an undeclared encoding to UTF-16; later calls go straight to passUTF8 or convert. Both
 * take their input through fill, which keeps the unconsumed bytes in in_ together with their file
 * offset, while convert serves from a second buffer that refill renews. Line and offset counters
 * live across calls, so errors and warnings can name a place in the file.
 */
#include "datasource/text_decoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/fmt.h"
#include "base/utf8.h"

namespace folivant::datasource::internal {
namespace {

constexpr std::size_t kRawChunk = 64 * 1024;
// Converted text made per conversion call and held until handed out.
constexpr std::size_t kOutChunk = 64 * 1024;
constexpr std::string_view kNotUTF8 =
    "not UTF-8 (name the file's encoding in the source: \"encoding\": \"windows-1252\", ...)";

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for negative values, which a plain char above 0x7F
  // can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isUTF8Name(std::string_view name) {
  const std::string n = lower(name);
  return n.empty() || n == "utf-8" || n == "utf8";
}

// ISO-8859-1 under the names iconv knows it by.
bool isLatin1Name(std::string_view name) {
  std::string n;
  for (char c : lower(name)) {
    // Separators are dropped before comparing: "ISO_8859-1" becomes "iso88591" and matches, while
    // "ISO-8859-15" becomes "iso885915" and does not.
    if (c != '-' && c != '_' && c != ' ') n += c;
  }
  return n == "iso88591" || n == "latin1" || n == "l1" || n == "cp819" || n == "ibm819" || n == "iso885911987" ||
         n == "isoir100";
}

}  // namespace

textDecoder::textDecoder(ReadFn raw, std::string encoding) : raw_(std::move(raw)), encoding_(std::move(encoding)) {}

textDecoder::~textDecoder() {
  if (iconv_ != nullptr) ::iconv_close(static_cast<iconv_t>(iconv_));
}

base::Result<std::unique_ptr<textDecoder>> textDecoder::Make(std::string_view encoding, ReadFn raw) {
  std::unique_ptr<textDecoder> d(new textDecoder(std::move(raw), isUTF8Name(encoding) ? "" : std::string(encoding)));
  if (!d->encoding_.empty()) {
    iconv_t cd = ::iconv_open("UTF-8", d->encoding_.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return base::Errorf("unknown encoding %q", encoding);
    // Stored only after the check, so when the open fails the destructor finds null and does not
    // close an invalid handle.
    d->iconv_ = cd;
    d->latin1_ = isLatin1Name(d->encoding_);
  }
  return d;
}

base::Result<bool> textDecoder::fill() {
  if (eof_) return false;
  // Moves the unconsumed tail to the front: with inPos_ at 65534 of 65536 bytes, 2 remain,
  // inOffset_ grows by 65534 and new bytes land from index 2. Pointers into in_ do not survive
  // this call.
  if (inPos_ > 0) {
    in_.erase(0, inPos_);
    inOffset_ += inPos_;
    inPos_ = 0;
  }
  const std::size_t have = in_.size();
  in_.resize(have + kRawChunk);
  auto got = raw_(in_.data() + have, kRawChunk);
  if (!got) {
    // Takes back the room just added, or its zero bytes would count as file content.
    in_.resize(have);
    return base::Unexpected(got.error());
  }
  in_.resize(have + *got);
  if (*got == 0) eof_ = true;
  return *got > 0;
}

base::Error textDecoder::badByte(uint64_t offset, unsigned char b, std::string_view what) const {
  return base::Errorf("line %d, byte %d: 0x%02X is %s", lines_, static_cast<int64_t>(offset), static_cast<int>(b),
                      what);
}

// The converting path counts in the UTF-8 output, because in UTF-16 input a 0x0A byte may be half
// of another character.
void textDecoder::countLines(std::string_view s) { lines_ += std::count(s.begin(), s.end(), '\n'); }

base::Result<std::size_t> textDecoder::Read(char* buf, std::size_t n) {
  if (!started_) {
    started_ = true;
    // A UTF-16 byte order mark names the encoding when the source does not.
    while (in_.size() < 2 && !eof_) FV_TRY(fill());
    if (encoding_.empty() && in_.size() >= 2) {
      const auto b0 = static_cast<unsigned char>(in_[0]), b1 = static_cast<unsigned char>(in_[1]);
      if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
        iconv_t cd = ::iconv_open("UTF-8", "UTF-16");
        if (cd == reinterpret_cast<iconv_t>(-1)) return base::Error("unknown encoding \"UTF-16\"");
        // The mark was only looked at and is still in in_, so iconv takes the byte order from it.
        iconv_ = cd;
        encoding_ = "utf-16";
      }
    }
  }
  if (n == 0) return std::size_t{0};
  return iconv_ != nullptr ? convert(buf, n) : passUTF8(buf, n);
}

base::Result<std::size_t> textDecoder::passUTF8(char* buf, std::size_t n) {
  if (inPos_ >= in_.size()) {
    FV_ASSIGN_OR_RETURN(bool more, fill());
    if (!more) {
      if (need_ > 0) {
        return base::Errorf("line %d, byte %d: the file ends inside a UTF-8 character", lines_,
                            static_cast<int64_t>(seqStart_));
      }
      return std::size_t{0};
    }
  }
  // A chunk may end inside a character; need_, lo_ and hi_ carry the check into the next call. For
  // the euro sign E2 82 AC, need_ is 2 after the first byte, then 1, then 0.
  const std::size_t take = std::min(n, in_.size() - inPos_);
  const auto* p = reinterpret_cast<const unsigned char*>(in_.data() + inPos_);
  for (std::size_t i = 0; i < take; ++i) {
    const unsigned char b = p[i];
    const uint64_t at = inOffset_ + inPos_ + i;
    if (need_ > 0) {
      if (b < lo_ || b > hi_) {
        // Reports the lead byte and its offset, where the broken character starts, not the byte
        // that failed the range.
        return badByte(seqStart_, lead_, kNotUTF8);
      }
      // Only the byte right after the lead can have a narrower range in UTF-8, such as A0-BF after
      // E0; the rest take 80-BF.
      lo_ = 0x80, hi_ = 0xBF;
      --need_;
      continue;
    }
    if (b < 0x80) {
      if (b == '\n') ++lines_;
      continue;
    }
    seqStart_ = at;
    lead_ = b;
    const base::UTF8Lead lead = base::UTF8LeadOf(b);
    if (lead.size > 0) {
      need_ = static_cast<int>(lead.size) - 1;
      lo_ = lead.lo, hi_ = lead.hi;
    } else {
      return badByte(at, b,
                     kNotUTF8);
    }
  }
  std::memcpy(buf, p, take);
  inPos_ += take;
  return take;
}

base::Result<std::size_t> textDecoder::convert(char* buf, std::size_t n) {
  // Converted text is served from a buffer of its own, so a caller asking
  // for fewer bytes than the next character takes in UTF-8 (one byte left
  // before a euro sign's three) is never refused.
  if (outPos_ >= out_.size()) {
    FV_TRY(refill());
    if (out_.empty()) return std::size_t{0};
  }
  const std::size_t take = std::min(n, out_.size() - outPos_);
  std::memcpy(buf, out_.data() + outPos_, take);
  outPos_ += take;
  return take;
}

// Leaves out_ empty only at the end of the input; convert relies on that to report the end.
base::Status textDecoder::refill() {
  auto cd = static_cast<iconv_t>(iconv_);
  out_.clear();
  outPos_ = 0;
  for (;;) {
    if (inPos_ >= in_.size()) {
      // Only at the true end is iconv called without input (which would
      // reset its state, a UTF-16 file's byte order with it).
      FV_ASSIGN_OR_RETURN(bool more, fill());
      if (more) continue;
      return base::Ok();
    }
    out_.resize(kOutChunk);
    char* inp = in_.data() + inPos_;
    std::size_t inLeft = in_.size() - inPos_;
    char* outp = out_.data();
    std::size_t outLeft = out_.size();
    const std::size_t r = ::iconv(cd, &inp, &inLeft, &outp, &outLeft);
    // errno is saved at once, before a later call can overwrite it.
    const int err = r == static_cast<std::size_t>(-1) ? errno : 0;
    const std::size_t used = static_cast<std::size_t>(inp - in_.data());
    // Must run before inPos_ moves, since noteC1 adds it to the index in raw to get the file
    // offset.
    if (latin1_) noteC1(std::string_view(in_).substr(inPos_, used - inPos_));
    inPos_ = used;
    out_.resize(out_.size() - outLeft);
    countLines(out_);
    // Text converted ahead of a bad byte is handed out first. inPos_ stays on that byte, so the
    // next refill meets it again and reports it then.
    if (!out_.empty()) return base::Ok();
    if (err == EILSEQ) {
      return badByte(inOffset_ + inPos_, static_cast<unsigned char>(in_[inPos_]),
                     base::Sprintf("not %s", encoding_));
    }
    if (err == E2BIG) return base::Error("text decoding: no room for one character");
    // The input ends inside a character: read on.
    FV_ASSIGN_OR_RETURN(bool more, fill());
    if (!more) {
      if (inPos_ < in_.size()) {
        return base::Errorf("line %d, byte %d: the file ends inside a %s character", lines_,
                            static_cast<int64_t>(inOffset_ + inPos_), encoding_);
      }
      return base::Ok();
    }
  }
}

void textDecoder::noteC1(std::string_view raw) {
  // Called before countLines for this chunk: lines_ is the line raw starts on.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto b = static_cast<unsigned char>(raw[i]);
    if (b < 0x80 || b > 0x9F) continue;
    if (c1Count_++ == 0) {
      // Counting raw 0x0A bytes is right here because ISO-8859-1 has one byte per character.
      c1Line_ = lines_ + std::count(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(i), '\n');
      c1Offset_ = inOffset_ + inPos_ + i;
      c1Byte_ = b;
    }
  }
}

std::vector<std::string> textDecoder::Warnings() const {
  // Covers only what has been read so far, so the count is final once Read has returned 0 at the
  // end.
  if (c1Count_ == 0) return {};
  // ISO-8859-1 gives 0x80-0x9F to control characters nobody types; files
  // holding them are nearly always Windows-1252, where they are the euro
  // sign, dashes and typographic quotes.
  return {base::Sprintf("line %d, byte %d: the file is read as %s but holds %d bytes in 0x80-0x9F (the first "
                        "0x%02X), which are invisible control characters there; the file is probably "
                        "windows-1252 (name it in the source: \"encoding\": \"windows-1252\")",
                        c1Line_, static_cast<int64_t>(c1Offset_), encoding_, c1Count_, static_cast<int>(c1Byte_))};
}

}  // namespace folivant::datasource::internal
