/*
 * Decodes CCITT fax data into packed rows of one bit per pixel. `DecodeCCITT` reads each row as a
 * list of columns where the colour changes, taken either from run lengths alone (`readRun`) or
 * from mode codes relative to the row above (`readMode`), and then paints the pixels from that
 * list. The finished list becomes the reference for the next row, so rows must be decoded in
 * order. `Bits` holds the read position that the helpers share. They report trouble by throwing,
 * and `DecodeCCITT` catches it and keeps the rows already finished.
 */
#include "platform/image/ccitt.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace folivant::platform::image {

namespace {

// One code word, written as text of '0' and '1' so that its leading zeros and length are kept.
struct Code {
  const char* bits;
  int run;
};

// Terminating (0-63) and make-up codes of white runs.
constexpr Code kWhite[] = {
    {"00110101", 0},   {"000111", 1},     {"0111", 2},       {"1000", 3},       {"1011", 4},       {"1100", 5},
    {"1110", 6},       {"1111", 7},       {"10011", 8},      {"10100", 9},      {"00111", 10},     {"01000", 11},
    {"001000", 12},    {"000011", 13},    {"110100", 14},    {"110101", 15},    {"101010", 16},    {"101011", 17},
    {"0100111", 18},   {"0001100", 19},   {"0001000", 20},   {"0010111", 21},   {"0000011", 22},   {"0000100", 23},
    {"0101000", 24},   {"0101011", 25},   {"0010011", 26},   {"0100100", 27},   {"0011000", 28},   {"00000010", 29},
    {"00000011", 30},  {"00011010", 31},  {"00011011", 32},  {"00010010", 33},  {"00010011", 34},  {"00010100", 35},
    {"00010101", 36},  {"00010110", 37},  {"00010111", 38},  {"00101000", 39},  {"00101001", 40},  {"00101010", 41},
    {"00101011", 42},  {"00101100", 43},  {"00101101", 44},  {"00000100", 45},  {"00000101", 46},  {"00001010", 47},
    {"00001011", 48},  {"01010010", 49},  {"01010011", 50},  {"01010100", 51},  {"01010101", 52},  {"00100100", 53},
    {"00100101", 54},  {"01011000", 55},  {"01011001", 56},  {"01011010", 57},  {"01011011", 58},  {"01001010", 59},
    {"01001011", 60},  {"00110010", 61},  {"00110011", 62},  {"00110100", 63},  {"11011", 64},     {"10010", 128},
    {"010111", 192},   {"0110111", 256},  {"00110110", 320}, {"00110111", 384}, {"01100100", 448}, {"01100101", 512},
    {"01101000", 576}, {"01100111", 640}, {"011001100", 704}, {"011001101", 768}, {"011010010", 832},
    {"011010011", 896}, {"011010100", 960}, {"011010101", 1024}, {"011010110", 1088}, {"011010111", 1152},
    {"011011000", 1216}, {"011011001", 1280}, {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472},
    {"010011001", 1536}, {"010011010", 1600}, {"011000", 1664}, {"010011011", 1728}};

// Terminating and make-up codes of black runs.
constexpr Code kBlack[] = {
    {"0000110111", 0},     {"010", 1},            {"11", 2},             {"10", 3},             {"011", 4},
    {"0011", 5},           {"0010", 6},           {"00011", 7},          {"000101", 8},         {"000100", 9},
    {"0000100", 10},       {"0000101", 11},       {"0000111", 12},       {"00000100", 13},      {"00000111", 14},
    {"000011000", 15},     {"0000010111", 16},    {"0000011000", 17},    {"0000001000", 18},    {"00001100111", 19},
    {"00001101000", 20},   {"00001101100", 21},   {"00000110111", 22},   {"00000101000", 23},   {"00000010111", 24},
    {"00000011000", 25},   {"000011001010", 26},  {"000011001011", 27},  {"000011001100", 28},  {"000011001101", 29},
    {"000001101000", 30},  {"000001101001", 31},  {"000001101010", 32},  {"000001101011", 33},  {"000011010010", 34},
    {"000011010011", 35},  {"000011010100", 36},  {"000011010101", 37},  {"000011010110", 38},  {"000011010111", 39},
    {"000001101100", 40},  {"000001101101", 41},  {"000011011010", 42},  {"000011011011", 43},  {"000001010100", 44},
    {"000001010101", 45},  {"000001010110", 46},  {"000001010111", 47},  {"000001100100", 48},  {"000001100101", 49},
    {"000001010010", 50},  {"000001010011", 51},  {"000000100100", 52},  {"000000110111", 53},  {"000000111000", 54},
    {"000000100111", 55},  {"000000101000", 56},  {"000001011000", 57},  {"000001011001", 58},  {"000000101011", 59},
    {"000000101100", 60},  {"000001011010", 61},  {"000001100110", 62},  {"000001100111", 63},  {"0000001111", 64},
    {"000011001000", 128}, {"000011001001", 192}, {"000001011011", 256}, {"000000110011", 320}, {"000000110100", 384},
    {"000000110101", 448}, {"0000001101100", 512}, {"0000001101101", 576}, {"0000001001010", 640},
    {"0000001001011", 704}, {"0000001001100", 768}, {"0000001001101", 832}, {"0000001110010", 896},
    {"0000001110011", 960}, {"0000001110100", 1024}, {"0000001110101", 1088}, {"0000001110110", 1152},
    {"0000001110111", 1216}, {"0000001010010", 1280}, {"0000001010011", 1344}, {"0000001010100", 1408},
    {"0000001010101", 1472}, {"0000001011010", 1536}, {"0000001011011", 1600}, {"0000001100100", 1664},
    {"0000001100101", 1728}};

// Extended make-up codes shared by both colours.
constexpr Code kExtended[] = {{"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},
                              {"000000010010", 1984}, {"000000010011", 2048}, {"000000010100", 2112},
                              {"000000010101", 2176}, {"000000010110", 2240}, {"000000010111", 2304},
                              {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
                              {"000000011111", 2560}};

using Table = std::unordered_map<uint32_t, int>;  // (length << 16 | code) -> run

// The length is part of the key because codes may differ in leading zeros alone: black "11" (run
// 2) and "011" (run 4) both have the value 3, but get the keys 2<<16|3 and 3<<16|3.
Table build(const Code* codes, size_t n) {
  Table t;
  auto add = [&](const Code& c) {
    uint32_t v = 0, len = 0;
    for (const char* p = c.bits; *p; ++p, ++len) v = v << 1 | (*p == '1');
    t[len << 16 | v] = c.run;
  };
  for (size_t i = 0; i < n; ++i) add(codes[i]);
  for (const Code& c : kExtended) add(c);
  return t;
}

// Built on first use and then shared read-only; initialisation of a local static is thread-safe.
const Table& whiteTable() {
  static const Table t = build(kWhite, std::size(kWhite));
  return t;
}
const Table& blackTable() {
  static const Table t = build(kBlack, std::size(kBlack));
  return t;
}

// Thrown by `Bits::Bit` when the data run out. It is kept apart from `BadData` because
// `DecodeCCITT` treats it as a normal end, without setting an error.
struct EndOfData {};

// Reads bits from the highest of each byte down. `Skip` and `Align` may move the position past the
// end; `AtEnd` and `Remaining` allow for that, so the remaining count can't wrap below zero.
class Bits {
 public:
  explicit Bits(std::string_view d) : d_(d) {}
  bool AtEnd() const { return pos_ >= d_.size() * 8; }
  int Bit() {
    if (AtEnd()) throw EndOfData{};
    const int b = (static_cast<unsigned char>(d_[pos_ / 8]) >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return b;
  }
  // The next n bits without consuming them (zeros past the end).
  uint32_t Peek(int n) const {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      const size_t p = pos_ + i;
      const int b = p < d_.size() * 8 ? (static_cast<unsigned char>(d_[p / 8]) >> (7 - p % 8)) & 1 : 0;
      v = v << 1 | b;
    }
    return v;
  }
  void Skip(int n) { pos_ += n; }
  // Rounds up to a whole byte: position 13 becomes 16, and 16 stays.
  void Align() { pos_ = (pos_ + 7) / 8 * 8; }
  size_t Remaining() const { return AtEnd() ? 0 : d_.size() * 8 - pos_; }

 private:
  std::string_view d_;
  size_t pos_ = 0;
};

// `what` isn't copied, so it must point to a string literal or other lasting text.
struct BadData {
  const char* what;
};

// Adds one bit at a time until length and value match an entry. No code is the beginning of
// another in the same table, so the first match is the right one. The limit of 13 is the longest
// code in the tables. Black "011" misses at "0" and "01", then gives 4.
int readCode(Bits& b, const Table& t) {
  uint32_t v = 0;
  for (uint32_t len = 1; len <= 13; ++len) {
    v = v << 1 | b.Bit();
    if (auto it = t.find(len << 16 | v); it != t.end()) return it->second;
  }
  throw BadData{"invalid run-length code"};
}

// Adds up make-up codes (multiples of 64) until a terminating code below 64 ends the run: white
// "11011" then "000111" gives 64 + 1 = 65. A run of exactly 64 still needs the code for 0. The cap
// stops an endless chain of make-up codes.
int readRun(Bits& b, bool black) {
  const Table& t = black ? blackTable() : whiteTable();
  int total = 0;
  for (;;) {
    const int r = readCode(b, t);
    total += r;
    if (total > kMaxCCITTColumns * 2) throw BadData{"run too long"};
    if (r < 64) return total;
  }
}

enum class Mode { Pass, Horizontal, V0, VR1, VR2, VR3, VL1, VL2, VL3, EOL };

// Walks the mode codes bit by bit; each further zero rules out the shorter ones. A lone 1 is `V0`,
// and seven zeros match no mode and throw.
Mode readMode(Bits& b) {
  if (b.Bit()) return Mode::V0;
  if (b.Bit()) return b.Bit() ? Mode::VR1 : Mode::VL1;  // 011, 010
  if (b.Bit()) return Mode::Horizontal;                 // 001
  if (b.Bit()) return Mode::Pass;                       // 0001
  if (b.Bit()) return b.Bit() ? Mode::VR2 : Mode::VL2;  // 000011, 000010
  if (b.Bit()) return b.Bit() ? Mode::VR3 : Mode::VL3;  // 0000011, 0000010
  throw BadData{"invalid mode code"};
}

// Skips an end-of-line code with any fill zeros before it; true when one
// was there. Zeros up to the end of the data are skipped too.
bool skipEOL(Bits& b) {
  // Counts the leading zeros by peeking one bit further each time, so nothing is consumed until
  // the outcome is known.
  size_t zeros = 0;
  while (zeros < b.Remaining() && b.Peek(static_cast<int>(std::min<size_t>(zeros + 1, 32))) == 0 && zeros < 32) {
    ++zeros;
  }
  if (zeros == b.Remaining()) {
    b.Skip(static_cast<int>(zeros));
    return true;
  }
  // An end-of-line code is at least eleven zeros and a 1. Fewer zeros belong to the next code and
  // stay unread. With 15 zeros, four of them are fill, and 16 bits are skipped.
  if (zeros < 11) return false;
  b.Skip(static_cast<int>(zeros) + 1);
  return true;
}

}  // namespace

// `K` picks the coding: below 0 each row is two-dimensional, 0 means run lengths alone, and above
// 0 a tag bit decides for each row. A bad width is the one failure returned as an error; later
// ones go into `Err` beside the rows decoded so far.
base::Result<CCITTResult> DecodeCCITT(std::string_view data, const CCITTOptions& opts) {
  const int cols = opts.Columns;
  if (cols <= 0 || cols > kMaxCCITTColumns) return base::Errorf("ccitt: unsupported width %d", cols);
  CCITTResult out;
  const size_t rowBytes = (static_cast<size_t>(cols) + 7) / 8;
  Bits bits(data);
  std::vector<int> ref{cols, cols};  // an all-white line above the first
  // Columns where the colour changes in the current row. A row starts white, so entries at even
  // indexes begin black and those at odd indexes begin white.
  std::vector<int> cur;
  try {
    // A row count of 0 or less means "until the data end".
    while (opts.Rows <= 0 || out.Rows < opts.Rows) {
      if (opts.EncodedByteAlign) bits.Align();
      if (bits.Remaining() == 0) break;
      bool twoD = opts.K < 0;
      if (opts.K >= 0) {
        // The test for remaining bits is needed: with none left `skipEOL` returns true, and the
        // loop would never stop.
        while (bits.Remaining() > 0 && skipEOL(bits)) {
        }
        if (bits.Remaining() == 0) break;
        // The tag bit after the end-of-line code: 1 announces a one-dimensional row, 0 a
        // two-dimensional one.
        if (opts.K > 0) twoD = bits.Bit() == 0;
      } else if (bits.Peek(24) == 0x001001) {
        break;  // end of block
      }
      cur.clear();
      // Starts left of the first pixel, so that a change at column 0 of the row above still counts
      // as lying to the right.
      int a0 = -1;
      bool black = false;
      if (!twoD) {
        int pos = 0;
        while (pos < cols) {
          pos += readRun(bits, black);
          cur.push_back(std::min(pos, cols));
          black = !black;
        }
      } else {
        while (a0 < cols) {
          // Finds b1, the first change in the row above that is right of `a0` and goes to the
          // opposite of the current colour: even indexes while white, odd ones while black. b2 is
          // the change after it. Where the list runs out, both fall back to the row's end.
          size_t i = 0;
          while (i < ref.size() && (ref[i] <= a0 || static_cast<int>(i % 2) != static_cast<int>(black))) ++i;
          const int b1 = i < ref.size() ? ref[i] : cols;
          const int b2 = i + 1 < ref.size() ? ref[i + 1] : cols;
          const int start = std::max(a0, 0);
          // Every change lies in the row: more of them than pixels is bad data
          // (zero-length runs could otherwise repeat for ever).
          if (cur.size() > 2 * static_cast<size_t>(cols) + 4) throw BadData{"too many changes in a row"};
          const Mode m = readMode(bits);
          if (m == Mode::Pass) {
            // Nothing is recorded and the colour stays, so the current run goes on beneath the
            // skipped one.
            a0 = b2;
          } else if (m == Mode::Horizontal) {
            // Two runs, the first in the current colour, counted from `start` so that the initial
            // -1 doesn't shift them: runs of 3 and 2 at the row's beginning give changes at 3 and
            // 5. The colour is the same afterwards.
            const int a1 = std::min(start + readRun(bits, black), cols);
            const int a2 = std::min(a1 + readRun(bits, !black), cols);
            cur.push_back(a1);
            cur.push_back(a2);
            a0 = a2;
          } else {
            int d = 0;
            switch (m) {
              case Mode::VR1: d = 1; break;
              case Mode::VR2: d = 2; break;
              case Mode::VR3: d = 3; break;
              case Mode::VL1: d = -1; break;
              case Mode::VL2: d = -2; break;
              case Mode::VL3: d = -3; break;
              default: break;
            }
            // The change lies up to three columns either side of b1. For a row equal to an
            // all-white one above, b1 is `cols` and a single `V0` finishes the row.
            const int a1 = b1 + d;
            if (a1 < start || a1 > cols || (a0 >= 0 && a1 == a0)) throw BadData{"vertical code out of the row"};
            cur.push_back(a1);
            a0 = a1;
            black = !black;
          }
        }
      }
      // Pixels of the row from its changes.
      std::string row(rowBytes, '\0');
      int x = 0;
      bool isBlack = false;
      // The extra pass after the last change paints the remainder of the row in the colour then
      // current. A change at column 0 paints nothing and just switches to black, which is how a
      // row starts black.
      for (size_t k = 0; k <= cur.size(); ++k) {
        const int end = k < cur.size() ? std::min(cur[k], cols) : cols;
        for (; x < end; ++x) {
          const bool bit = isBlack == opts.BlackIs1;  // 1 white, inverted by BlackIs1
          if (bit) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        }
        isBlack = !isBlack;
      }
      // Tested before appending, so the output never exceeds the limit and holds whole rows.
      if (out.Data.size() + rowBytes > opts.Limit) {
        out.Err = base::Errorf("ccitt: decoded data exceed %d bytes", opts.Limit);
        return out;
      }
      out.Data += row;
      ++out.Rows;
      ref = cur;
      // Two end marks, one at an even and one at an odd index, so the search for b1 finds the
      // row's end in either colour.
      ref.push_back(cols);
      ref.push_back(cols);
    }
  } catch (const EndOfData&) {
    // The data ended inside a row: the rows before it stand.
  } catch (const BadData& e) {
    // The faulty row isn't added; the rows before it are returned together with the error.
    out.Err = base::Errorf("ccitt: %s", e.what);
  }
  return out;
}

}  // namespace folivant::platform::image
