// fvdev pdf: the AcroForm stage (form description, fields, content
// balancing) and the form round-trip metadata (writers and reader).
#include <filesystem>
#include <iostream>
#include <string>

#include "base/files.h"
#include "base/staging_files.h"
#include "base/json_value.h"
#include "fvdev.h"
#include "models/models_json.h"
#include "pdf/output/producer.h"
#include "pdf/service/acroform.h"
#include "pdf/import/form_metadata.h"
#include "pdf/service/generator.h"
#include "platform/pdf/document.h"
#include "render_args.h"

namespace folivant {
namespace {

using base::Json;

// Takes the flag out of args; true when it was there.
bool takeFlag(fvdev::Args& args, std::string_view flag) {
  // std::erase removes every occurrence and returns how many there were, so a flag given twice
  // counts as given once and leaves no stray word for the later parser.
  const auto n = std::erase(args, std::string(flag));
  return n > 0;
}

// Mode 0600 lets just the owner read and write the file. The in-memory branch of `acroform` writes
// through this function; the file branch hands the output path to the stage itself.
base::Status writeOutput(const std::string& path, std::string_view data) {
  base::WriteOptions w;
  w.mode = 0600;
  return base::WriteFileAtomic(path, data, w);
}

}  // namespace

FVDEV_OPERATION(pdf, acroform_payload, "T [--data R]: the form description of the template (or null)") {
  FV_ASSIGN_OR_RETURN(fvdev::RenderArgs a, fvdev::ParseRenderArgs(args));
  if (a.rest.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(tmpl::Template t, fvdev::ReadTemplateArg(a.rest[0]));
  FV_ASSIGN_OR_RETURN(std::optional<std::string> d, pdf::acroFormPayload(&t, a.Record()));
  // An empty optional is a valid outcome, a template without a form description, and prints as the
  // JSON literal null.
  out << (d ? *d : std::string("null")) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdf, acroform, "IN OUT T [--data R] [--memory]: the AcroForm stage from file to file (or in memory)") {
  // A copy, because takeFlag removes words from the list it is given.
  fvdev::Args rest = args;
  const bool memory = takeFlag(rest, "--memory");
  FV_ASSIGN_OR_RETURN(fvdev::RenderArgs a, fvdev::ParseRenderArgs(rest));
  if (a.rest.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(tmpl::Template t, fvdev::ReadTemplateArg(a.rest[2]));
  // In memory, the whole input is read, transformed and then written in one go. Otherwise the
  // stage works from path to path and uses the staging object for its files.
  if (memory) {
    FV_ASSIGN_OR_RETURN(std::string data, base::ReadFile(a.rest[0]));
    FV_ASSIGN_OR_RETURN(std::string result, pdf::applyAcroFormFields(a.service->Parts().BaseRenderer, a.service->Parts().Config, data, t, a.Record()));
    return writeOutput(a.rest[1], result);
  }
  // Staging uses the folder of OUT: "/tmp/out.pdf" gives "/tmp", and a bare "out.pdf" gives an
  // empty path. The staging object is a local, so it lives until the stage has returned.
  std::filesystem::path dir = std::filesystem::path(a.rest[1]).parent_path();
  base::StagingFiles staging(dir);
  return pdf::applyAcroFormFieldsFile(a.service->Parts().BaseRenderer, staging, a.rest[0], a.rest[1], t, a.Record());
}

FVDEV_OPERATION(pdf, balance, "IN OUT: every page's content wrapped in a save/restore pair") {
  if (args.size() != 2) return fvdev::UsageError();
  // Runs with a default PDFConfig, since no rendering service is set up for this operation.
  return pdf::balancePageContentFile(args[0], args[1], pdf::PDFConfig{});
}

FVDEV_OPERATION(pdf, form_meta, "read PDF: the form round-trip metadata an export wrote (the pages map, or null)") {
  if (args.size() != 2 || args[0] != "read") return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, base::ReadFile(args[1]));
  std::optional<pdf::FormRoundTripPages> pages;
  // Input that cannot be opened as a PDF leaves pages empty, so it prints null just like a
  // document without the metadata.
  if (auto doc = platform::pdf::Document::FromBytes(data)) pages = pdf::readFormRoundTripMetadata(&*doc);
  if (!pages) {
    out << "null\n";
    return base::Ok();
  }
  Json o = Json::object();
  // Builds two levels of objects, page and then field ID, with the element as the value. A page
  // without fields becomes {}.
  for (const auto& [page, fields] : *pages) {
    Json byID = Json::object();
    for (const auto& [id, e] : fields) byID[id] = models::ElementToJson(e);
    o[page] = std::move(byID);
  }
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

}  // namespace folivant
