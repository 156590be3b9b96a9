/*
 * Checks a detached signature in two passes, so that each kind of failure gets its own trust
 * status. CMS_verify first tests the digest and signature against the file's bytes with chain
 * checking switched off, then a loop builds each signer's chain against a store made from the
 * caller's PEM text and looks at its key usages. The result starts as "no signature" and becomes
 * kTrustOK only after the last check. OpenSSL objects are held in unique_ptr aliases, and its
 * error queue is cleared on the failure paths so that stale entries do not reach later calls.
 */
#include "platform/os/signature.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <memory>

#include "base/files.h"
#include "base/utf8.h"

namespace folivant::platform::os {

namespace {

// The free function is a template argument, so the deleter has no state to set up, and a pointer
// built from a bare OpenSSL result knows how to free it.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;

// A stack that owns its elements needs pop_free, which takes two arguments; these wrappers give
// Deleter the one-argument form. The signer stack below must not use it, as it would release
// certificates the CMS object still holds.
void freeCertStack(STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); }
void freeInfoStack(STACK_OF(X509_INFO)* s) { sk_X509_INFO_pop_free(s, X509_INFO_free); }
using CertStackPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertStack>>;
using InfoStackPtr = std::unique_ptr<STACK_OF(X509_INFO), Deleter<STACK_OF(X509_INFO), freeInfoStack>>;
void freeSignerStack(STACK_OF(X509)* s) { sk_X509_free(s); }  // CMS_get0_signers: borrowed certs
using SignerStackPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeSignerStack>>;

// Null only when the store itself cannot be made. Empty or unparsable PEM gives an empty store,
// against which no chain verifies.
StorePtr trustedStore(std::string_view pem) {
  StorePtr store(X509_STORE_new());
  if (!store || pem.empty()) return store;
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return store;
  InfoStackPtr infos(PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr));
  ERR_clear_error();  // trailing non-certificate text is not a failure of the check
  if (!infos) return store;
  for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
    // PEM text may also hold keys or revocation lists, whose entries have no x509. The store takes
    // its own reference, so freeing `infos` on return is fine.
    if (info->x509 != nullptr) X509_STORE_add_cert(store.get(), info->x509);
  }
  return store;
}

// Maps the error with which chain building stopped. Reasons not listed end in the general status:
// a certificate that is not yet valid, for example, gives kTrustChainFailure, not kTrustExpired.
uint32_t chainStatus(int x509_error) {
  switch (x509_error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return kTrustExpired;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      return kTrustUntrustedRoot;
    case X509_V_ERR_CERT_REVOKED:
      return kTrustRevoked;
    default:
      return kTrustChainFailure;
  }
}

// The certificate's common name, else its organisation; empty when neither.
std::string displayName(X509* cert) {
  X509_NAME* subject = X509_get_subject_name(cert);
  for (int nid : {NID_commonName, NID_organizationName}) {
    int idx = X509_NAME_get_index_by_NID(subject, nid, -1);
    if (idx < 0) continue;
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, idx));
    unsigned char* utf8 = nullptr;
    int n = ASN1_STRING_to_UTF8(&utf8, data);
    // Nothing was allocated when the conversion fails. Otherwise the buffer belongs to us and is
    // freed once copied. A name that is blank after trimming counts as absent, so the organisation
    // is tried next.
    if (n < 0) continue;
    std::string name(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
    OPENSSL_free(utf8);
    name = std::string(base::TrimSpace(name));
    if (!name.empty()) return name;
  }
  return "";
}

}  // namespace

base::Result<SignatureCheck> CheckDetachedSignature(const std::filesystem::path& file,
                                                    const std::filesystem::path& signature,
                                                    std::string_view trusted_pem) {
  // The file first: an unreadable file is an error, not a trust status.
  BioPtr content(BIO_new_file(file.c_str(), "rb"));
  if (!content) {
    ERR_clear_error();
    return base::Wrap(base::PathError("open", file, errno == 0 ? ENOENT : errno), "signature check");
  }
  // The status starts as kTrustNoSignature, so each bare `return out` below that sets no status
  // reports exactly that.
  SignatureCheck out;
  auto sig = base::ReadFileLimit(signature, kMaxSignatureBytes);
  if (!sig) return out;  // missing or oversized: not signed
  // The memory BIO reads the bytes of `sig` in place, so `sig` must stay alive while it is parsed.
  BioPtr sig_bio(BIO_new_mem_buf(sig->data(), static_cast<int>(sig->size())));
  CmsPtr cms(sig_bio ? d2i_CMS_bio(sig_bio.get(), nullptr) : nullptr);
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()) != 1) {
    ERR_clear_error();
    return out;
  }

  StorePtr store = trustedStore(trusted_pem);
  if (!store) return base::Error("signature check: out of memory");
  // The digest and signature over the content; the chain is checked below so
  // that its failures can be told apart.
  if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr,
                 CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
    // Read the reason before clearing the queue, since it separates a signature without signers
    // from one that does not match.
    unsigned long e = ERR_peek_last_error();
    ERR_clear_error();
    if (ERR_GET_LIB(e) == ERR_LIB_CMS && ERR_GET_REASON(e) == CMS_R_SIGNER_CERTIFICATE_NOT_FOUND) {
      return base::Error("signature check: signer certificate not found");
    }
    if (ERR_GET_LIB(e) == ERR_LIB_CMS && ERR_GET_REASON(e) == CMS_R_NO_SIGNERS) return out;
    out.status = kTrustBadDigest;
    return out;
  }

  // The signers are known only after CMS_verify has succeeded, so this cannot move above it.
  SignerStackPtr signers(CMS_get0_signers(cms.get()));
  CertStackPtr carried(CMS_get1_certs(cms.get()));
  if (!signers || sk_X509_num(signers.get()) == 0) return out;
  // Every signer must pass, and the first failure decides: one good signer and one expired one
  // give kTrustExpired.
  for (int i = 0; i < sk_X509_num(signers.get()); ++i) {
    X509* cert = sk_X509_value(signers.get(), i);
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    // The carried certificates are passed as untrusted helpers: they can fill gaps in a chain but
    // cannot end it.
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), cert, carried.get()) != 1) {
      ERR_clear_error();
      return base::Error("signature check: out of memory");
    }
    if (X509_verify_cert(ctx.get()) != 1) {
      out.status = chainStatus(X509_STORE_CTX_get_error(ctx.get()));
      ERR_clear_error();
      return out;
    }
    // UINT32_MAX means that the certificate has no extended key usage extension, hence no
    // restriction. One that lists only TLS server use has neither accepted bit and is refused.
    uint32_t eku = X509_get_extended_key_usage(cert);
    if (eku != UINT32_MAX && (eku & (XKU_CODE_SIGN | XKU_ANYEKU)) == 0) {
      out.status = kTrustWrongUsage;
      return out;
    }
  }
  // Only the first signer is named. The name is settled before the status is set, so kTrustOK
  // never comes with an empty signer.
  std::string name = displayName(sk_X509_value(signers.get(), 0));
  if (name.empty()) return base::Error("signature check: signer has no name");
  out.status = kTrustOK;
  out.signer = std::move(name);
  return out;
}

}  // namespace folivant::platform::os
