// fvdev document: the importers' document model from the command line.
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "document/document.h"
#include "document/json.h"
#include "document/json_value.h"
#include "fvdev.h"
#include "fvdev_args.h"

namespace folivant {
namespace {

using base::Result;
using base::Status;

// Creates, rereads and measures document model values from the command line, and prints most
// results as JSON. Arguments are first turned into numbers, transforms or whole documents, and the
// first one that fails ends the operation with its error. Results that are model types share
// printJSON, while ids, transformed points and the identity test write their own text. The id
// operation can also spread its work over several threads, each filling its own list, which are
// printed after all have finished.
Result<double> number(const std::string& s) { return base::ParseFloat(s); }

Result<document::Transform> transformArg(const std::string& s) {
  return document::FromJSON<document::Transform>(s);
}

// Converts the whole value before writing, so a value that cannot be turned into JSON returns an
// error and leaves the output empty.
template <class T>
Status printJSON(std::ostream& out, const T& value) {
  FV_ASSIGN_OR_RETURN(std::string text, document::ToJSON(value));
  out << text << "\n";
  return base::Ok();
}

}  // namespace

FVDEV_OPERATION(document, new, "TITLE: the JSON of a new document") {
  if (args.size() != 1) return fvdev::UsageError();
  return printJSON(out, document::NewDocument(args[0]));
}

FVDEV_OPERATION(document, page, "ORDER W H: the JSON of a new page") {
  if (args.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(int64_t order, base::ParseInt(args[0]));
  FV_ASSIGN_OR_RETURN(double w, number(args[1]));
  FV_ASSIGN_OR_RETURN(double h, number(args[2]));
  return printJSON(out, document::NewPage(order, w, h));
}

FVDEV_OPERATION(document, content_rect, "PAGE.json|-: the content rectangle of a page") {
  if (args.size() != 1) return fvdev::UsageError();
  // The size limit applies while reading, ahead of the parser, both for a file and for standard
  // input.
  FV_ASSIGN_OR_RETURN(std::string text, fvdev::ReadInput(args[0], in, document::kMaxDocumentJSONBytes));
  FV_ASSIGN_OR_RETURN(document::Page page, document::FromJSON<document::Page>(text));
  return printJSON(out, page.ContentRect());
}

FVDEV_OPERATION(document, rewrite, "DOC.json|-: the document read and written again") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string text, fvdev::ReadInput(args[0], in, document::kMaxDocumentJSONBytes));
  FV_ASSIGN_OR_RETURN(document::Document doc, document::FromJSON<document::Document>(text));
  return printJSON(out, doc);
}

FVDEV_OPERATION(document, ellipse, "CX CY RX RY: the path of an ellipse") {
  if (args.size() != 4) return fvdev::UsageError();
  double v[4];
  for (int i = 0; i < 4; ++i) {
    // The array is filled in argument order, centre first and then the radii, which is the order
    // EllipsePath is called with.
    FV_ASSIGN_OR_RETURN(v[i], number(args[i]));
  }
  return printJSON(out, document::EllipsePath(v[0], v[1], v[2], v[3]));
}

FVDEV_OPERATION(document, rect, "X Y W H: the path of a rectangle") {
  if (args.size() != 4) return fvdev::UsageError();
  double v[4];
  for (int i = 0; i < 4; ++i) {
    FV_ASSIGN_OR_RETURN(v[i], number(args[i]));
  }
  return printJSON(out, document::RectPath(v[0], v[1], v[2], v[3]));
}

FVDEV_OPERATION(document, ids, "PREFIX N [--threads T]: N generated ids, one per line") {
  // The option is recognised only in third place, after PREFIX and N; any other arrangement is a
  // usage error.
  if (args.size() != 2 && !(args.size() == 4 && args[2] == "--threads")) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(int64_t n, base::ParseInt(args[1]));
  int64_t threads = 1;
  if (args.size() == 4) {
    FV_ASSIGN_OR_RETURN(threads, base::ParseInt(args[3]));
  }
  // N may be zero, which prints nothing. At least one thread is needed because the count divides
  // by threads below, and the cap of 256 bounds how many are started.
  if (n < 0 || threads < 1 || threads > 256) return fvdev::UsageError();
  // Sized in full before any thread starts and not resized afterwards, because each worker holds a
  // reference to its own element.
  std::vector<std::vector<std::string>> made(static_cast<size_t>(threads));
  std::vector<std::thread> workers;
  for (int64_t t = 0; t < threads; ++t) {
    // The first n % threads workers take one id more, so the counts add up to n. With n = 10 and 4
    // threads they are 3, 3, 2 and 2.
    int64_t count = n / threads + (t < n % threads ? 1 : 0);
    // Each worker writes only to its own list, so the lists need no lock; GenerateID is the one
    // call the threads make concurrently. The count and prefix are copied into the worker, since
    // count ends with this loop pass.
    workers.emplace_back([&list = made[static_cast<size_t>(t)], count, prefix = args[0]] {
      list.reserve(static_cast<size_t>(count));
      for (int64_t i = 0; i < count; ++i) list.push_back(document::GenerateID(prefix));
    });
  }
  // All workers must finish before the lists are read, and a std::thread destroyed while still
  // joinable would terminate the program.
  for (auto& w : workers) w.join();
  // Ids come out grouped by worker, so with several threads the line order need not be the order
  // in which they were generated.
  for (const auto& list : made) {
    for (const auto& id : list) out << id << "\n";
  }
  return base::Ok();
}

FVDEV_OPERATION(document, transform,
                "multiply T1 T2 | apply T X Y | identity T (T a JSON array of six numbers)") {
  // Must come before args[0] is read.
  if (args.empty()) return fvdev::UsageError();
  const std::string& op = args[0];
  // The name and the argument count are tested together, so a known name with the wrong number of
  // arguments falls through to the usage error at the end.
  if (op == "multiply" && args.size() == 3) {
    FV_ASSIGN_OR_RETURN(auto t1, transformArg(args[1]));
    FV_ASSIGN_OR_RETURN(auto t2, transformArg(args[2]));
    return printJSON(out, t1.Multiply(t2));
  }
  if (op == "apply" && args.size() == 4) {
    FV_ASSIGN_OR_RETURN(auto t, transformArg(args[1]));
    FV_ASSIGN_OR_RETURN(double x, number(args[2]));
    FV_ASSIGN_OR_RETURN(double y, number(args[3]));
    auto [px, py] = t.Apply(x, y);
    base::Json point = base::Json::array({px, py});
    // Finite inputs can still overflow in the arithmetic. This point does not pass through
    // printJSON, so it is checked here before printing.
    FV_TRY(document::CheckFinite(point));
    out << base::JsonCompact(point) << "\n";
    return base::Ok();
  }
  if (op == "identity" && args.size() == 2) {
    FV_ASSIGN_OR_RETURN(auto t, transformArg(args[1]));
    // The answer is printed as a bare word, and a false result is still a success for the
    // operation.
    out << (t.IsIdentity() ? "true" : "false") << "\n";
    return base::Ok();
  }
  return fvdev::UsageError();
}

FVDEV_OPERATION(document, roundtrip, "FILE|-: a document read and written back") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string text, fvdev::ReadInput(args[0], in, document::kMaxDocumentJSONBytes));
  FV_ASSIGN_OR_RETURN(document::Document doc, document::FromJSON<document::Document>(text));
  return printJSON(out, doc);
}

}  // namespace folivant
