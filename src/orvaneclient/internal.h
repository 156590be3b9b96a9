// Private to orvaneclient: helpers shared by the client's files.
#pragma once

#include <cstddef>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "platform/http/client.h"

namespace folivant::orvaneclient::internal {

// "orvane_invalid_url": the base address was refused or the request could
// not be built.
base::Error invalidURL(const base::Error& cause);
// 200..299.
bool success(int status);

// One exchange read into memory. A successful reply's body is read to at
// most `limit` + 1 bytes; a failing status's body (the error body) to at
// most 64 KiB + 1, with `failing` set. `check_head` sees successful heads
// only and its error is returned as is; a failure before any head is
// classified with classifyRequestError.
struct Exchanged {
  platform::http::Response response;
  bool failing = false;
};
base::Result<Exchanged> exchange(const platform::http::Client& http, const base::Context& ctx,
                                 const platform::http::Request& req, std::size_t limit,
                                 const platform::http::HeadFunc& check_head = nullptr);

// The error of a failing reply: its error body when it decodes, else the
// plain status mapping (also for an oversized or unreadable error body).
base::Error failingReply(const platform::http::Response& r);

}  // namespace folivant::orvaneclient::internal
