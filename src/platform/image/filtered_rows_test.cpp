/*
 * Holds FilteredRowsFit to the verdicts of zlib's inflate. Hand-made deflate blocks are written
 * bit by bit, which allows headers and codes that zlib's own compressor would not produce; a zlib
 * header and checksum are then put round them, and both checkers must give the verdict written
 * beside each case. The other two tests compress generated rows with zlib, in one of them damaging
 * the result as well, and take the inflate-based reference's answer as the expected one.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/image/filtered_rows_reference_p.h"
#include "platform/image/png_encoder.h"

namespace folivant::platform::image {
namespace {

using internal::FilteredRowsFitByInflate;

// Bits of a deflate stream, first bit lowest; Huffman codes go highest bit
// first, as the format writes them.
class BitWriter {
 public:
  void bits(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bit((v >> i) & 1);
  }
  void code(uint32_t c, int len) {
    for (int i = len - 1; i >= 0; --i) bit((c >> i) & 1);
  }
  std::string done() const { return out_; }

 private:
  void bit(uint32_t b) {
    // A zero byte is opened whenever the bit count reaches a multiple of eight, so the last byte
    // is already padded with zero bits and `done()` needs no flush. Blocks can follow each other
    // in the middle of a byte.
    if (n_ % 8 == 0) out_.push_back('\0');
    out_.back() = static_cast<char>(out_.back() | (b << (n_ % 8)));
    ++n_;
  }
  std::string out_;
  int n_ = 0;
};

// Canonical codes of a set of lengths.
std::vector<uint32_t> canonical(const std::vector<int>& lens) {
  // Lengths {2, 1, 3, 3} give first codes 0, 10 and 110 for lengths 1, 2 and 3, so the symbols get
  // 10, 0, 110 and 111. `next` has 17 entries because the loop below also writes `next[16]`.
  // Nothing here requires the set to be complete, which the malformed cases rely on.
  std::vector<uint32_t> count(16), next(17), codes(lens.size());
  for (int l : lens) ++count[l];
  // Length 0 means that a symbol is absent; counting those would shift every code.
  count[0] = 0;
  for (int l = 1; l <= 15; ++l) next[l + 1] = (next[l] + count[l]) << 1;
  for (size_t s = 0; s < lens.size(); ++s) {
    if (lens[s] != 0) codes[s] = next[lens[s]]++;
  }
  return codes;
}

uint32_t adlerOf(const std::string& data) {
  return static_cast<uint32_t>(adler32(1, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// The checksum is taken from `data`, not from what `deflate` decodes to, so the caller must pass
// the bytes it expects. It goes highest byte first, as zlib's format requires.
std::string wrap(const std::string& deflate, const std::string& data) {
  std::string z("\x78\x01", 2);
  z += deflate;
  const uint32_t a = adlerOf(data);
  for (int shift = 24; shift >= 0; shift -= 8) z += static_cast<char>((a >> shift) & 0xFF);
  return z;
}

// Symbols of one block: a literal byte, or a match of (length, distance).
struct Sym {
  // A negative value selects the match, so {-1, 3, 1} copies three bytes from distance 1. Values
  // above 255 are written as raw literal/length symbols, which is how the case for 286 is made.
  int lit = -1;
  int length = 0, dist = 0;
};

// The symbol and extra bits of a length or a distance.
void lengthCode(int length, int& sym, int& extra, int& value) {
  static const int base[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int bits[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  // Searching from the top gives 258 its own symbol, 285, before 284 can claim it. Length 20 stops
  // at base 19: symbol 269, two extra bits, value 1. A length below 3 leaves the outputs
  // untouched.
  for (int i = 28; i >= 0; --i) {
    if (length >= base[i]) {
      sym = 257 + i, extra = bits[i], value = length - base[i];
      return;
    }
  }
}
void distanceCode(int dist, int& sym, int& extra, int& value) {
  int base = 1;
  for (int s = 0; s < 30; ++s) {
    // Each pair of symbols from 4 on has one more extra bit than the pair before. Distance 20
    // passes the ranges starting at 9 and 13 and stops at symbol 8, whose base is 17 with three
    // extra bits, giving value 3.
    const int bits = s < 4 ? 0 : s / 2 - 1;
    if (dist < base + (1 << bits)) {
      sym = s, extra = bits, value = dist - base;
      return;
    }
    base += 1 << bits;
  }
}

// Writes a block's body only; the caller has already written the header with the same lengths. A
// match goes out as length symbol, length extra bits, distance symbol, distance extra bits, the
// order in which inflate reads them.
void writeSymbols(BitWriter& w, const std::vector<Sym>& syms, const std::vector<int>& litLens,
                  const std::vector<int>& distLens) {
  const auto lit = canonical(litLens), dist = canonical(distLens);
  for (const Sym& s : syms) {
    if (s.lit >= 0) {
      w.code(lit[s.lit], litLens[s.lit]);
      continue;
    }
    int sym = 0, extra = 0, value = 0;
    lengthCode(s.length, sym, extra, value);
    w.code(lit[sym], litLens[sym]);
    w.bits(value, extra);
    distanceCode(s.dist, sym, extra, value);
    w.code(dist[sym], distLens[sym]);
    w.bits(value, extra);
  }
  // The end code closes every body, even one without symbols, so `litLens` must reach index 256.
  w.code(lit[256], litLens[256]);
}

std::vector<int> fixedLiterals() {
  // All 288 symbols take part, though 286 and 287 are not valid in data: leaving them out would
  // make the code incomplete. Passing these lengths to `canonical` yields the format's fixed
  // codes.
  std::vector<int> l(288, 8);
  for (int i = 144; i < 256; ++i) l[i] = 9;
  for (int i = 256; i < 280; ++i) l[i] = 7;
  return l;
}

// A dynamic block's header: each code length sent as itself by a code of
// four bits for 0..15 (complete), unless `codeLens` says otherwise.
void dynamicHeader(BitWriter& w, bool last, const std::vector<int>& lits, const std::vector<int>& dists,
                   std::vector<int> codeLens = {}) {
  if (codeLens.empty()) {
    codeLens.assign(19, 0);
    for (int i = 0; i < 16; ++i) codeLens[i] = 4;
  }
  // The format sends the code-length lengths in this order, not by symbol number.
  static const int order[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  w.bits(last ? 1 : 0, 1);
  w.bits(2, 2);
  // The counts are sent less 257 and less 1, so `lits` needs at least 257 entries and `dists` at
  // least one. The five-bit fields can also hold counts the format forbids: 287 literal lengths
  // become 30, and so do 31 distance lengths.
  w.bits(static_cast<uint32_t>(lits.size() - 257), 5);
  w.bits(static_cast<uint32_t>(dists.size() - 1), 5);
  // Four is added to this count by the reader: 15 announces all 19 lengths.
  w.bits(15, 4);
  for (int i : order) w.bits(codeLens[i], 3);
  const auto cl = canonical(codeLens);
  // Each length is written singly, without the repeat symbols 16 to 18. A length whose own code
  // length is 0 would write no bits, so `codeLens` must cover every value used.
  for (int l : lits) w.code(cl[l], codeLens[l]);
  for (int l : dists) w.code(cl[l], codeLens[l]);
}

std::vector<int> litLengths(std::initializer_list<std::pair<int, int>> set, size_t n = 286) {
  std::vector<int> l(n, 0);
  for (auto [s, len] : set) l[s] = len;
  return l;
}

struct Case {
  const char* name;
  std::string zlib;
  size_t height, rowBytes;
  bool fits;
};

std::vector<Case> handMadeCases() {
  std::vector<Case> cases;
  // The explicit size keeps the leading zero byte, which would otherwise end the string at once.
  const std::string row("\0aaaa", 5);  // a row of four bytes behind filter type 0
  const std::vector<Sym> syms = {{0}, {'a'}, {-1, 3, 1}};
  // Literals 0 and 'a', the end, length 3: four codes of two bits.
  const auto lits = litLengths({{0, 2}, {'a', 2}, {256, 2}, {257, 2}});
  // Only the distance lengths vary, so the verdict turns on them. The one match has distance 1,
  // which is distance symbol 0.
  auto dynamic = [&](const std::vector<int>& dists) {
    BitWriter w;
    dynamicHeader(w, true, lits, dists);
    writeSymbols(w, syms, lits, dists);
    return wrap(w.done(), row);
  };
  // A single one-bit code uses half of the code space, yet inflate accepts this incomplete
  // distance code as a special case.
  cases.push_back({"one distance code of one bit", dynamic({1}), 1, 4, true});
  // The two one-bit codes are complete in themselves; it is the count, above the limit of 30, that
  // inflate refuses.
  cases.push_back({"31 distance codes", dynamic(std::vector<int>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                   1, 4, false});
  {
    const auto lits287 = litLengths({{0, 2}, {'a', 2}, {256, 2}, {257, 2}}, 287);
    BitWriter w;
    dynamicHeader(w, true, lits287, {1});
    writeSymbols(w, syms, lits287, {1});
    cases.push_back({"287 literal and length codes", wrap(w.done(), row), 1, 4, false});
  }
  // Two codes of two bits fill 2/4 of the space, and the one-bit exception does not cover them.
  // The next case fills 3/2.
  cases.push_back({"two distance codes of two bits (incomplete)", dynamic({2, 2}), 1, 4, false});
  cases.push_back({"three distance codes of one bit (over-subscribed)", dynamic({1, 1, 1}), 1, 4, false});
  {
    // A first block whose only code is the end, one bit: inflate takes it.
    BitWriter w;
    const auto endOnly = litLengths({{256, 1}});
    dynamicHeader(w, false, endOnly, {0});
    writeSymbols(w, {}, endOnly, {0});
    // The second block is the final one and uses fixed codes (type 1). It carries the whole row,
    // as the first block yields no bytes.
    w.bits(1, 1);
    w.bits(1, 2);
    writeSymbols(w, syms, fixedLiterals(), std::vector<int>(32, 5));
    cases.push_back({"a block of only its end, one bit", wrap(w.done(), row), 1, 4, true});
  }
  {
    BitWriter w;
    std::vector<int> codeLens(19, 0);
    for (int i = 0; i < 15; ++i) codeLens[i] = 4;  // 15 of 16 codes: incomplete
    // The lengths sent are 0, 1 and 2, all of which still have codes, so the header can be written
    // in full.
    dynamicHeader(w, true, lits, {1}, codeLens);
    writeSymbols(w, syms, lits, {1});
    cases.push_back({"an incomplete code-length code", wrap(w.done(), row), 1, 4, false});
  }
  {
    BitWriter w;
    // Only the header is written, because `writeSymbols` would need a code for symbol 256.
    dynamicHeader(w, true, litLengths({{0, 2}, {'a', 2}, {257, 2}}), {1});
    cases.push_back({"no end code", wrap(w.done(), row), 1, 4, false});
  }
  auto fixed = [&](const std::vector<Sym>& s) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    writeSymbols(w, s, fixedLiterals(), std::vector<int>(32, 5));
    return wrap(w.done(), row);
  };
  cases.push_back({"fixed codes", fixed(syms), 1, 4, true});
  {
    // Checksummed as if the bytes before the start were zeros, so that
    // only the distance is wrong.
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    // Two bytes are out when the match asks for distance 3, one byte before the start. Taking that
    // byte as zero, the copy gives 0, 0, 'a', as in the string checksummed below.
    writeSymbols(w, {{0}, {'a'}, {-1, 3, 3}}, fixedLiterals(), std::vector<int>(32, 5));
    cases.push_back({"a distance past the start", wrap(w.done(), std::string("\0a\0\0a", 5)), 1, 4, false});
  }
  cases.push_back({"literal code 286", fixed({{0}, {'a'}, {286}}), 1, 4, false});
  {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    const auto fl = fixedLiterals();
    const auto codes = canonical(fl);
    // Written by hand because `distanceCode` stops at symbol 29. Symbol 257 is length 3 and has no
    // extra bits, so the distance code follows directly.
    w.code(codes[0], 8);
    w.code(codes[257], 7);
    w.code(30, 5);  // distance code 30
    cases.push_back({"distance code 30", wrap(w.done(), row), 1, 4, false});
  }
  {
    BitWriter w;
    w.bits(1, 1);
    w.bits(3, 2);
    cases.push_back({"block type 3", wrap(w.done(), row), 1, 4, false});
  }
  {
    // Code length 16 (repeat the previous) with nothing before it.
    BitWriter w;
    std::vector<int> codeLens(19, 0);
    for (int i = 0; i < 15; ++i) codeLens[i] = 4;
    // Fifteen codes and this one make sixteen of four bits, a complete set, so the code-length
    // code itself is accepted.
    codeLens[16] = 4;
    const auto cl = canonical(codeLens);
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);
    w.bits(0, 5);
    w.bits(15, 4);
    for (int i : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15}) w.bits(codeLens[i], 3);
    // The first length sent is the repeat symbol; its two extra bits, zero, ask for three copies.
    w.code(cl[16], 4);
    w.bits(0, 2);
    cases.push_back({"a repeat first", wrap(w.done(), row), 1, 4, false});
  }
  const std::string good = fixed(syms);
  // Swaps the two header bytes and keeps the valid body and checksum. The header read as a 16-bit
  // number must be a multiple of 31: 0x8800 leaves 3, so 28 is added. For the dictionary case the
  // added value fits in the five bits below 0x20.
  auto withHeader = [&](uint8_t cmf, uint8_t flg) { return std::string{char(cmf), char(flg)} + good.substr(2); };
  cases.push_back({"a preset dictionary", withHeader(0x78, 0x20 | (31 - (0x7820 % 31))), 1, 4, false});
  cases.push_back({"a 64 KiB window", withHeader(0x88, 31 - (0x8800 % 31)), 1, 4, false});
  // The high four bits plus 8 give the window's size as a power of two: 0 means 256 bytes, while 8
  // means 64 KiB, above the 32 KiB limit. The match reaches back one byte, so the small window
  // suffices.
  cases.push_back({"a 256-byte window", withHeader(0x08, 31 - (0x0800 % 31)), 1, 4, true});
  cases.push_back({"a wrong header check", withHeader(0x78, 0x02), 1, 4, false});
  cases.push_back({"method 7", withHeader(0x77, 31 - (0x7700 % 31)), 1, 4, false});
  cases.push_back({"a byte after the checksum", good + '\0', 1, 4, false});
  cases.push_back({"the checksum cut", good.substr(0, good.size() - 1), 1, 4, false});
  std::string wrongSum = good;
  wrongSum.back() = static_cast<char>(wrongSum.back() ^ 1);
  cases.push_back({"a wrong checksum", wrongSum, 1, 4, false});
  // The stream holds five bytes, while the sizes here and in the next two cases call for 1 x 4, 1
  // x 6 and 2 x 2.
  cases.push_back({"a row longer", good, 1, 3, false});
  cases.push_back({"a row shorter", good, 1, 5, false});
  cases.push_back({"two rows", good, 2, 1, false});
  cases.push_back({"filter type 5", fixed({{5}, {'a'}, {-1, 3, 1}}), 1, 4, false});
  cases.push_back({"empty", "", 1, 4, false});
  return cases;
}

TEST(FilteredRows, HandMadeStreamsAsInflateJudgesThem) {
  for (const Case& c : handMadeCases()) {
    SCOPED_TRACE(c.name);
    // The reference is held to the written verdict too, so an error common to both functions would
    // still show.
    EXPECT_EQ(FilteredRowsFitByInflate(c.zlib, c.height, c.rowBytes), c.fits);
    EXPECT_EQ(FilteredRowsFit(c.zlib, c.height, c.rowBytes), c.fits);
  }
}

// Rows with filter types mostly 0-4, compressed every way zlib can, then
// damaged at random: each verdict must be inflate's. Sizes reach past the
// decoder's 128 KiB chunks.
TEST(FilteredRows, AgreesWithInflateOnCompressedAndDamagedStreams) {
  // A fixed seed, so that a failing round can be repeated.
  std::mt19937 rnd(2026);
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  int accepted = 0, rejected = 0;
  for (int round = 0; round < 400; ++round) {
    // Every tenth round can reach 200 rows of 3,000 bytes with their filter types, 600,000 in all;
    // the others stay small. A width of 0 is possible and leaves rows of a filter type alone.
    const size_t rowBytes = rnd() % (round % 10 == 0 ? 3000 : 40);
    const size_t height = 1 + rnd() % (round % 10 == 0 ? 200 : 30);
    std::string rows;
    const int alphabet = 1 + static_cast<int>(rnd() % 256);
    for (size_t y = 0; y < height; ++y) {
      // About one row in fifty gets type 5 to 7, so that an undamaged stream can also be refused
      // for its contents.
      rows += static_cast<char>(rnd() % 50 == 0 ? 5 + rnd() % 3 : rnd() % 5);
      for (size_t x = 0; x < rowBytes; ++x) rows += static_cast<char>(rnd() % 4 == 0 ? rnd() % alphabet : 'x');
    }
    z_stream zs{};
    ASSERT_EQ(deflateInit2(&zs, static_cast<int>(rnd() % 10), Z_DEFLATED, 8 + static_cast<int>(rnd() % 8), 8,
                           strategies[rnd() % 5]),
              Z_OK);
    // Asked after `deflateInit2`, the bound allows for the chosen settings, so one `Z_FINISH` call
    // can complete the stream.
    std::string z(deflateBound(&zs, rows.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(rows.data());
    zs.avail_in = static_cast<uInt>(rows.size());
    zs.next_out = reinterpret_cast<Bytef*>(z.data());
    zs.avail_out = static_cast<uInt>(z.size());
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    z.resize(zs.total_out);
    deflateEnd(&zs);
    for (int damage = 0; damage < 12; ++damage) {
      std::string d = z;
      switch (damage % 4) {
        case 0:
          break;
        case 1:
          // Damage 1, 5 and 9 flip one, two and three bits. Flips can hit the same bit and cancel
          // out.
          for (int k = 0; k < 1 + damage / 4; ++k) d[rnd() % d.size()] ^= static_cast<char>(1 << (rnd() % 8));
          break;
        case 2:
          d.resize(rnd() % d.size());
          break;
        case 3:
          // Spares the two header bytes, so the damage lands in the blocks or the checksum. The
          // new byte may equal the old one, which is why the expected verdict is computed
          // afterwards and not assumed.
          d[2 + rnd() % (d.size() - 2)] = static_cast<char>(rnd());
          break;
      }
      const bool want = FilteredRowsFitByInflate(d, height, rowBytes);
      ASSERT_EQ(FilteredRowsFit(d, height, rowBytes), want) << "round " << round << " damage " << damage;
      (want ? accepted : rejected)++;
    }
  }
  // Both verdicts were exercised.
  EXPECT_GT(accepted, 500);
  // Of the 4,800 verdicts, 1,200 are on undamaged streams. These floors fail the test if the
  // generator drifts towards one answer.
  EXPECT_GT(rejected, 1000);
}

// Long runs make back-to-back matches of the longest length, many of them
// between two checks of the decoded bytes; images whose bytes end just
// before, at and just after the decoder's 160 KiB of window and chunk must
// be judged as inflate judges them, with the true height and one row more
// or fewer.
TEST(FilteredRows, LongMatchesAcrossChunkEnds) {
  struct Case {
    size_t rowBytes;
    size_t height;
    int level;
    int strategy;
  };
  // With the filter byte counted, the rows of 32,766 and 32,768 bytes total 163,835 and 163,845,
  // five bytes either side of the first entry.
  const Case cases[] = {
      {32767, 5, 9, Z_DEFAULT_STRATEGY},  // 163,840 bytes: the window and a chunk exactly
      {32766, 5, 9, Z_DEFAULT_STRATEGY},  {32768, 5, 9, Z_DEFAULT_STRATEGY}, {4095, 40, 9, Z_RLE},
      {4096, 40, 6, Z_DEFAULT_STRATEGY},  {257, 700, 1, Z_DEFAULT_STRATEGY}, {65535, 4, 9, Z_RLE},
  };
  for (const Case& c : cases) {
    std::string rows;
    for (size_t y = 0; y < c.height; ++y) {
      // Types stay within 0 to 4, so the true height must be accepted.
      rows += static_cast<char>(y % 5);
      // A run of one byte (distance 1) and a repeated 20-byte pattern
      // (distance 20), each long enough for matches of 258.
      for (size_t x = 0; x < c.rowBytes; ++x) rows += static_cast<char>(x < c.rowBytes / 2 ? 'a' : 'b' + x % 20);
    }
    uLongf size = compressBound(rows.size());
    std::string z(size, '\0');
    z_stream zs{};
    ASSERT_EQ(deflateInit2(&zs, c.level, Z_DEFLATED, 15, 8, c.strategy), Z_OK);
    zs.next_in = reinterpret_cast<Bytef*>(rows.data());
    zs.avail_in = static_cast<uInt>(rows.size());
    zs.next_out = reinterpret_cast<Bytef*>(z.data());
    zs.avail_out = static_cast<uInt>(z.size());
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    z.resize(zs.total_out);
    deflateEnd(&zs);
    for (size_t height : {c.height - 1, c.height, c.height + 1}) {
      EXPECT_EQ(FilteredRowsFit(z, height, c.rowBytes), FilteredRowsFitByInflate(z, height, c.rowBytes))
          << c.rowBytes << " x " << height;
    }
    // Agreement alone would also hold if both functions refused the stream.
    EXPECT_TRUE(FilteredRowsFit(z, c.height, c.rowBytes)) << c.rowBytes << " x " << c.height;
  }
}

}  // namespace
}  // namespace folivant::platform::image
