// The font index's on-disk cache: its text format, read in one pass and
// written at once, and the checks before it is believed.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "applog/applog.h"
#include "base/files.h"
#include "base/mkdir_all.h"
#include "base/regular_file.h"
#include "base/utf8.h"
#include "fontpkg/index.h"
#include "fontpkg/index_p.h"

namespace folivant::fontpkg {

namespace fs = std::filesystem;

namespace internal {

namespace {

// The cache is a text of lines, read in one pass without building a tree:
//
//   folivant-font-index 3
//   listed <ns>                  when the folders were listed (real time)
//   D <mtime_ns> <folder path>   a folder, then its entries by byte-wise name:
//   d <name>                     a subfolder
//   w <name>                     a font file whose names are not read
//   f <size> <mtime_ns> <name>   a font file, then its faces, by index:
//   C <ranges>                   a coverage, numbered from 0 in order met,
//                                written before the first face that has it
//   F <index> <weight> <width> <italic 0|1> <outlines 0|1> <embeddable 0|1>
//     <coverage number, -1 for none> then tab-separated family, subfamily,
//     full, PostScript, legacy and typographic family
//   n <name>                     a font file whose state could not be taken
//   end
//
// Texts escape a backslash, tab and newline as \\, \t and \n; numbers are
// written plainly in decimal. A coverage's ranges are comma-separated
// "<gap>:<length>" in hexadecimal: the first code point's distance from
// where the range before it ended (plus two, since ranges never touch; from
// 0 for the first) and the last code point's from the first.
constexpr std::string_view kCacheHeader = "folivant-font-index 4";

// The place of the first backslash, tab or newline in `s`, or its size.
// Eight bytes are tested at once: the cache holds megabytes of names, which
// rarely hold one.
std::size_t firstToEscape(std::string_view s) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  auto hasByte = [](uint64_t v, uint8_t b) {
    const uint64_t x = v ^ (kOnes * b);
    return ((x - kOnes) & ~x & kHighs) != 0;  // some byte of x is zero
  };
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t v;
    std::memcpy(&v, s.data() + i, 8);
    if (hasByte(v, '\\') || hasByte(v, '\t') || hasByte(v, '\n')) break;
  }
  while (i < s.size() && s[i] != '\\' && s[i] != '\t' && s[i] != '\n') ++i;
  return i;
}

// Writes `s` at `p` with a backslash, tab and newline escaped (at most
// twice its size); returns the end.
char* putEscaped(char* p, std::string_view s) {
  std::size_t i = firstToEscape(s);
  std::memcpy(p, s.data(), i);
  p += i;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c != '\\' && c != '\t' && c != '\n') {
      *p++ = c;
      continue;
    }
    *p++ = '\\';
    *p++ = c == '\\' ? '\\' : c == '\t' ? 't' : 'n';
  }
  return p;
}

// Writes a number in decimal followed by `sep` at `p` (at most 21 bytes);
// returns the end.
template <class T>
char* putNumber(char* p, T v, char sep) {
  char* end = std::to_chars(p, p + 20, v).ptr;
  *end++ = sep;
  return end;
}

// Appends a line of at most `most` bytes, written by `write(p)` at `p`
// (which returns the end): the cache's text runs to megabytes, and one
// check of the room a line costs less than one per field.
template <class F>
void appendLine(std::string& out, std::size_t most, F&& write) {
  const std::size_t at = out.size();
  out.resize_and_overwrite(at + most, [&](char* text, std::size_t) { return static_cast<std::size_t>(write(text + at) - text); });
}

bool unescape(std::string_view s, std::string& out) {
  const std::size_t plain = std::min(s.find('\\'), s.find('\t'));  // npos when neither
  out.assign(s.substr(0, plain));
  if (plain == std::string_view::npos) return true;
  s.remove_prefix(plain);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\t') return false;
    if (s[i] != '\\') {
      out.push_back(s[i]);
      continue;
    }
    if (++i == s.size()) return false;
    switch (s[i]) {
      case '\\': out.push_back('\\'); break;
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      default: return false;
    }
  }
  return true;
}

// A number as the writer prints it: decimal digits, no leading zero, a minus
// only before a non-zero value.
template <class T>
bool parseNumber(std::string_view s, T& out) {
  const std::string_view digits = !s.empty() && s[0] == '-' ? s.substr(1) : s;
  if (digits.empty() || (digits[0] == '0' && s.size() > 1)) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Splits the next field off `line` at `sep`; false when there is none.
bool nextField(std::string_view& line, char sep, std::string_view& field) {
  const auto at = line.find(sep);
  if (at == std::string_view::npos) return false;
  field = line.substr(0, at);
  line.remove_prefix(at + 1);
  return true;
}

bool validEntryName(std::string_view name, char kind) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return false;
  }
  if (kind == 'd') return true;
  return kindOfFileName(name) == (kind == 'w' ? fontKind::font : fontKind::names);
}

// A hexadecimal number as the writer prints it: no leading zero, no sign.
bool parseHex(std::string_view s, uint32_t& out) {
  if (s.empty() || (s[0] == '0' && s.size() > 1)) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, 16);
  return ec == std::errc() && end == s.data() + s.size();
}

bool parseCoverage(std::string_view text, CharCoverage& out) {
  uint64_t next = 0;  // the first code point the next range may start at
  while (!text.empty()) {
    std::string_view range = text, gap;
    if (const auto comma = text.find(','); comma != std::string_view::npos) {
      range = text.substr(0, comma);
      text.remove_prefix(comma + 1);
      if (text.empty()) return false;
    } else {
      text = {};
    }
    uint32_t g = 0, len = 0;
    if (!nextField(range, ':', gap) || !parseHex(gap, g) || !parseHex(range, len)) return false;
    const uint64_t first = next + g, last = first + len;
    if (last > 0x10FFFF || out.ranges.size() >= kMaxCoverageRanges) return false;
    out.ranges.emplace_back(static_cast<char32_t>(first), static_cast<char32_t>(last));
    next = last + 2;
  }
  return true;
}

bool parseBit(std::string_view s, bool& out) {
  if (s != "0" && s != "1") return false;
  out = s == "1";
  return true;
}

bool parseFace(std::string_view line, FaceNames& face,
               const std::vector<std::shared_ptr<const CharCoverage>>& coverages) {
  std::string_view index, weight, width, italic, outlines, embeddable, coverage;
  if (!nextField(line, ' ', index) || !nextField(line, ' ', weight) || !nextField(line, ' ', width) ||
      !nextField(line, ' ', italic) || !nextField(line, ' ', outlines) || !nextField(line, ' ', embeddable) ||
      !nextField(line, '\t', coverage)) {
    return false;
  }
  int cov = -1;
  if (!parseNumber(index, face.index) || !parseNumber(weight, face.weight) || !parseNumber(width, face.width) ||
      face.index < 0 || face.index >= 65536 || face.weight < 1 || face.weight > 1000 || face.width < 1 ||
      face.width > 9 || !parseBit(italic, face.italic) || !parseBit(outlines, face.outlines) ||
      !parseBit(embeddable, face.embeddable) || !parseNumber(coverage, cov) || cov < -1 ||
      cov >= static_cast<int>(coverages.size())) {
    return false;
  }
  if (cov >= 0) face.coverage = coverages[static_cast<std::size_t>(cov)];
  std::string* texts[] = {&face.family,     &face.subfamily,    &face.full,
                          &face.postscript, &face.legacyFamily, &face.typographicFamily};
  for (std::size_t i = 0; i < 6; ++i) {
    std::string_view field = line;
    if (i < 5 && !nextField(line, '\t', field)) return false;
    // Names are decoded from the fonts, so they are always UTF-8.
    if (!unescape(field, *texts[i]) || !base::ValidUTF8(*texts[i])) return false;
  }
  return !face.family.empty();
}

// The cache's folders; empty when the file is missing, too large or not
// exactly in the form the writer gives (then every folder is listed and the
// cache written anew).
indexCache parseCache(std::string_view text) {
  indexCache out;
  auto line = [&](std::string_view& l) { return nextField(text, '\n', l); };
  std::string_view l;
  if (!line(l) || l != kCacheHeader) return {};
  if (!line(l) || !l.starts_with("listed ") || !parseNumber(l.substr(7), out.listed_ns)) return {};
  cachedDir* dir = nullptr;
  cachedEntry* file = nullptr;
  std::string name;
  std::vector<std::shared_ptr<const CharCoverage>> coverages;
  for (;;) {
    if (!line(l)) return {};
    if (l == "end") return text.empty() ? std::move(out) : indexCache{};
    if (l.size() < 2 || l[1] != ' ') return {};
    const char kind = l[0];
    std::string_view rest = l.substr(2);
    if (kind == 'C') {
      if (file == nullptr) return {};
      CharCoverage c;
      if (!parseCoverage(rest, c)) return {};
      coverages.push_back(std::make_shared<const CharCoverage>(std::move(c)));
      continue;
    }
    if (kind == 'F') {
      if (file == nullptr) return {};
      FaceNames face;
      if (!parseFace(rest, face, coverages)) return {};
      if (!file->faces.empty() && face.index <= file->faces.back().index) return {};
      file->faces.push_back(std::move(face));
      continue;
    }
    file = nullptr;
    if (kind == 'D') {
      std::string_view mtime;
      cachedDir d;
      if (!nextField(rest, ' ', mtime) || !parseNumber(mtime, d.mtime_ns) || !unescape(rest, name) ||
          name.empty() || name.find('\0') != std::string::npos) {
        return {};
      }
      auto [it, inserted] = out.dirs.try_emplace(name, std::move(d));
      if (!inserted) return {};
      dir = &it->second;
      continue;
    }
    if (dir == nullptr) return {};
    cachedEntry e;
    e.kind = kind;
    if (kind == 'f') {
      std::string_view size, mtime;
      if (!nextField(rest, ' ', size) || !nextField(rest, ' ', mtime) || !parseNumber(size, e.stamp.size) ||
          !parseNumber(mtime, e.stamp.mtime_ns)) {
        return {};
      }
    } else if (kind != 'd' && kind != 'w' && kind != 'n') {
      return {};
    }
    if (!unescape(rest, e.name) || !validEntryName(e.name, kind)) return {};
    if (!dir->entries.empty() && !(dir->entries.back().name < e.name)) return {};
    dir->entries.push_back(std::move(e));
    if (kind == 'f') file = &dir->entries.back();
  }
}

// Why the cache file may not be believed, or "" when it may: anyone who
// can write it could make the index answer fonts that are not there. It is
// read only as a regular file (a link is not followed, and a FIFO or device
// is opened without blocking and refused) owned by this user, writable by
// no one else, in a folder that is no symbolic link.
std::string distrustOf(const fs::path& file, int fd) {
  struct stat dir {};
  if (::lstat(file.parent_path().c_str(), &dir) == 0 && S_ISLNK(dir.st_mode)) {
    return "its folder is a symbolic link";
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "it cannot be examined";
  if (st.st_uid != ::geteuid()) return "it belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others may write it";
  return "";
}

}  // namespace

cacheRead readCache(const fs::path& file) {
  cacheRead out;
  auto fd = base::OpenRegularFile(file, /*noFollow=*/true);
  std::string why;
  if (!fd) {
    if (base::Is(fd.error(), base::ErrNotExist)) return out;
    why = fd.error().Message();
  } else {
    why = distrustOf(file, *fd);
    if (why.empty()) {
      ::close(*fd);
      auto text = base::ReadRegularFileLimit(file, kMaxFontIndexCacheSize, /*noFollow=*/true);
      if (text) out.cache = parseCache(*text);
      return out;
    }
    ::close(*fd);
  }
  struct stat dir {};
  out.writable = !(::lstat(file.parent_path().c_str(), &dir) == 0 && S_ISLNK(dir.st_mode));
  out.rewrite = out.writable;
  applog::Default().Warn(out.writable ? "font index cache not trusted, rebuilt" : "font index cache not trusted, not used",
                         {{"path", file.string()}, {"reason", why}});
  return out;
}

void writeCache(const fs::path& file, const indexCache& cache) {
  // About 190 bytes a font file here; reserved at once, as growing a text
  // of megabytes copies it and touches fresh pages each time.
  std::size_t entries = 0;
  for (const auto& [path, dir] : cache.dirs) entries += dir.entries.size();
  std::string out;
  out.reserve(4096 + 256 * entries);
  out.append(kCacheHeader).append("\nlisted ");
  // Each coverage is written once: faces share them by number.
  coverageInterner same;
  std::map<const CharCoverage*, int> numbers;
  appendLine(out, 21, [&](char* p) { return putNumber(p, cache.listed_ns, '\n'); });
  for (const auto& [path, dir] : cache.dirs) {
    appendLine(out, 2 + 21 + 2 * path.size() + 1, [&](char* p) {
      *p++ = 'D';
      *p++ = ' ';
      p = putNumber(p, dir.mtime_ns, ' ');
      p = putEscaped(p, path);
      *p++ = '\n';
      return p;
    });
    for (const cachedEntry& e : dir.entries) {
      appendLine(out, 2 + 2 * 21 + 2 * e.name.size() + 1, [&](char* p) {
        *p++ = e.kind;
        *p++ = ' ';
        if (e.kind == 'f') {
          p = putNumber(p, e.stamp.size, ' ');
          p = putNumber(p, e.stamp.mtime_ns, ' ');
        }
        p = putEscaped(p, e.name);
        *p++ = '\n';
        return p;
      });
      if (e.kind != 'f') continue;
      for (const FaceNames& f : e.faces) {
        int cov = -1;
        if (f.coverage) {
          const std::shared_ptr<const CharCoverage> c = same.Intern(f.coverage);
          const auto [it, added] = numbers.try_emplace(c.get(), static_cast<int>(numbers.size()));
          cov = it->second;
          if (added) {
            appendLine(out, 3 + 2 * 9 * c->ranges.size() + 1, [&](char* p) {
              *p++ = 'C';
              *p++ = ' ';
              uint64_t next = 0;
              for (std::size_t i = 0; i < c->ranges.size(); ++i) {
                const auto [first, last] = c->ranges[i];
                if (i > 0) *p++ = ',';
                p = std::to_chars(p, p + 8, static_cast<uint32_t>(first - next), 16).ptr;
                *p++ = ':';
                p = std::to_chars(p, p + 8, static_cast<uint32_t>(last - first), 16).ptr;
                next = uint64_t{last} + 2;
              }
              *p++ = '\n';
              return p;
            });
          }
        }
        const std::string* texts[] = {&f.family,     &f.subfamily,    &f.full,
                                      &f.postscript, &f.legacyFamily, &f.typographicFamily};
        std::size_t most = 2 + 4 * 21 + 6 + 1;
        for (const std::string* t : texts) most += 1 + 2 * t->size();
        appendLine(out, most, [&](char* p) {
          *p++ = 'F';
          *p++ = ' ';
          p = putNumber(p, f.index, ' ');
          p = putNumber(p, f.weight, ' ');
          p = putNumber(p, f.width, ' ');
          *p++ = f.italic ? '1' : '0';
          *p++ = ' ';
          *p++ = f.outlines ? '1' : '0';
          *p++ = ' ';
          *p++ = f.embeddable ? '1' : '0';
          *p++ = ' ';
          p = std::to_chars(p, p + 20, cov).ptr;
          for (const std::string* t : texts) {
            *p++ = '\t';
            p = putEscaped(p, *t);
          }
          *p++ = '\n';
          return p;
        });
      }
    }
  }
  out.append("end\n");
  if (!base::MkdirAll(file.parent_path(), 0755)) return;
  (void)base::WriteFileAtomic(file, out, {.mode = 0600});
}

}  // namespace internal

fs::path FontIndexCacheFile() {
  using internal::absoluteEnv;
  if (const char* xdg = absoluteEnv("XDG_CACHE_HOME")) return fs::path(xdg) / "Folivant" / "font-index";
  if (const char* home = absoluteEnv("HOME")) return fs::path(home) / ".cache" / "Folivant" / "font-index";
  return {};
}

}  // namespace folivant::fontpkg
