/*
 * Checks web addresses and local paths, and opens a folder or PDF with the desktop's handler. An
 * address is trimmed, split by a small parser and accepted only with the scheme https, a host and
 * no user. A path is trimmed, made absolute, cleaned and then looked up on disk. openFile builds
 * on that path check, adds its narrower rule on the kind of file and starts xdg-open. A refused
 * input gives errInvalidInput; a missing xdg-open gives a plain error.
 */
#include "app/open_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "app/paths.h"
#include "base/utf8.h"
#include "platform/os/spawn.h"
#include "safepath/safepath.h"

namespace folivant::app {

namespace {

// The first executable regular file named `name` in PATH's folders.
std::string findOnPath(std::string_view name) {
  const char* env = std::getenv("PATH");
  std::string_view path = env != nullptr ? env : "";
  std::size_t start = 0;
  // "<=" rather than "<" lets a trailing colon count as a last, empty entry: for "/bin:" start
  // goes from 0 to 5, the length, and that round looks in the current folder.
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    std::string dir(path.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + std::string(name);
    struct stat st{};
    // stat follows links, so a linked program is found. The regular-file test is needed because
    // folders can pass X_OK too.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return "";
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Every "%" starts a two-digit hexadecimal escape.
bool escapesValid(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // Refuses an escape cut short by the end: in "a%4" the "%" is at 1, and 1 + 2 reaches the
    // length 3.
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
    i += 2;
  }
  return true;
}

// A character that may stand unescaped in a host name (or a bracketed
// address's inside).
bool hostChar(char c) {
  // "%" is not in the set; the callers decide on it themselves.
  if (isAlpha(c) || isDigit(c)) return true;
  return std::string_view("-._~!$&'()*+,;=:[]<>\"").find(c) != std::string_view::npos;
}

bool userChar(char c) {
  // "%" passes here because escapesValid checks its digits afterwards.
  if (isAlpha(c) || isDigit(c) || c == '%') return true;
  return std::string_view("-._~!$&'()*+,;=:").find(c) != std::string_view::npos;
}

bool portValid(std::string_view port) {
  // An empty port passes, so "host:" is accepted.
  for (char c : port) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// The parts validateExternalURL judges. The scheme is in lower case; the host keeps its port and
// brackets as written, as in "[::1]:8443".
struct requestAddress {
  std::string scheme;
  std::string host;
  bool hasUser = false;
};

// Reads a request address: an absolute address with a scheme, or an
// absolute path. None when it does not parse.
std::optional<requestAddress> parseRequestAddress(std::string_view raw) {
  for (char c : raw) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and be refused
    // as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  requestAddress out;
  std::string_view rest = raw;
  // The scheme: a letter, then letters, digits, "+", "-" or ".", up to ":".
  std::size_t i = 0;
  // The scan stops at the first character that cannot belong to a scheme. "/a:b" stops at 0, so
  // its colon marks no scheme, whereas "example.com:443" is read as the scheme "example.com"
  // followed by an opaque "443".
  for (; i < raw.size(); ++i) {
    char c = raw[i];
    if (isAlpha(c)) continue;
    if ((isDigit(c) || c == '+' || c == '-' || c == '.') && i > 0) continue;
    break;
  }
  if (i < raw.size() && raw[i] == ':') {
    if (i == 0) return std::nullopt;  // "missing protocol scheme"
    out.scheme = std::string(raw.substr(0, i));
    // Lowered so that "HTTPS" equals the "https" it is later compared with.
    for (char& c : out.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    rest = raw.substr(i + 1);
  }
  // The query is not part of the authority ("https://h?x=@y" has no user).
  if (std::size_t q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
  if (out.scheme.empty() && (rest.empty() || rest[0] != '/')) return std::nullopt;
  if (!out.scheme.empty() && (rest.empty() || rest[0] != '/')) {
    return out;  // an opaque address ("mailto:x"): parses, has no host
  }
  if (!out.scheme.empty() && rest.starts_with("//")) {
    std::string_view auth = rest.substr(2);
    std::size_t slash = auth.find('/');
    // Taken before auth is narrowed to the part ahead of the slash; it becomes rest again below,
    // for the check of its escapes.
    std::string_view path = slash == std::string_view::npos ? std::string_view() : auth.substr(slash);
    auth = auth.substr(0, slash);
    // The last "@" ends the user: "a@b@h" gives the user "a@b", which userChar then refuses for
    // its "@". An empty user still counts as one.
    if (std::size_t at = auth.rfind('@'); at != std::string_view::npos) {
      std::string_view user = auth.substr(0, at);
      for (char c : user) {
        if (!userChar(c)) return std::nullopt;
      }
      if (!escapesValid(user)) return std::nullopt;
      out.hasUser = true;
      auth = auth.substr(at + 1);
    }
    // Colons inside brackets belong to the address, so a port is looked for only after the "]":
    // "[::1]:8443" leaves ":8443".
    if (!auth.empty() && auth[0] == '[') {
      std::size_t close = auth.find(']');
      if (close == std::string_view::npos) return std::nullopt;  // "missing ']' in host"
      std::string_view after = auth.substr(close + 1);
      if (!after.empty() && (after[0] != ':' || !portValid(after.substr(1)))) return std::nullopt;
    } else {
      std::size_t colon = auth.rfind(':');
      if (colon != std::string_view::npos && !portValid(auth.substr(colon + 1))) return std::nullopt;
      for (char c : auth) {
        // hostChar admits brackets for the other branch, so a stray one has to be refused here.
        if (c == '%' || !hostChar(c) || c == '[' || c == ']') return std::nullopt;
      }
    }
    for (char c : auth) {
      if (static_cast<unsigned char>(c) < 0x80 && !hostChar(c) && c != '%') return std::nullopt;
    }
    out.host = std::string(auth);
    rest = path;
  }
  if (!escapesValid(rest)) return std::nullopt;
  return out;
}

}  // namespace

base::Status validateExternalURL(std::string_view address, std::string_view label) {
  std::string a(base::TrimSpace(address));
  std::string name(label);
  if (a.empty()) return base::Unexpected(errInvalidInput(name + " URL is required"));
  auto parsed = parseRequestAddress(a);
  if (!parsed) return base::Unexpected(errInvalidInput(name + " URL is invalid"));
  if (parsed->scheme != "https" || parsed->host.empty() || parsed->hasUser) {
    return base::Unexpected(errInvalidInput(name + " URL must be HTTPS"));
  }
  return base::Ok();
}

base::Result<std::string> validateOpenPath(std::string_view path) {
  std::string p(base::TrimSpace(path));
  if (p.empty()) return base::Unexpected(errInvalidInput("open path is required"));
  // The system calls below stop at a NUL, so they would examine a shorter path than the one
  // returned.
  if (p.find('\0') != std::string::npos) return base::Unexpected(errInvalidInput("open path contains invalid characters"));
  if (p.find("://") != std::string::npos) return base::Unexpected(errInvalidInput("open path must be a local file path"));
  if (p[0] != '/') {
    char buf[4096];
    // Fails when the current folder is gone or its path does not fit the buffer.
    if (::getcwd(buf, sizeof buf) == nullptr) return base::Unexpected(errInvalidInput("open path is invalid"));
    p = std::string(buf) + "/" + p;
  }
  std::string abs = safepath::Clean(p);
  struct stat st{};
  // lstat, not stat, which would follow a link and report its target, so the next test could not
  // see it.
  if (::lstat(abs.c_str(), &st) != 0) return base::Unexpected(errInvalidInput("open path is invalid"));
  if (S_ISLNK(st.st_mode)) return base::Unexpected(errInvalidInput("open path must not be a symbolic link"));
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return base::Unexpected(errInvalidInput("open path must be a file or directory"));
  }
  return abs;
}

base::Result<std::string> openFile(std::string_view path) {
  FV_ASSIGN_OR_RETURN(std::string abs, validateOpenPath(path));
  struct stat st{};
  // Looked up again because validateOpenPath returns only the path, not its kind.
  if (::lstat(abs.c_str(), &st) != 0) return base::Unexpected(errInvalidInput("open path is invalid"));
  // The extension is asked of files only; a folder may have whatever name it likes.
  if (!S_ISDIR(st.st_mode) && pathExtension(abs) != ".pdf") {
    return base::Unexpected(errInvalidInput("open path must be a folder or a PDF file"));
  }
  std::string handler = findOnPath("xdg-open");
  if (handler.empty()) return base::Unexpected(base::Error("xdg-open was not found on PATH"));
  // The path is absolute, so xdg-open cannot take it for an option starting with "-".
  FV_TRY(platform::os::StartDetached(handler, {abs}));
  return abs;
}

}  // namespace folivant::app
