// Digital signatures of finished PDFs with a PKCS#12 certificate.
//
// The signature is an invisible approval signature: the input is copied
// unchanged and one incremental update is appended holding a signature
// field (/FT /Sig, a name the document does not use yet) merged with its
// widget (Rect [0 0 0 0]) on page 1, the AcroForm with SigFlags 3, and the
// signature dictionary (/Filter /Adobe.PPKLite, /SubFilter
// /adbe.pkcs7.detached, Name, Location, Reason, ContactInfo, M). Its
// /ByteRange covers the whole file but the /Contents value, which holds a
// detached CMS SignedData: SHA-256, a signing-time attribute, the signer
// certificate followed by the file's other certificates in file order and,
// with a time-stamp address, an RFC 3161 token over the signature value as
// the unsigned attribute id-smime-aa-timeStampToken (timestamp.h).
//
// No DocMDP entry is written (no /Reference, no /Perms): such a permission
// belongs to certification signatures, and an approval signature carrying
// one is read inconsistently.
//
// Every check (sizes, password and metadata lengths, the address, the
// PKCS#12 decoding, the key type, the key/certificate match) runs before the
// output is touched. The signed file is built in a staging file
// (".folivant-signed-*.pdf") in the output's folder and renamed into place,
// so a failed signing (a time-stamp authority that does not answer, say)
// leaves the output as it was.
//
// Secrets: the PKCS#12 password is never logged and never part of an error
// text.
//
//   FV_ASSIGN_OR_RETURN(std::string p12, ReadSigningCertificate(path));
//   SignatureOptions o{.PFXData = p12, .Password = pw, .Reason = "Approval"};
//   FV_TRY(SignPDFFile(in, out, o));
//
// Thread safety: plain data and pure functions; each signing works on its
// own data, so any number may run at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "pdf/output/timestamp.h"

struct evp_pkey_st;  // OpenSSL's EVP_PKEY

namespace folivant::pdf {

// The largest PKCS#12 file read or signed with.
inline constexpr uint64_t kMaxSigningCertificateBytes = 33554432;
// The longest password and metadata text (each of Name, Location, Reason,
// ContactInfo), in bytes.
inline constexpr size_t kMaxSigningPasswordBytes = 1024;
inline constexpr size_t kMaxSignatureMetadataBytes = 1024;
// The staging file the signed output is built in.
inline constexpr std::string_view kSignedStagingPattern = ".folivant-signed-*.pdf";

// An in-memory record, never serialised.
struct SignatureOptions {
  std::string PFXData;       // the PKCS#12 file; empty: signing is off
  std::string Password;      // its password
  std::string TimestampURL;  // RFC 3161 authority; blank: no time stamp
  std::string Name;
  std::string Location;
  std::string Reason;
  std::string ContactInfo;

  // True when PFXData is not empty.
  bool enabled() const;
  // In order: none when signing is off; "signing certificate exceeds the
  // 33554432 byte limit"; "signing certificate password is too long";
  // "signature metadata is too long"; none for a blank address; else the
  // address as written (untrimmed) must parse with an "https" scheme (any
  // case), a host and no user information, or "timestamp URL must be an
  // HTTPS URL without credentials".
  [[nodiscard]] base::Status validate() const;
};

// The file's bytes, at most kMaxSigningCertificateBytes; errors are "read
// signing certificate: %w" around the reader's (a larger file: `file
// "<path>" exceeds the 33554432 byte limit`).
[[nodiscard]] base::Result<std::string> ReadSigningCertificate(const std::filesystem::path& path);

// Signs `input` into `output` (see the top of this file); signing off: a
// plain copy (copyPDFFile). Errors in order: the validation's, "decode
// signing certificate: %w", "signing certificate contains an unsupported
// private key", "signing certificate private key does not match its
// certificate" (all before the output is touched), then "sign PDF: %w" (the
// output left as it was). The time-stamp client's options are for tests
// (a trust file in place of the system's trust store, a deadline); nothing
// shipped sets them.
[[nodiscard]] base::Status SignPDFFile(const std::filesystem::path& input, const std::filesystem::path& output,
                                       const SignatureOptions& options,
                                       const TimestampClientOptions& timestamp = {});

// True when both keys encode as DER SubjectPublicKeyInfo and the encodings
// are equal; false when they differ or either cannot be encoded.
bool samePublicKey(const evp_pkey_st* a, const evp_pkey_st* b);

}  // namespace folivant::pdf
