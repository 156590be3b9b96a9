// fvdev batch: the batch export engine from a shell, rendering through the
// PDF service's generation pipeline, or for tests through the stand-in PDF
// service (one real page per record showing the record as JSON).
#include <iostream>
#include <map>
#include <mutex>

#include "base/files.h"
#include "base/json_value.h"
#include "base/value_json.h"
#include "datasource/datasource.h"
#include "datasource/mapping.h"
#include "export/batch.h"
#include "export/fake/fake_pdf_service.h"
#include "pdf/service/generator.h"
#include "fvdev.h"
#include "template/template.h"
#include "template/package_values.h"
#include "template/template_json.h"

namespace folivant {
namespace {

constexpr uint64_t kInputLimit = 256 << 20;

base::Result<std::vector<base::Record>> readRecords(const std::string& path) {
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFileLimit(path, kInputLimit));
  FV_ASSIGN_OR_RETURN(base::Json j, base::ParseJson(text, kInputLimit));
  if (!j.is_array()) return base::Error("records must be a JSON array of objects");
  std::vector<base::Record> records;
  for (const base::Json& e : j) {
    if (!e.is_object()) return base::Error("records must be a JSON array of objects");
    records.push_back(base::ValueFromJson(e).AsMap());
  }
  return records;
}

// The records of a data source, through a field mapping when one is given.
base::Result<std::vector<base::Record>> sourceRecords(const std::string& configPath,
                                                      const std::string& mappingPath) {
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFileLimit(configPath, kInputLimit));
  FV_ASSIGN_OR_RETURN(datasource::SourceConfig config, datasource::ParseSourceConfig(text));
  FV_ASSIGN_OR_RETURN(datasource::DataSourcePtr source,
                      datasource::OpenContext(base::Context::Background(), config));
  std::vector<base::Record> rows = source->Rows();
  if (mappingPath.empty()) return rows;
  FV_ASSIGN_OR_RETURN(std::string mtext, base::ReadFileLimit(mappingPath, kInputLimit));
  FV_ASSIGN_OR_RETURN(datasource::FieldMapping mapping, datasource::ParseFieldMapping(mtext));
  for (base::Record& r : rows) r = datasource::ApplyMapping(r, mapping);
  return rows;
}

// "2,5" → {2, 5}: 1-based record numbers.
base::Result<std::vector<int64_t>> parseNumbers(const std::string& list) {
  std::vector<int64_t> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string part = list.substr(start, comma - start);
    auto n = base::ParseInt(part);
    if (!n) return base::Errorf("invalid record number %q", part);
    out.push_back(*n);
    start = comma + 1;
  }
  return out;
}

}  // namespace

FVDEV_OPERATION(batch, run,
                "--template T.json (--records R.json | --source CONFIG.json [--mapping M.json]) "
                "--out DIR [--mode merged] [--pattern P] [--merged-name N] [--concurrency K] "
                "[--fail 2,5] [--progress] [--service real|fake]: the batch Result as JSON, rendered by "
                "the PDF service's generation pipeline or, with --service fake, by the stand-in service "
                "of tests (records listed in --fail fail); exits non-zero when any record failed") {
  std::map<std::string, std::string> f;
  bool showProgress = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--progress") {
      showProgress = true;
    } else if (args[i].starts_with("--") && i + 1 < args.size()) {
      f[args[i].substr(2)] = args[i + 1];
      ++i;
    } else {
      return base::Unexpected(fvdev::UsageError());
    }
  }
  if (!f.contains("template") || !f.contains("out") ||
      f.contains("records") == f.contains("source")) {
    return base::Unexpected(fvdev::UsageError());
  }
  FV_ASSIGN_OR_RETURN(std::string ttext,
                      base::ReadFileLimit(f["template"], tmpl::kMaxTemplatePayloadBytes));
  FV_ASSIGN_OR_RETURN(tmpl::Template t, tmpl::ParseTemplateJSON(ttext));
  std::vector<base::Record> records;
  if (f.contains("records")) {
    FV_ASSIGN_OR_RETURN(records, readRecords(f["records"]));
  } else {
    FV_ASSIGN_OR_RETURN(records, sourceRecords(f["source"], f["mapping"]));
  }

  batchexport::Options opts;
  opts.Mode = f.contains("mode") ? f["mode"] : std::string(batchexport::kModePerRecord);
  opts.OutputDir = f["out"];
  opts.FilenamePattern = f["pattern"];
  opts.MergedFilename = f["merged-name"];
  if (f.contains("concurrency")) {
    auto k = base::ParseInt(f["concurrency"]);
    if (!k || *k > 1024 || *k < -1024) return base::Errorf("invalid concurrency %q", f["concurrency"]);
    opts.Concurrency = static_cast<int>(*k);
  }

  const std::string serviceKind = f.contains("service") ? f["service"] : "real";
  if (serviceKind != "fake" && serviceKind != "real") {
    return base::Errorf("unknown service %q (fake or real)", serviceKind);
  }
  if (serviceKind == "real" && f.contains("fail")) {
    return base::Error("--fail needs the stand-in service (--service fake)");
  }
  std::unique_ptr<pdf::Service> real;
  if (serviceKind == "real") real = pdf::NewService({.FontIndex = nullptr, .Generator = pdf::PipelineGeneratorFactory()});
  batchexport::fake::FakePDFService service;
  batchexport::PDFService* chosen = real ? static_cast<batchexport::PDFService*>(real.get()) : &service;
  if (f.contains("fail")) {
    FV_ASSIGN_OR_RETURN(std::vector<int64_t> numbers, parseNumbers(f["fail"]));
    std::vector<base::Record> failing;
    for (int64_t n : numbers) {
      if (n < 1 || n > static_cast<int64_t>(records.size())) {
        return base::Errorf("record number %d out of range", n);
      }
      failing.push_back(records[static_cast<std::size_t>(n - 1)]);
    }
    service.FailRecords(std::move(failing));
  }

  std::mutex errMu;
  batchexport::ProgressFunc progress;
  if (showProgress) {
    progress = [&](const batchexport::Progress& p) {
      std::lock_guard lock(errMu);
      std::cerr << batchexport::ProgressJSON(p) << "\n";
    };
  }
  batchexport::RunOutcome outcome = batchexport::Run(
      base::Context::Background(), chosen, &t, records, opts, batchexport::RenderOptions{}, progress);
  if (outcome.result) out << batchexport::ResultJSON(*outcome.result) << "\n";
  if (outcome.error) return *outcome.error;
  // A script driving a merge learns of failed records from the exit status;
  // the result above names them.
  if (outcome.result && outcome.result->Failed > 0) {
    return base::Errorf("%d of %d records failed", outcome.result->Failed, records.size());
  }
  return base::Ok();
}

}  // namespace folivant
