// Test-only: writes small Type 1 font programs (clear text, then the
// private part eexec-encrypted in binary or hexadecimal), so that tests need
// no font file and can make exactly the glyph lists a case needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace folivant::platform::font::testing {

// Type 1 charstring building: numbers and operators.
class T1CharString {
 public:
  // Appends a number in the shortest Type 1 form. For 1131, 1131 - 108 = 1023, which gives 247 + 3
  // = 250 and then 255; -1131 gives 254 and 255. Anything beyond takes the byte 255 and four
  // bytes, highest first, unlike the CFF forms that the encoder tests expect.
  T1CharString& n(int32_t v) {
    if (v >= -107 && v <= 107) {
      b_.push_back(static_cast<char>(v + 139));
    } else if (v >= 108 && v <= 1131) {
      b_.push_back(static_cast<char>(247 + ((v - 108) >> 8)));
      b_.push_back(static_cast<char>((v - 108) & 0xFF));
    } else if (v >= -1131 && v <= -108) {
      b_.push_back(static_cast<char>(251 + ((-v - 108) >> 8)));
      b_.push_back(static_cast<char>((-v - 108) & 0xFF));
    } else {
      b_.push_back(static_cast<char>(255));
      for (int i = 3; i >= 0; --i) b_.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    }
    return *this;
  }
  // Codes from 1200 stand for the two-byte operators, whose first byte is the escape 12: 1206 is
  // written as 12 6. Smaller codes are the operator byte itself.
  T1CharString& op(int code) {
    if (code >= 1200) {
      b_.push_back(12);
      b_.push_back(static_cast<char>(code - 1200));
    } else {
      b_.push_back(static_cast<char>(code));
    }
    return *this;
  }
  // hsbw also sets the current point to (sbx, 0), so the first rmoveto counts from there. With a
  // side bearing of 0 its dx is the absolute x.
  T1CharString& hsbw(int sbx, int wx) { return n(sbx).n(wx).op(13); }
  T1CharString& rmoveto(int dx, int dy) { return n(dx).n(dy).op(21); }
  T1CharString& rlineto(int dx, int dy) { return n(dx).n(dy).op(5); }
  T1CharString& rrcurveto(int a, int b, int c, int d, int e, int f) {
    return n(a).n(b).n(c).n(d).n(e).n(f).op(8);
  }
  T1CharString& closepath() { return op(9); }
  T1CharString& endchar() { return op(14); }
  // seac: accent origin (adx, ady), base and accent by StandardEncoding code.
  T1CharString& seac(int asb, int adx, int ady, int base, int accent) {
    return n(asb).n(adx).n(ady).n(base).n(accent).op(1206);
  }
  const std::string& bytes() const { return b_; }

 private:
  std::string b_;
};

// The name goes into the program as it is, after a slash, so it must not contain spaces or
// PostScript delimiters.
struct T1Glyph {
  std::string name;
  T1CharString cs;
};

// Type 1 encryption, used for charstrings (key 4330) and for the whole private part (key 55665).
// The output is `skip` bytes longer than the input, because a reader throws away that many bytes
// after decrypting.
inline std::string t1Encrypt(const std::string& plain, uint16_t r, int skip) {
  std::string out;
  const std::string lead(static_cast<size_t>(skip), '\0');
  for (unsigned char c : lead + plain) {
    const auto cipher = static_cast<unsigned char>(c ^ (r >> 8));
    // The key advances with the cipher byte, not the plain one, since that is what the reader has
    // at hand. Only the low 16 bits are kept.
    r = static_cast<uint16_t>((cipher + r) * 52845u + 22719u);
    out.push_back(static_cast<char>(cipher));
  }
  return out;
}

// A whole program: glyphs in the given order in the CharStrings dict.
inline std::string makeType1Font(const std::string& fontName, const std::vector<T1Glyph>& glyphs,
                                 bool hex = false) {
  std::string clear = "%!PS-AdobeFont-1.0: " + fontName + " 001.000\n";
  clear += "11 dict begin\n/FontInfo 1 dict dup begin /FullName (" + fontName + ") readonly def end readonly def\n";
  clear += "/FontName /" + fontName + " def\n/PaintType 0 def\n/FontType 1 def\n";
  clear += "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 -200 1000 900} readonly def\n";
  clear += "/Encoding StandardEncoding def\ncurrentdict end\ncurrentfile eexec\n";
  std::string priv = "dup /Private 8 dict dup begin\n";
  priv += "/RD {string currentfile exch readstring pop} executeonly def\n";
  priv += "/ND {noaccess def} executeonly def\n/NP {noaccess put} executeonly def\n";
  // lenIV has to equal the skip given to t1Encrypt for the charstrings below. The empty Subrs
  // array means that any subroutine call in a glyph fails.
  priv += "/lenIV 4 def\n/MinFeature {16 16} def\n/password 5839 def\n/BlueValues [] def\n/Subrs 0 array ND\n";
  priv += "2 index /CharStrings " + std::to_string(glyphs.size()) + " dict dup begin\n";
  for (const T1Glyph& g : glyphs) {
    const std::string enc = t1Encrypt(g.cs.bytes(), 4330, 4);
    // The size counts the encrypted bytes, lead bytes included. RD takes exactly that many after
    // one space, so the data may hold any byte value.
    priv += "/" + g.name + " " + std::to_string(enc.size()) + " RD " + enc + " ND\n";
  }
  priv += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n";
  priv += "mark currentfile closefile\n";
  // The first lead byte encrypts to 55665 >> 8 = 217, which is no hexadecimal digit, so a reader
  // can tell the binary form from the hexadecimal one.
  std::string secret = t1Encrypt(priv, 55665, 4);
  if (hex) {
    static const char* kHex = "0123456789abcdef";
    std::string h;
    for (size_t i = 0; i < secret.size(); ++i) {
      const auto c = static_cast<unsigned char>(secret[i]);
      h.push_back(kHex[c >> 4]);
      h.push_back(kHex[c & 15]);
      if (i % 32 == 31) h.push_back('\n');
    }
    secret = h + "\n";
  }
  std::string trailer;
  for (int i = 0; i < 8; ++i) trailer += std::string(64, '0') + "\n";
  trailer += "cleartomark\n";
  return clear + secret + trailer;
}

// A box glyph: a square contour of side `size` at (x, 0), advance `width`.
inline T1Glyph boxGlyph(const std::string& name, int x, int size, int width) {
  T1Glyph g{name, {}};
  // Draws three sides and leaves the fourth to closepath. With x = 10 and size = 300 the corners
  // are (10,0), (310,0), (310,300) and (10,300).
  g.cs.hsbw(0, width).rmoveto(x, 0).rlineto(size, 0).rlineto(0, size).rlineto(-size, 0).closepath().endchar();
  return g;
}

inline T1Glyph emptyGlyph(const std::string& name, int width) {
  T1Glyph g{name, {}};
  g.cs.hsbw(0, width).endchar();
  return g;
}

}  // namespace folivant::platform::font::testing
