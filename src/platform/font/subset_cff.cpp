// Subsetting CFF outlines (the "CFF " table of an OpenType font).
//
// The new CFF is laid out as: header, Name INDEX, Top DICT INDEX, String
// INDEX, Global Subr INDEX, charset, FDSelect and FDArray INDEX (CID-keyed
// only), each Private DICT followed by its local Subr INDEX, and the
// CharStrings INDEX last. Every offset the DICTs hold is written as a 5-byte
// integer, so the DICTs have their final size before the offsets are known.
//
// CharStrings comes last because it always holds data (every charstring has
// at least its endchar byte): readers that map each INDEX's data as they go
// refuse a zero-length piece at the very end of the table, which a list of
// emptied subroutines or a font dictionary no glyph uses would leave there.
//
// A CID-keyed subset keeps only the font dictionaries its glyphs use, in
// source order, with their Private DICTs; FDSelect is renumbered to match.
// Subroutines no kept glyph calls are dropped and the rest renumbered in
// their old order; each call's operand (the integer written just before
// callsubr or callgsubr) is rewritten for the new number and the bias of the
// new count. Finding the calls means running the charstrings' operators far
// enough to know each operand and the stem count that sizes hintmask data. A
// charstring this walk cannot follow, or a call whose operand is computed,
// keeps every subroutine of the kept dictionaries as it was. A global
// subroutine that calls a local one while more than one dictionary is kept
// leaves the local numbers as they are (its operand names a different local
// subroutine in each dictionary): unused local subroutines are emptied in
// place then, and CharStrings still ends the data.
#include <algorithm>
#include <compare>
#include <deque>
#include <map>
#include <utility>

#include "platform/font/subset_p.h"
#include "platform/font/subsetter.h"

namespace folivant::platform::font::subset_internal {

namespace {

// DICT operators (two-byte operators 12 x are 1200 + x).
constexpr int kOpCharset = 15, kOpEncoding = 16, kOpCharStrings = 17, kOpPrivate = 18, kOpSubrs = 19;
constexpr int kOpCharstringType = 1206, kOpROS = 1230, kOpCIDCount = 1234, kOpFDArray = 1236, kOpFDSelect = 1237;

// Nesting of subroutine calls a charstring may use (Type 2 allows 10).
constexpr int kMaxSubrDepth = 10;
// The argument stack of Type 2 charstrings.
constexpr std::size_t kMaxStack = 48;

base::Error damaged(std::string_view what) { return base::Errorf("subset: damaged CFF %s", what); }

struct Index {
  std::vector<std::string_view> items;
  std::size_t end = 0;  // offset just past the INDEX
};

base::Result<Index> readIndex(std::string_view cff, std::size_t at, std::string_view what) {
  if (at + 2 > cff.size()) return base::Unexpected(damaged(what));
  Index idx;
  const std::size_t count = ReadU16(cff, at);
  if (count == 0) {
    idx.end = at + 2;
    return idx;
  }
  if (at + 3 > cff.size()) return base::Unexpected(damaged(what));
  const std::size_t off_size = static_cast<uint8_t>(cff[at + 2]);
  if (off_size < 1 || off_size > 4) return base::Unexpected(damaged(what));
  const std::size_t offsets = at + 3;
  if (offsets + (count + 1) * off_size > cff.size()) return base::Unexpected(damaged(what));
  auto offset = [&](std::size_t i) {
    std::size_t v = 0;
    for (std::size_t k = 0; k < off_size; ++k) v = (v << 8) | static_cast<uint8_t>(cff[offsets + i * off_size + k]);
    return v;
  };
  const std::size_t data = offsets + (count + 1) * off_size - 1;  // offsets count from 1
  idx.items.reserve(count);
  std::size_t prev = offset(0);
  if (prev != 1) return base::Unexpected(damaged(what));
  for (std::size_t i = 1; i <= count; ++i) {
    const std::size_t next = offset(i);
    if (next < prev || data + next > cff.size()) return base::Unexpected(damaged(what));
    idx.items.push_back(cff.substr(data + prev, next - prev));
    prev = next;
  }
  idx.end = data + prev;
  return idx;
}

std::string writeIndex(const std::vector<std::string_view>& items) {
  std::string out;
  PutU16(out, static_cast<uint32_t>(items.size()));
  if (items.empty()) return out;
  std::size_t total = 1;
  for (auto it : items) total += it.size();
  const uint32_t off_size = total <= 0xFF ? 1 : total <= 0xFFFF ? 2 : total <= 0xFFFFFF ? 3 : 4;
  PutU8(out, off_size);
  std::size_t off = 1;
  auto put = [&](std::size_t v) {
    for (int k = static_cast<int>(off_size) - 1; k >= 0; --k) PutU8(out, static_cast<uint32_t>(v >> (8 * k)));
  };
  put(off);
  for (auto it : items) {
    off += it.size();
    put(off);
  }
  for (auto it : items) out += it;
  return out;
}

struct DictEntry {
  int op = 0;
  std::string_view raw;  // operands and operator as stored
  std::vector<double> nums;
};

base::Result<std::vector<DictEntry>> readDict(std::string_view d, std::string_view what) {
  std::vector<DictEntry> out;
  std::vector<double> nums;
  std::size_t start = 0, i = 0;
  while (i < d.size()) {
    const uint8_t b = static_cast<uint8_t>(d[i]);
    if (b <= 21) {
      int op = b;
      ++i;
      if (b == 12) {
        if (i >= d.size()) return base::Unexpected(damaged(what));
        op = 1200 + static_cast<uint8_t>(d[i++]);
      }
      out.push_back({op, d.substr(start, i - start), std::move(nums)});
      nums.clear();
      start = i;
    } else if (b == 28) {
      if (i + 3 > d.size()) return base::Unexpected(damaged(what));
      nums.push_back(static_cast<int16_t>(ReadU16(d, i + 1)));
      i += 3;
    } else if (b == 29) {
      if (i + 5 > d.size()) return base::Unexpected(damaged(what));
      nums.push_back(static_cast<int32_t>(ReadU32(d, i + 1)));
      i += 5;
    } else if (b == 30) {
      // A real: nibbles up to the end nibble 0xF. Its value is not needed.
      ++i;
      for (;;) {
        if (i >= d.size()) return base::Unexpected(damaged(what));
        const uint8_t n = static_cast<uint8_t>(d[i++]);
        if ((n & 0x0F) == 0x0F || (n >> 4) == 0x0F) break;
      }
      nums.push_back(0);
    } else if (b >= 32 && b <= 246) {
      nums.push_back(b - 139);
      ++i;
    } else if (b >= 247 && b <= 254) {
      if (i + 2 > d.size()) return base::Unexpected(damaged(what));
      const int w = static_cast<uint8_t>(d[i + 1]);
      nums.push_back(b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108);
      i += 2;
    } else {
      return base::Unexpected(damaged(what));
    }
  }
  return out;
}

const DictEntry* findOp(const std::vector<DictEntry>& d, int op) {
  for (const DictEntry& e : d) {
    if (e.op == op) return &e;
  }
  return nullptr;
}

// An integer operand as 5 bytes, so its size never depends on its value.
void putInt5(std::string& out, int64_t v) {
  PutU8(out, 29);
  PutU32(out, static_cast<uint32_t>(v));
}
void putOp(std::string& out, int op) {
  if (op >= 1200) {
    PutU8(out, 12);
    PutU8(out, op - 1200);
  } else {
    PutU8(out, op);
  }
}

// A DICT copied without the operators in `drop`.
std::string copyDict(const std::vector<DictEntry>& d, std::initializer_list<int> drop) {
  std::string out;
  for (const DictEntry& e : d) {
    if (std::find(drop.begin(), drop.end(), e.op) == drop.end()) out += e.raw;
  }
  return out;
}

int subrBias(std::size_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// Which charstring a call sits in: a glyph (by source glyph id), a global
// subroutine, or a local subroutine of one font dictionary.
enum class CsKind : uint8_t { Glyph, Global, Local };
struct CsId {
  CsKind kind;
  std::size_t fd;
  std::size_t index;
  auto operator<=>(const CsId&) const = default;
};

// A subroutine call whose operand is the integer written just before the
// operator, at bytes [start, end) of its charstring.
struct Call {
  std::size_t end = 0;
  bool global = false;
  std::size_t old = 0;  // the subroutine's number in the source
  bool operator==(const Call&) const = default;
};
using Calls = std::map<std::size_t, Call>;  // by start

// One Private DICT with its local subroutines.
struct Private {
  std::vector<DictEntry> dict;
  Index subrs;
  bool has_subrs = false;
  std::vector<bool> used;
};

// Marks the subroutines a charstring calls and where each call's operand is
// written (see the file comment).
class SubrWalker {
 public:
  SubrWalker(const Index& gsubrs, std::vector<bool>& gused, std::vector<Private>& privates)
      : gsubrs_(gsubrs), gused_(gused), privates_(privates) {}

  // Walks glyph `g`'s charstring with the local subroutines of its font
  // dictionary `fd`; false when the charstring cannot be followed.
  bool Walk(std::string_view cs, std::size_t g, std::size_t fd) {
    fd_ = fd;
    stack_.clear();
    stems_ = 0;
    return run(cs, {CsKind::Glyph, 0, g}, 0) != Result::Fail;
  }

  // Whether every call seen has a literal operand that can be rewritten.
  bool Renumberable() const { return renumberable_; }
  // Whether a global subroutine calls a local one: its operand then means a
  // different subroutine for each font dictionary, so local numbers stay.
  bool LocalFromGlobal() const { return local_from_global_; }
  const std::map<CsId, Calls>& CallSites() const { return calls_; }

 private:
  enum class Result { Return, End, Fail };

  void note(const CsId& id, std::size_t start, const Call& call) {
    auto [it, fresh] = calls_[id].try_emplace(start, call);
    // The same bytes read two ways (a hint mask sized by different stem
    // counts on two paths): no safe rewrite.
    if (!fresh && !(it->second == call)) renumberable_ = false;
  }

  Result run(std::string_view cs, const CsId& id, int depth) {
    if (depth > kMaxSubrDepth) return Result::Fail;
    std::size_t i = 0;
    // The integer token just read, when the last token was one.
    bool literal = false;
    std::size_t literal_at = 0;
    while (i < cs.size()) {
      const uint8_t b = static_cast<uint8_t>(cs[i]);
      if (b >= 32 || b == 28) {
        const std::size_t at = i;
        double v;
        if (b == 28) {
          if (i + 3 > cs.size()) return Result::Fail;
          v = static_cast<int16_t>(ReadU16(cs, i + 1));
          i += 3;
        } else if (b <= 246) {
          v = b - 139;
          ++i;
        } else if (b <= 254) {
          if (i + 2 > cs.size()) return Result::Fail;
          const int w = static_cast<uint8_t>(cs[i + 1]);
          v = b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108;
          i += 2;
        } else {
          if (i + 5 > cs.size()) return Result::Fail;
          v = static_cast<int32_t>(ReadU32(cs, i + 1)) / 65536.0;
          i += 5;
        }
        if (stack_.size() >= kMaxStack) return Result::Fail;
        stack_.push_back(v);
        literal = b != 255;
        literal_at = at;
        continue;
      }
      const std::size_t op_at = i;
      const bool had_literal = literal;
      literal = false;
      ++i;
      switch (b) {
        case 1: case 3: case 18: case 23:  // hstem vstem hstemhm vstemhm
          stems_ += stack_.size() / 2;
          stack_.clear();
          break;
        case 19: case 20:  // hintmask cntrmask: an implied vstem, then the mask
          stems_ += stack_.size() / 2;
          stack_.clear();
          i += (stems_ + 7) / 8;
          break;
        case 10: case 29: {  // callsubr callgsubr
          const bool global = b == 29;
          Private* p = global || fd_ >= privates_.size() || !privates_[fd_].has_subrs ? nullptr : &privates_[fd_];
          const Index* subrs = global ? &gsubrs_ : p != nullptr ? &p->subrs : nullptr;
          std::vector<bool>* used = global ? &gused_ : p != nullptr ? &p->used : nullptr;
          if (subrs == nullptr || stack_.empty()) return Result::Fail;
          const double n = stack_.back() + subrBias(subrs->items.size());
          stack_.pop_back();
          if (n < 0 || n >= static_cast<double>(subrs->items.size())) return Result::Fail;
          const auto k = static_cast<std::size_t>(n);
          (*used)[k] = true;
          if (had_literal) {
            note(id, literal_at, {op_at, global, k});
          } else {
            renumberable_ = false;
          }
          if (!global && id.kind == CsKind::Global) local_from_global_ = true;
          const CsId callee = global ? CsId{CsKind::Global, 0, k} : CsId{CsKind::Local, fd_, k};
          const Result r = run(subrs->items[k], callee, depth + 1);
          if (r != Result::Return) return r;
          break;
        }
        case 11:  // return
          return Result::Return;
        case 14:  // endchar
          return Result::End;
        case 12:  // two-byte operators: flex and arithmetic
          if (i >= cs.size()) return Result::Fail;
          ++i;
          stack_.clear();
          break;
        default:
          stack_.clear();
          break;
      }
    }
    return depth == 0 ? Result::End : Result::Return;
  }

  const Index& gsubrs_;
  std::vector<bool>& gused_;
  std::vector<Private>& privates_;
  std::size_t fd_ = 0;
  std::vector<double> stack_;
  std::size_t stems_ = 0;
  std::map<CsId, Calls> calls_;
  bool renumberable_ = true;
  bool local_from_global_ = false;
};

// Whether the recorded operands of each charstring lie apart.
bool callsApart(const std::map<CsId, Calls>& calls) {
  for (const auto& [id, list] : calls) {
    std::size_t prev_end = 0;
    for (const auto& [start, call] : list) {
      if (start < prev_end) return false;
      prev_end = call.end;
    }
  }
  return true;
}

// A Type 2 charstring integer in its shortest form.
void putCharstringInt(std::string& out, int v) {
  if (v >= -107 && v <= 107) {
    PutU8(out, static_cast<uint32_t>(v + 139));
  } else if (v >= 108 && v <= 1131) {
    const int w = v - 108;
    PutU8(out, static_cast<uint32_t>((w >> 8) + 247));
    PutU8(out, static_cast<uint32_t>(w & 0xFF));
  } else if (v >= -1131 && v <= -108) {
    const int w = -v - 108;
    PutU8(out, static_cast<uint32_t>((w >> 8) + 251));
    PutU8(out, static_cast<uint32_t>(w & 0xFF));
  } else {
    PutU8(out, 28);
    PutU16(out, static_cast<uint32_t>(v) & 0xFFFF);
  }
}

// Subroutine renumbering: new number of each kept subroutine (or -1) and the
// new count, for the global list and each font dictionary's local list.
struct Renumbering {
  std::vector<int64_t> global;
  std::size_t global_count = 0;
  bool locals = false;  // local calls are rewritten
  std::vector<std::vector<int64_t>> local;
  std::vector<std::size_t> local_count;
};

std::vector<int64_t> numberUsed(const std::vector<bool>& used, std::size_t& count) {
  std::vector<int64_t> map(used.size(), -1);
  count = 0;
  for (std::size_t k = 0; k < used.size(); ++k) {
    if (used[k]) map[k] = static_cast<int64_t>(count++);
  }
  return map;
}

// The charstring with each recorded operand replaced by its new number.
std::string rewriteCalls(std::string_view cs, const Calls* calls, const Renumbering& r, std::size_t fd) {
  if (calls == nullptr) return std::string(cs);
  std::string out;
  out.reserve(cs.size() + 4);
  std::size_t pos = 0;
  for (const auto& [start, call] : *calls) {
    int64_t biased;
    if (call.global) {
      biased = r.global[call.old] - subrBias(r.global_count);
    } else if (r.locals) {
      biased = r.local[fd][call.old] - subrBias(r.local_count[fd]);
    } else {
      continue;
    }
    out.append(cs.substr(pos, start - pos));
    putCharstringInt(out, static_cast<int>(biased));
    pos = call.end;
  }
  out.append(cs.substr(pos));
  return out;
}

base::Result<Private> readPrivate(std::string_view cff, const DictEntry* entry) {
  Private p;
  if (entry == nullptr) return p;
  if (entry->nums.size() != 2) return base::Unexpected(damaged("Private entry"));
  const double size = entry->nums[0], off = entry->nums[1];
  if (size < 0 || off < 0 || off + size > static_cast<double>(cff.size())) return base::Unexpected(damaged("Private DICT"));
  const auto start = static_cast<std::size_t>(off);
  FV_ASSIGN_OR_RETURN(p.dict, readDict(cff.substr(start, static_cast<std::size_t>(size)), "Private DICT"));
  if (const DictEntry* s = findOp(p.dict, kOpSubrs); s != nullptr && s->nums.size() == 1 && s->nums[0] > 0) {
    FV_ASSIGN_OR_RETURN(p.subrs, readIndex(cff, start + static_cast<std::size_t>(s->nums[0]), "local subroutines"));
    p.has_subrs = !p.subrs.items.empty();
    p.used.assign(p.subrs.items.size(), false);
  }
  return p;
}

// A Private DICT, its Subrs (when it keeps any) right after it.
std::string writePrivate(const Private& p, const std::vector<std::string_view>& subrs, std::size_t& dict_size) {
  std::string d = copyDict(p.dict, {kOpSubrs});
  if (!subrs.empty()) {
    const std::size_t size = d.size() + 5 + 1;
    putInt5(d, static_cast<int64_t>(size));
    putOp(d, kOpSubrs);
  }
  dict_size = d.size();
  if (!subrs.empty()) d += writeIndex(subrs);
  return d;
}

uint32_t numOperand(const DictEntry* e) {
  return e != nullptr && e->nums.size() == 1 && e->nums[0] > 0 ? static_cast<uint32_t>(e->nums[0]) : 0;
}

// FDSelect for the new glyphs' font dictionaries: format 3 (ranges) when
// that is shorter than format 0 (one byte a glyph).
std::string writeFDSelect(const std::vector<uint8_t>& fds) {
  std::vector<std::size_t> starts;
  for (std::size_t g = 0; g < fds.size(); ++g) {
    if (g == 0 || fds[g] != fds[g - 1]) starts.push_back(g);
  }
  std::string out;
  if (5 + 3 * starts.size() < 1 + fds.size()) {
    PutU8(out, 3);
    PutU16(out, static_cast<uint32_t>(starts.size()));
    for (std::size_t s : starts) {
      PutU16(out, static_cast<uint32_t>(s));
      PutU8(out, fds[s]);
    }
    PutU16(out, static_cast<uint32_t>(fds.size()));  // sentinel
  } else {
    PutU8(out, 0);
    for (uint8_t fd : fds) PutU8(out, fd);
  }
  return out;
}

// The source CFF as the subset reads it: its INDEXes, Top DICT, font
// dictionaries and glyph names.
struct SourceCFF {
  Index names, strings, gsubrs, charstrings;
  std::vector<DictEntry> top;
  std::size_t nglyphs = 0;
  bool cid = false;
  // Private DICTs: one per font dictionary (CID-keyed) or the font's own.
  std::vector<Private> privates;
  std::vector<std::vector<DictEntry>> fdicts;
  std::vector<uint8_t> fd_of;  // each glyph's font dictionary
  std::vector<uint16_t> sids;  // a name-keyed font's glyph names
};

// The font dictionary of each glyph of a CID-keyed font, from FDSelect.
base::Status readFDSelect(std::string_view cff, SourceCFF& f) {
  const std::size_t nglyphs = f.nglyphs;
  const std::size_t at = numOperand(findOp(f.top, kOpFDSelect));
  if (at == 0 || at >= cff.size()) return base::Unexpected(damaged("FDSelect"));
  const uint8_t format = static_cast<uint8_t>(cff[at]);
  if (format == 0) {
    if (at + 1 + nglyphs > cff.size()) return base::Unexpected(damaged("FDSelect"));
    for (std::size_t g = 0; g < nglyphs; ++g) f.fd_of[g] = static_cast<uint8_t>(cff[at + 1 + g]);
  } else if (format == 3) {
    if (at + 3 > cff.size()) return base::Unexpected(damaged("FDSelect"));
    const std::size_t ranges = ReadU16(cff, at + 1);
    if (at + 3 + 3 * ranges + 2 > cff.size()) return base::Unexpected(damaged("FDSelect"));
    for (std::size_t r = 0; r < ranges; ++r) {
      const std::size_t first = ReadU16(cff, at + 3 + 3 * r);
      const std::size_t next = ReadU16(cff, at + 3 + 3 * (r + 1));
      const uint8_t fd = static_cast<uint8_t>(cff[at + 5 + 3 * r]);
      for (std::size_t g = first; g < next && g < nglyphs; ++g) f.fd_of[g] = fd;
    }
  } else {
    return base::Unexpected(damaged("FDSelect format"));
  }
  for (uint8_t& fd : f.fd_of) {
    if (fd >= f.privates.size()) return base::Unexpected(damaged("FDSelect entry"));
  }
  return base::Ok();
}

// The Private DICTs, and for a CID-keyed font its font dictionaries and
// FDSelect.
base::Status readFontDicts(std::string_view cff, SourceCFF& f) {
  f.fd_of.assign(f.nglyphs, 0);
  if (!f.cid) {
    FV_ASSIGN_OR_RETURN(Private p, readPrivate(cff, findOp(f.top, kOpPrivate)));
    f.privates.push_back(std::move(p));
    return base::Ok();
  }
  FV_ASSIGN_OR_RETURN(Index fdarray, readIndex(cff, numOperand(findOp(f.top, kOpFDArray)), "FDArray"));
  if (fdarray.items.empty() || fdarray.items.size() > 256) return base::Unexpected(damaged("FDArray"));
  for (std::string_view fd : fdarray.items) {
    FV_ASSIGN_OR_RETURN(std::vector<DictEntry> d, readDict(fd, "Font DICT"));
    FV_ASSIGN_OR_RETURN(Private p, readPrivate(cff, findOp(d, kOpPrivate)));
    f.fdicts.push_back(std::move(d));
    f.privates.push_back(std::move(p));
  }
  return readFDSelect(cff, f);
}

// Glyph names of a name-keyed font: its charset's SIDs.
base::Status readCharsetSids(std::string_view cff, SourceCFF& f) {
  if (f.cid) return base::Ok();
  const std::size_t nglyphs = f.nglyphs;
  const uint32_t at = findOp(f.top, kOpCharset) ? numOperand(findOp(f.top, kOpCharset)) : 0;
  f.sids.assign(nglyphs, 0);
  if (at == 0) {
    for (std::size_t g = 0; g < nglyphs; ++g) f.sids[g] = static_cast<uint16_t>(g);  // ISOAdobe
    return base::Ok();
  }
  if (at <= 2) return base::Unexpected(base::Error("subset: predefined expert charsets not supported"));
  if (at >= cff.size()) return base::Unexpected(damaged("charset"));
  const uint8_t format = static_cast<uint8_t>(cff[at]);
  std::size_t p = at + 1, g = 1;
  while (g < nglyphs) {
    if (format == 0) {
      if (p + 2 > cff.size()) return base::Unexpected(damaged("charset"));
      f.sids[g++] = ReadU16(cff, p);
      p += 2;
    } else if (format == 1 || format == 2) {
      const std::size_t len = format == 1 ? 3 : 4;
      if (p + len > cff.size()) return base::Unexpected(damaged("charset"));
      const uint16_t first = ReadU16(cff, p);
      const std::size_t left = format == 1 ? static_cast<uint8_t>(cff[p + 2]) : ReadU16(cff, p + 2);
      for (std::size_t k = 0; k <= left && g < nglyphs; ++k) f.sids[g++] = static_cast<uint16_t>(first + k);
      p += len;
    } else {
      return base::Unexpected(damaged("charset format"));
    }
  }
  return base::Ok();
}

base::Result<SourceCFF> readSourceCFF(std::string_view cff) {
  if (cff.size() < 4 || cff[0] != 1) return base::Unexpected(damaged("header"));
  SourceCFF f;
  const std::size_t hdr = static_cast<uint8_t>(cff[2]);
  FV_ASSIGN_OR_RETURN(f.names, readIndex(cff, hdr, "Name INDEX"));
  FV_ASSIGN_OR_RETURN(Index tops, readIndex(cff, f.names.end, "Top DICT INDEX"));
  FV_ASSIGN_OR_RETURN(f.strings, readIndex(cff, tops.end, "String INDEX"));
  FV_ASSIGN_OR_RETURN(f.gsubrs, readIndex(cff, f.strings.end, "global subroutines"));
  if (tops.items.empty()) return base::Unexpected(damaged("Top DICT INDEX"));
  FV_ASSIGN_OR_RETURN(f.top, readDict(tops.items[0], "Top DICT"));

  if (const DictEntry* t = findOp(f.top, kOpCharstringType); t != nullptr && t->nums.size() == 1 && t->nums[0] != 2) {
    return base::Unexpected(base::Error("subset: CFF with Type 1 charstrings not supported"));
  }
  const uint32_t cs_off = numOperand(findOp(f.top, kOpCharStrings));
  if (cs_off == 0) return base::Unexpected(damaged("Top DICT: no CharStrings"));
  FV_ASSIGN_OR_RETURN(f.charstrings, readIndex(cff, cs_off, "CharStrings"));
  f.nglyphs = f.charstrings.items.size();
  f.cid = findOp(f.top, kOpROS) != nullptr;
  FV_TRY(readFontDicts(cff, f));
  FV_TRY(readCharsetSids(cff, f));
  return f;
}

// The font dictionaries the kept glyphs use, renumbered in source order;
// a glyph beyond the font takes the first of them.
struct KeptDicts {
  std::vector<int> new_fd;         // by source dictionary; -1 when dropped
  std::vector<std::size_t> kept;   // source dictionaries, in order
};

KeptDicts keptFontDicts(const SourceCFF& f, const std::vector<uint16_t>& order) {
  std::vector<bool> fd_used(f.privates.size(), false);
  for (uint16_t g : order) {
    if (g < f.nglyphs) fd_used[f.fd_of[g]] = true;
  }
  if (std::find(fd_used.begin(), fd_used.end(), true) == fd_used.end()) fd_used[0] = true;
  KeptDicts k;
  k.new_fd.assign(f.privates.size(), -1);
  for (std::size_t fd = 0; fd < f.privates.size(); ++fd) {
    if (!fd_used[fd]) continue;
    k.new_fd[fd] = static_cast<int>(k.kept.size());
    k.kept.push_back(fd);
  }
  return k;
}

// The charstrings and subroutines the subset keeps, calls rewritten for the
// renumbering. Rewritten copies own their bytes here, views point at them;
// filled in place, never moved.
struct KeptCharstrings {
  std::deque<std::string> owned;  // stable: views of short strings would move with a vector
  std::vector<std::string_view> glyphs;
  std::vector<std::string_view> gsubrs;
  std::vector<std::vector<std::string_view>> locals;  // by kept dictionary

  std::string_view own(std::string s) {
    owned.push_back(std::move(s));
    return owned.back();
  }
};

// Walks the kept glyphs for the subroutines they call, renumbers those when
// every call can be rewritten, and keeps the charstrings.
void keepCharstrings(SourceCFF& f, const std::vector<uint16_t>& order, const KeptDicts& kd, KeptCharstrings& kc) {
  std::vector<Private>& privates = f.privates;
  std::vector<bool> gused(f.gsubrs.items.size(), false);
  SubrWalker walker(f.gsubrs, gused, privates);
  bool followed = true;
  for (uint16_t g : order) {
    if (g >= f.nglyphs) continue;
    if (!walker.Walk(f.charstrings.items[g], g, f.fd_of[g])) {
      followed = false;
      break;
    }
  }
  // Renumber when every call was followed and has a literal operand;
  // otherwise every subroutine of the kept dictionaries stays as it was.
  const bool renumber = followed && walker.Renumberable() && callsApart(walker.CallSites());
  Renumbering rn;
  rn.local.resize(privates.size());
  rn.local_count.assign(privates.size(), 0);
  if (renumber) {
    rn.global = numberUsed(gused, rn.global_count);
    // A global subroutine's local call is unambiguous with one dictionary.
    rn.locals = !walker.LocalFromGlobal() || kd.kept.size() == 1;
    if (rn.locals) {
      for (std::size_t fd : kd.kept) rn.local[fd] = numberUsed(privates[fd].used, rn.local_count[fd]);
    }
  }
  auto callsOf = [&](const CsId& id) -> const Calls* {
    const auto it = walker.CallSites().find(id);
    return renumber && it != walker.CallSites().end() ? &it->second : nullptr;
  };

  static constexpr char kEmptyGlyph[] = {14};  // endchar
  kc.glyphs.reserve(order.size());
  for (uint16_t g : order) {
    // Never an empty charstring: the CharStrings INDEX ends the data and
    // must end on bytes (see the file comment).
    if (g >= f.nglyphs || f.charstrings.items[g].empty()) {
      kc.glyphs.emplace_back(kEmptyGlyph, 1);
      continue;
    }
    const Calls* calls = callsOf({CsKind::Glyph, 0, g});
    kc.glyphs.push_back(calls == nullptr ? f.charstrings.items[g]
                                         : kc.own(rewriteCalls(f.charstrings.items[g], calls, rn, f.fd_of[g])));
  }
  if (!renumber) {
    kc.gsubrs = f.gsubrs.items;
  } else {
    for (std::size_t k = 0; k < f.gsubrs.items.size(); ++k) {
      if (!gused[k]) continue;
      const Calls* calls = callsOf({CsKind::Global, 0, k});
      kc.gsubrs.push_back(calls == nullptr ? f.gsubrs.items[k]
                                           : kc.own(rewriteCalls(f.gsubrs.items[k], calls, rn, kd.kept.front())));
    }
  }
  for (std::size_t fd : kd.kept) {
    const Private& p = privates[fd];
    std::vector<std::string_view> items;
    if (!renumber) {
      items = p.subrs.items;
    } else {
      for (std::size_t k = 0; k < p.subrs.items.size(); ++k) {
        if (!p.used[k]) {
          // Local numbers that stay keep their places, emptied.
          if (!rn.locals) items.emplace_back();
          continue;
        }
        // The global calls in it follow the global renumbering either way.
        const Calls* calls = callsOf({CsKind::Local, fd, k});
        items.push_back(calls == nullptr ? p.subrs.items[k] : kc.own(rewriteCalls(p.subrs.items[k], calls, rn, fd)));
      }
    }
    kc.locals.push_back(std::move(items));
  }
}

// The new charset: CIDs 1 .. n-1 in order, or the kept glyphs' names.
std::string writeCharset(const SourceCFF& f, const std::vector<uint16_t>& order) {
  const std::size_t n = order.size();
  std::string charset;
  PutU8(charset, f.cid ? 2 : 0);
  if (f.cid) {
    if (n > 1) {  // glyphs 1 .. n-1 are CIDs 1 .. n-1
      PutU16(charset, 1);
      PutU16(charset, static_cast<uint32_t>(n - 2));
    } else {
      charset[0] = 0;
    }
  } else {
    for (std::size_t i = 1; i < n; ++i) PutU16(charset, order[i] < f.nglyphs ? f.sids[order[i]] : 0);
  }
  return charset;
}

// Where the pieces a DICT points at start in the new CFF.
struct Offsets {
  std::size_t charset = 0, fdselect = 0, charstrings = 0, fdarray = 0;
  std::vector<std::size_t> privates;  // by kept dictionary
};

// The Private DICTs of the kept dictionaries, each with its local
// subroutines, and the size of each DICT alone.
struct PrivateBlobs {
  std::vector<std::string> blobs;
  std::vector<std::size_t> dict_sizes;
};

// The Top DICT; its size does not depend on the offsets (5-byte integers).
std::string writeTopDict(const SourceCFF& f, std::size_t n, const PrivateBlobs& pb, const Offsets& at) {
  std::string d = copyDict(f.top, {kOpCharset, kOpEncoding, kOpCharStrings, kOpPrivate, kOpFDArray, kOpFDSelect,
                                   kOpCIDCount});
  if (f.cid) {
    putInt5(d, static_cast<int64_t>(n));
    putOp(d, kOpCIDCount);
    putInt5(d, static_cast<int64_t>(at.fdselect));
    putOp(d, kOpFDSelect);
    putInt5(d, static_cast<int64_t>(at.fdarray));
    putOp(d, kOpFDArray);
  } else {
    putInt5(d, static_cast<int64_t>(pb.dict_sizes[0]));
    putInt5(d, static_cast<int64_t>(at.privates[0]));
    putOp(d, kOpPrivate);
  }
  putInt5(d, static_cast<int64_t>(at.charset));
  putOp(d, kOpCharset);
  putInt5(d, static_cast<int64_t>(at.charstrings));
  putOp(d, kOpCharStrings);
  return d;
}

// The FDArray INDEX of the kept font dictionaries.
std::string writeFDArray(const SourceCFF& f, const KeptDicts& kd, const PrivateBlobs& pb, const Offsets& at) {
  std::vector<std::string> dicts;
  for (std::size_t i = 0; i < kd.kept.size(); ++i) {
    std::string d = copyDict(f.fdicts[kd.kept[i]], {kOpPrivate});
    if (!pb.blobs[i].empty()) {
      putInt5(d, static_cast<int64_t>(pb.dict_sizes[i]));
      putInt5(d, static_cast<int64_t>(at.privates[i]));
      putOp(d, kOpPrivate);
    }
    dicts.push_back(std::move(d));
  }
  std::vector<std::string_view> views(dicts.begin(), dicts.end());
  return writeIndex(views);
}

// The new CFF table, laid out as the file comment says.
std::string writeCFF(const SourceCFF& f, const std::vector<uint16_t>& order, const KeptDicts& kd,
                     const KeptCharstrings& kc) {
  const std::size_t n = order.size();
  // The pieces whose sizes do not depend on offsets.
  std::string header = {1, 0, 4, 4};
  std::string name_index = writeIndex(f.names.items);
  std::string string_index = writeIndex(f.strings.items);
  std::string gsubr_index = writeIndex(kc.gsubrs);
  std::string charset = writeCharset(f, order);
  std::string fdselect;
  if (f.cid) {
    std::vector<uint8_t> fds;
    fds.reserve(n);
    for (uint16_t g : order) fds.push_back(static_cast<uint8_t>(g < f.nglyphs ? kd.new_fd[f.fd_of[g]] : 0));
    fdselect = writeFDSelect(fds);
  }
  std::string charstrings_index = writeIndex(kc.glyphs);
  PrivateBlobs pb;
  for (std::size_t i = 0; i < kd.kept.size(); ++i) {
    std::size_t size = 0;
    pb.blobs.push_back(writePrivate(f.privates[kd.kept[i]], kc.locals[i], size));
    pb.dict_sizes.push_back(size);
  }

  // DICTs with their offsets; sizes are fixed by the 5-byte integers.
  Offsets at;
  at.privates.assign(kd.kept.size(), 0);
  const std::string top_probe = writeTopDict(f, n, pb, at);
  const std::size_t top_index_size = writeIndex({top_probe}).size();
  std::size_t pos = header.size() + name_index.size() + top_index_size + string_index.size() + gsubr_index.size();
  at.charset = pos;
  pos += charset.size();
  at.fdselect = pos;
  pos += fdselect.size();
  at.fdarray = pos;
  if (f.cid) pos += writeFDArray(f, kd, pb, at).size();
  for (std::size_t i = 0; i < kd.kept.size(); ++i) {
    at.privates[i] = pos;
    pos += pb.blobs[i].size();
  }
  at.charstrings = pos;
  const std::string top_final = writeTopDict(f, n, pb, at);

  std::string out = header + name_index + writeIndex({top_final}) + string_index + gsubr_index + charset + fdselect;
  if (f.cid) out += writeFDArray(f, kd, pb, at);
  for (const std::string& b : pb.blobs) out += b;
  out += charstrings_index;
  return out;
}

}  // namespace

base::Result<std::string> SubsetCFF(const Source& src, const std::vector<uint16_t>& order) {
  FV_ASSIGN_OR_RETURN(SourceCFF f, readSourceCFF(*src.face.Table("CFF ")));
  const KeptDicts kd = keptFontDicts(f, order);
  KeptCharstrings kc;
  keepCharstrings(f, order, kd, kc);

  SfntTables t;
  t.version = kSfntVersionOTTO;
  FV_TRY(AddMetricTables(src, order, t));
  t.tables["CFF "] = writeCFF(f, order, kd, kc);
  t.tables["cmap"] = BuildCmap(*src.font, order);
  std::string maxp;
  PutU32(maxp, 0x00005000);
  PutU16(maxp, static_cast<uint32_t>(order.size()));
  t.tables["maxp"] = std::move(maxp);
  return FinishFont(t);
}

}  // namespace folivant::platform::font::subset_internal
