// The options of one PDF export as the interface sends them (JSON keys in
// quotes). Unknown keys are ignored; a key of the wrong kind is refused.
//
// Secrets: UserPassword, OwnerPassword and SigningPassword are never
// logged, never put into an event and never part of an error text.
//
// Thread safety: plain data.
#pragma once

#include <string>

#include "base/error.h"
#include "base/json_value.h"

namespace folivant::app {

struct ExportOptions {
  std::string Quality;                // "quality"
  bool EmbedFonts = false;            // "embedFonts"
  bool CompressPdf = false;           // "compressPdf"
  bool OptimizePdf = false;           // "optimizePdf"
  std::string ExportPath;             // "exportPath": the save dialog's starting folder
  bool OpenAfterExport = false;       // "openAfterExport"
  std::string ColorMode;              // "colorMode"
  std::string OutputIntentProfile;    // "outputIntentProfile"
  std::string OutputIntentCondition;  // "outputIntentCondition"
  std::string SequenceID;             // "sequenceId"
  std::string UserPassword;           // "userPassword"
  std::string OwnerPassword;          // "ownerPassword"
  bool AllowPrint = false;            // "allowPrint"
  bool AllowCopy = false;             // "allowCopy"
  bool AllowEdit = false;             // "allowEdit"
  std::string SigningCertificateToken;  // "signingCertificateToken"
  std::string SigningPassword;          // "signingPassword"
  std::string TimestampURL;             // "timestampUrl"
  std::string SignatureName;            // "signatureName"
  std::string SignatureLocation;        // "signatureLocation"
  std::string SignatureReason;          // "signatureReason"
  std::string SignatureContactInfo;     // "signatureContactInfo"
  // Read by other exports, carried along unchanged here.
  std::string PdfAuthor;   // "pdfAuthor"
  std::string PdfCreator;  // "pdfCreator"
  std::string ImageQuality;  // "imageQuality"
  double ImageDpi = 0;       // "imageDpi"
};

// Reads the options from a JSON object (null gives the defaults). A value
// of the wrong kind: "export options: \"<key>\" must be a <kind>" (the value
// itself is never quoted, it may be a password).
[[nodiscard]] base::Result<ExportOptions> ExportOptionsFromJSON(const base::Json& j);

}  // namespace folivant::app
