#include "app/export_options.h"

#include "app/paths.h"

namespace folivant::app {

namespace {

base::Status readString(const base::Json& j, const char* key, std::string* out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return base::Ok();
  if (!it->is_string()) return base::Unexpected(errInvalidInput(base::Sprintf("export options: %q must be a string", key)));
  *out = it->get<std::string>();
  return base::Ok();
}

base::Status readBool(const base::Json& j, const char* key, bool* out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return base::Ok();
  if (!it->is_boolean()) {
    return base::Unexpected(errInvalidInput(base::Sprintf("export options: %q must be true or false", key)));
  }
  *out = it->get<bool>();
  return base::Ok();
}

base::Status readNumber(const base::Json& j, const char* key, double* out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return base::Ok();
  if (!it->is_number()) return base::Unexpected(errInvalidInput(base::Sprintf("export options: %q must be a number", key)));
  *out = it->get<double>();
  return base::Ok();
}

}  // namespace

base::Result<ExportOptions> ExportOptionsFromJSON(const base::Json& j) {
  ExportOptions o;
  if (j.is_null()) return o;
  if (!j.is_object()) return base::Unexpected(errInvalidInput("export options must be an object"));
  FV_TRY(readString(j, "quality", &o.Quality));
  FV_TRY(readBool(j, "embedFonts", &o.EmbedFonts));
  FV_TRY(readBool(j, "compressPdf", &o.CompressPdf));
  FV_TRY(readBool(j, "optimizePdf", &o.OptimizePdf));
  FV_TRY(readString(j, "exportPath", &o.ExportPath));
  FV_TRY(readBool(j, "openAfterExport", &o.OpenAfterExport));
  FV_TRY(readString(j, "colorMode", &o.ColorMode));
  FV_TRY(readString(j, "outputIntentProfile", &o.OutputIntentProfile));
  FV_TRY(readString(j, "outputIntentCondition", &o.OutputIntentCondition));
  FV_TRY(readString(j, "sequenceId", &o.SequenceID));
  FV_TRY(readString(j, "userPassword", &o.UserPassword));
  FV_TRY(readString(j, "ownerPassword", &o.OwnerPassword));
  FV_TRY(readBool(j, "allowPrint", &o.AllowPrint));
  FV_TRY(readBool(j, "allowCopy", &o.AllowCopy));
  FV_TRY(readBool(j, "allowEdit", &o.AllowEdit));
  FV_TRY(readString(j, "signingCertificateToken", &o.SigningCertificateToken));
  FV_TRY(readString(j, "signingPassword", &o.SigningPassword));
  FV_TRY(readString(j, "timestampUrl", &o.TimestampURL));
  FV_TRY(readString(j, "signatureName", &o.SignatureName));
  FV_TRY(readString(j, "signatureLocation", &o.SignatureLocation));
  FV_TRY(readString(j, "signatureReason", &o.SignatureReason));
  FV_TRY(readString(j, "signatureContactInfo", &o.SignatureContactInfo));
  FV_TRY(readString(j, "pdfAuthor", &o.PdfAuthor));
  FV_TRY(readString(j, "pdfCreator", &o.PdfCreator));
  FV_TRY(readString(j, "imageQuality", &o.ImageQuality));
  FV_TRY(readNumber(j, "imageDpi", &o.ImageDpi));
  return o;
}

}  // namespace folivant::app
