/*
 * Keeps HTTP header values in a map keyed by canonical name. Each lookup, write and erase first
 * passes its name through CanonicalHeaderKey, so "content-type" and "Content-Type" reach the same
 * entry. A name with a byte outside the token set is its own key and stays case-sensitive.
 */
#include "websecurity/http.h"

namespace folivant::websecurity {

namespace {

// The bytes allowed in a header name (an HTTP token).
bool isTokenByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  // The whole name is checked before a byte changes, so a bad name never comes back half
  // converted.
  for (unsigned char c : name) {
    if (!isTokenByte(c)) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Only "-" raises the flag again, so a digit uses up the capital: "x-2a" becomes "X-2a".
    upper = c == '-';
  }
  return out;
}

std::string Header::Get(std::string_view name) const {
  auto it = map_.find(CanonicalHeaderKey(name));
  // An empty list must be caught here, since front() on it is undefined.
  if (it == map_.end() || it->second.empty()) return "";
  return it->second.front();
}

std::vector<std::string> Header::Values(std::string_view name) const {
  auto it = map_.find(CanonicalHeaderKey(name));
  if (it == map_.end()) return {};
  return it->second;
}

bool Header::Has(std::string_view name) const { return map_.contains(CanonicalHeaderKey(name)); }

void Header::Set(std::string_view name, std::string value) {
  map_[CanonicalHeaderKey(name)] = std::vector<std::string>{std::move(value)};
}

void Header::Add(std::string_view name, std::string value) {
  map_[CanonicalHeaderKey(name)].push_back(std::move(value));
}

void Header::Del(std::string_view name) { map_.erase(CanonicalHeaderKey(name)); }

}  // namespace folivant::websecurity
