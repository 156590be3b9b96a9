/*
 * Follows redirects over HTTPS and collects a response body up to a limit, both on top of
 * Client::Do. Get runs one Do per address, while Fetch runs a single one. Both end a transfer
 * early by returning a sentinel error from a callback, and compare the error afterwards to tell
 * that stop from a real failure.
 */
#include "platform/http/client.h"

#include <algorithm>

#include "base/utf8.h"

namespace folivant::platform::http {

namespace {

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Stops a transfer whose head announced a redirect (Get follows it itself).
const base::Error errFollow = base::NewSentinel("follow redirect");

}  // namespace

// Names match without regard to case, and the first match wins. A header with an empty value still
// differs from a missing one.
std::optional<std::string> ResponseHead::Header(std::string_view name) const {
  std::string want = base::ToLower(name);
  for (const auto& [n, v] : headers) {
    if (base::ToLower(n) == want) return v;
  }
  return std::nullopt;
}

base::Status Client::Get(const base::Context& ctx, const std::string& url, const Headers& headers,
                         const HeadFunc& on_head, const BodyFunc& on_body) const {
  std::string current = url;
  for (int hop = 0;; ++hop) {
    if (!current.starts_with("https://")) {
      return base::Errorf("Get %q: redirect to a non-HTTPS address refused", current);
    }
    Request req;
    req.url = current;
    req.headers = headers;
    std::string next;
    bool redirected = false;
    base::Status st = Do(
        ctx, req,
        [&](const ResponseHead& head) -> base::Status {
          if (isRedirect(head.status)) {
            redirected = true;
            next = head.location;
            return base::Unexpected(errFollow);
          }
          return on_head(head);
        },
        on_body);
    // A redirect counts as followed only if the transfer ended with the sentinel; any other error
    // is passed on.
    if (!st && !(redirected && st.error().SameAs(errFollow))) return st;
    if (!redirected) return base::Ok();
    if (next.empty()) return base::Ok();  // a redirect without a target: nothing more to fetch
    // With a limit of 3, hop 2 is the third request, and a redirect from it is refused.
    if (hop + 1 >= kMaxRedirects) return base::Errorf("Get %q: stopped after %d redirects", next, kMaxRedirects);
    current = next;
  }
}

base::Result<Response> Fetch(const Client& client, const base::Context& ctx, const Request& request,
                             std::size_t limit, const HeadFunc& check_head) {
  Response out;
  bool have_head = false;
  bool head_refused = false;
  // Reading stops one byte past the limit: enough to know it was passed.
  const base::Error stop = base::NewSentinel("body over limit");
  base::Status st = client.Do(
      ctx, request,
      [&](const ResponseHead& head) -> base::Status {
        out.head = head;
        have_head = true;
        if (check_head) {
          base::Status ok = check_head(head);
          head_refused = !ok;
          return ok;
        }
        return base::Ok();
      },
      [&](std::string_view chunk) -> base::Status {
        const std::size_t cap = limit + 1;
        // With a limit of 10, 8 bytes held and a chunk of 5, cap is 11 and 3 bytes are added.
        out.body.append(chunk.substr(0, cap - std::min(out.body.size(), cap)));
        if (out.body.size() > limit) {
          out.over_limit = true;
          return base::Unexpected(stop);
        }
        return base::Ok();
      });
  if (!st && !st.error().SameAs(stop)) {
    // Without an accepted head there is no response to return. After one, a broken transfer still
    // yields the partial body, with the error in read_error.
    if (!have_head || head_refused) return st.error();
    out.read_error = st.error();
  }
  return out;
}

}  // namespace folivant::platform::http
