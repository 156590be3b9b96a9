// URIs of links and the path rules of this system (a "/" separator, no
// volume names), written out so that every step is ours to check: a path is
// decoded exactly once, and containment compares elements exactly.
#include <algorithm>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "idml/links.h"
#include "idml/links_p.h"

namespace folivant::idml {
namespace {

// Errors of parseLinkURI pass through here, so each message carries the whole URI beside its
// cause.
std::unexpected<base::Error> parseError(std::string_view text, const base::Error& cause) {
  return base::Unexpected(base::Errorf("parse %q: %w", text, cause));
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Takes what follows the host name: "", ":" and ":8080" pass, ":80a" and "x" fail. The digits are
// not checked for range.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty elements are dropped: "/a//b/" gives "a" and "b". The leading separator leaves no trace,
// so a caller that cares whether p is rooted looks at p[0] itself. The views point into p's
// storage and must not outlive it.
std::vector<std::string_view> elements(std::string_view p) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    if (j > i) out.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Windows path forms: a drive letter with a colon, with or without a
// leading separator ("E:", "/E:/x", "\E:\x"), or a UNC share ("\\server").
bool isDriveForm(std::string_view p) {
  // Only one separator is dropped, so "\\server" still starts with a backslash and gives false;
  // the callers test for two leading backslashes themselves.
  if (!p.empty() && (p[0] == '/' || p[0] == '\\')) p.remove_prefix(1);
  return p.size() >= 2 && isLetter(p[0]) && p[1] == ':' && (p.size() == 2 || p[2] == '/' || p[2] == '\\');
}

}  // namespace

// One pass from left to right, with "+" left as it is: "%2541" becomes "%41", and only a second
// call would make it "A". Callers therefore have to know which text is decoded already.
base::Result<std::string> pathUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size() || base::HexDigitValue(s[i + 1]) < 0 || base::HexDigitValue(s[i + 2]) < 0) {
      std::string_view bad = s.substr(i, 3);
      return base::Unexpected(base::Errorf("invalid URL escape %q", bad));
    }
    out.push_back(static_cast<char>(base::HexDigitValue(s[i + 1]) << 4 | base::HexDigitValue(s[i + 2])));
    i += 2;
  }
  return out;
}

base::Result<linkURI> parseLinkURI(std::string_view text) {
  linkURI u;
  std::string_view rest = text.substr(0, text.find('#'));
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return parseError(text, base::Error("net/url: invalid control character in URL"));
    }
  }
  if (rest.empty()) return u;
  // The scheme: a letter, then letters, digits, "+", "-", "." up to ":".
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (isLetter(c)) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return parseError(text, base::Error("missing protocol scheme"));
      u.scheme = std::string(rest.substr(0, i));
      std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                     [](char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); });
      rest.remove_prefix(i + 1);
    }
    break;  // the scheme ended, or a character no scheme holds: none
  }
  if (rest.ends_with('?') && std::count(rest.begin(), rest.end(), '?') == 1) {
    rest.remove_suffix(1);
  } else {
    rest = rest.substr(0, rest.find('?'));
  }
  if (!rest.starts_with('/')) {
    if (!u.scheme.empty()) {
      // Without a slash after the scheme there is no path: "E:\x\a.psd" gives scheme "e" and
      // opaque "\x\a.psd". nameOf relies on the empty path to fall back on the whole URI.
      u.opaque = std::string(rest);
      return u;
    }
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return parseError(text, base::Error("first path segment in URL cannot contain colon"));
    }
  }
  if ((!u.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    const size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    const size_t at = authority.rfind('@');
    std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (host.starts_with('[')) {
      const size_t close = host.find(']');
      if (close == std::string_view::npos) return parseError(text, base::Error("missing ']' in host"));
      if (!validOptionalPort(host.substr(close + 1))) {
        return parseError(text, base::Errorf("invalid port %q after host", host.substr(close + 1)));
      }
    } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
      if (!validOptionalPort(host.substr(colon))) {
        return parseError(text, base::Errorf("invalid port %q after host", host.substr(colon)));
      }
    }
    // A port stays part of the host, so "localhost:80" does not count as "localhost" in
    // linkedFilePath.
    auto h = pathUnescape(host);
    if (!h) return parseError(text, h.error());
    u.host = std::move(*h);
  }
  auto p = pathUnescape(rest);
  if (!p) return parseError(text, p.error());
  u.path = std::move(*p);
  return u;
}

// Works on the text alone and does not ask the file system. "a/./b/../c" gives "a/c". At the root
// ".." vanishes ("/../a" gives "/a"), while a relative path keeps it ("a/../../b" gives "../b").
std::string cleanPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p[0] == '/';
  std::vector<std::string_view> out;
  for (std::string_view e : elements(p)) {
    if (e == ".") continue;
    if (e == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(e);
      }
      continue;
    }
    out.push_back(e);
  }
  std::string s = rooted ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) s += '/';
    s += out[i];
  }
  return s.empty() ? "." : s;
}

// Both paths must be cleaned and of the same kind, rooted or relative, since elements are compared
// as they stand. From "/a/b" to "/a/c/d" the "a" is shared, "b" costs one "..", and the result is
// "../c/d"; equal paths give ".".
std::string relativePath(std::string_view base, std::string_view target) {
  const auto b = elements(base), t = elements(target);
  size_t common = 0;
  while (common < b.size() && common < t.size() && b[common] == t[common]) ++common;
  std::string out;
  for (size_t i = common; i < b.size(); ++i) out += out.empty() ? ".." : "/..";
  for (size_t i = common; i < t.size(); ++i) {
    if (!out.empty()) out += '/';
    out += t[i];
  }
  return out.empty() ? "." : out;
}

namespace {

// The URI's path, decoded once, and its last element (either separator).
struct linkName {
  std::string decoded, file;
};

std::optional<linkName> nameOf(std::string_view uri, const std::optional<linkURI>& parsed) {
  if (!parsed) return std::nullopt;
  linkName out;
  if (!parsed->path.empty()) {
    out.decoded = parsed->path;  // the parser decoded it already: once is all
  } else {
    // An empty path means a URI with no path part, such as "E:\x\a.psd", so the raw text is
    // decoded here for the first time.
    auto d = pathUnescape(uri);
    if (!d) return std::nullopt;
    out.decoded = std::move(*d);
  }
  std::string slashed = out.decoded;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  out.file = slashed.substr(slashed.rfind('/') + 1);
  if (out.file.empty() || out.file == "." || out.file == "..") return std::nullopt;
  return out;
}

}  // namespace

std::string linkFileName(std::string_view uri) {
  auto u = parseLinkURI(uri);
  auto name = nameOf(uri, u ? std::optional<linkURI>(std::move(*u)) : std::nullopt);
  return name ? name->file : std::string();
}

// Names to try inside the package, in order of preference: the URI's own relative path, then its
// file name in the two link folders. "img/a.psd" gives "img/a.psd", "Links/a.psd" and
// "Resources/Links/a.psd".
std::vector<std::string> packagedAssetCandidates(std::string_view uri) {
  auto u = parseLinkURI(uri);
  if (!u) return {};
  auto name = nameOf(uri, *u);
  if (!name) return {};
  const std::string& decoded = name->decoded;
  const std::string& file = name->file;
  std::vector<std::string> out;
  if (u->scheme.empty()) {
    const std::string cleaned = cleanPath(decoded);
    // A path that is rooted, climbs out or has a Windows form is not offered as an entry name;
    // such links are looked up by file name alone.
    if (cleaned != "." && cleaned != ".." && !cleaned.starts_with("../") && !decoded.starts_with('/') &&
        !isDriveForm(decoded) && !decoded.starts_with("\\\\")) {
      out.push_back(cleaned);
    }
  }
  out.push_back("Links/" + file);
  out.push_back("Resources/Links/" + file);
  return out;
}

base::Result<std::string> linkedFilePath(std::string_view uri) {
  FV_ASSIGN_OR_RETURN(linkURI u, parseLinkURI(uri));
  if (!u.scheme.empty() && u.scheme != "file") {
    return base::Unexpected(base::Errorf("unsupported URI scheme %q", u.scheme));
  }
  std::string p;
  if (!u.scheme.empty()) {
    p = u.path;
  } else {
    // Without a scheme the text is a plain path, so it is decoded whole: u.path was cut at "?" and
    // "#", which a file name may hold.
    FV_ASSIGN_OR_RETURN(p, pathUnescape(uri));
  }
  // Drive letters and shares name nothing here; read as ordinary paths they
  // could land on some other file under the base, so they stop here.
  if (isDriveForm(p)) return base::Unexpected(base::Errorf("drive path %q cannot be opened on this system", p));
  std::string host = u.host;
  std::transform(host.begin(), host.end(), host.begin(),
                 [](char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); });
  if ((!u.host.empty() && host != "localhost") || p.starts_with("\\\\")) {
    const std::string share = u.host.empty() ? p : "\\\\" + u.host + p;
    return base::Unexpected(base::Errorf("network share path %q cannot be opened on this system", share));
  }
  if (p.empty()) return base::Unexpected(base::Error("empty file path"));
  return cleanPath(p);
}

}  // namespace folivant::idml
