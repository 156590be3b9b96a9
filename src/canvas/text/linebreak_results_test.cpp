// Breaks of long generated paragraphs against the results the breaker gave
// before it dropped and reused nodes (recorded as a count of lines and a
// digest of every break): the search must still find the same breaks,
// ties included.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "canvas/text/linebreak.h"

namespace folivant::canvas::text {
namespace {

// A deterministic stream of numbers in [0, 1).
struct unitStream {
  // The standard fixes the output of mt19937_64 for a given seed, while the results of
  // distributions such as uniform_real_distribution are left to the library. Drawing from the
  // engine directly gives the same numbers, and so the same items, whichever standard library is
  // used.
  std::mt19937_64 rng;
  explicit unitStream(uint64_t seed) : rng(seed) {}
  // The shift keeps the top 53 of 64 bits, as many as a double's significand holds, so the
  // conversion and the scaling by 2^-53 are exact. The largest result is 1 - 2^-53, so 1 itself
  // never comes out.
  double operator()() { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }
};

// Text as GlyphsToItems lays it out: words of random width, spaces with
// their stretch and shrink, paragraph ends, optional hyphenation points
// and runs of spaceless-script characters.
struct textSpec {
  // The rows of GeneratedTextKeepsItsBreaks fill these fields by position, so reordering them
  // changes what a row means, in places without a compiler error. Width, tolerance and looseness
  // go to the breaker; the others shape the items in textItems.
  uint64_t seed;
  int words;
  bool ragged;
  double width, tolerance;
  int looseness, paragraphs;
  bool hyphens, spaceless;
};

// Draws its numbers in a fixed order that the recorded digests depend on: one draw more or less,
// or two swapped, changes the items from there on. Draws sit behind their conditions, so turning
// on hyphens or spaceless gives a different text for the same seed, not the same text with
// additions.
std::vector<Item> textItems(const textSpec& s) {
  unitStream unit(s.seed);
  std::vector<Item> items{Box(0)};
  // Rounded down and then raised by one, so the modulus below is at least 1 even with fewer words
  // than paragraphs. For 200 words in 4 paragraphs it is 51: the ends fall before words 51, 102
  // and 153, counted from 0, and the last paragraph has the 47 words left. For one paragraph it is
  // 201, which w never reaches.
  const int perPara = s.words / (s.paragraphs > 0 ? s.paragraphs : 1) + 1;
  for (int w = 0; w < s.words; ++w) {
    if (w > 0) {
      if (w % perPara == 0) {
        // The stretch lets the last line of the paragraph fall short of the width and the penalty
        // forces the break. The glue after it has the opposite stretch, so the next paragraph does
        // not inherit any. A paragraph end takes the place of a space and draws no number.
        items.push_back(Glue(0, Infinity, 0));
        items.push_back(Penalty(0, -Infinity, false));
        items.push_back(Glue(0, -Infinity, 0));
      } else {
        const double sw = 1.2 + 0.8 * unit();
        const double u = unit();
        // On average one space in ten stretches three times as far and shrinks a third as much,
        // and another one in ten gets the factor 1.25. With sw = 1.6 and u = 0.15, y is
        // SpaceStretch * 2 and z is SpaceShrink * 1.28.
        const double f = u < 0.1 ? 3 : u < 0.2 ? 1.25 : 1;
        const double y = SpaceStretch * sw * f, z = SpaceShrink * sw / f;
        if (s.ragged) {
          // A ragged space is broken at its penalty. A line that ends there has gained
          // RaggedStretch and can stay short of the width; if the line runs on, the second glue
          // cancels that stretch and the three items add up to a plain space of width sw, stretch
          // y and shrink z.
          items.push_back(Glue(0, RaggedStretch, 0));
          items.push_back(Penalty(0, 0, false));
          items.push_back(Glue(sw, y - RaggedStretch, z));
        } else {
          items.push_back(Glue(sw, y, z));
        }
      }
    }
    if (s.spaceless && unit() < 0.3) {
      // Gives 1 to 12 characters: a draw of 0.5 makes 7, which at 3.5 each measure 24.5 and just
      // fit a line of 25.
      const int chars = 1 + static_cast<int>(unit() * 12);
      for (int c = 0; c < chars; ++c) {
        if (c > 0) {
          // The pattern of a ragged space without the width: a break may fall between two
          // characters, and where none does the two glues sum to zero. It is used whether or not
          // the text is ragged.
          items.push_back(Glue(0, RaggedStretch, 0));
          items.push_back(Penalty(0, 0, false));
          items.push_back(Glue(0, -RaggedStretch, 0));
        }
        items.push_back(Box(3.5));
      }
      // The run stands in for a word, so it counts as one of s.words however many boxes it added.
      continue;
    }
    const double ww = 2 + 18 * unit();
    // The length test comes before the draw, so a word of 8 or less uses up no number here.
    // Swapping the two conditions would change the text after the first short word.
    if (s.hyphens && ww > 8 && unit() < 0.4) {
      // The cut falls between 30% and 70% of the word. For ww = 10 and a draw of 0.5 both parts
      // are 5 wide.
      const double cut = ww * (0.3 + 0.4 * unit());
      items.push_back(Box(cut));
      if (s.ragged) {
        // A penalty of Infinity forbids a break at this place. It also parts the stretch glue from
        // the box before it, since in Knuth-Plass breaking a glue is a legal break when it
        // directly follows a box. That leaves the flagged penalty, where the line already has the
        // ragged stretch; the last glue cancels it when the word stays whole.
        items.push_back(Penalty(0, Infinity, false));
        items.push_back(Glue(0, RaggedStretch, 0));
        items.push_back(Penalty(1.1, 10 * HyphenPenalty, true));
        items.push_back(Glue(0, -RaggedStretch, 0));
      } else {
        // A penalty's width is added to a line that ends at it and to no other, so an unbroken
        // word keeps its width ww. The ragged form above asks ten times this penalty.
        items.push_back(Penalty(1.1, HyphenPenalty, true));
      }
      items.push_back(Box(ww - cut));
    } else {
      items.push_back(Box(ww));
    }
  }
  // Closes the last paragraph. No cancelling glue follows, unlike at the inner ends, because no
  // further items could pick up the stretch.
  items.push_back(Glue(0, Infinity, 0));
  items.push_back(Penalty(0, -Infinity, false));
  return items;
}

// Harder paragraphs, by the bits of `mode`: 1 identical words and spaces
// (ties everywhere), 2 ragged, 4 now and then a word far wider than a line,
// 8 spaces that cannot shrink, 16 negative penalties, 32 forced breaks
// inside, 64 hyphenation points.
std::vector<Item> hardItems(uint64_t seed, int words, int mode) {
  // The bits combine: mode 113 is 64 + 32 + 16 + 1. As in textItems, a bit that is off skips its
  // draws, so one seed gives unrelated texts under different modes. The numbers are literals, so a
  // change to SpaceStretch or RaggedStretch alters the items of textItems but not these.
  unitStream unit(seed);
  std::vector<Item> items{Box(0)};
  for (int w = 0; w < words; ++w) {
    if (w > 0) {
      double sw = (mode & 1) ? 1.5 : 1.2 + 0.8 * unit();
      double z = (mode & 8) ? 0 : sw / 3;
      if (mode & 2) {
        // With sw = 1.5 and shrinking allowed the glues are (0, 15, 0) and (1.5, -14.25, 0.5). A
        // line broken at the penalty keeps 15 of stretch; an unbroken space gets 0.75, the same as
        // in the justified form.
        items.push_back(Glue(0, 15, 0));
        items.push_back(Penalty(0, 0, false));
        items.push_back(Glue(sw, sw * 0.5 - 15, z));
      } else {
        items.push_back(Glue(sw, sw * 0.5, z));
      }
      // About one space in twenty is followed by a penalty between 0 and -300, which favours a
      // break without forcing it. About one in a hundred gets -2000 instead of the -1000 that
      // closes the list, so it ends a line inside the paragraph and not the paragraph itself.
      if ((mode & 16) && unit() < 0.05) items.push_back(Penalty(0, -300 * unit(), false));
      if ((mode & 32) && unit() < 0.01) items.push_back(Penalty(0, -2000, false));
    }
    double ww = (mode & 1) ? 7.25 : 2 + 18 * unit();
    // Replaces even the fixed width of bit 1, by 40 to 240. At line widths of 12 and 30 such a
    // word cannot be set whole; at 150 a draw of 0.5 gives 140, which still fits.
    if ((mode & 4) && unit() < 0.02) ww = 40 + 200 * unit();
    if ((mode & 64) && unit() < 0.3) {
      // Cuts in the middle with no minimum length: 7.25 becomes two halves of 3.625, and the wide
      // words of bit 4 can be cut as well.
      items.push_back(Box(ww / 2));
      items.push_back(Penalty(1, 50, true));
      items.push_back(Box(ww / 2));
    } else {
      items.push_back(Box(ww));
    }
  }
  items.push_back(Glue(0, 1000, 0));
  items.push_back(Penalty(0, -1000, false));
  return items;
}

// FNV-1a over every break's position and the bits of its numbers.
uint64_t digest(const std::vector<Break>& breaks) {
  // An empty list returns this value unchanged. The recorded digests depend on it and on the
  // multiplier below, so both must stay as they are.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      // Shifting takes the low byte first, so the result does not depend on the byte order of the
      // machine. The product wraps modulo 2^64, which is defined for unsigned numbers.
      h ^= (v >> (8 * i)) & 0xff;
      h *= 1099511628211ull;
    }
  };
  for (const Break& b : breaks) {
    mix(static_cast<uint64_t>(b.Position));
    for (double d : {b.Width, b.Stretch, b.Shrink, b.Ratio}) {
      uint64_t u;
      // Takes the bits and not the value: a difference in the last place shows up, and so does 0.0
      // against -0.0, which == holds equal. A change to the breaker that merely reorders its
      // arithmetic can therefore fail here with the same positions.
      std::memcpy(&u, &d, 8);
      mix(u);
    }
  }
  return h;
}

TEST(KnuthLinebreak, GeneratedTextKeepsItsBreaks) {
  // A row is the spec, then the expected lines and digest. The first is 200 justified words from
  // seed 1178 at width 25, tolerance 2 and looseness 1, in one paragraph, giving 125 lines.
  // Neighbouring rows with looseness 1 and -1 differ in seed as well, so their counts do not
  // measure the effect of looseness.
  const struct {
    textSpec spec;
    size_t lines;
    uint64_t digest;
  } cases[] = {
      {{1178u, 200, false, 25, 2, 1, 1, false, false}, 125u, 0xebed040d1b4481e2u},
      {{1179u, 200, false, 25, 2, -1, 1, false, false}, 120u, 0xb22d736b794847ffu},
      {{1187u, 200, true, 25, 2, 1, 1, true, false}, 132u, 0xe3fe3f71d0f1c987u},
      {{1188u, 200, true, 25, 2, -1, 1, true, false}, 122u, 0xcc2f16f1b69a1a84u},
      {{1193u, 200, true, 25, 2, 1, 4, false, true}, 161u, 0xc525e729dbcc8f88u},
      {{1194u, 200, true, 25, 2, -1, 4, false, true}, 156u, 0x1b40e82f0bbb4174u},
      {{1250u, 200, false, 60, 2, 1, 1, false, false}, 43u, 0xd9afe7c6e5a8c9aau},
      {{1251u, 200, false, 60, 2, -1, 1, false, false}, 43u, 0x085075ef9152adffu},
      {{1259u, 200, true, 60, 2, 1, 1, true, false}, 45u, 0xc10a1117353e4addu},
      {{1260u, 200, true, 60, 2, -1, 1, true, false}, 45u, 0xa364cddb5c5d4d89u},
      {{1265u, 200, true, 60, 2, 1, 4, false, true}, 62u, 0x00ee4ceb04153299u},
      {{1266u, 200, true, 60, 2, -1, 4, false, true}, 55u, 0xd4bfe663ef4e5ef9u},
      {{1322u, 200, false, 120, 2, 1, 1, false, false}, 22u, 0x68f6bb52bc53d481u},
      {{1323u, 200, false, 120, 2, -1, 1, false, false}, 21u, 0xee7cbff68e5ebd3cu},
      {{1331u, 200, true, 120, 2, 1, 1, true, false}, 22u, 0x7f04376a1a6d5e2au},
      {{1332u, 200, true, 120, 2, -1, 1, true, false}, 21u, 0x78df13204af8c120u},
      {{1337u, 200, true, 120, 2, 1, 4, false, true}, 34u, 0xbc709d8b4086a7b3u},
      {{1338u, 200, true, 120, 2, -1, 4, false, true}, 28u, 0xcace5322780e032cu},
      {{1394u, 200, false, 180, 2, 1, 1, false, false}, 16u, 0xb51ea2a5ad9fbf9du},
      {{1395u, 200, false, 180, 2, -1, 1, false, false}, 14u, 0xc3a6780032941de5u},
      {{1403u, 200, true, 180, 2, 1, 1, true, false}, 15u, 0xde8041448b8c279cu},
      {{1404u, 200, true, 180, 2, -1, 1, true, false}, 14u, 0x576ce3b05fa346a6u},
      {{1409u, 200, true, 180, 2, 1, 4, false, true}, 25u, 0x879eab0ba9e53484u},
      {{1410u, 200, true, 180, 2, -1, 4, false, true}, 19u, 0x85804a2b9234d0c6u},
      {{1465u, 700, false, 25, 2, 0, 1, false, false}, 415u, 0x1350c6950377c080u},
      {{1468u, 700, true, 25, 2, 0, 1, false, false}, 443u, 0x9af1dc6dc4300659u},
      {{1471u, 700, false, 25, 2, 0, 1, true, false}, 394u, 0xdddad5c39ab541dfu},
      {{1474u, 700, true, 25, 2, 0, 1, true, false}, 458u, 0x45c6ab7f7c8ac807u},
      {{1477u, 700, false, 25, 2, 0, 4, false, true}, 518u, 0x2146e5001b59f163u},
      {{1480u, 700, true, 25, 2, 0, 4, false, true}, 534u, 0x3c2b99658bcc4fc3u},
      {{1483u, 700, false, 25, 2, 0, 4, true, true}, 513u, 0xff8e2e83d73dfad4u},
      {{1486u, 700, true, 25, 2, 0, 4, true, true}, 530u, 0x83de09a4dcac52b4u},
      {{1537u, 700, false, 60, 2, 0, 1, false, false}, 158u, 0x873b44aa10cf1d6bu},
      {{1540u, 700, true, 60, 2, 0, 1, false, false}, 158u, 0x38ef846f9ac0320eu},
      {{1543u, 700, false, 60, 2, 0, 1, true, false}, 157u, 0x594c310832bf666au},
      {{1546u, 700, true, 60, 2, 0, 1, true, false}, 161u, 0xb8f7f6d7393915ecu},
      {{1549u, 700, false, 60, 2, 0, 4, false, true}, 206u, 0xbeaf9cb00d870fadu},
      {{1552u, 700, true, 60, 2, 0, 4, false, true}, 200u, 0x1951fe30979de4bbu},
      {{1555u, 700, false, 60, 2, 0, 4, true, true}, 197u, 0xf119d98bdf4fe2d1u},
      {{1558u, 700, true, 60, 2, 0, 4, true, true}, 197u, 0x7b5bf4f8dc98abc6u},
      {{1609u, 700, false, 120, 2, 0, 1, false, false}, 74u, 0x7427e9c915203789u},
      {{1612u, 700, true, 120, 2, 0, 1, false, false}, 73u, 0xaacdac8b1be3b7f7u},
      {{1615u, 700, false, 120, 2, 0, 1, true, false}, 75u, 0x8cc508fef941d691u},
      {{1618u, 700, true, 120, 2, 0, 1, true, false}, 74u, 0x73f1b0491845a4f4u},
      {{1621u, 700, false, 120, 2, 0, 4, false, true}, 100u, 0x4dee2db4d26c439bu},
      {{1624u, 700, true, 120, 2, 0, 4, false, true}, 96u, 0xcfbecc78ddb12235u},
      {{1627u, 700, false, 120, 2, 0, 4, true, true}, 99u, 0xc5e90fb03ffeed88u},
      {{1630u, 700, true, 120, 2, 0, 4, true, true}, 98u, 0x2e70535f8bd64f4bu},
      {{1681u, 700, false, 180, 2, 0, 1, false, false}, 50u, 0xad240749fcb20600u},
      {{1684u, 700, true, 180, 2, 0, 1, false, false}, 51u, 0x9762dae82dc10b3eu},
      {{1687u, 700, false, 180, 2, 0, 1, true, false}, 50u, 0xf042023adf7c46afu},
      {{1690u, 700, true, 180, 2, 0, 1, true, false}, 52u, 0x4e68d8cad7d42d79u},
      {{1693u, 700, false, 180, 2, 0, 4, false, true}, 68u, 0xd0275717c89d6395u},
      {{1696u, 700, true, 180, 2, 0, 4, false, true}, 65u, 0x52961bbecee9b0d1u},
      {{1699u, 700, false, 180, 2, 0, 4, true, true}, 66u, 0x4ca6c7bdacdea37du},
      {{1702u, 700, true, 180, 2, 0, 4, true, true}, 68u, 0xfb269be368f38834u},
      {{1730u, 2500, true, 25, 1, 0, 1, false, false}, 1559u, 0x5f45201fe9e01ad0u},
      {{1735u, 2500, false, 25, 1, 0, 4, true, true}, 1827u, 0x9a3ffbd208a20257u},
      {{1737u, 2500, false, 25, 2, 0, 1, false, false}, 1430u, 0x2df0b852b74f228fu},
      {{1738u, 2500, true, 25, 2, 0, 1, false, false}, 1604u, 0x7dc122e97cfe91f1u},
      {{1739u, 2500, false, 25, 2, 0, 1, true, false}, 1471u, 0x5c1eb2b3e205a86du},
      {{1740u, 2500, true, 25, 2, 0, 1, true, false}, 1592u, 0xd3bcd706e6463fd4u},
      {{1741u, 2500, false, 25, 2, 0, 4, false, true}, 1801u, 0x38bf4fc47c4340d3u},
      {{1742u, 2500, true, 25, 2, 0, 4, false, true}, 1869u, 0x9ea1860b5b8ef367u},
      {{1743u, 2500, false, 25, 2, 0, 4, true, true}, 1827u, 0x50ba7bc96b7f65d1u},
      {{1744u, 2500, true, 25, 2, 0, 4, true, true}, 1850u, 0x7302ef1288ddc2c5u},
      {{1746u, 2500, true, 25, 5, 0, 1, false, false}, 1591u, 0x06a04877b28f1511u},
      {{1751u, 2500, false, 25, 5, 0, 4, true, true}, 1803u, 0x2a97e62624bc439cu},
      {{1761u, 2500, false, 60, 2, 0, 1, false, false}, 568u, 0x164bd8abddb3113au},
      {{1762u, 2500, true, 60, 2, 0, 1, false, false}, 569u, 0x6b91c1e59c77ece7u},
      {{1763u, 2500, false, 60, 2, 0, 1, true, false}, 545u, 0xb1f525fd8f08bcb0u},
      {{1764u, 2500, true, 60, 2, 0, 1, true, false}, 557u, 0x521152d3d2c52443u},
      {{1765u, 2500, false, 60, 2, 0, 4, false, true}, 713u, 0x612fdb8a55bcae03u},
      {{1766u, 2500, true, 60, 2, 0, 4, false, true}, 703u, 0x88e9a0759da68025u},
      {{1767u, 2500, false, 60, 2, 0, 4, true, true}, 705u, 0xa975db0340cda3ceu},
      {{1768u, 2500, true, 60, 2, 0, 4, true, true}, 710u, 0x4f91e6e8bc974026u},
      {{1785u, 2500, false, 120, 2, 0, 1, false, false}, 269u, 0x072457b5eb60ffbau},
      {{1786u, 2500, true, 120, 2, 0, 1, false, false}, 268u, 0x251d2d361aef3e8du},
      {{1787u, 2500, false, 120, 2, 0, 1, true, false}, 266u, 0xc35411a1dd67ab1au},
      {{1788u, 2500, true, 120, 2, 0, 1, true, false}, 275u, 0x87daeb6864b64a8bu},
      {{1789u, 2500, false, 120, 2, 0, 4, false, true}, 342u, 0x1bfadb1d43bf3264u},
      {{1790u, 2500, true, 120, 2, 0, 4, false, true}, 346u, 0x2cb96a292120e52bu},
      {{1791u, 2500, false, 120, 2, 0, 4, true, true}, 339u, 0xdeb20334e3c9eb87u},
      {{1792u, 2500, true, 120, 2, 0, 4, true, true}, 343u, 0xea9c541b104bbfb0u},
      {{1802u, 2500, true, 180, 1, 0, 1, false, false}, 180u, 0x0a914950af4d6194u},
      {{1807u, 2500, false, 180, 1, 0, 4, true, true}, 226u, 0x04cf6b7f9047847du},
      {{1809u, 2500, false, 180, 2, 0, 1, false, false}, 174u, 0xa05b42ae6f942e3eu},
      {{1810u, 2500, true, 180, 2, 0, 1, false, false}, 178u, 0x199b9238033b4e26u},
      {{1811u, 2500, false, 180, 2, 0, 1, true, false}, 177u, 0xe0f9337ae7764920u},
      {{1812u, 2500, true, 180, 2, 0, 1, true, false}, 179u, 0xbd6c56dd6450dc33u},
      {{1813u, 2500, false, 180, 2, 0, 4, false, true}, 230u, 0x78cd03277c2d7666u},
      {{1814u, 2500, true, 180, 2, 0, 4, false, true}, 232u, 0xc6810dc657d99ff6u},
      {{1815u, 2500, false, 180, 2, 0, 4, true, true}, 230u, 0xc9e360054f818febu},
      {{1816u, 2500, true, 180, 2, 0, 4, true, true}, 225u, 0x19ee7bf5022a94dau},
      {{1818u, 2500, true, 180, 5, 0, 1, false, false}, 177u, 0xc9d0d51da5cd2f32u},
      {{1823u, 2500, false, 180, 5, 0, 4, true, true}, 228u, 0x1f0dc57271dd19e5u},
  };
  // The form that writes over a list, one list reused from case to case,
  // gives the same breaks.
  std::vector<Break> reused;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.spec.seed);
    const std::vector<Item> items = textItems(c.spec);
    const std::vector<Break> got = KnuthLinebreak(items, c.spec.looseness, c.spec.width, c.spec.tolerance);
    // The count helps to read a failure: a right count with a wrong digest points at moved breaks
    // or changed numbers, not at a gained or lost line.
    EXPECT_EQ(got.size(), c.lines);
    EXPECT_EQ(digest(got), c.digest);
    // The list still holds the breaks of the case before. The second case has 120 lines after 125,
    // so entries left over from the longer result would show in the digest.
    KnuthLinebreak(items, c.spec.looseness, c.spec.width, c.spec.tolerance, reused);
    EXPECT_EQ(digest(reused), c.digest);
  }
}

TEST(KnuthLinebreak, HardParagraphsKeepTheirBreaks) {
  // In the second row, mode 113 at width 12, two words of 7.25 and their space of 1.5 need 16, or
  // 15.5 fully shrunk. No two whole words share a line, and the count recorded for the 400 words
  // is 400.
  const struct {
    uint64_t seed;
    int words;
    double width, tolerance;
    int mode;
    size_t lines;
    uint64_t digest;
  } cases[] = {
      {8686u, 400, 12, 0.5, 6, 283u, 0x0e942d1f9b98a382u},
      {8793u, 400, 12, 0.5, 113, 400u, 0xb48864f0e8cafbadu},
      {8864u, 400, 12, 2, 56, 280u, 0x7def54cd427800d4u},
      {8890u, 400, 12, 2, 82, 320u, 0x68657456c2ca8297u},
      {8913u, 400, 12, 2, 105, 400u, 0x82be8c3d5752cde8u},
      {8923u, 400, 12, 2, 115, 400u, 0x3565a2d06d9dc075u},
      {8982u, 400, 12, 4, 46, 273u, 0x713c0d8be90a722au},
      {9102u, 400, 12, 10, 38, 282u, 0x5cb4f8568d04144bu},
      {9210u, 400, 30, 0.5, 18, 204u, 0x8e2d0d3b8b3e8cddu},
      {9272u, 400, 30, 0.5, 80, 191u, 0x3e34f718c37786deu},
      {9319u, 400, 30, 0.5, 127, 139u, 0x103373c44383f9b2u},
      {9393u, 400, 30, 2, 73, 134u, 0x1c8cf6abc32410a5u},
      {9505u, 400, 30, 4, 57, 135u, 0xe3adb2126631cfbbu},
      {9519u, 400, 30, 4, 71, 127u, 0x3985201cec09d53fu},
      {9545u, 400, 30, 4, 97, 125u, 0x4d05f7654c9f4567u},
      {9613u, 400, 30, 10, 37, 137u, 0x14246bc48dbcfda9u},
      {9686u, 400, 30, 10, 110, 222u, 0xccd46203c644edabu},
      {9702u, 400, 30, 10, 126, 205u, 0x53e9f234ba7811cfu},
      {9780u, 400, 50, 0.5, 76, 116u, 0x59d4c80974a783b7u},
      {9798u, 400, 50, 0.5, 94, 121u, 0xd1b4e06cd81c3cc1u},
      {9799u, 400, 50, 0.5, 95, 79u, 0x9d5baa3fdf4ff8b3u},
      {9920u, 400, 50, 2, 88, 116u, 0x94e0470d30e61b8du},
      {10022u, 400, 50, 4, 62, 118u, 0xe136959af26794d2u},
      {10031u, 400, 50, 4, 71, 76u, 0xc1db50823f31d48cu},
      {10090u, 400, 50, 10, 2, 115u, 0x4fbab3e09474d241u},
      {10092u, 400, 50, 10, 4, 115u, 0xd4ce3786d9addb85u},
      {10119u, 400, 50, 10, 31, 81u, 0x187aa308cce27473u},
      {10202u, 400, 50, 10, 114, 113u, 0x47322e975b8fe4b5u},
      {10281u, 400, 90, 0.5, 65, 38u, 0x4ad4761806489f02u},
      {10331u, 400, 90, 0.5, 115, 41u, 0xd6fb8e244613fb76u},
      {10394u, 400, 90, 2, 50, 61u, 0x91abe0c5768ab522u},
      {10404u, 400, 90, 2, 60, 68u, 0x0b7d3f8c6afbdff1u},
      {10422u, 400, 90, 2, 78, 68u, 0x580ad31623de8f6bu},
      {10481u, 400, 90, 4, 9, 40u, 0xf5bdb0da50b0fcefu},
      {10558u, 400, 90, 4, 86, 69u, 0xcd829414b055af8bu},
      {10588u, 400, 90, 4, 116, 69u, 0xca8dfa091e674e4cu},
      {10725u, 400, 90, 10, 125, 48u, 0x6e6ea1bb8720762du},
      {10773u, 400, 150, 0.5, 45, 27u, 0x17bbe0d4ab6b6925u},
      {10805u, 400, 150, 0.5, 77, 29u, 0xb5cc6fd729080cabu},
      {10869u, 400, 150, 2, 13, 27u, 0x1e565d614b0e9ef5u},
      {10923u, 400, 150, 2, 67, 24u, 0x18574ffd5d446b53u},
      {10930u, 400, 150, 2, 74, 35u, 0x7a46f595ebf15248u},
      {11090u, 400, 150, 4, 106, 35u, 0x324549a9a2657587u},
      {11140u, 400, 150, 10, 28, 38u, 0xbc3fa82949e82ab9u},
      {11157u, 400, 150, 10, 45, 30u, 0x1402064fb91df797u},
      {11206u, 400, 150, 10, 94, 43u, 0x4b4b27616ed4d795u},
      {11252u, 1200, 12, 0.5, 60, 856u, 0xf4516f12a8721e06u},
      {11387u, 1200, 30, 2, 85, 383u, 0xba39c48057c21791u},
      {11493u, 1200, 50, 2, 95, 243u, 0x18a61de1273f05a6u},
      {11590u, 1200, 90, 2, 60, 194u, 0xa7ce7674195ab736u},
      {11592u, 1200, 90, 2, 70, 189u, 0x7e9767710646d43cu},
      {11623u, 1200, 90, 4, 95, 144u, 0x0b0007ba9b8b7ab4u},
      {11625u, 1200, 90, 4, 105, 125u, 0xf67fbeaab2f6251cu},
      {11672u, 1200, 150, 0.5, 80, 99u, 0xb0b49ba98fc0b45du},
      {11677u, 1200, 150, 0.5, 105, 78u, 0x261e253a4b8eba05u},
      {11685u, 1200, 150, 2, 15, 88u, 0x15c9f36d30ce58c3u},
      {11700u, 1200, 150, 2, 90, 105u, 0x63147892625e0370u},
      {11744u, 1200, 150, 10, 50, 108u, 0xd7e48dd19600ed2fu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    // Looseness stays 0 and each list is a single paragraph, so the rows vary the text, the width
    // and the tolerance.
    const std::vector<Break> got = KnuthLinebreak(hardItems(c.seed, c.words, c.mode), 0, c.width, c.tolerance);
    EXPECT_EQ(got.size(), c.lines);
    EXPECT_EQ(digest(got), c.digest);
  }
}

}  // namespace
}  // namespace folivant::canvas::text
