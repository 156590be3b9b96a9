// Whole-file writes: optimisation and AES-256 encryption.
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/files.h"
#include "platform/pdf/document.h"
#include "platform/pdf/document_p.h"

namespace folivant::platform::pdf {

void PrepareTrailerForWrite(QPDF& q) {
  QPDFObjectHandle trailer = q.getTrailer();
  if (!trailer.isDictionary() || trailer.getKey("/Size").isInteger()) return;
  // The writer replaces the value with the size of what it writes.
  trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(static_cast<long long>(q.getObjectCount()) + 1));
}

base::Result<std::string> Document::Write(const WriteOptions& options) {
  return Catch([&]() -> base::Result<std::string> {
    QPDF& q = *rep_->qpdf;
    PrepareTrailerForWrite(q);
    if (options.Optimize) QPDFPageDocumentHelper(q).removeUnreferencedResources();
    QPDFWriter w(q);
    w.setOutputMemory();
    if (options.Optimize) {
      w.setObjectStreamMode(qpdf_o_generate);
      w.setCompressStreams(true);
    }
    if (options.Encrypt) {
      const Encryption& e = *options.Encrypt;
      // Accessibility extraction stays allowed, as revision 6 expects;
      // assembly and form filling on their own are never granted.
      w.setR6EncryptionParameters(e.UserPassword.c_str(), e.OwnerPassword.c_str(),
                                  /*allow_accessibility=*/true, /*allow_extract=*/e.AllowCopy,
                                  /*allow_assemble=*/false, /*allow_annotate_and_form=*/e.AllowEdit,
                                  /*allow_form_filling=*/false, /*allow_modify_other=*/e.AllowEdit,
                                  e.AllowPrint ? qpdf_r3p_full : qpdf_r3p_none, /*encrypt_metadata_aes=*/true);
    } else if (!q.isEncrypted()) {
      // Same content, same bytes: the file identifier is derived from the
      // content instead of the clock.
      w.setDeterministicID(true);
    }
    w.write();
    std::shared_ptr<Buffer> buf = w.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
  });
}

base::Status Document::WriteTo(int fd, const WriteOptions& options) {
  FV_ASSIGN_OR_RETURN(std::string data, Write(options));
  return base::WriteAll(fd, data);
}

}  // namespace folivant::platform::pdf
