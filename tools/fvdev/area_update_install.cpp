// fvdev update: the feed check, download into the stage folder, signature
// check and installer start.
#include <iostream>
#include <map>
#include <optional>

#include "base/context.h"
#include "base/files.h"
#include "fvdev.h"
#include "update/update.h"

namespace folivant {
namespace {

// Splits "--name VALUE" options (those in `with_value`) and bare flags from
// the positional arguments.
struct Parsed {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
};
// Walks the words once, left to right. A word in `with_value` takes the next word as its value,
// another word starting with "--" is a usage error, and the rest stay in order as positional. With
// {"--cacert"}, the words "u --cacert c.pem 1.2" give positional [u, 1.2] and options {--cacert:
// c.pem}.
base::Result<Parsed> parseArgs(const fvdev::Args& args, std::initializer_list<std::string_view> with_value) {
  Parsed p;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool takes = false;
    for (std::string_view w : with_value) takes = takes || a == w;
    if (takes) {
      if (i + 1 >= args.size()) return fvdev::UsageError();
      // The increment skips the value so that the loop does not read it again as a positional. The
      // value is not examined, so it may itself start with "--", and a repeated option keeps its
      // last value.
      p.options[a] = args[++i];
    } else if (a.starts_with("--")) {
      return fvdev::UsageError();
    } else {
      p.positional.push_back(a);
    }
  }
  return p;
}

std::shared_ptr<const platform::http::Client> clientFor(const Parsed& p) {
  platform::http::ClientOptions o;
  // Without the option, ca_file keeps the default of ClientOptions.
  if (auto it = p.options.find("--cacert"); it != p.options.end()) o.ca_file = it->second;
  return platform::http::NewClient(o);
}

base::Result<update::VerifyOptions> verifyOptions(const Parsed& p) {
  update::VerifyOptions v;
  if (auto it = p.options.find("--ca"); it != p.options.end()) {
    // The options carry the PEM text itself, not its path. A file over 1 MiB (1 << 20 = 1048576
    // bytes) ends the operation here, before the release file is looked at.
    FV_ASSIGN_OR_RETURN(std::string pem, base::ReadFileLimit(it->second, 1 << 20));
    v.ca_pem = pem;
  }
  if (auto it = p.options.find("--publisher"); it != p.options.end()) v.publisher = it->second;
  return v;
}

}  // namespace

FVDEV_OPERATION(update, check, "URL VERSION [--cacert CA.pem]: the check's Result as JSON") {
  FV_ASSIGN_OR_RETURN(Parsed p, parseArgs(args, {"--cacert"}));
  if (p.positional.size() != 2) return fvdev::UsageError();
  auto client = clientFor(p);
  // The JSON printed from this is the form that download reads back through ParseResultJson, so
  // saved output can serve as its RESULT.json.
  FV_ASSIGN_OR_RETURN(update::Result r, update::checkAt(base::Context::Background(), p.positional[0],
                                                        p.positional[1], *client));
  out << update::ResultJson(r) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(update, download,
                "RESULT.json [--cacert CA.pem]: stage the release; prints the path, progress as JSON lines on stderr") {
  FV_ASSIGN_OR_RETURN(Parsed p, parseArgs(args, {"--cacert"}));
  if (p.positional.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFileLimit(p.positional[0], 1 << 20));
  FV_ASSIGN_OR_RETURN(update::Result r, update::ParseResultJson(text));
  FV_TRY(update::CanInstall(&r));  // as the program does before it downloads
  auto client = clientFor(p);
  // Progress goes to standard error so that standard output holds the path alone, ready to be
  // passed to verify or install.
  FV_ASSIGN_OR_RETURN(std::filesystem::path path,
                      update::downloadWith(base::Context::Background(), &r, *client, [](const update::Progress& pr) {
                        std::cerr << "{\"downloaded\":" << pr.downloaded << ",\"total\":" << pr.total << "}\n";
                      }));
  out << path.string() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(update, verify, "FILE [--ca CA.pem] [--publisher NAME]: check FILE.p7s and its signer") {
  FV_ASSIGN_OR_RETURN(Parsed p, parseArgs(args, {"--ca", "--publisher"}));
  if (p.positional.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(update::VerifyOptions v, verifyOptions(p));
  // FV_TRY returns a failure at once, so "ok" is printed only after Verify succeeded.
  FV_TRY(update::Verify(p.positional[0], v));
  out << "ok\n";
  return base::Ok();
}

FVDEV_OPERATION(update, install, "FILE [--ca CA.pem] [--publisher NAME]: verify and start the installer") {
  FV_ASSIGN_OR_RETURN(Parsed p, parseArgs(args, {"--ca", "--publisher"}));
  if (p.positional.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(update::VerifyOptions v, verifyOptions(p));
  FV_TRY(update::Install(p.positional[0], v));
  out << "started\n";
  return base::Ok();
}

FVDEV_OPERATION(update, stage_dir, ": the stage folder of downloads") {
  if (!args.empty()) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::filesystem::path dir, update::StageDir());
  out << dir.string() << "\n";
  return base::Ok();
}

}  // namespace folivant
