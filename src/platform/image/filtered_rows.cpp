// The check that a zlib stream holds a PNG image's filtered rows. It decodes
// the stream in full, as it must to see every row's filter type and the
// checksum, but keeps only a 32 KiB window and a chunk of new bytes, and
// decodes faster than the general inflate does: one lookup reads a whole
// match (length and distance codes) or two literals in most cases, and bits
// are fetched eight bytes at a time.
//
// What it accepts is exactly what inflate accepts from a zlib stream with the
// default window: the header's check, method 8, a window of at most 32 KiB,
// no preset dictionary; stored, fixed and dynamic blocks; code lengths that
// form a complete code, where an incomplete one is accepted only as inflate
// accepts it (one code of one bit for literals and lengths or for
// distances); no distance past the data decoded so far; the Adler-32 of the
// data after the last block, and nothing after it.
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/image/png_encoder.h"

namespace folivant::platform::image {

namespace {

// A table entry: bits 0-7 the bits a symbol takes (its code and the extra
// bits after it, dropped at once), bits 8-11 the code's own length (or, for
// a link, the index bits of its second-level table), bits 12-14 its kind,
// bits 16-31 its value (the literal, the base length or distance, or the
// second-level table's start).
enum Kind : uint32_t { kLiteral = 0, kLength = 1, kEnd = 2, kInvalid = 3, kLink = 4 };

constexpr uint32_t entry(uint32_t len, Kind kind, uint32_t extra, uint32_t value) {
  return (len + extra) | (len << 8) | (static_cast<uint32_t>(kind) << 12) | (value << 16);
}
constexpr uint32_t linkEntry(uint32_t bits, uint32_t start) {
  return (bits << 8) | (static_cast<uint32_t>(kLink) << 12) | (start << 16);
}
constexpr uint32_t takesOf(uint32_t e) { return e & 0xff; }
constexpr uint32_t codeLenOf(uint32_t e) { return (e >> 8) & 15; }
constexpr Kind kindOf(uint32_t e) { return static_cast<Kind>((e >> 12) & 7); }
constexpr uint32_t valueOf(uint32_t e) { return e >> 16; }

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistBase = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                                33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// What a code's symbols stand for.
enum class Code { CodeLengths, Literals, Distances };

constexpr int kMaxBits = 15;
constexpr int kLiteralRoot = 11;
constexpr int kDistanceRoot = 8;
constexpr int kCodeLengthRoot = 7;

uint32_t symbolEntry(Code code, uint32_t len, uint32_t sym) {
  switch (code) {
    case Code::CodeLengths:
      return entry(len, kLiteral, 0, sym);
    case Code::Literals:
      if (sym < 256) return entry(len, kLiteral, 0, sym);
      if (sym == 256) return entry(len, kEnd, 0, 0);
      if (sym - 257 < kLengthBase.size()) return entry(len, kLength, kLengthExtra[sym - 257], kLengthBase[sym - 257]);
      return entry(len, kInvalid, 0, 0);  // 286 and 287 of the fixed code
    case Code::Distances:
      if (sym < kDistBase.size()) return entry(len, kLength, kDistExtra[sym], kDistBase[sym]);
      return entry(len, kInvalid, 0, 0);  // 30 and 31 of the fixed code
  }
  return entry(len, kInvalid, 0, 0);
}

constexpr std::array<uint8_t, 256> kReversedBytes = [] {
  std::array<uint8_t, 256> r{};
  for (uint32_t i = 0; i < 256; ++i) {
    for (uint32_t bit = 0; bit < 8; ++bit) r[i] = static_cast<uint8_t>(r[i] | (((i >> bit) & 1) << (7 - bit)));
  }
  return r;
}();

// The `len` low bits of `code` in reverse order (len at most 16).
uint32_t reversed(uint32_t code, int len) {
  const uint32_t all = (uint32_t{kReversedBytes[code & 255]} << 8) | kReversedBytes[(code >> 8) & 255];
  return all >> (16 - len);
}

// The decoding table of a canonical code from its lengths: `root` bits look
// up an entry, which for a longer code links to a second-level table. False
// where inflate refuses the lengths: too many codes of a length, or too few
// unless the code is a single one-bit code of literals or distances. A code
// without any symbol gives a table of invalid entries (decoding from it
// fails, as in inflate).
bool buildTable(const uint8_t* lens, uint32_t n, Code code, int root, std::vector<uint32_t>& table,
                std::vector<uint16_t>* firsts = nullptr) {
  std::array<uint32_t, kMaxBits + 1> count{};
  for (uint32_t s = 0; s < n; ++s) ++count[lens[s]];
  count[0] = 0;
  int max = kMaxBits;
  while (max >= 1 && count[max] == 0) --max;
  table.assign(size_t{1} << root, entry(0, kInvalid, 0, 0));
  if (firsts != nullptr) firsts->clear();
  if (max == 0) return code != Code::CodeLengths;
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left = (left << 1) - static_cast<int>(count[len]);
    if (left < 0) return false;  // over-subscribed
  }
  if (left > 0 && (code == Code::CodeLengths || max != 1)) return false;  // incomplete
  std::array<uint32_t, kMaxBits + 2> next{};
  for (int len = 1; len <= kMaxBits; ++len) next[len + 1] = (next[len] + count[len]) << 1;
  // Codes in canonical order, as their reversed (first-bit-lowest) patterns.
  std::array<uint32_t, 288> pattern{};
  for (uint32_t s = 0; s < n; ++s) {
    if (lens[s] != 0) pattern[s] = reversed(next[lens[s]]++, lens[s]);
  }
  // The longest code under each root pattern sizes its second-level table.
  const uint32_t rootMask = (uint32_t{1} << root) - 1;
  std::array<uint8_t, size_t{1} << kLiteralRoot> longest{};  // the widest root
  std::array<uint16_t, 288> linked;                           // the root patterns that link, in order
  uint32_t links = 0;
  for (uint32_t s = 0; s < n; ++s) {
    if (lens[s] > root) {
      uint8_t& l = longest[pattern[s] & rootMask];
      if (l == 0) linked[links++] = static_cast<uint16_t>(pattern[s] & rootMask);
      if (lens[s] > l) l = lens[s];
    }
  }
  std::sort(linked.begin(), linked.begin() + links);
  for (uint32_t k = 0; k < links; ++k) {
    const uint32_t p = linked[k];
    const uint32_t bits = longest[p] - static_cast<uint32_t>(root);
    table[p] = linkEntry(bits, static_cast<uint32_t>(table.size()));
    table.resize(table.size() + (size_t{1} << bits), entry(0, kInvalid, 0, 0));
  }
  for (uint32_t s = 0; s < n; ++s) {
    const uint32_t len = lens[s];
    if (len == 0) continue;
    const uint32_t e = symbolEntry(code, len, s);
    if (len <= static_cast<uint32_t>(root)) {
      if (firsts != nullptr) firsts->push_back(static_cast<uint16_t>(pattern[s]));
      for (uint32_t i = pattern[s]; i <= rootMask; i += uint32_t{1} << len) table[i] = e;
    } else {
      const uint32_t link = table[pattern[s] & rootMask];
      const uint32_t size = uint32_t{1} << codeLenOf(link);
      const uint32_t step = uint32_t{1} << (len - root);
      for (uint32_t i = pattern[s] >> root; i < size; i += step) table[valueOf(link) + i] = e;
    }
  }
  return true;
}

// Bits of the stream, first bit lowest. Past the end it reads zero bytes,
// counted; consuming any of them means the stream was cut short.
class BitReader {
 public:
  explicit BitReader(std::string_view in) : in_(reinterpret_cast<const uint8_t*>(in.data())), size_(in.size()) {}

  // At least 56 bits ready, or false when reading on would only read past
  // the end.
  bool refill() {
    if (pos_ + 8 <= size_) {
      uint64_t v;
      std::memcpy(&v, in_ + pos_, 8);
      if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
      buf_ |= v << count_;
      pos_ += (63 - count_) >> 3;
      count_ |= 56;
      return true;
    }
    while (count_ <= 56) {
      // A byte read at size + 8 or later means more than every real bit
      // has been consumed.
      if (pos_ >= size_ + 8) return false;
      if (pos_ < size_) buf_ |= static_cast<uint64_t>(in_[pos_]) << count_;
      ++pos_;
      count_ += 8;
    }
    return true;
  }

  uint32_t peek(uint32_t n) const { return static_cast<uint32_t>(buf_ & ((uint64_t{1} << n) - 1)); }
  uint64_t bits() const { return buf_; }
  void drop(uint32_t n) {
    buf_ >>= n;
    count_ -= n;
  }
  uint32_t take(uint32_t n) {
    const uint32_t v = peek(n);
    drop(n);
    return v;
  }
  // Drops a code of `code` bits and the extra bits after it, `n` in all;
  // returns the extra bits.
  uint32_t takeAfter(uint32_t n, uint32_t code) {
    const uint32_t v = peek(n) >> code;
    drop(n);
    return v;
  }

  // Bytes consumed, counting a partly consumed byte as whole.
  size_t consumedBytes() const { return pos_ - count_ / 8; }
  bool cutShort() const { return pos_ * 8 - count_ > size_ * 8; }

  // Continue at the next whole byte, with nothing buffered.
  void alignToByte() {
    pos_ = consumedBytes();
    buf_ = 0;
    count_ = 0;
  }
  const uint8_t* at() const { return in_ + pos_; }
  size_t left() const { return pos_ <= size_ ? size_ - pos_ : 0; }
  void skip(size_t n) { pos_ += n; }

 private:
  const uint8_t* in_;
  size_t size_;
  size_t pos_ = 0;
  uint64_t buf_ = 0;
  uint32_t count_ = 0;
};

#if defined(__x86_64__)
#define FOLIVANT_ADLER_AVX2 1
// The Adler-32 of the whole vectors of 32 bytes at the start of `n` bytes,
// for CPUs with AVX2; the bytes left over are counted in `n`. The sums work
// as in adlerOf below, with the weights of a vector's bytes (32 down to 1)
// multiplied in by one instruction.
[[gnu::target("avx2")]] uint32_t adlerAvx2(uint32_t adler, const uint8_t*& p, size_t& n) {
  constexpr uint32_t kBase = 65521;
  constexpr size_t kBlock = 5552 / 32 * 32;
  uint64_t s1 = adler & 0xffff, s2 = adler >> 16;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                           14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  while (n >= 32) {
    const size_t block = std::min(n, kBlock) / 32 * 32;
    __m256i sum = zero, prefix = zero, weighted = zero;
    for (size_t i = 0; i < block; i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      prefix = _mm256_add_epi32(prefix, sum);
      sum = _mm256_add_epi32(sum, _mm256_sad_epu8(v, zero));
      weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
    }
    alignas(32) uint32_t lanes[3][8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), sum);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), prefix);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), weighted);
    uint64_t bytes = 0, before = 0, byPlace = 0;
    for (int i = 0; i < 8; ++i) bytes += lanes[0][i], before += lanes[1][i], byPlace += lanes[2][i];
    s2 = (s2 + block * s1 + 32 * before + byPlace) % kBase;
    s1 = (s1 + bytes) % kBase;
    p += block;
    n -= block;
  }
  return static_cast<uint32_t>(s2 << 16 | s1);
}
#endif

// The Adler-32 of `n` more bytes. Sixteen bytes at a time where SSE2 is
// there (every x86-64), thirty-two where AVX2 is: the byte sums and the
// sums weighted by place are summed in vector lanes and reduced once a
// block, a block being short enough that no lane overflows (zlib's NMAX,
// 5552 bytes, rounded down to whole vectors).
uint32_t adlerOf(uint32_t adler, const uint8_t* p, size_t n) {
#if defined(FOLIVANT_ADLER_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) adler = adlerAvx2(adler, p, n);
#endif
#if defined(__SSE2__)
  constexpr uint32_t kBase = 65521;
  constexpr size_t kBlock = 5552 / 16 * 16;
  uint64_t s1 = adler & 0xffff, s2 = adler >> 16;
  const __m128i zero = _mm_setzero_si128();
  const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  while (n >= 16) {
    const size_t block = std::min(n, kBlock) / 16 * 16;
    __m128i sum = zero, prefix = zero, weighted = zero;
    for (size_t i = 0; i < block; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      prefix = _mm_add_epi32(prefix, sum);
      sum = _mm_add_epi32(sum, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightsLow));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightsHigh));
    }
    alignas(16) uint32_t lanes[3][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), sum);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), prefix);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), weighted);
    const uint64_t bytes = uint64_t{lanes[0][0]} + lanes[0][2];
    const uint64_t before = uint64_t{lanes[1][0]} + lanes[1][2];
    const uint64_t byPlace = uint64_t{lanes[2][0]} + lanes[2][1] + lanes[2][2] + lanes[2][3];
    s2 = (s2 + block * s1 + 16 * before + byPlace) % kBase;
    s1 = (s1 + bytes) % kBase;
    p += block;
    n -= block;
  }
  adler = static_cast<uint32_t>(s2 << 16 | s1);
#endif
  return static_cast<uint32_t>(adler32_z(adler, p, n));
}

constexpr size_t kWindow = 32768;
constexpr size_t kChunk = size_t{1} << 17;
// Room past a chunk for the last two symbols decoded before the check (258
// bytes each at most) and the sixteen-byte copies that may write up to
// fifteen bytes beyond them.
constexpr size_t kSlack = 2 * 258 + 16;


// The decoded bytes: the last 32 KiB, then the ones not yet checked. Each
// full chunk is checked (filter types, Adler-32, the count) and then only
// its last 32 KiB are kept.
class RowSink {
 public:
  RowSink(size_t height, size_t rowBytes)
      : buf_(kWindow + kChunk + kSlack), stride_(rowBytes + 1), total_(height * (rowBytes + 1)) {}

  uint8_t* data() { return buf_.data(); }
  size_t& pos() { return pos_; }
  bool full() const { return pos_ >= kWindow + kChunk; }

  // Checks the bytes decoded since the last check, then keeps the window.
  bool flush() {
    if (!check()) return false;
    if (pos_ > kWindow) {
      std::memmove(buf_.data(), buf_.data() + pos_ - kWindow, kWindow);
      dropped_ += pos_ - kWindow;
      pos_ = kWindow;
      checked_ = kWindow;
    }
    return true;
  }

  bool finish(uint32_t adler) { return check() && seen_ == total_ && adler == adler_; }

 private:
  bool check() {
    const size_t from = checked_, to = pos_;
    if (to == from) return true;
    const size_t end = dropped_ + to;  // absolute position after the new bytes
    if (end > total_) return false;
    for (; nextRow_ < end; nextRow_ += stride_) {
      if (buf_[nextRow_ - dropped_] > 4) return false;
    }
    adler_ = adlerOf(adler_, buf_.data() + from, to - from);
    seen_ = end;
    checked_ = to;
    return true;
  }

  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  size_t checked_ = 0;
  size_t dropped_ = 0;  // bytes moved out before buf_[0]
  size_t nextRow_ = 0;  // absolute position of the next row's filter type
  size_t seen_ = 0;
  size_t stride_;
  size_t total_;
  uint32_t adler_ = 1;
};

// The fast table: for every value of the next kFastBits bits, what they
// hold whole where that is one or two literals or a complete match (its
// length code with the length's extra bits and the distance's code, the
// distance's extra bits read after them), else nothing, and the symbols are
// decoded one at a time from the tables above. A match is then one lookup
// instead of two, and the distance's lookup no longer waits on the
// length's: that wait was the longest part of decoding a match.
//
// Literals and matches are written the same way, as a copy of `length`
// bytes from where the entry says, so that which of the two comes next is
// not a branch to guess: a match copies from the bytes decoded before, the
// literals from a table beside the entries (followed by room for a copy's
// sixteen bytes). A literals entry has no distance: its mask and base are
// zero, and the distance it gives, zero, tells the two kinds apart.
//
// An entry, read a field at a time from memory: the bits it takes (for a
// match, with the distance's extra bits); where the distance's extra bits
// start, in the low six bits, with kFastLiterals or kFastMatch above them;
// the length (the literals' count); the mask of the distance's extra bits;
// the distance's base. An entry of none of the two kinds is all zeros. The
// counts go straight into a shift, which reads only the low six bits of
// its count.
struct FastEntry {
  uint8_t takes;
  uint8_t startAndKind;
  uint16_t length;
  uint16_t extraMask;
  uint16_t base;
};
static_assert(sizeof(FastEntry) == 8);
constexpr int kFastBits = 11;
constexpr uint8_t kFastLiterals = 0x40;
constexpr uint8_t kFastMatch = 0x80;
constexpr size_t kFastRoom = 8;  // literal pairs past the end, for the last one's copy
static_assert(std::endian::native == std::endian::little, "a pair of literals is read from its bytes in memory");

struct Tables {
  std::vector<uint32_t> literals, distances;
  std::vector<FastEntry> fast;
  std::vector<uint16_t> fastLiterals;  // an entry's literals, first lowest
  std::vector<uint16_t> firsts;        // the root index of each literal or length code that fits in the root
  std::vector<uint32_t> codeLengths;   // a dynamic block's, while its header is read
};

// The fast table from the two codes' root tables: a code that fits in the
// bits an entry has left is found there from those bits with zeros above
// them (a longer one is not, nor one behind a link).
//
// Filled a first code at a time: a literal or length code (with the
// length's extra bits) of `used` bits is at the root index of its bits
// with nothing above them, and its entries are that index plus every value
// of the bits after it, each of which looks up what follows in the root
// tables. The loops over those values have no branch on what they find.
void buildFast(Tables& t) {
  static_assert(kLiteralRoot >= kFastBits && kDistanceRoot <= kFastBits);
  constexpr uint32_t kSize = uint32_t{1} << kFastBits;
  constexpr uint32_t kDistances = uint32_t{1} << kDistanceRoot;
  t.fast.resize(kSize);
  t.fastLiterals.resize(kSize + kFastRoom);
  FastEntry* const fast = t.fast.data();
  std::memset(static_cast<void*>(fast), 0, kSize * sizeof(FastEntry));  // neither kind
  uint16_t* const pairs = t.fastLiterals.data();
  const uint32_t* const literals = t.literals.data();
  // A match's entry is its distance's part, from the distance's root
  // entry, plus the length code's bits and the length; the distance's code
  // length (more than any room where it is no distance) says whether it
  // fits after the length code.
  std::array<uint64_t, kDistances> distancePart;
  std::array<uint8_t, kDistances> distanceBits;
  for (uint32_t r = 0; r < kDistances; ++r) {
    const uint32_t d = t.distances[r];
    const bool valid = kindOf(d) == kLength;
    distanceBits[r] = static_cast<uint8_t>(valid ? codeLenOf(d) : kFastBits + 1);
    distancePart[r] = valid ? takesOf(d) | (uint64_t{codeLenOf(d) | kFastMatch} << 8) |
                                  (uint64_t{(uint32_t{1} << (takesOf(d) - codeLenOf(d))) - 1} << 32) |
                                  (uint64_t{valueOf(d)} << 48)
                            : 0;
  }
  static_assert(sizeof(FastEntry) == sizeof(uint64_t) && std::endian::native == std::endian::little);
  for (const uint32_t first : t.firsts) {
    const uint32_t e = literals[first];
    const uint32_t used = takesOf(e);
    if (used > kFastBits) continue;
    const uint32_t room = kFastBits - used;  // the bits after it
    if (kindOf(e) == kLiteral) {
      const uint32_t low = first;
      for (uint32_t r = 0; r < (uint32_t{1} << room); ++r) {
        const uint32_t next = literals[r];
        const bool two = kindOf(next) == kLiteral && codeLenOf(next) <= room;
        const uint32_t i = low | (r << used);
        fast[i] = FastEntry{static_cast<uint8_t>(used + (two ? takesOf(next) : 0)), kFastLiterals,
                            static_cast<uint16_t>(1 + two), 0, 0};
        pairs[i] = static_cast<uint16_t>(valueOf(e) | (two ? valueOf(next) << 8 : 0));
      }
    } else if (kindOf(e) == kLength) {
      // One first index for each value of the length's extra bits.
      for (uint32_t extra = 0; extra < (uint32_t{1} << (used - codeLenOf(e))); ++extra) {
        const uint32_t low = first | (extra << codeLenOf(e));
        const uint64_t add = used * uint64_t{0x0101} + (uint64_t{valueOf(e) + extra} << 16);
        for (uint32_t r = 0; r < (uint32_t{1} << room); ++r) {
          const uint32_t k = r & (kDistances - 1);
          const uint64_t v = distanceBits[k] <= room ? distancePart[k] + add : 0;
          std::memcpy(static_cast<void*>(&fast[low | (r << used)]), &v, sizeof v);
        }
      }
    }
  }
}

const Tables& fixedTables() {
  static const Tables t = [] {
    Tables f;
    std::array<uint8_t, 320> lens{};
    for (int i = 0; i < 144; ++i) lens[i] = 8;
    for (int i = 144; i < 256; ++i) lens[i] = 9;
    for (int i = 256; i < 280; ++i) lens[i] = 7;
    for (int i = 280; i < 288; ++i) lens[i] = 8;
    for (int i = 288; i < 320; ++i) lens[i] = 5;
    buildTable(lens.data(), 288, Code::Literals, kLiteralRoot, f.literals, &f.firsts);
    buildTable(lens.data() + 288, 32, Code::Distances, kDistanceRoot, f.distances);
    buildFast(f);
    return f;
  }();
  return t;
}

constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

[[gnu::always_inline]] inline uint32_t lookup(const uint32_t* table, uint32_t root, const BitReader& br) {
  uint32_t e = table[br.peek(root)];
  if (kindOf(e) == kLink) {
    e = table[valueOf(e) + ((br.bits() >> root) & ((uint32_t{1} << codeLenOf(e)) - 1))];
  }
  return e;
}

// A dynamic block's two codes, read from its header.
bool readDynamicTables(BitReader& br, Tables& t) {
  if (!br.refill()) return false;
  const uint32_t nlen = 257 + br.take(5), ndist = 1 + br.take(5), ncode = 4 + br.take(4);
  if (nlen > 286 || ndist > 30) return false;
  std::array<uint8_t, 19> codeLens{};
  for (uint32_t i = 0; i < ncode; ++i) {
    if (!br.refill()) return false;
    codeLens[kCodeLengthOrder[i]] = static_cast<uint8_t>(br.take(3));
  }
  std::vector<uint32_t>& codeTable = t.codeLengths;
  if (!buildTable(codeLens.data(), 19, Code::CodeLengths, kCodeLengthRoot, codeTable)) return false;
  std::array<uint8_t, 286 + 30> lens{};
  for (uint32_t have = 0; have < nlen + ndist;) {
    if (!br.refill()) return false;
    const uint32_t e = codeTable[br.peek(kCodeLengthRoot)];
    br.drop(takesOf(e));
    const uint32_t sym = valueOf(e);
    if (sym < 16) {
      lens[have++] = static_cast<uint8_t>(sym);
      continue;
    }
    uint8_t value = 0;
    uint32_t copies;
    if (sym == 16) {
      if (have == 0) return false;
      value = lens[have - 1];
      copies = 3 + br.take(2);
    } else if (sym == 17) {
      copies = 3 + br.take(3);
    } else {
      copies = 11 + br.take(7);
    }
    if (have + copies > nlen + ndist) return false;
    std::memset(lens.data() + have, value, copies);
    have += copies;
  }
  if (lens[256] == 0) return false;
  if (!buildTable(lens.data(), nlen, Code::Literals, kLiteralRoot, t.literals, &t.firsts) ||
      !buildTable(lens.data() + nlen, ndist, Code::Distances, kDistanceRoot, t.distances)) {
    return false;
  }
  buildFast(t);
  return true;
}

[[gnu::always_inline]] inline void copy16(uint8_t* dst, const uint8_t* src) {
#if defined(__SSE2__)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
#else
  uint8_t v[16];
  std::memcpy(v, src, 16);
  std::memcpy(dst, v, 16);
#endif
}

// A copy whose source overlaps what it writes (a distance of 1 to 15):
// each byte read is one written before.
[[gnu::noinline]] void copyNear(uint8_t* dst, uint32_t dist, uint32_t length) {
  const uint8_t* from = dst - dist;
  if (dist == 1) {
    std::memset(dst, *from, length);
  } else if (dist >= 8) {
    for (uint32_t i = 0; i < length; i += 8) std::memcpy(dst + i, from + i, 8);
  } else {
    for (uint32_t i = 0; i < length; ++i) dst[i] = from[i];
  }
}

enum class Fast { Done, NotThere, Failed };

// One symbol from the fast table, if it is there: literals copied from
// their pair, a match from the window, which holds every byte decoded up to
// 32 KiB back; chosen without a branch, which would be guessed wrong at
// every change between the two.
[[gnu::always_inline]] inline Fast fastStep(const FastEntry* fast, const uint8_t* pairs, BitReader& br,
                                            uint32_t& next, uint8_t* out, size_t& pos) {
  const uint32_t index = next;
  const FastEntry& f = fast[index];
  if (!(f.startAndKind & (kFastLiterals | kFastMatch))) return Fast::NotThere;
  const uint32_t length = f.length;
  const uint32_t dist = f.base + (static_cast<uint32_t>(br.bits() >> (f.startAndKind & 63)) & f.extraMask);
  br.drop(f.takes);
  next = br.peek(kFastBits);
  uint8_t* const dst = out + pos;
  // All ones for a match; a select written as a mask, which the compiler
  // keeps free of jumps.
  const uintptr_t match = uintptr_t{0} - (f.startAndKind >> 7);
  const auto* const from = reinterpret_cast<const uint8_t*>(
      (reinterpret_cast<uintptr_t>(dst - dist) & match) | (reinterpret_cast<uintptr_t>(pairs + 2 * size_t{index}) & ~match));
  if (dist - 1 < 15 || dist > pos) [[unlikely]] {
    if (dist > pos) return Fast::Failed;
    copyNear(dst, dist, length);
  } else {
    // Sixteen bytes at a time, each copy reading only bytes written before
    // it; most lengths take one.
    copy16(dst, from);
    for (uint32_t i = 16; i < length; i += 16) copy16(dst + i, from + i);
  }
  pos += length;
  return Fast::Done;
}

// One block of codes, decoded into the sink up to its end. The reader and
// the write position are worked on as local copies: the bytes written could
// otherwise alias them and be reloaded after every byte.
[[gnu::always_inline]] inline bool inflateCodesBody(BitReader& reader, const Tables& t, RowSink& sink) {
  BitReader br = reader;
  uint8_t* const out = sink.data();
  size_t pos = sink.pos();
  const uint32_t* const literals = t.literals.data();
  const uint32_t* const distances = t.distances.data();
  const FastEntry* const fast = t.fast.data();
  const uint8_t* const pairs = reinterpret_cast<const uint8_t*>(t.fastLiterals.data());
  bool ok = false;
  for (;;) {
    if (pos >= kWindow + kChunk) {
      sink.pos() = pos;
      if (!sink.flush()) break;
      pos = sink.pos();
    }
    // 56 bits hold two fast entries (24 bits each at most: 11 for the
    // codes, 13 for the distance's extra bits), and the longest length code
    // with its extra bits (20) and the longest distance code with its extra
    // bits (28).
    if (!br.refill()) break;
    uint32_t next = br.peek(kFastBits);
    // Two symbols from one refill where both are in the fast table; the
    // sink has room for both before the next check.
    const Fast first = fastStep(fast, pairs, br, next, out, pos);
    if (first == Fast::Done) {
      const Fast second = fastStep(fast, pairs, br, next, out, pos);
      if (second == Fast::Done) continue;
      if (second == Fast::Failed) break;
    } else if (first == Fast::Failed) {
      break;
    }
    // Anything else one symbol at a time: a literal or a length of a long
    // code, a match too long for the fast table, the block's end, or a code
    // that stands for nothing.
    if (!br.refill()) break;
    uint32_t e = lookup(literals, kLiteralRoot, br);
    if (kindOf(e) == kLiteral) {
      br.drop(takesOf(e));
      out[pos++] = static_cast<uint8_t>(valueOf(e));
      continue;
    }
    if (kindOf(e) != kLength) {
      ok = kindOf(e) == kEnd;
      if (ok) br.drop(takesOf(e));
      break;
    }
    const uint32_t length = valueOf(e) + br.takeAfter(takesOf(e), codeLenOf(e));
    e = lookup(distances, kDistanceRoot, br);
    if (kindOf(e) != kLength) break;
    const uint32_t dist = valueOf(e) + br.takeAfter(takesOf(e), codeLenOf(e));
    if (dist > pos) break;
    if (dist < 16) {
      copyNear(out + pos, dist, length);
    } else {
      const uint8_t* from = out + pos - dist;
      for (uint32_t i = 0; i < length; i += 16) copy16(out + pos + i, from + i);
    }
    pos += length;
  }
  reader = br;
  sink.pos() = pos;
  return ok;
}

bool inflateCodesPlain(BitReader& reader, const Tables& t, RowSink& sink) {
  return inflateCodesBody(reader, t, sink);
}

#if defined(__x86_64__)
// The same with BMI2's shifts, which take their count from any register
// and leave the flags alone: a third fewer instructions in the loop.
[[gnu::target("bmi,bmi2")]] bool inflateCodesBmi2(BitReader& reader, const Tables& t, RowSink& sink) {
  return inflateCodesBody(reader, t, sink);
}
#endif

bool inflateCodes(BitReader& reader, const Tables& t, RowSink& sink) {
#if defined(__x86_64__)
  static const bool bmi2 = __builtin_cpu_supports("bmi2");
  if (bmi2) return inflateCodesBmi2(reader, t, sink);
#endif
  return inflateCodesPlain(reader, t, sink);
}

bool inflateStored(BitReader& br, RowSink& sink) {
  br.alignToByte();
  if (br.left() < 4) return false;
  const uint8_t* h = br.at();
  const uint32_t len = h[0] | (h[1] << 8), nlen = h[2] | (h[3] << 8);
  if (len != (nlen ^ 0xffff)) return false;
  br.skip(4);
  if (br.left() < len) return false;
  for (size_t done = 0; done < len;) {
    if (sink.full() && !sink.flush()) return false;
    const size_t n = std::min<size_t>(len - done, kWindow + kChunk - sink.pos());
    std::memcpy(sink.data() + sink.pos(), br.at(), n);
    sink.pos() += n;
    br.skip(n);
    done += n;
  }
  return true;
}

}  // namespace

bool FilteredRowsFit(std::string_view zlib, size_t height, size_t rowBytes) {
  if (zlib.size() < 2 + 4) return false;
  const auto* z = reinterpret_cast<const uint8_t*>(zlib.data());
  const uint32_t cmf = z[0], flg = z[1];
  if ((cmf * 256 + flg) % 31 != 0 || (cmf & 15) != 8 || (cmf >> 4) + 8 > 15 || (flg & 0x20) != 0) return false;
  BitReader br(zlib.substr(2));
  RowSink sink(height, rowBytes);
  Tables dynamic;
  bool last = false;
  while (!last) {
    if (!br.refill()) return false;
    last = br.take(1) != 0;
    const uint32_t type = br.take(2);
    bool ok = false;
    if (type == 0) {
      ok = inflateStored(br, sink);
    } else if (type == 1) {
      ok = inflateCodes(br, fixedTables(), sink);
    } else if (type == 2) {
      ok = readDynamicTables(br, dynamic) && inflateCodes(br, dynamic, sink);
    }
    if (!ok || br.cutShort()) return false;
  }
  const size_t end = 2 + br.consumedBytes();
  if (end + 4 != zlib.size()) return false;
  const uint8_t* t = z + end;
  const uint32_t adler = (uint32_t{t[0]} << 24) | (uint32_t{t[1]} << 16) | (uint32_t{t[2]} << 8) | t[3];
  return sink.finish(adler);
}

}  // namespace folivant::platform::image
