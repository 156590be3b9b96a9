// fvdev expr: the expression language from the command line.
//
//   fvdev expr eval [--locale TAG] [--data FILE] EXPR
//   fvdev expr render [--locale TAG] [--data FILE] [--fallback TEXT] TEXT
//   fvdev expr condition [--data FILE] COND
//
// EXPR, TEXT or COND "-" is read from standard input (all of it, unchanged).
// --data names a JSON file holding one object: the merge record.
#include <iostream>
#include <optional>
#include <string>

#include "base/files.h"
#include "base/json_value.h"
#include "base/value_json.h"
#include "expr/expr.h"
#include "fvdev.h"

namespace folivant {
namespace {

using base::Result;
using base::Status;

// Data files are outside input: the same bound as the data sources' files.
constexpr uint64_t kMaxDataFileBytes = uint64_t{256} << 20;

struct exprArgs {
  std::string locale = "en";
  std::optional<base::Record> data;
  std::string fallback;
  std::string text;
};

Result<base::Record> readRecord(const std::string& path) {
  FV_ASSIGN_OR_RETURN(std::string bytes, base::ReadFileLimit(path, kMaxDataFileBytes));
  FV_ASSIGN_OR_RETURN(base::Value v, base::ReadRecordJson(bytes, kMaxDataFileBytes));
  if (v.kind() != base::Value::Kind::Map) return base::Errorf("data file %q does not hold a JSON object", path);
  return v.AsMap();
}

// Parses the options this area knows (only those in `allowed`) and the one
// positional argument.
Result<exprArgs> parseArgs(const fvdev::Args& args, std::istream& in, std::string_view allowed) {
  exprArgs out;
  std::optional<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto option = [&](std::string_view name) {
      return a == name && allowed.find(name) != std::string_view::npos && i + 1 < args.size();
    };
    if (option("--locale")) {
      out.locale = args[++i];
    } else if (option("--data")) {
      FV_ASSIGN_OR_RETURN(out.data, readRecord(args[++i]));
    } else if (option("--fallback")) {
      out.fallback = args[++i];
    } else if (!positional) {
      positional = a;  // may begin with "-": "--1" is an expression too
    } else {
      return fvdev::UsageError();
    }
  }
  if (!positional) return fvdev::UsageError();
  out.text = *positional == "-" ? fvdev::ReadAll(in) : *positional;
  return out;
}

const char* kindName(expr::ValueKind k) {
  switch (k) {
    case expr::KindNull: return "null";
    case expr::KindNumber: return "number";
    case expr::KindString: return "string";
    case expr::KindBool: return "bool";
    case expr::KindList: return "list";
    case expr::KindMap: return "map";
  }
  return "null";
}

const base::Record* dataOf(const exprArgs& a) { return a.data ? &*a.data : nullptr; }

}  // namespace

FVDEV_OPERATION(expr, eval, "[--locale TAG] [--data FILE] EXPR|-: the value of an expression") {
  FV_ASSIGN_OR_RETURN(exprArgs a, parseArgs(args, in, "--locale --data"));
  FV_ASSIGN_OR_RETURN(expr::NodePtr node, expr::Parse(a.text));
  FV_ASSIGN_OR_RETURN(expr::Value v, node->Eval(expr::NewScope(dataOf(a), a.locale)));
  base::Json j = base::Json::object();
  j["kind"] = kindName(v.Kind);
  j["text"] = v.String();
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(expr, render,
                "[--locale TAG] [--data FILE] [--fallback TEXT] TEXT|-: a text with its placeholders replaced") {
  FV_ASSIGN_OR_RETURN(exprArgs a, parseArgs(args, in, "--locale --data --fallback"));
  expr::RenderResult r = expr::RenderIn(a.text, expr::NewScope(dataOf(a), a.locale), a.fallback);
  base::Json j = base::Json::object();
  j["text"] = r.text;
  j["problems"] = base::Json::array();
  for (const std::string& p : r.problems) j["problems"].push_back(p);
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(expr, condition, "[--data FILE] COND|-: whether an element with this condition is visible") {
  FV_ASSIGN_OR_RETURN(exprArgs a, parseArgs(args, in, "--data"));
  expr::ConditionResult r = expr::EvalCondition(a.text, dataOf(a));
  base::Json j = base::Json::object();
  j["visible"] = r.visible;
  if (r.error) j["error"] = r.error->Message();
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

}  // namespace folivant
