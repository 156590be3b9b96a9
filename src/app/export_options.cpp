// The export options' reading, on the table codec: members in table order,
// the first of the wrong kind refused without quoting its value.
#include "app/export_options.h"

#include "app/paths.h"
#include "base/fmt.h"
#include "base/json_record.h"

namespace folivant::app {

namespace {

using base::jsonrec::Member;
using base::jsonrec::Want;

// The policy handed to ReadRecord: the type that says where a member stands, and the error for a
// value of the wrong kind.
struct Rules {
  using At = base::jsonrec::Where;
  // The offending value stays an unnamed parameter, so it cannot slip into the text. A Want that
  // is neither text nor boolean is called a number: text under "imageDpi" gives: export options:
  // "imageDpi" must be a number.
  static base::Error Mismatch(const base::Json&, const At& at, Want want) {
    const char* kind = "a number";
    if (want == Want::kText) kind = "a string";
    if (want == Want::kBoolean) kind = "true or false";
    return errInvalidInput(base::Sprintf("export options: %q must be %s", std::string(at.key), kind));
  }
};

// Ties each JSON key to its field. A new option needs both a field and a row here, or its key is
// ignored as unknown. With two wrong values the row nearer the top decides the error.
constexpr base::jsonrec::Field<Rules, ExportOptions> kExportOptions[] = {
    Member<&ExportOptions::Quality>("quality"),
    Member<&ExportOptions::EmbedFonts>("embedFonts"),
    Member<&ExportOptions::CompressPdf>("compressPdf"),
    Member<&ExportOptions::OptimizePdf>("optimizePdf"),
    Member<&ExportOptions::ExportPath>("exportPath"),
    Member<&ExportOptions::OpenAfterExport>("openAfterExport"),
    Member<&ExportOptions::ColorMode>("colorMode"),
    Member<&ExportOptions::OutputIntentProfile>("outputIntentProfile"),
    Member<&ExportOptions::OutputIntentCondition>("outputIntentCondition"),
    Member<&ExportOptions::SequenceID>("sequenceId"),
    Member<&ExportOptions::UserPassword>("userPassword"),
    Member<&ExportOptions::OwnerPassword>("ownerPassword"),
    Member<&ExportOptions::AllowPrint>("allowPrint"),
    Member<&ExportOptions::AllowCopy>("allowCopy"),
    Member<&ExportOptions::AllowEdit>("allowEdit"),
    Member<&ExportOptions::SigningCertificateToken>("signingCertificateToken"),
    Member<&ExportOptions::SigningPassword>("signingPassword"),
    Member<&ExportOptions::TimestampURL>("timestampUrl"),
    Member<&ExportOptions::SignatureName>("signatureName"),
    Member<&ExportOptions::SignatureLocation>("signatureLocation"),
    Member<&ExportOptions::SignatureReason>("signatureReason"),
    Member<&ExportOptions::SignatureContactInfo>("signatureContactInfo"),
    Member<&ExportOptions::PdfAuthor>("pdfAuthor"),
    Member<&ExportOptions::PdfCreator>("pdfCreator"),
    Member<&ExportOptions::ImageQuality>("imageQuality"),
    Member<&ExportOptions::ImageDpi>("imageDpi"),
};

}  // namespace

base::Result<ExportOptions> ExportOptionsFromJSON(const base::Json& j) {
  ExportOptions o;
  // Must come before the object test, which would refuse null.
  if (j.is_null()) return o;
  if (!j.is_object()) return base::Unexpected(errInvalidInput("export options must be an object"));
  // The inner parentheses keep the comma between the template arguments from splitting the macro's
  // argument. On an error the partly filled o is dropped.
  FV_TRY((base::jsonrec::ReadRecord<Rules, ExportOptions>(kExportOptions, j, Rules::At{}, o)));
  return o;
}

}  // namespace folivant::app
