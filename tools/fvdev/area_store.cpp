// fvdev store: the template store over DIR/templates, one operation per call
// or a script of operations run in one process (so caches and the summary
// index live across steps). Families resolve among this machine's fonts.
//
//   fvdev store --dir DIR list [CATEGORY]
//   fvdev store --dir DIR script OPS.json   # [["save","t1.json"],["load","t1"],...]
#include <algorithm>
#include <iostream>

#include "base/files.h"
#include "base/json_value.h"
#include "fvdev.h"
#include "template/repository.h"
#include "template/summary.h"
#include "template/template_json.h"

namespace folivant {
namespace {

using Step = std::vector<std::string>;

// Drives a template repository from the command line. storeOperation opens one repository, then
// either runs the remaining arguments as a single step or has readScript turn a JSON file into
// steps and runs them in order on that same repository. runStep returns finished JSON text, so its
// caller can print it as it is or embed it in a longer line. An error ends a single operation, but
// in a script it only marks its own step.
std::string jsonText(std::string_view s) { return base::JsonCompact(base::Json(std::string(s))); }

base::Result<tmpl::Template> readTemplateFile(const std::string& path) {
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFile(path));
  return tmpl::ParseTemplateJSON(text);
}

std::string templateList(const std::vector<tmpl::Template>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ",";
    out += tmpl::TemplateJSON(list[i], false);
  }
  return out + "]";
}

// Runs one operation; its result as JSON text.
base::Result<std::string> runStep(tmpl::Repository& repo, const Step& step) {
  if (step.empty()) return fvdev::UsageError();
  const std::string& op = step[0];
  const std::size_t n = step.size() - 1;
  // Counts from the first word after the operation name and does no bounds check, so each branch
  // tests n before calling it. For ["export","t1","out.folv"], n is 2, arg(0) is t1 and arg(1) is
  // out.folv.
  auto arg = [&](std::size_t i) -> const std::string& { return step[i + 1]; };

  if ((op == "save" || op == "save-direct") && n == 1) {
    FV_ASSIGN_OR_RETURN(tmpl::Template t, readTemplateFile(arg(0)));
    FV_TRY(op == "save" ? repo.Save(&t) : repo.SaveDirect(&t));
    return std::string("true");
  }
  if (op == "load" && n == 1) {
    FV_ASSIGN_OR_RETURN(tmpl::Template t, repo.Load(arg(0)));
    return tmpl::TemplateJSON(t, false);
  }
  if (op == "delete" && n == 1) {
    FV_TRY(repo.Delete(arg(0)));
    return std::string("true");
  }
  // An ID that isn't there is a successful answer of false, not an error.
  if (op == "exists" && n == 1) return std::string(repo.Exists(arg(0)) ? "true" : "false");
  if (op == "export" && n == 2) {
    FV_TRY(repo.Export(arg(0), arg(1)));
    return std::string("true");
  }
  if (op == "import" && n == 1) {
    FV_ASSIGN_OR_RETURN(tmpl::Template t, repo.Import(arg(0)));
    return tmpl::TemplateJSON(t, false);
  }
  if (op == "list" && n <= 1) {
    FV_ASSIGN_OR_RETURN(std::vector<tmpl::Template> list, n == 0 ? repo.ListAll() : repo.List(arg(0)));
    return templateList(list);
  }
  if (op == "summaries" && n <= 1) {
    FV_ASSIGN_OR_RETURN(std::vector<tmpl::Summary> list, repo.ListSummaries(n == 0 ? "" : arg(0)));
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) out += (i > 0 ? "," : "") + tmpl::SummaryJSON(list[i]);
    return out + "]";
  }
  if (op == "cached-builtins" && n == 0) {
    std::vector<std::string> ids = repo.CachedBuiltinIDs();
    // Sorted so that the output doesn't depend on the order in which the repository hands out the
    // IDs.
    std::sort(ids.begin(), ids.end());
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i > 0 ? "," : "") + jsonText(ids[i]);
    return out + "]";
  }
  if (op == "warm" && n == 0) {
    repo.WarmCache();
    return std::string("true");
  }
  return fvdev::UsageError();
}

base::Result<std::vector<Step>> readScript(const std::string& path) {
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFile(path));
  // The script text may be at most 16 MiB (16 << 20 = 16,777,216 bytes).
  FV_ASSIGN_OR_RETURN(base::Json v, base::ParseJson(text, 16 << 20));
  auto bad = base::Error("script must be a JSON array of [OP, args...] arrays of strings");
  if (!v.is_array()) return bad;
  std::vector<Step> steps;
  for (const base::Json& s : v) {
    // The whole script is checked before its first step runs, so one malformed entry means that
    // none of it touches the store. Refusing empty steps also guarantees the s[0] used in the
    // error text of storeOperation.
    if (!s.is_array() || s.empty()) return bad;
    Step step;
    for (const base::Json& a : s) {
      if (!a.is_string()) return bad;
      step.push_back(a.get<std::string>());
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

base::Status storeOperation(const fvdev::Args& args, std::istream&, std::ostream& out) {
  if (args.size() < 2) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(auto repo, tmpl::NewRepository(std::filesystem::path(args[0]) / "templates"));
  Step step(args.begin() + 1, args.end());
  // Only this place knows "script"; runStep doesn't, so a script step inside a script yields an
  // error line instead of nesting.
  if (step[0] == "script") {
    if (step.size() != 2) return base::Unexpected(fvdev::UsageError());
    FV_ASSIGN_OR_RETURN(std::vector<Step> steps, readScript(step[1]));
    for (const Step& s : steps) {
      auto r = runStep(*repo, s);
      if (r) {
        out << "{\"ok\":" << *r << "}\n";
      } else {
        std::string msg = r.error().Message();
        // A bare "usage" wouldn't tell which step was wrong, so it is replaced by a text naming
        // the operation. The test relies on the exact wording of the usage error and must change
        // along with it.
        if (msg == "usage") msg = "unknown operation or wrong arguments: " + s[0];
        out << "{\"error\":" << jsonText(msg) << "}\n";
      }
    }
    // The command succeeds even when steps have failed, so a caller has to look for "error" in the
    // lines, one per step in script order.
    return base::Ok();
  }
  FV_ASSIGN_OR_RETURN(std::string result, runStep(*repo, step));
  // A single operation prints its result bare, so a save gives true where a script would give
  // {"ok":true}.
  out << result << "\n";
  return base::Ok();
}

// Registered by hand: the operation's name is the option "--dir".
const fvdev::Registrar storeRegistrar(
    "store", "--dir",
    "DIR OP ARGS: OP one of save FILE, save-direct FILE, load ID, delete ID, exists ID, export ID PATH, "
    "import PATH, list [CATEGORY], summaries [CATEGORY], cached-builtins, warm, script OPS.json "
    "(a JSON array of [OP, args...], one JSON line {\"ok\":..} or {\"error\":..} per step); "
    "the store is DIR/templates",
    &storeOperation);

}  // namespace
}  // namespace folivant
