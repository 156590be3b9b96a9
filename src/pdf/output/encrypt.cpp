// AES-256 encryption of finished PDFs.
#include <utility>

#include "base/files.h"
#include "pdf/output/producer.h"
#include "pdf/output/security.h"
#include "platform/pdf/document.h"

namespace folivant::pdf {

using platform::pdf::Document;

namespace {

// An empty string counts as blank, since the loop finds no other character.
bool blank(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
  }
  return true;
}

// Both passwords go on exactly as given. Blankness only decides whether encryption is on, so " u "
// stays a three-character password.
platform::pdf::WriteOptions writeOptions(const SecurityOptions& o) {
  platform::pdf::WriteOptions w;
  w.Encrypt = platform::pdf::Encryption{o.UserPassword, o.OwnerPassword, o.AllowPrint, o.AllowCopy, o.AllowEdit};
  return w;
}

}  // namespace

// One non-blank password is enough to switch encryption on; the permission switches alone have no
// effect.
bool SecurityOptions::enabled() const { return !blank(UserPassword) || !blank(OwnerPassword); }

base::Status SecurityOptions::validate() const {
  if (!enabled()) return base::Ok();
  // size() counts bytes, so 64 two-byte characters make 128 and are refused.
  if (UserPassword.size() > kMaxPDFPasswordBytes || OwnerPassword.size() > kMaxPDFPasswordBytes) {
    return base::Unexpected(base::Error("PDF passwords must not exceed 127 characters"));
  }
  // enabled() has already passed, so a blank owner password here means that only a user password
  // was given.
  if (blank(OwnerPassword)) {
    return base::Unexpected(base::Error("an owner password is required when encrypting a PDF"));
  }
  return base::Ok();
}

// With nothing allowed the value is 0xFFFFF2C0, or -3392 as a signed number; printing alone adds
// 0x804 and gives -1340. Bits 9 (form filling) and 11 (assembly) stay clear even when editing is
// allowed.
int32_t permissionFlags(const SecurityOptions& o) {
  // Bits 1-2 clear; 7-8 and 13-32 set as the standard requires; bit 10
  // (accessibility) always set for revision 6.
  uint32_t p = 0xFFFFF0C0u | (1u << 9);
  if (o.AllowPrint) p |= (1u << 2) | (1u << 11);
  if (o.AllowCopy) p |= (1u << 4);
  if (o.AllowEdit) p |= (1u << 3) | (1u << 5);
  return static_cast<int32_t>(p);
}

base::Result<std::string> EncryptPDF(std::string_view data, const SecurityOptions& options) {
  FV_TRY(options.validate());
  // With encryption off the bytes come back unparsed, so input that is no PDF also succeeds here.
  if (!options.enabled()) return std::string(data);
  // The lambda gathers parse and write failures in one result, so both get the same prefix below.
  // Validation errors returned above carry no prefix.
  auto out = [&]() -> base::Result<std::string> {
    FV_ASSIGN_OR_RETURN(Document doc, Document::FromBytes(data));
    return doc.Write(writeOptions(options));
  }();
  if (!out) return base::Unexpected(base::Errorf("encrypt PDF: %w", out.error()));
  return out;
}

namespace {

// The encrypted document, or the input's own bytes with encryption off.
base::Result<std::string> encryptedFile(const std::filesystem::path& input, const SecurityOptions& options) {
  auto out = [&]() -> base::Result<std::string> {
    FV_ASSIGN_OR_RETURN(std::string data, base::ReadFile(input));
    // Only EncryptPDFInto gets here with encryption off, as EncryptPDFFile has branched to a plain
    // copy by then.
    if (!options.enabled()) return data;
    FV_ASSIGN_OR_RETURN(Document doc, Document::FromBytes(data));
    return doc.Write(writeOptions(options));
  }();
  if (!out) return base::Unexpected(base::Errorf("encrypt PDF: %w", out.error()));
  return out;
}

}  // namespace

base::Status EncryptPDFFile(const std::filesystem::path& input, const std::filesystem::path& output,
                            const SecurityOptions& options) {
  FV_TRY(options.validate());
  if (!options.enabled()) return copyPDFFile(input, output);
  FV_ASSIGN_OR_RETURN(std::string out, encryptedFile(input, options));
  base::WriteOptions w;
  // Owner-only access, the same mode the plain copy ends up with.
  w.mode = 0600;
  w.temp_pattern = std::string(kSecureStagingPattern);
  if (auto st = base::WriteFileAtomic(output, out, w); !st) {
    return base::Unexpected(base::Errorf("encrypt PDF: %w", st.error()));
  }
  return base::Ok();
}

// Unlike EncryptPDFFile, this writes into the existing staged file without a rename, so no second
// name can appear beside it. The input is read and encrypted in full before the staged file is
// touched.
base::Status EncryptPDFInto(const std::filesystem::path& input, const std::filesystem::path& staged,
                            const SecurityOptions& options) {
  FV_TRY(options.validate());
  FV_ASSIGN_OR_RETURN(std::string out, encryptedFile(input, options));
  if (auto st = writeIntoStagedFile(staged, out); !st) {
    return base::Unexpected(base::Errorf("encrypt PDF: %w", st.error()));
  }
  return base::Ok();
}

}  // namespace folivant::pdf
