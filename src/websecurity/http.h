// The small HTTP vocabulary the interface's request handling speaks: a
// header map with canonical names, a request, a response writer and a
// handler. The window shell adapts its own request objects to these, so
// middleware such as the security headers (csp.h) stays independent of it.
//
// Thread safety: values; a Header or ResponseWriter is used by one thread at a
// time (one request is handled on one thread).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace folivant::websecurity {

// The canonical form of a header name: the first letter and every letter
// after "-" upper case, the rest lower case ("content-type" ->
// "Content-Type"). A name holding a space or another byte that may not appear
// in a header name is returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);

// Header names to their values, names kept in canonical form.
class Header {
 public:
  using Map = std::map<std::string, std::vector<std::string>>;

  // The first value of the header, or "" when it has none.
  std::string Get(std::string_view name) const;
  // Every value of the header (empty when absent).
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every value of the header with `value`.
  void Set(std::string_view name, std::string value);
  // Appends `value` to the header's values.
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);

  const Map& All() const { return map_; }
  bool empty() const { return map_.empty(); }

 private:
  Map map_;
};

// One request as the middleware needs it.
struct Request {
  std::string method = "GET";
  // The URL path, e.g. "/", "/editor", "/assets/app.js".
  std::string path;
};

// Where a handler writes its answer. Headers set after the first WriteHeader
// or Write may be ignored by the transport.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  // The headers of the response, changeable until the status is written.
  virtual Header& header() = 0;
  // Fixes the status code; only the first call counts.
  virtual void WriteHeader(int status) = 0;
  // Appends body bytes (fixing status 200 when none is fixed yet); answers
  // the number of bytes taken.
  virtual std::size_t Write(std::string_view bytes) = 0;
};

using Handler = std::function<void(ResponseWriter& w, const Request& r)>;

}  // namespace folivant::websecurity
