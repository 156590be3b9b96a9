/*
 * Turns command-line arguments into a validation or a rendering, and its outcome into a JSON line
 * and an exit status. runFolivantCLI picks the command and hands it the remaining arguments, which
 * cliFlags parses. Both commands load the template through the same checks; render also settles
 * the output path first, reads the record, renders into a staged file beside the output and links
 * that file to its final name. Failures travel up as errors carrying a cliFailure, which
 * runFolivantCLI unpacks for the line and the status. An interrupted rendering that does not end
 * in time leaves the process directly, without going back through that path.
 */
#include "app/cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ostream>
#include <sstream>

#include "app/paths.h"
#include "base/context.h"
#include "base/files.h"
#include "base/fmt.h"
#include "base/json_depth.h"
#include "base/staging_files.h"
#include "base/json_value.h"
#include "base/value_json.h"
#include "base/version.h"
#include "exportjob/export_outcome.h"
#include "exportjob/render_options.h"
#include "pdf/service/service.h"
#include "platform/os/signals.h"
#include "pdf/service/generator.h"
#include "template/folv.h"
#include "template/package_fonts.h"
#include "template/template.h"
#include "template/validate.h"

namespace folivant::app {
namespace {

// cli_test.cpp compares this text byte for byte with its own copy, so change both together.
constexpr const char* kHelp =
    "Folivant CLI\n"
    "\n"
    "Usage:\n"
    "  folivant-cli validate --template FILE.folv\n"
    "  folivant-cli render --template FILE.folv --data FILE.json|- --output FILE.pdf\n"
    "  folivant-cli --version\n"
    "\n"
    "validate checks the portable template and exact packaged fonts.\n"
    "Results are JSON on stdout; errors are JSON on stderr. Existing output files are never replaced.\n";

// How long an interrupted rendering may take to end before it is given up.
constexpr std::chrono::milliseconds kGiveUpGrace{5000};

// Wraps the failure in a typed error so that runFolivantCLI can get the status and code back with
// base::As. The statuses in use are 2 for arguments, 3 for template path or data, 4 for template
// content, 5 for the output and 6 for rendering or internal errors.
base::Error fail(int exit, std::string code, std::string message) {
  return base::MakeTyped(cliFailure{exit, std::move(code), std::move(message)});
}

// Text made up of blanks alone gives an empty string, which is how cliFlags notices a value that
// is there but blank.
std::string trim(const std::string& s) {
  const char* ws = " \t\n\r\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The reason of a validator's refusal, or the error's own text.
std::string reasonOf(const base::Error& e) {
  if (const auto* inv = base::As<InvalidInput>(e)) return inv->reason;
  return e.Message();
}

struct Loaded {
  tmpl::Template t;
  std::string path;
};

// A refused path ends with status 3; a file that cannot be read as a package, or fails either
// validation, ends with status 4. The path returned is the validated one, not the one typed.
base::Result<Loaded> loadPortableCLITemplate(const std::string& path) {
  auto abs = validateInputPath(path, {".folv"}, kMaxTemplateBytes, "template");
  if (!abs) return base::Unexpected(fail(3, "template_unavailable", reasonOf(abs.error())));
  auto t = tmpl::ReadFolvFile(*abs);
  if (!t) return base::Unexpected(fail(4, "invalid_template", t.error().Message()));
  if (auto st = tmpl::ValidateTemplate(*t); !st) return base::Unexpected(fail(4, "invalid_template", st.error().Message()));
  if (auto st = tmpl::ValidatePortableFonts(*t); !st)
    return base::Unexpected(fail(4, "invalid_template", st.error().Message()));
  return Loaded{std::move(*t), *abs};
}

cliResult answer(const std::string& command, const tmpl::Template& t) {
  cliResult r;
  r.OK = true;
  r.Command = command;
  r.TemplateID = t.ID;
  r.TemplateName = t.Name;
  r.TemplateSchema = t.Version;
  // This counts the template's pages, also for render, so it may differ from the number of pages
  // in the PDF.
  r.Pages = static_cast<int>(t.Pages.size());
  return r;
}

// Position just past the first JSON value when it is an object, or npos when
// the text does not start with a complete object.
size_t endOfObject(const std::string& s, size_t start) {
  if (start >= s.size() || s[start] != '{') return std::string::npos;
  // One counter serves braces and brackets alike, so mismatched pairs get through here and are
  // left to the JSON parser. Brackets inside strings are not counted: {"a":"}"}{} ends at 9, just
  // past the first object.
  int depth = 0;
  bool inStr = false;
  for (size_t i = start; i < s.size(); ++i) {
    char c = s[i];
    if (inStr) {
      // Skips the escaped character, so that an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inStr = false;
      continue;
    }
    if (c == '"') inStr = true;
    else if (c == '{' || c == '[') ++depth;
    else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string::npos;
}

// JSON allows these four characters as blanks; std::isspace would also let through vertical tab
// and form feed.
bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Expects an absolute path: /a/b.pdf gives /a, and /b.pdf gives / rather than an empty string.
std::string parentDir(const std::string& abs) {
  auto i = abs.find_last_of('/');
  if (i == std::string::npos || i == 0) return "/";
  return abs.substr(0, i);
}

}  // namespace

// Decides by program name first, then by the first argument. The name is matched without regard to
// case and by prefix, so FOLIVANT-CLI.EXE counts; the commands are matched exactly. Both kinds of
// slash end the folder part.
bool isFolivantCLIInvocation(const std::string& programPath, const std::vector<std::string>& args) {
  auto sep = programPath.find_last_of("/\\");
  std::string base = sep == std::string::npos ? programPath : programPath.substr(sep + 1);
  // Taking the character as unsigned char matters: std::tolower is undefined for negative values,
  // which bytes above 127 can be in a plain char.
  std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::tolower(c); });
  if (base.starts_with("folivant-cli")) return true;
  if (args.empty()) return false;
  static const std::vector<std::string> commands = {"validate", "render", "--version", "help", "--help", "-h"};
  return std::find(commands.begin(), commands.end(), args[0]) != commands.end();
}

// Parses options written as -name or --name, with the value after = or in the next argument. The
// required list is also the list of known names, so there are no optional flags. A repeated option
// keeps its last value.
base::Result<std::map<std::string, std::string>> cliFlags(const std::string& command,
                                                          const std::vector<std::string>& args,
                                                          const std::vector<std::string>& required) {
  (void)command;
  std::map<std::string, std::string> values;
  // An entry for each known name lets the lookup below refuse unknown ones, and an entry still
  // empty at the end means the option is missing.
  for (const auto& r : required) values[r] = "";
  const base::Error parseError = fail(2, "invalid_arguments", "Invalid options; use help for usage.");
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The first argument that is not an option ends parsing; a lone - counts as such here.
    if (a.size() < 2 || a[0] != '-') break;
    size_t dashes = (a[1] == '-') ? 2 : 1;
    if (dashes == 2 && a.size() == 2) {  // "--" ends the options
      ++i;
      break;
    }
    std::string name = a.substr(dashes);
    // Refuses forms like ---x and --=x, which leave no usable name.
    if (name.empty() || name[0] == '-' || name[0] == '=') return base::Unexpected(parseError);
    std::string value;
    bool hasValue = false;
    // Splits at the first =, so a value may hold more of them: --output=a=b.pdf gives a=b.pdf.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    if (!values.contains(name)) return base::Unexpected(parseError);  // also -h and -help
    if (!hasValue) {
      if (i + 1 >= args.size()) return base::Unexpected(parseError);
      // The next argument is taken whatever it looks like. This lets --data - name standard input,
      // but also makes --template --data use --data as the template path.
      value = args[++i];
    }
    values[name] = value;
  }
  if (i < args.size())
    return base::Unexpected(fail(2, "invalid_arguments", "Unexpected positional arguments; use help for usage."));
  // Goes in the order of the list, so with several options missing the first one listed is
  // reported. The blank test works on a trimmed copy; the value returned keeps its blanks.
  for (const auto& r : required)
    if (trim(values[r]).empty()) return base::Unexpected(fail(2, "missing_argument", "--" + r + " is required."));
  return values;
}

// Reads one JSON object from a .json file, or from the given stream when the path is -. That
// stream belongs to the caller and is left open; a file opened here is closed before the content
// is judged.
base::Result<base::Record> readCLIData(const std::string& path, std::FILE* in) {
  const base::Error readError = fail(3, "data_unavailable", "Could not read the JSON data file.");
  std::FILE* f = in;
  std::FILE* opened = nullptr;
  if (path != "-") {
    auto abs = validateInputPath(path, {".json"}, kMaxDataBytes, "data");
    if (!abs) return base::Unexpected(fail(3, "data_unavailable", reasonOf(abs.error())));
    opened = std::fopen(abs->c_str(), "rb");
    if (opened == nullptr) return base::Unexpected(readError);
    f = opened;
  }
  std::string data;
  char buf[65536];
  bool readFailed = false;
  // Reads up to one byte past the limit, enough to tell a full 1 MiB from too much without reading
  // the rest. With 64 KiB chunks, 16 reads reach 1048576 bytes, and the 17th asks for a single
  // byte.
  while (data.size() <= static_cast<size_t>(kMaxDataBytes)) {
    size_t want = std::min(sizeof buf, static_cast<size_t>(kMaxDataBytes) + 1 - data.size());
    size_t n = std::fread(buf, 1, want, f);
    data.append(buf, n);
    if (n < want) {
      // A short read means end of file or an error, and ferror tells which. It must be asked
      // before the stream is closed.
      readFailed = std::ferror(f) != 0;
      break;
    }
  }
  if (opened != nullptr) std::fclose(opened);
  if (readFailed) return base::Unexpected(readError);
  if (data.size() > static_cast<size_t>(kMaxDataBytes))
    return base::Unexpected(fail(3, "invalid_data", "The JSON data exceeds the 1 MiB limit."));
  const base::Error notObject = fail(3, "invalid_data", "Data must be a JSON object.");
  size_t start = 0;
  while (start < data.size() && isJSONSpace(data[start])) ++start;
  // The end of the first object is found before parsing so that extra content gets its own
  // message. For {}{} the end is 2, and the brace at index 2 is reported as a second value.
  size_t end = endOfObject(data, start);
  if (end == std::string::npos) return base::Unexpected(notObject);
  auto json = base::ParseJsonDigits(std::string_view(data).substr(start, end - start), data.size());
  if (!json && base::Is(json.error(), base::ErrJSONTooDeep)) {
    return base::Unexpected(fail(3, "invalid_data",
                                 base::Sprintf("The data is nested deeper than %d levels.", base::kJsonMaxDepth)));
  }
  // The scan above just balances brackets, so text like {x} gets this far and is refused by the
  // parser.
  if (!json || !json->is_object()) return base::Unexpected(notObject);
  for (size_t i = end; i < data.size(); ++i)
    if (!isJSONSpace(data[i]))
      return base::Unexpected(fail(3, "invalid_data", "Data must contain exactly one JSON object."));
  base::Value v = base::ValueFromJson(*json);
  return v.AsMap();
}

// Returns the validated path when nothing stands there and its folder exists. This is an early
// answer, before the costly work; a file that appears later is caught by the link in
// renderFolivantCLI.
base::Result<std::string> cliOutputPath(const std::string& path) {
  auto abs = validatePDFOutputPath(path, "output");
  if (!abs) return base::Unexpected(fail(5, "invalid_output", reasonOf(abs.error())));
  struct stat st{};
  // lstat does not follow links, so a dangling symbolic link counts as something already there
  // instead of a free name.
  if (::lstat(abs->c_str(), &st) != 0) {
    if (errno != ENOENT) return base::Unexpected(fail(5, "invalid_output", "Output path is unavailable."));
    struct stat pst{};
    // ENOENT is also what a missing parent folder gives, so the folder is checked separately. stat
    // follows links, which lets a linked folder pass.
    if (::stat(parentDir(*abs).c_str(), &pst) != 0 || !S_ISDIR(pst.st_mode))
      return base::Unexpected(fail(5, "invalid_output", "Output directory does not exist."));
    return *abs;
  }
  if (!S_ISREG(st.st_mode)) return base::Unexpected(fail(5, "invalid_output", "Output must be a regular PDF file."));
  return base::Unexpected(fail(5, "output_exists", "Output already exists; choose a new path."));
}

base::Result<cliResult> validateFolivantCLI(const std::vector<std::string>& args) {
  FV_ASSIGN_OR_RETURN(auto flags, cliFlags("validate", args, {"template"}));
  FV_ASSIGN_OR_RETURN(Loaded loaded, loadPortableCLITemplate(flags["template"]));
  return answer("validate", loaded.t);
}

base::Result<cliResult> renderFolivantCLI(const std::vector<std::string>& args, std::FILE* in) {
  FV_ASSIGN_OR_RETURN(auto flags, cliFlags("render", args, {"template", "data", "output"}));
  // The output is checked before the template is opened, and the data comes last, so standard
  // input is not consumed for a run that would be refused anyway.
  FV_ASSIGN_OR_RETURN(std::string output, cliOutputPath(flags["output"]));
  FV_ASSIGN_OR_RETURN(Loaded loaded, loadPortableCLITemplate(flags["template"]));
  FV_ASSIGN_OR_RETURN(base::Record record, readCLIData(flags["data"], in));

  exportjob::RenderOptions options;
  options.Quality = "normal";
  options.EmbedFonts = true;
  options.Compress = true;
  options.Optimize = false;

  std::unique_ptr<pdf::Service> service = pdf::NewService({.Generator = pdf::PipelineGeneratorFactory()});
  if (!service) return base::Unexpected(fail(6, "renderer_unavailable", "The PDF renderer is unavailable."));

  // Every file of the export is staged beside the output and gone on every
  // way out; the finished one is linked to the output. The folder is tried
  // first, so that a folder where nothing can be staged is told apart from a
  // failed rendering.
  base::StagingFiles staging(parentDir(output));
  {
    auto f = staging.create(".folivant-cli-*.pdf");
    if (!f) return base::Unexpected(fail(5, "output_unavailable", "Could not create the output staging file."));
    // The result of close is kept until the trial file is removed, so the file goes away whether
    // or not closing failed.
    const int closed = ::close(f->fd);
    staging.remove(f->path);
    if (closed != 0)
      return base::Unexpected(fail(5, "output_unavailable", "Could not prepare the output staging file."));
  }

  base::CancelableContext cc = base::WithCancel(base::Context::Background());
  base::Result<exportjob::ExportOutcome> rendered;
  {
    // A rendering stuck in a read the cancellation cannot reach (a font on
    // a stalled network folder) is not waited for past the grace period or
    // a second signal: its staged files are removed and the command ends
    // as a cancelled one does.
    platform::os::GiveUp giveUp{.grace = kGiveUpGrace, .now = [](int) {
      // _exit runs no destructors, so staging would not clean up after itself on this way out; the
      // staged files have to be removed here, before the process ends.
      base::AbandonStagedFiles();
      cliResult r;
      r.Command = "render";
      r.Error = cliError{"cancelled", "Rendering was cancelled."};
      std::ostringstream line;
      writeCLIResult(line, r);
      // The line is built in memory and written straight to descriptor 2, because _exit does not
      // flush stream buffers.
      const std::string text = line.str();
      [[maybe_unused]] auto n = ::write(2, text.data(), text.size());
      ::_exit(6);
    }};
    // The enclosing block limits the life of this object to the rendering; it is gone before the
    // result is looked at.
    platform::os::SignalCancel signals(cc.cancel, std::move(giveUp));
    rendered = service->GeneratePDFStaged(cc.ctx, staging, loaded.t, &record, options, {});
  }
  if (!rendered) {
    // The context tells a cancelled rendering from a failed one. It is looked at just on failure,
    // so a rendering that finished despite a late signal is still committed.
    if (cc.ctx.Err().has_value())
      return base::Unexpected(fail(6, "cancelled", "Rendering was cancelled."));
    return base::Unexpected(fail(6, "render_failed", rendered.error().Message()));
  }
  // link fails with EEXIST when the name is taken, where rename would replace the file. The output
  // name appears with the finished content at once, never half written. Hard links cannot cross
  // file systems, which is why staging happens in the output's own folder.
  if (::link(rendered->File.c_str(), output.c_str()) != 0) {
    if (errno == EEXIST)
      return base::Unexpected(fail(5, "output_exists", "Output already exists; choose a new path."));
    return base::Unexpected(fail(5, "output_unavailable", "Could not commit the completed PDF to the output path."));
  }
  cliResult r = answer("render", loaded.t);
  r.Output = output;
  r.Warnings = rendered->AllWarnings();
  return r;
}

// Empty fields, a page count of zero and an absent error leave their keys out. Scripts read this
// line, and cli_test.cpp compares it byte for byte, order of keys included.
void writeCLIResult(std::ostream& w, const cliResult& r) {
  base::Json j = base::Json::object();
  j["version"] = r.Version;
  j["ok"] = r.OK;
  base::SetIfNotEmpty(j, "command", r.Command);
  base::SetIfNotEmpty(j, "template_id", r.TemplateID);
  base::SetIfNotEmpty(j, "template_name", r.TemplateName);
  base::SetIfNotEmpty(j, "template_schema", r.TemplateSchema);
  if (r.Pages != 0) j["pages"] = r.Pages;
  base::SetIfNotEmpty(j, "output", r.Output);
  if (!r.Warnings.empty()) j["warnings"] = r.Warnings;
  if (r.Error) j["error"] = base::Json{{"code", r.Error->Code}, {"message", r.Error->Message}};
  std::string line = base::JsonCompact(j);
  // The result is read by scripts, not embedded in HTML: keep < > & as typed.
  std::string out;
  out.reserve(line.size());
  // Adding 5, with the loop's own step, passes over the six characters of an escape. An escaped
  // backslash is copied together with the character after it, so a typed backslash followed by
  // u003c stays as it is instead of turning into <.
  for (size_t i = 0; i < line.size(); ++i) {
    if (line.compare(i, 6, "\\u003c") == 0) out += '<', i += 5;
    else if (line.compare(i, 6, "\\u003e") == 0) out += '>', i += 5;
    else if (line.compare(i, 6, "\\u0026") == 0) out += '&', i += 5;
    else if (line[i] == '\\' && i + 1 < line.size()) out += line[i], out += line[++i];
    else out += line[i];
  }
  w << out << "\n";
  w.flush();
}

// The arguments come without the program name, so the first one is the command. With none at all,
// the help is printed and the status is 0.
int runFolivantCLI(const std::vector<std::string>& args, std::FILE* in, std::ostream& out, std::ostream& err) {
  base::SetVersion(base::BuildVersion());
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    out << kHelp;
    out.flush();
    return 0;
  }
  if (args[0] == "--version") {
    out << base::BuildVersion() << "\n";
    out.flush();
    return 0;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  // Starts out as the failure for an unknown command; a known command overwrites it.
  base::Result<cliResult> result = base::Unexpected(fail(2, "invalid_command", "Unknown command; use help for usage."));
  if (args[0] == "render") result = renderFolivantCLI(rest, in);
  else if (args[0] == "validate") result = validateFolivantCLI(rest);
  if (result) {
    writeCLIResult(out, *result);
    return 0;
  }
  // Errors that carry no cliFailure end as internal_error with status 6 and keep their own
  // message.
  cliFailure f{6, "internal_error", result.error().Message()};
  if (const auto* cf = base::As<cliFailure>(result.error())) f = *cf;
  cliResult r;
  // The command is echoed as typed, also when it is unknown.
  r.Command = args[0];
  r.Error = cliError{f.code, f.message};
  writeCLIResult(err, r);
  return f.exit;
}

}  // namespace folivant::app
