/*
 * Builds an RFC 3161 query over a signature value, posts it to the authority and checks the answer
 * before handing back the token. FetchTimestampToken drives the other two functions:
 * NewTimestampRequest keeps the digest and nonce beside the encoded query, and ParseTimestampReply
 * compares the reply with those two values, so a reply must be parsed with the request that
 * produced it. OpenSSL objects live in owning pointers, while encoded buffers are copied into
 * strings and released by hand.
 */
#include "pdf/output/timestamp.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <memory>
#include <utility>

#include "base/context.h"
#include "platform/http/client.h"

namespace folivant::pdf {

namespace {

// Takes the OpenSSL free function as a template argument, so the deleter holds no state.
// unique_ptr does not call it for a null pointer, so an early return is fine after some
// allocations failed.
template <class T, void (*F)(T*)>
struct Freer {
  void operator()(T* p) const { F(p); }
};
using TSReq = std::unique_ptr<TS_REQ, Freer<TS_REQ, TS_REQ_free>>;
using TSResp = std::unique_ptr<TS_RESP, Freer<TS_RESP, TS_RESP_free>>;
using MsgImprint = std::unique_ptr<TS_MSG_IMPRINT, Freer<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free>>;
using Algor = std::unique_ptr<X509_ALGOR, Freer<X509_ALGOR, X509_ALGOR_free>>;
using BigNum = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;
using Integer = std::unique_ptr<ASN1_INTEGER, Freer<ASN1_INTEGER, ASN1_INTEGER_free>>;

// Empties the calling thread's OpenSSL error queue, so that stale entries are not taken for the
// failure of a later call. The queued detail is dropped and only `what` reaches the caller.
base::Error opensslError(std::string_view what) {
  ERR_clear_error();
  return base::Error(std::string(what));
}

// Gives the shortest form of the magnitude: 0x0102 becomes two bytes and zero an empty string.
// BN_bn2bin ignores the sign, so a caller that cares must test it separately.
std::string bigEndian(const BIGNUM* bn) {
  std::string out(static_cast<size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

}  // namespace

base::Result<TimestampRequest> NewTimestampRequest(std::string_view signatureValue) {
  TimestampRequest out;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  if (EVP_Digest(signatureValue.data(), signatureValue.size(), md, &mdLen, EVP_sha256(), nullptr) != 1) {
    return base::Unexpected(opensslError("time-stamp request: digest failed"));
  }
  out.imprint.assign(reinterpret_cast<const char*>(md), mdLen);

  TSReq req(TS_REQ_new());
  MsgImprint mi(TS_MSG_IMPRINT_new());
  Algor alg(X509_ALGOR_new());
  unsigned char nonce[8];
  if (!req || !mi || !alg || RAND_bytes(nonce, sizeof nonce) != 1) {
    return base::Unexpected(opensslError("time-stamp request: out of resources"));
  }
  // A positive number of exactly eight bytes: no leading zero to strip.
  nonce[0] = static_cast<unsigned char>((nonce[0] & 0x7f) | 0x40);
  // A first random byte of 0x00 has become 0x40 and 0xff has become 0x7f, which leaves 62 random
  // bits.
  BigNum bn(BN_bin2bn(nonce, sizeof nonce, nullptr));
  Integer n(bn ? BN_to_ASN1_INTEGER(bn.get(), nullptr) : nullptr);
  // The TS_ setters store copies, so the owning pointers still free the originals. For the same
  // reason the imprint must be filled in before it is set on the request.
  if (!n || X509_ALGOR_set0(alg.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr) != 1 ||
      TS_MSG_IMPRINT_set_algo(mi.get(), alg.get()) != 1 || TS_MSG_IMPRINT_set_msg(mi.get(), md, mdLen) != 1 ||
      TS_REQ_set_version(req.get(), 1) != 1 || TS_REQ_set_msg_imprint(req.get(), mi.get()) != 1 ||
      TS_REQ_set_nonce(req.get(), n.get()) != 1 || TS_REQ_set_cert_req(req.get(), 1) != 1) {
    return base::Unexpected(opensslError("time-stamp request: cannot be built"));
  }
  out.nonce = bigEndian(bn.get());
  // A null `der` makes i2d allocate the buffer, which has to be released with OPENSSL_free once
  // copied.
  unsigned char* der = nullptr;
  const int len = i2d_TS_REQ(req.get(), &der);
  if (len <= 0) return base::Unexpected(opensslError("time-stamp request: cannot be encoded"));
  out.der.assign(reinterpret_cast<const char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  return out;
}

base::Result<std::string> ParseTimestampReply(std::string_view reply, const TimestampRequest& request) {
  const auto* p = reinterpret_cast<const unsigned char*>(reply.data());
  const unsigned char* const end = p + reply.size();
  // d2i takes a long; a reply is capped far below that by its reader.
  TSResp resp(reply.size() <= kMaxTimestampReplyBytes ? d2i_TS_RESP(nullptr, &p, static_cast<long>(reply.size()))
                                                      : nullptr);
  // d2i moves `p` past what it decoded, so bytes left after the structure refuse the reply. An
  // oversized reply also ends here, as `resp` is then null.
  if (!resp || p != end) return base::Unexpected(opensslError("time-stamp reply is not readable"));
  const ASN1_INTEGER* status = TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(resp.get()));
  const long s = status != nullptr ? ASN1_INTEGER_get(status) : -1;
  // 0 granted, 1 granted with modifications: both carry a token.
  if (s != 0 && s != 1) return base::Unexpected(base::Errorf("time-stamp request was not granted (status %d)", s));
  // Both pointers are borrowed from `resp`: they must not be freed here or used after it is gone.
  PKCS7* token = TS_RESP_get_token(resp.get());
  TS_TST_INFO* info = TS_RESP_get_tst_info(resp.get());
  if (token == nullptr || info == nullptr) return base::Unexpected(base::Error("time-stamp reply holds no token"));

  TS_MSG_IMPRINT* mi = TS_TST_INFO_get_msg_imprint(info);
  const ASN1_OBJECT* algo = nullptr;
  if (mi != nullptr && TS_MSG_IMPRINT_get_algo(mi) != nullptr) {
    X509_ALGOR_get0(&algo, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(mi));
  }
  const ASN1_OCTET_STRING* msg = mi != nullptr ? TS_MSG_IMPRINT_get_msg(mi) : nullptr;
  if (algo == nullptr || OBJ_obj2nid(algo) != NID_sha256 || msg == nullptr ||
      std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(msg)),
                       static_cast<size_t>(ASN1_STRING_length(msg))) != request.imprint) {
    return base::Unexpected(base::Error("time-stamp token imprint does not match the signature"));
  }
  const ASN1_INTEGER* nonce = TS_TST_INFO_get_nonce(info);
  BigNum got(nonce != nullptr ? ASN1_INTEGER_to_BN(nonce, nullptr) : nullptr);
  // A token without a nonce leaves `got` null and is refused. The sign test is needed because
  // bigEndian gives -5 and 5 the same byte.
  if (!got || BN_is_negative(got.get()) || bigEndian(got.get()) != request.nonce) {
    ERR_clear_error();
    return base::Unexpected(base::Error("time-stamp token nonce does not match the request"));
  }
  unsigned char* der = nullptr;
  const int len = i2d_PKCS7(token, &der);
  if (len <= 0) return base::Unexpected(opensslError("time-stamp reply holds no token"));
  std::string out(reinterpret_cast<const char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  return out;
}

base::Result<std::string> FetchTimestampToken(const std::string& url, std::string_view signatureValue,
                                              const TimestampClientOptions& options) {
  FV_ASSIGN_OR_RETURN(TimestampRequest req, NewTimestampRequest(signatureValue));
  auto client = platform::http::NewClient({.ca_file = options.ca_file, .allow_http = false, .min_tls12 = true});
  platform::http::Request r;
  r.method = "POST";
  r.url = url;
  r.headers = {{"Content-Type", "application/timestamp-query"}, {"Accept", "application/timestamp-reply"}};
  r.body = req.der;
  r.refuse_redirects = true;
  base::CancelableContext ctx = base::WithTimeout(base::Context::Background(), options.deadline);
  // Built once so that the head check and the body limit fail with the same text, and so that
  // SameAs can recognise it when Fetch hands it back.
  const base::Error tooLarge =
      base::Errorf("time-stamp reply exceeds the %d byte limit", static_cast<int64_t>(kMaxTimestampReplyBytes));
  auto resp = platform::http::Fetch(*client, ctx.ctx, r, kMaxTimestampReplyBytes,
                                    [&](const platform::http::ResponseHead& head) -> base::Status {
                                      // Limited to status 200, so that a large error page is not
                                      // refused here for its size and its status line can be
                                      // reported. A declared length of 1048576 passes, 1048577
                                      // does not.
                                      if (head.status == 200 &&
                                          head.content_length > static_cast<int64_t>(kMaxTimestampReplyBytes)) {
                                        return base::Unexpected(tooLarge);
                                      }
                                      return base::Ok();
                                    });
  ctx.cancel();
  if (!resp) {
    if (resp.error().SameAs(tooLarge)) return base::Unexpected(tooLarge);
    return base::Unexpected(base::Errorf("time-stamp request: %w", resp.error()));
  }
  if (resp->head.status != 200) {
    return base::Unexpected(base::Errorf("time-stamp authority answered %q", resp->head.status_line));
  }
  // The head check sees only a declared length; this catches a body that ran past the limit
  // anyway.
  if (resp->over_limit) return base::Unexpected(tooLarge);
  if (resp->read_error) return base::Unexpected(base::Errorf("time-stamp request: %w", *resp->read_error));
  return ParseTimestampReply(resp->body, req);
}

}  // namespace folivant::pdf
