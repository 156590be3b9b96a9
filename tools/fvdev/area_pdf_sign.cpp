// fvdev pdf sign: SignPDFFile with a PKCS#12 file read by
// ReadSigningCertificate. The password comes from a file (untrimmed), never
// from the command line, so it stays out of process listings.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json_value.h"
#include "fontpkg/index.h"
#include "fvdev.h"
#include "pdf/service/service.h"
#include "pdf/output/signing.h"

namespace folivant {
namespace {

namespace fs = std::filesystem;

FVDEV_OPERATION(pdf, sign,
                "IN OUT [--p12 FILE] [--password-file F] [--tsa URL] [--tsa-ca CA.pem] [--tsa-deadline-ms MS] "
                "[--name N] [--location L] [--reason R] [--contact C]: SignPDFFile ({\"signed\"}; without --p12 "
                "a plain copy)") {
  // Each name here takes the next argument as its value. A new option must be added to this list,
  // or it will be counted as a path.
  static const std::vector<std::string> kValued = {"--p12",  "--password-file", "--tsa",    "--tsa-ca",
                                                   "--tsa-deadline-ms", "--name", "--location", "--reason",
                                                   "--contact"};
  std::vector<std::string> plain;
  std::map<std::string, std::string> v;
  for (size_t i = 0; i < args.size(); ++i) {
    bool valued = false;
    for (const std::string& k : kValued) valued = valued || args[i] == k;
    if (valued) {
      if (i + 1 >= args.size()) return base::Unexpected(fvdev::UsageError());
      // Assignment lets the last of a repeated option win. The value is taken as it stands, even
      // if it begins with dashes.
      v[args[i]] = args[i + 1];
      ++i;
    } else {
      plain.push_back(args[i]);
    }
  }
  if (plain.size() != 2) return base::Unexpected(fvdev::UsageError());
  pdf::SignatureOptions o;
  // Without --p12 the certificate data stays empty, which is the plain-copy case.
  if (auto f = v.find("--p12"); f != v.end()) {
    FV_ASSIGN_OR_RETURN(o.PFXData, pdf::ReadSigningCertificate(f->second));
  }
  if (auto f = v.find("--password-file"); f != v.end()) {
    FV_ASSIGN_OR_RETURN(o.Password, base::ReadFile(f->second));
  }
  // Indexing the map yields an empty string for an option that was not given, so these fields are
  // then simply empty.
  o.TimestampURL = v["--tsa"];
  o.Name = v["--name"];
  o.Location = v["--location"];
  o.Reason = v["--reason"];
  o.ContactInfo = v["--contact"];
  fontpkg::FontIndex fonts(std::vector<fs::path>{});  // outlives the service below
  pdf::ServiceOptions so;
  so.FontIndex = &fonts;
  pdf::TimestampClientOptions tsa;
  tsa.ca_file = v["--tsa-ca"];
  if (auto f = v.find("--tsa-deadline-ms"); f != v.end()) {
    try {
      // stoll throws when there are no digits or the number is too large; both become a usage
      // error. Without the option the client's default deadline stays.
      tsa.deadline = std::chrono::milliseconds(std::stoll(f->second));
    } catch (const std::exception&) {
      return base::Unexpected(fvdev::UsageError());
    }
  }
  // Built here rather than shared, because the timestamp settings come from this call's arguments.
  // Both option structs are moved from and must not be used afterwards.
  auto svc = std::make_unique<pdf::Service>(std::move(so), std::move(tsa));
  FV_TRY(svc->SignPDFFile(plain[0], plain[1], o));
  // Derived from the options, not from the written file: false marks the plain copy.
  out << base::JsonCompact(base::Json{{"signed", o.enabled()}}) << "\n";
  return base::Ok();
}

}  // namespace
}  // namespace folivant
