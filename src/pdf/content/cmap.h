// CMaps of composite (Type0) fonts: how the bytes of a shown string split
// into character codes (the codespace ranges, one to four bytes a code) and
// which CID each code selects; and the CID-to-Unicode tables of the four
// Adobe character collections, for fonts that carry no ToUnicode map.
//
// A CMap comes from a stream embedded in the file or, by name, from the
// system's CMap resources (Debian's poppler-data, kCMapResourceDir). The
// resources are read on first use and kept for the life of the process:
// they are fixed tables, shared read-only by every import.
//
//   std::shared_ptr<const CMap> cm = PredefinedCMap("GBK-EUC-H");
//   for (std::size_t i = 0; i < bytes.size();) {
//     const CMap::Code c = cm->Next(bytes, i);
//     if (auto cid = cm->CIDOf(c)) use(*cid);
//     i += c.Len;
//   }
//
// A CMap program is outside input. Nothing fails: what cannot be read
// contributes nothing, and a program that declares no codespace reads two
// bytes a code. Limits: kMaxCMapBytes of program, kMaxCodespaceRanges,
// kMaxCMapMappings, and usecmap chains of kMaxCMapUseDepth.
//
// Thread safety: a CMap and a CIDTexts table are immutable after reading;
// the resource caches are locked internally.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace folivant::pdf {

// Where the predefined CMaps and CID-to-Unicode tables are read from:
// cMap/<Registry>-<Ordering>/<name> and cidToUnicode/<Registry>-<Ordering>.
inline constexpr std::string_view kCMapResourceDir = "/usr/share/poppler";

// A CMap program (embedded or a resource file) longer than this is not read.
inline constexpr std::size_t kMaxCMapBytes = std::size_t{8} << 20;
// Codespace ranges beyond this many are ignored.
inline constexpr std::size_t kMaxCodespaceRanges = 256;
// CID mappings (single codes and ranges, usecmap parents included) beyond
// this many are ignored.
inline constexpr std::size_t kMaxCMapMappings = std::size_t{1} << 20;
// A CMap may build on another (usecmap) this many levels deep.
inline constexpr int kMaxCMapUseDepth = 4;
// A CID-to-Unicode table holds at most this many CIDs.
inline constexpr std::size_t kMaxCIDs = 65536;

class CMap {
 public:
  // One code read from a string: its bytes as a big-endian value, and how
  // many bytes it took (1 to 4).
  struct Code {
    uint32_t Value = 0;
    uint8_t Len = 1;
    bool InCodespace = true;  // false: no codespace range holds the bytes
  };
  struct CodespaceRange {
    uint8_t Len = 1;
    std::array<uint8_t, 4> Low{}, High{};
  };
  struct CIDRange {
    uint32_t Low = 0, High = 0, CID = 0;
    uint8_t Len = 1;
  };

  // The code starting at bytes[pos] (pos < bytes.size()): the first length
  // whose bytes all lie in a codespace range of that length. Bytes that
  // match no range take the length of the shortest range their first byte
  // starts (one byte when none does), as a code without a CID. The length
  // never runs past the end of `bytes`.
  Code Next(std::string_view bytes, std::size_t pos) const;
  // The CID a code selects; none when the CMap (and its parents) map none.
  std::optional<uint32_t> CIDOf(Code c) const;
  // The longest code length a codespace range declares (at least 1).
  int MaxCodeLen() const { return maxLen_; }
  // Every code of every length reads as its own CID (Identity-H/V).
  bool Identity() const { return identity_; }

  // From the CIDSystemInfo, empty when not given.
  std::string Registry, Ordering;
  int WMode = 0;

  // Parses a CMap program; `useCMap` resolves a usecmap name (null: names
  // are looked up among the predefined CMaps) and is called with
  // depth + 1. Never fails: see the file comment.
  using UseCMapFunc = std::shared_ptr<const CMap> (*)(std::string_view name, int depth);
  static std::shared_ptr<const CMap> Parse(std::string_view program, int depth = 0,
                                           UseCMapFunc useCMap = nullptr);
  // Identity-H / Identity-V: two bytes a code, the code its CID.
  static std::shared_ptr<const CMap> IdentityCMap(int wmode);
  // Builds on `parent` (its codespace, mappings and collection), as a
  // usecmap or a PDF CMap stream's UseCMap entry does.
  static std::shared_ptr<const CMap> WithParent(std::shared_ptr<const CMap> child,
                                                std::shared_ptr<const CMap> parent);

  const std::vector<CodespaceRange>& Codespace() const { return codespace_; }

 private:
  void finish();

  std::vector<CodespaceRange> codespace_;
  std::vector<CIDRange> ranges_;  // sorted by (Len, Low)
  std::unordered_map<uint64_t, uint32_t> chars_;  // (len << 32 | code) -> CID
  std::shared_ptr<const CMap> parent_;
  int maxLen_ = 1;
  bool identity_ = false;
};

// A predefined CMap by name ("GBK-EUC-H", "90ms-RKSJ-H", "Identity-H", ...),
// read from kCMapResourceDir on first use and cached; null when the name is
// unknown or its file cannot be read. Names holding a path separator are
// never looked up.
std::shared_ptr<const CMap> PredefinedCMap(std::string_view name);

// What the CIDs of one character collection stand for.
struct CIDTexts {
  // CID -> character; 0 where the collection maps none.
  std::vector<char32_t> Chars;
  // CIDs that stand for more than one character (ligatures by glyph name).
  std::unordered_map<uint32_t, std::string> Texts;

  // Appends the text of `cid`; false when it has none.
  bool Append(std::string& out, uint32_t cid) const;
};

// The CID-to-Unicode table of a collection ("Adobe", "Japan1"), read from
// kCMapResourceDir on first use and cached; null when there is none (the
// Identity ordering among them).
std::shared_ptr<const CIDTexts> CollectionTexts(std::string_view registry, std::string_view ordering);
// A table in the resource files' form: one hexadecimal code point a line,
// the line number (from 0) being the CID; 0 for none. A no-break space reads
// as a space, and so does a CID without a character just before the CIDs of
// "!" and "\"" (the halfwidth space such tables leave out).
std::shared_ptr<const CIDTexts> ParseCIDToUnicode(std::string_view table);

}  // namespace folivant::pdf
