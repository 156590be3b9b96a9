// folivant-bench: batch benchmarks through the product's own path.
//
//   folivant-bench invoice RECORDS.json OUTDIR [--mode merged|separate|both]
//                  [--warmup] [--workers K] [--template T.json]
//
// renders the invoice-v1 workload (bench/invoice-v1) with the invoice
// template, the generation pipeline of the PDF service and the batch export
// engine: merged mode writes OUTDIR/invoices-N.pdf, separate mode one file per
// record in OUTDIR/separate-N/<invoice_number>.pdf. Per mode it prints one
// JSON line {"tool":"folivant","records":N,"mode":M,"seconds":S,"pages":P,
// "bytes":B}. `seconds` runs from binding the first record to the last file
// closed; the template, fonts and records are loaded before the clock starts,
// and pages are counted from the written files after it stops.
//
// Bad input ends with a message on standard error and exit status 1: a
// records file that is not a JSON array of objects, an OUTDIR that is not a
// writable folder (checked before anything renders), a failing record. An
// empty array prints the lines with zero records and writes nothing.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/files.h"
#include "base/float_parse.h"
#include "base/fmt.h"
#include "base/json_value.h"
#include "base/value.h"
#include "base/value_json.h"
#include "export/batch.h"
#include "exportjob/render_options.h"
#include "pdf/output/page_ops.h"
#include "pdf/service/service.h"
#include "pdf/service/generator.h"
#include "template/package_values.h"
#include "template/template.h"
#include "template/template_json.h"

#ifndef FOLIVANT_BENCH_DIR
#define FOLIVANT_BENCH_DIR "bench"
#endif

namespace folivant::bench {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMaxRecordsBytes = 256 << 20;

struct Args {
  std::string records;
  std::string outDir;
  std::string mode = "both";
  bool warmup = false;
  int workers = 0;
  std::string templatePath = std::string(FOLIVANT_BENCH_DIR) + "/invoice-v1/invoice-v1.template.json";
};

const char* kUsage =
    "usage: folivant-bench invoice RECORDS.json OUTDIR [--mode merged|separate|both] [--warmup] "
    "[--workers K] [--template T.json]";

base::Result<Args> parseArgs(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != "invoice") return base::Error(kUsage);
  Args a;
  std::vector<std::string> positional;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> base::Result<std::string> {
      if (i + 1 >= argc) return base::Errorf("%s needs a value", std::string(arg));
      return std::string(argv[++i]);
    };
    if (arg == "--mode") {
      FV_ASSIGN_OR_RETURN(a.mode, value());
      if (a.mode != "merged" && a.mode != "separate" && a.mode != "both") {
        return base::Errorf("unknown mode %q (merged, separate or both)", a.mode);
      }
    } else if (arg == "--warmup") {
      a.warmup = true;
    } else if (arg == "--workers") {
      FV_ASSIGN_OR_RETURN(std::string k, value());
      auto n = base::ParseInt(k);
      if (!n || *n < 1 || *n > 1024) return base::Errorf("invalid worker count %q", k);
      a.workers = static_cast<int>(*n);
    } else if (arg == "--template") {
      FV_ASSIGN_OR_RETURN(a.templatePath, value());
    } else if (arg.starts_with("--")) {
      return base::Errorf("unknown option %s\n%s", std::string(arg), kUsage);
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.size() != 2) return base::Error(kUsage);
  a.records = positional[0];
  a.outDir = positional[1];
  // By default as many workers as free cores: on a busy machine more
  // threads only contend (the engine never starts more than records).
  if (a.workers == 0) a.workers = base::FreeCores();
  return a;
}

base::Result<std::vector<base::Record>> readRecords(const std::string& path) {
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFileLimit(path, kMaxRecordsBytes));
  // Read as the product's JSON data source reads a file: integers exact,
  // and a number with more digits than a double keeps them.
  auto j = base::ParseJsonDigits(text, kMaxRecordsBytes);
  if (!j) return base::Errorf("read records %s: %v", path, j.error());
  const base::Error notRecords = base::Errorf("read records %s: not a JSON array of objects", path);
  if (!j->is_array()) return notRecords;
  std::vector<base::Record> records;
  records.reserve(j->size());
  for (const base::Json& e : *j) {
    if (!e.is_object()) return notRecords;
    records.push_back(base::ValueFromJson(e).AsMap());
  }
  return records;
}

// The output folder exists (created with its parents when missing), is a
// folder, and takes a new file: checked before anything is rendered.
base::Status prepareDir(const fs::path& dir) {
  std::error_code ec;
  if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) {
    return base::Errorf("output path is not a directory: %s", dir.string());
  }
  fs::create_directories(dir, ec);
  if (ec) return base::Errorf("create output directory %s: %s", dir.string(), ec.message());
  auto probe = base::CreateExclusive(dir, ".folivant-bench-*");
  if (!probe) return base::Errorf("output directory %s is not writable: %v", dir.string(), probe.error());
  ::close(probe->fd);
  fs::remove(probe->path, ec);
  return base::Ok();
}

// ---- binding ------------------------------------------------------------------

std::optional<double> number(const base::Value& v) {
  switch (v.kind()) {
    case base::Value::Kind::Int: return static_cast<double>(v.AsInt());
    case base::Value::Kind::Float: return v.AsFloat();
    default: return std::nullopt;
  }
}

// The merge record of one invoice: the record itself plus what the template
// cannot derive with its expressions (they index no lists and aggregate
// fields, not products): the address lines as one text, and every item's
// amount in integer cents. Missing or malformed fields add nothing, so the
// template's fallbacks show.
base::Record bindInvoice(const base::Record& in) {
  base::Record out = in;
  if (const base::Value* c = in.contains("customer") ? &in.at("customer") : nullptr;
      c != nullptr && c->kind() == base::Value::Kind::Map) {
    base::Record customer = c->AsMap();
    auto addr = customer.find("address");
    if (addr != customer.end() && addr->second.kind() == base::Value::Kind::List) {
      std::string text;
      for (const base::Value& line : addr->second.AsList()) {
        if (line.kind() != base::Value::Kind::String) continue;
        if (!text.empty()) text += '\n';
        text += line.AsString();
      }
      customer["address_text"] = base::Value(std::move(text));
    }
    out["customer"] = base::Value(std::move(customer));
  }
  auto items = in.find("items");
  if (items != in.end() && items->second.kind() == base::Value::Kind::List) {
    base::ValueList bound;
    bound.reserve(items->second.AsList().size());
    for (const base::Value& item : items->second.AsList()) {
      if (item.kind() != base::Value::Kind::Map) {
        bound.push_back(item);
        continue;
      }
      base::Record m = item.AsMap();
      auto q = m.contains("qty") ? number(m.at("qty")) : std::nullopt;
      auto p = m.contains("unit_price") ? number(m.at("unit_price")) : std::nullopt;
      if (q && p) {
        m["amount_cents"] = base::Value(static_cast<int64_t>(std::llround(*q) * std::llround(*p * 100)));
      }
      bound.emplace_back(std::move(m));
    }
    out["items"] = base::Value(std::move(bound));
  }
  return out;
}

// ---- one run ----------------------------------------------------------------------

struct Measured {
  double seconds = 0;
  int64_t pages = 0;
  int64_t bytes = 0;
};

base::Result<int64_t> fileBytes(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  if (ec) return base::Errorf("size of %s: %s", p.string(), ec.message());
  return static_cast<int64_t>(n);
}

base::Result<Measured> runMode(pdf::Service& svc, const tmpl::Template& t, const std::vector<base::Record>& raw,
                               const fs::path& outDir, bool merged, int workers) {
  const auto n = static_cast<int64_t>(raw.size());
  batchexport::Options opts;
  opts.Mode = merged ? std::string(batchexport::kModeMerged) : std::string(batchexport::kModePerRecord);
  opts.OutputDir = merged ? outDir.string() : (outDir / base::Sprintf("separate-%d", n)).string();
  opts.FilenamePattern = "{{invoice_number}}";
  opts.MergedFilename = base::Sprintf("invoices-%d.pdf", n);
  opts.Concurrency = workers;
  exportjob::RenderOptions ro;
  ro.Quality = "normal";
  ro.EmbedFonts = true;
  ro.Compress = true;

  Measured m;
  const auto start = std::chrono::steady_clock::now();
  // Binding is part of each record's work, spread over the workers as the
  // drawing is: each binds a contiguous share of the records.
  std::vector<base::Record> records(raw.size());
  {
    const std::size_t parts = std::min<std::size_t>(static_cast<std::size_t>(workers), raw.size());
    auto bind = [&](std::size_t p) {
      for (std::size_t i = raw.size() * p / parts; i < raw.size() * (p + 1) / parts; ++i) {
        records[i] = bindInvoice(raw[i]);
      }
    };
    // The first share is bound here: this thread's memory is warm (one
    // worker binds everything here).
    std::vector<std::thread> binders;
    binders.reserve(parts);
    for (std::size_t p = 1; p < parts; ++p) binders.emplace_back(bind, p);
    bind(0);
    for (std::thread& b : binders) b.join();
  }
  batchexport::RunOutcome outcome =
      batchexport::Run(base::Context::Background(), &svc, &t, records, opts, ro, nullptr);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (outcome.error) return base::Wrap(*outcome.error, merged ? "merged batch" : "separate batch");
  if (!outcome.result) return base::Error("batch gave no result");
  const batchexport::Result& res = *outcome.result;
  if (res.Failed > 0) {
    std::string first = res.Errors.empty() ? std::string("unknown") : res.Errors.front();
    return base::Errorf("%d of %d records failed; first: %s", res.Failed, n, first);
  }
  std::vector<std::string> files = merged ? std::vector<std::string>{res.MergedFile} : res.Files;
  for (const std::string& f : files) {
    // The leaves of the file's own page tree, not what the writer meant
    // to write.
    FV_ASSIGN_OR_RETURN(int pages, pdf::PageCountFile(f));
    m.pages += pages;
    FV_ASSIGN_OR_RETURN(int64_t b, fileBytes(f));
    m.bytes += b;
  }
  return m;
}

std::string line(const std::string& mode, int64_t records, const Measured& m) {
  return base::Sprintf("{\"tool\":\"folivant\",\"records\":%d,\"mode\":\"%s\",\"seconds\":%.4f,\"pages\":%d,"
                       "\"bytes\":%d}",
                       records, mode, m.seconds, m.pages, m.bytes);
}

// Record 1 once into a private folder, untimed: first-use costs (font
// faces, caches) are paid outside the measurement.
base::Status warmUp(pdf::Service& svc, const tmpl::Template& t, const base::Record& first) {
  FV_ASSIGN_OR_RETURN(fs::path dir, base::MakeTempDir(fs::temp_directory_path(), "folivant-bench-warmup-*"));
  base::Status st = base::Ok();
  if (auto done = svc.GeneratePDFFile(dir / "warmup.pdf", t, bindInvoice(first), {}); !done) {
    st = base::Unexpected(done.error());
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return st;
}

int run(int argc, char** argv) {
  auto args = parseArgs(argc, argv);
  if (!args) {
    std::cerr << "folivant-bench: " << args.error().Message() << "\n";
    return 1;
  }
  auto fail = [](const base::Error& e) {
    std::cerr << "folivant-bench: " << e.Message() << "\n";
    return 1;
  };
  auto ttext = base::ReadFileLimit(args->templatePath, tmpl::kMaxTemplatePayloadBytes);
  if (!ttext) return fail(base::Wrap(ttext.error(), "read template"));
  auto t = tmpl::ParseTemplateJSON(*ttext);
  if (!t) return fail(base::Errorf("read template %s: %v", args->templatePath, t.error()));
  auto records = readRecords(args->records);
  if (!records) return fail(records.error());

  const fs::path outDir(args->outDir);
  const bool doMerged = args->mode != "separate", doSeparate = args->mode != "merged";
  const auto n = static_cast<int64_t>(records->size());
  if (n == 0) {
    // Nothing to render: the lines say so, and no file or folder is made.
    std::error_code ec;
    if (fs::exists(outDir, ec) && !fs::is_directory(outDir, ec)) {
      return fail(base::Errorf("output path is not a directory: %s", outDir.string()));
    }
    if (doMerged) std::cout << line("merged", 0, {}) << std::endl;
    if (doSeparate) std::cout << line("separate", 0, {}) << std::endl;
    return 0;
  }
  if (auto st = prepareDir(outDir); !st) return fail(st.error());
  if (doSeparate) {
    if (auto st = prepareDir(outDir / base::Sprintf("separate-%d", n)); !st) return fail(st.error());
  }

  std::unique_ptr<pdf::Service> svc = pdf::NewService({.Generator = pdf::PipelineGeneratorFactory()});
  // The template's fonts are found and loaded into the service's cache
  // before the clock, as the peers register theirs.
  if (auto st = svc->ValidateExportFonts(*t); !st) return fail(base::Wrap(st.error(), "template fonts"));
  if (args->warmup) {
    if (auto st = warmUp(*svc, *t, records->front()); !st) return fail(base::Wrap(st.error(), "warm-up"));
  }
  for (bool merged : {true, false}) {
    if (merged ? !doMerged : !doSeparate) continue;
    auto m = runMode(*svc, *t, *records, outDir, merged, args->workers);
    if (!m) return fail(m.error());
    std::cout << line(merged ? "merged" : "separate", n, *m) << std::endl;
  }
  return 0;
}

}  // namespace
}  // namespace folivant::bench

int main(int argc, char** argv) { return folivant::bench::run(argc, argv); }
