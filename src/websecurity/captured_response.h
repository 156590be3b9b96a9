// An in-memory response into which a wrapped handler writes while its page is
// inspected (internal to the middleware; see csp.h).
//
// Thread safety: one request, one thread.
#pragma once

#include <string>

#include "websecurity/http.h"

namespace folivant::websecurity {

class CapturedResponse final : public ResponseWriter {
 public:
  Header& header() override { return header_; }
  // Fixes the status the first time; later calls are ignored.
  void WriteHeader(int status) override;
  // Fixes status 200 when none is fixed, sniffs "Content-Type" from these
  // bytes when the handler set none, and appends them to the body.
  std::size_t Write(std::string_view bytes) override;

  int status() const { return status_; }
  bool wrote() const { return wrote_; }
  const std::string& body() const { return body_; }

 private:
  Header header_;
  std::string body_;
  int status_ = 200;
  bool wrote_ = false;
};

// A fresh captured response: no headers, empty body, status 200, not fixed.
inline CapturedResponse newCapturedResponse() { return CapturedResponse(); }

}  // namespace folivant::websecurity
