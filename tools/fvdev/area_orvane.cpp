// fvdev orvane: base addresses, the profile store, the connection check and
// every render, management and library call of the Orvane client. A client
// failure prints {"code","kind","message","http_status"} on standard error.
#include <chrono>
#include <iostream>
#include <map>
#include <optional>

#include "base/context.h"
#include "base/files.h"
#include "fvdev.h"
#include "orvaneclient/client.h"
#include "orvaneclient/profile.h"

namespace folivant {
namespace {

namespace oc = orvaneclient;

// An option's value is stored under its full spelling, dashes included, so lookups use "--base"
// and not "base". A repeated option keeps its last value.
struct Parsed {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  bool allow_http = false;
};

// Splits the words in one pass: a word listed in with_value consumes the word after it, and
// whatever is neither an option nor the flag keeps its order in positional. With "--token" listed,
// `--token T ListJobs 0 -5` gives options["--token"] = "T" and positional {"ListJobs", "0", "-5"}.
base::Result<Parsed> parseArgs(const fvdev::Args& args, std::initializer_list<std::string_view> with_value) {
  Parsed p;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool takes = false;
    for (std::string_view w : with_value) takes = takes || a == w;
    if (takes) {
      // An option that ends the line has no value to take. Otherwise the next word is taken
      // unexamined, even when it starts with "--".
      if (i + 1 >= args.size()) return fvdev::UsageError();
      p.options[a] = args[++i];
    } else if (a == "--allow-http") {
      p.allow_http = true;
    } else if (a.starts_with("--")) {
      // Two dashes are needed for a refusal; "-5" goes on to the positional words, which is how a
      // negative limit reaches limitArg.
      return fvdev::UsageError();
    } else {
      p.positional.push_back(a);
    }
  }
  return p;
}

// An absent option and one given as an empty string both come back as "". A caller that must tell
// them apart asks p.options.contains, as the profile store operation does for --file.
std::string option(const Parsed& p, const std::string& name) {
  auto it = p.options.find(name);
  return it == p.options.end() ? "" : it->second;
}

// A client failure as its JSON record; other errors unchanged.
base::Error shown(const base::Error& err) {
  if (auto json = oc::ErrorJSON(err)) return base::Error(*json);
  return err;
}

// Common ending of the calls whose result has a ToJSON form. On failure nothing reaches out, and
// the error passes through shown so that a client failure leaves as its JSON record.
template <class T>
base::Status print(std::ostream& out, const base::Result<T>& r) {
  if (!r) return base::Unexpected(shown(r.error()));
  out << oc::ToJSON(*r) << "\n";
  return base::Ok();
}

// Accepts plain digits, with no sign or space. The cap of 19 digits keeps std::stoull from
// throwing: 9999999999999999999 is still below the 64-bit maximum 18446744073709551615. The price
// is that 20-digit values are refused even where they would fit.
base::Result<uint64_t> unsignedArg(const std::string& s) {
  if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos) {
    return fvdev::UsageError();
  }
  return std::stoull(s);
}

// Like unsignedArg, but with an optional leading minus: "-5" is stripped to "5", parsed and
// negated. Zero and negative limits are passed on as they are, so judging them is left to the call
// that receives them.
base::Result<int> limitArg(const std::string& s) {
  std::string_view v = s;
  bool neg = v.starts_with("-");
  if (neg) v.remove_prefix(1);
  // Nine digits reach at most 999999999, which a 32-bit int holds, so neither std::stoi nor the
  // negation can overflow. A lone "-" is empty by now and is refused.
  if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string_view::npos) {
    return fvdev::UsageError();
  }
  int n = std::stoi(std::string(v));
  return neg ? -n : n;
}

// Takes path and limit in the order base::ReadFileLimit does; limits are in bytes.
base::Result<std::string> readArg(const std::string& path, uint64_t limit) { return base::ReadFileLimit(path, limit); }

// What each client call of `check` and `call` is given. The token travels beside the profile as
// its own argument, not inside it.
struct Remote {
  oc::Client client;
  oc::Profile profile;
  std::string token;
};

// Builds the profile from the command line alone, without opening a profile store. --base is
// required; its text is stored as typed, since the normalizing call belongs to the `normalize`
// operation.
base::Result<Remote> remoteFor(const Parsed& p) {
  std::string base = option(p, "--base");
  if (base.empty()) return fvdev::UsageError();
  oc::ClientOptions o;
  o.ca_file = option(p, "--cacert");
  // Without --timeout-ms, ClientOptions keeps its own default timeout. A value that is not a plain
  // number ends as a usage error before a client exists.
  if (std::string ms = option(p, "--timeout-ms"); !ms.empty()) {
    FV_ASSIGN_OR_RETURN(uint64_t n, unsignedArg(ms));
    o.timeout = std::chrono::milliseconds(n);
  }
  oc::Profile profile;
  profile.base_url = base;
  profile.allow_insecure_local_http = p.allow_http;
  return Remote{oc::Client(o), profile, option(p, "--token")};
}

// The options that take a value, shared by `check` and `call`. --allow-http is left out because
// parseArgs treats it as a flag; listing it would make it swallow the next word. A new value
// option must be added here, or parseArgs refuses it.
const std::initializer_list<std::string_view> kRemoteOptions = {"--base", "--token", "--cacert", "--timeout-ms"};

}  // namespace

FVDEV_OPERATION(orvane, normalize, "[--allow-http] URL: the canonical base address") {
  FV_ASSIGN_OR_RETURN(Parsed p, parseArgs(args, {}));
  if (p.positional.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string url, oc::NormalizeBaseURL(p.positional[0], p.allow_http));
  out << url << "\n";
  return base::Ok();
}

FVDEV_OPERATION(orvane, profiles, "--file F list|get ID|save INPUT.json|delete ID: the profile store") {
  FV_ASSIGN_OR_RETURN(Parsed p, parseArgs(args, {"--file"}));
  if (p.positional.empty() || !p.options.contains("--file")) return fvdev::UsageError();
  // The store is opened before the verb is looked at, so a store that fails to open is reported
  // even for an unknown verb.
  FV_ASSIGN_OR_RETURN(auto store, oc::NewProfileStore(option(p, "--file")));
  const std::string& op = p.positional[0];
  // `list` is the one verb without an argument, so it is handled ahead of the check for exactly
  // two words. `list X` passes that check, matches no verb and ends in the final usage error.
  if (op == "list" && p.positional.size() == 1) {
    std::string text = oc::ProfilesJSON(store->List());
    out << text;
    return base::Ok();
  }
  if (p.positional.size() != 2) return fvdev::UsageError();
  if (op == "get") {
    FV_ASSIGN_OR_RETURN(oc::Profile prof, store->Get(p.positional[1]));
    out << oc::ProfileJSON(prof) << "\n";
    return base::Ok();
  }
  if (op == "save") {
    // The input file is read with a limit of 1 << 20 = 1048576 bytes.
    FV_ASSIGN_OR_RETURN(std::string text, readArg(p.positional[1], 1 << 20));
    FV_ASSIGN_OR_RETURN(oc::ProfileInput in, oc::ParseProfileInput(text));
    // Save returns the stored profile, and that is what gets printed, not the input that was read.
    FV_ASSIGN_OR_RETURN(oc::Profile prof, store->Save(in));
    out << oc::ProfileJSON(prof) << "\n";
    return base::Ok();
  }
  if (op == "delete") {
    FV_TRY(store->Delete(p.positional[1]));
    out << "deleted\n";
    return base::Ok();
  }
  return fvdev::UsageError();
}

FVDEV_OPERATION(orvane, check,
                "--base URL [--allow-http] [--token T] [--cacert CA.pem] [--timeout-ms N]: the ConnectionStatus") {
  FV_ASSIGN_OR_RETURN(Parsed p, parseArgs(args, kRemoteOptions));
  if (!p.positional.empty()) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Remote r, remoteFor(p));
  // Failures of the request leave through print as JSON records, while the argument errors above
  // are returned directly.
  return print(out, r.client.CheckWithToken(base::Context::Background(), r.profile, r.token));
}

FVDEV_OPERATION(orvane, call,
                "--base URL [--allow-http] [--token T] [--cacert CA.pem] [--timeout-ms N] METHOD ARGS...: one call "
                "(JSON inputs and packages as files; DownloadRenderOutput JOB OUT.pdf writes OUT)") {
  FV_ASSIGN_OR_RETURN(Parsed p, parseArgs(args, kRemoteOptions));
  if (p.positional.empty()) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Remote r, remoteFor(p));
  const std::string method = p.positional[0];
  // The words after METHOD, so a[0] is the method's first argument: `ListJobs 0 50` gives a =
  // {"0", "50"}.
  const std::vector<std::string> a(p.positional.begin() + 1, p.positional.end());
  const base::Context ctx = base::Context::Background();
  const oc::Client& c = r.client;
  // Tests for the exact count. Each branch checks name and count together, so a known method with
  // the wrong number of arguments matches nothing and falls through to the usage error at the end.
  auto need = [&](std::size_t n) { return a.size() == n; };
  // 4 << 20 = 4194304 bytes, for JSON inputs. Template packages have their own limit further down.
  constexpr uint64_t kInputLimit = 4 << 20;

  if (method == "ListJobs" && need(2)) {
    // Both numbers are parsed before the client is called, so a malformed one is a usage error and
    // no request is made. The other list methods follow the same order.
    FV_ASSIGN_OR_RETURN(uint64_t after, unsignedArg(a[0]));
    FV_ASSIGN_OR_RETURN(int limit, limitArg(a[1]));
    return print(out, c.ListJobs(ctx, r.profile, r.token, after, limit));
  }
  if (method == "ListAuditEvents" && need(2)) {
    FV_ASSIGN_OR_RETURN(uint64_t after, unsignedArg(a[0]));
    FV_ASSIGN_OR_RETURN(int limit, limitArg(a[1]));
    return print(out, c.ListAuditEvents(ctx, r.profile, r.token, after, limit));
  }
  if (method == "QueueSummary" && need(0)) return print(out, c.QueueSummary(ctx, r.profile, r.token));
  if (method == "CancelJob" && need(1)) return print(out, c.CancelJob(ctx, r.profile, r.token, a[0]));
  if (method == "ListAPIClients" && need(0)) {
    // The client hands back the bare items. They are put into an APIClientList for ToJSON, which
    // is why this branch repeats the error handling of print.
    auto list = c.ListAPIClients(ctx, r.profile, r.token);
    if (!list) return base::Unexpected(shown(list.error()));
    oc::APIClientList wrapped;
    wrapped.items = *list;
    out << oc::ToJSON(wrapped) << "\n";
    return base::Ok();
  }
  if (method == "CreateAPIClient" && need(1)) {
    FV_ASSIGN_OR_RETURN(std::string text, readArg(a[0], kInputLimit));
    // Malformed JSON stops here, before the client is called.
    FV_ASSIGN_OR_RETURN(oc::CreateAPIClientInput in, oc::FromJSON<oc::CreateAPIClientInput>(text));
    return print(out, c.CreateAPIClient(ctx, r.profile, r.token, in));
  }
  if (method == "RevokeAPIClient" && need(1)) return print(out, c.RevokeAPIClient(ctx, r.profile, r.token, a[0]));
  if (method == "SubmitRenderJob" && (need(2) || need(3))) {
    FV_ASSIGN_OR_RETURN(std::string data, readArg(a[1], kInputLimit));
    // The data file goes to the client as text and is not parsed first, unlike the JSON inputs of
    // the Create methods. A missing third argument is passed as an empty string.
    return print(out, c.SubmitRenderJobText(ctx, r.profile, r.token, a[0], data, a.size() == 3 ? a[2] : ""));
  }
  if (method == "GetRenderJob" && need(1)) return print(out, c.GetRenderJob(ctx, r.profile, r.token, a[0]));
  if (method == "DownloadRenderOutput" && need(2)) {
    auto pdf = c.DownloadRenderOutput(ctx, r.profile, r.token, a[0]);
    if (!pdf) return base::Unexpected(shown(pdf.error()));
    // The file is written after the download has succeeded and before the size is printed, so a
    // size line means that OUT is in place.
    FV_TRY(base::WriteFileAtomic(a[1], *pdf));
    out << "{\"size\":" << pdf->size() << "}\n";
    return base::Ok();
  }

  if (method == "ListTemplateCollections" && need(2)) {
    FV_ASSIGN_OR_RETURN(uint64_t after, unsignedArg(a[0]));
    FV_ASSIGN_OR_RETURN(int limit, limitArg(a[1]));
    return print(out, c.ListTemplateCollections(ctx, r.profile, r.token, after, limit));
  }
  if (method == "CreateTemplateCollection" && need(1)) {
    FV_ASSIGN_OR_RETURN(std::string text, readArg(a[0], kInputLimit));
    FV_ASSIGN_OR_RETURN(auto in, oc::FromJSON<oc::TemplateLibraryResourceInput>(text));
    return print(out, c.CreateTemplateCollection(ctx, r.profile, r.token, in));
  }
  if (method == "ListOrganizationTemplates" && need(3)) {
    // a[0] is passed through as text, so the two numbers sit one place further along than in
    // ListTemplateCollections.
    FV_ASSIGN_OR_RETURN(uint64_t after, unsignedArg(a[1]));
    FV_ASSIGN_OR_RETURN(int limit, limitArg(a[2]));
    return print(out, c.ListOrganizationTemplates(ctx, r.profile, r.token, a[0], after, limit));
  }
  if (method == "CreateOrganizationTemplate" && need(2)) {
    FV_ASSIGN_OR_RETURN(std::string text, readArg(a[1], kInputLimit));
    FV_ASSIGN_OR_RETURN(auto in, oc::FromJSON<oc::TemplateLibraryResourceInput>(text));
    return print(out, c.CreateOrganizationTemplate(ctx, r.profile, r.token, a[0], in));
  }
  if (method == "ListTemplateDrafts" && need(3)) {
    FV_ASSIGN_OR_RETURN(uint64_t after, unsignedArg(a[1]));
    FV_ASSIGN_OR_RETURN(int limit, limitArg(a[2]));
    return print(out, c.ListTemplateDrafts(ctx, r.profile, r.token, a[0], after, limit));
  }
  if (method == "CreateTemplateDraft" && need(2)) {
    FV_ASSIGN_OR_RETURN(std::string text, readArg(a[1], kInputLimit));
    FV_ASSIGN_OR_RETURN(auto in, oc::FromJSON<oc::CreateTemplateDraftInput>(text));
    return print(out, c.CreateTemplateDraft(ctx, r.profile, r.token, a[0], in));
  }
  // Both downloads yield content that TemplateContentJSON prints, so they share one branch and
  // differ just in the client method called.
  if ((method == "DownloadTemplateDraft" || method == "DownloadTemplateVersion") && need(1)) {
    auto content = method == "DownloadTemplateDraft" ? c.DownloadTemplateDraft(ctx, r.profile, r.token, a[0])
                                                     : c.DownloadTemplateVersion(ctx, r.profile, r.token, a[0]);
    if (!content) return base::Unexpected(shown(content.error()));
    out << oc::TemplateContentJSON(*content) << "\n";
    return base::Ok();
  }
  if (method == "UpdateTemplateDraft" && need(3)) {
    // The read limit is one byte above kMaxTemplatePackageBytes, so a package of exactly the
    // maximum size is well within it and the read does not itself draw the line at that maximum.
    FV_ASSIGN_OR_RETURN(std::string package, readArg(a[2], oc::kMaxTemplatePackageBytes + 1));
    return print(out, c.UpdateTemplateDraft(ctx, r.profile, r.token, a[0], a[1], package));
  }
  if (method == "PublishTemplateDraft" && need(2)) {
    return print(out, c.PublishTemplateDraft(ctx, r.profile, r.token, a[0], a[1]));
  }
  if (method == "ListTemplateVersions" && need(3)) {
    FV_ASSIGN_OR_RETURN(uint64_t after, unsignedArg(a[1]));
    FV_ASSIGN_OR_RETURN(int limit, limitArg(a[2]));
    return print(out, c.ListTemplateVersions(ctx, r.profile, r.token, a[0], after, limit));
  }
  if (method == "GetTemplatePublication" && need(1)) {
    return print(out, c.GetTemplatePublication(ctx, r.profile, r.token, a[0]));
  }
  if (method == "UnpublishTemplate" && need(2)) {
    return print(out, c.UnpublishTemplate(ctx, r.profile, r.token, a[0], a[1]));
  }
  if (method == "RollbackTemplate" && need(3)) {
    return print(out, c.RollbackTemplate(ctx, r.profile, r.token, a[0], a[1], a[2]));
  }
  // Reached for an unknown method or a wrong argument count. The connection options have been
  // parsed by then, but no client method has been called.
  return fvdev::UsageError();
}

}  // namespace folivant
