// File names of a batch: patterns with {{key}} placeholders, sanitising to one
// safe path element, and uniqueness within the batch.
#include "export/batch.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "base/ascii.h"
#include "base/fmt.h"
#include "base/utf8.h"
#include "expr/value.h"

namespace folivant::batchexport {
namespace {

bool isSlash(char c) { return c == '/' || c == '\\'; }

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of a leading drive ("C:") or network share ("\\host\share") prefix.
std::size_t volumeNameLen(std::string_view p) {
  if (p.size() < 2) return 0;
  if (p[1] == ':' && isASCIILetter(p[0])) return 2;
  const std::size_t l = p.size();
  if (l >= 5 && isSlash(p[0]) && isSlash(p[1]) && !isSlash(p[2]) && p[2] != '.') {
    // "\\" and a host name, one separator, then a share name up to the next one.
    for (std::size_t n = 3; n < l - 1; ++n) {
      if (!isSlash(p[n])) continue;
      ++n;
      if (isSlash(p[n]) || p[n] == '.') break;
      while (n < l && !isSlash(p[n])) ++n;
      return n;
    }
  }
  return 0;
}

// The last element of a path with either separator; "\" when nothing but
// separators (or a bare volume) is left.
std::string_view lastElement(std::string_view p) {
  while (!p.empty() && isSlash(p.back())) p.remove_suffix(1);
  p.remove_prefix(volumeNameLen(p));
  std::size_t i = p.size();
  while (i > 0 && !isSlash(p[i - 1])) --i;
  p.remove_prefix(i);
  if (p.empty()) return "\\";
  return p;
}

// The characters a file name keeps: \w (ASCII), space, "-" and ".".
bool keeps(char c) {
  return isASCIILetter(c) || (c >= '0' && c <= '9') || c == '_' || c == ' ' || c == '-' || c == '.';
}

std::string withPDFExtension(std::string name) {
  if (!base::ToLower(name).ends_with(".pdf")) name += ".pdf";
  return name;
}

// The placeholder's key: the match without its surrounding braces and white
// space ("{{ INDEX }}" gives "INDEX").
std::string_view placeholderKey(std::string_view match) {
  std::size_t b = match.find_first_not_of("{}");
  if (b == std::string_view::npos) return "";
  std::size_t e = match.find_last_not_of("{}");
  return base::TrimSpace(match.substr(b, e + 1 - b));
}

// Every match of \{\{([^}]+)\}\} replaced through `replace`.
template <class F>
std::string substitute(std::string_view s, F&& replace) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.substr(i, 2) == "{{") {
      std::size_t j = i + 2;
      while (j < s.size() && s[j] != '}') ++j;
      if (j > i + 2 && s.substr(j, 2) == "}}") {
        out += replace(s.substr(i, j + 2 - i));
        i = j + 2;
        continue;
      }
    }
    out.push_back(s[i]);
    ++i;
  }
  return out;
}

}  // namespace

std::string sanitizeFilename(std::string_view name) {
  name = base::TrimSpace(name);
  if (name.empty()) return "";
  const std::string_view last = lastElement(name);
  std::string out;
  out.reserve(last.size());
  bool inRun = false;
  for (char c : last) {
    // Separators become "_" first; a run of other refused bytes (a non-ASCII
    // letter is several) becomes one "_", and a separator's "_" is kept.
    if (isSlash(c)) {
      out.push_back('_');
      inRun = false;
    } else if (keeps(c)) {
      out.push_back(c);
      inRun = false;
    } else if (!inRun) {
      out.push_back('_');
      inRun = true;
    }
  }
  const std::size_t b = out.find_first_not_of(" .");
  if (b == std::string::npos) return "";
  const std::size_t e = out.find_last_not_of(" .");
  return out.substr(b, e + 1 - b);
}

std::optional<base::Value> lookup(const base::Record& record, std::string_view path) {
  const base::Record* current = &record;
  while (true) {
    const std::size_t dot = path.find('.');
    const std::string_view part = path.substr(0, dot);
    auto it = current->find(part);
    if (it == current->end()) return std::nullopt;
    if (dot == std::string_view::npos) return it->second;
    if (it->second.kind() != base::Value::Kind::Map) return std::nullopt;
    current = &it->second.AsMap();
    path.remove_prefix(dot + 1);
  }
}

std::string resolveFilename(std::string_view pattern, std::string_view templateName,
                            const base::Record& record, int64_t n) {
  if (base::TrimSpace(pattern).empty()) {
    std::string name = sanitizeFilename(templateName);
    if (name.empty()) name = "document";
    return base::Sprintf("%s-%d.pdf", name, n);
  }
  std::string text = substitute(pattern, [&](std::string_view match) -> std::string {
    const std::string_view key = placeholderKey(match);
    if (base::EqualFoldASCII(key, "index")) return std::to_string(n);
    if (auto v = lookup(record, key)) return expr::DefaultText(*v);
    return "";
  });
  std::string name = sanitizeFilename(text);
  if (name.empty()) name = base::Sprintf("document-%d", n);
  return withPDFExtension(std::move(name));
}

UniqueNames::UniqueNames() : taken_(0, Hash{this}, Equal{this}) {}

std::string_view UniqueNames::at(uint64_t offset) const {
  uint64_t size = 0;
  std::memcpy(&size, names_.data() + offset, sizeof size);
  return std::string_view(names_).substr(offset + sizeof size, size);
}

bool UniqueNames::taken(std::string_view name) const { return taken_.find(name) != taken_.end(); }

void UniqueNames::keep(std::string_view name) {
  const uint64_t offset = names_.size();
  const uint64_t size = name.size();
  names_.append(reinterpret_cast<const char*>(&size), sizeof size);
  names_.append(name);
  taken_.insert(offset);
}

void UniqueNames::ForEach(const std::function<void(std::string_view)>& f) const {
  for (uint64_t offset = 0; offset < names_.size();) {
    const std::string_view name = at(offset);
    f(name);
    offset += sizeof(uint64_t) + name.size();
  }
}

std::string UniqueNames::Take(const std::string& name) {
  if (!taken(name)) {
    keep(name);
    return name;
  }
  std::size_t dot = name.rfind('.');
  const std::size_t slash = name.find_last_of("/\\");
  if (dot != std::string::npos && slash != std::string::npos && dot < slash) dot = std::string::npos;
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  int64_t& repeats = repeats_[name];
  while (true) {
    ++repeats;
    std::string candidate = base::Sprintf("%s-%d%s", stem, repeats, ext);
    if (!taken(candidate)) {
      keep(candidate);
      return candidate;
    }
  }
}

}  // namespace folivant::batchexport
