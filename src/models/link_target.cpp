// ValidateLinkTarget: the one check of an element's link target, used by the
// template validator and by PDF link generation.
//
// The text is read as a request URI (RFC 3986: an absolute URI or an absolute
// path, no fragment split off): a scheme, then the query from the first "?"
// set aside; a rest without a leading "/" is opaque; "//" starts the
// authority (user information and host) up to the next "/". Parse failures
// name their reason in the wording of the usual URL parser messages.
#include <string>

#include "base/float_parse.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "models/element.h"

namespace folivant::models {
namespace {

struct ParsedURI {
  std::string scheme;  // lower case
  std::string opaque;
  std::string host;
};

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
bool isAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Characters a host may hold unescaped (sub-delims, ":" for the port,
// brackets for IPv6 literals and the few left that cannot be escaped).
bool hostCharOK(unsigned char c) {
  if (isAlnum(c)) return true;
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
    case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"': case '-':
    case '_': case '.': case '~':
      return true;
    default:
      return false;
  }
}

enum class Mode { Host, Zone, Other };

base::Error escapeError(std::string_view s) {
  return base::Error("invalid URL escape " + base::Quote(s));
}

// Checks the percent escapes of s (and, for hosts, the characters allowed).
base::Status checkEscapes(std::string_view s, Mode mode) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
        return base::Unexpected(escapeError(s.substr(i, 3)));
      }
      std::string_view esc = s.substr(i, 3);
      int v = unhex(s[i + 1]) << 4 | unhex(s[i + 2]);
      // In a host, escapes stand only for non-ASCII bytes (and "%25" for a zone).
      if (mode == Mode::Host && unhex(s[i + 1]) < 8 && esc != "%25") {
        return base::Unexpected(escapeError(esc));
      }
      if (mode == Mode::Zone && esc != "%25" && v != ' ' && !hostCharOK(static_cast<unsigned char>(v))) {
        return base::Unexpected(escapeError(esc));
      }
      i += 3;
      continue;
    }
    if ((mode == Mode::Host || mode == Mode::Zone) && c < 0x80 && !hostCharOK(c)) {
      return base::Unexpected(
          base::Error("invalid character " + base::Quote(s.substr(i, 1)) + " in host name"));
    }
    ++i;
  }
  return base::Ok();
}

bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

base::Result<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    std::size_t close = host.rfind(']');
    if (close == std::string_view::npos) return base::Error("missing ']' in host");
    std::string_view colonPort = host.substr(close + 1);
    if (!validOptionalPort(colonPort)) {
      return base::Errorf("invalid port %q after host", colonPort);
    }
    std::size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      FV_TRY(checkEscapes(host.substr(0, zone), Mode::Host));
      FV_TRY(checkEscapes(host.substr(zone, close - zone), Mode::Zone));
      FV_TRY(checkEscapes(host.substr(close), Mode::Host));
      return std::string(host);
    }
  } else if (std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view colonPort = host.substr(colon);
    if (!validOptionalPort(colonPort)) {
      return base::Errorf("invalid port %q after host", colonPort);
    }
  }
  FV_TRY(checkEscapes(host, Mode::Host));
  return std::string(host);
}

bool validUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    if (isAlnum(c)) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        // Non-ASCII runes are not allowed either.
        return false;
    }
  }
  return true;
}

base::Result<std::string> parseAuthority(std::string_view authority) {
  std::size_t at = authority.rfind('@');
  FV_ASSIGN_OR_RETURN(std::string host,
                      parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1)));
  if (at == std::string_view::npos) return host;
  std::string_view userinfo = authority.substr(0, at);
  if (!validUserinfo(userinfo)) return base::Error("net/url: invalid userinfo");
  std::size_t colon = userinfo.find(':');
  FV_TRY(checkEscapes(userinfo.substr(0, colon), Mode::Other));
  if (colon != std::string_view::npos) FV_TRY(checkEscapes(userinfo.substr(colon + 1), Mode::Other));
  return host;
}

base::Result<ParsedURI> parseRequestURI(std::string_view raw) {
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f) return base::Error("net/url: invalid control character in URL");
  }
  if (raw.empty()) return base::Error("empty url");
  ParsedURI u;
  if (raw == "*") return u;
  // The scheme: a letter, then letters, digits, "+", "-", "."; ended by ":".
  std::string_view rest = raw;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return base::Error("missing protocol scheme");
      u.scheme = base::ToLower(raw.substr(0, i));
      rest = raw.substr(i + 1);
    }
    break;
  }
  // The query is set aside.
  if (std::size_t q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
  if (rest.empty() || rest[0] != '/') {
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      return u;
    }
    return base::Error("invalid URI for request");
  }
  if (!u.scheme.empty() && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    std::string_view path;
    if (std::size_t slash = authority.find('/'); slash != std::string_view::npos) {
      path = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    FV_ASSIGN_OR_RETURN(u.host, parseAuthority(authority));
    rest = path;
  }
  FV_TRY(checkEscapes(rest, Mode::Other));
  return u;
}

}  // namespace

base::Status ValidateLinkTarget(std::string_view target) {
  std::string_view t = base::TrimSpace(target);
  if (t.empty()) return base::Ok();
  constexpr std::string_view kPagePrefix = "#page-";
  if (t.starts_with(kPagePrefix)) {
    auto n = base::ParseInt(t.substr(kPagePrefix.size()));
    if (!n || *n <= 0) {
      return base::Unexpected(
          base::Error("internal link must use #page-N with a positive page number"));
    }
    return base::Ok();
  }
  auto parsed = parseRequestURI(t);
  if (!parsed) {
    base::Error parseErr("parse " + base::Quote(t) + ": " + parsed.error().Message(),
                         {parsed.error()});
    return base::Unexpected(base::Errorf("invalid link target: %w", parseErr));
  }
  const std::string& scheme = parsed->scheme;
  if (scheme == "http" || scheme == "https") {
    if (parsed->host.empty()) return base::Unexpected(base::Errorf("%s link requires a host", scheme));
    return base::Ok();
  }
  if (scheme == "mailto") {
    if (parsed->opaque.empty()) return base::Unexpected(base::Error("mailto link requires a recipient"));
    return base::Ok();
  }
  return base::Unexpected(base::Errorf("unsupported link scheme %q", scheme));
}

}  // namespace folivant::models
