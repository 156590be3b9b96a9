// fvdev pdf: post-processing of finished PDFs (Producer update, merging,
// optimisation, encryption, page information and page operations).
// Results go to OUT; the record printed is compact JSON.
#include <filesystem>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/regular_file.h"
#include "base/json_value.h"
#include "base/version.h"
#include "fontpkg/index.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "pdf/output/merge.h"
#include "pdf/output/page_ops.h"
#include "pdf/output/producer.h"
#include "pdf/output/security.h"
#include "pdf/service/service.h"

namespace folivant {
namespace {

using base::Json;
namespace fs = std::filesystem;

// A service whose font index is empty: post-processing needs no fonts.
pdf::Service& service() {
  // The index is allocated once and never deleted, so the pointer held by the static service is
  // still valid when that service is destroyed at exit.
  static fontpkg::FontIndex* index = new fontpkg::FontIndex(std::vector<fs::path>{});
  // Built on the first call and shared by the operations below. It has no generator, so it serves
  // only work on existing PDFs.
  static std::unique_ptr<pdf::Service> svc = pdf::NewService({.FontIndex = index, .Generator = {}});
  return *svc;
}

// Takes "--version V" (and the named value options) out of args.
base::Result<fvdev::SplitArgs> parse(const fvdev::Args& args, std::set<std::string> valued,
                                     const std::set<std::string>& flags) {
  // `valued` is a copy, so each caller lists just its own options and still gets --version.
  valued.insert("--version");
  FV_ASSIGN_OR_RETURN(fvdev::SplitArgs p, fvdev::SplitOptions(args, valued, flags));
  // The version is set for the whole process, not for one service. Operations call parse before
  // they first touch service(), so the new value is in place whether it is read when the service
  // is built or later.
  if (auto v = p.values.find("--version"); v != p.values.end()) base::SetVersion(v->second);
  return p;
}

base::Result<std::string> readInput(const std::string& path) { return base::ReadFile(path); }

base::Status writeOutput(const std::string& path, std::string_view data) {
  base::WriteOptions w;
  // Octal 0600 lets the owner read and write and gives group and others nothing.
  w.mode = 0600;
  return base::WriteFileAtomic(path, data, w);
}

const char* outcomeText(pdf::ProducerOutcome o) {
  // There is no default case, so a compiler that checks enum switches can point out a newly added
  // outcome. The return after the switch covers a value outside the enum.
  switch (o) {
    case pdf::ProducerOutcome::Appended: return "appended";
    case pdf::ProducerOutcome::Unchanged: return "unchanged";
    case pdf::ProducerOutcome::Encrypted: return "encrypted";
  }
  return "";
}

// Ends each record with a newline, so one operation prints exactly one line of JSON.
void printRecord(std::ostream& out, Json o) { out << base::JsonCompact(o) << "\n"; }

}  // namespace

FVDEV_OPERATION(pdf, producer, "IN OUT [--version V]: the Producer update over bytes ({\"outcome\",\"bytes\"})") {
  FV_ASSIGN_OR_RETURN(fvdev::SplitArgs p, parse(args, {}, {}));
  if (p.plain.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, readInput(p.plain[0]));
  pdf::ProducerOutcome outcome{};
  // The outcome comes back through the pointer, beside the resulting bytes. Whatever it is, a
  // successful call has its result written to OUT, so OUT exists for "unchanged" and "encrypted"
  // too.
  FV_ASSIGN_OR_RETURN(std::string result, pdf::withProducerMetadata(data, service().Config(), &outcome));
  FV_TRY(writeOutput(p.plain[1], result));
  printRecord(out, Json{{"outcome", outcomeText(outcome)}, {"bytes", result.size()}});
  return base::Ok();
}

FVDEV_OPERATION(pdf, producer_file,
                "IN OUT [--layout FILE] [--version V]: the Producer update from file to file ({\"outcome\"})") {
  FV_ASSIGN_OR_RETURN(fvdev::SplitArgs p, parse(args, {"--layout"}, {}));
  if (p.plain.size() != 2) return fvdev::UsageError();
  std::string layout;
  if (auto l = p.values.find("--layout"); l != p.values.end()) {
    // What is passed on is the content of the layout file, not its path. Without --layout the
    // string stays empty.
    FV_ASSIGN_OR_RETURN(layout, readInput(l->second));
  }
  pdf::ProducerOutcome outcome{};
  // Here the function is given both paths and does the reading and writing itself, unlike the
  // producer operation, which moves the bytes through memory.
  FV_TRY(pdf::appendPDFInfoUpdateFile(p.plain[0], p.plain[1], service().Config(), layout, &outcome));
  printRecord(out, Json{{"outcome", outcomeText(outcome)}});
  return base::Ok();
}

FVDEV_OPERATION(pdf, startxref, "FILE: the offset after the file's last startxref ({\"offset\"})") {
  // The arguments are not run through parse, so --version is not an option here and would fail the
  // count.
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, readInput(args[0]));
  FV_ASSIGN_OR_RETURN(int64_t off, pdf::lastStartXRefOffset(data));
  printRecord(out, Json{{"offset", off}});
  return base::Ok();
}

FVDEV_OPERATION(pdf, startxref_file, "FILE: lastStartXRefOffsetFile over the file's last 131072 bytes ({\"offset\"})") {
  if (args.size() != 1) return fvdev::UsageError();
  // The descriptor belongs to this operation from here on and must be closed on every way out.
  FV_ASSIGN_OR_RETURN(int fd, base::OpenRegularFile(args[0]));
  std::error_code ec;
  const auto size = fs::file_size(args[0], ec);
  // The result is kept in a variable instead of using FV_ASSIGN_OR_RETURN, because the macro would
  // return on an error before the descriptor is closed.
  auto off = pdf::lastStartXRefOffsetFile(fd, static_cast<int64_t>(size));
  ::close(fd);
  if (!off) return base::Unexpected(off.error());
  printRecord(out, Json{{"offset", *off}});
  return base::Ok();
}

FVDEV_OPERATION(pdf, optimize, "IN OUT [--version V]: OptimizePDF ({\"bytes\"})") {
  FV_ASSIGN_OR_RETURN(fvdev::SplitArgs p, parse(args, {}, {}));
  if (p.plain.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, readInput(p.plain[0]));
  // The input is fully in memory by now and the output is written only after success, so IN and
  // OUT may name the same file.
  FV_ASSIGN_OR_RETURN(std::string result, service().OptimizePDF(data));
  FV_TRY(writeOutput(p.plain[1], result));
  printRecord(out, Json{{"bytes", result.size()}});
  return base::Ok();
}

FVDEV_OPERATION(pdf, merge, "OUT IN... [--version V]: MergePDFs of the files' bytes ({\"bytes\"})") {
  FV_ASSIGN_OR_RETURN(fvdev::SplitArgs p, parse(args, {}, {}));
  // Only OUT is required. With no inputs an empty list is passed on, and the service decides what
  // that means.
  if (p.plain.empty()) return fvdev::UsageError();
  std::vector<std::string> inputs;
  // Index 0 is OUT, so the inputs start at 1. They are handed over in the order given on the
  // command line.
  for (size_t i = 1; i < p.plain.size(); ++i) {
    FV_ASSIGN_OR_RETURN(std::string data, readInput(p.plain[i]));
    inputs.push_back(std::move(data));
  }
  FV_ASSIGN_OR_RETURN(std::string result, service().MergePDFs(inputs));
  FV_TRY(writeOutput(p.plain[0], result));
  printRecord(out, Json{{"bytes", result.size()}});
  return base::Ok();
}

FVDEV_OPERATION(pdf, merge_files, "OUT IN... [--version V]: MergePDFFiles ({\"bytes\"})") {
  FV_ASSIGN_OR_RETURN(fvdev::SplitArgs p, parse(args, {}, {}));
  if (p.plain.empty()) return fvdev::UsageError();
  // Skipping the first element is valid only because the empty list was refused above.
  std::vector<fs::path> inputs(p.plain.begin() + 1, p.plain.end());
  // The service opens the inputs itself but returns the merged document as bytes, so writing OUT
  // remains this operation's job.
  FV_ASSIGN_OR_RETURN(std::string result, service().MergePDFFiles(inputs));
  FV_TRY(writeOutput(p.plain[0], result));
  printRecord(out, Json{{"bytes", result.size()}});
  return base::Ok();
}

FVDEV_OPERATION(pdf, merge_to_file, "OUT IN...: MergePDFFilesToFile ({\"output\"})") {
  if (args.empty()) return fvdev::UsageError();
  std::vector<fs::path> inputs(args.begin() + 1, args.end());
  // Inputs and output are both paths here, and the merged bytes never pass through this code. That
  // is why the record gives the output path and not a size.
  FV_TRY(service().MergePDFFilesToFile(inputs, args[0]));
  printRecord(out, Json{{"output", args[0]}});
  return base::Ok();
}

FVDEV_OPERATION(pdf, encrypt,
                "IN OUT [--user-file F] [--owner-file F] [--print] [--copy] [--edit]: EncryptPDFFile with the "
                "passwords read from the files, untrimmed ({\"encrypted\"})") {
  FV_ASSIGN_OR_RETURN(fvdev::SplitArgs p,
                      parse(args, {"--user-file", "--owner-file"}, {"--print", "--copy", "--edit"}));
  if (p.plain.size() != 2) return fvdev::UsageError();
  pdf::SecurityOptions o;
  if (auto f = p.values.find("--user-file"); f != p.values.end()) {
    // The file's bytes are used exactly as read, so a file with "abc" and a line break gives a
    // password of four characters, the break included.
    FV_ASSIGN_OR_RETURN(o.UserPassword, readInput(f->second));
  }
  if (auto f = p.values.find("--owner-file"); f != p.values.end()) {
    FV_ASSIGN_OR_RETURN(o.OwnerPassword, readInput(f->second));
  }
  // Each permission is granted only when its flag is given; without flags all three are false.
  o.AllowPrint = p.flags.count("--print") > 0;
  o.AllowCopy = p.flags.count("--copy") > 0;
  o.AllowEdit = p.flags.count("--edit") > 0;
  FV_TRY(service().EncryptPDFFile(p.plain[0], p.plain[1], o));
  // Both values are computed from the options, not read back from the written file.
  printRecord(out, Json{{"encrypted", o.enabled()}, {"permissions", pdf::permissionFlags(o)}});
  return base::Ok();
}

FVDEV_OPERATION(pdf, page_info, "FILE: PageInfoFile (the page list)") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::vector<pdf::PDFPageInfo> pages, service().PageInfoFile(args[0]));
  // The service's own serialiser makes the JSON text, so printRecord is not involved.
  out << pdf::PageInfoJSON(pages) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdf, page_ops, "IN OUT OPS.json [--version V]: ApplyPageOperationsFile (the report)") {
  FV_ASSIGN_OR_RETURN(fvdev::SplitArgs p, parse(args, {}, {}));
  if (p.plain.size() != 3) return fvdev::UsageError();
  // The size limit applies while reading, so an oversized list is refused before it is parsed.
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFileLimit(p.plain[2], pdf::kMaxPageOpsJSONBytes));
  // The operations are parsed before the service is given either PDF path, so a malformed list
  // leaves OUT untouched.
  FV_ASSIGN_OR_RETURN(std::vector<pdf::PageOperation> ops, pdf::ParsePageOperationsJSON(text));
  FV_ASSIGN_OR_RETURN(pdf::PageOpsReport report, service().ApplyPageOperationsFile(p.plain[0], p.plain[1], ops));
  out << pdf::PageOpsReportJSON(report) << "\n";
  return base::Ok();
}

}  // namespace folivant
