// Signing finished PDFs: the options' checks, the PKCS#12 reader, the CMS
// signature and the file work (staging copy, update, byte range, contents).
#include "pdf/output/signing.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

#include "base/files.h"
#include "base/unique_fd.h"
#include "pdf/output/producer.h"
#include "pdf/output/sign_p.h"
#include "pdf/output/timestamp.h"
#include "platform/pdf/annotations.h"

namespace folivant::pdf {

using platform::pdf::Document;
using namespace signing_internal;

namespace {

// Signs a PDF by appending an incremental update with a blank signature slot, then writing a CMS
// signature over everything outside that slot into it. SignPDFFile validates the options, has
// decodeSigner turn the PKCS#12 data into a Signer, and passes it to signFile. That works on a
// staging copy: it plans the update, fixes the byte range, lets signatureOver digest the written
// file, and renames the copy over the output at the end. The order matters, because the digest
// covers the byte range text. The Freer aliases own the OpenSSL objects, so early returns release
// them.
template <class T, void (*F)(T*)>
struct Freer {
  void operator()(T* p) const { F(p); }
};
// Frees the stack together with the reference it holds on each certificate; whoever keeps one
// longer needs a reference of their own.
void freeCerts(STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); }
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Certs = std::unique_ptr<STACK_OF(X509), Freer<STACK_OF(X509), freeCerts>>;
using P12 = std::unique_ptr<PKCS12, Freer<PKCS12, PKCS12_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using CMS = std::unique_ptr<CMS_ContentInfo, Freer<CMS_ContentInfo, CMS_ContentInfo_free>>;

// The library's last reason, and its error queue emptied. Reasons name what
// failed ("mac verify failure"), never the data or the password.
base::Error opensslError(std::string_view fallback) {
  // Read before the queue is cleared. The reason text lives in the library's static tables, so the
  // pointer outlasts ERR_clear_error.
  const unsigned long e = ERR_peek_last_error();
  const char* reason = e != 0 ? ERR_reason_error_string(e) : nullptr;
  ERR_clear_error();
  return base::Error(reason != nullptr ? std::string(reason) : std::string(fallback));
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The result is a view into the argument and is valid only as long as the argument's storage.
std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The key, certificate and further certificates of a PKCS#12 file.
struct Signer {
  Key key;
  Cert cert;
  std::vector<Cert> chain;  // file order, the signer's own certificate left out
};

// Expects options that passed validate and are enabled. Failures to read the file carry the
// "decode signing certificate" prefix; an unsupported key or a mismatched pair is reported without
// it.
base::Result<Signer> decodeSigner(const SignatureOptions& o) {
  ERR_clear_error();
  auto fail = [](base::Error cause) {
    return base::Unexpected(base::Errorf("decode signing certificate: %w", cause));
  };
  // The memory BIO reads PFXData in place without copying it, and its length is an int; validate
  // has bounded the size before this cast.
  Bio in(BIO_new_mem_buf(o.PFXData.data(), static_cast<int>(o.PFXData.size())));
  P12 p12(in ? d2i_PKCS12_bio(in.get(), nullptr) : nullptr);
  if (!p12) return fail(opensslError("not a PKCS#12 file"));
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* ca = nullptr;
  if (PKCS12_parse(p12.get(), o.Password.c_str(), &key, &cert, &ca) != 1) {
    return fail(opensslError("the file cannot be decoded"));
  }
  // The raw pointers get owners at once, so each return below frees the key and both kinds of
  // certificate.
  Signer s{Key(key), Cert(cert), {}};
  Certs extra(ca);
  if (!s.key) return fail(base::Error("the file holds no private key"));
  // The reader pairs the key with the certificate that matches it; without
  // one, the file's first certificate is the signing certificate, and the
  // key check below names the mismatch.
  if (!s.cert && extra && sk_X509_num(extra.get()) > 0) s.cert.reset(sk_X509_shift(extra.get()));
  if (!s.cert) return fail(base::Error("the file holds no certificate"));
  // Leaves out the signer's own certificate and repeats. A file with signer S and further
  // certificates I, S, I, R gives the chain I, R.
  for (int i = 0; extra && i < sk_X509_num(extra.get()); ++i) {
    X509* c = sk_X509_value(extra.get(), i);
    if (X509_cmp(c, s.cert.get()) == 0) continue;
    bool seen = false;
    for (const Cert& have : s.chain) seen = seen || X509_cmp(have.get(), c) == 0;
    if (seen) continue;
    // sk_X509_value only lends the pointer, and extra drops its references on return, so the chain
    // takes one of its own.
    X509_up_ref(c);
    s.chain.emplace_back(c);
  }
  // Only keys that sign with a SHA-256 digest in a CMS signer info.
  const int type = EVP_PKEY_get_base_id(s.key.get());
  if ((type != EVP_PKEY_RSA && type != EVP_PKEY_EC) || EVP_PKEY_can_sign(s.key.get()) != 1) {
    ERR_clear_error();
    return base::Unexpected(base::Error("signing certificate contains an unsupported private key"));
  }
  if (!samePublicKey(s.key.get(), X509_get0_pubkey(s.cert.get()))) {
    ERR_clear_error();
    return base::Unexpected(base::Error("signing certificate private key does not match its certificate"));
  }
  return s;
}

// Reads exactly n bytes at an absolute offset, going on after short reads and interrupts. Reaching
// the end early is an error, so a caller never works with a partly filled buffer. The descriptor's
// own file position is not moved.
base::Status preadAll(int fd, char* buf, size_t n, int64_t off) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, buf + done, n - done, static_cast<off_t>(off + static_cast<int64_t>(done)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return base::Unexpected(base::Errorf("read signed file: %s", std::string(std::strerror(errno))));
    if (r == 0) return base::Unexpected(base::Error("read signed file: unexpected EOF"));
    done += static_cast<size_t>(r);
  }
  return base::Ok();
}

// The counterpart of preadAll: a short write continues after the bytes already stored, at the
// matching offset.
base::Status pwriteAll(int fd, std::string_view data, int64_t off) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t r =
        ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(off + static_cast<int64_t>(done)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return base::Unexpected(base::Errorf("write signed file: %s", std::string(std::strerror(errno))));
    done += static_cast<size_t>(r);
  }
  return base::Ok();
}

// The detached CMS over the file's bytes [0, a) and [b, end), with a time
// stamp over its signature value when `url` is not empty.
base::Result<std::string> signatureOver(const Signer& s, int fd, int64_t a, int64_t b, int64_t end,
                                        const std::string& url, const TimestampClientOptions& tsa) {
  // Drops old entries so that a reason reported below comes from this signature.
  ERR_clear_error();
  // CMS_PARTIAL keeps the structure open so a signer with a chosen digest can be added before the
  // data is seen. CMS_DETACHED leaves the file's bytes out of the result, and CMS_BINARY stops
  // line ends from being translated, which would change the digest.
  const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
  CMS cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  if (!cms) return base::Unexpected(opensslError("cannot start the signature"));
  CMS_SignerInfo* si = CMS_add1_signer(cms.get(), s.cert.get(), s.key.get(), EVP_sha256(), flags);
  if (si == nullptr) return base::Unexpected(opensslError("cannot add the signer"));
  // The further certificates travel in the signature, so a verifier can build the path without
  // finding them elsewhere.
  for (const Cert& c : s.chain) {
    if (CMS_add1_cert(cms.get(), c.get()) != 1) return base::Unexpected(opensslError("cannot add a certificate"));
  }
  // Bytes written to this BIO are hashed on their way through; with detached content they are not
  // stored.
  BIO* data = CMS_dataInit(cms.get(), nullptr);
  if (data == nullptr) return base::Unexpected(opensslError("cannot start the digest"));
  Bio chain(data);
  std::string buf(1 << 16, '\0');
  // Both ranges feed one running digest, skipping [a, b). Pieces are at most 65536 bytes: a range
  // of 100000 is read as 65536 and then 34464.
  for (auto [from, to] : {std::pair<int64_t, int64_t>{0, a}, {b, end}}) {
    for (int64_t at = from; at < to;) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(to - at, static_cast<int64_t>(buf.size())));
      FV_TRY(preadAll(fd, buf.data(), n, at));
      if (BIO_write(data, buf.data(), static_cast<int>(n)) != static_cast<int>(n)) {
        return base::Unexpected(opensslError("cannot digest the file"));
      }
      at += static_cast<int64_t>(n);
    }
  }
  (void)BIO_flush(data);
  // The signature value exists only after this call, so the time stamp has to be requested later.
  if (CMS_dataFinal(cms.get(), data) != 1) return base::Unexpected(opensslError("cannot sign the digest"));
  if (!url.empty()) {
    const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
    const std::string_view sig(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                               static_cast<size_t>(ASN1_STRING_length(value)));
    FV_ASSIGN_OR_RETURN(std::string token, FetchTimestampToken(url, sig, tsa));
    // The token goes in as an unsigned attribute: it vouches for the finished signature value, and
    // adding it leaves the signed attributes as they are.
    if (CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, token.data(),
                                      static_cast<int>(token.size())) != 1) {
      return base::Unexpected(opensslError("cannot add the time stamp"));
    }
  }
  // With a null pointer the encoder allocates the buffer itself, which is why it is copied and
  // then released with OPENSSL_free.
  unsigned char* der = nullptr;
  const int len = i2d_CMS_ContentInfo(cms.get(), &der);
  if (len <= 0) return base::Unexpected(opensslError("cannot encode the signature"));
  std::string out(reinterpret_cast<const char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  return out;
}

std::string lowerHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // A plain char may be negative, and shifting it would index outside the digit table. The byte
    // 0xE9 becomes "e9".
    const auto u = static_cast<unsigned char>(c);
    out += kDigits[u >> 4];
    out += kDigits[u & 0xF];
  }
  return out;
}

// A first guess of the CMS size: the certificates, the signature value and
// room for attributes and, with a time stamp, for the token with its own
// certificates. A guess too small is corrected once (signFile).
size_t reserveFor(const Signer& s, bool timestamp) {
  // With a 256-byte RSA signature, a 1000-byte certificate and 1200 bytes of chain this gives 4096
  // + 256 + 1000 + 1200 = 6552, or 22936 with a time stamp.
  size_t n = 4096 + static_cast<size_t>(std::max(EVP_PKEY_get_size(s.key.get()), 0));
  // Given no output buffer, i2d_X509 only returns the encoded length; an error counts as 0.
  auto der = [](X509* c) { return static_cast<size_t>(std::max(i2d_X509(c, nullptr), 0)); };
  n += der(s.cert.get());
  for (const Cert& c : s.chain) n += der(c.get());
  if (timestamp) n += 16384;
  return n;
}

// Removes the staging file unless it was renamed into place.
struct Staging {
  std::filesystem::path path;
  bool kept = false;
  ~Staging() {
    if (!kept && !path.empty()) ::unlink(path.c_str());
  }
};

// Touches the output path only in the final rename, so a failure before it leaves an existing file
// there as it was.
base::Status signFile(const std::filesystem::path& input, const std::filesystem::path& output, const Signer& s,
                      const SignatureOptions& o, const std::string& url, const TimestampClientOptions& tsa) {
  base::UniqueFd in(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return base::Unexpected(base::PathError("open", input, errno));
  auto doc = Document::FromFile(in.fd, input.filename().string());
  if (!doc) return base::Unexpected(base::Errorf("read PDF: %w", doc.error()));
  // Strings written in the clear into an encrypted file would be read back
  // decrypted into garbage.
  if (doc->Encrypted()) return base::Unexpected(base::Error("the document is encrypted"));
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return base::Unexpected(base::PathError("stat", input, errno));
  const int64_t size = st.st_size;
  FV_ASSIGN_OR_RETURN(int64_t prev, lastStartXRefOffsetFile(in.fd, size));
  FV_ASSIGN_OR_RETURN(platform::pdf::XRefKind previous, previousXRefKindFile(in.fd, prev, size));
  std::optional<char> lastByte;
  if (size > 0) {
    char c = 0;
    FV_TRY(preadAll(in.fd, &c, 1, size - 1));
    lastByte = c;
  }

  std::filesystem::path dir = output.parent_path();
  // A bare file name has no parent path. The staging file belongs in the output's own directory,
  // since a rename cannot cross file systems.
  if (dir.empty()) dir = ".";
  FV_ASSIGN_OR_RETURN(base::CreatedFile created, base::CreateExclusive(dir, kSignedStagingPattern, 0600));
  Staging staging{created.path};
  ::close(created.fd);
  FV_TRY(copyPDFFile(input, staging.path));
  // Opened for reading too, because signatureOver digests the bytes back from this file.
  base::UniqueFd out(::open(staging.path.c_str(), O_RDWR | O_CLOEXEC));
  if (out.fd < 0) return base::Unexpected(base::PathError("open", staging.path, errno));
  struct stat copied {};
  if (::fstat(out.fd, &copied) != 0) return base::Unexpected(base::PathError("stat", staging.path, errno));
  // The offsets below and prev were worked out from the input at this size; on a copy of another
  // length they would point to the wrong places.
  if (copied.st_size != size) return base::Unexpected(base::Error("the input changed while it was signed"));

  // Taken once, outside the loop, so a second attempt carries the same date.
  const std::string when = platform::pdf::PDFDate(std::time(nullptr));
  size_t reserve = reserveFor(s, !url.empty());
  for (int attempt = 0;; ++attempt) {
    FV_ASSIGN_OR_RETURN(SignatureUpdate up, planSignatureUpdate(*doc, o, reserve, prev, when));
    std::string tail = platform::pdf::UpdateText(static_cast<uint64_t>(size), lastByte, up.objects, up.trailer,
                                                 previous);
    FV_ASSIGN_OR_RETURN(Placeholders ph, findPlaceholders(tail));
    // Offsets in the tail become file offsets by adding size. With size 1000, contents 300,
    // contentsEnd 700 and a tail of 900 bytes, a is 1300, b is 1700 and end is 1900, so the byte
    // range reads 0 1300 1700 200.
    const int64_t a = size + static_cast<int64_t>(ph.contents);
    const int64_t b = size + static_cast<int64_t>(ph.contentsEnd);
    const int64_t end = size + static_cast<int64_t>(tail.size());
    const size_t width = ph.byteRangeEnd - ph.byteRange;
    const std::string range = byteRangeText(a, b, end - b, width);
    // The range must fill its placeholder exactly; a longer text would shift what follows and make
    // a, b and end wrong.
    if (range.size() != width) return base::Unexpected(base::Error("the file is too large to sign"));
    tail.replace(ph.byteRange, width, range);
    // Each attempt starts from the bare copy, so nothing of an earlier tail is left behind the new
    // one.
    if (::ftruncate(out.fd, static_cast<off_t>(size)) != 0) {
      return base::Unexpected(base::PathError("truncate", staging.path, errno));
    }
    // The byte range lies inside the signed bytes, so the tail is written with its final range
    // before the digest is taken.
    FV_TRY(pwriteAll(out.fd, tail, size));
    FV_ASSIGN_OR_RETURN(std::string cms, signatureOver(s, out.fd, a, b, end, url, tsa));
    if (cms.size() > reserve) {
      // Never a cut signature: once more with room for what was made (a
      // time-stamp token larger than guessed), else a failure.
      if (attempt == 0) {
        // The second plan is sized from the real result: a CMS of 7000 bytes reserves 11096. The
        // spare room allows for a new time-stamp token of a somewhat different size.
        reserve = cms.size() + 4096;
        continue;
      }
      return base::Unexpected(base::Errorf("the signature needs %d bytes but only %d were reserved",
                                           static_cast<int64_t>(cms.size()), static_cast<int64_t>(reserve)));
    }
    // a is the '<', so the digits start one byte later. They fall inside the unsigned gap, so the
    // digest still holds, and a CMS shorter than reserve leaves placeholder zeros behind it.
    FV_TRY(pwriteAll(out.fd, lowerHex(cms), a + 1));
    break;
  }
  // Flushed before the rename, so the output name does not come to stand for data that has not
  // reached the disk.
  if (::fsync(out.fd) != 0) return base::Unexpected(base::PathError("sync", staging.path, errno));
  // The descriptor is taken away from its owner first, so it is closed once and the result of
  // close can be checked.
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return base::Unexpected(base::PathError("close", staging.path, errno));
  // Replaces an existing output in one step. If it fails, kept is still false and the staging file
  // is removed.
  if (::rename(staging.path.c_str(), output.c_str()) != 0) return base::Unexpected(base::PathError("rename", output, errno));
  staging.kept = true;
  return base::Ok();
}

}  // namespace

// The certificate data alone decides; a password or a reason without it does not turn signing on.
bool SignatureOptions::enabled() const { return !PFXData.empty(); }

base::Status SignatureOptions::validate() const {
  // With signing off the other fields are not looked at, so leftover values in them cause no
  // error.
  if (!enabled()) return base::Ok();
  if (PFXData.size() > kMaxSigningCertificateBytes) {
    return base::Unexpected(base::Errorf("signing certificate exceeds the %d byte limit",
                                         static_cast<int64_t>(kMaxSigningCertificateBytes)));
  }
  if (Password.size() > kMaxSigningPasswordBytes) {
    return base::Unexpected(base::Error("signing certificate password is too long"));
  }
  for (const std::string* s : {&Reason, &Name, &Location, &ContactInfo}) {
    if (s->size() > kMaxSignatureMetadataBytes) return base::Unexpected(base::Error("signature metadata is too long"));
  }
  // Trimming only decides whether an address was given. The check below sees the text as entered,
  // so blanks around an address are refused.
  if (trim(TimestampURL).empty()) return base::Ok();
  if (!httpsURLWithoutCredentials(TimestampURL)) {
    return base::Unexpected(base::Error("timestamp URL must be an HTTPS URL without credentials"));
  }
  return base::Ok();
}

// Applies the same size limit as validate and adds the context to the error.
base::Result<std::string> ReadSigningCertificate(const std::filesystem::path& path) {
  auto data = base::ReadFileLimit(path, kMaxSigningCertificateBytes);
  if (!data) return base::Unexpected(base::Errorf("read signing certificate: %w", data.error()));
  return data;
}

// Compares the DER encodings of the public keys, so a private key can be matched with a
// certificate's key. A null key, or one that cannot be encoded, equals nothing, not even another
// such key.
bool samePublicKey(const evp_pkey_st* a, const evp_pkey_st* b) {
  if (a == nullptr || b == nullptr) return false;
  auto encode = [](const EVP_PKEY* k) -> std::optional<std::string> {
    unsigned char* der = nullptr;
    const int len = i2d_PUBKEY(k, &der);
    if (len <= 0) {
      ERR_clear_error();
      return std::nullopt;
    }
    std::string out(reinterpret_cast<const char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    return out;
  };
  const auto ea = encode(a);
  const auto eb = encode(b);
  return ea && eb && *ea == *eb;
}

base::Status SignPDFFile(const std::filesystem::path& input, const std::filesystem::path& output,
                         const SignatureOptions& options, const TimestampClientOptions& timestamp) {
  FV_TRY(options.validate());
  // With signing off the output is a plain copy of the input.
  if (!options.enabled()) return copyPDFFile(input, output);
  FV_ASSIGN_OR_RETURN(Signer signer, decodeSigner(options));
  // An address of only blanks becomes empty here, which signFile and signatureOver take to mean no
  // time stamp.
  const std::string url(trim(options.TimestampURL));
  if (auto st = signFile(input, output, signer, options, url, timestamp); !st) {
    return base::Unexpected(base::Errorf("sign PDF: %w", st.error()));
  }
  return base::Ok();
}

}  // namespace folivant::pdf
