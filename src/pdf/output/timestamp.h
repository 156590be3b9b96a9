// The RFC 3161 time-stamp client of signing: a request over the SHA-256 of
// a signature value, sent to the authority over HTTPS, and the checks on
// its reply before the token goes into the signature.
//
// The transfer: an HTTPS POST ("application/timestamp-query"), the peer
// verified against the system's trust store (a test authority only through
// TimestampClientOptions::ca_file, which nothing shipped sets), no
// redirects, a deadline over the whole exchange, a reply of at most
// kMaxTimestampReplyBytes. The reply: status granted (or granted with
// modifications), a token whose message imprint is SHA-256 over exactly the
// signature value, and the request's nonce.
//
//   FV_ASSIGN_OR_RETURN(TimestampRequest req, NewTimestampRequest(sigValue));
//   FV_ASSIGN_OR_RETURN(std::string token, ParseTimestampReply(replyBytes, req));
//
// Thread safety: pure functions; any number may run at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace folivant::pdf {

// The largest reply read from an authority.
inline constexpr std::size_t kMaxTimestampReplyBytes = 1 << 20;
// How long one exchange may take, connecting included.
inline constexpr std::chrono::seconds kTimestampDeadline{30};

struct TimestampRequest {
  std::string der;      // the DER TimeStampReq
  std::string imprint;  // SHA-256 of the signature value (32 bytes)
  std::string nonce;    // the nonce as big-endian bytes (no leading zeros)
};

// A request for `signatureValue` with a fresh random 64-bit nonce, asking
// for the authority's certificate in the token.
[[nodiscard]] base::Result<TimestampRequest> NewTimestampRequest(std::string_view signatureValue);

// The DER time-stamp token (a CMS ContentInfo) of a reply to `request`.
// Errors: "time-stamp reply is not readable", "time-stamp request was not
// granted (status %d)", "time-stamp reply holds no token", "time-stamp
// token imprint does not match the signature", "time-stamp token nonce does
// not match the request".
[[nodiscard]] base::Result<std::string> ParseTimestampReply(std::string_view reply, const TimestampRequest& request);

struct TimestampClientOptions {
  // PEM file of the authorities trusted for the connection; empty: the
  // system's trust store. Tests only.
  std::string ca_file;
  std::chrono::milliseconds deadline = kTimestampDeadline;
};

// Asks the authority at `url` (already validated and trimmed) for a token
// over `signatureValue`. Transport errors read "time-stamp request: %w";
// "time-stamp authority answered %s" for a status other than 200; "time-stamp
// reply exceeds the 1048576 byte limit"; and ParseTimestampReply's.
[[nodiscard]] base::Result<std::string> FetchTimestampToken(const std::string& url, std::string_view signatureValue,
                                                            const TimestampClientOptions& options);

}  // namespace folivant::pdf
