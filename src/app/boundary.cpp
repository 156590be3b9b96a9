#include "app/boundary.h"

#include "base/context.h"
#include "base/files.h"
#include "base/json_value.h"
#include "datasource/datasource.h"
#include "orvaneclient/profile.h"
#include "print/print.h"
#include "sequence/sequence.h"
#include "template/repository.h"
#include "template/validate.h"

namespace folivant::app {

std::string ServiceUnavailable::Error() const {
  return service + " is unavailable because it failed to start; check the application log and restart Folivant";
}

base::Error errServiceUnavailable(std::string service) {
  return base::MakeTyped(ServiceUnavailable{std::move(service)});
}
base::Error errResourceNotFound(std::string resource) {
  return base::MakeTyped(ResourceNotFound{std::move(resource)});
}
base::Error errSVGImport(std::string reason) { return base::MakeTyped(SVGImportError{std::move(reason)}); }
base::Error errExportDestinationUnavailable(std::string filename, const base::Error& cause) {
  return base::MakeTyped(ExportDestinationUnavailable{std::move(filename)}, "PDF export destination is unavailable",
                         {cause});
}

std::string BoundaryPayloadJSON(const BoundaryErrorPayload& p) {
  base::Json j = base::Json::object();
  j["version"] = p.Version;
  j["code"] = p.Code;
  j["category"] = p.Category;
  j["message"] = p.Message;
  if (!p.Details.empty()) {
    base::Json d = base::Json::object();
    for (const auto& [k, v] : p.Details) d[k] = v;  // std::map: sorted keys
    j["details"] = std::move(d);
  }
  return base::JsonCompact(j);
}

namespace {

constexpr std::string_view kPrefix = "FOLIVANT_ERROR:";

BoundaryErrorPayload payload(std::string_view code, std::string_view category, std::string message) {
  BoundaryErrorPayload p;
  p.Code = std::string(code);
  p.Category = std::string(category);
  p.Message = std::move(message);
  return p;
}

bool isAny(const base::Error& err, std::initializer_list<const base::Error*> sentinels) {
  for (const base::Error* s : sentinels) {
    if (base::Is(err, *s)) return true;
  }
  return false;
}

}  // namespace

std::optional<base::Error> findBoundaryError(const base::Error& err) {
  if (err.Detail<BoundaryError>() != nullptr) return err;
  for (const base::Error& c : err.Causes()) {
    if (auto found = findBoundaryError(c)) return found;
  }
  return std::nullopt;
}

BoundaryErrorPayload classifyBoundaryError(const base::Error& err) {
  if (const BoundaryError* b = base::As<BoundaryError>(err)) return b->payload;
  if (base::Is(err, base::ErrCanceled)) {
    return payload("operation_cancelled", kCategoryCancelled, "The operation was cancelled.");
  }
  if (base::Is(err, base::ErrDeadlineExceeded)) {
    return payload("operation_timed_out", kCategoryUnavailable, "The operation timed out. Please try again.");
  }
  if (const auto* d = base::As<ExportDestinationUnavailable>(err)) {
    auto p = payload("export_destination_unavailable", kCategoryUnavailable,
                     "The PDF could not be saved because the destination file is open in another application or "
                     "is write-protected. Close it and try again, or choose a different filename.");
    if (!d->filename.empty()) p.Details["filename"] = d->filename;
    return p;
  }
  if (base::As<ServiceUnavailable>(err) != nullptr) {
    return payload("service_unavailable", kCategoryUnavailable,
                   "A required service is unavailable. Restart Folivant and try again.");
  }
  if (base::As<ResourceNotFound>(err) != nullptr ||
      isAny(err, {&tmpl::ErrTemplateNotFound, &sequence::ErrSequenceNotFound, &orvaneclient::ErrProfileNotFound,
                  &base::ErrNotExist})) {
    return payload("not_found", kCategoryNotFound, "The requested item could not be found.");
  }
  if (const auto* s = base::As<SVGImportError>(err)) {
    return payload("svg_import_invalid", kCategoryInvalidInput, s->reason);
  }
  if (base::As<InvalidInput>(err) != nullptr || base::As<tmpl::ValidationErrors>(err) != nullptr ||
      base::As<tmpl::ValidationError>(err) != nullptr ||
      isAny(err, {&printing::ErrInvalidPrintInput, &datasource::ErrInvalidSourceConfig,
                  &sequence::ErrInvalidSequence, &orvaneclient::ErrInvalidProfile, &tmpl::ErrInvalidTemplateFile,
                  &tmpl::ErrInvalidTemplateID})) {
    return payload("invalid_input", kCategoryInvalidInput, "The provided information is invalid.");
  }
  return payload("internal_error", kCategoryInternal, "The operation could not be completed.");
}

base::Error toBoundaryError(const applog::Logger& log, std::string_view operation, const base::Error& err) {
  if (auto found = findBoundaryError(err)) return *found;
  BoundaryErrorPayload p = classifyBoundaryError(err);
  if (p.Category == kCategoryInternal) {
    log.Error("Boundary binding failed", {{"operation", std::string(operation)},
                                          {"category", p.Category},
                                          {"code", p.Code},
                                          applog::Err(err)});
  }
  std::string text;
  try {
    text = std::string(kPrefix) + BoundaryPayloadJSON(p);
  } catch (const std::exception&) {
    text = std::string(kPrefix) +
           R"({"version":1,"code":"internal_error","category":"internal","message":"The operation could not be completed."})";
  }
  return base::MakeTyped(BoundaryError{std::move(p)}, std::move(text), {err});
}

std::optional<base::Error> toBoundaryError(const applog::Logger& log, std::string_view operation,
                                           const std::optional<base::Error>& err) {
  if (!err) return std::nullopt;
  return toBoundaryError(log, operation, *err);
}

}  // namespace folivant::app
